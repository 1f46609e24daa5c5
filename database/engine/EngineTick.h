// EngineTick: the process-wide second counter that the engine timer advances once a second. Nodes stamp
// it when touched and the node cache compares the stamps to age cached nodes. Readers on any thread read
// it without a lock.
#pragma once

#include <atomic>
#include <cstdint>

namespace kv {

inline std::atomic<int32_t> EngineTick{0};

}  // namespace kv
