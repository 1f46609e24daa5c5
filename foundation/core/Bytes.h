// Little-endian fixed-size values read from and written to unaligned bytes of the binary formats
// (packets, pages, parameter blocks). The host is little-endian (checked in Guid.cpp).
#pragma once

#include <cstdint>
#include <cstring>

namespace kv {

inline uint16_t Get16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline uint32_t Get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, sizeof v); }
inline void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

}  // namespace kv
