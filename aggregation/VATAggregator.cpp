// The VAT aggregator's tree (VATAggregator.h).
#include "aggregation/VATAggregator.h"

#include <memory>
#include <string>
#include <unordered_map>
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

// One rate entry: its name, its code, its sort position once it is a totals row (0: the tree's default), and
// its slot among the rate nodes a parent keeps.
struct TRateEntry {
  std::string_view Name;
  double Code;
  int16_t SortPos;
  int Slot;
};

// The rates in the order they are tested (5 before 6), with their index in the document's rate arrays.
struct TSingleRate {
  TRateEntry Entry;
  int Index;
};
constexpr TSingleRate kSingleRates[] = {{{"23", 23, 0, 0}, 0}, {{"22", 22, 0, 1}, 1}, {{"8", 8, 0, 2}, 2},
                                        {{"7", 7, 0, 3}, 3},    {{"5", 5, 0, 4}, 5},    {{"6", 6, 0, 5}, 4},
                                        {{"3", 3, 0, 6}, 6}};
constexpr TRateEntry kZero{"0", 0, 0, 7}, kZW{"ZW", -1, 0, 8}, kBO{"BO", -2, 0, 9}, kNP{"NP", -2, 0, 10},
    kRazemRate{kRazem, -1000, TVATAggregator::kRazemSortPos, 11},
    kRazemBO{"RAZEMBO", -1001, TVATAggregator::kRazemBOSortPos, 12},
    kRazemZakup{"RAZEMZAKUP", -1002, TVATAggregator::kRazemZakupSortPos, 13},
    kRazemZakupBO{"RAZEMZAKUPBO", -1003, TVATAggregator::kRazemZakupBOSortPos, 14};
constexpr int kSlots = 15;

// A rate node with its three amounts nodes, found once.
struct TRateNodes {
  TDataTreeNode* Rate = nullptr;
  TDataTreeNode* Amount[3] = {};
};

// A parent of rate nodes (a register, a direction's or a register type's total) with the rate nodes found.
struct TRateParent {
  TDataTreeNode* Node = nullptr;
  TRateNodes Rates[kSlots];

  void Apply(const TRateEntry& e, double netto, double vat, double brutto) {
    TRateNodes& r = Rates[e.Slot];
    if (r.Rate == nullptr) {
      r.Rate = Node->GetChild(e.Name);
      if (r.Rate == nullptr) r.Rate = new TDataTreeNode(Node, ftDouble, Variant(e.Code), e.Name);
      static constexpr std::string_view kAmounts[3] = {"Netto", "VAT", "Brutto"};
      for (int i = 0; i < 3; ++i) {
        r.Amount[i] = r.Rate->GetChild(kAmounts[i]);
        if (r.Amount[i] == nullptr) r.Amount[i] = new TDataTreeNode(r.Rate, ftCurrency, Variant(Currency{}), kAmounts[i]);
      }
    }
    const double add[3] = {netto, vat, brutto};
    for (int i = 0; i < 3; ++i) r.Amount[i]->SetValue(Variant(r.Amount[i]->Value().AsDouble() + add[i]));
    if (e.SortPos != 0) r.Rate->SetSortPos(e.SortPos);
  }
};

// What one Calc keeps found: each register's node and its type, each direction's and register type's total.
class TVATTreeBuilder {
 public:
  explicit TVATTreeBuilder(TDataTree& tree) : FRoot(tree.Root()) {
    for (std::string_view name : {kSprzedaz, kZakup, kZakupST})
      new TDataTreeNode(FRoot, ftAnsiString, Variant::AnsiString(std::string(name)), name);
  }

  void Add(const TDokumentVAT& doc) {
    if (doc.FTypDokumentuVAT == TTypDokumentuVAT::tdvNieVAT) return;
    TRegister* reg = Register(doc);
    if (reg == nullptr) return;
    TRateParent* parents[3] = {&reg->Node, nullptr, nullptr};
    auto apply = [&](const TRateEntry& e, double netto, double vat, double brutto) {
      if (parents[1] == nullptr) {
        parents[1] = &Total(reg->Direction);
        parents[2] = &Total(reg->Type);
      }
      for (TRateParent* parent : parents) parent->Apply(e, netto, vat, brutto);
    };

    const TDokumentVAT::TSplit split = doc.Split();
    const double* s = split.Slot;
    using D = TDokumentVAT;
    for (const TSingleRate& r : kSingleRates) {
      const double netto = s[D::fNettoZO + r.Index], vat = s[D::fVATZO + r.Index];
      if (netto != 0 || vat != 0) apply(r.Entry, netto, vat, s[D::fBruttoZO + r.Index]);
    }
    if (doc.FNetto0 != 0) apply(kZero, doc.FNetto0, 0, doc.FNetto0);
    if (doc.FNettoZW != 0) apply(kZW, doc.FNettoZW, 0, doc.FNettoZW);
    const bool purchase = reg->Purchase;
    const double nettoNP = doc.GetNettoNP();
    const double nBO = s[D::sNettoBOiStruktura], vBO = s[D::sVATBOiStruktura], bBO = s[D::sBruttoBOiStruktura];
    if (purchase && (nBO != 0 || vBO != 0)) apply(kBO, nBO, vBO, bBO);
    if (!purchase && nettoNP != 0) apply(kNP, nettoNP, 0, nettoNP);
    if (s[D::sNettoZO] != 0 || s[D::sVATZO] != 0 || s[D::sBruttoZO] != 0)
      apply(kRazemRate, s[D::sNettoZO], s[D::sVATZO], s[D::sBruttoZO]);
    if (!purchase && nettoNP != 0) apply(kRazemRate, nettoNP, 0, nettoNP);
    if (!purchase) return;
    if (nBO != 0 || vBO != 0 || bBO != 0) apply(kRazemBO, nBO, vBO, bBO);
    if (s[D::sNettoZakupZO] != 0 || s[D::sVATZakupZO] != 0 || s[D::sBruttoZakupZO] != 0)
      apply(kRazemZakup, s[D::sNettoZakupZO], s[D::sVATZakupZO], s[D::sBruttoZakupZO]);
    const double nZB = s[D::sNettoZakupBOStruktura], vZB = s[D::sVATZakupBOStruktura];
    const double bZB = s[D::sBruttoZakupBOStruktura];
    if (nZB != 0 || vZB != 0 || bZB != 0) apply(kRazemZakupBO, nZB, vZB, bZB);
  }

 private:
  struct TRegister {
    TRateParent Node;
    TDataTreeNode* Direction = nullptr;  // the direction node, parent of the register node
    TDataTreeNode* Type = nullptr;       // TR_<n>
    bool Purchase = false;
  };

  // The register of the document with its nodes (made on its first document); nullptr when the document has
  // no register type (no register, or one that no longer exists).
  TRegister* Register(const TDokumentVAT& doc) {
    const TGUID id = doc.FRejestrVATRef.ID();
    const auto found = FRegisters.find(id);
    if (found != FRegisters.end()) return found->second.get();
    std::unique_ptr<TRegister>& reg = FRegisters[id];
    const TTypVAT typ = doc.GetTypVAT();
    if (typ == TTypVAT::tvNieZdefiniowane) return nullptr;
    reg = std::make_unique<TRegister>();
    reg->Purchase = IsPurchase(typ);
    reg->Direction = FRoot->GetChild(Direction(typ));
    const std::string trName = "TR_" + std::to_string(static_cast<int>(typ));
    reg->Type = FRoot->GetChild(trName);
    if (reg->Type == nullptr) reg->Type = new TDataTreeNode(FRoot, 0, trName);
    const std::string name = GUIDToString(id);
    TDataTreeNode* node = reg->Direction->GetChild(name);
    if (node == nullptr) node = new TDataTreeNode(reg->Direction, 0, name);
    node->SetGUID(id);
    node->SetDescription({});
    node->SetValue(Variant::AnsiString(doc.GetRejestrVATStr()));
    reg->Node.Node = node;
    return reg.get();
  }

  // The "RAZEM" below a direction or a register type, made with its sort position on first use.
  TRateParent& Total(TDataTreeNode* parent) {
    TRateParent& total = FTotals[parent];
    if (total.Node == nullptr) total.Node = TotalNode(parent, kRazem, TVATAggregator::kRazemSortPos);
    return total;
  }

  TDataTreeNode* FRoot;
  std::unordered_map<TGUID, std::unique_ptr<TRegister>> FRegisters;
  std::unordered_map<const TDataTreeNode*, TRateParent> FTotals;
};

}  // namespace

void TVATAggregator::Calc() {
  TAggregator::Calc();
  TVATTreeBuilder builder(*FDataTree);
  TNodeSet& docs = *Docs();
  docs.Filters().SetEnumFilter(1, {static_cast<uint16_t>(TTypDokumentuVAT::tdvVAT)}, "TypDokumentuVAT");
  for (int i = 0, n = docs.Count(); i < n; ++i) builder.Add(static_cast<const TDokumentVAT&>(*docs.GetVisibleNode(i)));
}

}  // namespace kv
