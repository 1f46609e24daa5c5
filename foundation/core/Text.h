// Text handling: UTF-8 in memory, code page 1250 in the binary formats, and Polish-aware case mapping
// and comparison (ICU, locale "pl"). Every library converts 8-bit texts only through these routines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kv {

// UTF-8 to code page 1250; a character the code page cannot hold becomes '?'.
// Malformed UTF-8 bytes become '?' as well.
std::string Utf8ToAnsi(std::string_view utf8);
// Code page 1250 to UTF-8. Every byte maps to a character (the five unassigned bytes to U+0081 and so on).
std::string AnsiToUtf8(std::string_view cp1250);
// The text as code page 1250 can hold it: Utf8ToAnsi then AnsiToUtf8 (no-op for ASCII and Polish text).
std::string NormalizeAnsi(std::string_view utf8);

// Appends the UTF-8 encoding of a code point (REQUIRES: cp <= 0x10FFFF).
void AppendUtf8(std::string& out, char32_t cp);

// Number of characters (code points) of a UTF-8 text; a malformed byte counts as one character.
size_t Utf8Length(std::string_view utf8);
// Count characters starting at character Start (0-based), as byte-safe UTF-8 slicing.
std::string Utf8Copy(std::string_view utf8, size_t start, size_t count = std::string_view::npos);
bool IsAscii(std::string_view text);

// Polish upper and lower case (ICU, "pl").
std::string AnsiUpperCase(std::string_view utf8);
std::string AnsiLowerCase(std::string_view utf8);

// Locale comparisons with the Polish collator: -1, 0 or 1.
// AnsiCompareStr distinguishes case ('abc' and 'ABC' differ); AnsiCompareText ignores it.
int AnsiCompareStr(std::string_view a, std::string_view b);
int AnsiCompareText(std::string_view a, std::string_view b);
inline bool AnsiSameText(std::string_view a, std::string_view b) { return AnsiCompareText(a, b) == 0; }
// Appends the Polish collator's sort key of a text to Keys: two texts' keys compared byte by byte (the
// shorter first when one starts the other) order as AnsiCompareStr, or with IgnoreCase AnsiCompareText,
// orders the texts, equal keys for texts they find equal. A sort computes each key once instead of asking the
// collator at every comparison. False (Keys unchanged) when the text is not well-formed UTF-8 or there is no
// collator: the comparisons then answer as they do.
bool AppendAnsiSortKey(std::string_view utf8, bool ignoreCase, std::string& keys);

// Byte comparison (ordinal), -1, 0 or 1.
int CompareStr(std::string_view a, std::string_view b);

// ASCII-only helpers for keywords and identifiers.
std::string UpperCaseAscii(std::string_view text);
bool SameTextAscii(std::string_view a, std::string_view b);
std::string Trim(std::string_view text);  // drops characters up to the space (code 0-32) at both ends
// Text shown inside rich text (HTML): every markup character (& < > " ') becomes an entity.
std::string HtmlEscape(std::string_view text);

}  // namespace kv
