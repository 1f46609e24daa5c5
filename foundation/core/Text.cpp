// Code page 1250 codec (table), UTF-8 helpers and the ICU Polish collator and case mapping.
#include "core/Text.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kv {
namespace {

// Unicode code points of the bytes 0x80-0xFF of code page 1250.
constexpr char16_t kCp1250High[128] = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

const std::unordered_map<char32_t, char>& ReverseTable() {
  static const auto* table = [] {
    auto* m = new std::unordered_map<char32_t, char>;
    for (int i = 0; i < 128; ++i) (*m)[kCp1250High[i]] = static_cast<char>(0x80 + i);
    return m;
  }();
  return *table;
}

// Decodes one UTF-8 sequence at s[i]; advances i. Malformed input yields U+FFFD and advances one byte.
char32_t DecodeUtf8(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) { ++i; return b0; }
  int extra;
  char32_t cp;
  if ((b0 & 0xE0) == 0xC0) { extra = 1; cp = b0 & 0x1F; }
  else if ((b0 & 0xF0) == 0xE0) { extra = 2; cp = b0 & 0x0F; }
  else if ((b0 & 0xF8) == 0xF0) { extra = 3; cp = b0 & 0x07; }
  else { ++i; return 0xFFFD; }
  if (i + extra >= s.size()) { ++i; return 0xFFFD; }
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) { ++i; return 0xFFFD; }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += extra + 1;
  return cp;
}

icu::Collator* PolishCollator(icu::Collator::ECollationStrength strength) {
  // One collator per thread and strength: compare is cheap, creation is not.
  thread_local std::unique_ptr<icu::Collator> tertiary, secondary;
  auto& slot = strength == icu::Collator::TERTIARY ? tertiary : secondary;
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    slot.reset(icu::Collator::createInstance(icu::Locale("pl"), status));
    if (U_FAILURE(status) || !slot) return nullptr;
    slot->setStrength(strength);
  }
  return slot.get();
}

int CollatorCompare(std::string_view a, std::string_view b, icu::Collator::ECollationStrength strength) {
  if (icu::Collator* c = PolishCollator(strength)) {
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r = c->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                        icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_SUCCESS(status)) return r < 0 ? -1 : (r > 0 ? 1 : 0);
  }
  return CompareStr(a, b);
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  const auto& rev = ReverseTable();
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = DecodeUtf8(utf8, i);
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (auto it = rev.find(cp); it != rev.end()) {
      out += it->second;
    } else {
      out += '?';
    }
  }
  return out;
}

std::string AnsiToUtf8(std::string_view cp1250) {
  std::string out;
  out.reserve(cp1250.size() + cp1250.size() / 4);
  for (char ch : cp1250) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) out += ch;
    else AppendUtf8(out, kCp1250High[b - 0x80]);
  }
  return out;
}

bool IsAscii(std::string_view text) {
  // Eight bytes at a time (the high bit of each), then the rest: every field name and text written to a
  // record passes here.
  const char* p = text.data();
  size_t n = text.size();
  uint64_t high = 0;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    high |= word;
  }
  if ((high & 0x8080808080808080ull) != 0) return false;
  for (; n != 0; ++p, --n)
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  return true;
}

std::string NormalizeAnsi(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  return AnsiToUtf8(Utf8ToAnsi(utf8));
}

size_t Utf8Length(std::string_view utf8) {
  size_t n = 0;
  for (size_t i = 0; i < utf8.size(); ++n) DecodeUtf8(utf8, i);
  return n;
}

std::string Utf8Copy(std::string_view utf8, size_t start, size_t count) {
  size_t i = 0, ch = 0;
  while (i < utf8.size() && ch < start) { DecodeUtf8(utf8, i); ++ch; }
  const size_t from = i;
  ch = 0;
  while (i < utf8.size() && ch < count) { DecodeUtf8(utf8, i); ++ch; }
  return std::string(utf8.substr(from, i - from));
}

std::string AnsiUpperCase(std::string_view utf8) {
  if (IsAscii(utf8)) return UpperCaseAscii(utf8);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  u.toUpper(icu::Locale("pl"));
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string AnsiLowerCase(std::string_view utf8) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  u.toLower(icu::Locale("pl"));
  std::string out;
  u.toUTF8String(out);
  return out;
}

int AnsiCompareStr(std::string_view a, std::string_view b) { return CollatorCompare(a, b, icu::Collator::TERTIARY); }

int AnsiCompareText(std::string_view a, std::string_view b) { return CollatorCompare(a, b, icu::Collator::SECONDARY); }

namespace {

// The sort keys made lately on this thread, by text and strength: a list of the same texts sorted again (a
// set loaded anew) finds its keys here instead of asking the collator. A key depends on the text alone, so
// an entry never goes stale. Texts and keys lie one after the other in Arena; the table is open-addressed
// (linear probing, at most half full) with each entry's hash beside it, so a look-up mostly touches one slot
// and the entry. Emptied when Arena would pass kSortKeyCacheBytes (some 200,000 names; the table then takes
// about as much again).
constexpr size_t kSortKeyCacheBytes = size_t{16} << 20;
class TSortKeyCache {
 public:
  // Appends the remembered key of Text to Keys; false when there is none.
  bool Find(std::string_view text, bool ignoreCase, std::string& keys) const {
    if (FSlots.empty()) return false;
    const uint64_t hash = Hash(text, ignoreCase);
    for (size_t i = hash & FMask;; i = (i + 1) & FMask) {
      const TSlot& slot = FSlots[i];
      if (slot.Hash == 0) return false;
      if (slot.Hash == hash && slot.TextLength == text.size() &&
          std::memcmp(FArena.data() + slot.At, text.data(), text.size()) == 0) {
        keys.append(FArena, slot.At + slot.TextLength, slot.KeyLength);
        return true;
      }
    }
  }
  void Add(std::string_view text, bool ignoreCase, std::string_view key) {
    if (text.size() + key.size() > kSortKeyCacheBytes / 16) return;  // a huge text is sorted seldom
    if (FArena.size() + text.size() + key.size() > kSortKeyCacheBytes) {
      FArena.clear();
      FSlots.clear();
      FCount = 0;
    }
    if (2 * (FCount + 1) > FSlots.size()) Grow();
    TSlot entry{Hash(text, ignoreCase), static_cast<uint32_t>(FArena.size()), static_cast<uint32_t>(text.size()),
                static_cast<uint32_t>(key.size())};
    FArena += text;
    FArena += key;
    Place(entry);
    ++FCount;
  }

 private:
  struct TSlot {
    uint64_t Hash = 0;  // 0: empty
    uint32_t At = 0;
    uint32_t TextLength = 0;
    uint32_t KeyLength = 0;
  };
  static uint64_t Hash(std::string_view text, bool ignoreCase) {
    const uint64_t hash = std::hash<std::string_view>()(text) ^ (ignoreCase ? 0x9E3779B97F4A7C15u : 0u);
    return hash == 0 ? 1 : hash;
  }
  void Place(const TSlot& entry) {
    size_t i = entry.Hash & FMask;
    while (FSlots[i].Hash != 0) i = (i + 1) & FMask;
    FSlots[i] = entry;
  }
  void Grow() {
    std::vector<TSlot> old = std::move(FSlots);
    FSlots.assign(std::max<size_t>(1024, old.size() * 2), TSlot{});
    FMask = FSlots.size() - 1;
    for (const TSlot& slot : old)
      if (slot.Hash != 0) Place(slot);
  }

  std::string FArena;
  std::vector<TSlot> FSlots;
  size_t FMask = 0;
  size_t FCount = 0;
};

// The key of Units (Length UTF-16 units) appended to Keys; false (Keys unchanged) when the collator fails.
bool AppendCollatorKey(icu::Collator& collator, const UChar* units, int32_t length, std::string& keys) {
  const size_t at = keys.size();
  int32_t capacity = 16 + 4 * length;
  keys.resize(at + static_cast<size_t>(capacity));
  int32_t size = collator.getSortKey(units, length, reinterpret_cast<uint8_t*>(keys.data() + at), capacity);
  if (size > capacity) {
    capacity = size;
    keys.resize(at + static_cast<size_t>(capacity));
    size = collator.getSortKey(units, length, reinterpret_cast<uint8_t*>(keys.data() + at), capacity);
  }
  if (size <= 0 || size > capacity) {
    keys.resize(at);
    return false;
  }
  keys.resize(at + static_cast<size_t>(size));
  return true;
}

}  // namespace

bool AppendAnsiSortKey(std::string_view utf8, bool ignoreCase, std::string& keys) {
  thread_local TSortKeyCache cache;
  if (cache.Find(utf8, ignoreCase, keys)) return true;
  icu::Collator* collator = PolishCollator(ignoreCase ? icu::Collator::SECONDARY : icu::Collator::TERTIARY);
  if (!collator || utf8.size() > 0x3FFFFFFF) return false;
  // UTF-16 never takes more units than UTF-8 takes bytes.
  thread_local std::vector<UChar> units;
  if (units.size() < utf8.size() + 1) units.resize(utf8.size() + 1);
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(units.data(), static_cast<int32_t>(units.size()), &length, utf8.data(),
                static_cast<int32_t>(utf8.size()), &status);
  if (U_FAILURE(status)) return false;  // ill-formed: the comparisons decide how it orders
  const size_t at = keys.size();
  if (!AppendCollatorKey(*collator, units.data(), length, keys)) return false;
  cache.Add(utf8, ignoreCase, std::string_view(keys).substr(at));
  return true;
}

int CompareStr(std::string_view a, std::string_view b) {
  int r = a.compare(b);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

std::string UpperCaseAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::string Trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return std::string(text.substr(b, e - b));
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace kv
