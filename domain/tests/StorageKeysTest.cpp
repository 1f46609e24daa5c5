// Storage keys: every property of the table is written under its key (odd ones included) and reads back the
// same after the page file is closed and opened again.
#include "domain/Dokument.h"
#include "domain/Ewidencje.h"
#include "domain/Klient.h"
#include "domain/Udzialy.h"
#include "domain/Zaliczki.h"
#include "domain/tests/DomainTestFixture.h"
#include "engine/DataPacket.h"
#include "engine/OXNClassInfo.h"

namespace kv::test {
namespace {

// The fixture is DomainTest unchanged. It supplies the tree, Record, ReopenTree and
// ExpectStoredUnderKeysAndReadBack used below.
class StorageKeysTest : public DomainTest {};

TEST_F(StorageKeysTest, EveryPropertyIsStoredUnderItsKeyAndReadsBack) {
  // Each row gives a class, a property by its published name, the key it must be stored under, and
  // a value. A key need only be unique within its class: "D" is Rok for TRok, WylaczZDochodu for
  // TKonto and ZDom for TOsobaFizyczna. Keys can be single letters, digits ("2", "3", "6"), short
  // codes, or the property's own name. AutoNumeracjaFakturOstatniMiesiac is given an int16_t
  // value, so the value's type matches the property.
  const TKeyCase cases[] = {
      {&TRok::StaticClass, "Rok", "D", Variant(2031)},
      {&TRok::StaticClass, "PierwszyNumerWRoku", "H", Variant(5)},
      {&TRok::StaticClass, "ZapasOtwarcia", "A", Variant(12.5)},
      {&TRok::StaticClass, "ZapasZamkniecia", "B", Variant(7.25)},
      {&TRok::StaticClass, "UwzglednijZapasy", "C", Variant(true)},
      {&TRok::StaticClass, "DomyslnaStawkaRyczaltu", "G", Variant(8.5)},
      {&TRok::StaticClass, "VATOdliczenieCzesciowe", "E", Variant(true)},
      {&TRok::StaticClass, "VATOdliczenieCzescioweProcent", "F", Variant(60.0)},
      {&TRok::StaticClass, "FormaEwidencji", "FormaEwidencji", Variant(2)},
      {&TRok::StaticClass, "DrukujZapasOtwarcia", "DrukujZapasOtwarcia", Variant(true)},
      {&TMiesiac::StaticClass, "Miesiac", "Miesiac", Variant(7)},
      {&TKonto::StaticClass, "Symbol", "S", Variant("200")},
      {&TKonto::StaticClass, "Nazwa", "N", Variant("Rozrachunki")},
      {&TKonto::StaticClass, "Typ", "T", Variant(4)},
      {&TKonto::StaticClass, "TypDziedziczony", "X", Variant(true)},
      {&TKonto::StaticClass, "WylaczZDochodu", "D", Variant(true)},
      {&TKonto::StaticClass, "TypKontaKontrahenta", "Z", Variant(2)},
      {&TKonto::StaticClass, "KNazwa", "K", Variant("Hurtownia")},
      {&TKonto::StaticClass, "KDom", "F", Variant("12")},
      {&TKonto::StaticClass, "KUlica", "U", Variant("Polna")},
      {&TKonto::StaticClass, "KLokal", "L", Variant("3")},
      {&TKonto::StaticClass, "KMsc", "M", Variant("Ząbki")},
      {&TKonto::StaticClass, "KPoczta", "P", Variant("Warszawa")},
      {&TKonto::StaticClass, "KKod", "KKod", Variant("05-091")},
      {&TKonto::StaticClass, "OtwarcieCt", "OtwarcieCt", Variant(100.0)},
      {&TRejestrVAT::StaticClass, "Nazwa", "Nazwa", Variant("Zakupy")},
      {&TRejestrVAT::StaticClass, "Typ", "T", Variant(3)},
      {&TDokumentKPiR::StaticClass, "SymbolTyp", "T", Variant("FV")},
      {&TDokumentKPiR::StaticClass, "SymbolPrefix", "X", Variant("A/")},
      {&TDokumentKPiR::StaticClass, "Symbol", "S", Variant("12")},
      {&TDokumentKPiR::StaticClass, "SymbolSufix", "Y", Variant("/2026")},
      {&TDokumentKPiR::StaticClass, "LP", "G", Variant(17)},
      {&TDokumentKPiR::StaticClass, "LPFrozen", "F", Variant(true)},
      {&TDokumentKPiR::StaticClass, "Opis", "O", Variant("Sprzedaż")},
      {&TDokumentKPiR::StaticClass, "KNazwa", "N", Variant("Odbiorca")},
      {&TDokumentKPiR::StaticClass, "KNIP", "I", Variant("5260001246")},
      {&TDokumentKPiR::StaticClass, "KUlica", "U", Variant("Długa")},
      {&TDokumentKPiR::StaticClass, "KDom", "A", Variant("5")},
      {&TDokumentKPiR::StaticClass, "KLokal", "L", Variant("3")},
      {&TDokumentKPiR::StaticClass, "KKod", "K", Variant("00-001")},
      {&TDokumentKPiR::StaticClass, "KMsc", "M", Variant("Ząbki")},
      {&TDokumentKPiR::StaticClass, "KPoczta", "P", Variant("Warszawa")},
      {&TDokumentKPiR::StaticClass, "MiejsceUzytkowaniaWyposazenia", "MUW", Variant("Biuro")},
      {&TDokumentKPiR::StaticClass, "PrzyczynaLikwidacjiWyposazenia", "PLW", Variant("Zużycie")},
      {&TDokumentKPiR::StaticClass, "TypDokumentu", "TypDokumentu", Variant(5)},
      {&TDokumentKPiR::StaticClass, "TypDokumentuVAT", "TypDokumentuVAT", Variant(1)},
      {&TDokumentKPiR::StaticClass, "Netto23", "N23", Variant(100.0)},
      {&TDokumentKPiR::StaticClass, "Netto22", "N22", Variant(10.0)},
      {&TDokumentKPiR::StaticClass, "Netto3", "N3", Variant(3.0)},
      {&TDokumentKPiR::StaticClass, "Netto0", "N0", Variant(50.0)},
      {&TDokumentKPiR::StaticClass, "NettoZW", "NZW", Variant(40.0)},
      {&TDokumentKPiR::StaticClass, "VAT23", "V23", Variant(23.0)},
      {&TDokumentKPiR::StaticClass, "VAT5", "V5", Variant(0.5)},
      {&TDokumentKPiR::StaticClass, "SprzedazNieudokumentowana", "SN", Variant(1000.0)},
      {&TDokumentKPiR::StaticClass, "PrzebiegWartosc", "PW", Variant(123.4)},
      {&TDokumentKPiR::StaticClass, "NettoBO", "NettoBO", Variant(9.0)},
      {&TDokumentKPiR::StaticClass, "VATBO", "VATBO", Variant(2.07)},
      {&TDokumentKPiR::StaticClass, "Kolumna", "J", Variant(7)},
      {&TDokumentKPiR::StaticClass, "Wartosc", "W", Variant(123.0)},
      {&TDokumentKPiR::StaticClass, "Kolumna2", "2", Variant(8)},
      {&TDokumentKPiR::StaticClass, "Wartosc2", "3", Variant(45.0)},
      {&TDokumentKPiR::StaticClass, "K16", "6", Variant(16.0)},
      {&TDokumentKPiR::StaticClass, "KU", "KU", Variant("uwagi")},
      {&TDokumentR::StaticClass, "Wartosc", "W", Variant(1500.0)},
      {&TDokumentR::StaticClass, "StawkaRyczaltu", "SR", Variant(8.5)},
      {&TDokumentKR::StaticClass, "Kwota1", "K1", Variant(1.0)},
      {&TDokumentKR::StaticClass, "Kwota7", "K7", Variant(77.0)},
      {&TDokumentKR::StaticClass, "Kwota20", "K20", Variant(20.0)},
      {&TPITZaliczka::StaticClass, "Rok", "R", Variant(2011)},
      {&TPITZaliczka::StaticClass, "Miesiac", "M", Variant(3)},
      {&TPITZaliczka::StaticClass, "OkresZaliczki", "O", Variant(1)},
      {&TPITZaliczka::StaticClass, "TypPodatku", "TypPodatku", Variant(1)},
      {&TPITZaliczka::StaticClass, "PodatedOdPodstawy", "PodatedOdPodstawy", Variant(190.0)},
      {&TPITZaliczka::StaticClass, "SumaZaliczekOdPoczatkuRoku", "SumaZaliczekOdPoczatkuRoku", Variant(400.0)},
      {&TRyczaltZaliczka::StaticClass, "SpoleczneDoOdliczenia", "A", Variant(1.0)},
      {&TRyczaltZaliczka::StaticClass, "ZdrowotneDoOdliczenia", "B", Variant(2.0)},
      {&TRyczaltZaliczka::StaticClass, "SpoleczneOdliczone", "S", Variant(3.0)},
      {&TRyczaltZaliczka::StaticClass, "ZdrowotneOdliczone", "Z", Variant(4.0)},
      {&TRyczaltZaliczka::StaticClass, "InneOdliczeniaOdPrzychodu", "I", Variant(5.0)},
      {&TRyczaltZaliczka::StaticClass, "InneOdliczeniaOdPrzychoduDoOdliczenia", "D", Variant(6.0)},
      {&TRyczaltZaliczka::StaticClass, "InneOdliczeniaOdPodatku", "J", Variant(7.0)},
      {&TRyczaltZaliczka::StaticClass, "InneOdliczeniaOdPodatkuDoOdliczenia", "F", Variant(8.0)},
      {&TRyczaltZaliczka::StaticClass, "Przychod", "P", Variant(9.0)},
      {&TRyczaltZaliczka::StaticClass, "Zaliczka", "Q", Variant(10.0)},
      {&TRyczaltZaliczka::StaticClass, "PrzychodPoOdliczeniach", "W", Variant(11.0)},
      {&TRyczaltZaliczka::StaticClass, "ZaliczkaPoOdliczeniach", "E", Variant(12.0)},
      {&TRyczaltZaliczka::StaticClass, "ZaliczkaDoWplaty", "C", Variant(13.0)},
      {&TRyczaltZaliczka::StaticClass, "Uwagi", "U", Variant("uwagi")},
      {&TRyczaltZaliczka::StaticClass, "OkresZaliczki", "OkresZaliczki", Variant(1)},
      {&TKlient::StaticClass, "FakturySposobWyliczaniaVAT", "FSW", Variant(1)},
      {&TKlient::StaticClass, "UwzglednijIndywidualneListyPlac", "UI", Variant(false)},
      {&TKlient::StaticClass, "AutoNumeracjaFakturTrybNumerowania", "AN1", Variant(2)},
      {&TKlient::StaticClass, "AutoNumeracjaFakturNastepnyNumerWMiesiacu", "AN2", Variant(4)},
      {&TKlient::StaticClass, "AutoNumeracjaFakturNastepnyNumerWRoku", "AN3", Variant(40)},
      {&TKlient::StaticClass, "AutoNumeracjaFakturPrefiks", "AN4", Variant("FV/")},
      {&TKlient::StaticClass, "AutoNumeracjaFakturSufiks", "AN5", Variant("/K")},
      {&TKlient::StaticClass, "AutoNumeracjaFakturOstatniMiesiac", "AN6", Variant(int16_t(11))},
      {&TKlient::StaticClass, "AutoNumeracjaFakturOstatniRok", "AN7", Variant(2025)},
      {&TKlient::StaticClass, "PrecyzjaFaktur", "PF", Variant(3)},
      {&TKlient::StaticClass, "DrukujKazdyRejestrOdNowejStrony", "RN", Variant(true)},
      {&TKlient::StaticClass, "DrukujKolumneKPiRUwagi", "DU", Variant(true)},
      {&TKlient::StaticClass, "Klient", "Klient", Variant(false)},
      {&TKlient::StaticClass, "PKD1", "PKD1", Variant("62.01.Z")},
      {&TKlient::StaticClass, "OFObywatelstwo", "OFObywatelstwo", Variant("polskie")},
      {&TKlient::StaticClass, "OFPlec", "OFPlec", Variant(2)},
      {&TKlient::StaticClass, "TrybNumerowania", "TrybNumerowania", Variant(1)},
      {&TOsobaFizyczna::StaticClass, "NazwiskoPanienskie", "FP", Variant("Nowak")},
      {&TOsobaFizyczna::StaticClass, "PESEL", "FL", Variant("44051401458")},
      {&TOsobaFizyczna::StaticClass, "NrDowodu", "FND", Variant("ABC123456")},
      {&TOsobaFizyczna::StaticClass, "Paszport", "FPS", Variant("EA1234567")},
      {&TOsobaFizyczna::StaticClass, "Obywatelstwo", "FO", Variant("polskie")},
      {&TOsobaFizyczna::StaticClass, "ImieOjca", "FIO", Variant("Adam")},
      {&TOsobaFizyczna::StaticClass, "ImieMatki", "FIM", Variant("Ewa")},
      {&TOsobaFizyczna::StaticClass, "MiejsceUrodzenia", "FU", Variant("Radom")},
      {&TOsobaFizyczna::StaticClass, "Plec", "FPL", Variant(1)},
      {&TOsobaFizyczna::StaticClass, "BankKraj", "BK", Variant("PL")},
      {&TOsobaFizyczna::StaticClass, "ZUlica", "U", Variant("Zameldowania")},
      {&TOsobaFizyczna::StaticClass, "ZDom", "D", Variant("1")},
      {&TOsobaFizyczna::StaticClass, "ZLokal", "L", Variant("2")},
      {&TOsobaFizyczna::StaticClass, "ZMiejscowosc", "M", Variant("Kielce")},
      {&TOsobaFizyczna::StaticClass, "ZKod", "K", Variant("25-001")},
      {&TOsobaFizyczna::StaticClass, "ZPoczta", "P", Variant("Kielce")},
      {&TOsobaFizyczna::StaticClass, "ZGmina", "G", Variant("Kielce")},
      {&TOsobaFizyczna::StaticClass, "ZPowiat", "O", Variant("kielecki")},
      {&TOsobaFizyczna::StaticClass, "ZWojewodztwo", "W", Variant("świętokrzyskie")},
      {&TOsobaFizyczna::StaticClass, "ZKraj", "R", Variant("Polska")},
      {&TOsobaFizyczna::StaticClass, "Ulica", "Ulica", Variant("Mieszkalna")},
      {&TOsobaFizyczna::StaticClass, "Imie", "Imie", Variant("Jan")},
      {&TOsobaFizyczna::StaticClass, "Kod", "Kod", Variant("00-001")},
      {&TUrzadSkarbowy::StaticClass, "KodUrzedu", "J", Variant("1438")},
      {&TUrzadSkarbowy::StaticClass, "Nazwa", "X", Variant("US Warszawa")},
      {&TUrzadSkarbowy::StaticClass, "KontoPIT", "Y", Variant("PIT")},
      {&TUrzadSkarbowy::StaticClass, "KontoCIT", "C", Variant("CIT")},
      {&TUrzadSkarbowy::StaticClass, "KontoVAT", "V", Variant("VAT")},
      {&TUrzadSkarbowy::StaticClass, "KontoInneDochody", "Q", Variant("inne")},
      {&TUrzadSkarbowy::StaticClass, "Naczelnik", "Naczelnik", Variant("Naczelnik")},
      {&TUrzadSkarbowy::StaticClass, "Ulica", "U", Variant("Lindleya")},
      {&TZUS::StaticClass, "Nazwa", "X", Variant("ZUS Oddział")},
      {&TUzytkownik::StaticClass, "Login", "Login", Variant("jan")},
      {&TUzytkownik::StaticClass, "ZUlica", "U", Variant("Zameldowania")},
      {&TUdzialowiec::StaticClass, "UlgaPodatkowa", "UP", Variant(false)},
      {&TUdzialowiec::StaticClass, "Klient", "Klient", Variant(false)},
      {&TUdzialowiec::StaticClass, "ZUlica", "U", Variant("Zameldowania")},
      {&TUdzialowiec::StaticClass, "PESEL", "FL", Variant("44051401458")},
      {&TUdzial::StaticClass, "Share", "Share", Variant(12.5)},
      {&TDziennik::StaticClass, "Nazwa", "Nazwa", Variant("Dziennik")},
  };
  // The whole table is passed as one array, whose size is deduced, so a row added above is checked
  // with no further change.
  ExpectStoredUnderKeysAndReadBack(cases);
}

// Double-entry lines are numbered, and each line's debit account, credit account and amount go
// under D, C and K followed by the line number.
TEST_F(StorageKeysTest, DoubleEntryLinesAreStoredUnderLetterAndLineNumber) {
  // The nodes are created in a set of root nodes over the fixture's tree, so applying that set
  // stores them.
  std::unique_ptr<TNodeSet> roots = TNodeSet::CreateRoots(FTree.get());
  auto* konto = TNode::New<TKonto>(*roots, nullptr, "K1", nullptr);
  konto->SetAnsiString("Symbol", "200");
  auto* doc = TNode::New<TDokumentKR>(*roots, nullptr, "KR", nullptr);
  doc->SetKontoDt(7, *konto);
  doc->SetKontoCt(7, *konto);
  doc->SetDouble("Kwota7", 70);
  TDataPacket packet;
  // Record writes the document into a packet without storing it, so the keys it produces can be
  // inspected.
  Record(*doc, packet);
  for (const char* key : {"D7", "C7", "K7"}) EXPECT_TRUE(packet.FieldExists(key)) << key;
  // Lines never filled are not written. K20 is absent here even though Kwota20 has that key when
  // it is set.
  EXPECT_FALSE(packet.FieldExists("D1"));
  EXPECT_FALSE(packet.FieldExists("K20"));
  // The ID is taken now because resetting the set and reopening the tree invalidate the node
  // pointers.
  const TGUID id = doc->ID();
  roots->ApplyUpdates(true);
  // The set is released before the tree is reopened. The stored document is then fetched again by
  // its ID.
  roots.reset();
  ReopenTree();
  auto& stored = dynamic_cast<TDokumentKR&>(*FTree->GetNode(id, false, false));
  EXPECT_EQ(stored.GetAnsiString("SymbolKontaDt7"), "200");
  EXPECT_EQ(stored.GetAnsiString("SymbolKontaCt7"), "200");
  EXPECT_EQ(stored.GetDouble("Kwota7"), 70);
  EXPECT_EQ(stored.GetAnsiString("SymbolKontaDt8"), "");
}

// NettoNP and NettoBO are tied: setting NettoNP also sets FNettoBO, matching the two names the
// setter reports in SettersTest.
TEST_F(StorageKeysTest, NettoNPIsStoredBesideNettoBOAndARecordWithoutItKeepsNettoBO) {
  std::unique_ptr<TNodeSet> roots = TNodeSet::CreateRoots(FTree.get());
  auto* doc = TNode::New<TDokumentVAT>(*roots, nullptr, "D", nullptr);
  doc->SetDouble("NettoNP", 12.5);
  EXPECT_EQ(doc->FNettoBO, 12.5);
  TDataPacket packet;
  // Both keys are written, so a reader that knows only NettoBO still finds the amount.
  Record(*doc, packet);
  EXPECT_TRUE(packet.FieldExists("NettoNP"));
  EXPECT_TRUE(packet.FieldExists("NettoBO"));
  // A record that has NettoBO and no NettoNP.
  TDataPacket old;
  // A packet is built by hand holding one node with NettoBO only, as a record written without
  // NettoNP would be.
  old.BeginNode(doc->ID(), "D");
  old.WriteDouble("NettoBO", 7.5);
  old.EndNode();
  // The packet is positioned on its first node before RefreshContent reads from it.
  old.OpenFirstNode();
  // A second document, "E", loads the hand-made record. Its ID differs from the one in the packet.
  auto* loaded = TNode::New<TDokumentVAT>(*roots, nullptr, "E", nullptr);
  loaded->RefreshContent(old);
  EXPECT_EQ(loaded->FNettoBO, 7.5);
  // With no NettoNP key in the record, NettoNP reads the 7.5 loaded for NettoBO instead of staying
  // at zero.
  EXPECT_EQ(loaded->GetDouble("NettoNP"), 7.5);
}

}  // namespace
}  // namespace kv::test
