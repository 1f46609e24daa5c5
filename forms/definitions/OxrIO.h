// Little-endian primitives of the ".oxr" definition file and the filled-form stream: flag bytes, the
// 10-byte x87 extended float, and the check that a count of records fits in the bytes that are left.
// Used by the page, the definition file reader/writer and the filled form.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "core/Streams.h"
#include "engine/OXNExcept.h"

namespace kv::OxrIO {

static_assert(std::numeric_limits<long double>::digits == 64, "long double must be the x87 extended type");

inline uint8_t ReadU8(TStream& s) { return s.ReadValue<uint8_t>(); }
inline bool ReadFlag(TStream& s) { return s.ReadValue<uint8_t>() != 0; }
inline uint16_t ReadU16(TStream& s) { return s.ReadValue<uint16_t>(); }
inline int16_t ReadI16(TStream& s) { return s.ReadValue<int16_t>(); }
inline int32_t ReadI32(TStream& s) { return s.ReadValue<int32_t>(); }
inline double ReadF64(TStream& s) { return s.ReadValue<double>(); }
inline long double ReadF80(TStream& s) {
  uint8_t b[10];
  s.ReadBuffer(b, 10);
  long double v = 0;
  std::memcpy(&v, b, 10);
  return v;
}

inline void WriteU8(TStream& s, uint8_t v) { s.WriteValue(v); }
inline void WriteFlag(TStream& s, bool v) { s.WriteValue<uint8_t>(v ? 1 : 0); }
inline void WriteU16(TStream& s, uint16_t v) { s.WriteValue(v); }
inline void WriteI16(TStream& s, int16_t v) { s.WriteValue(v); }
inline void WriteI32(TStream& s, int32_t v) { s.WriteValue(v); }
inline void WriteF64(TStream& s, double v) { s.WriteValue(v); }
inline void WriteF80(TStream& s, long double v) {
  uint8_t b[sizeof(long double)] = {};
  std::memcpy(b, &v, sizeof v);
  s.WriteBuffer(b, 10);
}

// The text every count or length that cannot fit the data raises (as OXNException).
inline constexpr const char* kDamagedDefinitionText = "Definicja formularza jest uszkodzona.";

// Raises OXNException "<where>: Definicja formularza jest uszkodzona." unless count records of at least
// minSize bytes each fit in what the stream holds behind its position.
inline void CheckCount(TStream& s, int64_t count, int64_t minSize, const char* where) {
  int64_t left = s.Size() - s.Position();
  if (count < 0 || (minSize > 0 && count > left / minSize))
    throw OXNException(std::string(where) + ": " + kDamagedDefinitionText);
}

}  // namespace kv::OxrIO
