// TDokumentVAT (Dokument.h): amounts by rate, the register, the deduction split by the sales structure and
// the split of undocumented sales by the purchase structure.
#include <string>

#include "domain/Dokument.h"
#include "domain/DomainServices.h"
#include "domain/Ewidencje.h"
#include "domain/Klient.h"
#include "engine/DataPacket.h"
#include "engine/OXNExcept.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetFilters.h"
#include "core/Money.h"

namespace kv {

namespace {

// A share of an amount in grosze, exactly (core/Money.h).
double SharePercent(double amount, double percent) { return Money::Percent(amount, percent, 2); }

// Turns a rate index into the text of that rate from kVATRates. Property names such as "Netto"
// plus that text are built from it.
std::string RateText(int r) { return std::to_string(kVATRates[static_cast<size_t>(r)]); }

// The divisors that take a gross amount back to its net at each rate.
constexpr double kGrossFactor[kVATRateCount] = {1.23, 1.22, 1.08, 1.07, 1.06, 1.05, 1.03};

// The names of the split's slots after the six families.
constexpr const char* kSplitTotalNames[] = {
    "NettoDoOdliczenia", "VATDoOdliczenia",   "BruttoDoOdliczenia",  "NettoNieDoOdliczenia", "VATNieDoOdliczenia",
    "BruttoNieDoOdliczenia", "NettoZO",       "VATZO",               "BruttoZO",             "NettoZakupZO",
    "VATZakupZO",        "BruttoZakupZO",     "NettoZakupBOStruktura", "VATZakupBOStruktura", "BruttoZakupBOStruktura",
    "NettoBOiStruktura", "VATBOiStruktura",   "BruttoBOiStruktura"};
// Every slot from sNettoDoOdliczenia up to sSlotCount needs exactly one name here, because
// DeclareProperties indexes this array by s − sNettoDoOdliczenia. Adding a slot without a name
// stops the build.
static_assert(std::size(kSplitTotalNames) == TDokumentVAT::sSlotCount - TDokumentVAT::sNettoDoOdliczenia);

}  // namespace

// The names follow the order of the t constants, so kTotalNames[t] is the name under which
// GetTotal(t) is registered.
const char* const TDokumentVAT::kTotalNames[tTotalCount] = {
    "Netto",    "VAT",       "Brutto",    "BruttoBO",    "NettoZNP",      "VATZNP",       "BruttoZNP",    "NettoZBO",
    "VATZBO",   "BruttoZBO", "NettoZakup", "VATZakup",   "BruttoZakup",   "NettoZakupBO", "VATZakupBO",   "BruttoZakupBO"};

void TDokumentVAT::DeclareProperties(OXNProperties<TDokumentVAT>& p) {
  using D = TDokumentVAT;
  p.Member("DataVAT", &D::FDataVAT).As("TDateTime").Alias("E").Desc("Data VAT");
  p.Member("RejestrVATRef", &D::FRejestrVATRef).Alias("R").Desc("Rejestr VAT");
  p.Property("TypVAT", &D::GetTypVAT).As("TTypVAT").Alias("V").Desc("Typ VAT");
  // One stored net field per rate, named by the rate's text. For example, index 0 becomes "Netto"
  // + RateText(0), with alias "N" + RateText(0).
  for (int r = 0; r < kVATRateCount; ++r)
    p.Member("Netto" + RateText(r), &D::FNetto, size_t(r)).Alias("N" + RateText(r)).Desc("Netto " + RateText(r) + "%");
  p.Member("Netto0", &D::FNetto0).Alias("N0").Desc("Netto 0%");
  p.Member("NettoZW", &D::FNettoZW).Alias("NZW").Desc("Netto ZW");
  for (int r = 0; r < kVATRateCount; ++r)
    p.Member("VAT" + RateText(r), &D::FVAT, size_t(r)).Alias("V" + RateText(r)).Desc("VAT " + RateText(r) + "%");
  // NettoNP is a second name of NettoBO with a record field of its own; it comes first so that NettoBO,
  // read after it, wins for a record that lacks NettoNP (reading an absent field writes its default through
  // the setter, which would clear NettoBO).
  p.Property("NettoNP", &D::GetNettoNP, &D::SetNettoNP);
  p.Member("NettoBO", &D::FNettoBO);
  p.Member("VATBO", &D::FVATBO);
  p.Member("SprzedazNieudokumentowana", &D::FSprzedazNieudokumentowana).Alias("SN");
  p.Member("PrzebiegWartosc", &D::FPrzebiegWartosc).Alias("PW");
  p.Member("PojazdID", &D::FPojazdID).Alias("PI");

  // Gross per rate and the totals are calculated rather than stored. Each name passes its index to
  // the getter.
  for (int r = 0; r < kVATRateCount; ++r) p.Indexed("Brutto" + RateText(r), r, &D::GetBrutto);
  for (int t = 0; t < tTotalCount; ++t) p.Indexed(kTotalNames[t], t, &D::GetTotal);
  p.Property("KolumnaBP", &D::GetKolumnaBP).As("TKolumnyKPiR");
  p.Property("Kolumna2BP", &D::GetKolumna2BP).As("TKolumnyKPiR");
  p.Property("RejestrVATStr", &D::GetRejestrVATStr);
  p.Property("PojazdStr", &D::GetPojazdStr);
  static constexpr std::pair<const char*, const char*> kFamilies[] = {
      {"Netto", "ZO"}, {"VAT", "ZO"}, {"Brutto", "ZO"}, {"Netto", "BO"}, {"VAT", "BO"}, {"Brutto", "BO"}};
  // Family f at rate r passes f·kVATRateCount + r to GetSplitValue. For example, "VAT" +
  // RateText(2) + "ZO" (f = 1) passes kVATRateCount + 2.
  for (int f = 0; f < 6; ++f)
    for (int r = 0; r < kVATRateCount; ++r)
      p.Indexed(kFamilies[f].first + RateText(r) + kFamilies[f].second, f * kVATRateCount + r, &D::GetSplitValue);
  p.Property("VATOdliczanyStrukturaSprzedazy", &D::GetVATOdliczanyStrukturaSprzedazy);
  // The slots from sNettoDoOdliczenia onward take kSplitTotalNames in order, offset so that the
  // first of these slots gets the first name.
  for (int s = sNettoDoOdliczenia; s < sSlotCount; ++s)
    p.Indexed(kSplitTotalNames[s - sNettoDoOdliczenia], s, &D::GetSplitValue);
  p.Property("VATNaleznyObliczanyStrukturaZakupu", &D::GetVATNaleznyObliczanyStrukturaZakupu);
}

// DataVAT is written under "E" only when it differs from the document date. LoadExtraData falls
// back to that date when "E" is absent, so both cases round-trip.
void TDokumentVAT::SaveExtraData(TDataPacket& packet, bool withCalculated) {
  TDokument::SaveExtraData(packet, withCalculated);
  if (FDataVAT != FData) packet.WriteDate("E", FDataVAT);
}

void TDokumentVAT::LoadExtraData(TDataPacket& packet) {
  TDokument::LoadExtraData(packet);
  bool found = false;
  const TDateTime v = packet.ReadDate("E", found);
  FDataVAT = found ? v : FData;
}

// NettoNP and NettoBO read the same field, so a change is reported under both names.
void TDokumentVAT::SetNettoNP(double value) {
  BeginEdit(true);
  FNettoBO = value;
  FieldChanged("NettoBO");
  FieldChanged("NettoNP");
}

// The per-rate nets and VATs are summed once, then one total is picked. Example: nets 100, VAT 23,
// FNetto0 10, FNettoZW 5, FNettoBO 20, FVATBO 4. This gives tNetto 115, tBrutto 138, tBruttoZBO
// 162 and tNettoZakupBO 35.
double TDokumentVAT::GetTotal(int total) const {
  double netto7 = 0, vat7 = 0;
  for (int r = 0; r < kVATRateCount; ++r) {
    netto7 += FNetto[r];
    vat7 += FVAT[r];
  }
  const double netto = netto7 + FNetto0 + FNettoZW;
  const double brutto = netto7 + vat7 + FNetto0 + FNettoZW;
  const double bruttoBO = FNettoBO + FVATBO;
  switch (total) {
    case tNetto: return netto;
    case tVAT: return vat7;
    case tBrutto: return brutto;
    case tBruttoBO: return bruttoBO;
    case tNettoZNP: return netto + FNettoBO;
    case tVATZNP: return vat7;
    case tBruttoZNP: return brutto + FNettoBO;
    case tNettoZBO: return netto + FNettoBO;
    case tVATZBO: return vat7 + FVATBO;
    case tBruttoZBO: return brutto + bruttoBO;
    case tNettoZakup: return netto7;
    case tVATZakup: return vat7;
    case tBruttoZakup: return netto7 + vat7;
    case tNettoZakupBO: return FNetto0 + FNettoZW + FNettoBO;
    case tVATZakupBO: return FVATBO;
    case tBruttoZakupBO: return FNetto0 + FNettoZW + FNettoBO + FVATBO;
    // Any index outside the t constants gives 0 rather than raising.
    default: return 0;
  }
}

// Resolved quietly, so an empty ID or a missing register gives nullptr. The getters below turn
// that into the empty name or tvNieZdefiniowane.
TRejestrVAT* TDokumentVAT::GetRejestrVAT() const {
  return dynamic_cast<TRejestrVAT*>(FindNodeQuietly(*this, FRejestrVATRef.ID()));
}

std::string TDokumentVAT::GetRejestrVATStr() const {
  const TRejestrVAT* reg = GetRejestrVAT();
  return reg ? reg->FNazwa : std::string();
}

TTypVAT TDokumentVAT::GetTypVAT() const {
  const TRejestrVAT* reg = GetRejestrVAT();
  return reg ? reg->FTyp : TTypVAT::tvNieZdefiniowane;
}

std::string TDokumentVAT::GetPojazdStr() const {
  // A vehicle deleted since gives the empty text, as the office look-ups do: raising here made every list
  // showing the column unusable.
  const TNode* vehicle = FindNodeQuietly(*this, FPojazdID.ID());
  if (vehicle == nullptr || !vehicle->FieldExists("Nazwa")) return {};
  return vehicle->GetAnsiString("Nazwa");
}

// True only when the document is neither a sale nor an undocumented sale, its register is one of
// the two structure-of-sales purchase types, and its year has partial deduction set.
bool TDokumentVAT::GetVATOdliczanyStrukturaSprzedazy() const {
  if (FTypDokumentu == TTypDokumentu::tdSprzedaz || FTypDokumentu == TTypDokumentu::tdSprzedazNieudokumentowana)
    return false;
  const TRejestrVAT* reg = GetRejestrVAT();
  if (reg == nullptr ||
      (reg->FTyp != TTypVAT::tvZakupStrukturaSprzedazy && reg->FTyp != TTypVAT::tvZakupSrodkiTrwaleStrukturaSprzedazy))
    return false;
  return static_cast<TRok*>(FindAncestor(*this, TRok::StaticClass(), true))->FVATOdliczenieCzesciowe;
}

// Fills the split slots. With the sales-structure deduction, each per-rate net and VAT and the
// purchase totals are cut into a p% ZO share and a (100 − p)% BO share. Otherwise everything goes
// to ZO, and the BO and non-deductible slots are not written here.
TDokumentVAT::TSplit TDokumentVAT::Split() const {
  TSplit s;
  double* v = s.Slot;
  const double nettoZakup = GetTotal(tNettoZakup);
  const double vat = GetTotal(tVAT);
  if (GetVATOdliczanyStrukturaSprzedazy()) {
    const double p = static_cast<TRok*>(FindAncestor(*this, TRok::StaticClass(), true))->FVATOdliczenieCzescioweProcent;
    for (int r = 0; r < kVATRateCount; ++r) {
      // Example: with p = 60 and FNetto[r] = 100.00, ZO gets 60.00 and BO gets 40.00. Each share
      // is taken separately to 2 places.
      v[fNettoZO + r] = SharePercent(FNetto[r], p);
      v[fNettoBO + r] = SharePercent(FNetto[r], 100 - p);
      v[fVATZO + r] = SharePercent(FVAT[r], p);
      v[fVATBO + r] = SharePercent(FVAT[r], 100 - p);
    }
    v[sNettoDoOdliczenia] = SharePercent(nettoZakup, p);
    v[sNettoNieDoOdliczenia] = SharePercent(nettoZakup, 100 - p);
    v[sVATDoOdliczenia] = SharePercent(vat, p);
    v[sVATNieDoOdliczenia] = SharePercent(vat, 100 - p);
  } else {
    for (int r = 0; r < kVATRateCount; ++r) {
      v[fNettoZO + r] = FNetto[r];
      v[fVATZO + r] = FVAT[r];
    }
    v[sNettoDoOdliczenia] = nettoZakup;
    v[sVATDoOdliczenia] = vat;
  }
  // Gross per rate and the ZO purchase sums are built from the slots just written, so they follow
  // the shares rather than the stored amounts.
  for (int r = 0; r < kVATRateCount; ++r) {
    v[fBruttoZO + r] = v[fNettoZO + r] + v[fVATZO + r];
    v[fBruttoBO + r] = v[fNettoBO + r] + v[fVATBO + r];
    v[sNettoZakupZO] += v[fNettoZO + r];
    v[sVATZakupZO] += v[fVATZO + r];
    v[sBruttoZakupZO] += v[fBruttoZO + r];
  }
  v[sBruttoDoOdliczenia] = v[sNettoDoOdliczenia] + v[sVATDoOdliczenia];
  v[sBruttoNieDoOdliczenia] = v[sNettoNieDoOdliczenia] + v[sVATNieDoOdliczenia];
  // The ZO net is the full net (including 0% and ZW) less the non-deductible share. For example,
  // tNetto 115 less 40 gives 75.
  v[sNettoZO] = GetTotal(tNetto) - v[sNettoNieDoOdliczenia];
  v[sVATZO] = vat - v[sVATNieDoOdliczenia];
  v[sBruttoZO] = v[sNettoZO] + v[sVATZO];
  // The non-deductible share is added to the stored BO-side totals (0%, ZW and BO).
  v[sNettoZakupBOStruktura] = GetTotal(tNettoZakupBO) + v[sNettoNieDoOdliczenia];
  v[sVATZakupBOStruktura] = GetTotal(tVATZakupBO) + v[sVATNieDoOdliczenia];
  v[sBruttoZakupBOStruktura] = GetTotal(tBruttoZakupBO) + v[sBruttoNieDoOdliczenia];
  v[sNettoBOiStruktura] = v[sNettoNieDoOdliczenia] + FNettoBO;
  v[sVATBOiStruktura] = v[sVATNieDoOdliczenia] + FVATBO;
  v[sBruttoBOiStruktura] = v[sNettoBOiStruktura] + v[sVATBOiStruktura];
  return s;
}

// Only an undocumented-sale document in an undocumented-sale register has a structure register,
// namely the one its FRejestrVATStrukturyRef names. Every other case, or a missing node, gives
// nullptr.
TRejestrVAT* TDokumentVAT::StructureRegister() const {
  if (FTypDokumentu != TTypDokumentu::tdSprzedazNieudokumentowana) return nullptr;
  const TRejestrVAT* reg = GetRejestrVAT();
  if (reg == nullptr || reg->FTyp != TTypVAT::tvSprzedazNieudokumentowana) return nullptr;
  return dynamic_cast<TRejestrVAT*>(FindNodeQuietly(*this, reg->FRejestrVATStrukturyRef.ID()));
}

bool TDokumentVAT::GetVATNaleznyObliczanyStrukturaZakupu() const { return StructureRegister() != nullptr; }

void TDokumentVAT::PrzeliczVATNaleznyStrukturaZakupu(TStrukturaZakupu& struktura) const {
  // Struktura is reset first, so each early return leaves it in its default state.
  struktura = TStrukturaZakupu{};
  const TRejestrVAT* structure = StructureRegister();
  if (structure == nullptr) return;
  const TDomainAggregators& makers = DomainAggregators();
  // Without an installed maker the split cannot be computed, so this throws instead of returning
  // an empty split.
  if (!makers.MakeVATAggregator)
    throw OXNException("TDokumentVAT.PrzeliczVATNaleznyStrukturaZakupu: agregator VAT nie jest zainstalowany.");
  std::unique_ptr<IVATAggregator> aggregator = makers.MakeVATAggregator(DomainTree(*this, "TDokumentVAT"));
  // Opens the document's own company and month. Per the interface, the two flags take in up to six
  // previous months and filter by DataVAT.
  aggregator->OpenMonth(Klient().ID(), GetRok(), GetMiesiac(), true, true);
  TNodeSet& docs = aggregator->Docs();
  const TGUID structureID = structure->ID();
  // Keeps only documents booked in the structure register. The filter gets the address of a local
  // that outlives the loop.
  docs.Filters().SetNodeRefFilter(&structureID, "RejestrVATRef");

  // The structure is summed in whole ten-thousandths and each share taken from it exactly (core/Money.h).
  Currency brutto[kVATRateCount] = {};
  Currency netto0, nettoZW, total;
  for (int i = 0; i < docs.Count(); ++i) {
    const auto* doc = dynamic_cast<const TDokumentVAT*>(docs.GetVisibleNode(i));
    // Nodes of other classes and non-VAT documents add nothing to the structure.
    if (doc == nullptr || doc->FTypDokumentuVAT == TTypDokumentuVAT::tdvNieVAT) continue;
    for (int r = 0; r < kVATRateCount; ++r) brutto[r] += Money::FromAmount(doc->GetBrutto(r));
    netto0 += Money::FromAmount(doc->FNetto0);
    nettoZW += Money::FromAmount(doc->FNettoZW);
    total += Money::FromAmount(doc->GetTotal(tBrutto));
  }
  // A structure with zero gross has nothing to share out. Struktura stays reset, and Share never
  // divides by zero.
  if (total.Value == 0) return;
  const Currency sale = Money::FromAmount(FSprzedazNieudokumentowana);
  for (int r = 0; r < kVATRateCount; ++r) {
    // The undocumented sale is shared in proportion to the rate's gross. Example: sale 1000.00,
    // rate gross 600, total 800 gives 750.00 gross. Divided by 1.23 and taken to 2 places, that is
    // a net of 609.76.
    const Currency gross = Money::Share(sale, brutto[r], total, 2);
    const Currency net = Money::Divide(gross, kGrossFactor[r], 2);
    struktura.Brutto[r] = gross.ToDouble();
    struktura.Netto[r] = net.ToDouble();
    // VAT is the gross less the net, so net plus VAT always equals the gross share exactly. In the
    // example that is 140.24.
    struktura.VAT[r] = (gross - net).ToDouble();
  }
  // The 0% and ZW shares carry no VAT and need no gross-to-net conversion.
  struktura.Netto0 = Money::Share(sale, netto0, total, 2).ToDouble();
  struktura.NettoZW = Money::Share(sale, nettoZW, total, 2).ToDouble();
}

}  // namespace kv
