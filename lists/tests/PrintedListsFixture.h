// The fixtures of the printed lists' tests: the content tree of a layout-tree report as text, a domain
// with a fake print window that records what it was handed, and the companies, envelopes' addressees and
// products the lists print. Used by PrintedListsTest.cpp and, with Qt drawing, drawing/PrintedListsDrawingTest.cpp.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "domain/Faktury.h"
#include "domain/Klient.h"
#include "domain/Place.h"
#include "domain/tests/DomainTestFixture.h"
#include "lists/PrintedLists.h"
#include "lists/tests/FakeListWindows.h"
#include "nodesets/Indexes.h"
#include "reports/model/TreeReport.h"
#include "workspaces/WorkSpace.h"

namespace kv::test {

// ---- the content tree as text: one line per item, what it shows and what is set on it ------------------

inline const char* KindOf(const TTRI& item) {
  // The first type that matches names the item, so a type listed earlier wins even when the item
  // also derives from a type listed later; a type not listed gives "?".
  if (dynamic_cast<const TTRCurrencyCell*>(&item)) return "CurrencyCell";
  if (dynamic_cast<const TTRCell*>(&item)) return "Cell";
  if (dynamic_cast<const TTRColumn*>(&item)) return "Column";
  if (dynamic_cast<const TTRColumnRow*>(&item)) return "ColumnRow";
  if (dynamic_cast<const TTRHeader*>(&item)) return "Header";
  if (dynamic_cast<const TTRRow*>(&item)) return "Row";
  if (dynamic_cast<const TTRTable*>(&item)) return "Table";
  if (dynamic_cast<const TTRParagraph*>(&item)) return "Paragraph";
  if (dynamic_cast<const TTREmptyArea*>(&item)) return "EmptyArea";
  if (dynamic_cast<const TTRDocument*>(&item)) return "Document";
  return "?";
}

// Only newlines are escaped, as a backslash and n, so the multiline heading "Wartość\njednostkowa"
// stays on one dump line; quotes and backslashes inside the text are left as they are.
inline std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out + "\"";
}

// Writes one line for the item and then recurses into its children in sibling order, indenting two
// spaces per level; a property that children inherit is written only where it first differs from
// the parent, so expected texts stay short.
inline void DumpItem(const TTRI& item, int depth, std::string& out) {
  // The reference cast throws std::bad_cast if the item is not a TTRContent, so every item in a
  // dumped tree must be content.
  const auto& c = dynamic_cast<const TTRContent&>(item);
  // Null at the root, or when the parent is not content; then the font size is always written.
  const auto* parent = dynamic_cast<const TTRContent*>(item.Parent());
  std::string line(static_cast<size_t>(depth) * 2, ' ');
  line += KindOf(item);
  const bool cell = dynamic_cast<const TTRBaseCell*>(&item) != nullptr;
  if (cell || dynamic_cast<const TTRParagraph*>(&item)) line += " " + Quoted(c.GetText());
  if (dynamic_cast<const TTRColumn*>(&item)) line += " w=" + std::to_string(c.WidthPercent);
  if (auto* area = dynamic_cast<const TTREmptyArea*>(&item)) line += " h=" + std::to_string(area->Height);
  // Any alignment other than centre or right-justify is shown as L.
  if (cell || dynamic_cast<const TTRParagraph*>(&item))
    line += c.Align == TAlignment::taCenter ? " C" : c.Align == TAlignment::taRightJustify ? " R" : " L";
  // The root always shows its size, for example "Document f=8"; a child shows f= only when it
  // overrides, as the stocktaking paragraph's "f=12" does.
  if (!parent || c.FontSize != parent->FontSize) line += " f=" + std::to_string(c.FontSize);
  // Bold is marked only where it starts: a bold row under a plain table shows B, its bold cells
  // show nothing.
  if ((c.FontStyle & fsBold) && !(parent && (parent->FontStyle & fsBold))) line += " B";
  // Middle vertical alignment is marked the same way, only where it starts.
  if (c.VAlign == TGmVertAlignment::gmMiddle && !(parent && parent->VAlign == TGmVertAlignment::gmMiddle))
    line += " M";
  // Borders are written only for tables and columns; any style other than none or dotted is
  // written as solid.
  if (dynamic_cast<const TTRTable*>(&item) || dynamic_cast<const TTRColumn*>(&item)) {
    line += c.BorderStyle == TTRBorderStyle::trbNone    ? " none"
            : c.BorderStyle == TTRBorderStyle::trbDotted ? " dotted"
                                                         : " solid";
    // "-top" is added only to a bordered item whose position is exactly the top, as in
    // "dotted-top".
    if (c.BorderStyle != TTRBorderStyle::trbNone && c.BorderPosition == trbTop) line += "-top";
  }
  if (dynamic_cast<const TTRColumn*>(&item) && c.Multiline) line += " multi";
  if (auto* header = dynamic_cast<const TTRHeader*>(&item); header && header->RepeatOnEveryPage) line += " repeat";
  // A span of one, the default, is left out.
  if (auto* span = dynamic_cast<const TTRBaseCell*>(&item); span && span->ColSpan > 1)
    line += " span=" + std::to_string(span->ColSpan);
  out += line + "\n";
  for (TTRI* child = item.FirstChild(); child; child = child->NextSibling()) DumpItem(*child, depth + 1, out);
}

inline std::string Dump(const TTRI& item) {
  std::string out;
  DumpItem(item, 0, out);
  return out;
}

// What a print window received: the report's identities and its content after the window rendered it.
struct TSeenReport {
  // Content is the dump of the root taken when the window received the report; Pages is 0 when the
  // report has no printer.
  std::string Title, LeftHeader, CenterHeader, RightHeader, Content;
  int Pages = 0;
};

class PrintedListsTest : public DomainTest {
 protected:
  // The hook is set after the domain's setup, so every report handed to the fake print window is
  // recorded first. The test's own hook then runs on the same tree report and can still change it,
  // for example by setting a printer or cancelling. The cast throws if a list hands over a report
  // that is not a tree report.
  void SetUp() override {
    DomainTest::SetUp();
    FWindows.Windows.OnSetReport = [this](OXNReport& report) {
      auto& tree = dynamic_cast<OXNTreeReport&>(report);
      // Header indexes 0, 1 and 2 fill the left, centre and right headers.
      FSeen.push_back({report.Title(), report.Header(0), report.Header(1), report.Header(2), Dump(tree.Root()),
                       report.Printer() ? report.Printer()->PageCount() : 0});
      if (FOnSetReport) FOnSetReport(tree);
    };
  }

  TFakeListWindows& Windows() { return FWindows.Windows; }
  TNode& Klienci() { return *Node(1)->Parent(); }
  // The result is dereferenced, so the path must exist under the company.
  TNode& Section(TNode& company, const std::string& path) { return *FTree->GetNode(&company, path, false, false); }

  // Poczta is written into both the post office and the FMiejsowosc field, so an address reads as
  // "00-001 Warszawa" whichever field a list prints.
  static void Address(TAdres& a, const std::string& ulica, const std::string& dom, const std::string& kod,
                      const std::string& poczta) {
    a.FUlica = ulica;
    a.FDom = dom;
    a.FKod = kod;
    a.FPoczta = poczta;
    a.FMiejsowosc = poczta;
  }

  // A company with an address and telephones, under "Klienci".
  TKlient& Company(const std::string& nazwa) {
    // Every company gets the same address and telephones, so the company list shows "Długa 5,
    // 00-001 Warszawa" and "22 123 45 67, 601 000 000" for each one.
    return Stored<TKlient>(&Klienci(), nazwa, [&](TKlient& k) {
      k.FNazwa = nazwa;
      Address(k, "Długa", "5", "00-001", "Warszawa");
      k.FTelefon = "22 123 45 67";
      k.FKomorka = "601 000 000";
    });
  }

  // A node set over the children of the parent, in the order of their Nazwa (as the lists show them).
  std::unique_ptr<TNodeSet> ByNazwa(TNode& parent) {
    std::unique_ptr<TNodeSet> set = ChildrenOf(parent);
    // The new index is made the set's current one, which gives the iteration order the list
    // prints.
    set->SetCurIndex(&TIndex::Create(*set, "ByNazwa", "Nazwa", false, false));
    return set;
  }

  TFakeListWindowsScope FWindows;
  // One entry per report handed to a window, in order; helpers read the last one.
  std::vector<TSeenReport> FSeen;
  // Optional; it runs after the report has been recorded.
  std::function<void(OXNTreeReport&)> FOnSetReport;
};
// ---- the envelopes --------------------------------------------------------------------------------------

class EnvelopeTest : public PrintedListsTest {
 protected:
  void SetUp() override {
    PrintedListsTest::SetUp();
    // The office is stored beside the domain fixture's node 30; FNazwa is the name that its
    // envelope prints.
    FOffice = &Stored<TUrzadSkarbowy>(Node(30)->Parent(), "Śródmieście", [](TUrzadSkarbowy& us) {
      us.FNazwa = "Urząd Skarbowy Warszawa-Śródmieście";
      Address(us, "Lindleya", "14", "02-013", "Warszawa");
    });
    // The company must exist before the employee, who is stored in the company's
    // "Place/Pracownicy" section.
    FCompany = &Company("Alfa");
    FEmployee = &Employee("Jan", FOffice);
  }

  TPracownik& Employee(const std::string& imie, TUrzadSkarbowy* office) {
    return Stored<TPracownik>(&Section(*FCompany, "Place/Pracownicy"), imie, [&](TPracownik& p) {
      p.FImie = imie;
      p.FNazwisko = "Kowalski";
      Address(p, "Polna", "7", "05-500", "Piaseczno");
      // Without an office the employee has no office reference, and the tests expect an empty
      // addressee for the office envelope.
      if (office) p.FUrzadSkarbowy.SetID(office->ID());
    });
  }

  // The envelope of the node shown through the fake print window; its content as the window rendered it.
  std::string Envelope(TNode& parent, TKopertaAddressee addressee, const TGUID& id, int operation) {
    auto set = ChildrenOf(parent);
    PrintKoperta(*FTree, *set, addressee, id, operation);
    // Returns an empty string when no report reached a window; otherwise only the latest report is
    // returned.
    return FSeen.empty() ? std::string() : FSeen.back().Content;
  }

  // The addressee block of an envelope's content (the table after the empty area).
  static std::string AddresseeBlock(const std::string& content) {
    // The empty area at the root has a two-space indent; its line is skipped, so the rest of the
    // text is returned. When there is no empty area, the whole content is returned.
    size_t gap = content.find("  EmptyArea");
    return gap == std::string::npos ? content : content.substr(content.find('\n', gap) + 1);
  }
  static std::string SenderBlock(const std::string& content) {
    // Skips the Document line and stops at the root empty area. If there is none, find gives npos
    // and the rest of the text is taken.
    size_t first = content.find('\n') + 1;
    return content.substr(first, content.find("  EmptyArea") - first);
  }
  static std::string Block(const std::string& first, const std::string& second, const std::string& heading1,
                           const std::string& heading2, const std::string (&rows)[2][2]) {
    // The expected dump of a borderless two-column table with a repeating header and two
    // middle-aligned rows of left-aligned cells. Widths are passed as text because they are
    // concatenated directly.
    std::string out = "  Table none\n    Header repeat\n      ColumnRow M\n";
    out += "        Column " + Quoted(heading1) + " w=" + first + " L none\n";
    out += "        Column " + Quoted(heading2) + " w=" + second + " L none\n";
    for (const auto& row : rows)
      out += "    Row M\n      Cell " + Quoted(row[0]) + " L\n      Cell " + Quoted(row[1]) + " L\n";
    return out;
  }
  static std::string Sender(const std::string& nazwa, const std::string& ulica, const std::string& kod) {
    // The sender's name heads the left 60 column, with its two lines below it; the right cells
    // hold single spaces.
    const std::string rows[2][2] = {{ulica, " "}, {kod, " "}};
    return Block("60", "40", nazwa, "", rows);
  }
  static std::string Addressee(const std::string& nazwa, const std::string& ulica, const std::string& kod) {
    // The mirror of Sender: the name and lines sit in the right 60 column, and the left cells hold
    // single spaces.
    const std::string rows[2][2] = {{" ", ulica}, {" ", kod}};
    return Block("40", "60", " ", nazwa, rows);
  }

  TUrzadSkarbowy* FOffice = nullptr;
  TKlient* FCompany = nullptr;
  TPracownik* FEmployee = nullptr;
};
// ---- the stocktaking list -------------------------------------------------------------------------------

// The products' workspace as the list shows it: the products of the section it is opened on, by name.
class TProduktySpace : public TWorkSpace {
  KV_WORKSPACE_CLASS(TProduktySpace, false)

 public:
  TProduktySpace(TBaseDBTree* tree, const std::string& name) : TWorkSpace(tree, name) {}

 protected:
  // Makes a set named "Produkty" over the section's children, ordered by Nazwa, so the list shows
  // Cement, Młotek and then Wiertarka.
  void DoOpen(const TGUID& parentID) override {
    TNodeSet* set = CreateChildrenNodeSet(parentID, "Produkty");
    set->SetCurIndex(&TIndex::Create(*set, "ByNazwa", "Nazwa", false, false));
  }
};

class StocktakingTest : public PrintedListsTest {
 protected:
  void SetUp() override {
    PrintedListsTest::SetUp();
    FCompany = &Company("Alfa");
    TNode& produkty = Section(*FCompany, "Faktury/Produkty");
    // 2 × 150.5 = 301.00 and 12.5 × 0.42 = 5.25, giving the total of 306.25. Młotek has zero stock
    // and Montaż is a service, so by default neither of them is listed.
    Product(produkty, "Wiertarka", "szt.", 2, 150.5, false);
    Product(produkty, "Cement", "kg", 12.5, 0.42, false);
    Product(produkty, "Młotek", "szt.", 0, 30, false);
    Product(produkty, "Montaż", "godz.", 3, 80, true);
    // The workspace is opened only after the products are stored, so its set holds all four
    // products.
    FSpace = std::make_unique<TProduktySpace>(FTree.get(), "Produkty");
    FSpace->Open(produkty.ID());
  }
  void TearDown() override {
    // The workspace holds FTree's pointer, so it is released before the base teardown runs.
    FSpace.reset();
    PrintedListsTest::TearDown();
  }

  void Product(TNode& parent, const std::string& nazwa, const std::string& jednostka, double stan, double cena,
               bool usluga) {
    Stored<TProdukt>(&parent, nazwa, [&](TProdukt& p) {
      p.FNazwa = nazwa;
      p.FJednostka = jednostka;
      p.FStan = stan;
      p.FCenaZakupu = cena;
      p.FUsluga = usluga;
    });
  }
  // Returns the set made in DoOpen; the name must match the one used there.
  TNodeSet& Products() { return *FSpace->GetNodeSet("Produkty"); }

  // The rows of the list's table: its content from the first row to the sum row.
  static std::string Rows(const std::string& content) {
    // Starts at the first data row, which has a four-space indent (the header's ColumnRow does not
    // match), and stops at the bold sum row.
    size_t first = content.find("    Row M\n");
    return content.substr(first, content.find("    Row B M\n") - first);
  }

  // The fraction adds half a day, so the date part of the clock stays the encoded day.
  TManualClock FClock{EncodeDate(2026, 3, 31) + 0.5};
  // Declared after FClock, so it is destroyed first and the override is undone while the clock
  // still exists.
  TScopedInstall<IClock*> FClockOverride = InstallClock(&FClock);
  TKlient* FCompany = nullptr;
  std::unique_ptr<TProduktySpace> FSpace;
};
}  // namespace kv::test
