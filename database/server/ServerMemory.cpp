// The allocator settings of a serving process (ServerMemory.h).
#include "server/ServerMemory.h"

#include <malloc.h>

#include <atomic>

namespace kv {

namespace {

std::atomic<TAllocatorCall> GAllocatorCall{nullptr};

TAllocatorCall ExchangeAllocatorCall(TAllocatorCall call) noexcept { return GAllocatorCall.exchange(call); }

int CallAllocator(int param, int value) {
  const TAllocatorCall call = GAllocatorCall.load();
  return call ? call(param, value) : ::mallopt(param, value);
}

}  // namespace

TScopedInstall<TAllocatorCall> InstallAllocatorCall(TAllocatorCall call) { return {&ExchangeAllocatorCall, call}; }

void ApplyServerAllocatorSettings(const TServerAllocatorSettings& settings) {
  CallAllocator(M_ARENA_MAX, settings.ArenaMax);
  // Setting either threshold also ends glibc's raising of both after a large block is freed.
  CallAllocator(M_MMAP_THRESHOLD, settings.MmapThreshold);
  CallAllocator(M_TRIM_THRESHOLD, settings.TrimThreshold);
}

}  // namespace kv
