// CRC-32 through zlib, whose crc32 is the same polynomial, start value and final inversion.
#include "core/Crc32.h"

#include <zlib.h>

namespace kv {

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
  if (size == 0) return crc;
  return static_cast<uint32_t>(crc32_z(crc, static_cast<const Bytef*>(data), size));
}

uint32_t Crc32(const void* data, size_t size) { return Crc32Update(0, data, size); }

}  // namespace kv
