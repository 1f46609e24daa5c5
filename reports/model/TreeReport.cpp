// Layout-tree reports: the tree, widths with column and row spans, measured sizes, the flow over pages
// and the drawing of texts and borders.
#include "reports/model/TreeReport.h"

#include <algorithm>
#include <cmath>

#include "core/Exceptions.h"
#include "core/Formats.h"
#include "engine/OXNExcept.h"
#include "reports/model/FormReport.h"

namespace kv {

// ---- the tree --------------------------------------------------------------------------------------------

TTRI::~TTRI() { FreeChildren(); }

// Takes ownership of the child and appends it as the last child. It overwrites the child's parent
// and sibling links and links the previous last child forward to it, and the reference returned
// points at the stored node.
TTRI& TTRI::AddChild(std::unique_ptr<TTRI> child) {
  TTRI* last = LastChild();
  child->FParent = this;
  child->FNextSibling = nullptr;
  child->FPrevSibling = last;
  if (last) last->FNextSibling = child.get();
  FChildren.push_back(std::move(child));
  return *FChildren.back();
}

// Mends the neighbours' links around the child and clears the child's own links; FChildren is not
// touched, so each caller removes the owning pointer itself.
void TTRI::Unlink(TTRI* child) {
  if (child->FPrevSibling) child->FPrevSibling->FNextSibling = child->FNextSibling;
  if (child->FNextSibling) child->FNextSibling->FPrevSibling = child->FPrevSibling;
  child->FParent = child->FPrevSibling = child->FNextSibling = nullptr;
}

void TTRI::FreeChildren() {
  // The last child first, each freed once it is unlinked.
  while (!FChildren.empty()) {
    // The owner is taken out of FChildren before the child dies at the end of the iteration, and
    // the child's destructor then frees its own subtree the same way.
    std::unique_ptr<TTRI> last = std::move(FChildren.back());
    FChildren.pop_back();
    Unlink(last.get());
  }
}

TTRI* TTRI::GetChild(int index) const {
  // Throws for a negative index as well as for one at or past the child count.
  if (index < 0 || index >= ChildCount()) throw OXNException("Index out of bounds");
  return FChildren[static_cast<size_t>(index)].get();
}

void TTRI::DeleteChild(int index) { DeleteChild(GetChild(index)); }

void TTRI::DeleteChild(TTRI* child) {
  // The parent check ensures the child is held in FChildren, so find_if always finds it. The owned
  // pointer frees the child and its subtree at return.
  if (!child || child->FParent != this) throw OXNException("Not my child");
  auto it = std::find_if(FChildren.begin(), FChildren.end(), [child](const auto& c) { return c.get() == child; });
  std::unique_ptr<TTRI> owned = std::move(*it);
  FChildren.erase(it);
  Unlink(owned.get());
}

// Matches the exact dynamic type only, so a subclass of itemClass does not match. All direct
// children are checked before any deeper ones, and with dig each child's subtree is then searched
// depth-first in order; nullptr when nothing matches.
TTRI* TTRI::GetChildByClass(const std::type_info& itemClass, bool dig) const {
  for (const auto& c : FChildren) {
    const TTRI& child = *c;
    if (typeid(child) == itemClass) return c.get();
  }
  if (dig)
    for (const auto& c : FChildren)
      if (TTRI* found = c->GetChildByClass(itemClass, true)) return found;
  return nullptr;
}

namespace {

template <class F>
void ForEachChild(TTRI* item, F&& f) {
  // Follows the sibling links, not FChildren, and passes over any child that is not TTRContent.
  for (TTRI* c = item->FirstChild(); c; c = c->NextSibling())
    if (auto* content = dynamic_cast<TTRContent*>(c)) f(*content);
}

std::vector<TTRContent*> Children(TTRI* item) {
  std::vector<TTRContent*> out;
  ForEachChild(item, [&](TTRContent& c) { out.push_back(&c); });
  return out;
}

// Grows the rows a spanning cell covers by the height it needs beyond theirs, in proportion to theirs.
void Distribute(const std::vector<TTRContent*>& rows, size_t first, int span, double need) {
  // Grows the covered rows by what the cell needs beyond their sum, in proportion to their
  // heights. For example, rows of 400 and 600 (s = 1000) with need 1500 share the extra 500 as 200
  // and 300, giving 600 and 900; all-zero rows share it equally, and a span running past the last
  // row is cut at it.
  double s = 0;
  size_t last = std::min(rows.size(), first + static_cast<size_t>(span));
  for (size_t i = first; i < last; ++i) s += rows[i]->MinHeight;
  if (need <= s) return;
  for (size_t i = first; i < last; ++i)
    rows[i]->MinHeight += s > 0 ? (need - s) * (rows[i]->MinHeight / s) : (need - s) / double(last - first);
}

void SpanDistribution(const std::vector<TTRContent*>& rows) {
  // Runs after RowMinSize, which left multi-row cells out of row heights. Rows are handled top to
  // bottom, so a later span sees the heights that earlier spans have already grown.
  for (size_t r = 0; r < rows.size(); ++r)
    ForEachChild(rows[r], [&](TTRContent& c) {
      auto* cell = dynamic_cast<TTRBaseCell*>(&c);
      if (cell && !cell->Merged && cell->RowSpan > 1) Distribute(rows, r, cell->RowSpan, cell->MinHeight);
    });
}

// Column spans within one row: a cell spanning C columns takes the next C - 1 cells' widths.
void ColumnSpans(TTRI* row) {
  // Adds the covered cells' widths to the spanning cell: a ColSpan 3 cell of 1000 followed by
  // cells of 500 and 700 becomes 2200. Because widths are added, this must run once after widths
  // are assigned and after ResetProps has cleared Merged. A merged cell's own span is skipped, and
  // a covered child that is not a cell adds its width without being marked.
  std::vector<TTRContent*> cells = Children(row);
  for (size_t i = 0; i < cells.size(); ++i) {
    auto* cell = dynamic_cast<TTRBaseCell*>(cells[i]);
    if (!cell || cell->Merged || cell->ColSpan <= 1) continue;
    for (size_t j = i + 1; j < cells.size() && j < i + static_cast<size_t>(cell->ColSpan); ++j) {
      cell->RWidth += cells[j]->RWidth;
      if (auto* covered = dynamic_cast<TTRBaseCell*>(cells[j])) {
        covered->Merged = true;
        covered->ColSpanStartCell = cell;
      }
    }
  }
}

}  // namespace

// ---- content ---------------------------------------------------------------------------------------------

TTRContent::TTRContent(const TTRI* parent) { AssignProps(parent); }

void TTRContent::AssignProps(const TTRI* source) {
  // Children take the formatting of the parent they are created under; a source that is not
  // content leaves the defaults in place.
  auto* s = dynamic_cast<const TTRContent*>(source);
  if (!s) return;
  WordWrap = s->WordWrap;
  AutoShrink = s->AutoShrink;
  FontName = s->FontName;
  FontSize = s->FontSize;
  FontStyle = s->FontStyle;
  Align = s->Align;
  VAlign = s->VAlign;
  BorderStyle = s->BorderStyle;
  BorderPosition = s->BorderPosition;
  Multiline = s->Multiline;
}

// Empty or null data gives an empty string.
std::string TTRContent::GetText() const { return Data.IsEmptyOrNull() ? std::string() : VarToStr(Data); }

void TTRContent::ForceChildrenWidth(OXNTreeReport&) {}
void TTRContent::PlaceChildren(OXNTreeReport&) {}
void TTRContent::PlaceMe(OXNTreeReport&) {}

void TTRContent::ResetProps() {
  // An RWidth or RHeight of -1 marks a size that has not been set, and PlaceCells tests RWidth <
  // 0. Clearing the positions keeps extra positions from a previous rendering from piling up.
  RTop = RLeft = 0;
  RWidth = RHeight = -1;
  FirstPage = LastPage = 0;
  MinHeight = MinWidth = 0;
  FPositions.clear();
}

TReportFont TTRContent::Font() const {
  TReportFont f;
  // An empty font name falls back to the report font, and a size of 0 or less to 10 points.
  f.Name = FontName.empty() ? ReportSettings().ReportFontName() : FontName;
  f.Size = FontSize > 0 ? FontSize : 10;
  f.Bold = FontStyle & fsBold;
  f.Italic = FontStyle & fsItalic;
  f.Underline = FontStyle & fsUnderline;
  return f;
}

void TTRContent::GetMinSize(OXNTreeReport& report) {
  TTextSize size;
  if (Multiline) {
    // A multiline text is measured at its forced width, which is why ForceChildrenWidth runs over
    // the whole tree before GetMinSize. The padding counts on both sides: a 1800 x 400 text with
    // padding 25 needs 1850 x 450.
    if (!(RWidth > 0)) throw OXNException("Szerokość pola multiline nie jest ustawiona.");
    size = ReportMeasurer().Measure(Font(), GetText(), RWidth, WordWrap);
  } else {
    size = ReportMeasurer().Measure(Font(), GetText(), 0, false);
  }
  MinWidth = size.Width + 2 * report.TextPadding;
  MinHeight = size.Height + 2 * report.TextPadding;
}

void TTRContent::Render(OXNTreeReport& report) {
  // Draws the main rectangle on the current page, then each extra position (a repeated table
  // header) on its own page, and restores the caller's current page afterwards.
  DrawRect(report, RLeft, RTop, RRight(), RBottom());
  TReportPreview* preview = report.Printer();
  int current = preview ? preview->CurrentPageIndex() : 0;
  for (const TTRPos& p : FPositions) {
    if (preview) preview->SetCurrentPage(p.Page);
    DrawRect(report, p.RLeft, p.RTop, p.RRight(), p.RBottom());
  }
  if (preview) preview->SetCurrentPage(current);
}

void TTRContent::DrawRect(OXNTreeReport& report, double l, double t, double r, double b) {
  TCanvasState* canvas = report.Canvas();
  if (!canvas) return;
  const double pad = report.TextPadding;
  canvas->Font = Font();
  canvas->Pen = {0, TPenStyle::psSolid, 1};
  const std::string text = GetText();
  // The text is drawn with a clear pen and brush, so it gets neither a frame nor a fill, and the
  // pen is restored afterwards.
  if (!text.empty()) {
    TReportPen pen = canvas->Pen;
    canvas->Pen.Style = TPenStyle::psClear;
    canvas->Brush.Style = TBrushStyle::bsClear;
    // A multiline text that fits its box (needs rounded) becomes a text box. Otherwise it is
    // squeezed: Natural takes the larger of the box and the need on each axis, so it is squeezed
    // only along the axis that does not fit.
    if (Multiline) {
      const double needW = std::round(MinWidth - 2 * pad), needH = std::round(MinHeight - 2 * pad);
      const double boxW = (r - l) - 2 * pad, boxH = (b - t) - 2 * pad;
      if (boxW >= needW && boxH >= needH) {
        TDrawObject& o = report.TextBox(l, t, r, b, text, Align, VAlign);
        o.WordWrap = WordWrap;
      } else {
        TDrawObject& o = report.StretchText(l + pad, t + pad, r - pad, b - pad, text, true);
        o.WordWrap = WordWrap;
        o.Align = Align;
        o.VAlign = VAlign;
        o.Padding = 0;
        o.Natural = {0, 0, boxW >= needW ? boxW : needW, boxH >= needH ? boxH : needH};
      }
    } else if ((r - l) - 2 * pad > std::round(MinWidth)) {
      report.TextBox(l, t, r, b, text, Align, VAlign);
    } else {
      const double h = MinHeight;
      double top = t + pad;
      if (VAlign == TGmVertAlignment::gmMiddle) top = t + (b - t - h) / 2 + pad;
      else if (VAlign == TGmVertAlignment::gmBottom) top = b - h + pad;
      TDrawObject& o = report.StretchText(l + pad, top, r, top + h, text, false);
      o.Padding = 0;
      o.Natural = {0, 0, MinWidth, MinHeight};
    }
    canvas->Pen = pen;
  }
  // Borders are one-unit lines, dotted or solid, and each side set in BorderPosition is drawn on
  // its own.
  if (BorderStyle == TTRBorderStyle::trbNone) return;
  canvas->Pen = {0, BorderStyle == TTRBorderStyle::trbDotted ? TPenStyle::psDot : TPenStyle::psSolid, 1};
  if (BorderPosition & trbLeft) report.Line(l, t, l, b);
  if (BorderPosition & trbBottom) report.Line(l, b, r, b);
  if (BorderPosition & trbRight) report.Line(r, b, r, t);
  if (BorderPosition & trbTop) report.Line(r, t, l, t);
}

// ---- the item classes ------------------------------------------------------------------------------------

TTRDocument::TTRDocument(const TTRI* parent) : TTRContent(parent) { WidthPercent = 100; }

void TTRDocument::ForceChildrenWidth(OXNTreeReport& report) {
  RLeft = RTop = 0;
  // The document is the report width less 25. Tables take their percentage of it or their fixed
  // Width, while empty areas and paragraphs take all of it: with Width() at 19000 the document is
  // 18975, and a 50% table gets 9487.5. Other children are left as they are.
  RWidth = report.Width() - 25;
  ForEachChild(this, [&](TTRContent& c) {
    if (dynamic_cast<TTRTable*>(&c))
      c.RWidth = c.WidthPercent != 0 ? c.WidthPercent * RWidth / 100 : c.Width;
    else if (dynamic_cast<TTREmptyArea*>(&c) || dynamic_cast<TTRParagraph*>(&c))
      c.RWidth = RWidth;
  });
}

TTREmptyArea::TTREmptyArea(const TTRI* parent, int height) : TTRContent(parent), Height(height) { WidthPercent = 100; }

void TTREmptyArea::GetMinSize(OXNTreeReport& report) {
  // The base measurement runs, but its result is replaced: the area is Height high and takes no
  // width.
  TTRContent::GetMinSize(report);
  MinHeight = Height;
  MinWidth = 0;
}

namespace {

// The height of a table's first row, or of its first row-span group, which its header never leaves.
double FirstRowsHeight(TTRTable& table) {
  std::vector<TTRRow*> rows;
  ForEachChild(&table, [&](TTRContent& c) {
    if (auto* row = dynamic_cast<TTRRow*>(&c)) rows.push_back(row);
  });
  if (rows.empty()) return 0;
  // A first row that opens a row-span group stands for the whole group; LastSpanRow is a 1-based
  // row number, so rows 1 to LastSpanRow are added up.
  if (!rows.front()->IsFirstSpanRow) return rows.front()->MinHeight;
  double need = 0;
  for (int k = 1; k <= rows.front()->LastSpanRow && k <= static_cast<int>(rows.size()); ++k)
    need += rows[static_cast<size_t>(k - 1)]->MinHeight;
  return need;
}

// What must fit on the page where the object starts: a table's header and first rows, another object
// whole; and, while the object is kept with the next one, that one's start too.
double LeadHeight(TTRContent& item) {
  // A table needs its header plus its first rows on the start page; an item kept with the next
  // adds that item's own lead height, recursively along the chain.
  double need = item.MinHeight;
  if (auto* table = dynamic_cast<TTRTable*>(&item)) {
    auto* header = table->GetChildByClass<TTRHeader>(false);
    need = (header ? header->MinHeight : 0) + FirstRowsHeight(*table);
  }
  if (item.KeepWithNext)
    if (auto* next = dynamic_cast<TTRContent*>(item.NextSibling())) need += LeadHeight(*next);
  return need;
}

// Starts the next page unless Need fits on this one. What is taller than a fresh page goes where it is, or
// on the next page when its own part does not fit, as an object taller than a page does.
void NewPageUnlessFits(OXNTreeReport& report, double need, double own) {
  // The 600 is a bottom reserve: with FlowHeight 28000, a need of up to 27400 is tested whole; a
  // larger one is tested by the item's own height alone.
  report.NewPage(need <= report.FlowHeight() - 600 ? need : own);
}

// Flow placement of a block across the document's width.
void PlaceBlock(TTRContent& item, OXNTreeReport& report) {
  // The block sits at the current Y, with its parent's left edge and width (the report width at
  // the root) and its own measured height.
  NewPageUnlessFits(report, item.KeepWithNext ? LeadHeight(item) : item.MinHeight, item.MinHeight);
  auto* parent = dynamic_cast<TTRContent*>(item.Parent());
  item.RLeft = parent ? parent->RLeft : 0;
  item.RTop = report.YPos;
  item.RWidth = parent ? parent->RWidth : report.Width();
  item.RHeight = item.MinHeight;
  item.SetPage(report.CurrentPage);
  // With incPage, an overflowing height moves the flow to the next page instead of being added;
  // see IncY.
  report.IncY(item.RHeight, true);
}

}  // namespace

void TTREmptyArea::PlaceMe(OXNTreeReport& report) { PlaceBlock(*this, report); }

TTRNewPage::TTRNewPage(const TTRI* parent) : TTRContent(parent) { WidthPercent = 100; }

void TTRNewPage::PlaceMe(OXNTreeReport& report) {
  // A zero argument always starts a new page; the marker itself has zero height.
  report.NewPage(0);
  auto* parent = dynamic_cast<TTRContent*>(Parent());
  RLeft = parent ? parent->RLeft : 0;
  RTop = report.YPos;
  RWidth = parent ? parent->RWidth : report.Width();
  RHeight = 0;
  SetPage(report.CurrentPage);
}

TTRParagraph::TTRParagraph(const TTRI* parent, const std::string& text) : TTRContent(parent) {
  WidthPercent = 100;
  Data = text;
  // A paragraph is always multiline, so its width must be forced before it is measured.
  Multiline = true;
}

void TTRParagraph::PlaceMe(OXNTreeReport& report) { PlaceBlock(*this, report); }

TTRTable::TTRTable(const TTRI* parent) : TTRContent(parent) {
  WidthPercent = 100;
  BorderStyle = TTRBorderStyle::trbSolid;
}

TTRHeader::TTRHeader(const TTRI* parent) : TTRContent(parent) {}

TTRRow::TTRRow(const TTRI* parent) : TTRContent(parent) {}

void TTRRow::ResetProps() {
  TTRContent::ResetProps();
  HasRowSpans = IsFirstSpanRow = false;
  // -1 means the row belongs to no row-span group.
  LastSpanRow = FirstSpanRow = -1;
}

TTRBaseCell::TTRBaseCell(const TTRI* parent) : TTRContent(parent) {}

void TTRBaseCell::ResetProps() {
  TTRContent::ResetProps();
  Merged = false;
  ColSpanStartCell = RowSpanStartCell = nullptr;
}

void TTRBaseCell::Render(OXNTreeReport& report) {
  // A merged cell draws nothing; the cell that spans over it draws the whole area.
  if (!Merged) TTRContent::Render(report);
}

TTRColumn::TTRColumn(const TTRI* parent, const std::string& caption, int widthPercent) : TTRBaseCell(parent) {
  WidthPercent = widthPercent;
  Align = TAlignment::taCenter;
  Data = caption;
}

TTRCell::TTRCell(const TTRI* parent, const Variant& data, TAlignment align) : TTRBaseCell(parent) {
  Data = data;
  Align = align;
}

TTRCurrencyCell::TTRCurrencyCell(const TTRI* parent, double value, TAlignment align)
    : TTRCell(parent, Variant(value), align) {}

std::string TTRCurrencyCell::GetText() const {
  // Empty or null data prints as 0 in the same format.
  return FormatValue("%.2m", Data.IsEmptyOrNull() ? 0.0 : Data.AsDouble(), FormatSettings());
}

// ---- tables ----------------------------------------------------------------------------------------------

void TTRTable::ForceChildrenWidth(OXNTreeReport&) {
  // Only a first child that is a header counts as the header. Each column row takes the table's
  // width, and a column with a percentage gets that share of it.
  std::vector<TTRContent*> children = Children(this);
  auto* header = children.empty() ? nullptr : dynamic_cast<TTRHeader*>(children.front());
  std::vector<TTRContent*> columnRows;
  if (header) {
    header->RWidth = RWidth;
    columnRows = Children(header);
    for (TTRContent* cr : columnRows) {
      cr->RWidth = RWidth;
      ForEachChild(cr, [&](TTRContent& col) {
        col.RWidth = col.WidthPercent != 0 ? col.WidthPercent * RWidth / 100 : Width;
      });
    }
    for (TTRContent* cr : columnRows) ColumnSpans(cr);
    // Row spans of the header: the covered columns of the next column rows become merged.
    for (size_t r = 0; r < columnRows.size(); ++r) {
      std::vector<TTRContent*> cols = Children(columnRows[r]);
      for (size_t i = 0; i < cols.size(); ++i) {
        auto* col = dynamic_cast<TTRBaseCell*>(cols[i]);
        if (!col || col->Merged || col->RowSpan <= 1) continue;
        for (size_t k = r + 1; k < columnRows.size() && k < r + static_cast<size_t>(col->RowSpan); ++k) {
          std::vector<TTRContent*> below = Children(columnRows[k]);
          for (size_t j = i; j < below.size() && j < i + static_cast<size_t>(col->ColSpan); ++j)
            if (auto* covered = dynamic_cast<TTRBaseCell*>(below[j])) {
              covered->Merged = true;
              covered->RowSpanStartCell = col;
            }
        }
      }
    }
  }
  // Body cells take the widths of the last column row by position, and a row with more cells than
  // there are columns throws, using the cell's text as the message.
  std::vector<TTRContent*> lastColumns = columnRows.empty() ? std::vector<TTRContent*>() : Children(columnRows.back());
  std::vector<TTRRow*> rows;
  for (TTRContent* c : children)
    if (auto* row = dynamic_cast<TTRRow*>(c)) rows.push_back(row);
  for (TTRRow* row : rows) {
    row->RWidth = RWidth;
    std::vector<TTRContent*> cells = Children(row);
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i >= lastColumns.size()) throw OXNException(cells[i]->GetText());
      cells[i]->RWidth = lastColumns[i]->RWidth;
    }
  }
  for (TTRRow* row : rows) ColumnSpans(row);
  // Row-span groups use 1-based row numbers. For example, a row 2 cell with RowSpan 3 ends at row
  // 4: rows 3 and 4 get FirstSpanRow 2, and their cells at the same position over the cell's
  // ColSpan become merged. A span starting inside a group extends the group's first row's
  // LastSpanRow instead.
  for (size_t r = 0; r < rows.size(); ++r) {
    TTRRow& row = *rows[r];
    const int rowNumber = static_cast<int>(r) + 1;
    std::vector<TTRContent*> cells = Children(&row);
    for (size_t i = 0; i < cells.size(); ++i) {
      auto* cell = dynamic_cast<TTRBaseCell*>(cells[i]);
      if (!cell || cell->Merged || cell->RowSpan <= 1) continue;
      const int last = rowNumber + cell->RowSpan - 1;
      int first;
      if (row.HasRowSpans) {
        first = row.IsFirstSpanRow ? rowNumber : row.FirstSpanRow;
        TTRRow& firstRow = *rows[static_cast<size_t>(first - 1)];
        firstRow.LastSpanRow = std::max(firstRow.LastSpanRow, last);
      } else {
        first = rowNumber;
        row.IsFirstSpanRow = true;
        row.LastSpanRow = last;
      }
      row.HasRowSpans = true;
      for (int k = rowNumber + 1; k <= last; ++k) {
        if (k > static_cast<int>(rows.size()))
          throw OXNException("Błąd struktury tablicy, brak połączonego wiersza, komórka: " + cell->GetText());
        TTRRow& below = *rows[static_cast<size_t>(k - 1)];
        below.HasRowSpans = true;
        below.FirstSpanRow = first;
        std::vector<TTRContent*> belowCells = Children(&below);
        // Counts the cells at or after the spanning cell's position; the row below must hold at
        // least ColSpan of them.
        size_t found = belowCells.size() > i ? belowCells.size() - i : 0;
        if (found < static_cast<size_t>(cell->ColSpan))
          throw OXNException("Błąd struktury tablicy, brak połączonej komórki, powinno być " +
                             std::to_string(cell->ColSpan) + " komórek, jest " + std::to_string(found) +
                             ", komórka: " + cell->GetText());
        for (size_t j = i; j < i + static_cast<size_t>(cell->ColSpan); ++j)
          if (auto* covered = dynamic_cast<TTRBaseCell*>(belowCells[j])) {
            covered->Merged = true;
            covered->RowSpanStartCell = cell;
          }
      }
    }
  }
}

namespace {

// A row's size: the sum of its unmerged cells' widths, the tallest of those that span one row.
void RowMinSize(TTRContent& row) {
  // Merged cells add nothing. A multi-row cell adds its width but not its height, which
  // SpanDistribution spreads over the rows it covers afterwards.
  row.MinWidth = row.MinHeight = 0;
  ForEachChild(&row, [&](TTRContent& c) {
    auto* cell = dynamic_cast<TTRBaseCell*>(&c);
    if (cell && cell->Merged) return;
    row.MinWidth += c.MinWidth;
    if (!cell || cell->RowSpan == 1) row.MinHeight = std::max(row.MinHeight, c.MinHeight);
  });
}

}  // namespace

void TTRColumnRow::GetMinSize(OXNTreeReport&) { RowMinSize(*this); }

void TTRRow::GetMinSize(OXNTreeReport&) { RowMinSize(*this); }

void TTRHeader::GetMinSize(OXNTreeReport&) {
  // Runs after the column rows are measured (post-order); spans are distributed first, then the
  // heights are added up and the widest row is taken.
  std::vector<TTRContent*> rows = Children(this);
  SpanDistribution(rows);
  MinWidth = MinHeight = 0;
  for (TTRContent* r : rows) {
    MinWidth = std::max(MinWidth, r->MinWidth);
    MinHeight += r->MinHeight;
  }
}

void TTRTable::GetMinSize(OXNTreeReport&) {
  // The table's height is the header's height plus every row's height after span distribution, and
  // its width is the widest of the header and the rows.
  std::vector<TTRContent*> children = Children(this);
  auto* header = children.empty() ? nullptr : dynamic_cast<TTRHeader*>(children.front());
  MinWidth = header ? header->MinWidth : 0;
  MinHeight = header ? header->MinHeight : 0;
  std::vector<TTRContent*> rows;
  for (TTRContent* c : children)
    if (dynamic_cast<TTRRow*>(c)) rows.push_back(c);
  SpanDistribution(rows);
  for (TTRContent* r : rows) {
    MinHeight += r->MinHeight;
    MinWidth = std::max(MinWidth, r->MinWidth);
  }
}

// Places the header and the rows in flow order. Each row needs its own height, or the whole
// group's height when it opens a row-span group, so a group starts on a page where it fits.
void TTRTable::PlaceChildren(OXNTreeReport& report) {
  std::vector<TTRContent*> children = Children(this);
  auto* header = children.empty() ? nullptr : dynamic_cast<TTRHeader*>(children.front());
  int headerPage = 0;
  if (header) {
    // The header goes with the first rows: never alone at the foot of a page.
    NewPageUnlessFits(report, header->MinHeight + FirstRowsHeight(*this), header->MinHeight);
    header->RLeft = RLeft;
    header->RTop = report.YPos;
    header->RWidth = RWidth;
    header->RHeight = header->MinHeight;
    header->SetPage(report.CurrentPage);
    report.IncY(header->RHeight, true);
    headerPage = header->Page();
  }
  std::vector<TTRRow*> rows;
  for (TTRContent* c : children)
    if (auto* row = dynamic_cast<TTRRow*>(c)) rows.push_back(row);
  for (size_t r = 0; r < rows.size(); ++r) {
    TTRRow& row = *rows[r];
    double need = row.MinHeight;
    if (row.IsFirstSpanRow) {
      need = 0;
      for (int k = static_cast<int>(r) + 1; k <= row.LastSpanRow && k <= static_cast<int>(rows.size()); ++k)
        need += rows[static_cast<size_t>(k - 1)]->MinHeight;
    }
    report.NewPage(need);
    // When a row lands on a page other than the one the header was last drawn on, and the header
    // repeats, a copy is recorded as an extra header position above the row and Y moves past it.
    if (header && header->RepeatOnEveryPage && report.CurrentPage != headerPage) {
      TTRPos p;
      p.RLeft = RLeft;
      p.RTop = report.YPos;
      p.RWidth = RWidth;
      p.RHeight = header->MinHeight;
      p.Page = report.CurrentPage;
      header->Positions().push_back(p);
      headerPage = report.CurrentPage;
      report.IncY(header->MinHeight, true);
    }
    row.RLeft = RLeft;
    row.RTop = report.YPos;
    row.RWidth = RWidth;
    row.RHeight = row.MinHeight;
    row.SetPage(report.CurrentPage);
    report.IncY(row.RHeight, true);
  }
}

void TTRHeader::PlaceChildren(OXNTreeReport&) {
  // Column rows are stacked down from the header's top, all on the header's page.
  double y = RTop;
  ForEachChild(this, [&](TTRContent& cr) {
    cr.RLeft = RLeft;
    cr.RTop = y;
    cr.RWidth = RWidth;
    cr.RHeight = cr.MinHeight;
    cr.SetPage(Page());
    y += cr.RHeight;
  });
}

namespace {

// Places the cells of a row (or the headings of a column row) left to right; a cell spanning R rows is
// as high as its row and the next R - 1 rows together.
void PlaceCells(TTRContent& row, const std::vector<TTRContent*>& cells) {
  // A merged cell moves x to the right edge of the cell that covers it, so the next free cell
  // starts after the span. A row-spanning cell adds the heights of the following rows, which the
  // table has already placed before its rows place their cells.
  double x = row.RLeft;
  for (TTRContent* c : cells) {
    auto* cell = dynamic_cast<TTRBaseCell*>(c);
    if (cell && cell->Merged) {
      TTRBaseCell* start = cell->ColSpanStartCell ? cell->ColSpanStartCell : cell->RowSpanStartCell;
      if (start) x = start->RRight();
      continue;
    }
    // A column with no forced width and no span falls back to its fixed Width.
    if (cell && cell->ColSpan == 1 && cell->RWidth < 0 && dynamic_cast<TTRColumn*>(cell)) cell->RWidth = cell->Width;
    c->RTop = row.RTop;
    c->RLeft = x;
    double h = row.RHeight;
    if (cell && cell->RowSpan > 1) {
      TTRI* next = row.NextSibling();
      for (int k = 1; k < cell->RowSpan && next; ++k, next = next->NextSibling())
        if (auto* nr = dynamic_cast<TTRContent*>(next)) h += nr->RHeight;
    }
    c->RHeight = h;
    c->SetPage(row.Page());
    x = c->RRight();
  }
}

}  // namespace

void TTRColumnRow::PlaceChildren(OXNTreeReport&) { PlaceCells(*this, Children(this)); }

void TTRRow::PlaceChildren(OXNTreeReport&) {
  // A row needs its table's header and uses the header's last column row, and it throws when it
  // has fewer cells than that row has columns.
  TTRI* table = Parent();
  auto* header = table ? table->GetChildByClass<TTRHeader>(false) : nullptr;
  if (!header) throw OXNException("Header node not found.");
  auto* columnRow = dynamic_cast<TTRColumnRow*>(header->LastChild());
  if (!columnRow) throw OXNException("Header row node not found.");
  std::vector<TTRContent*> columns = Children(columnRow), cells = Children(this);
  for (size_t i = 0; i < columns.size(); ++i)
    if (i >= cells.size()) throw Exception("Cell for column " + columns[i]->GetText() + " not found");
  PlaceCells(*this, cells);
}

// ---- the report ------------------------------------------------------------------------------------------

OXNTreeReport::OXNTreeReport(TReportPreview* printer, std::string reportID, const std::string& title,
                             const std::string& centerHeader, const std::string& leftHeader,
                             const std::string& rightHeader)
    : OXNReport(printer, std::move(reportID), title, centerHeader, leftHeader, rightHeader),
      FRootItem(std::make_unique<TTRDocument>()) {
  // The root sets the report font, which each item created under it inherits through AssignProps.
  FRootItem->FontName = ReportSettings().ReportFontName();
}

OXNTreeReport::~OXNTreeReport() = default;

// Frees the whole tree under the root but keeps the root and its settings.
void OXNTreeReport::Reset() { FRootItem->FreeChildren(); }

TDataTree& OXNTreeReport::RenderContext() {
  // Created on first use and then kept for the life of the report.
  if (!FRenderContext) FRenderContext = std::make_unique<TDataTree>();
  return *FRenderContext;
}

double OXNTreeReport::FlowHeight() const {
  // The height of the page less the header and footer bands, each counted only when one of its
  // captions is set: for example, 27700 less 500 and 500 gives 26700.
  if (!FPrinter) return Height();
  double h = Height();
  if (!FPrinter->Header[0].empty() || !FPrinter->Header[1].empty() || !FPrinter->Header[2].empty())
    h -= FPrinter->HeaderHeight;
  if (!FPrinter->Footer[0].empty() || !FPrinter->Footer[1].empty() || !FPrinter->Footer[2].empty())
    h -= FPrinter->FooterHeight;
  return h;
}

// Keeps 300 free at the foot of the flow, and a height of 0 or less always fits.
bool OXNTreeReport::IsPlace(double dy) const { return !(dy > 0 && YPos + dy > FlowHeight() - 300); }

bool OXNTreeReport::IsPlace(double dx, double dy) const {
  return IsPlace(dy) && !(dx > 0 && XPos + dx > Width() - 300);
}

void OXNTreeReport::NewPage(double ifNotFitY) {
  // A zero argument always breaks the page; any other value breaks only when it does not fit. A
  // new page starts at Y 300.
  if (ifNotFitY != 0 && IsPlace(ifNotFitY)) return;
  ++CurrentPage;
  XPos = 0;
  YPos = 300;
}

void OXNTreeReport::IncY(double value, bool incPage) {
  // An overflow moves the flow to the top of the next page at Y 300, and the value is not carried
  // over to it.
  if (incPage && value > 0 && YPos + value > FlowHeight() - 300) {
    ++CurrentPage;
    XPos = 0;
    YPos = 300;
    return;
  }
  YPos += value;
}

namespace {

template <class F>
void PreOrder(TTRContent& item, F&& f) {
  // Parents before children: ResetProps and ForceChildrenWidth rely on this, since a parent sets
  // its children's widths.
  f(item);
  ForEachChild(&item, [&](TTRContent& c) { PreOrder(c, f); });
}

template <class F>
void PostOrder(TTRContent& item, F&& f) {
  // Children before parents: a container's GetMinSize adds up sizes its children have already
  // measured.
  ForEachChild(&item, [&](TTRContent& c) { PostOrder(c, f); });
  f(item);
}

void PlacementWalk(TTRContent& item, OXNTreeReport& report) {
  // The parent places its children first, then each child places itself and places its own
  // children, so a child's position is known before its cells are placed.
  if (item.ChildCount() == 0) return;
  item.PlaceChildren(report);
  ForEachChild(&item, [&](TTRContent& c) {
    c.PlaceMe(report);
    if (c.ChildCount() > 0) PlacementWalk(c, report);
  });
}

void PositionWalk(TTRContent& item) {
  // An item with several positions (a repeated header) gives each child one copy per position,
  // shifted by the same offset; the recursion below then passes these copies on to the
  // grandchildren.
  if (item.MultiPos())
    ForEachChild(&item, [&](TTRContent& c) {
      for (const TTRPos& p : item.Positions()) {
        TTRPos q;
        q.Page = p.Page;
        q.RTop = c.RTop - item.RTop + p.RTop;
        q.RLeft = c.RLeft - item.RLeft + p.RLeft;
        q.RWidth = c.RWidth;
        q.RHeight = c.RHeight;
        c.Positions().push_back(q);
      }
    });
  ForEachChild(&item, [&](TTRContent& c) { PositionWalk(c); });
}

void DrawWalk(TTRContent& item, OXNTreeReport& report) {
  item.Render(report);
  ForEachChild(&item, [&](TTRContent& c) {
    // Before each child is drawn, the preview's current page is set to the child's page when that
    // page exists, and everything the child draws is added there.
    if (report.Printer() && c.Page() >= 1 && c.Page() <= report.Printer()->PageCount())
      report.Printer()->SetCurrentPage(c.Page());
    DrawWalk(c, report);
  });
}

}  // namespace

void OXNTreeReport::RenderReport() {
  OXNReport::RenderReport();
  TReportPreview dummy;
  TReportPreview& preview = FPrinter ? *FPrinter : dummy;
  // The margins are set before the render handler runs, so that the page's Width and Height it lays its
  // content out by are those of the pages drawn, on the first rendering as on every later one.
  TMargins minimum = preview.MinimumMargins(preview.Orientation);
  if (UseCustomMargins)
    preview.Margins = {double(CustomLeftMargin), double(CustomTopMargin), double(CustomRightMargin),
                       double(CustomBottomMargin)};
  else
    preview.Margins = {std::max(1000.0, minimum.Left), std::max(1000.0, minimum.Top), std::max(1000.0, minimum.Right),
                       std::max(1000.0, minimum.Bottom)};
  // The handler builds the tree; the settings below are set after it, so the handler cannot
  // override them.
  if (OnRender) OnRender(*this, FPrinter);
  XPos = 0;
  YPos = 300;
  CurrentPage = 1;
  TextPadding = 25;
  TTRDocument& root = *FRootItem;
  // Sizes, merge flags and positions from an earlier rendering are cleared before widths are
  // forced, because ColumnSpans adds to widths and skips merged cells.
  PreOrder(root, [](TTRContent& c) { c.ResetProps(); });
  preview.Canvas.TextBoxPadding = TextPadding;
  bool header = !preview.Header[0].empty() || !preview.Header[1].empty() || !preview.Header[2].empty();
  // With a page header, drawing coordinates start below its band.
  preview.Canvas.Origin = {preview.Margins.Left, preview.Margins.Top + (header ? preview.HeaderHeight : 0)};
  PreOrder(root, [&](TTRContent& c) { c.ForceChildrenWidth(*this); });
  PostOrder(root, [&](TTRContent& c) { c.GetMinSize(*this); });
  root.SetPage(1);
  PlacementWalk(root, *this);
  // Pages 1 to CurrentPage are cleared and given the current margins when they already exist, and
  // appended otherwise.
  for (int p = 1; p <= CurrentPage; ++p) {
    if (p <= preview.PageCount()) {
      preview.Page(p).Clear();
      preview.Page(p).Margins = preview.Margins;
    } else {
      preview.NewPage();
    }
  }
  PositionWalk(root);
  // Drawing starts on page 1.
  preview.SetCurrentPage(1);
  DrawWalk(root, *this);
}

}  // namespace kv
