// The VAT register printout's content: the worked month (with a purchase register holding exempt and
// non-deductible amounts, a sale not subject to VAT and a booked entry) against a golden dump, the refusal
// of an aggregator not calculated, a direction whose documents are all zero, the document set left as Calc
// wants it, and the print window it is shown in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "aggregation/VATAggregator.h"
#include "builders/VATRegisterReport.h"
#include "builders/tests/BuildersFixture.h"
#include "builders/tests/ReportDump.h"
#include "lists/tests/FakeListWindows.h"
#include "nodesets/NodeSet.h"
#include "reports/model/PageModel.h"

namespace kv::test {
namespace {

// With KALVOR_WRITE_GOLDEN set in the environment the file is written from the text instead (to be read
// and checked by hand before it is committed).
void ExpectGolden(const std::string& actual, const std::string& file) {
  const std::string path = std::string(BUILDERS_DATA_DIR) + "/" + file;
  if (std::getenv("KALVOR_WRITE_GOLDEN") != nullptr) {
    std::ofstream(path) << actual;
    return;
  }
  std::ifstream in(path);
  std::stringstream expected;
  expected << in.rdbuf();
  ASSERT_FALSE(expected.str().empty()) << path;
  std::istringstream a(actual), e(expected.str());
  int line = 0;
  for (std::string la, le;;) {
    ++line;
    const bool moreA = static_cast<bool>(std::getline(a, la)), moreE = static_cast<bool>(std::getline(e, le));
    if (!moreA && !moreE) break;
    ASSERT_EQ(moreA ? la : "(no line)", moreE ? le : "(no line)") << file << " line " << line;
  }
}

int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class VATRegisterReportTest : public BuildersTest {
 protected:
  // The worked month and a few more documents the printout shows differently.
  // With NewPage the client prints every register from a new page.
  TKlient& PrintedMonth(bool newPage = false) {
    TKlient& k = Stored<TKlient>(nullptr, "Klient", [&](TKlient& c) {
      c.FNazwa = "Klient Klient";
      c.FKlient = true;
      c.FDrukujKazdyRejestrOdNowejStrony = newPage;
    });
    k.CreateSections();
    WorkedVATMonth(k);
    TMiesiac& mar = *dynamic_cast<TMiesiac*>(FTree->GetNode(&Lata(k), "2026/3", false, false));
    NewEntry(mar, EncodeDate(2026, 3, 14), [&](TDokumentKPiR& d) {
      d.FRejestrVATRef.LoadID(DomainFixtureID(503));
      d.FTypDokumentu = TTypDokumentu::tdZakup;
      d.FSymbol = "FZ/7";
      d.FKNazwa = "Hurtownia Beta";
      d.FNettoZW = 20;
      d.FNettoBO = 100;
      d.FVATBO = 23;
    });
    NewEntry(mar, EncodeDate(2026, 3, 15), [&](TDokumentKPiR& d) {
      d.FRejestrVATRef.LoadID(DomainFixtureID(501));
      d.FTypDokumentu = TTypDokumentu::tdSprzedaz;
      d.FSymbol = "FV/9";
      d.FLP = 12;
      d.FKNazwa = "Alfa sp. z o.o.";
      d.FNettoBO = 300;  // not subject to VAT here (NP)
    });
    return k;
  }

  std::unique_ptr<TVATAggregator> Calculated(TKlient& k) {
    auto a = std::make_unique<TVATAggregator>(*FTree);
    a->OpenMonth(k.ID(), 2026, 3, true, true);
    a->Calc();
    return a;
  }

  TReportPreview FPreview;
};

TEST_F(VATRegisterReportTest, TheWorkedMonthsContentMatchesItsGoldenDump) {
  TKlient& k = PrintedMonth();
  auto a = Calculated(k);
  OXNTreeReport report(&FPreview, "RaportVAT", "Zestawienie rejestrów VAT", "", RaportVATLeftHeader(*a), "");
  BuildRaportVAT(report, *a);
  ExpectGolden(DumpReport(report.Root()), "raport_vat_march.txt");
  EXPECT_EQ(RaportVATLeftHeader(*a), "Zestawienie rejestrów VAT za Marzec/2026 - Klient Klient - " + k.GetAdres());
}

// The period the header names: the month, or the quarter of a quarterly return.
TEST_F(VATRegisterReportTest, TheHeaderNamesTheMonthOrTheQuarter) {
  TKlient& k = PrintedMonth();
  struct TCase {
    int Month, Quarter;
    const char* Period;
  };
  for (const TCase& c : {TCase{3, 0, "Marzec/2026"}, TCase{0, 1, "I kwartał/2026"}, TCase{0, 4, "IV kwartał/2026"}}) {
    SCOPED_TRACE(c.Period);
    TVATAggregator a(*FTree);
    if (c.Month != 0) a.OpenMonth(k.ID(), 2026, c.Month, true, true);
    else a.OpenQuarter(k.ID(), 2026, c.Quarter, true, true);
    a.Calc();
    EXPECT_EQ(RaportVATLeftHeader(a), "Zestawienie rejestrów VAT za " + std::string(c.Period) + " - Klient Klient - " +
                                          k.GetAdres());
  }
}

// Wherever the page ends, no heading of a summary or a listing, nor its table's header, stays at the foot of
// a page without the table's first rows: the printout is laid out below empty space of every height up to
// a page, in steps smaller than a row.
TEST_F(VATRegisterReportTest, AHeadingAndItsTableHeaderStayWithTheFirstRows) {
  TKlient& k = PrintedMonth();
  auto a = Calculated(k);
  OXNTreeReport report(&FPreview, "RaportVAT", "Zestawienie rejestrów VAT", "", RaportVATLeftHeader(*a), "");
  auto& filler = report.Root().Add<TTREmptyArea>(0);
  BuildRaportVAT(report, *a);
  int tables = 0, moved = 0;
  for (filler.Height = 0; filler.Height < 27000; filler.Height += 200) {
    report.Render(false, false, false);
    for (TTRI* item = report.Root().FirstChild(); item != nullptr; item = item->NextSibling()) {
      auto* table = dynamic_cast<TTRTable*>(item);
      if (table == nullptr) continue;
      ++tables;
      auto* header = table->GetChildByClass<TTRHeader>(false);
      auto* firstRow = dynamic_cast<TTRRow*>(header->NextSibling());
      auto* heading = dynamic_cast<TTRParagraph*>(table->PrevSibling()->PrevSibling());
      ASSERT_TRUE(firstRow != nullptr && heading != nullptr);
      SCOPED_TRACE(heading->GetText() + ", space " + std::to_string(filler.Height));
      EXPECT_EQ(header->Page(), firstRow->Page());
      EXPECT_EQ(heading->Page(), header->Page());
      if (header->Page() > 1 && header->RTop > 300 && heading->RTop == 300) ++moved;
    }
  }
  EXPECT_GT(tables, 0);
  EXPECT_GT(moved, 0);  // some heading did move to a new page with its table
}

TEST_F(VATRegisterReportTest, AnAggregatorNotCalculatedIsRefusedBeforeAnythingIsBuilt) {
  TKlient& k = NewFirm();
  TVATAggregator a(*FTree);
  a.OpenMonth(k.ID(), 2026, 3, false, true);
  OXNTreeReport report(&FPreview, "RaportVAT");
  EXPECT_EQ(MessageOf([&] { BuildRaportVAT(report, a); }), "Agregator nie przeliczony.");
  EXPECT_EQ(MessageOf([&] { RaportVAT(a); }), "Agregator nie przeliczony.");
  EXPECT_EQ(report.Root().ChildCount(), 0);
}

// A purchase register whose documents are all zero makes a direction without "RAZEM": the register keeps
// its listing, and the other direction's last register is not taken for its total.
TEST_F(VATRegisterReportTest, ADirectionWithoutATotalKeepsEveryRegister) {
  TKlient& k = NewFirm();
  TRejestrVAT& zero = NewRegister(k, "Zerowy", TTypVAT::tvZakup, DomainFixtureID(701));
  TRejestrVAT& s = NewRegister(k, "Sprzedaż", TTypVAT::tvSprzedaz, DomainFixtureID(702));
  TMiesiac& m = NewMonth(NewYear(k, 2026), 3);
  NewEntry(m, EncodeDate(2026, 3, 3), [&](TDokumentKPiR& d) {
    d.FRejestrVATRef.LoadID(zero.ID());
    d.FTypDokumentu = TTypDokumentu::tdZakup;
    d.FSymbol = "Z/1";
  });
  NewEntry(m, EncodeDate(2026, 3, 3), [&](TDokumentKPiR& d) {
    d.FRejestrVATRef.LoadID(s.ID());
    d.FNetto[0] = 10;
    d.FVAT[0] = 2.30;
  });
  auto a = Calculated(k);
  ASSERT_EQ(a->DataTree()->GetNode("Zakup\\RAZEM"), nullptr);
  OXNTreeReport report(&FPreview, "RaportVAT");
  BuildRaportVAT(report, *a);
  const std::string dump = DumpReport(report.Root());
  EXPECT_EQ(Occurrences(dump, "\"Rejestr VAT (podatek naliczony): Zerowy.\""), 1);
  EXPECT_EQ(Occurrences(dump, "\"Rejestr VAT (podatek należny): Sprzedaż.\""), 1);
  EXPECT_EQ(Occurrences(dump, "\"Zestawienie rejestrów VAT - podatek naliczony\""), 0);  // one child only
}

// The listings narrow the aggregator's documents register by register; afterwards the set shows every VAT
// document again, so a later Calc makes the same tree.
TEST_F(VATRegisterReportTest, ALaterCalcSeesEveryRegister) {
  TKlient& k = PrintedMonth();
  auto a = Calculated(k);
  const int documents = a->Docs()->Count();
  const double sales = TreeValue(a->DataTree(), "Sprzedaż\\RAZEM\\RAZEM\\Netto");
  const double purchases = TreeValue(a->DataTree(), "Zakup\\RAZEM\\RAZEMZAKUP\\Netto");
  OXNTreeReport report(&FPreview, "RaportVAT");
  BuildRaportVAT(report, *a);
  EXPECT_EQ(a->Docs()->Count(), documents);
  a->Calc();
  EXPECT_EQ(TreeValue(a->DataTree(), "Sprzedaż\\RAZEM\\RAZEM\\Netto"), sales);
  EXPECT_EQ(TreeValue(a->DataTree(), "Zakup\\RAZEM\\RAZEMZAKUP\\Netto"), purchases);
}

// Every register on a page of its own when the client asks for it; the print window gets the report with
// its title and header, zoomed to the page width, and shows it.
TEST_F(VATRegisterReportTest, ThePrintWindowShowsTheReport) {
  TKlient& k = PrintedMonth(true);
  auto a = Calculated(k);
  TFakeListWindowsScope windows;
  std::string content;
  windows.Windows.OnSetReport = [&](OXNReport& r) {
    EXPECT_EQ(r.Title(), "Zestawienie rejestrów VAT");
    EXPECT_EQ(r.Header(0), RaportVATLeftHeader(*a));
    content = DumpReport(dynamic_cast<OXNTreeReport&>(r).Root());
  };
  RaportVAT(*a);
  ASSERT_EQ(windows.Windows.PrintWindows.size(), 1u);
  EXPECT_EQ(windows.Windows.PrintWindows[0].ReportID, "RaportVAT");
  EXPECT_TRUE(windows.Windows.PrintWindows[0].Shown);
  EXPECT_EQ(windows.Windows.PrintWindows[0].Zoom, TPrintZoomMode::zmPageWidth);
  EXPECT_EQ(Occurrences(content, "NewPage"), 5);  // five registers with documents
}

}  // namespace
}  // namespace kv::test
