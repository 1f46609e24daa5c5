// Fiscal years, months, accounts, VAT registers and the container nodes (Ewidencje.h).
#include "domain/Ewidencje.h"

#include <algorithm>

#include "core/Clock.h"
#include "core/DateUtils.h"
#include "core/Exceptions.h"
#include "domain/DomainServices.h"
#include "domain/Klient.h"
#include "engine/OXNExcept.h"
#include "nodesets/DBTree.h"
#include "vx/DataTree.h"
#include "vx/VXLibNumbers.h"

namespace kv {

// ---- containers ----------------------------------------------------------------------------------------------

void TEwidencje::CreateSections() {
  // Each section's own class decides what it adds below it: TEwidencjeVAT's CreateSections adds
  // "RejestryVAT" under "VAT", while TEwidencjeLata, a plain container, adds nothing of its own.
  CreateSection("Lata", TEwidencjeLata::StaticClass());
  CreateSection("VAT", TEwidencjeVAT::StaticClass());
}

// The registers' section is made as a plain TNode rather than TRejestryVAT, so it shows the node's
// own description, not the fixed caption "Rejestry VAT".
void TEwidencjeVAT::CreateSections() { CreateSection("RejestryVAT", TNode::StaticClass()); }

// Each of TFaktury, TSTSrodkiTrwale and TPlace gets a "Forms" section of its own, all of class
// TForms.
void TFaktury::CreateSections() {
  CreateSection("Jednostki", TFakturyJednostki::StaticClass());
  CreateSection("Produkty", TProdukty::StaticClass());
  CreateSection("Kontrahenci", TFakturyKontrahenci::StaticClass());
  CreateSection("Forms", TForms::StaticClass());
}

void TSTSrodkiTrwale::CreateSections() { CreateSection("Forms", TForms::StaticClass()); }

void TPlace::CreateSections() {
  CreateSection("Pracownicy", TPracownicy::StaticClass());
  CreateSection("Forms", TForms::StaticClass());
  CreateSection("PlaceLata", TPlaceLata::StaticClass());
}

// ---- TRok --------------------------------------------------------------------------------------------------------

void TRok::DeclareProperties(OXNProperties<TRok>& p) {
  // Rok is the only member here with a setter, so a change made through the property goes through
  // SetRok. The Default values below (1, 3.0, false, 100.0) are the same ones InitNewNode puts
  // into a new year.
  p.Member("Rok", &TRok::FRok, &TRok::SetRok).Alias("D");
  // As names the enumeration that RegisterDBTypes registers from DomainEnums; its identifiers and
  // captions are the values this member takes.
  p.Member("FormaEwidencji", &TRok::FFormaEwidencji).As("TFormaEwidencji");
  p.Member("TrybNumerowania", &TRok::FTrybNumerowania).As("TTrybNumerowania");
  p.Member("PierwszyNumerWRoku", &TRok::FPierwszyNumerWRoku).Alias("H").Default(1);
  p.Member("ZapasOtwarcia", &TRok::FZapasOtwarcia).Alias("A");
  p.Member("ZapasZamkniecia", &TRok::FZapasZamkniecia).Alias("B");
  p.Member("UwzglednijZapasy", &TRok::FUwzglednijZapasy).Alias("C");
  p.Member("DrukujZapasOtwarcia", &TRok::FDrukujZapasOtwarcia);
  p.Member("DomyslnaStawkaRyczaltu", &TRok::FDomyslnaStawkaRyczaltu).Alias("G").Default(3.0);
  p.Member("VATOdliczenieCzesciowe", &TRok::FVATOdliczenieCzesciowe).Alias("E").Default(false);
  p.Member("VATOdliczenieCzescioweProcent", &TRok::FVATOdliczenieCzescioweProcent).Alias("F").Default(100.0);
  // Przychody, Koszty and Dochod have no field or setter: each read goes to Income(), which
  // computes all three together and reuses them for ten seconds.
  p.Property("Przychody", &TRok::GetPrzychody);
  p.Property("Koszty", &TRok::GetKoszty);
  p.Property("Dochod", &TRok::GetDochod);
}

// A new year takes the current calendar year: if today falls in year N, FRok is N.
void TRok::InitNewNode() {
  TNode::InitNewNode();
  int year = 0, month = 0, day = 0;
  DecodeDate(Today(), year, month, day);
  FRok = year;
  FFormaEwidencji = TFormaEwidencji::NieznanaForma;
  // The numbering mode is copied from the nearest TKlient above; when none is found (null), the
  // year numbers monthly.
  auto* company = dynamic_cast<TKlient*>(FindAncestor(*this, TKlient::StaticClass(), false));
  FTrybNumerowania = company ? company->FTrybNumerowania : TTrybNumerowania::tnMiesieczne;
  FPierwszyNumerWRoku = 1;
  FZapasOtwarcia = FZapasZamkniecia = 0;
  FUwzglednijZapasy = FDrukujZapasOtwarcia = false;
  FDomyslnaStawkaRyczaltu = 3.0;
  FVATOdliczenieCzesciowe = false;
  FVATOdliczenieCzescioweProcent = 100.0;
}

void TRok::CreateSections() { CreateSection("Konta", TKonta::StaticClass()); }

void TRok::SetRok(int32_t value) { SetField(FRok, value, "Rok"); }

namespace {
// An empty or null value reads as 0.0 instead of being converted.
double RootDouble(const TDataTree& tree, const char* name) {
  const Variant v = tree.Get(name);
  return v.IsEmptyOrNull() ? 0.0 : v.AsDouble();
}
}  // namespace

// Builds a new aggregator on each call and reads all six figures from the root of the tree that
// CalcIncome returns. The year totals and the M figures come from the same pass; TMiesiac::Income
// asks for one month and uses only the M figures.
TMonthsIncome TRok::CalcMonthsIncome(int firstMonth, int lastMonth, TIncomeCache* months) const {
  TMonthsIncome result;
  // With true, a missing company is an error rather than null, which the ID() call below depends
  // on.
  TNode* company = FindAncestor(*this, TFirma::StaticClass(), true);
  TBaseDBTree& tree = DomainTree(*this, "TRok.CalcMonthsIncome");
  const TDomainAggregators& makers = DomainAggregators();
  if (!makers.MakeFirmaAggregator)
    throw OXNException("TRok.CalcMonthsIncome: agregator firmy nie jest zainstalowany.");
  // The unique_ptr frees the aggregator on return and also when OpenMonths, CalcIncome or
  // MonthFigures raises.
  std::unique_ptr<IFirmaAggregator> aggregator = makers.MakeFirmaAggregator(tree);
  aggregator->OpenMonths(company->ID(), FRok, firstMonth, lastMonth);
  const TDataTree& figures = aggregator->CalcIncome();
  result.Przychody = RootDouble(figures, "Przychody");
  result.Koszty = RootDouble(figures, "Koszty");
  result.Dochod = RootDouble(figures, "Dochod");
  result.PrzychodyM = RootDouble(figures, "PrzychodyM");
  result.KosztyM = RootDouble(figures, "KosztyM");
  result.DochodM = RootDouble(figures, "DochodM");
  // The loop is clamped to 1..12, so months needs 13 entries (index 12 is written, 0 never is).
  // For example, 0..14 fills months 1..12 and 5..3 fills none. Computed takes MonthFigures'
  // result, so a month the aggregator did not keep stays uncomputed.
  if (months != nullptr)
    for (int m = std::max(firstMonth, 1); m <= std::min(lastMonth, 12); ++m)
      months[m].Computed = aggregator->MonthFigures(m, months[m].Przychody, months[m].Koszty, months[m].Dochod);
  return result;
}

const TIncomeCache& TRok::Income() const {
  // The tick is in milliseconds, the unit of kLifetimeMs. Fresh subtracts unsigned values, so the
  // age stays right when the counter wraps: a Tick of 4294967000 and a now of 200 give 496 ms,
  // which is still fresh.
  const uint32_t now = GetTickCount();
  if (!FIncome.Fresh(now)) {
    // One pass over the year's documents gives the year's figures and, when the aggregator keeps them, its
    // months' figures too: a list of the year and its months then reads every document once.
    TIncomeCache months[13];
    const TMonthsIncome figures = CalcMonthsIncome(1, 12, months);
    FIncome.Przychody = figures.Przychody;
    FIncome.Koszty = figures.Koszty;
    FIncome.Dochod = figures.Dochod;
    // The stamp is the time taken before the pass, so a slow computation counts against its own
    // ten seconds.
    FIncome.Tick = now;
    FIncome.Computed = true;
    // Only direct TMiesiac children with a month of 1..12 take the pass's figures. A month the
    // aggregator did not keep keeps its own cache and computes alone when it is next read. Two
    // children with the same FMiesiac get the same figures.
    for (int i = 0, n = ChildCount(); i < n; ++i) {
      auto* month = dynamic_cast<TMiesiac*>(GetChild(i));
      if (month == nullptr || month->FMiesiac < 1 || month->FMiesiac > 12) continue;
      const TIncomeCache& kept = months[month->FMiesiac];
      if (!kept.Computed) continue;
      // The whole cache is copied, Computed included, and the tick restamped, so the month's next
      // read within ten seconds runs no pass of its own.
      month->FIncome = kept;
      month->FIncome.Tick = now;
    }
  }
  return FIncome;
}

// ---- TMiesiac ------------------------------------------------------------------------------------------------------

void TMiesiac::DeclareProperties(OXNProperties<TMiesiac>& p) {
  // SetMiesiac reports both Miesiac and the derived MiesiacStr; the other five properties are
  // read-only.
  p.Member("Miesiac", &TMiesiac::FMiesiac, &TMiesiac::SetMiesiac);
  p.Property("MiesiacStr", &TMiesiac::GetMiesiacStr);
  p.Property("Rok", &TMiesiac::GetRok);
  p.Property("Przychody", &TMiesiac::GetPrzychody);
  p.Property("Koszty", &TMiesiac::GetKoszty);
  p.Property("Dochod", &TMiesiac::GetDochod);
}

// Only FMiesiac is set: a new month is the current calendar month, for example 3 when today is in
// March.
void TMiesiac::InitNewNode() {
  TNode::InitNewNode();
  int year = 0, month = 0, day = 0;
  DecodeDate(Today(), year, month, day);
  FMiesiac = month;
}

void TMiesiac::CreateSections() {
  CreateSection("Dokumenty", TDokumenty::StaticClass());
  CreateSection("Przebiegi", TPrzebiegiPojazdow::StaticClass());
}

// The edit is begun before the field changes. MiesiacStr is reported too because it derives from
// FMiesiac. The value is not range-checked: a month outside 1..12 is stored, and TRok::Income then
// passes it over.
void TMiesiac::SetMiesiac(int32_t value) {
  BeginEdit(true);
  FMiesiac = value;
  FieldChanged("Miesiac");
  FieldChanged("MiesiacStr");
}

std::string TMiesiac::GetMiesiacStr() const { return VXLib::PolishMonthName(FMiesiac); }

// Looks only at the direct parent, while RokNode searches further up. A month placed under
// anything but a TRok raises here.
int32_t TMiesiac::GetRok() const {
  auto* year = dynamic_cast<TRok*>(Parent());
  if (year == nullptr) throw EInvalidCast();
  return year->FRok;
}

// The static_cast relies on FindAncestor, asked for TRok's class with true, returning a TRok and
// not null.
TRok& TMiesiac::RokNode() const {
  return static_cast<TRok&>(*FindAncestor(*this, TRok::StaticClass(), true));
}

const TIncomeCache& TMiesiac::Income() const {
  const uint32_t now = GetTickCount();
  if (!FIncome.Fresh(now)) {
    // A one-month pass with no months array. When the year has just pushed figures into this
    // cache, this branch is not reached.
    const TMonthsIncome figures = RokNode().CalcMonthsIncome(FMiesiac, FMiesiac);
    FIncome.Przychody = figures.PrzychodyM;
    FIncome.Koszty = figures.KosztyM;
    FIncome.Dochod = figures.DochodM;
    FIncome.Tick = now;
    FIncome.Computed = true;
  }
  return FIncome;
}

// ---- TKonto --------------------------------------------------------------------------------------------------------

void TKonto::DeclareProperties(OXNProperties<TKonto>& p) {
  p.Member("Symbol", &TKonto::FSymbol).Alias("S");
  p.Member("Nazwa", &TKonto::FNazwa).Alias("N");
  p.Member("Typ", &TKonto::FTyp).As("TTypKonta").Alias("T");
  p.Member("TypDziedziczony", &TKonto::FTypDziedziczony).Alias("X");
  p.Member("WylaczZDochodu", &TKonto::FWylaczZDochodu).Alias("D");
  p.Member("TypKontaKontrahenta", &TKonto::FTypKontaKontrahenta).As("TTypKontaKontrahenta").Alias("Z");
  p.Member("OtwarcieDt", &TKonto::FOtwarcieDt);
  p.Member("OtwarcieCt", &TKonto::FOtwarcieCt);
  p.Member("KNazwa", &TKonto::FKNazwa).Alias("K");
  p.Member("KNIP", &TKonto::FKNIP);
  p.Member("KUlica", &TKonto::FKUlica).Alias("U");
  p.Member("KDom", &TKonto::FKDom).Alias("F");
  p.Member("KLokal", &TKonto::FKLokal).Alias("L");
  p.Member("KMsc", &TKonto::FKMsc).Alias("M");
  p.Member("KKod", &TKonto::FKKod);
  p.Member("KPoczta", &TKonto::FKPoczta).Alias("P");
  p.Member("KKraj", &TKonto::FKKraj);
  p.Member("PoprzedniRok", &TKonto::FPoprzedniRok).Alias("R");
  p.Property("Sciezka", &TKonto::GetSciezka);
  p.Property("SciezkaNazw", &TKonto::GetSciezkaNazw);
}

std::string TKonto::GetSciezka() const {
  // Recurses through TKonto parents only and stops at the first other parent, such as the "Konta"
  // section: account 201 under account 20 gives "20/201".
  if (const auto* parent = dynamic_cast<const TKonto*>(Parent())) return parent->GetSciezka() + "/" + FSymbol;
  return FSymbol;
}

std::string TKonto::GetSciezkaNazw() const {
  // The same walk over names. An empty name still adds its "/": an unnamed parent above "Kasa"
  // gives "/Kasa".
  if (const auto* parent = dynamic_cast<const TKonto*>(Parent())) return parent->GetSciezkaNazw() + "/" + FNazwa;
  return FNazwa;
}

// ---- TRejestrVAT ---------------------------------------------------------------------------------------------------

void TRejestrVAT::DeclareProperties(OXNProperties<TRejestrVAT>& p) {
  // Nazwa is also the register's node name and description, so changing it renames the register in
  // the tree. Typ takes the TTypVAT values 0 to 15.
  p.Member("Nazwa", &TRejestrVAT::FNazwa);
  p.Member("Typ", &TRejestrVAT::FTyp).As("TTypVAT").Alias("T");
  p.Member("RejestrVATStrukturyRef", &TRejestrVAT::FRejestrVATStrukturyRef);
}

}  // namespace kv
