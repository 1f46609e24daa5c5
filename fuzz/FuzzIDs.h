// Node IDs for the fuzz targets' small databases: distinct for distinct numbers, spread over the GUID
// directory's buckets, with a last byte that tells the targets' IDs apart.
#pragma once

#include <cstdint>

#include "core/Guid.h"

namespace kv {

inline TGUID FuzzNodeID(uint32_t n, uint8_t tag) {
  TGUID id;
  id.D1 = n * 0x9E3779B1u;
  id.D2 = static_cast<uint16_t>(n);
  id.D4[7] = tag;
  return id;
}

}  // namespace kv
