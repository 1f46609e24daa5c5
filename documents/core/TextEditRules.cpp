/*
 * Free functions over strings with no stored state. Two anonymous helpers, a byte-wise lowering
 * copy and a suffix test, back the file-name and link checks. The status texts are formatted with
 * snprintf into 64-byte buffers.
 */
#include "documents/core/TextEditRules.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace kv {

namespace {
std::string Lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
// The size check comes first so that text.size() - tail.size() cannot wrap around when the tail is
// longer than the text.
bool EndsWith(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}
}  // namespace

std::string CaretStatusText(int line, int column) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "Linia: %3d  Kolumna: %3d", line, column);
  return buffer;
}

// Example: 1536 characters give (1536 * 200 + 1024) / 2048 = 150 hundredths, printed as "Rozmiar:
// 1,50 KB". The comma is the decimal sign, and %02lld shows 5 hundredths as "0,05".
std::string SizeStatusText(int64_t characters) {
  // Hundredths of a kilobyte, halves away from zero, in whole numbers (no binary rounding of the half).
  int64_t hundredths = (characters * 100 * 2 + 1024) / (2 * 1024);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "Rozmiar: %lld,%02lld KB", static_cast<long long>(hundredths / 100),
                static_cast<long long>(hundredths % 100));
  return buffer;
}

std::string TextEditCaption(std::string_view prefix, std::string_view fileName) {
  if (prefix.empty()) return std::string(fileName);
  return std::string(prefix) + " (" + std::string(fileName) + ")";
}

std::string UndoHint(bool redo, TUndoKind kind) {
  std::string hint = redo ? "Ponów " : "Cofnij ";
  switch (kind) {
    // ukUnknown adds nothing, so the hint is only the prefix with its trailing space.
    case TUndoKind::ukUnknown: break;
    case TUndoKind::ukTyping: hint += "pisanie"; break;
    case TUndoKind::ukDelete: hint += "kasowanie"; break;
    case TUndoKind::ukDragDrop: hint += "przeciąganie"; break;
    case TUndoKind::ukCut: hint += "wycinanie"; break;
    case TUndoKind::ukPaste: hint += "wklejanie"; break;
  }
  return hint;
}

bool LinkMayBeOpened(std::string_view address) {
  std::string a = Lower(address);
  size_t start = a.find_first_not_of(" \t");
  if (start == std::string::npos) return false;
  a = a.substr(start);
  return a.rfind("http://", 0) == 0 || a.rfind("https://", 0) == 0 || a.rfind("mailto:", 0) == 0;
}

TTextFileKind TextFileKind(std::string_view fileName, std::string_view bytes) {
  // RTF is recognised from the content before the name is looked at, so a ".html" file that starts
  // with "{\rtf" is still RTF. This prefix test is case-sensitive.
  size_t start = bytes.find_first_not_of(" \t\r\n");
  std::string_view head = start == std::string_view::npos ? std::string_view() : bytes.substr(start);
  if (head.rfind("{\\rtf", 0) == 0) return TTextFileKind::tfRtf;
  std::string name = Lower(fileName);
  if (EndsWith(name, ".htm") || EndsWith(name, ".html")) return TTextFileKind::tfHtml;
  // Only the first 64 bytes after leading whitespace are lowered and tested. Empty content falls
  // through to plain text unless the name ends in .htm or .html.
  std::string lowerHead = Lower(head.substr(0, 64));
  if (lowerHead.rfind("<!doctype html", 0) == 0 || lowerHead.rfind("<html", 0) == 0) return TTextFileKind::tfHtml;
  return TTextFileKind::tfPlain;
}

bool WritesPlainText(std::string_view fileName) { return EndsWith(Lower(fileName), ".txt"); }

bool SaveNeedsNewName(std::string_view fileName) { return EndsWith(Lower(fileName), ".rtf"); }

}  // namespace kv
