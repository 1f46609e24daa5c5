// Reads back what a page background drawn by oxrtool holds: the frame, the rectangles, the lines and the
// texts of an enhanced metafile. Used by the converter's tests and the shipped definitions' tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Text.h"

namespace kv::test {

struct TMetafileBox {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TMetafileBox&) const = default;
};

struct TMetafileText {
  int32_t Left = 0, Top = 0;
  std::string Text;  // UTF-8
};

struct TMetafileRecords {
  bool Valid = false;  // header, signature, byte and record counts agree with the bytes
  TMetafileBox Frame;
  std::vector<TMetafileBox> Rectangles;
  std::vector<TMetafileBox> Lines;  // a move to (Left, Top) and a line to (Right, Bottom)
  std::vector<TMetafileText> Texts;

  bool HasRectangle(const TMetafileBox& b) const {
    for (const TMetafileBox& r : Rectangles)
      if (r == b) return true;
    return false;
  }
  bool HasText(const std::string& text) const {
    for (const TMetafileText& t : Texts)
      if (t.Text == text) return true;
    return false;
  }
};

inline TMetafileRecords ReadMetafileRecords(const uint8_t* d, size_t n) {
  auto u32 = [&](size_t at) { return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24; };
  auto i32 = [&](size_t at) { return static_cast<int32_t>(u32(at)); };
  TMetafileRecords out;
  if (n < 108 || u32(0) != 1 || u32(40) != 0x464D4520 || u32(48) != n) return out;
  out.Frame = {i32(24), i32(28), i32(32), i32(36)};
  const uint32_t records = u32(52);
  uint32_t count = 0;
  int32_t x = 0, y = 0;
  for (size_t pos = 0; pos + 8 <= n; ++count) {
    const uint32_t type = u32(pos), size = u32(pos + 4);
    if (size < 8 || size > n - pos || size % 4) return out;
    if (type == 43) out.Rectangles.push_back({i32(pos + 8), i32(pos + 12), i32(pos + 16), i32(pos + 20)});
    if (type == 27) x = i32(pos + 8), y = i32(pos + 12);
    if (type == 54) {
      out.Lines.push_back({x, y, i32(pos + 8), i32(pos + 12)});
      x = i32(pos + 8), y = i32(pos + 12);
    }
    if (type == 84) {
      TMetafileText t{i32(pos + 36), i32(pos + 40), {}};
      const uint32_t chars = u32(pos + 44), at = u32(pos + 48);
      for (uint32_t i = 0; i < chars && at + 2 * i + 1 < size; ++i)
        AppendUtf8(t.Text, static_cast<char32_t>(d[pos + at + 2 * i] | d[pos + at + 2 * i + 1] << 8));
      out.Texts.push_back(t);
    }
    pos += size;
    if (type == 14) {
      out.Valid = pos == n && count + 1 == records;
      break;
    }
  }
  return out;
}

}  // namespace kv::test
