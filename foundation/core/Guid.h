// GUIDs as the system keeps them: 16 bytes in memory order (D1 32-bit, D2 and D3 16-bit, D4 8 bytes),
// the braced upper-case text form, and the ordering by two signed 64-bit halves.
// Node IDs, node references, ID collections and data-tree nodes use it.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};

  // The 16 bytes as stored (x86 memory order: D1..D3 little-endian).
  std::array<uint8_t, 16> Bytes() const;
  static TGUID FromBytes(const uint8_t* bytes16);

  bool IsEmpty() const;
  friend bool operator==(const TGUID& a, const TGUID& b) { return std::memcmp(&a, &b, sizeof(TGUID)) == 0; }
};
static_assert(sizeof(TGUID) == 16, "TGUID must be 16 bytes");

inline constexpr TGUID GUID_NULL{};

// -1, 0 or 1: the first halves (bytes 0-7) compared as signed little-endian 64-bit integers, then the second.
int GuidCompare(const TGUID& a, const TGUID& b);

// Orders GUIDs the way GuidCompare does, for sorted containers.
struct GuidLess {
  bool operator()(const TGUID& a, const TGUID& b) const { return GuidCompare(a, b) < 0; }
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
std::string GUIDToString(const TGUID& g);
// Reads the braced form (either case of hex digits); nothing when the text is not one.
std::optional<TGUID> TryStringToGUID(std::string_view text);
// As TryStringToGUID; a text that is not a GUID raises EConvertError.
TGUID StringToGUID(std::string_view text);

// A new random (version 4) GUID.
TGUID NewGuid();

}  // namespace kv

template <>
struct std::hash<kv::TGUID> {
  size_t operator()(const kv::TGUID& g) const noexcept {
    uint64_t a, b;
    std::memcpy(&a, &g, 8);
    std::memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
    return static_cast<size_t>(a ^ (b * 0x9E3779B97F4A7C15ull));
  }
};

namespace kv {

// A VID: a node's GUID followed by its 32-bit version (20 bytes, packed as stored).
#pragma pack(push, 1)
struct TVID {
  TGUID ID;
  uint32_t Version = 0;
  friend bool operator==(const TVID& a, const TVID& b) { return a.ID == b.ID && a.Version == b.Version; }
};
#pragma pack(pop)
static_assert(sizeof(TVID) == 20, "TVID must be 20 bytes");

}  // namespace kv
