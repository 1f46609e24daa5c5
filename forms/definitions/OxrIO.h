// Little-endian primitives of the ".oxr" definition file and the filled-form stream: flag bytes, the
// 10-byte x87 extended float, and the check that a count of records fits in the bytes that are left;
// TOxrReader and TOxrWriter, the two sides of the transfer routines that read and write the definition's
// header, body, page and field records with one list of items and format gates.
// Used by the page, the definition file reader/writer and the filled form.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/Streams.h"
#include "engine/OXNExcept.h"
#include "vx/VXLibBytes.h"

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

// The two sides of a transfer routine: a routine written once as a template over TOxrReader or TOxrWriter
// names each stored item with its width (Flag, Byte, U16, I16, I32, F64, F80, Str, Bytes) and its gate, and so
// reads the items into the members or writes the members out in the same order.
//
//   template <class IO, class Page> void TransferPage(IO& io, int format, Page& p) {
//     io.Flag(p.ShowHeader);
//     if (format >= 16) io.I32(p.SourcePageNumber); else io.Absent(p.SourcePageNumber, 0);
//   }
//
// The reader's Page is the object, the writer's a const one.
class TOxrReader {
 public:
  static constexpr bool kReading = true;
  explicit TOxrReader(TStream& stream) : FStream(stream) {}

  void Flag(bool& v) { v = ReadFlag(FStream); }
  // A byte, also into an enumeration of bytes (the value is taken unchecked).
  template <typename T>
  void Byte(T& v) { v = static_cast<T>(ReadU8(FStream)); }
  void U16(uint16_t& v) { v = ReadU16(FStream); }
  void I16(int16_t& v) { v = ReadI16(FStream); }
  void I32(int32_t& v) { v = ReadI32(FStream); }
  void F64(double& v) { v = ReadF64(FStream); }
  void F80(long double& v) { v = ReadF80(FStream); }
  void Str(std::string& v) { v = VXLib::StreamReadAnsiString(FStream); }
  // An int32 length, then that many bytes; a length the stream cannot back raises the damage error
  // naming where.
  void Bytes(std::vector<uint8_t>& v, const char* where) {
    int32_t n = ReadI32(FStream);
    CheckCount(FStream, n, 1, where);
    v.resize(static_cast<size_t>(n));
    if (n > 0) FStream.ReadBuffer(v.data(), v.size());
  }
  // An f80 coordinate stored times scale (REQUIRES: scale != 0).
  void Scaled(long double& v, long double scale) { v = ReadF80(FStream) / scale; }
  // What a member holds when the file's format lacks it.
  template <typename T, typename U>
  void Absent(T& v, const U& value) { v = value; }

  TStream& Stream() { return FStream; }

 private:
  TStream& FStream;
};

class TOxrWriter {
 public:
  static constexpr bool kReading = false;
  explicit TOxrWriter(TStream& stream) : FStream(stream) {}

  void Flag(const bool& v) { WriteFlag(FStream, v); }
  template <typename T>
  void Byte(const T& v) { WriteU8(FStream, static_cast<uint8_t>(v)); }
  void U16(const uint16_t& v) { WriteU16(FStream, v); }
  void I16(const int16_t& v) { WriteI16(FStream, v); }
  void I32(const int32_t& v) { WriteI32(FStream, v); }
  void F64(const double& v) { WriteF64(FStream, v); }
  void F80(const long double& v) { WriteF80(FStream, v); }
  void Str(const std::string& v) { VXLib::StreamWriteAnsiString(FStream, v); }
  void Bytes(const std::vector<uint8_t>& v, const char*) {
    WriteI32(FStream, static_cast<int32_t>(v.size()));
    if (!v.empty()) FStream.WriteBuffer(v.data(), v.size());
  }
  void Scaled(const long double& v, long double scale) { WriteF80(FStream, v * scale); }
  // A member the format lacks is not written.
  template <typename T, typename U>
  void Absent(const T&, const U&) {}

  TStream& Stream() { return FStream; }

 private:
  TStream& FStream;
};

}  // namespace kv::OxrIO
