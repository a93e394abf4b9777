/*
 * Splits a job into numbered parts that the calling thread and the threads in Help run together.
 * ForEach queues a job held on its own stack; both sides take part numbers under one mutex and run
 * them with it released. ForEach returns once all parts have ended.
 */
#include "qvWorkShare.h"

#include <algorithm>

std::size_t tWorkShare::Take(tJob &Job) {
  const std::size_t index = Job.Next++;
  // A queued job thus has a part left, which Help relies on when it takes the front one.
  if (Job.Next == Job.Count)
    jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &Job));
  return index;
}

void tWorkShare::Run(std::unique_lock<std::mutex> &Lock, tJob &Job, std::size_t Index) {
  Lock.unlock();
  std::exception_ptr error;
  // After part 5 fails, part 6 is skipped, but a part 3 already taken still runs and its error
  // would replace 5's.
  if (Index < Job.FirstFailed.load()) {
    try {
      (*Job.Part)(Index);
    } catch (...) {
      error = std::current_exception();
    }
  }
  Lock.lock();
  if (error && Index < Job.FirstFailed.load()) {
    Job.FirstFailed.store(Index);
    Job.Error = error;
  }
  // Skipped parts count too, or ForEach would wait forever.
  if (++Job.Ended == Job.Count)
    finished_.notify_all();
}

void tWorkShare::ForEach(std::size_t Count, const std::function<void(std::size_t)> &Part) {
  if (Count == 0)
    return;
  if (Count == 1) {
    Part(0);
    return;
  }
  tJob job;
  job.Part = &Part;
  job.Count = Count;
  std::unique_lock<std::mutex> lock(mutex_);
  jobs_.push_back(&job);
  parts_.notify_all();
  while (job.Next < job.Count)
    Run(lock, job, Take(job));
  // The job left jobs_ with its last part taken: only the helpers still
  // running one of its parts touch it now.
  finished_.wait(lock, [&job]() { return job.Ended == job.Count; });
  if (job.Error)
    std::rethrow_exception(job.Error);
}

void tWorkShare::Help() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++waiting_;
    parts_.wait(lock, [this]() { return closed_ || !jobs_.empty(); });
    --waiting_;
    if (closed_)
      return;
    tJob &job = *jobs_.front();
    Run(lock, job, Take(job));
  }
}

void tWorkShare::Close() {
  const std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  parts_.notify_all();
}

tPartRange PartRange(std::size_t Count, std::size_t Part, std::size_t Parts) {
  // Neighbours share a bound, so no item is lost: 10 items in 3 parts give 0-3, 3-6, 6-10, ends
  // exclusive.
  return {Count * Part / Parts, Count * (Part + 1) / Parts};
}

std::size_t BandsWhileHelped(const tWorkShare *Share, std::size_t Rows) {
  return Share != nullptr && Share->HelpersWaiting() && Rows >= 512 ? 8 : 1;
}

void ForEachPart(tWorkShare *Share, std::size_t Count, const std::function<void(std::size_t)> &Part) {
  if (Share != nullptr) {
    Share->ForEach(Count, Part);
    return;
  }
  for (std::size_t i = 0; i < Count; ++i)
    Part(i);
}
