// The clock seam: "now", "today" and the 32-bit millisecond tick, which tests can set.
// Everything that asks the time (dates of new documents, the engine tick, timeouts) goes through it.
#pragma once

#include <cstdint>

#include "core/DateUtils.h"
#include "core/ScopedInstall.h"

namespace kv {

class IClock {
 public:
  virtual ~IClock() = default;
  virtual TDateTime Now() = 0;         // local date and time
  virtual uint32_t TickCount() = 0;    // milliseconds since an arbitrary start, wrapping at 2^32
};

// The clock in force: the system clock unless a test installed another.
IClock& Clock();
// Installs a clock (nullptr: the system clock) for the scope's life. The caller keeps ownership.
[[nodiscard]] TScopedInstall<IClock*> InstallClock(IClock* clock);

inline TDateTime Now() { return Clock().Now(); }
TDateTime Today();  // DateOf(Now())
inline uint32_t GetTickCount() { return Clock().TickCount(); }

// A clock that stands still until told: for tests.
class TManualClock : public IClock {
 public:
  explicit TManualClock(TDateTime now = 0, uint32_t tick = 0) : FNow(now), FTick(tick) {}
  TDateTime Now() override { return FNow; }
  uint32_t TickCount() override { return FTick; }
  void SetNow(TDateTime now) { FNow = now; }
  void SetTick(uint32_t tick) { FTick = tick; }
  void Advance(uint32_t ms) {
    FTick += ms;
    FNow += ms / 86400000.0;
  }

 private:
  TDateTime FNow;
  uint32_t FTick;
};

}  // namespace kv
