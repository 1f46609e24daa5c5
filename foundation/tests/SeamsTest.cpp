// The clock and dispatcher seams and the scoped installs of process-wide slots.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "core/Clock.h"
#include "core/Dispatcher.h"
#include "core/ScopedInstall.h"

namespace kv {
namespace {

// Checks the seams that let tests replace process-wide state. TScopedInstall swaps a value into a
// slot through an exchange function and puts the replaced value back when its scope ends.
// TManualClock stands in for the system clock while it is installed, and TManualDispatcher holds
// cross-thread work until the test pumps it. gSlot with ExchangeSlot gives the scope tests a plain
// integer slot to watch, and each scope case must leave it at 0 again.
int gSlot = 0;
int ExchangeSlot(int value) noexcept { return std::exchange(gSlot, value); }
// ExchangeSlot returns the old value, which the scope keeps as Previous and writes back when it
// ends.
TScopedInstall<int> InstallSlot(int value) { return TScopedInstall<int>(&ExchangeSlot, value); }

TEST(ScopedInstall, EveryScopePutsBackTheValueItReplaced) {
  struct TCase {
    const char* Name;
    // Records the slot's value at the points the case cares about.
    std::function<void(std::vector<int>& seen)> Run;
    std::vector<int> Seen;
  };
  // Each case records gSlot at chosen points, and the loop then checks that everything the case
  // installed has been undone.
  const TCase cases[] = {
      {"one scope",
       [](std::vector<int>& seen) {
         const TScopedInstall<int> a = InstallSlot(1);
         seen.push_back(gSlot);
         EXPECT_EQ(a.Previous(), 0);
       },
       {1}},
      {"nested scopes end inside out",
       [](std::vector<int>& seen) {
         const TScopedInstall<int> a = InstallSlot(1);
         {
           const TScopedInstall<int> b = InstallSlot(2);
           seen.push_back(gSlot);
         }
         seen.push_back(gSlot);
       },
       {2, 1}},
      {"a moved scope ends with its new holder",
       [](std::vector<int>& seen) {
         TScopedInstall<int> outer;
         {
           TScopedInstall<int> a = InstallSlot(1);
           // Moving hands over the pending restore and leaves the source inactive, so a cannot put
           // 0 back a second time.
           TScopedInstall<int> b(std::move(a));
           EXPECT_FALSE(a.Active());
           outer = std::move(b);
         }
         seen.push_back(gSlot);
         EXPECT_TRUE(outer.Active());
         outer.Reset();
         seen.push_back(gSlot);
         EXPECT_FALSE(outer.Active());
       },
       {1, 0}},
      {"an assignment ends the scope it replaces",
       [](std::vector<int>& seen) {
         TScopedInstall<int> a = InstallSlot(1);
         TScopedInstall<int> other;
         {
           TScopedInstall<int> b = InstallSlot(2);
           other = std::move(b);
         }
         seen.push_back(gSlot);
         other = TScopedInstall<int>();  // puts 1 back
         seen.push_back(gSlot);
         a.Reset();
         a.Reset();  // a second reset does nothing
         seen.push_back(gSlot);
       },
       {2, 1, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<int> seen;
    c.Run(seen);
    EXPECT_EQ(seen, c.Seen);
    // A case that leaked an install would leave gSlot nonzero here and would also skew the later
    // cases.
    EXPECT_EQ(gSlot, 0);
  }
}

TEST(Clock, TestsCanSetNowTodayAndTicks) {
  TManualClock clock(45351.75, 4294967290u);
  {
    const TScopedInstall<IClock*> use = InstallClock(&clock);
    EXPECT_EQ(Now(), 45351.75);
    // Today drops the fractional part of Now.
    EXPECT_EQ(Today(), 45351.0);
    // Worked: 4294967290 + 10 = 4294967300, and minus 2^32 (4294967296) that leaves 4.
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
  // Runs the queued call on this thread, which is the dispatcher's main thread, and so releases
  // the worker.
  EXPECT_EQ(d.ProcessQueued(), 1);
  worker.join();
  EXPECT_TRUE(ranOnMain);
  EXPECT_TRUE(returned);
}

TEST(Dispatcher, ExceptionsReachTheCallerAndQueuedWorkRunsInOrder) {
  TManualDispatcher d;
  std::thread worker([&] {
    // The exception thrown on the main thread is carried back and rethrown in the worker's
    // Synchronize.
    EXPECT_THROW(d.Synchronize([] { throw std::runtime_error("boom"); }), std::runtime_error);
  });
  // Pumps with 50 ms waits until the worker's call has arrived and run.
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
  // Counts 3 because the call queued during the pump also runs in that pump. The Synchronize call
  // had already run before any pump.
  EXPECT_EQ(d.ProcessQueued(), 3);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace kv
