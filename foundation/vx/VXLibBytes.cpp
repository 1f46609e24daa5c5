// VXLib, bytes and GUIDs.
#include "vx/VXLibBytes.h"

#include "core/Exceptions.h"
#include "core/Text.h"

namespace kv::VXLib {

// Scanning from the end gives the last match; a count of 0 or less skips the loop, so items is
// never read and -1 comes back.
int IndexOfGuid(int count, const TGUID& g, const TGUID* items) {
  for (int i = count - 1; i >= 0; --i)
    if (items[i] == g) return i;
  return -1;
}

int IndexOfVID(int count, const TGUID& g, const TVID* items) {
  for (int i = count - 1; i >= 0; --i)
    if (items[i].ID == g) return i;
  return -1;
}

void StreamWriteAnsiString(TStream& stream, std::string_view text) { stream.WriteRawString(Utf8ToAnsi(text)); }

std::string StreamReadAnsiString(TStream& stream) { return AnsiToUtf8(stream.ReadRawString()); }

namespace {
// The value -1 marks a character that is not a hexadecimal digit, and HexToBytes turns it into
// EConvertError.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

int HexToBytes(std::string_view hex, uint8_t* buffer, int maxLen) {
  std::string text(hex);
  // The padding goes on the left so the last digit stays the low nibble: "ABC" becomes "0ABC",
  // which gives the bytes 0x0A and 0xBC.
  if (text.size() % 2 != 0) text.insert(text.begin(), '0');
  // A negative maxLen makes count negative, which skips the loop and makes the return value 0.
  const int count = std::min<int>(maxLen, static_cast<int>(text.size() / 2));
  for (int i = 0; i < count; ++i) {
    const int hi = HexValue(text[2 * i]), lo = HexValue(text[2 * i + 1]);
    // The exception names the failing pair; the bytes of the earlier pairs are already in buffer.
    if (hi < 0 || lo < 0) throw EConvertError("'$" + text.substr(2 * i, 2) + "' is not a valid integer value");
    buffer[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return count < 0 ? 0 : count;
}

std::string BytesToHex(const void* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const auto* p = static_cast<const uint8_t*>(bytes);
  // Each byte fills two characters with the high nibble first: 0x3F gives "3F".
  std::string out(count * 2, '0');
  for (size_t i = 0; i < count; ++i) {
    out[2 * i] = kDigits[p[i] >> 4];
    out[2 * i + 1] = kDigits[p[i] & 15];
  }
  return out;
}

std::vector<uint8_t> DecompressBuffer(const void* data, size_t size, size_t maxOutput) {
  return ZDecompress(data, size, maxOutput);
}

std::unique_ptr<TMemoryStream> DecompressToStream(const void* data, size_t size, size_t maxOutput) {
  return std::make_unique<TMemoryStream>(DecompressBuffer(data, size, maxOutput));
}

std::string TextBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker) {
  // Converting all three texts first makes the search compare code page 1250 bytes; the result is
  // converted back to UTF-8.
  const std::string t = Utf8ToAnsi(text), s = Utf8ToAnsi(startMarker), e = Utf8ToAnsi(endMarker);
  // An empty start marker is never found, as the class library's Pos finds no empty text.
  const size_t start = s.empty() ? std::string::npos : t.find(s);
  if (start == std::string::npos) return {};
  // The end marker is searched only after the start marker, so it cannot match inside it: for
  // "a[b]c" with "[" and "]", rest is "b]c" and the result is "b".
  const std::string rest = t.substr(start + s.size());
  const size_t end = e.empty() ? std::string::npos : rest.find(e);
  return AnsiToUtf8(end == std::string::npos ? rest : rest.substr(0, end));
}

}  // namespace kv::VXLib
