// The throttle of failed logins per address (LoginThrottle.h).
#include "server/LoginThrottle.h"

#include <algorithm>

#include "core/Clock.h"

namespace kv {

TLoginThrottle::TLoginThrottle(TLoginThrottleOptions options, TPause pause)
    : FOptions(options), FPause(std::move(pause)) {}

std::chrono::milliseconds TLoginThrottle::DelayLocked(const std::string& address) {
  auto it = FAddresses.find(address);
  if (it == FAddresses.end()) return std::chrono::milliseconds(0);
  const TRecord& record = it->second;
  // The tick difference is taken as uint32_t, so it stays correct when the tick wraps. A record
  // older than Forget is erased here as a side effect, which Failed relies on.
  if (static_cast<uint32_t>(GetTickCount() - record.LastFailure) >= FOptions.Forget.count()) {
    FAddresses.erase(it);
    return std::chrono::milliseconds(0);
  }
  // FirstDelay doubled for each failure after the first, up to MaxDelay.
  std::chrono::milliseconds delay = FOptions.FirstDelay;
  // Failures 3 gives 100, 200, 400 ms. Failures 6 doubles up to 3200, and the loop stops once it
  // reaches MaxDelay. The min then gives 2000.
  for (uint32_t i = 1; i < record.Failures && delay < FOptions.MaxDelay; ++i) delay *= 2;
  return std::min(delay, FOptions.MaxDelay);
}

std::chrono::milliseconds TLoginThrottle::Delay(const std::string& address) {
  TMutexLock lock(FLock);
  return DelayLocked(address);
}

void TLoginThrottle::ForgetOld() {
  const uint32_t now = GetTickCount();
  std::erase_if(FAddresses, [&](const auto& entry) {
    return static_cast<uint32_t>(now - entry.second.LastFailure) >= FOptions.Forget.count();
  });
  // Expired records go first. Then the longest-quiet addresses are evicted until the map is below
  // MaxAddresses, leaving room for the record Failed adds.
  while (FAddresses.size() >= FOptions.MaxAddresses && !FAddresses.empty()) {
    auto oldest = std::max_element(FAddresses.begin(), FAddresses.end(), [&](const auto& a, const auto& b) {
      return static_cast<uint32_t>(now - a.second.LastFailure) < static_cast<uint32_t>(now - b.second.LastFailure);
    });
    FAddresses.erase(oldest);
  }
}

void TLoginThrottle::Failed(const std::string& address) {
  if (address.empty()) return;
  TMutexLock lock(FLock);
  // Pruning runs only when a new address would pass the cap; a known address just updates its
  // record.
  if (FAddresses.find(address) == FAddresses.end() && FAddresses.size() >= FOptions.MaxAddresses) ForgetOld();
  DelayLocked(address);  // forgets a record past Forget, so that the count starts again
  TRecord& record = FAddresses[address];
  ++record.Failures;
  record.LastFailure = GetTickCount();
}

void TLoginThrottle::Succeeded(const std::string& address) {
  TMutexLock lock(FLock);
  FAddresses.erase(address);
}

TLoginThrottle::TTurn::TTurn(TLoginThrottle& throttle, const std::string& address) : FThrottle(throttle) {
  std::chrono::milliseconds delay{0};
  {
    TMutexLock lock(throttle.FLock);
    // Clean or empty addresses return without a slot, so FSlot stays false and Release does
    // nothing.
    if (address.empty() || throttle.DelayLocked(address).count() == 0) return;
    throttle.FSlotFree.wait(lock.Native(), [&]() KV_REQUIRES(throttle.FLock) {
      // At least one slot, so waiters can proceed even when SuspectSlots is zero or negative.
      return throttle.FSlotsTaken < std::max(1, throttle.FOptions.SuspectSlots);
    });
    ++throttle.FSlotsTaken;
    FSlot = true;
    // Recomputed after the wait, since Failed or Succeeded may have changed the record while the
    // lock was released.
    delay = throttle.DelayLocked(address);
  }
  // The delay in the slot: guessing addresses make at most SuspectSlots logins at a time.
  try {
    throttle.FPause(delay);
  } catch (...) {
    // A throwing constructor runs no destructor, so the slot is freed here.
    Release();
    throw;
  }
}

void TLoginThrottle::TTurn::Release() {
  if (!FSlot) return;
  // Cleared first, so the slot is returned once even if Release is reached again.
  FSlot = false;
  {
    TMutexLock lock(FThrottle.FLock);
    --FThrottle.FSlotsTaken;
  }
  FThrottle.FSlotFree.notify_one();
}

TLoginThrottle::TTurn::~TTurn() { Release(); }

}  // namespace kv
