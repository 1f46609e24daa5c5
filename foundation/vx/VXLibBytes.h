// VXLib, bytes and GUIDs: GUID tests and searches, 8-bit strings in streams, hexadecimal text,
// zlib buffer inflation and TextBetween. Part of the maker's utility unit; include vx/VXLib.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Guid.h"
#include "core/Streams.h"

namespace kv::VXLib {

inline bool GuidIsEmpty(const TGUID& g) { return g.IsEmpty(); }
inline bool GuidIsNull(const TGUID& g) { return g.IsEmpty(); }
inline bool GuidEquals(const TGUID& a, const TGUID& b) { return a == b; }
inline int GuidCompare(const TGUID& a, const TGUID& b) { return kv::GuidCompare(a, b); }
inline TGUID& GuidClear(TGUID& g) { return g = TGUID{}; }

// Searches run from the last element backwards: the index of the last match, -1 when none.
int IndexOfGuid(int count, const TGUID& g, const TGUID* items);
int IndexOfVID(int count, const TGUID& g, const TVID* items);
// Node references: any record type whose ID member is the node's GUID.
template <typename TRef>
int IndexOfNodeRef(int count, const TGUID& g, const TRef* refs) {
  for (int i = count - 1; i >= 0; --i)
    if (refs[i].ID == g) return i;
  return -1;
}

// The program's string form in streams: a signed 32-bit byte length, then the text in code page 1250
// (UTF-8 in memory is converted; a character the code page lacks becomes '?'); nothing more when empty.
void StreamWriteAnsiString(TStream& stream, std::string_view text);
// Reads the form above back into UTF-8. A length of 0 or less gives the empty text; a length beyond the
// bytes the stream holds raises EReadError, so that a damaged length is never read as a short text.
std::string StreamReadAnsiString(TStream& stream);

// Pairs of hexadecimal digits into Buffer (a "0" put in front of an odd-length text), at most MaxLen
// bytes; returns the number written. A pair that is not hexadecimal raises EConvertError
// ("'xy' is not a valid integer value"); the bytes before it stay written.
int HexToBytes(std::string_view hex, uint8_t* buffer, int maxLen);
// Two upper-case hexadecimal digits a byte, in byte order.
std::string BytesToHex(const void* bytes, size_t count);

// Inflates a whole zlib buffer. The output starts at the input size rounded up to 256 bytes and grows
// geometrically; damaged data, or more than MaxOutput bytes, raise EZlibError and leave nothing allocated.
inline constexpr size_t kDecompressLimit = 512u << 20;
std::vector<uint8_t> DecompressBuffer(const void* data, size_t size, size_t maxOutput = kDecompressLimit);
// The same into a new memory stream at position 0.
std::unique_ptr<TMemoryStream> DecompressToStream(const void* data, size_t size, size_t maxOutput = kDecompressLimit);

// The part of Text after the first StartMarker and before the next EndMarker (all of the rest when
// EndMarker does not follow); empty when StartMarker does not occur. Case-sensitive, compared in
// code page 1250 as the gateway's replies are.
std::string TextBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker);

}  // namespace kv::VXLib
