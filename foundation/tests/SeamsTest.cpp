// The clock and dispatcher seams.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "core/Clock.h"
#include "core/Dispatcher.h"

namespace kv {
namespace {

TEST(Clock, TestsCanSetNowTodayAndTicks) {
  TManualClock clock(45351.75, 4294967290u);
  {
    TClockOverride use(clock);
    EXPECT_EQ(Now(), 45351.75);
    EXPECT_EQ(Today(), 45351.0);
    clock.Advance(10);  // the tick wraps at 2^32
    EXPECT_EQ(GetTickCount(), 4u);
  }
  EXPECT_GT(Now(), 45000.0);  // the system clock is back
}

TEST(Dispatcher, WorkerSynchronizeRunsOnTheMainThreadAndWaits) {
  TManualDispatcher d;
  std::atomic<bool> ranOnMain{false}, returned{false};
  std::thread worker([&] {
    d.Synchronize([&] { ranOnMain = d.IsMainThread(); });
    returned = true;
  });
  while (d.Pending() == 0) std::this_thread::yield();
  EXPECT_FALSE(returned);
  EXPECT_EQ(d.ProcessQueued(), 1);
  worker.join();
  EXPECT_TRUE(ranOnMain);
  EXPECT_TRUE(returned);
}

TEST(Dispatcher, ExceptionsReachTheCallerAndQueuedWorkRunsInOrder) {
  TManualDispatcher d;
  std::thread worker([&] {
    EXPECT_THROW(d.Synchronize([] { throw std::runtime_error("boom"); }), std::runtime_error);
  });
  while (d.WaitAndProcess(std::chrono::milliseconds(50)) == 0) {
  }
  worker.join();

  std::vector<int> order;
  d.Queue([&] { order.push_back(1); });
  d.Queue([&] {
    order.push_back(2);
    d.Queue([&] { order.push_back(3); });  // queued while running: runs in the same pump
  });
  d.Synchronize([&] { order.push_back(0); });  // on the main thread: at once
  EXPECT_EQ(d.ProcessQueued(), 3);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace kv
