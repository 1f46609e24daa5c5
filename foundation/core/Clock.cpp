// The system clock and the installed clock.
#include "core/Clock.h"

#include <atomic>
#include <chrono>
#include <ctime>

namespace kv {
namespace {

class TSystemClock : public IClock {
 public:
  TDateTime Now() override {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    // localtime_r fills the broken-down local time, and the milliseconds come from the same time
    // point, so both parts describe one instant.
    localtime_r(&t, &local);
    // The part of the epoch count below one second: 1700000000250 ms gives 250.
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
           EncodeTime(local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms));
  }
  uint32_t TickCount() override {
    using namespace std::chrono;
    // The steady clock does not jump when the wall clock is changed. The cast keeps the low 32
    // bits, so the tick wraps about every 49.7 days.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
};

TSystemClock gSystemClock;
std::atomic<IClock*> gClock{&gSystemClock};

}  // namespace

IClock& Clock() { return *gClock.load(std::memory_order_acquire); }

namespace {
IClock* ExchangeClock(IClock* clock) noexcept {
  // A null argument puts the system clock back, so Clock() never dereferences null. The call
  // returns the clock it replaces.
  return gClock.exchange(clock ? clock : &gSystemClock, std::memory_order_acq_rel);
}
}  // namespace

TScopedInstall<IClock*> InstallClock(IClock* clock) { return TScopedInstall<IClock*>(&ExchangeClock, clock); }

TDateTime Today() { return DateOf(Now()); }

}  // namespace kv
