#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

/// \brief Threads with nothing of their own left to do lend themselves to
/// the work of the others. Whoever holds a divisible piece of work calls
/// ForEach: its parts run on the calling thread and on whichever threads
/// wait in Help meanwhile. Without helpers ForEach is a plain loop, so the
/// parts must not depend on the order they run in, nor on one another.
class tWorkShare {
public:
  tWorkShare() = default;
  tWorkShare(const tWorkShare &) = delete;
  tWorkShare &operator=(const tWorkShare &) = delete;

  /// Runs Part(0), ..., Part(Count - 1), each once, and returns when all
  /// have ended. After a part throws, the parts after it not yet begun are
  /// skipped, and once the running ones have ended the exception of the
  /// first part in order that threw is thrown here: what a plain loop throws.
  void ForEach(std::size_t Count, const std::function<void(std::size_t)> &Part);
  /// Takes parts of the others' work until Close.
  void Help();
  /// Ends every Help; ForEach still runs its parts on its own thread.
  void Close();
  /// Whether a thread waits in Help now: for work worth dividing only
  /// when someone takes the parts.
  bool HelpersWaiting() const { return waiting_.load() > 0; }

private:
  struct tJob {
    const std::function<void(std::size_t)> *Part = nullptr;
    std::size_t Count = 0;
    std::size_t Next = 0;  // under the mutex
    std::size_t Ended = 0; // under the mutex
    std::atomic<std::size_t> FirstFailed{SIZE_MAX};
    std::exception_ptr Error; // FirstFailed's, under the mutex
  };
  // Takes the job's next part: the lock is held on entry and on return.
  std::size_t Take(tJob &Job);
  void Run(std::unique_lock<std::mutex> &Lock, tJob &Job, std::size_t Index);

  std::mutex mutex_;
  std::condition_variable parts_;    // a part to take, or closed
  std::condition_variable finished_; // a part ended
  std::vector<tJob *> jobs_;         // the jobs with parts not yet taken
  bool closed_ = false;
  std::atomic<int> waiting_{0};
};

/// \brief Items First to End - 1: one of nearly equal parts of a range.
struct tPartRange {
  std::size_t First = 0;
  std::size_t End = 0;
};
/// Part `Part` of `Parts` of the items 0 to Count - 1.
tPartRange PartRange(std::size_t Count, std::size_t Part, std::size_t Parts);

/// How many bands of rows a plane of Rows rows is worth dividing into: 8
/// while a thread waits in the share to take them, otherwise 1, as dividing
/// alone costs a pass for nothing.
std::size_t BandsWhileHelped(const tWorkShare *Share, std::size_t Rows);

/// Part(0), ..., Part(Count - 1) through the share, or one after another
/// without one.
void ForEachPart(tWorkShare *Share, std::size_t Count, const std::function<void(std::size_t)> &Part);
