// Composed texts of documents, tax advances, offices and shares.
#include "core/Clock.h"
#include "domain/Dokument.h"
#include "domain/Ewidencje.h"
#include "domain/Klient.h"
#include "domain/Udzialy.h"
#include "domain/Zaliczki.h"
#include "domain/tests/DomainTestFixture.h"

namespace kv::test {
namespace {

// The fixture adds nothing of its own. It uses DomainTest's tree and fixture nodes.
class ComposedTextsTest : public DomainTest {};

TEST_F(ComposedTextsTest, ContractorAddress) {
  struct TCase {
    const char *Ulica, *Dom, *Lokal, *Kod, *Poczta, *Msc;
    const char* Adres;
  };
  // An empty street and house leave " " as the first line. An empty post office gives way to the
  // town. Without code and post office the town stands alone, and with all three empty the address
  // is one line. Post office and town are compared case-sensitively, so "warszawa" and "Warszawa"
  // are both kept.
  const TCase cases[] = {
      {"Długa", "5", "3", "00-001", "Warszawa", "Warszawa", "Długa 5/3\r\n00-001 Warszawa"},
      {"Długa", "5", "", "00-001", "Warszawa", "Ząbki", "Długa 5\r\n00-001 Warszawa, Ząbki"},
      {"", "", "", "00-001", "Warszawa", "Warszawa", " \r\n00-001 Warszawa"},
      {"Polna", "1", "", "05-091", "", "Ząbki", "Polna 1\r\n05-091 Ząbki"},
      {"Polna", "1", "", "", "", "Ząbki", "Polna 1\r\nZąbki"},
      {"Polna", "1", "", "", "Warszawa", "", "Polna 1\r\nWarszawa"},
      {"Polna", "1", "", "", "", "", "Polna 1"},
      {"Polna", "1", "", "", "warszawa", "Warszawa", "Polna 1\r\nwarszawa, Warszawa"},
  };
  for (const TCase& c : cases) {
    // Each row fills a fresh document, so no contractor field carries over between rows.
    TDokument d;
    d.FKUlica = c.Ulica;
    d.FKDom = c.Dom;
    d.FKLokal = c.Lokal;
    d.FKKod = c.Kod;
    d.FKPoczta = c.Poczta;
    d.FKMsc = c.Msc;
    EXPECT_EQ(d.GetKontrahentAdres(), c.Adres);
  }
}

TEST_F(ComposedTextsTest, NumbersAndContractorBlocks) {
  TDokument d;
  d.FSymbolPrefix = "A/";
  d.FSymbol = "12";
  d.FSymbolSufix = "/2026";
  EXPECT_EQ(d.GetAnsiString("Numer"), "A/12/2026");
  EXPECT_EQ(d.GetAnsiString("SymbolNumer"), "A/12/2026");
  // SymbolDokumentu always puts a space before the number, even with an empty FSymbolTyp.
  // SymbolNumer leaves the space out when FSymbolTyp is empty.
  EXPECT_EQ(d.GetAnsiString("SymbolDokumentu"), " A/12/2026");
  d.FSymbolTyp = "FV";
  EXPECT_EQ(d.GetAnsiString("SymbolNumer"), "FV A/12/2026");
  EXPECT_EQ(d.GetNodeName(), "FV A/12/2026");
  EXPECT_EQ(d.GetNodeDescription(), "FV A/12/2026");

  d.FKNazwa = "Hurtownia Ząb";
  d.FKUlica = "Polna";
  d.FKDom = "1";
  EXPECT_EQ(d.GetKontrahentNazwaAdresNIP(), "Hurtownia Ząb\r\nPolna 1");
  d.FKNIP = "5260001246";
  EXPECT_EQ(d.GetKontrahentNazwaAdresNIP(), "Hurtownia Ząb\r\nPolna 1\r\nNIP: 5260001246");
  // A width of 13 fits "Hurtownia Ząb" exactly. At 12 the name breaks after "Hurtownia Zą" and "b"
  // goes to its own line.
  EXPECT_EQ(d.GetKontrahentNazwaAdresNIPZawijany(13), "Hurtownia Ząb\r\nPolna 1\r\nNIP: 5260001246");
  EXPECT_EQ(d.GetKontrahentNazwaAdresNIPZawijany(12), "Hurtownia Zą\r\nb\r\nPolna 1\r\nNIP: 5260001246");
  // A width of 0 puts an empty line before the name.
  EXPECT_EQ(d.GetKontrahentNazwaAdresNIPZawijany(0), "\r\nHurtownia Ząb\r\nPolna 1\r\nNIP: 5260001246");
}

TEST_F(ComposedTextsTest, DocumentsReadTheirMonthYearAndTypeFromAbove) {
  TNode* docs = FTree->GetNode(Node(103), "Dokumenty", false, false);
  auto& doc = dynamic_cast<TDokumentKPiR&>(*docs->GetChild(0));
  // The month and year are not stored on the document. They are read from the nodes above it, here
  // 3 and 2026.
  EXPECT_EQ(doc.GetInteger("Miesiac"), 3);
  EXPECT_EQ(doc.GetInteger("Rok"), 2026);
  // LPMiesiacRok joins the entry number, the month and the year with "/", and the month is not
  // padded: "…/3/2026".
  EXPECT_EQ(doc.GetAnsiString("LPMiesiacRok"), std::to_string(doc.FLP) + "/3/2026");
  EXPECT_EQ(doc.GetAnsiString("TypDokumentuStr"), "Przychody, VAT należny");
  EXPECT_EQ(&doc.Klient(), Node(1));
  EXPECT_EQ(doc.GetDouble("WartoscWyposazenia"), doc.FWartosc);
  EXPECT_EQ(doc.GetAnsiString("KolumnaStr"), "Przychody ze sprzedaży towarów i usług");
  TDokument outside;
  // A document with no nodes above it has no month to read, and GetMiesiac throws.
  EXPECT_THROW(outside.GetMiesiac(), OXNException);
}

TEST_F(ComposedTextsTest, BookColumnCaptions) {
  // Column k3 has an empty caption.
  EXPECT_EQ(TDokumentKPiR::KolumnaCaption(TKolumnyKPiR::k3), "");
  EXPECT_EQ(TDokumentKPiR::KolumnaCaption(TKolumnyKPiR::kPR), "Przychód razem");
  EXPECT_EQ(TDokumentKPiR::KolumnaCaption(TKolumnyKPiR::kWNW), "Wydatki na wynagrodzenia w gotówce i naturze");
  EXPECT_EQ(TDokumentKPiR::KolumnaCaption(TKolumnyKPiR::kUwagi), "Uwagi");
  TDokumentKPiR d;
  d.FKolumna2 = TKolumnyKPiR::kZTH;
  EXPECT_EQ(d.GetAnsiString("KolumnaStr2"), "Zakup towarów handlowych i materiałów");
  TDokumentR r;
  r.FWartosc = 12;
  // WartoscWyposazenia returns FWartosc for TDokumentR and 0 for TDokumentVAT.
  EXPECT_EQ(r.GetDouble("WartoscWyposazenia"), 12);
  EXPECT_EQ(TDokumentVAT().GetDouble("WartoscWyposazenia"), 0);
}

TEST_F(ComposedTextsTest, DoubleEntryLinesReadTheirAccounts) {
  TNode* konta = FTree->GetNode(Node(11), "Konta", false, false);
  auto& top = Stored<TKonto>(konta, "200", [](TKonto& k) {
    k.SetAnsiString("Symbol", "200");
    k.SetAnsiString("Nazwa", "Rozrachunki");
  });
  // Account 01 is a child of 200, so its paths run through its parent.
  auto& sub = Stored<TKonto>(&top, "01", [](TKonto& k) {
    k.SetAnsiString("Symbol", "01");
    k.SetAnsiString("Nazwa", "Dostawcy");
  });
  TNode* docs = FTree->GetNode(Node(103), "Dokumenty", false, false);
  auto& fresh = Stored<TDokumentKR>(docs, "kr0");
  // For a document with no accounts set, every line from 1 to kLines has no debit account, a zero
  // amount and empty texts in all four families on both sides.
  for (int n = 1; n <= TDokumentKR::kLines; ++n) {
    EXPECT_EQ(fresh.GetKontoDt(n), nullptr);
    EXPECT_EQ(fresh.GetDouble("Kwota" + std::to_string(n)), 0);
    for (const char* family : {"SymbolKonta", "NazwaKonta", "SciezkaKonta", "SciezkaNazwKonta"})
      for (const char* side : {"Dt", "Ct"})
        EXPECT_EQ(fresh.GetAnsiString(family + std::string(side) + std::to_string(n)), "");
  }
  auto& doc = Stored<TDokumentKR>(docs, "kr1", [&](TDokumentKR& d) {
    d.SetKontoDt(20, sub);
    d.SetKontoCt(20, top);
    d.SetDouble("Kwota20", 99);
  });
  EXPECT_EQ(doc.GetKontoDt(20), &sub);
  // The path texts join the symbols or names from the top account down with "/".
  EXPECT_EQ(doc.GetAnsiString("SciezkaKontaDt20"), "200/01");
  EXPECT_EQ(doc.GetAnsiString("SciezkaNazwKontaDt20"), "Rozrachunki/Dostawcy");
  EXPECT_EQ(doc.GetAnsiString("SymbolKontaCt20"), "200");
  EXPECT_EQ(doc.GetAnsiString("NazwaKontaCt20"), "Rozrachunki");
  EXPECT_EQ(doc.GetAnsiString("NazwaKontaDt19"), "");
}

TEST_F(ComposedTextsTest, TaxAdvancePeriodsFollowThe25thRule) {
  struct TCase {
    int Y, M, D;
    int Rok, Miesiac;
  };
  // These rows cover the January wrap (24th and 25th), a day early in the month and the last day
  // of the year.
  const TCase cases[] = {{2011, 1, 24, 2010, 12}, {2011, 1, 25, 2011, 1}, {2011, 4, 1, 2011, 3},
                         {2011, 12, 31, 2011, 12}};
  TNode* owner = Node(40);
  for (const TCase& c : cases) {
    TManualClock clock(EncodeDate(c.Y, c.M, c.D));
    // The manual clock stays in effect for as long as use exists, which is the body of one
    // iteration.
    const TScopedInstall<IClock*> use = InstallClock(&clock);
    std::unique_ptr<TNodeSet> set = ChildrenOf(*owner);
    auto* pit = TNode::New<TPITZaliczka>(*set, nullptr, "p", owner);
    auto* ryczalt = TNode::New<TRyczaltZaliczka>(*set, nullptr, "r", owner);
    EXPECT_EQ(pit->FRok, c.Rok) << c.D << "." << c.M;
    EXPECT_EQ(pit->FMiesiac, c.Miesiac) << c.D << "." << c.M;
    // The rule sits in the shared base TZaliczkaNaPodatek, so the lump-sum record gets the same
    // month.
    EXPECT_EQ(ryczalt->FMiesiac, c.Miesiac);
  }
  TPITZaliczka pit;
  pit.FRok = 2011;
  pit.FMiesiac = 3;
  EXPECT_EQ(pit.GetAnsiString("RokMiesiac"), "2011/03");
  EXPECT_EQ(pit.GetAnsiString("MiesiacStr"), "03");
  EXPECT_EQ(pit.GetNodeDescription(), "Zaliczka PIT za 2011/03");
  TRyczaltZaliczka ryczalt;
  ryczalt.FRok = 2011;
  ryczalt.FMiesiac = 11;
  EXPECT_EQ(ryczalt.GetNodeDescription(), "Zaliczka Ryczałt za 2011/11");
}

TEST_F(ComposedTextsTest, OfficeTextsAndAddressLines) {
  auto& firm = As<TKlient>(1);
  // The firm's office texts come from the referenced office node, fixture node 30.
  EXPECT_EQ(firm.GetAnsiString("UrzadSkarbowyStr"), "Urząd Skarbowy Warszawa-Śródmieście");
  EXPECT_EQ(firm.GetAnsiString("UrzadSkarbowyKod"), "1438");
  EXPECT_EQ(firm.GetAnsiString("UrzadSkarbowyAdresStr"), "Urząd Skarbowy Warszawa-Śródmieście, 00-013 Warszawa, Lindleya 14");
  EXPECT_EQ(firm.GetAnsiString("UrzadSkarbowyNaczelnikAdresStr"),
            "Naczelnik Urzędu Skarbowego Warszawa-Śródmieście, 00-013 Warszawa, Lindleya 14");
  EXPECT_EQ(firm.UrzadSkarbowyNode(), Node(30));
  // Without an office, and with a reference to a missing one: empty texts, no node.
  EXPECT_EQ(firm.GetAnsiString("OFUrzadSkarbowyStr"), "");
  EXPECT_EQ(firm.OFUrzadSkarbowyNode(), nullptr);
  std::unique_ptr<TNodeSet> set = TNodeSet::CreateRoots(FTree.get());
  auto* other = TNode::New<TKlient>(*set, nullptr, "Inna", nullptr);
  other->FUrzadSkarbowy.SetID(DomainFixtureID(424242));
  // A reference to a missing office gives empty texts and no node, the same as having no office at
  // all.
  EXPECT_EQ(other->GetAnsiString("UrzadSkarbowyStr"), "");
  EXPECT_EQ(other->GetAnsiString("UrzadSkarbowyNaczelnikAdresStr"), "");
  EXPECT_EQ(other->UrzadSkarbowyNode(), nullptr);

  TUrzadSkarbowy office;
  office.FNazwa = "US";
  office.FKod = "00-013";
  office.FPoczta = "Warszawa";
  office.FDom = "14";
  // With no street, the street and the house are still joined by a space, which leaves two spaces
  // before "14".
  EXPECT_EQ(office.GetAnsiString("UrzadSkarbowyAdresStr"), "US, 00-013 Warszawa,  14");
}

TEST_F(ComposedTextsTest, Shares) {
  auto& share = As<TUdzial>(41);
  EXPECT_EQ(share.GetNodeDescription(), "Udział w Firma Testowa");
  // The place of business reads from the company as the code, the post office, then the street and
  // house.
  EXPECT_EQ(share.GetAnsiString("MiejsceProwadzenia"), "00-001 Warszawa, Długa 5");
  EXPECT_EQ(share.GetAnsiString("NIP"), "5260001246");
  EXPECT_EQ(share.Firma(), Node(1));
  // The percentage has two decimals and a comma as decimal separator, followed by " %".
  EXPECT_EQ(share.GetAnsiString("ShareStr"), "100,00 %");
  EXPECT_TRUE(share.GetBoolean("Now100Percent"));
  EXPECT_EQ(As<TUdzialowiec>(40).GetAnsiString("UdzialyWFirmachIDS"), GUIDToString(DomainFixtureID(1)));

  // The clock stands at noon, and today is the date alone, so the time part cannot affect the
  // bounds.
  TManualClock clock(EncodeDate(2026, 6, 15) + 0.5);
  const TScopedInstall<IClock*> use = InstallClock(&clock);
  const TDate today = EncodeDate(2026, 6, 15);
  struct TCase {
    TDate Start, End;
    bool Now;
  };
  // A zero bound is open. The end date counts as included, so a share ending today, or starting
  // and ending today, is current. A share that ended yesterday or starts tomorrow is not.
  const TCase cases[] = {{0, 0, true}, {0, today - 1, false}, {today + 1, 0, false}, {0, today, true},
                         {today, today, true}};
  for (const TCase& c : cases) {
    TUdzial u;
    u.FStartDate = c.Start;
    u.FEndDate = c.End;
    u.FShare = 100;
    EXPECT_EQ(u.GetBoolean("Now"), c.Now) << c.Start << " " << c.End;
  }
  TUdzial u;
  u.FShare = 99.99;
  // Now100Percent needs a share of exactly 100, so 99.99 fails.
  EXPECT_FALSE(u.GetBoolean("Now100Percent"));
  u.FShare = 12.5;
  EXPECT_EQ(u.GetAnsiString("ShareStr"), "12,50 %");
  u.FShare = 0;
  EXPECT_EQ(u.GetAnsiString("ShareStr"), "0,00 %");
  EXPECT_EQ(u.GetAnsiString("StartDateStr"), "");
  // Open bounds read as 1900-01-01 and 3000-01-01, so the income aggregator can compare the dates
  // without a zero case.
  EXPECT_EQ(u.GetDate("StartDateVal"), EncodeDate(1900, 1, 1));
  EXPECT_EQ(u.GetDate("EndDateVal"), EncodeDate(3000, 1, 1));
  u.FEndDate = EncodeDate(2026, 2, 3);
  // A set date is written in year-month-day form.
  EXPECT_EQ(u.GetAnsiString("EndDateStr"), "2026-02-03");
  // A share whose company is gone: empty texts, no company.
  u.FCompany.LoadID(DomainFixtureID(424242));
  // With the company gone, the name reads empty and Firma gives nullptr.
  EXPECT_EQ(u.GetAnsiString("Nazwa"), "");
  EXPECT_EQ(u.Firma(), nullptr);
}

}  // namespace
}  // namespace kv::test
