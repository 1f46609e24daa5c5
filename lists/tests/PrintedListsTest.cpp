// The printed lists: the content trees of the company list, the envelopes and the stocktaking list as the
// print window receives them, what is asked of the window, and the failures while rendering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/Exceptions.h"
#include "domain/Faktury.h"
#include "domain/Klient.h"
#include "domain/Place.h"
#include "domain/tests/DomainTestFixture.h"
#include "engine/OXNExcept.h"
#include "lists/PrintedLists.h"
#include "lists/tests/FakeListWindows.h"
#include "nodesets/Indexes.h"
#include "reports/TreeReport.h"
#include "reports/tests/ReportsFixture.h"
#include "workspaces/WorkSpace.h"

namespace kv::test {
namespace {

// ---- the content tree as text: one line per item, what it shows and what is set on it ------------------

const char* KindOf(const TTRI& item) {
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

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out + "\"";
}

void DumpItem(const TTRI& item, int depth, std::string& out) {
  const auto& c = dynamic_cast<const TTRContent&>(item);
  const auto* parent = dynamic_cast<const TTRContent*>(item.Parent());
  std::string line(static_cast<size_t>(depth) * 2, ' ');
  line += KindOf(item);
  const bool cell = dynamic_cast<const TTRBaseCell*>(&item) != nullptr;
  if (cell || dynamic_cast<const TTRParagraph*>(&item)) line += " " + Quoted(c.GetText());
  if (dynamic_cast<const TTRColumn*>(&item)) line += " w=" + std::to_string(c.WidthPercent);
  if (auto* area = dynamic_cast<const TTREmptyArea*>(&item)) line += " h=" + std::to_string(area->Height);
  if (cell || dynamic_cast<const TTRParagraph*>(&item))
    line += c.Align == TAlignment::taCenter ? " C" : c.Align == TAlignment::taRightJustify ? " R" : " L";
  if (!parent || c.FontSize != parent->FontSize) line += " f=" + std::to_string(c.FontSize);
  if ((c.FontStyle & fsBold) && !(parent && (parent->FontStyle & fsBold))) line += " B";
  if (c.VAlign == TGmVertAlignment::gmMiddle && !(parent && parent->VAlign == TGmVertAlignment::gmMiddle))
    line += " M";
  if (dynamic_cast<const TTRTable*>(&item) || dynamic_cast<const TTRColumn*>(&item)) {
    line += c.BorderStyle == TTRBorderStyle::trbNone    ? " none"
            : c.BorderStyle == TTRBorderStyle::trbDotted ? " dotted"
                                                         : " solid";
    if (c.BorderStyle != TTRBorderStyle::trbNone && c.BorderPosition == trbTop) line += "-top";
  }
  if (dynamic_cast<const TTRColumn*>(&item) && c.Multiline) line += " multi";
  if (auto* header = dynamic_cast<const TTRHeader*>(&item); header && header->RepeatOnEveryPage) line += " repeat";
  if (auto* span = dynamic_cast<const TTRBaseCell*>(&item); span && span->ColSpan > 1)
    line += " span=" + std::to_string(span->ColSpan);
  out += line + "\n";
  for (TTRI* child = item.FirstChild(); child; child = child->NextSibling()) DumpItem(*child, depth + 1, out);
}

std::string Dump(const TTRI& item) {
  std::string out;
  DumpItem(item, 0, out);
  return out;
}

// What a print window received: the report's identities and its content after the window rendered it.
struct TSeenReport {
  std::string Title, LeftHeader, CenterHeader, RightHeader, Content;
  int Pages = 0;
};

class PrintedListsTest : public DomainTest {
 protected:
  void SetUp() override {
    DomainTest::SetUp();
    FWindows.Windows.OnSetReport = [this](OXNReport& report) {
      auto& tree = dynamic_cast<OXNTreeReport&>(report);
      FSeen.push_back({report.Title(), report.Header(0), report.Header(1), report.Header(2), Dump(tree.Root()),
                       report.Printer() ? report.Printer()->PageCount() : 0});
      if (FOnSetReport) FOnSetReport(tree);
    };
  }

  TFakeListWindows& Windows() { return FWindows.Windows; }
  TNode& Klienci() { return *Node(1)->Parent(); }
  TNode& Section(TNode& company, const std::string& path) { return *FTree->GetNode(&company, path, false, false); }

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
    set->SetCurIndex(&TIndex::Create(*set, "ByNazwa", "Nazwa", false, false));
    return set;
  }

  TFakeListWindowsScope FWindows;
  std::vector<TSeenReport> FSeen;
  std::function<void(OXNTreeReport&)> FOnSetReport;
};

// ---- the company list ----------------------------------------------------------------------------------

TEST_F(PrintedListsTest, CompanyListHasARowPerCompanyInNameOrder) {
  Company("Zeta");
  Company("Alfa");
  auto companies = ByNazwa(Klienci());
  PrintSpisFirm(*FTree, *companies, true, false);

  ASSERT_EQ(Windows().PrintWindows.size(), 1u);
  const auto& window = Windows().PrintWindows[0];
  EXPECT_EQ(window.ReportID, "WykazFirm");
  EXPECT_TRUE(window.Shown);
  EXPECT_TRUE(window.ForceTrueModal);
  ASSERT_EQ(FSeen.size(), 1u);
  EXPECT_EQ(FSeen[0].Title, "Spis firm");
  EXPECT_EQ(FSeen[0].LeftHeader, "Spis firm");
  EXPECT_EQ(FSeen[0].CenterHeader, "");
  EXPECT_EQ(FSeen[0].RightHeader, "");
  EXPECT_EQ(FSeen[0].Pages, 1);
  EXPECT_EQ(FSeen[0].Content,
            "Document f=8\n"
            "  Table solid\n"
            "    Header repeat\n"
            "      ColumnRow B M\n"
            "        Column \"Lp.\" w=5 C solid\n"
            "        Column \"Nazwa\" w=40 C solid\n"
            "        Column \"Adres\" w=40 C solid\n"
            "        Column \"Telefon\" w=15 C solid\n"
            "    Row M\n"
            "      Cell \"1\" C\n"
            "      Cell \"Alfa\" L\n"
            "      Cell \"Długa 5, 00-001 Warszawa\" L\n"
            "      Cell \"22 123 45 67, 601 000 000\" C\n"
            "    Row M\n"
            "      Cell \"2\" C\n"
            "      Cell \"Firma Testowa\" L\n"
            "      Cell \"Długa 5, 00-001 Warszawa\" L\n"
            "      Cell \"\" C\n"
            "    Row M\n"
            "      Cell \"3\" C\n"
            "      Cell \"Zeta\" L\n"
            "      Cell \"Długa 5, 00-001 Warszawa\" L\n"
            "      Cell \"22 123 45 67, 601 000 000\" C\n");
}

TEST_F(PrintedListsTest, CompanyListOfNoCompaniesIsTheHeaderRowAlone) {
  auto none = ChildrenOf(Section(Company("Pusta"), "Notes"));
  PrintSpisFirm(*FTree, *none, true, false);
  ASSERT_EQ(FSeen.size(), 1u);
  EXPECT_EQ(FSeen[0].Content.find("Row M\n      Cell"), std::string::npos);
  EXPECT_NE(FSeen[0].Content.find("Column \"Telefon\""), std::string::npos);
  EXPECT_EQ(FSeen[0].Pages, 1);
  EXPECT_TRUE(Windows().PrintWindows[0].Shown);
}

TEST_F(PrintedListsTest, CompanyListWithoutPreviewIsPrintedAtOnceAndNotShown) {
  TFakePrinter printer;
  FOnSetReport = [&](OXNTreeReport& report) { report.PrintDevice = &printer; };
  auto companies = ByNazwa(Klienci());
  PrintSpisFirm(*FTree, *companies, false, false);
  EXPECT_EQ(printer.Jobs, (std::vector<std::vector<int>>{{1}}));
  EXPECT_FALSE(Windows().PrintWindows[0].Shown);
}

TEST_F(PrintedListsTest, CancelledReportsAreNeitherShownNorPrinted) {
  TFakePrinter printer;
  FOnSetReport = [&](OXNTreeReport& report) {
    report.PrintDevice = &printer;
    report.Canceled = true;
  };
  auto companies = ByNazwa(Klienci());
  PrintSpisFirm(*FTree, *companies, true, false);
  PrintSpisFirm(*FTree, *companies, false, false);
  auto offices = ChildrenOf(*Node(30)->Parent());
  PrintKoperta(*FTree, *offices, TKopertaAddressee::UrzadSkarbowy, DomainFixtureID(30), 0);
  ASSERT_EQ(Windows().PrintWindows.size(), 3u);
  for (const auto& window : Windows().PrintWindows) EXPECT_FALSE(window.Shown);
  EXPECT_TRUE(printer.Jobs.empty());
}

TEST_F(PrintedListsTest, NoPrintWindowMeansNothingIsDone) {
  SetListWindows(nullptr);
  auto companies = ByNazwa(Klienci());
  EXPECT_NO_THROW(PrintSpisFirm(*FTree, *companies, true, false));
  EXPECT_NO_THROW(PrintKoperta(*FTree, *companies, TKopertaAddressee::Kontrahent, DomainFixtureID(1), 2002));
  EXPECT_TRUE(FSeen.empty());
}

}  // namespace
}  // namespace kv::test
