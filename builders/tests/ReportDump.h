// The content tree of a layout-tree report as text for the printout's golden files: one line per item with
// its kind, text, width, alignment, spans, font and border settings that differ from its parent's.
#pragma once

#include <string>

#include "reports/model/TreeReport.h"

namespace kv::test {

// The first matching cast wins, so TTRCurrencyCell is tested before TTRCell; a type matching none
// prints "?".
inline const char* ItemKind(const TTRI& item) {
  if (dynamic_cast<const TTRCurrencyCell*>(&item)) return "Money";
  if (dynamic_cast<const TTRCell*>(&item)) return "Cell";
  if (dynamic_cast<const TTRColumn*>(&item)) return "Column";
  if (dynamic_cast<const TTRColumnRow*>(&item)) return "ColumnRow";
  if (dynamic_cast<const TTRHeader*>(&item)) return "Header";
  if (dynamic_cast<const TTRRow*>(&item)) return "Row";
  if (dynamic_cast<const TTRTable*>(&item)) return "Table";
  if (dynamic_cast<const TTRParagraph*>(&item)) return "Paragraph";
  if (dynamic_cast<const TTREmptyArea*>(&item)) return "EmptyArea";
  if (dynamic_cast<const TTRNewPage*>(&item)) return "NewPage";
  if (dynamic_cast<const TTRDocument*>(&item)) return "Document";
  return "?";
}

// Quotes the text and escapes only CR and LF, so every item stays on one golden-file line; quotes
// and backslashes pass through unchanged.
inline std::string DumpText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out + "\"";
}

// Every item must be a TTRContent, because the reference cast throws std::bad_cast otherwise; the
// root has no content parent, so all inherited settings print for it.
inline void DumpReportItem(const TTRI& item, int depth, std::string& out) {
  const auto& c = dynamic_cast<const TTRContent&>(item);
  const auto* parent = dynamic_cast<const TTRContent*>(item.Parent());
  std::string line(static_cast<size_t>(depth) * 2, ' ');
  line += ItemKind(item);
  const auto* cell = dynamic_cast<const TTRBaseCell*>(&item);
  // Only cells and paragraphs print their text and alignment.
  const bool texted = cell || dynamic_cast<const TTRParagraph*>(&item);
  if (texted) line += " " + DumpText(c.GetText());
  if (dynamic_cast<const TTRColumn*>(&item)) line += " w=" + std::to_string(c.WidthPercent);
  if (auto* area = dynamic_cast<const TTREmptyArea*>(&item)) line += " h=" + std::to_string(area->Height);
  if (texted) line += c.Align == TAlignment::taCenter ? " C" : c.Align == TAlignment::taRightJustify ? " R" : " L";
  // Font size prints at the root or where it differs from the parent; e.g. a child of size 10
  // under a parent of size 10 prints no f=.
  if (!parent || c.FontSize != parent->FontSize) line += " f=" + std::to_string(c.FontSize);
  // Bold and multi print only where they switch on, never where they are inherited from the
  // parent.
  if ((c.FontStyle & fsBold) && !(parent && (parent->FontStyle & fsBold))) line += " B";
  if (!parent || c.VAlign != parent->VAlign)
    line += c.VAlign == TGmVertAlignment::gmMiddle ? " M" : c.VAlign == TGmVertAlignment::gmBottom ? " Bot" : " Top";
  // Spans print only when above 1, so plain cells carry no cs= or rs=.
  if (cell && cell->ColSpan > 1) line += " cs=" + std::to_string(cell->ColSpan);
  if (cell && cell->RowSpan > 1) line += " rs=" + std::to_string(cell->RowSpan);
  if (c.Multiline && !(parent && parent->Multiline)) line += " multi";
  out += line + "\n";
  // Children follow in sibling order, each indented one level deeper.
  for (TTRI* child = item.FirstChild(); child; child = child->NextSibling()) DumpReportItem(*child, depth + 1, out);
}

inline std::string DumpReport(const TTRI& item) {
  std::string out;
  DumpReportItem(item, 0, out);
  return out;
}

}  // namespace kv::test
