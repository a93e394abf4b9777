#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qvWorkShare.h"

namespace {

// A share with helper threads for the test's length.
struct tHelpedShare {
  explicit tHelpedShare(int helpers) {
    for (int i = 0; i < helpers; ++i)
      Threads.emplace_back([this]() { Share.Help(); });
  }
  ~tHelpedShare() {
    Share.Close();
    for (std::thread &thread : Threads)
      thread.join();
  }
  tWorkShare Share;
  std::vector<std::thread> Threads;
};

} // namespace

// Owners on several threads, with nested shares, while helpers take parts:
// every part of every job runs once, and ForEach returns only after all of
// its parts ended.
TEST(WorkShare, EveryPartOnceUnderOwnersAndHelpers) {
  tHelpedShare helped(4);
  constexpr std::size_t Owners = 3, Outer = 40, Inner = 25;
  std::vector<std::atomic<int>> runs(Owners * Outer * Inner);
  std::vector<std::thread> owners;
  for (std::size_t o = 0; o < Owners; ++o)
    owners.emplace_back([&, o]() {
      helped.Share.ForEach(Outer, [&](std::size_t i) {
        std::atomic<int> ended{0};
        helped.Share.ForEach(Inner, [&](std::size_t k) {
          runs[(o * Outer + i) * Inner + k].fetch_add(1);
          ended.fetch_add(1);
        });
        EXPECT_EQ(ended.load(), static_cast<int>(Inner));
      });
    });
  for (std::thread &owner : owners)
    owner.join();
  for (std::size_t r = 0; r < runs.size(); ++r)
    ASSERT_EQ(runs[r].load(), 1) << r;
}

// A part that waits for another can only end when a helper runs that one;
// the wait is bounded so that a share that never hands out parts fails
// instead of hanging.
TEST(WorkShare, HelpersTakeParts) {
  tHelpedShare helped(1);
  std::mutex mutex;
  std::condition_variable changed;
  bool secondStarted = false;
  std::thread::id owner = std::this_thread::get_id(), second;
  helped.Share.ForEach(2, [&](std::size_t i) {
    std::unique_lock<std::mutex> lock(mutex);
    if (i == 1) {
      secondStarted = true;
      second = std::this_thread::get_id();
      changed.notify_all();
      return;
    }
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&]() { return secondStarted; }));
  });
  EXPECT_TRUE(secondStarted);
  EXPECT_NE(second, owner);
}

// Without helpers, and without a share, the parts run in order on the
// caller's thread; the first exception stops the parts after it.
TEST(WorkShare, AloneInOrderAndStopsAtAFailure) {
  tWorkShare share;
  const std::thread::id caller = std::this_thread::get_id();
  for (tWorkShare *s : {&share, static_cast<tWorkShare *>(nullptr)}) {
    std::vector<std::size_t> order;
    ForEachPart(s, 5, [&](std::size_t i) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      order.push_back(i);
    });
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    order.clear();
    EXPECT_THROW(ForEachPart(s, 5,
                             [&](std::size_t i) {
                               order.push_back(i);
                               if (i == 2)
                                 throw std::runtime_error("part 2");
                             }),
                 std::runtime_error);
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2}));
  }
}

// With helpers a failure is thrown to the owner once the parts running
// elsewhere have ended, none runs after ForEach returned, and the failure
// is the first in order, as a plain loop would give it, whichever ran first.
TEST(WorkShare, FailureReachesTheOwnerAsALoopsWould) {
  tHelpedShare helped(3);
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> running{0}, afterReturn{0};
    std::atomic<bool> returned{false};
    try {
      helped.Share.ForEach(64, [&](std::size_t i) {
        running.fetch_add(1);
        // The later failure comes first in time.
        std::this_thread::sleep_for(std::chrono::milliseconds(i == 5 ? 3 : 1));
        if (returned.load())
          afterReturn.fetch_add(1);
        running.fetch_sub(1);
        if (i == 5 || i == 6)
          throw std::runtime_error("part " + std::to_string(i));
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &e) {
      EXPECT_STREQ(e.what(), "part 5");
    }
    returned.store(true);
    EXPECT_EQ(running.load(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(afterReturn.load(), 0);
  }
}
