// How a process that serves clients over the network keeps its allocator from holding memory freed after
// the clients that made it left: the server's threads each get an arena of glibc's allocator, and a large
// buffer freed once (a reply of many nodes, an event of a client holding everything) raises the size below
// which freed memory is kept rather than given back. OXNServer applies these settings when it starts its
// listeners (server/Server.h); the allocator call is a seam that tests record.
#pragma once

#include <cstddef>

#include "core/ScopedInstall.h"

namespace kv {

// The settings a serving process runs with: at most ArenaMax arenas, blocks of MmapThreshold bytes and
// more mapped apart (and unmapped when freed), and free memory past TrimThreshold at an arena's end given
// back; fixed values, so that no freed block raises them.
struct TServerAllocatorSettings {
  int ArenaMax = 4;
  int MmapThreshold = 256 * 1024;
  int TrimThreshold = 256 * 1024;
};

// The allocator's setting call (null: mallopt); it returns nonzero on success, as mallopt does.
using TAllocatorCall = int (*)(int param, int value);
TScopedInstall<TAllocatorCall> InstallAllocatorCall(TAllocatorCall call);

// Applies the settings to the process's allocator (M_ARENA_MAX, M_MMAP_THRESHOLD, M_TRIM_THRESHOLD). They
// are process-wide and the same for every server, so a second call changes nothing. A limit of arenas
// holds only if set before the process made more than eight of them, hence at the server's start. Never
// raises; a setting the allocator refuses is left as it was.
void ApplyServerAllocatorSettings(const TServerAllocatorSettings& settings = {});

}  // namespace kv
