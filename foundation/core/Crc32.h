// The program's one CRC-32: the IEEE polynomial in its reflected form (0xEDB88320), initial value
// 0xFFFFFFFF and final inversion (the zip/zlib CRC). It checks the LZMA block container, stored data and
// anything else the binary formats checksum.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv {

// CRC-32 of size bytes at data.
uint32_t Crc32(const void* data, size_t size);

// Continues a CRC over more bytes: Crc32Update(Crc32(a), b) == Crc32(a followed by b); the CRC of no
// bytes is 0, so a running CRC starts at 0.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t size);

}  // namespace kv
