// GUID text form, ordering and generation.
#include "core/Guid.h"

#include <bit>
#include <cstdio>
#include <random>

#include "core/Exceptions.h"

namespace kv {

// The memcpy calls below read D1-D3 and the two 64-bit halves in memory order, which matches the
// documented byte layout only on a little-endian host.
static_assert(std::endian::native == std::endian::little, "the binary formats assume a little-endian host");

std::array<uint8_t, 16> TGUID::Bytes() const {
  std::array<uint8_t, 16> out;
  // Copies the struct's bytes directly; the header's static_assert that TGUID is 16 bytes keeps
  // this from including padding.
  std::memcpy(out.data(), this, 16);
  return out;
}

TGUID TGUID::FromBytes(const uint8_t* bytes16) {
  TGUID g;
  std::memcpy(&g, bytes16, 16);
  return g;
}

bool TGUID::IsEmpty() const { return *this == GUID_NULL; }

// The halves are compared as signed numbers. A GUID whose byte 7 (the high byte of D3) is 0x80 or
// more has a negative first half and sorts before GUID_NULL.
int GuidCompare(const TGUID& a, const TGUID& b) {
  int64_t a1, a2, b1, b2;
  std::memcpy(&a1, &a, 8);
  std::memcpy(&a2, reinterpret_cast<const char*>(&a) + 8, 8);
  std::memcpy(&b1, &b, 8);
  std::memcpy(&b2, reinterpret_cast<const char*>(&b) + 8, 8);
  if (a1 != b1) return a1 > b1 ? 1 : -1;
  if (a2 != b2) return a2 > b2 ? 1 : -1;
  return 0;
}

std::string GUIDToString(const TGUID& g) {
  char buf[40];
  // The braced form is 38 characters, so 40 bytes hold it with the terminator.
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.D1, g.D2, g.D3, g.D4[0],
                g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
  return buf;
}

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<TGUID> TryStringToGUID(std::string_view s) {
  // The shape is checked first: exactly 38 characters, braces at both ends and hyphens at 9, 14,
  // 19 and 24.
  if (s.size() != 38 || s[0] != '{' || s[37] != '}' || s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-')
    return std::nullopt;
  auto hex = [&](size_t pos, int digits, uint64_t& out) {
    out = 0;
    for (int i = 0; i < digits; ++i) {
      int d = HexDigit(s[pos + i]);
      if (d < 0) return false;
      out = out * 16 + static_cast<uint64_t>(d);
    }
    return true;
  };
  TGUID g;
  uint64_t v;
  if (!hex(1, 8, v)) return std::nullopt;
  g.D1 = static_cast<uint32_t>(v);
  if (!hex(10, 4, v)) return std::nullopt;
  g.D2 = static_cast<uint16_t>(v);
  if (!hex(15, 4, v)) return std::nullopt;
  g.D3 = static_cast<uint16_t>(v);
  // These are the offsets of D4's eight bytes: two after the third hyphen and six after the
  // fourth.
  static constexpr size_t kD4Pos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!hex(kD4Pos[i], 2, v)) return std::nullopt;
    g.D4[i] = static_cast<uint8_t>(v);
  }
  return g;
}

TGUID StringToGUID(std::string_view text) {
  if (auto g = TryStringToGUID(text)) return *g;
  throw EConvertError("'" + std::string(text) + "' is not a valid GUID value");
}

TGUID NewGuid() {
  // Each thread has its own generator, seeded once, so threads draw numbers without sharing state.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  uint64_t a = rng(), b = rng();
  uint8_t bytes[16];
  std::memcpy(bytes, &a, 8);
  std::memcpy(bytes + 8, &b, 8);
  TGUID g = TGUID::FromBytes(bytes);
  // Sets the top nibble of D3 to 4, seen as the first digit of the third group. The next line sets
  // the top bits of D4[0] to binary 10, so the fourth group starts with 8, 9, A or B.
  g.D3 = static_cast<uint16_t>((g.D3 & 0x0FFF) | 0x4000);  // version 4
  g.D4[0] = static_cast<uint8_t>((g.D4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  return g;
}

}  // namespace kv
