// The database server's throttle of failed logins, per client address: after failures from an address its
// next logins wait a short delay that grows with each failure, and the password-hash work of such
// addresses runs a few at a time, so that clean addresses (no recent failure) log in at once while peers
// guess. Used by OXNServer::Login (server/Server.h); the clock (core/Clock.h, its tick) and the pause are
// seams, so tests count the delays instead of timing them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "core/ThreadSafety.h"

namespace kv {

struct TLoginThrottleOptions {
  // The delay after the first failure; it doubles with each further failure up to MaxDelay.
  std::chrono::milliseconds FirstDelay{100};
  std::chrono::milliseconds MaxDelay{2000};
  // An address without a failure for this long is clean again.
  std::chrono::milliseconds Forget{std::chrono::minutes(10)};
  // Logins from addresses with recent failures that do their delay and hash work at the same time.
  int SuspectSlots = 2;
  // Addresses remembered at most (the oldest is forgotten first).
  size_t MaxAddresses = 4096;
};

class TLoginThrottle {
 public:
  // Pause waits the delay (the server's own wait ends early at its stop; tests count).
  using TPause = std::function<void(std::chrono::milliseconds)>;
  TLoginThrottle(TLoginThrottleOptions options, TPause pause);
  TLoginThrottle(const TLoginThrottle&) = delete;
  TLoginThrottle& operator=(const TLoginThrottle&) = delete;

  // Held around one login's password check. From a clean address (or in-process, an empty address) it
  // costs nothing; from an address with recent failures it waits for one of the suspect slots, then
  // pauses the address's delay, and keeps the slot until it goes.
  class TTurn {
   public:
    TTurn(TLoginThrottle& throttle, const std::string& address);
    ~TTurn();
    TTurn(const TTurn&) = delete;
    TTurn& operator=(const TTurn&) = delete;

   private:
    void Release();
    TLoginThrottle& FThrottle;
    bool FSlot = false;
  };

  // The login's outcome: a failure lengthens the address's delay, a success makes the address clean.
  void Failed(const std::string& address);
  void Succeeded(const std::string& address);
  // The delay the next login from Address waits (zero for a clean address).
  std::chrono::milliseconds Delay(const std::string& address);

 private:
  struct TRecord {
    uint32_t Failures = 0;
    uint32_t LastFailure = 0;  // the clock seam's tick
  };
  std::chrono::milliseconds DelayLocked(const std::string& address) KV_REQUIRES(FLock);
  void ForgetOld() KV_REQUIRES(FLock);

  const TLoginThrottleOptions FOptions;
  const TPause FPause;
  TMutex FLock;
  std::condition_variable FSlotFree;
  std::unordered_map<std::string, TRecord> FAddresses KV_GUARDED_BY(FLock);
  int FSlotsTaken KV_GUARDED_BY(FLock) = 0;
};

}  // namespace kv
