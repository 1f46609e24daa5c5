// The printed lists: the content trees of the company list, the envelopes and the stocktaking list as the
// print window receives them, what is asked of the window, and the failures while rendering. Texts are
// measured by the report model's estimate (no Qt); drawing/PrintedListsDrawingTest.cpp lays them out with Qt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/Exceptions.h"
#include "engine/OXNExcept.h"
#include "lists/PrintedLists.h"
#include "lists/tests/PrintedListsFixture.h"
#include "reports/model/TreeReport.h"
#include "reports/tests/ReportsFixture.h"
#include "workspaces/WorkSpace.h"

namespace kv::test {
namespace {

// ---- the company list ----------------------------------------------------------------------------------

TEST_F(PrintedListsTest, CompanyListHasARowPerCompanyInNameOrder) {
  // With the domain fixture's own "Firma Testowa", three companies are printed, in Nazwa order:
  // Alfa, Firma Testowa, Zeta.
  Company("Zeta");
  Company("Alfa");
  auto companies = ByNazwa(Klienci());
  // true asks for the preview; the test without preview below passes false and the report is
  // printed at once.
  PrintSpisFirm(*FTree, *companies, true, false);

  // Each print call opens exactly one window.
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
  // Only the document carries f=8 and only the header row carries bold. Firma Testowa has no
  // telephones, so its telephone cell is empty, while the others join both numbers with ", ".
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
  // A new company's "Notes" section has no children, so the node set is empty.
  auto none = ChildrenOf(Section(Company("Pusta"), "Notes"));
  PrintSpisFirm(*FTree, *none, true, false);
  ASSERT_EQ(FSeen.size(), 1u);
  // With no rows, the dump is the header alone, yet the window is still shown with one page.
  EXPECT_EQ(FSeen[0].Content,
            "Document f=8\n"
            "  Table solid\n"
            "    Header repeat\n"
            "      ColumnRow B M\n"
            "        Column \"Lp.\" w=5 C solid\n"
            "        Column \"Nazwa\" w=40 C solid\n"
            "        Column \"Adres\" w=40 C solid\n"
            "        Column \"Telefon\" w=15 C solid\n");
  EXPECT_EQ(FSeen[0].Pages, 1);
  EXPECT_TRUE(Windows().PrintWindows[0].Shown);
}

TEST_F(PrintedListsTest, CompanyListWithoutPreviewIsPrintedAtOnceAndNotShown) {
  TFakePrinter printer;
  // The printer is set in the hook, that is, after the report was recorded and before the list
  // decides to print.
  FOnSetReport = [&](OXNTreeReport& report) { report.PrintDevice = &printer; };
  auto companies = ByNazwa(Klienci());
  PrintSpisFirm(*FTree, *companies, false, false);
  // Exactly one job is recorded, and the window is never shown.
  EXPECT_EQ(printer.Jobs, (std::vector<std::vector<int>>{{1}}));
  EXPECT_FALSE(Windows().PrintWindows[0].Shown);
}

TEST_F(PrintedListsTest, CancelledReportsAreNeitherShownNorPrinted) {
  TFakePrinter printer;
  // Cancelling in the hook stops the company list both with and without preview, and stops the
  // envelope too.
  FOnSetReport = [&](OXNTreeReport& report) {
    report.PrintDevice = &printer;
    report.Canceled = true;
  };
  auto companies = ByNazwa(Klienci());
  PrintSpisFirm(*FTree, *companies, true, false);
  PrintSpisFirm(*FTree, *companies, false, false);
  auto offices = ChildrenOf(*Node(30)->Parent());
  PrintKoperta(*FTree, *offices, TKopertaAddressee::UrzadSkarbowy, DomainFixtureID(30), 0);
  // All three calls still opened a window.
  ASSERT_EQ(Windows().PrintWindows.size(), 3u);
  for (const auto& window : Windows().PrintWindows) EXPECT_FALSE(window.Shown);
  EXPECT_TRUE(printer.Jobs.empty());
}

TEST_F(PrintedListsTest, NoPrintWindowMeansNothingIsDone) {
  // No list windows are installed while this scope lasts; the calls return quietly and record
  // nothing.
  const TScopedInstall<IListWindows*> none = InstallListWindows(nullptr);
  auto companies = ByNazwa(Klienci());
  EXPECT_NO_THROW(PrintSpisFirm(*FTree, *companies, true, false));
  EXPECT_NO_THROW(PrintKoperta(*FTree, *companies, TKopertaAddressee::Kontrahent, DomainFixtureID(1), 2002));
  EXPECT_TRUE(FSeen.empty());
}

// ---- the envelopes --------------------------------------------------------------------------------------

TEST_F(EnvelopeTest, FontAndGapFollowThePageHeight) {
  // A landscape page whose printable height is 11000.
  TReportPreview preview;
  preview.Orientation = TGmOrientation::gmLandscape;
  preview.Margins = {1000, 5000, 1000, 5000};
  OXNTreeReport report(&preview, "Koperta");
  // RenderKoperta takes no ID, so the office is found through the "USID" value in the render
  // context.
  report.RenderContext().SetVal("USID", Variant(GUIDToString(FOffice->ID())));
  auto offices = ChildrenOf(*FOffice->Parent());
  RenderKoperta(report, *FTree, *offices, TKopertaAddressee::UrzadSkarbowy);
  const std::string blank[2][2] = {{" ", " "}, {" ", " "}};
  // A printable height of 11000 gives f=14 and a gap of 3000; the next test's 19000 gives f=24 and
  // 5182.
  EXPECT_EQ(Dump(report.Root()),
            "Document f=14 B\n" + Block("60", "40", " ", " ", blank) + "  EmptyArea h=3000\n" +
                Addressee("Urząd Skarbowy Warszawa-Śródmieście", "Lindleya 14", "02-013 Warszawa"));
  // A missing operation is made 0 in the render context.
  EXPECT_EQ(report.RenderContext().Get("OPID").AsInteger(), 0);
}

TEST_F(EnvelopeTest, TaxOfficeEnvelopeFromItsListHasABlankSender) {
  const std::string content = Envelope(*FOffice->Parent(), TKopertaAddressee::UrzadSkarbowy, FOffice->ID(), 2002);
  ASSERT_EQ(Windows().PrintWindows.size(), 1u);
  const auto& window = Windows().PrintWindows[0];
  EXPECT_EQ(window.ReportID, "Koperta");
  // The envelope asks for page-width zoom, no page header or footer, and a landscape page.
  EXPECT_EQ(window.Zoom, TPrintZoomMode::zmPageWidth);
  EXPECT_FALSE(window.HeaderVisible);
  EXPECT_FALSE(window.FooterVisible);
  EXPECT_EQ(window.Orientation, TGmOrientation::gmLandscape);
  EXPECT_TRUE(window.Shown);
  EXPECT_TRUE(window.ForceTrueModal);
  EXPECT_EQ(FSeen[0].Title, "Koperta");
  EXPECT_EQ(FSeen[0].LeftHeader, "Koperta");
  // Landscape A4 less the margins of 1000: a printable height of 19000.
  EXPECT_EQ(content.substr(0, content.find('\n')), "Document f=24 B");
  EXPECT_NE(content.find("  EmptyArea h=5182\n"), std::string::npos);
  const std::string blank[2][2] = {{" ", " "}, {" ", " "}};
  // Unlike the contractor and employee envelopes, whose nodes lie under the company Alfa, the
  // office's sender table holds only single spaces.
  EXPECT_EQ(SenderBlock(content), Block("60", "40", " ", " ", blank));
  EXPECT_EQ(AddresseeBlock(content),
            Addressee("Urząd Skarbowy Warszawa-Śródmieście", "Lindleya 14", "02-013 Warszawa"));
}

TEST_F(EnvelopeTest, RenderContextHoldsTheIDAndTheOperation) {
  std::string id, opid;
  // For an employee envelope the ID is kept under "PracownikID" and the operation under "OPID",
  // which reads back as the text "2001".
  FOnSetReport = [&](OXNTreeReport& report) {
    id = report.RenderContext().Get("PracownikID").AsString();
    opid = report.RenderContext().Get("OPID").AsString();
  };
  Envelope(*FEmployee->Parent(), TKopertaAddressee::Pracownik, FEmployee->ID(), 2001);
  EXPECT_EQ(id, GUIDToString(FEmployee->ID()));
  EXPECT_EQ(opid, "2001");
}

TEST_F(EnvelopeTest, ContractorEnvelopeComesFromItsCompany) {
  TNode& kontrahenci = Section(*FCompany, "Faktury/Kontrahenci");
  // The contractor is stored in the company's "Faktury/Kontrahenci" section, so the company
  // becomes the sender.
  auto& kontrahent = Stored<TFakturyKontrahent>(&kontrahenci, "K1", [](TFakturyKontrahent& k) {
    k.FNazwa = "Beta S.A.";
    Address(k, "Krótka", "2", "30-001", "Kraków");
  });
  const std::string content = Envelope(kontrahenci, TKopertaAddressee::Kontrahent, kontrahent.ID(), 2002);
  EXPECT_EQ(SenderBlock(content), Sender("Alfa", "Długa 5", "00-001 Warszawa"));
  EXPECT_EQ(AddresseeBlock(content), Addressee("Beta S.A.", "Krótka 2", "30-001 Kraków"));
}

TEST_F(EnvelopeTest, EmployeeEnvelopeByOperation) {
  TPracownik& withoutOffice = Employee("Adam", nullptr);
  // Operation 2001 addresses the employee, and 2002 addresses his office. Operation 2003, or 2002
  // without an office, leaves the name and lines as empty strings rather than single spaces.
  struct TCase {
    TPracownik* Employee;
    int Operation;
    std::string Addressee;
  } cases[] = {
      {FEmployee, 2001, Addressee("Jan Kowalski", "Polna 7", "05-500 Piaseczno")},
      {FEmployee, 2002, Addressee("Urząd Skarbowy Warszawa-Śródmieście", "Lindleya 14", "02-013 Warszawa")},
      {FEmployee, 2003, Addressee("", "", "")},
      {&withoutOffice, 2002, Addressee("", "", "")},
  };
  for (const TCase& c : cases) {
    // The two cases with operation 2002 share this label.
    SCOPED_TRACE(c.Operation);
    const std::string content = Envelope(*c.Employee->Parent(), TKopertaAddressee::Pracownik, c.Employee->ID(),
                                         c.Operation);
    EXPECT_EQ(SenderBlock(content), Sender("Alfa", "Długa 5", "00-001 Warszawa"));
    EXPECT_EQ(AddresseeBlock(content), c.Addressee);
  }
}

TEST_F(EnvelopeTest, EmployeeWhoseOfficeWasDeletedRaisesWhileRenderingTheOfficeEnvelope) {
  // The database refuses to delete a referenced office; an employee read from an older file, or edited
  // before the office's deletion reaches him, names a missing one.
  auto employees = ChildrenOf(*FEmployee->Parent());
  // Made directly into the node set, not through Stored, with an office ID that no stored node
  // has.
  auto* orphan = TNode::New<TPracownik>(*employees, nullptr, "Sierota", FEmployee->Parent());
  orphan->FImie = "Jan";
  orphan->FNazwisko = "Kowalski";
  Address(*orphan, "Polna", "7", "05-500", "Piaseczno");
  orphan->FUrzadSkarbowy.SetID(DomainFixtureID(998));
  // The exception comes after the window was opened, so the window exists but was never shown.
  EXPECT_THROW(PrintKoperta(*FTree, *employees, TKopertaAddressee::Pracownik, orphan->ID(), 2002),
               OXNNodeNotFoundException);
  ASSERT_EQ(Windows().PrintWindows.size(), 1u);
  EXPECT_FALSE(Windows().PrintWindows[0].Shown);
  // His own envelope does not need the office.
  PrintKoperta(*FTree, *employees, TKopertaAddressee::Pracownik, orphan->ID(), 2001);
  EXPECT_EQ(AddresseeBlock(FSeen.back().Content), Addressee("Jan Kowalski", "Polna 7", "05-500 Piaseczno"));
}

TEST_F(EnvelopeTest, AddresseeMissingFromTheNodeSetRaises) {
  auto offices = ChildrenOf(*FOffice->Parent());
  // An ID that is not in the given set raises the same exception as a missing office.
  EXPECT_THROW(PrintKoperta(*FTree, *offices, TKopertaAddressee::UrzadSkarbowy, DomainFixtureID(999), 0),
               OXNNodeNotFoundException);
}

// ---- the stocktaking list -------------------------------------------------------------------------------

TEST_F(StocktakingTest, ListsTheGoodsInStockWithTheirValueAndTheTotal) {
  bool hasParams = false;
  // Records whether the report carried parameters when it reached the window.
  FOnSetReport = [&](OXNTreeReport& report) { hasParams = report.HasParams(); };
  // A null report means the list goes through the print window.
  ProcessRemanent(*FSpace, Products(), nullptr);

  ASSERT_EQ(Windows().PrintWindows.size(), 1u);
  const auto& window = Windows().PrintWindows[0];
  EXPECT_EQ(window.ReportID, "Remanent");
  EXPECT_EQ(window.Orientation, TGmOrientation::gmPortrait);
  EXPECT_TRUE(window.Shown);
  EXPECT_TRUE(window.ForceTrueModal);
  EXPECT_TRUE(hasParams);
  ASSERT_EQ(FSeen.size(), 1u);
  EXPECT_EQ(FSeen[0].Title, "Spis z natury");
  // The left header adds the company's address to the title paragraph's text.
  EXPECT_EQ(FSeen[0].LeftHeader, "Spis z natury z dnia 2026-03-31 - Alfa - Długa 5, 00-001 Warszawa");
  EXPECT_EQ(FSeen[0].CenterHeader, "");
  // Services and zero stock are left out, and the rest follow Nazwa order. Quantities use a
  // decimal comma, and currency cells end with a space. The bold sum row spans five columns, with
  // four empty filler cells, and "pozycji 2" counts the rows listed.
  EXPECT_EQ(FSeen[0].Content,
            "Document f=8\n"
            "  EmptyArea h=200\n"
            "  Paragraph \"Spis z natury z dnia 2026-03-31 - Alfa\" C f=12\n"
            "  EmptyArea h=300\n"
            "  Table solid\n"
            "    Header repeat\n"
            "      ColumnRow M\n"
            "        Column \"Lp.\" w=5 C solid\n"
            "        Column \"Określenie spisywanego przedmiotu\" w=35 C solid\n"
            "        Column \"Jednostka miary\" w=15 C solid\n"
            "        Column \"Ilość\" w=15 C solid\n"
            "        Column \"Wartość\\njednostkowa\" w=15 C solid multi\n"
            "        Column \"Wartość\" w=15 C solid\n"
            "    Row M\n"
            "      Cell \"1\" C\n"
            "      Cell \"Cement\" L\n"
            "      Cell \"kg\" C\n"
            "      Cell \"12,5\" R\n"
            "      CurrencyCell \"0,42 \" R\n"
            "      CurrencyCell \"5,25 \" R\n"
            "    Row M\n"
            "      Cell \"2\" C\n"
            "      Cell \"Wiertarka\" L\n"
            "      Cell \"szt.\" C\n"
            "      Cell \"2\" R\n"
            "      CurrencyCell \"150,50 \" R\n"
            "      CurrencyCell \"301,00 \" R\n"
            "    Row B M\n"
            "      Cell \"RAZEM WARTOŚĆ SPISU Z NATURY\" C span=5\n"
            "      Cell \"\" L\n"
            "      Cell \"\" L\n"
            "      Cell \"\" L\n"
            "      Cell \"\" L\n"
            "      CurrencyCell \"306,25 \" R\n"
            "  EmptyArea h=300\n"
            "  Paragraph \"Spis zakończono na pozycji 2.\" L f=12\n"
            "  EmptyArea h=1200\n"
            "  Table solid\n"
            "    Header repeat\n"
            "      ColumnRow M\n"
            "        Column \"\" w=10 C none\n"
            "        Column \"Podpisy osób sporządzających spis\" w=35 C dotted-top\n"
            "        Column \"\" w=10 C none\n"
            "        Column \"Podpis właściciela zakładu (wspólników)\" w=35 C dotted-top\n"
            "        Column \"\" w=10 C none\n");
}

TEST_F(StocktakingTest, ZeroStockIsListedWhenNotSkippedAndServicesNever) {
  // The print window changes the parameter and renders again through the report's workspace.
  FOnSetReport = [&](OXNTreeReport& report) {
    // The window re-renders through the workspace that was given to ProcessRemanent.
    EXPECT_EQ(report.RenderSpace, FSpace.get());
    report.ReportParams().SetVal("PomińStanZero", Variant(false));
    report.ReportParams().SetVal("DataRemanentu", Variant::Date(EncodeDate(2025, 12, 31)));
    // Re-renders with the changed parameters. The fixture's hook has already recorded the first
    // render, so this push becomes the second entry.
    report.InvokeRenderSpace();
    FSeen.push_back({report.Title(), report.Header(0), "", "", Dump(report.Root()), 0});
  };
  ProcessRemanent(*FSpace, Products(), nullptr);
  ASSERT_EQ(FSeen.size(), 2u);
  const std::string& again = FSeen[1].Content;
  // The left header follows the new date parameter.
  EXPECT_EQ(FSeen[1].LeftHeader, "Spis z natury z dnia 2025-12-31 - Alfa - Długa 5, 00-001 Warszawa");
  EXPECT_EQ(Rows(again),
            "    Row M\n"
            "      Cell \"1\" C\n"
            "      Cell \"Cement\" L\n"
            "      Cell \"kg\" C\n"
            "      Cell \"12,5\" R\n"
            "      CurrencyCell \"0,42 \" R\n"
            "      CurrencyCell \"5,25 \" R\n"
            "    Row M\n"
            "      Cell \"2\" C\n"
            "      Cell \"Młotek\" L\n"
            "      Cell \"szt.\" C\n"
            "      Cell \"0\" R\n"
            "      CurrencyCell \"30,00 \" R\n"
            "      CurrencyCell \"0,00 \" R\n"
            "    Row M\n"
            "      Cell \"3\" C\n"
            "      Cell \"Wiertarka\" L\n"
            "      Cell \"szt.\" C\n"
            "      Cell \"2\" R\n"
            "      CurrencyCell \"150,50 \" R\n"
            "      CurrencyCell \"301,00 \" R\n");
  EXPECT_NE(again.find("\"Spis zakończono na pozycji 3.\""), std::string::npos);
  EXPECT_NE(again.find("\"Spis z natury z dnia 2025-12-31 - Alfa\""), std::string::npos);
  // The content was rebuilt, not added to.
  EXPECT_EQ(again.find("RAZEM"), again.rfind("RAZEM"));
}

TEST_F(StocktakingTest, OtherReportIDsAreNotRenderedAgain) {
  FOnSetReport = [&](OXNTreeReport& report) {
    // After Reset and a different report ID, re-rendering leaves the root empty; only the
    // stocktaking ID is rendered again.
    report.Reset();
    report.SetReportID("Inny");
    report.InvokeRenderSpace();
    EXPECT_EQ(report.Root().ChildCount(), 0);
  };
  ProcessRemanent(*FSpace, Products(), nullptr);
}

TEST_F(StocktakingTest, RendersIntoAGivenTreeReportOnly) {
  TReportPreview preview;
  OXNTreeReport report(&preview, "Remanent");
  // Old content that must disappear, because rendering rebuilds the tree.
  report.Root().Add<TTRParagraph>("stara treść");
  ProcessRemanent(*FSpace, Products(), &report);
  // A given report is rendered into directly and no window opens.
  EXPECT_TRUE(Windows().PrintWindows.empty());
  const std::string content = Dump(report.Root());
  EXPECT_EQ(content.find("stara"), std::string::npos);
  // Without parameters: no date, zero stock not skipped.
  EXPECT_NE(content.find("\"Spis z natury z dnia  - Alfa\""), std::string::npos);
  EXPECT_NE(content.find("\"Spis zakończono na pozycji 3.\""), std::string::npos);

  OXNReport plain(&preview, "Remanent");
  // A report that is not a tree report raises EInvalidCast.
  EXPECT_THROW(ProcessRemanent(*FSpace, Products(), &plain), EInvalidCast);
}

TEST_F(StocktakingTest, WorkspaceOutsideACompanyRaises) {
  TProduktySpace outside(FTree.get(), "Produkty");
  // Opened beside node 30 rather than under a company, so there is no company for the title.
  outside.Open(Node(30)->ParentID());
  EXPECT_THROW(ProcessRemanent(outside, *outside.GetNodeSet("Produkty"), nullptr), OXNException);
  // The failure comes before any window is opened.
  EXPECT_TRUE(Windows().PrintWindows.empty());
}

}  // namespace
}  // namespace kv::test
