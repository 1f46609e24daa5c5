// System clock and the clock override.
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
    localtime_r(&t, &local);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
           EncodeTime(local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms));
  }
  uint32_t TickCount() override {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
};

TSystemClock gSystemClock;
std::atomic<IClock*> gClock{&gSystemClock};

}  // namespace

IClock& Clock() { return *gClock.load(std::memory_order_acquire); }

void SetClock(IClock* clock) { gClock.store(clock ? clock : &gSystemClock, std::memory_order_release); }

TDateTime Today() { return DateOf(Now()); }

TClockOverride::TClockOverride(IClock& clock) : FPrevious(&Clock()) { SetClock(&clock); }

TClockOverride::~TClockOverride() { SetClock(FPrevious); }

}  // namespace kv
