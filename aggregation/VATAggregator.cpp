// The VAT aggregator's tree (VATAggregator.h).
#include "aggregation/VATAggregator.h"

#include <string>
#include <string_view>

#include "domain/Dokument.h"
#include "engine/OXNTypes.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetFilters.h"

namespace kv {

namespace {

constexpr std::string_view kSprzedaz = "Sprzedaż", kZakup = "Zakup", kZakupST = "ZakupST", kRazem = "RAZEM";

std::string_view Direction(TTypVAT typ) {
  switch (typ) {
    case TTypVAT::tvZakup:
    case TTypVAT::tvZakupStrukturaSprzedazy: return kZakup;
    case TTypVAT::tvZakupSrodkiTrwale:
    case TTypVAT::tvZakupSrodkiTrwaleStrukturaSprzedazy: return kZakupST;
    default: return kSprzedaz;
  }
}

bool IsPurchase(TTypVAT typ) {
  const auto t = static_cast<int>(typ);
  return t >= 2 && t <= 5;
}

// The child Name of Parent; made with SortPos when missing.
TDataTreeNode* TotalNode(TDataTreeNode* parent, std::string_view name, int16_t sortPos) {
  if (TDataTreeNode* node = parent->GetChild(name)) return node;
  auto* node = new TDataTreeNode(parent, 0, name);
  node->SetSortPos(sortPos);
  return node;
}

TDataTreeNode* AmountNode(TDataTreeNode* rate, std::string_view name) {
  if (TDataTreeNode* node = rate->GetChild(name)) return node;
  return new TDataTreeNode(rate, ftCurrency, Variant(Currency{}), name);
}

void AddTo(TDataTreeNode* node, double amount) { node->SetValue(Variant(node->Value().AsDouble() + amount)); }

// One rate entry: a name, its code, its sort position once it is a totals row.
struct TRateEntry {
  std::string_view Name;
  double Code;
  int16_t SortPos;  // 0: the tree's default
};

void Apply(TDataTreeNode* parent, const TRateEntry& e, double netto, double vat, double brutto) {
  TDataTreeNode* rate = parent->GetChild(e.Name);
  if (rate == nullptr) rate = new TDataTreeNode(parent, ftDouble, Variant(e.Code), e.Name);
  TDataTreeNode* n = AmountNode(rate, "Netto");
  TDataTreeNode* v = AmountNode(rate, "VAT");
  TDataTreeNode* b = AmountNode(rate, "Brutto");
  AddTo(n, netto);
  AddTo(v, vat);
  AddTo(b, brutto);
  if (e.SortPos != 0) rate->SetSortPos(e.SortPos);
}

// The rates in the order they are tested (5 before 6), with their index in the document's rate arrays.
struct TSingleRate {
  std::string_view Name;
  double Code;
  int Index;
};
constexpr TSingleRate kSingleRates[] = {{"23", 23, 0}, {"22", 22, 1}, {"8", 8, 2}, {"7", 7, 3},
                                        {"5", 5, 5},   {"6", 6, 4},   {"3", 3, 6}};

}  // namespace

void TVATAggregator::Calc() {
  TAggregator::Calc();
  TDataTree& tree = *FDataTree;
  for (std::string_view name : {kSprzedaz, kZakup, kZakupST})
    new TDataTreeNode(tree.Root(), ftAnsiString, Variant::AnsiString(std::string(name)), name);
  TNodeSet& docs = *FDocs;
  docs.Filters().SetEnumFilter(1, {static_cast<uint16_t>(TTypDokumentuVAT::tdvVAT)}, "TypDokumentuVAT");
  for (int i = 0, n = docs.Count(); i < n; ++i)
    AddDocument(dynamic_cast<const TDokumentVAT&>(*docs.GetVisibleNode(i)));
}

void TVATAggregator::AddDocument(const TDokumentVAT& doc) {
  const TTypVAT typ = doc.GetTypVAT();
  if (typ == TTypVAT::tvNieZdefiniowane || doc.FTypDokumentuVAT == TTypDokumentuVAT::tdvNieVAT) return;
  TDataTreeNode* root = FDataTree->Root();
  TDataTreeNode* direction = root->GetChild(Direction(typ));
  const std::string trName = "TR_" + std::to_string(static_cast<int>(typ));
  TDataTreeNode* tr = root->GetChild(trName);
  if (tr == nullptr) tr = new TDataTreeNode(root, 0, trName);

  const TGUID registerID = doc.FRejestrVATRef.ID();
  const std::string registerName = GUIDToString(registerID);
  TDataTreeNode* reg = direction->GetChild(registerName);
  if (reg == nullptr) reg = new TDataTreeNode(direction, 0, registerName);
  reg->SetGUID(registerID);
  reg->SetDescription({});
  reg->SetValue(Variant::AnsiString(doc.GetRejestrVATStr()));

  TDataTreeNode* parents[3] = {reg, nullptr, nullptr};
  auto apply = [&](const TRateEntry& e, double netto, double vat, double brutto) {
    if (parents[1] == nullptr) {
      parents[1] = TotalNode(direction, kRazem, kRazemSortPos);
      parents[2] = TotalNode(tr, kRazem, kRazemSortPos);
    }
    for (TDataTreeNode* parent : parents) Apply(parent, e, netto, vat, brutto);
  };

  const TDokumentVAT::TSplit split = doc.Split();
  const double* s = split.Slot;
  for (const TSingleRate& r : kSingleRates) {
    const double netto = s[TDokumentVAT::fNettoZO + r.Index], vat = s[TDokumentVAT::fVATZO + r.Index];
    if (netto != 0 || vat != 0) apply({r.Name, r.Code, 0}, netto, vat, s[TDokumentVAT::fBruttoZO + r.Index]);
  }
  if (doc.FNetto0 != 0) apply({"0", 0, 0}, doc.FNetto0, 0, doc.FNetto0);
  if (doc.FNettoZW != 0) apply({"ZW", -1, 0}, doc.FNettoZW, 0, doc.FNettoZW);
  const bool purchase = IsPurchase(typ);
  const double nettoNP = doc.GetNettoNP();
  using D = TDokumentVAT;
  const double nBO = s[D::sNettoBOiStruktura], vBO = s[D::sVATBOiStruktura], bBO = s[D::sBruttoBOiStruktura];
  if (purchase && (nBO != 0 || vBO != 0)) apply({"BO", -2, 0}, nBO, vBO, bBO);
  if (!purchase && nettoNP != 0) apply({"NP", -2, 0}, nettoNP, 0, nettoNP);
  const TRateEntry razem{kRazem, -1000, kRazemSortPos};
  if (s[D::sNettoZO] != 0 || s[D::sVATZO] != 0 || s[D::sBruttoZO] != 0)
    apply(razem, s[D::sNettoZO], s[D::sVATZO], s[D::sBruttoZO]);
  if (!purchase && nettoNP != 0) apply(razem, nettoNP, 0, nettoNP);
  if (!purchase) return;
  if (nBO != 0 || vBO != 0 || bBO != 0) apply({"RAZEMBO", -1001, kRazemBOSortPos}, nBO, vBO, bBO);
  if (s[D::sNettoZakupZO] != 0 || s[D::sVATZakupZO] != 0 || s[D::sBruttoZakupZO] != 0)
    apply({"RAZEMZAKUP", -1002, kRazemZakupSortPos}, s[D::sNettoZakupZO], s[D::sVATZakupZO], s[D::sBruttoZakupZO]);
  const double nZB = s[D::sNettoZakupBOStruktura], vZB = s[D::sVATZakupBOStruktura], bZB = s[D::sBruttoZakupBOStruktura];
  if (nZB != 0 || vZB != 0 || bZB != 0) apply({"RAZEMZAKUPBO", -1003, kRazemZakupBOSortPos}, nZB, vZB, bZB);
}

}  // namespace kv
