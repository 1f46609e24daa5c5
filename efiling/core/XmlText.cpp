/*
 * Holds the text helpers of the XML builders. FormatAmount rounds on a string of decimal digits
 * rather than with floating-point arithmetic, and dates go through DecodeDate. Escaping and
 * unescaping handle the five predefined entities plus numeric references, and re-indentation
 * counts opening and closing tags per line. The text functions work byte by byte, so multibyte
 * UTF-8 passes unchanged.
 */
#include "efiling/core/XmlText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Text.h"

namespace kv {

std::string FormatAmount(double value, int decimals) {
  // Infinity and NaN become 0, and negative zero becomes plain 0, so no "-0.00" is produced.
  if (!std::isfinite(value) || value == 0) value = 0;
  const bool negative = value < 0;
  // The 15 significant digits of the value: 0.d1d2...d15 times 10^(exponent + 1).
  char buf[64];
  // %.14e gives one digit before the point and 14 after, 15 significant digits. For 1234.5 this is
  // "1.23450000000000e+03": digits "123450000000000", exponent 3.
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
  std::string digits;
  for (const char* p = buf; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits += *p;
  const char* e = std::strchr(buf, 'e');
  int exponent = e ? std::atoi(e + 1) : 0;
  // Digits kept: those before the point (exponent + 1) and the decimals.
  int keep = exponent + 1 + decimals;
  // Zero keeps no digits; the padding below turns the empty kept into "0.00".
  if (value == 0) keep = -1;
  std::string kept;
  if (keep >= 0) {
    kept = digits.substr(0, std::min<size_t>(static_cast<size_t>(keep), digits.size()));
    while (static_cast<int>(kept.size()) < keep) kept += '0';
    const bool roundUp = static_cast<size_t>(keep) < digits.size() && digits[static_cast<size_t>(keep)] >= '5';
    if (roundUp) {
      int i = static_cast<int>(kept.size()) - 1;
      for (; i >= 0; --i) {
        if (kept[static_cast<size_t>(i)] == '9') {
          kept[static_cast<size_t>(i)] = '0';
        } else {
          ++kept[static_cast<size_t>(i)];
          break;
        }
      }
      // A carry out of the first digit adds a leading 1. For 999.996 with 2 decimals, kept "99999"
      // rounds to "00000", becomes "100000", and gives "1000.00". For 0.005 kept is empty, the
      // carry gives "1", and the result is "0.01".
      if (i < 0) {
        kept.insert(kept.begin(), '1');
        ++exponent;
      }
    }
  }
  // kept holds the value times 10^decimals as whole digits.
  while (static_cast<int>(kept.size()) <= decimals) kept.insert(kept.begin(), '0');
  std::string whole = kept.substr(0, kept.size() - static_cast<size_t>(decimals));
  size_t firstNonZero = whole.find_first_not_of('0');
  whole = firstNonZero == std::string::npos ? "0" : whole.substr(firstNonZero);
  std::string result = whole;
  if (decimals > 0) result += '.' + kept.substr(kept.size() - static_cast<size_t>(decimals));
  // The minus is added only when a nonzero digit remains, so -0.001 with 2 decimals gives "0.00".
  if (negative && result.find_first_not_of("0.") != std::string::npos) result.insert(result.begin(), '-');
  return result;
}

std::string FormatXmlDate(TDateTime value) {
  int year = 0, month = 0, day = 0;
  DecodeDate(value, year, month, day);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  return buf;
}

std::string EscapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}


std::string UnescapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // An ampersand starts an entity only when a semicolon follows within 10 characters; otherwise
    // it is copied as a plain character.
    const size_t semi = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
    if (semi == std::string_view::npos || semi - i > 10) {
      out += text[i++];
      continue;
    }
    const std::string_view name = text.substr(i + 1, semi - i - 1);
    if (name == "amp")
      out += '&';
    else if (name == "lt")
      out += '<';
    else if (name == "gt")
      out += '>';
    else if (name == "quot")
      out += '"';
    else if (name == "apos")
      out += '\'';
    else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string number(name.substr(hex ? 2 : 1));
      char* end = nullptr;
      const unsigned long cp = std::strtoul(number.c_str(), &end, hex ? 16 : 10);
      // A numeric reference with no digits, extra characters, value 0 or a value above U+10FFFF is
      // kept as written. "&#65;" becomes "A".
      if (number.empty() || *end != '\0' || cp == 0 || cp > 0x10FFFF) {
        out += text.substr(i, semi - i + 1);
      } else {
        AppendUtf8(out, static_cast<char32_t>(cp));
      }
    } else {
      out += text.substr(i, semi - i + 1);
    }
    i = semi + 1;
  }
  return out;
}

std::string TrimBlanks(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return std::string(text.substr(b, e - b));
}

std::string ReindentXml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  int depth = 0;
  size_t pos = 0;
  auto handle = [&](std::string_view raw) {
    std::string line;
    for (char c : TrimBlanks(raw))
      if (c != '\t') line += c;
    // A line that starts with a closing tag lowers the depth before it is written, so it lines up
    // with its opening tag. A line holding both an opening and a closing tag leaves the depth
    // unchanged.
    if (line.rfind("</", 0) == 0) --depth;
    if (depth > 0) out.append(static_cast<size_t>(depth), '\t');
    out += line;
    out += "\r\n";
    if (!line.empty() && line[0] == '<' && line.find("</") == std::string::npos) ++depth;
  };
  while (pos < text.size()) {
    const size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) {
      handle(text.substr(pos));
      break;
    }
    handle(text.substr(pos, end - pos));
    // CR LF counts as one break, and a lone CR or LF as one break each.
    pos = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return out;
}

// Only the ASCII space and the hyphen are removed; any other separator stays.
std::string StripTaxNumber(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '-') out += c;
  return out;
}

}  // namespace kv
