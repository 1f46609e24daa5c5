// The VAT register printout: the summaries of the three directions and the listings of each register's
// documents, read from the VAT aggregator's result tree and document set.
#include "builders/VATRegisterReport.h"

#include <memory>
#include <vector>

#include "aggregation/VATAggregator.h"
#include "builders/DeclarationBuilders.h"
#include "core/Exceptions.h"
#include "core/Formats.h"
#include "domain/Dokument.h"
#include "domain/DomainEnums.h"
#include "domain/Klient.h"
#include "lists/ListServices.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetFilters.h"
#include "reports/model/TreeReport.h"
#include "vx/DataTree.h"
#include "vx/VXLibNumbers.h"

namespace kv {

namespace {

// The name of the total node in each level of the aggregator's result tree, and the text printed
// in the bold total rows and total lines.
constexpr const char* kRazem = "RAZEM";
// Column captions of the purchase tables; their embedded "\r\n" breaks only show because the
// columns that carry them are marked Multiline.
constexpr const char* kNieOdliczone = "Nie podlegające odliczeniu,\r\nopodatkowane stawką 0%,\r\nzwolnione";
constexpr const char* kOpodatkowane = "Opodatkowane, związane wyłącznie\r\nze sprzedażą opodatkowaną";

// ---- the result tree --------------------------------------------------------------------------------------

// The rate codes of the result tree: the special ones (exempt, 0 %, not deductible or not subject), the
// totals below the register's total, and the listed ones (the taxed rates and the total "RAZEM").
enum class TRateKind { Special, Total, Listed };

// A node whose value is empty or null reads as code 0 and so counts as special; every code not
// named in the two tests is listed, so an unknown code gets its own printed line.
TRateKind KindOf(const TDataTreeNode& rate) {
  const double code = rate.Value().IsEmptyOrNull() ? 0 : rate.Value().AsDouble();
  if (code == -1 || code == 0 || code == -2) return TRateKind::Special;
  if (code == -1001 || code == -1002 || code == -1003) return TRateKind::Total;
  return TRateKind::Listed;
}

// The children of the node after sorting them (ascending SortPos, equal SortPos by descending value).
std::vector<TDataTreeNode*> Sorted(TDataTreeNode* node) {
  std::vector<TDataTreeNode*> children;
  if (!node) return children;
  node->SortChildren(false, false);
  for (TDataTreeNode* c = node->FirstChild(); c; c = c->NextSibling()) children.push_back(c);
  return children;
}

// The children but the total "RAZEM" (found by its name, so a node without a total loses none of its
// other children).
std::vector<TDataTreeNode*> WithoutRazem(const std::vector<TDataTreeNode*>& children) {
  // Keeps the sorted order of the remaining children.
  std::vector<TDataTreeNode*> out;
  for (TDataTreeNode* c : children)
    if (c->Name() != kRazem) out.push_back(c);
  return out;
}

// Null-tolerant lookup, so callers can chain it over a total node that may be missing, as the
// purchase total row does with "RAZEMZAKUPBO".
const TDataTreeNode* Child(const TDataTreeNode* node, const char* name) {
  return node ? node->GetChild(std::string_view(name)) : nullptr;
}

// A missing node and a node with an empty value both give 0, so cells built from this print a zero
// amount rather than a blank.
double Amount(const TDataTreeNode* rate, const char* name) {
  const TDataTreeNode* n = Child(rate, name);
  return n && !n->Value().IsEmptyOrNull() ? n->Value().AsDouble() : 0;
}

// ---- cells -------------------------------------------------------------------------------------------------

TTRCell& Text(TTRRow& row, const std::string& text, TAlignment align = TAlignment::taLeftJustify, int colSpan = 1,
              int rowSpan = 1) {
  // The spans are set after the cell is added. The tables here keep one cell at every grid
  // position and put an empty placeholder wherever a span from the left or from above covers it,
  // so callers add exactly one cell per column per row.
  auto& cell = row.Add<TTRCell>(Variant(text), align);
  cell.ColSpan = colSpan;
  cell.RowSpan = rowSpan;
  return cell;
}

TTRCell& Centred(TTRRow& row, const std::string& text, int colSpan = 1, int rowSpan = 1) {
  return Text(row, text, TAlignment::taCenter, colSpan, rowSpan);
}

// Returns the same cell so it can wrap a Text or Centred call in place.
TTRCell& Multiline(TTRCell& cell) {
  cell.Multiline = true;
  return cell;
}

// Adds placeholder cells for positions covered by a span, keeping the row's cell count equal to
// the table's column count.
void Empty(TTRRow& row, int count) {
  for (int i = 0; i < count; ++i) Text(row, "");
}

// Always prints the value, 0 included; the span lets one amount cover several rows.
TTRCell& Money(TTRRow& row, double value, int rowSpan = 1) {
  auto& cell = row.Add<TTRCurrencyCell>(value);
  cell.RowSpan = rowSpan;
  return cell;
}

// An amount of a rate node; an empty cell when the node is missing.
void NodeMoney(TTRRow& row, const TDataTreeNode* rate, const char* name) {
  if (Child(rate, name)) Money(row, Amount(rate, name));
  else Text(row, "", TAlignment::taRightJustify);
}

// Netto, the rate's text (or "-"), VAT, Brutto of a rate node.
void RateCells(TTRRow& row, const TDataTreeNode* rate, bool dash) {
  NodeMoney(row, rate, "Netto");
  Centred(row, dash || !rate ? "-" : rate->Name());
  NodeMoney(row, rate, "VAT");
  NodeMoney(row, rate, "Brutto");
}

void Dashes(TTRRow& row, int count, int rowSpan = 1) {
  for (int i = 0; i < count; ++i) Centred(row, "-", 1, rowSpan);
}

// K and V, or two "-" when both are 0, spanning the rows.
void KV(TTRRow& row, double k, double v, int rowSpan) {
  if (k == 0 && v == 0) {
    Dashes(row, 2, rowSpan);
  } else {
    Money(row, k, rowSpan);
    Money(row, v, rowSpan);
  }
}

// ---- tables ------------------------------------------------------------------------------------------------

struct TColumnSpec {
  const char* Caption;
  int Width;
  int ColSpan = 1;
  int RowSpan = 1;
  bool Multiline = false;
};

// The bold heading, the space below it and the table, which the heading and the space stay with (they
// move to the next page with the table's header and first rows).
TTRTable& NewTable(TTRI& parent, const std::string& title) {
  auto& heading = parent.Add<TTRParagraph>(title);
  heading.FontStyle = fsBold;
  heading.KeepWithNext = true;
  parent.Add<TTREmptyArea>(100).KeepWithNext = true;
  return parent.Add<TTRTable>();
}

// Each inner vector becomes one header column row, with every caption centred and vertically
// middle-aligned.
void HeaderRows(TTRTable& table, const std::vector<std::vector<TColumnSpec>>& rows) {
  auto& header = table.Add<TTRHeader>();
  for (const auto& specs : rows) {
    auto& columns = header.Add<TTRColumnRow>();
    columns.VAlign = TGmVertAlignment::gmMiddle;
    for (const TColumnSpec& s : specs) {
      auto& column = columns.Add<TTRColumn>(s.Caption, s.Width);
      column.Align = TAlignment::taCenter;
      column.ColSpan = s.ColSpan;
      column.RowSpan = s.RowSpan;
      column.Multiline = s.Multiline;
    }
  }
}

// Bold rows are used only for the closing total rows.
TTRRow& Row(TTRTable& table, TGmVertAlignment align = TGmVertAlignment::gmMiddle, bool bold = false) {
  auto& row = table.Add<TTRRow>();
  row.VAlign = align;
  if (bold) row.FontStyle = fsBold;
  return row;
}

// ---- summaries ---------------------------------------------------------------------------------------------

void SalesSummary(TTRI& root, TDataTreeNode* direction) {
  TTRTable& table = NewTable(root, "Zestawienie rejestrów VAT - podatek należny.");
  HeaderRows(table, {{{"Nazwa rejestru VAT", 25, 2, 2}, {"", 15}, {"Podatek należny", 15, 4}, {"", 15}, {"", 15}, {"", 15}},
                     {{"", 25}, {"", 15}, {"Netto", 15}, {"Stawka VAT", 15}, {"Kwota VAT", 15}, {"Brutto", 15}}});
  const std::vector<TDataTreeNode*> children = Sorted(direction);
  for (TDataTreeNode* reg : WithoutRazem(children)) {
    const std::vector<TDataTreeNode*> rates = Sorted(reg);
    // A register with no children prints no rows at all.
    if (rates.empty()) continue;
    const int count = static_cast<int>(rates.size());
    for (int i = 0; i < count; ++i) {
      const bool last = i == count - 1;
      TTRRow& row = Row(table);
      if (i == 0) {
        Text(row, reg->Value().AsString(), TAlignment::taLeftJustify, 1, count);
        if (last) Centred(row, "Razem");
        else Multiline(Centred(row, "Podatek należny\r\nwedług stawek", 1, count - 1));
      } else {
        Text(row, "");
        Centred(row, last ? "Razem" : "");
      }
      RateCells(row, rates[static_cast<size_t>(i)], last);
    }
  }
  // direction is dereferenced here; BuildRaportVAT calls this only with a non-null node.
  TDataTreeNode* razem = direction->GetChild(std::string_view(kRazem));
  // With one child or fewer the per-rate block is skipped, and only the bold total row follows.
  if (razem && razem->ChildCount() > 1) {
    const std::vector<TDataTreeNode*> rates = WithoutRazem(Sorted(razem));
    const int count = static_cast<int>(rates.size());
    for (int i = 0; i < count; ++i) {
      TTRRow& row = Row(table);
      if (i == 0) {
        Centred(row, "Razem według stawek VAT", 2, count);
        Text(row, "");
      } else {
        Empty(row, 2);
      }
      RateCells(row, rates[static_cast<size_t>(i)], false);
    }
  }
  TTRRow& total = Row(table, TGmVertAlignment::gmMiddle, true);
  Centred(total, kRazem, 2);
  Text(total, "");
  // A missing direction total leaves the bold row with blank amounts and "-" as its rate.
  RateCells(total, razem ? razem->GetChild(std::string_view(kRazem)) : nullptr, true);
  root.Add<TTREmptyArea>(1000);
}

// S, K and V of a list of rate nodes: the number of special and total nodes, the sums of Netto and VAT of
// the special ones; and the listed ones.
struct TRateGroups {
  double K = 0, V = 0;
  std::vector<TDataTreeNode*> Listed;
};

TRateGroups Groups(const std::vector<TDataTreeNode*>& rates) {
  TRateGroups g;
  for (TDataTreeNode* r : rates) {
    switch (KindOf(*r)) {
      case TRateKind::Special:
        g.K += Amount(r, "Netto");
        g.V += Amount(r, "VAT");
        break;
      case TRateKind::Total:
        break;
      case TRateKind::Listed:
        g.Listed.push_back(r);
        break;
    }
  }
  return g;
}

// Eight columns: name, label, the not-deductible K and V, then Netto, rate, VAT and Brutto. The
// caption over the amounts follows the direction: "ZakupST" gets the fixed-asset wording, any
// other direction the other purchases.
void PurchaseSummary(TTRI& root, TDataTreeNode* direction) {
  TTRTable& table = NewTable(root, "Zestawienie rejestrów VAT - podatek naliczony");
  const char* word = direction->Name() == "ZakupST" ? "Nabycia środków trwałych" : "Pozostałe nabycia";
  HeaderRows(table, {{{"Nazwa rejestru VAT", 25, 2, 4}, {"", 15}, {word, 10, 6}, {"", 10}, {"", 10}, {"", 10}, {"", 10}, {"", 10}},
                     {{"", 25}, {"", 15}, {kNieOdliczone, 10, 2, 2, true}, {"", 10}, {kOpodatkowane, 10, 4, 1, true}, {"", 10}, {"", 10}, {"", 10}},
                     {{"", 25}, {"", 15}, {"", 10}, {"", 10}, {"Kwota", 10, 4}, {"", 10}, {"", 10}, {"", 10}},
                     {{"", 25}, {"", 15}, {"Kwota", 10}, {"Nie odl. VAT", 10}, {"Netto", 10}, {"Stawka VAT", 10}, {"Kwota VAT", 10}, {"Brutto", 10}}});
  for (TDataTreeNode* reg : WithoutRazem(Sorted(direction))) {
    const std::vector<TDataTreeNode*> rates = Sorted(reg);
    if (rates.empty()) continue;
    const TRateGroups g = Groups(rates);
    const int count = static_cast<int>(g.Listed.size());
    // Example with three listed nodes: the name spans rows 0 to 2, while the label and K and V
    // span rows 0 and 1; row 2 gets "Razem nabycia" and K and V again, and its rate shows "-".
    const int spanned = std::max(1, count - 1);
    TTRRow& first = Row(table);
    Text(first, reg->Value().AsString(), TAlignment::taLeftJustify, 1, std::max(1, count));
    Multiline(Centred(first, "Nabycie według\r\nstawek VAT", 1, spanned));
    KV(first, g.K, g.V, spanned);
    // A register with only special or total nodes prints one row with K and V and four dashes for
    // the taxed amounts.
    if (count == 0) {
      Dashes(first, 4);
      continue;
    }
    for (int i = 0; i < count; ++i) {
      const bool last = i == count - 1;
      TTRRow& row = i == 0 ? first : Row(table);
      if (i > 0) {
        Text(row, "");
        if (last) {
          Centred(row, "Razem nabycia");
          KV(row, g.K, g.V, 1);
        } else {
          // Placeholders for the label and the K and V cells spanned from the first row.
          Empty(row, 3);
        }
      }
      RateCells(row, g.Listed[static_cast<size_t>(i)], last);
    }
  }
  TDataTreeNode* razem = direction->GetChild(std::string_view(kRazem));
  // The same "more than one child" test as in the sales summary guards the per-rate block.
  if (razem && razem->ChildCount() > 1) {
    const TRateGroups g = Groups(WithoutRazem(Sorted(razem)));
    const int count = static_cast<int>(g.Listed.size());
    TTRRow& first = Row(table);
    Centred(first, "Razem według stawek VAT", 2, std::max(1, count));
    Text(first, "");
    KV(first, g.K, g.V, std::max(1, count));
    if (count == 0) Dashes(first, 4);
    for (int i = 0; i < count; ++i) {
      TTRRow& row = i == 0 ? first : Row(table);
      if (i > 0) Empty(row, 4);
      RateCells(row, g.Listed[static_cast<size_t>(i)], false);
    }
  }
  TTRRow& total = Row(table, TGmVertAlignment::gmMiddle, true);
  Centred(total, kRazem, 2);
  Text(total, "");
  // With no direction total, Amount turns every cell of this row into 0 rather than a blank.
  const TDataTreeNode* bo = Child(razem, "RAZEMZAKUPBO");
  Money(total, Amount(bo, "Netto"));
  Money(total, Amount(bo, "VAT"));
  const TDataTreeNode* zakup = Child(razem, "RAZEMZAKUP");
  Money(total, Amount(zakup, "Netto"));
  Centred(total, "-");
  Money(total, Amount(zakup, "VAT"));
  Money(total, Amount(zakup, "Brutto"));
  root.Add<TTREmptyArea>(1000);
}

// ---- listings ----------------------------------------------------------------------------------------------

// The document's cells before its amounts: the number, the dates, the numbers and the contractor.
void DocumentCells(TTRRow& row, int number, const TDokumentVAT& d, int wrap, int rowSpan) {
  Text(row, std::to_string(number), TAlignment::taRightJustify, 1, rowSpan);
  Centred(row, DateToStr(d.FData), 1, rowSpan);
  Text(row, d.GetSymbolNumer(), TAlignment::taLeftJustify, 1, rowSpan);
  Centred(row, DateToStr(d.FDataVAT), 1, rowSpan);
  Centred(row, d.FLP == 0 ? std::string("-")
                          : std::to_string(d.FLP) + "/" + std::to_string(d.GetMiesiac()) + "/" + std::to_string(d.GetRok()),
          1, rowSpan);
  Multiline(Text(row, d.GetKontrahentNazwaAdresNIPZawijany(wrap), TAlignment::taLeftJustify, 1, rowSpan));
}

// Total marks the closing line: it is printed bold, with "RAZEM" in the rate column.
struct TRateLine {
  std::string Rate;
  double Netto, VAT, Brutto;
  bool Total = false;
};

// The rate lines in the listing's order; Sales: the document's own amounts with 0 %, exempt and not
// subject, otherwise the deductible amounts of the taxed rates.
std::vector<TRateLine> RateLines(const TDokumentVAT& d, bool sales) {
  static constexpr int kOrder[] = {0, 1, 2, 3, 5, 4, 6};  // 23, 22, 8, 7, 5, 6, 3 (5 before 6)
  std::vector<TRateLine> lines;
  const TDokumentVAT::TSplit split = d.Split();
  for (int i : kOrder) {
    TRateLine l{std::to_string(kVATRates[static_cast<size_t>(i)]), 0, 0, 0};
    if (sales) {
      l.Netto = d.FNetto[i];
      l.VAT = d.FVAT[i];
      l.Brutto = d.GetBrutto(i);
    } else {
      l.Netto = split.Slot[TDokumentVAT::fNettoZO + i];
      l.VAT = split.Slot[TDokumentVAT::fVATZO + i];
      l.Brutto = split.Slot[TDokumentVAT::fBruttoZO + i];
    }
    // Lines whose three amounts are all zero are dropped, so a document with no amounts yields an
    // empty list and its listing row shows dashes.
    if (l.Netto != 0 || l.VAT != 0 || l.Brutto != 0) lines.push_back(l);
  }
  if (sales) {
    if (d.FNetto0 != 0) lines.push_back({"0", d.FNetto0, 0, d.FNetto0});
    if (d.FNettoZW != 0) lines.push_back({"ZW", d.FNettoZW, 0, d.FNettoZW});
    if (d.GetNettoNP() != 0) lines.push_back({"NP", d.GetNettoNP(), 0, d.GetNettoNP()});
  }
  // The total line is added only for two or more lines. A sale at one taxed rate plus an exempt
  // part gives three lines: the rate, "ZW" and "RAZEM"; a single line stands alone.
  if (lines.size() > 1) {
    if (sales)
      lines.push_back({kRazem, d.GetTotal(TDokumentVAT::tNettoZNP), d.GetTotal(TDokumentVAT::tVATZNP),
                       d.GetTotal(TDokumentVAT::tBruttoZNP), true});
    else
      lines.push_back({kRazem, split.Slot[TDokumentVAT::sNettoZakupZO], split.Slot[TDokumentVAT::sVATZakupZO],
                       split.Slot[TDokumentVAT::sBruttoZakupZO], true});
  }
  return lines;
}

// Amounts sit at the bottom of their cells, matching the bottom alignment set on the purchase K
// and V cells.
void LineCells(TTRRow& row, const TRateLine& l) {
  auto bottom = [](TTRCell& c) { c.VAlign = TGmVertAlignment::gmBottom; };
  auto add = [&](TTRCell& c) {
    bottom(c);
    if (l.Total) c.FontStyle = fsBold;
  };
  add(Money(row, l.Netto));
  add(Centred(row, l.Total ? kRazem : l.Rate));
  add(Money(row, l.VAT));
  add(Money(row, l.Brutto));
}

// Every visible document of the set, in the set's order.
std::vector<const TDokumentVAT*> Documents(TNodeSet& docs) {
  std::vector<const TDokumentVAT*> out;
  for (int i = 0; i < docs.Count(); ++i)
    if (auto* d = dynamic_cast<const TDokumentVAT*>(docs.GetVisibleNode(i))) out.push_back(d);
  return out;
}

// Ten columns: the six document cells and the four amounts. Documents are numbered from 1 within
// each register, and a document's later lines get six placeholders under its spanned cells.
void SalesListing(TTRI& root, TDataTreeNode* reg, TNodeSet& docs, bool newPage) {
  if (newPage) root.Add<TTRNewPage>();
  TTRTable& table = NewTable(root, "Rejestr VAT (podatek należny): " + reg->Value().AsString() + ".");
  HeaderRows(table, {{{"L.p.", 3, 1, 2}, {"Data", 7, 1, 2}, {"Numer\r\ndokumentu", 15, 1, 2, true},
                      {"Data\r\nVAT", 7, 1, 2, true}, {"Numer\r\nksięgowania", 8, 1, 2, true}, {"Dane kontrahenta", 28, 1, 2},
                      {"Podatek należny", 8, 4}, {"", 8}, {"", 8}, {"", 8}},
                     {{"", 3}, {"", 7}, {"", 15}, {"", 7}, {"", 8}, {"", 28},
                      {"Netto", 8}, {"Stawka VAT", 8}, {"Kwota VAT", 8}, {"Brutto", 8}}});
  int number = 0;
  for (const TDokumentVAT* d : Documents(docs)) {
    const std::vector<TRateLine> lines = RateLines(*d, true);
    const int n = static_cast<int>(lines.size());
    TTRRow& first = Row(table);
    DocumentCells(first, ++number, *d, 53, std::max(1, n));
    if (n == 0) Dashes(first, 4);
    for (int i = 0; i < n; ++i) {
      TTRRow& row = i == 0 ? first : Row(table);
      if (i > 0) Empty(row, 6);
      LineCells(row, lines[static_cast<size_t>(i)]);
    }
  }
  // Sorting here orders the "W tym" breakdown below; the result still includes the register's
  // RAZEM node, which WithoutRazem removes.
  const std::vector<TDataTreeNode*> rates = Sorted(reg);
  TTRRow& total = Row(table, TGmVertAlignment::gmBottom, true);
  // The label spans six columns, so five placeholders follow it before the amounts.
  Centred(total, kRazem, 6);
  Empty(total, 5);
  RateCells(total, reg->GetChild(std::string_view(kRazem)), true);
  const std::vector<TDataTreeNode*> parts = WithoutRazem(rates);
  // A register whose only child is its total prints no "W tym" block.
  if (!parts.empty()) {
    for (size_t i = 0; i < parts.size(); ++i) {
      TTRRow& row = Row(table);
      if (i == 0) Centred(row, "W tym", 6, static_cast<int>(parts.size()));
      else Text(row, "", TAlignment::taLeftJustify, 6);
      Empty(row, 5);
      RateCells(row, parts[i], false);
    }
  }
  root.Add<TTREmptyArea>(1000);
}

// Twelve columns: the six document cells, the not-deductible K and V taken from the document's
// Split(), and the four amounts. K and V span all of the document's rows, so later lines need
// eight placeholders.
void PurchaseListing(TTRI& root, TDataTreeNode* reg, TNodeSet& docs, bool newPage) {
  if (newPage) root.Add<TTRNewPage>();
  TTRTable& table = NewTable(root, "Rejestr VAT (podatek naliczony): " + reg->Value().AsString() + ".");
  HeaderRows(table, {{{"L.p.", 3, 1, 3}, {"Data", 7, 1, 3}, {"Numer\r\ndokumentu", 14, 1, 3, true},
                      {"Data\r\nVAT", 7, 1, 3, true}, {"Numer\r\nksięgowania", 8, 1, 3, true}, {"Dane kontrahenta", 22, 1, 3},
                      {"Pozostałe nabycia", 7, 6}, {"", 7}, {"", 7}, {"", 4}, {"", 7}, {"", 7}},
                     {{"", 3}, {"", 7}, {"", 14}, {"", 7}, {"", 8}, {"", 22},
                      {kNieOdliczone, 7, 2, 1, true}, {"", 7}, {kOpodatkowane, 7, 4, 1, true}, {"", 4}, {"", 7}, {"", 7}},
                     {{"", 3}, {"", 7}, {"", 14}, {"", 7}, {"", 8}, {"", 22},
                      {"Kwota", 7}, {"Nie odl. VAT", 7}, {"Netto", 7}, {"VAT %", 4}, {"Kwota VAT", 7}, {"Brutto", 7}}});
  int number = 0;
  for (const TDokumentVAT* d : Documents(docs)) {
    const std::vector<TRateLine> lines = RateLines(*d, false);
    const int n = static_cast<int>(lines.size());
    const int span = std::max(1, n);
    TTRRow& first = Row(table);
    DocumentCells(first, ++number, *d, 40, span);
    const TDokumentVAT::TSplit split = d->Split();
    const double k = split.Slot[TDokumentVAT::sNettoZakupBOStruktura];
    const double v = split.Slot[TDokumentVAT::sVATZakupBOStruktura];
    if (k == 0 && v == 0) {
      Dashes(first, 2, span);
    } else {
      Money(first, k, span).VAlign = TGmVertAlignment::gmBottom;
      Money(first, v, span).VAlign = TGmVertAlignment::gmBottom;
    }
    if (n == 0) Dashes(first, 4);
    for (int i = 0; i < n; ++i) {
      TTRRow& row = i == 0 ? first : Row(table);
      if (i > 0) Empty(row, 8);
      LineCells(row, lines[static_cast<size_t>(i)]);
    }
  }
  TTRRow& total = Row(table, TGmVertAlignment::gmBottom, true);
  Centred(total, kRazem, 6);
  Empty(total, 5);
  // Missing register totals print as dashes here, not as zeros.
  if (const TDataTreeNode* bo = Child(reg, "RAZEMZAKUPBO")) {
    Money(total, Amount(bo, "Netto"));
    Money(total, Amount(bo, "VAT"));
  } else {
    Dashes(total, 2);
  }
  if (const TDataTreeNode* zakup = Child(reg, "RAZEMZAKUP")) RateCells(total, zakup, true);
  else Dashes(total, 4);
  const std::vector<TDataTreeNode*> rates = Sorted(reg);
  // Unlike the sales listing, the "W tym" block is printed whenever the register has any child at
  // all, with dashes when no listed rate remains.
  if (!rates.empty()) {
    const TRateGroups g = Groups(WithoutRazem(rates));
    const int count = static_cast<int>(g.Listed.size());
    TTRRow& first = Row(table);
    Centred(first, "W tym", 6, std::max(1, count));
    Empty(first, 5);
    KV(first, g.K, g.V, std::max(1, count));
    if (count == 0) Dashes(first, 4);
    for (int i = 0; i < count; ++i) {
      TTRRow& row = i == 0 ? first : Row(table);
      if (i > 0) {
        // A six-column placeholder covering the spanned label, followed by placeholders for its
        // five covered columns and for the spanned K and V.
        Text(row, "", TAlignment::taLeftJustify, 6);
        Empty(row, 7);
      }
      RateCells(row, g.Listed[static_cast<size_t>(i)], false);
    }
  }
  root.Add<TTREmptyArea>(1000);
}

// Takes the register filter off the document set when the listings end, also through an exception.
struct TRegisterFilterScope {
  TNodeSet& Docs;
  ~TRegisterFilterScope() {
    CleanUpReporting("RaportVAT.ResetNodeRefFilter", [this] { Docs.Filters().ResetNodeRefFilter(); });
  }
};

}  // namespace

// The period reads as the month name when a month is open, otherwise as RomanMonth of the quarter
// followed by " kwartał", otherwise as empty. The firm's name and address are left empty when the
// aggregator has no firm.
std::string RaportVATLeftHeader(const TVATAggregator& aggregator) {
  const TKlient* klient = aggregator.Klient();
  const std::string period = aggregator.OpenedMonth() != 0 ? VXLib::PolishMonthName(aggregator.OpenedMonth())
                             : aggregator.OpenedQuarter() != 0
                                 ? VXLib::RomanMonth(aggregator.OpenedQuarter()) + " kwartał"
                                 : std::string();
  return "Zestawienie rejestrów VAT za " + period + "/" + std::to_string(aggregator.OpenedYear()) + " - " +
         (klient ? klient->FNazwa : std::string()) + " - " + (klient ? klient->GetAdres() : std::string());
}

// The summaries are built first and the listings after them. Each listing reuses the aggregator's
// document set, narrowed by document type and then by each register's GUID.
void BuildRaportVAT(OXNTreeReport& report, TVATAggregator& aggregator) {
  // The result tree must exist, because the summaries read it directly; RaportVAT checks only that
  // the aggregator has calculated.
  if (!aggregator.Calculated() || !aggregator.DataTree()) throw Exception(kAggregatorNotCalculated);
  TNodeSet* docs = aggregator.Docs();
  if (docs) docs->Filters().SetEnumFilter(1, {static_cast<uint16_t>(TTypDokumentuVAT::tdvVAT)}, "TypDokumentuVAT");
  TTRDocument& root = report.Root();
  root.FontSize = 6;
  TDataTree& tree = *aggregator.DataTree();
  TDataTreeNode* sprzedaz = tree.GetNode("Sprzedaż");
  TDataTreeNode* zakup = tree.GetNode("Zakup");
  TDataTreeNode* zakupST = tree.GetNode("ZakupST");
  // A direction with one child or fewer gets no summary table.
  if (sprzedaz && sprzedaz->ChildCount() > 1) SalesSummary(root, sprzedaz);
  for (TDataTreeNode* direction : {zakup, zakupST})
    if (direction && direction->ChildCount() > 1) PurchaseSummary(root, direction);
  // Without a document set the report holds only the summaries.
  if (!docs) return;
  const TKlient* klient = aggregator.Klient();
  const bool newPage = klient && klient->FDrukujKazdyRejestrOdNowejStrony;
  TRegisterFilterScope filterScope{*docs};
  for (TDataTreeNode* direction : {sprzedaz, zakup, zakupST}) {
    for (TDataTreeNode* reg : WithoutRazem(Sorted(direction))) {
      const TGUID id = reg->GUID();
      // The filter replaces the previous register's filter, so the set then shows only the
      // documents referring to this register.
      docs->Filters().SetNodeRefFilter(&id, "RejestrVATRef");
      // Registers with no documents get no listing, and so no page break either.
      if (docs->Count() == 0) continue;
      if (direction == sprzedaz) SalesListing(root, reg, *docs, newPage);
      else PurchaseListing(root, reg, *docs, newPage);
    }
  }
}

void RaportVAT(TVATAggregator& aggregator) {
  if (!aggregator.Calculated()) throw Exception(kAggregatorNotCalculated);
  struct TJob {
    std::unique_ptr<OXNTreeReport> Report;  // declared first: freed after the window
    std::unique_ptr<IPrintWindow> Window;
  } job;
  // Returns silently when no print window can be created.
  job.Window = ListWindows().CreatePrintWindow(aggregator.Tree());
  if (!job.Window) return;
  job.Window->SetZoomMode(TPrintZoomMode::zmPageWidth);
  job.Window->Preview()->Orientation = TGmOrientation::gmPortrait;
  // The report draws into the window's preview, so the window has to exist before the report is
  // made.
  job.Report = std::make_unique<OXNTreeReport>(job.Window->Preview(), "RaportVAT", "Zestawienie rejestrów VAT", "",
                                               RaportVATLeftHeader(aggregator), "");
  BuildRaportVAT(*job.Report, aggregator);
  job.Window->SetReport(*job.Report);
  // The modal preview is shown only if building did not set Canceled on the report.
  if (!job.Report->Canceled) job.Window->ShowModal(true);
}

}  // namespace kv
