// The printed lists: the content trees of the company list, the envelopes and the stocktaking list as the
// print window receives them, what is asked of the window, and the failures while rendering.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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
#include "reports/PagePictures.h"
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
  const TScopedInstall<IListWindows*> none = InstallListWindows(nullptr);
  auto companies = ByNazwa(Klienci());
  EXPECT_NO_THROW(PrintSpisFirm(*FTree, *companies, true, false));
  EXPECT_NO_THROW(PrintKoperta(*FTree, *companies, TKopertaAddressee::Kontrahent, DomainFixtureID(1), 2002));
  EXPECT_TRUE(FSeen.empty());
}

// ---- the envelopes --------------------------------------------------------------------------------------

class EnvelopeTest : public PrintedListsTest {
 protected:
  void SetUp() override {
    PrintedListsTest::SetUp();
    FOffice = &Stored<TUrzadSkarbowy>(Node(30)->Parent(), "Śródmieście", [](TUrzadSkarbowy& us) {
      us.FNazwa = "Urząd Skarbowy Warszawa-Śródmieście";
      Address(us, "Lindleya", "14", "02-013", "Warszawa");
    });
    FCompany = &Company("Alfa");
    FEmployee = &Employee("Jan", FOffice);
  }

  TPracownik& Employee(const std::string& imie, TUrzadSkarbowy* office) {
    return Stored<TPracownik>(&Section(*FCompany, "Place/Pracownicy"), imie, [&](TPracownik& p) {
      p.FImie = imie;
      p.FNazwisko = "Kowalski";
      Address(p, "Polna", "7", "05-500", "Piaseczno");
      if (office) p.FUrzadSkarbowy.SetID(office->ID());
    });
  }

  // The envelope of the node shown through the fake print window; its content as the window rendered it.
  std::string Envelope(TNode& parent, TKopertaAddressee addressee, const TGUID& id, int operation) {
    auto set = ChildrenOf(parent);
    PrintKoperta(*FTree, *set, addressee, id, operation);
    return FSeen.empty() ? std::string() : FSeen.back().Content;
  }

  // The addressee block of an envelope's content (the table after the empty area).
  static std::string AddresseeBlock(const std::string& content) {
    size_t gap = content.find("  EmptyArea");
    return gap == std::string::npos ? content : content.substr(content.find('\n', gap) + 1);
  }
  static std::string SenderBlock(const std::string& content) {
    size_t first = content.find('\n') + 1;
    return content.substr(first, content.find("  EmptyArea") - first);
  }
  static std::string Block(const std::string& first, const std::string& second, const std::string& heading1,
                           const std::string& heading2, const std::string (&rows)[2][2]) {
    std::string out = "  Table none\n    Header repeat\n      ColumnRow M\n";
    out += "        Column " + Quoted(heading1) + " w=" + first + " L none\n";
    out += "        Column " + Quoted(heading2) + " w=" + second + " L none\n";
    for (const auto& row : rows)
      out += "    Row M\n      Cell " + Quoted(row[0]) + " L\n      Cell " + Quoted(row[1]) + " L\n";
    return out;
  }
  static std::string Sender(const std::string& nazwa, const std::string& ulica, const std::string& kod) {
    const std::string rows[2][2] = {{ulica, " "}, {kod, " "}};
    return Block("60", "40", nazwa, "", rows);
  }
  static std::string Addressee(const std::string& nazwa, const std::string& ulica, const std::string& kod) {
    const std::string rows[2][2] = {{" ", ulica}, {" ", kod}};
    return Block("40", "60", " ", nazwa, rows);
  }

  TUrzadSkarbowy* FOffice = nullptr;
  TKlient* FCompany = nullptr;
  TPracownik* FEmployee = nullptr;
};

TEST_F(EnvelopeTest, FontAndGapFollowThePageHeight) {
  // A landscape page whose printable height is 11000.
  TReportPreview preview;
  preview.Orientation = TGmOrientation::gmLandscape;
  preview.Margins = {1000, 5000, 1000, 5000};
  OXNTreeReport report(&preview, "Koperta");
  report.RenderContext().SetVal("USID", Variant(GUIDToString(FOffice->ID())));
  auto offices = ChildrenOf(*FOffice->Parent());
  RenderKoperta(report, *FTree, *offices, TKopertaAddressee::UrzadSkarbowy);
  const std::string blank[2][2] = {{" ", " "}, {" ", " "}};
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
  EXPECT_EQ(SenderBlock(content), Block("60", "40", " ", " ", blank));
  EXPECT_EQ(AddresseeBlock(content),
            Addressee("Urząd Skarbowy Warszawa-Śródmieście", "Lindleya 14", "02-013 Warszawa"));
}

TEST_F(EnvelopeTest, RenderContextHoldsTheIDAndTheOperation) {
  std::string id, opid;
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
  auto* orphan = TNode::New<TPracownik>(*employees, nullptr, "Sierota", FEmployee->Parent());
  orphan->FImie = "Jan";
  orphan->FNazwisko = "Kowalski";
  Address(*orphan, "Polna", "7", "05-500", "Piaseczno");
  orphan->FUrzadSkarbowy.SetID(DomainFixtureID(998));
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
  EXPECT_THROW(PrintKoperta(*FTree, *offices, TKopertaAddressee::UrzadSkarbowy, DomainFixtureID(999), 0),
               OXNNodeNotFoundException);
}

// ---- the stocktaking list -------------------------------------------------------------------------------

// The products' workspace as the list shows it: the products of the section it is opened on, by name.
class TProduktySpace : public TWorkSpace {
  KV_WORKSPACE_CLASS(TProduktySpace, false)

 public:
  TProduktySpace(TBaseDBTree* tree, const std::string& name) : TWorkSpace(tree, name) {}

 protected:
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
    Product(produkty, "Wiertarka", "szt.", 2, 150.5, false);
    Product(produkty, "Cement", "kg", 12.5, 0.42, false);
    Product(produkty, "Młotek", "szt.", 0, 30, false);
    Product(produkty, "Montaż", "godz.", 3, 80, true);
    FSpace = std::make_unique<TProduktySpace>(FTree.get(), "Produkty");
    FSpace->Open(produkty.ID());
  }
  void TearDown() override {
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
  TNodeSet& Products() { return *FSpace->GetNodeSet("Produkty"); }

  // The rows of the list's table: its content from the first row to the sum row.
  static std::string Rows(const std::string& content) {
    size_t first = content.find("    Row M\n");
    return content.substr(first, content.find("    Row B M\n") - first);
  }

  TManualClock FClock{EncodeDate(2026, 3, 31) + 0.5};
  TScopedInstall<IClock*> FClockOverride = InstallClock(&FClock);
  TKlient* FCompany = nullptr;
  std::unique_ptr<TProduktySpace> FSpace;
};

TEST_F(StocktakingTest, ListsTheGoodsInStockWithTheirValueAndTheTotal) {
  bool hasParams = false;
  FOnSetReport = [&](OXNTreeReport& report) { hasParams = report.HasParams(); };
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
  EXPECT_EQ(FSeen[0].LeftHeader, "Spis z natury z dnia 2026-03-31 - Alfa - Długa 5, 00-001 Warszawa");
  EXPECT_EQ(FSeen[0].CenterHeader, "");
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
    EXPECT_EQ(report.RenderSpace, FSpace.get());
    report.ReportParams().SetVal("PomińStanZero", Variant(false));
    report.ReportParams().SetVal("DataRemanentu", Variant::Date(EncodeDate(2025, 12, 31)));
    report.InvokeRenderSpace();
    FSeen.push_back({report.Title(), report.Header(0), "", "", Dump(report.Root()), 0});
  };
  ProcessRemanent(*FSpace, Products(), nullptr);
  ASSERT_EQ(FSeen.size(), 2u);
  const std::string& again = FSeen[1].Content;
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
  new TTRParagraph(&report.Root(), "stara treść");
  ProcessRemanent(*FSpace, Products(), &report);
  EXPECT_TRUE(Windows().PrintWindows.empty());
  const std::string content = Dump(report.Root());
  EXPECT_EQ(content.find("stara"), std::string::npos);
  // Without parameters: no date, zero stock not skipped.
  EXPECT_NE(content.find("\"Spis z natury z dnia  - Alfa\""), std::string::npos);
  EXPECT_NE(content.find("\"Spis zakończono na pozycji 3.\""), std::string::npos);

  OXNReport plain(&preview, "Remanent");
  EXPECT_THROW(ProcessRemanent(*FSpace, Products(), &plain), EInvalidCast);
}

TEST_F(StocktakingTest, WorkspaceOutsideACompanyRaises) {
  TProduktySpace outside(FTree.get(), "Produkty");
  outside.Open(Node(30)->ParentID());
  EXPECT_THROW(ProcessRemanent(outside, *outside.GetNodeSet("Produkty"), nullptr), OXNException);
  EXPECT_TRUE(Windows().PrintWindows.empty());
}

// ---- the pages drawn by Qt ------------------------------------------------------------------------------
// Each printout laid out with Qt's fonts: every text lies on its page, and the pages are written as PNG
// pictures into $KALVOR_LISTS_PNG_DIR when it is set (to be looked at).

// The texts of each page (page 1 first) after checking that every text object lies within its page.
std::vector<std::vector<std::string>> CheckedPages(const TReportPreview& preview, const std::string& name) {
  std::vector<std::vector<std::string>> texts;
  const char* folder = std::getenv("KALVOR_LISTS_PNG_DIR");
  for (int p = 1; p <= preview.PageCount(); ++p) {
    const TReportPage& page = preview.Page(p);
    texts.emplace_back();
    for (const TDrawObject& o : page.Objects) {
      if (o.Text.empty()) continue;
      texts.back().push_back(o.Text);
      EXPECT_GE(o.Rect.Left, page.Margins.Left - 1) << o.Text;
      EXPECT_LE(o.Rect.Right, page.Width() - page.Margins.Right + 1) << o.Text;
      EXPECT_GE(o.Rect.Top, page.Margins.Top - 1) << o.Text;
      EXPECT_LE(o.Rect.Bottom, page.Height() - page.Margins.Bottom + 1) << o.Text;
    }
    if (folder && *folder) {
      EXPECT_TRUE(WritePagePng(preview, p, 100, std::string(folder) + "/" + name + "-" + std::to_string(p) + ".png"));
    }
  }
  return texts;
}

int Count(const std::vector<std::string>& texts, const std::string& text) {
  return static_cast<int>(std::count(texts.begin(), texts.end(), text));
}

TEST_F(PrintedListsTest, CompanyListDrawnByQtRepeatsItsHeaderOnEveryPage) {
  TReportPaintingScope painting;
  for (int i = 1; i <= 80; ++i) Company("Firma nr " + std::to_string(1000 + i) + " spółka z ograniczoną odpowiedzialnością");
  auto companies = ByNazwa(Klienci());
  std::vector<std::vector<std::string>> pages;
  FOnSetReport = [&](OXNTreeReport& report) { pages = CheckedPages(*report.Printer(), "spis-firm"); };
  PrintSpisFirm(*FTree, *companies, true, false);
  ASSERT_GE(pages.size(), 2u);
  for (const auto& page : pages) {
    EXPECT_EQ(Count(page, "Lp."), 1);
    EXPECT_EQ(Count(page, "Telefon"), 1);
  }
  EXPECT_EQ(Count(pages.back(), "81"), 1);
}

TEST_F(EnvelopeTest, EnvelopeDrawnByQtIsOnePage) {
  TReportPaintingScope painting;
  std::vector<std::vector<std::string>> pages;
  FOnSetReport = [&](OXNTreeReport& report) {
    // The print window hides the page header and footer.
    for (int p = 1; p <= report.Printer()->PageCount(); ++p)
      report.Printer()->Page(p).ShowHeader = report.Printer()->Page(p).ShowFooter = false;
    pages = CheckedPages(*report.Printer(), "koperta");
  };
  Envelope(*FEmployee->Parent(), TKopertaAddressee::Pracownik, FEmployee->ID(), 2002);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(Count(pages[0], "Alfa"), 1);
  EXPECT_EQ(Count(pages[0], "Urząd Skarbowy Warszawa-Śródmieście"), 1);
  EXPECT_EQ(Count(pages[0], "02-013 Warszawa"), 1);
}

TEST_F(StocktakingTest, StocktakingListDrawnByQtIsOnePage) {
  TReportPaintingScope painting;
  std::vector<std::vector<std::string>> pages;
  FOnSetReport = [&](OXNTreeReport& report) { pages = CheckedPages(*report.Printer(), "remanent"); };
  ProcessRemanent(*FSpace, Products(), nullptr);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(Count(pages[0], "RAZEM WARTOŚĆ SPISU Z NATURY"), 1);
  EXPECT_EQ(Count(pages[0], "Spis zakończono na pozycji 2."), 1);
  EXPECT_EQ(Count(pages[0], "Podpis właściciela zakładu (wspólników)"), 1);
}

}  // namespace
}  // namespace kv::test
