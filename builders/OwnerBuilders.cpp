// The owner's declaration builders: PIT-5 and PIT-5L, PIT-36 and PIT-36L with PIT/B, PIT-28 with PIT-28A
// and PIT-28B, and their registration.
#include "builders/OwnerBuilders.h"

#include <array>
#include <functional>

#include "aggregation/OwnerAggregator.h"
#include "domain/Klient.h"
#include "domain/Udzialy.h"
#include "domain/Zadania.h"
#include "domain/Zaliczki.h"
#include "filled/FormReportAppendixes.h"
#include "filled/FormReportData.h"
#include "lists/Documents.h"
#include "node/FormNode.h"
#include "nodesets/DBTree.h"
#include "nodesets/NodeSet.h"
#include "vx/DataTree.h"

namespace kv {

namespace {

// Index into TPITZaliczka's FAmount that the PIT-36 advance loop reads for each month's advance.
constexpr int kNaleznaZaliczkaZaMiesiac = 22;  // TPITZaliczka::kAmountNames
// Index into TRyczaltZaliczka's FAmount that the PIT-28 loop reads for each month's lump-sum
// advance.
constexpr int kZaliczkaDoWplaty = 12;          // the last of TRyczaltZaliczka's amounts

// Closes the owner aggregator when the fill leaves, also through an exception.
struct TCloseOnExit {
  // Held by reference, so the builder must outlive the guard; the guards below are all locals of
  // the builder's own fill.
  TOwnerAggregatorBuilder& Builder;
  // Goes through CleanUpReporting, so a failing Close is only reported as a warning and the
  // exception that ends the fill, if any, reaches the caller.
  ~TCloseOnExit() {
    CleanUpReporting("TOwnerAggregatorBuilder.CloseAggregator", [this] { Builder.CloseAggregator(); });
  }
};

// The owner's section below the owner node exists (an owner without it has no records there).
bool HasSection(TBaseDBTree& tree, const TGUID& owner, const char* section) {
  // Both lookups must succeed: a missing owner node answers false before the section is looked up.
  TNode* node = tree.GetNode(owner, false, true);
  return node && tree.GetNode(node, section, false, true);
}

// The newest record of the set for the year and month: the one created last.
template <class T>
T* NewestRecord(TNodeSet* set, int year, int month) {
  // A null set, or no visible record of that year and month, gives nullptr; callers treat that as
  // an amount of 0.
  T* newest = nullptr;
  if (!set) return nullptr;
  for (int i = 0, n = set->Count(); i < n; ++i) {
    // dynamic_cast skips visible nodes of other types in the set.
    auto* r = dynamic_cast<T*>(set->GetVisibleNode(i));
    // The comparison is >=, so on equal creation times the record later in visible order wins.
    if (r && r->FRok == year && r->FMiesiac == month &&
        (!newest || r->CreationDateTime() >= newest->CreationDateTime()))
      newest = r;
  }
  return newest;
}

// The newest stored declaration of the owner whose ReportID contains the text, for the year and month.
OXNFormNode* NewestDeclaration(TNodeSet* set, std::string_view reportID, int year, int month) {
  // Same search as NewestRecord, but matched on FYear, FMonth and a case-insensitive "contains"
  // test of the ReportID.
  OXNFormNode* newest = nullptr;
  if (!set) return nullptr;
  for (int i = 0, n = set->Count(); i < n; ++i) {
    auto* node = dynamic_cast<OXNFormNode*>(set->GetVisibleNode(i));
    if (node && node->FYear == year && node->FMonth == month && ReportIDContains(node->FReportID, reportID) &&
        (!newest || node->CreationDateTime() >= newest->CreationDateTime()))
      newest = node;
  }
  return newest;
}

// "SumaZaliczekOdPoczatkuRok" of the declaration, opened as a fresh read-only copy.
double StoredAdvances(OXNDocuments& documents, OXNFormNode& node) {
  // The copy lives only for this call; when the node is not in one of the context's sets the form
  // is null and the result is 0.
  TReadOnlyDocument stored(documents, node);
  return stored.Form() ? stored.Form()->Fields().GetCurrency("SumaZaliczekOdPoczatkuRok") : 0;
}

// One share of the owner as the aggregator's "Udzialy" child gives it, with the business node.
struct TShareLine {
  const TDataTreeNode* Node = nullptr;
  TKlient* Klient = nullptr;  // nullptr when the business is gone
  double Udzial = 0;
  // Walks the path one backslash-separated name at a time: "Stawki\\8,5\\Wartosc" asks for the
  // child "Stawki", then "8,5", then "Wartosc". A missing child ends the walk with n null, and the
  // answer is 0; a null or empty value also reads 0.
  double Value(std::string_view path) const {
    const TDataTreeNode* n = Node;
    size_t start = 0;
    while (n && start <= path.size()) {
      const size_t end = path.find('\\', start);
      n = n->GetChild(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    if (!n || n->Value().IsNull() || n->Value().IsEmpty()) return 0;
    return n->Value().AsDouble();
  }
};

// One line per child of "Udzialy", in tree order. A child whose name is not a GUID, or whose GUID
// finds no TKlient, still gives a line with a null Klient and its own figures. No result tree or
// no "Udzialy" node gives an empty list.
std::vector<TShareLine> Shares(TBaseDBTree& tree, const TDataTree* result) {
  std::vector<TShareLine> lines;
  const TDataTreeNode* udzialy = result ? result->GetNode("Udzialy") : nullptr;
  for (const TDataTreeNode* c = udzialy ? udzialy->FirstChild() : nullptr; c; c = c->NextSibling()) {
    TShareLine line;
    line.Node = c;
    if (const std::optional<TGUID> id = TryStringToGUID(c->Name()))
      line.Klient = dynamic_cast<TKlient*>(tree.GetNode(*id, false, true));
    line.Udzial = line.Value("Udzial");
    lines.push_back(line);
  }
  return lines;
}

// A null client gives empty texts, so the fields of a vanished business are written empty rather
// than left as they were.
std::string Text(const TKlient* k, std::string TFirma::*member) { return k ? k->*member : std::string(); }
std::string AdresOf(const TKlient* k) { return k ? k->GetAdres() : std::string(); }
std::string RodzajOf(const TKlient* k) { return k ? k->PlainText("PodstawowyRodzajDzialalnosci") : std::string(); }

// Only the first two versions read advances from monthly declarations, and only "PIT36L_3" puts
// the first PIT/B group on the return itself. An empty tag picks only appendices without a tag.
constexpr std::array<TAnnualVersion, 12> kPIT36 = {{
    {"PIT36_10", "PIT5_15", "PITB_9", "PITBP", false},
    {"PIT36L_3", "PIT5L_3", "PITB_9", "PITBP", true},
    {"PIT36_12", "", "PITB_10", "PITBP", false},
    {"PIT36L_4", "", "PITB_10", "", false},
    {"PIT36_14", "", "PITB_10", "PITBP", false},
    {"PIT36_14_2009", "", "PITB_10", "PITBP", false},
    {"PIT36_16", "", "PITB_10", "PITBP", false},
    {"PIT36_17", "", "PITB_11", "PITBP", false},
    {"PIT36L_5", "", "PITB_10", "", false},
    {"PIT36L_5_2009", "", "PITB_10", "", false},
    {"PIT36L_6", "", "PITB_10", "", false},
    {"PIT36L_7", "", "PITB_11", "", false},
}};

constexpr std::array<TPIT28Version, 6> kPIT28 = {{
    {"PIT28_12_2006", "PIT28A_9", "PIT28B_9"},
    {"PIT28_13", "PIT28A_11", "PIT28B_10"},
    {"PIT28_14", "PIT28A_11", "PIT28B_10"},
    {"PIT28_14_2009", "PIT28A_11", "PIT28B_10"},
    {"PIT28_15", "PIT28A_12", "PIT28B_10"},
    {"PIT28_16", "PIT28A_13", "PIT28B_11"},
}};

// Exact, case-sensitive match on the ReportID; nullptr makes the fills stop right after the base
// update.
template <class V, size_t N>
const V* VersionOf(const std::array<V, N>& versions, std::string_view reportID) {
  for (const V& v : versions)
    if (reportID == v.ReportID) return &v;
  return nullptr;
}

}  // namespace

// ---- the aggregator base ---------------------------------------------------------------------------------

TOwnerAggregatorBuilder::~TOwnerAggregatorBuilder() {
  // The aggregator is released first, before the document context.
  FAgr.reset();  // the aggregator goes before the document context
  FDocuments.reset();
}

// Both read 0 until the aggregator has been made by a first fill.
int TOwnerAggregatorBuilder::Year() const { return FAgr ? FAgr->OpenedYear() : 0; }
int TOwnerAggregatorBuilder::Month() const { return FAgr ? FAgr->OpenedMonth() : 0; }

TOwnerAggregator& TOwnerAggregatorBuilder::EnsureAggregator() {
  // Dereferences Tree(); every caller has already returned when Tree() is null.
  if (!FAgr) FAgr = std::make_unique<TOwnerAggregator>(*Tree());
  return *FAgr;
}

void TOwnerAggregatorBuilder::CloseAggregator() {
  if (FAgr) FAgr->Close();
}

// Lump-sum figures are switched off before the months are opened; Calc runs last, on the months 1
// to month.
void TPIT5_Builder::OpenMonth(int year, int month) {
  TOwnerAggregator& a = EnsureAggregator();
  a.SetLiczRyczalt(false);
  a.OpenMonths(FOwnerID, year, 1, month);
  a.Calc();
}

void TPITRoczny_Builder::OpenYear(int year, bool ryczalt) {
  TOwnerAggregator& a = EnsureAggregator();
  a.OpenYear(FOwnerID, year);
  a.SetLiczRyczalt(ryczalt);
  a.Calc();
}

// ---- PIT-5 -----------------------------------------------------------------------------------------------

void TPIT5_G1_Builder::DoUpdateForm(OXNFormReportData& form, OXNFormActionReason reason,
                                    std::string_view changedField) {
  // The base fill runs first. Without an owner, without a tree, or with a zero month or year, only
  // the base fill is done.
  TPIT5_Builder::DoUpdateForm(form, reason, changedField);
  if (!HasContext() || !Tree()) return;
  TFormReportFields& f = form.Fields();
  const int month = f.GetInteger("Miesiac"), year = f.GetInteger("Rok");
  if (month == 0 || year == 0) return;
  // Exact ReportID test: only the linear form names its NIP field "FNIP".
  const bool linear = form.ReportID() == "PIT5L_3";
  const char* nipField = linear ? "FNIP" : "NIP";
  const std::string reportID = form.ReportID();
  {
    // Inner scope: the aggregator is closed as soon as the business lines are written, before the
    // stored documents are read, also when an exception leaves the loop.
    TCloseOnExit closing{*this};
    OpenMonth(year, month);
    int i = 0;
    for (const TShareLine& line : Shares(*Tree(), FAgr->DataTree())) {
      // i counts from 1, so the lines take field indices 1 to 4; a fifth share ends the loop.
      if (++i > 4) break;
      f.SetStrings(nipField, Text(line.Klient, &TFirma::FNIP), i);
      f.SetStrings("REGON", Text(line.Klient, &TFirma::FRegon), i);
      f.SetStrings("Nazwa", Text(line.Klient, &TFirma::FNazwa), i);
      f.SetStrings("MiejsceProwadzenia", AdresOf(line.Klient), i);
      f.SetDoubles("Udzial", line.Udzial, i);
      // Amounts are scaled by the share percentage: revenue 10000 at Udzial 50 gives 5000. The
      // PIT/B lines of PIT-36 write them unscaled.
      f.SetCurrencies("Przychod", line.Value("Przychody") * line.Udzial / 100, i);
      f.SetCurrencies("Koszty", line.Value("Koszty") * line.Udzial / 100, i);
    }
  }
  OXNDocuments& documents = *Documents();
  double earlier = 0;
  // For month 5 this takes SumaZaliczekOdPoczatkuRok of the newest stored month-4 declaration with
  // this ReportID. Without a "Forms" section, without such a declaration, or in February, the
  // field is 0.
  if (month != 2 && HasSection(*Tree(), FOwnerID, "Forms"))
    if (OXNFormNode* node = NewestDeclaration(documents.DokumentyWlasciciela(), reportID, year, month - 1))
      earlier = StoredAdvances(documents, *node);
  f.SetCurrencies("SumaZaliczekZaPoprzednieMiesiace", earlier);

  // Year-to-date sums: for month 3, every ZUS record of the year for January to March counts.
  double spoleczne = 0, zdrowotne = 0;
  if (HasSection(*Tree(), FOwnerID, "SkladkiZUS"))
    if (TNodeSet* zus = documents.SkladkiZUS())
      for (int i = 0, n = zus->Count(); i < n; ++i)
        if (auto* s = dynamic_cast<TSkladkaZUS*>(zus->GetVisibleNode(i));
            s && s->FRok == year && s->FMiesiac <= month) {
          spoleczne += s->FSpoleczne;
          zdrowotne += s->FZdrowotne;
        }
  f.SetCurrencies("ZUSSpoleczne", spoleczne);
  f.SetCurrencies("ZUSZdrowotne", zdrowotne);
}

// ---- the annual returns ----------------------------------------------------------------------------------

void TPITRoczny_Builder::FillZUS(OXNFormReportData& form, int year) {
  // Unlike the PIT-5 sum, this counts every record of the year, whatever its month.
  TFormReportFields& f = form.Fields();
  double spoleczne = 0, zdrowotne = 0;
  if (HasSection(*Tree(), FOwnerID, "SkladkiZUS"))
    if (TNodeSet* zus = Documents()->SkladkiZUS())
      for (int i = 0, n = zus->Count(); i < n; ++i)
        if (auto* s = dynamic_cast<TSkladkaZUS*>(zus->GetVisibleNode(i)); s && s->FRok == year) {
          spoleczne += s->FSpoleczne;
          zdrowotne += s->FZdrowotne;
        }
  f.SetCurrencies("ZUSSpoleczne", spoleczne);
  // The health-contribution field is "ZUSZdrowotne" where the form has it, "Zdrowotne" otherwise.
  f.SetCurrencies(f.FieldExists("ZUSZdrowotne") ? "ZUSZdrowotne" : "Zdrowotne", zdrowotne);
}

void TPIT36_Builder::DoUpdateForm(OXNFormReportData& form, OXNFormActionReason reason, std::string_view changedField) {
  // The same guards as the PIT-5 fill; a ReportID missing from kPIT36 also stops after the base
  // fill.
  TPITRoczny_Builder::DoUpdateForm(form, reason, changedField);
  if (!HasContext() || !Tree()) return;
  TFormReportFields& f = form.Fields();
  const int year = f.GetInteger("Rok");
  if (year == 0) return;
  const TAnnualVersion* version = VersionOf(kPIT36, form.ReportID());
  if (!version) return;
  FillZUS(form, year);

  // The advances.
  OXNDocuments& documents = *Documents();
  double total = 0;
  // A non-empty AdvancesReportID selects the monthly-declaration source.
  if (*version->AdvancesReportID) {
    // The newest monthly declaration of the latest month from November back to January.
    if (HasSection(*Tree(), FOwnerID, "Forms"))
      for (int m = 11; m >= 1; --m)
        if (OXNFormNode* node =
                NewestDeclaration(documents.DokumentyWlasciciela(), version->AdvancesReportID, year, m)) {
          total = StoredAdvances(documents, *node);
          break;
        }
  } else {
    // Every month's field is written, 0 where no record remains; the month that stands for the last one
    // (November of monthly advances, September of quarterly ones) counts twice and fills December too.
    TNodeSet* records = HasSection(*Tree(), FOwnerID, "PITZaliczki") ? documents.ZaliczkiNaPodatekDochodowy() : nullptr;
    bool decemberFilled = false;
    for (int m = 1; m <= 12; ++m) {
      TPITZaliczka* r = NewestRecord<TPITZaliczka>(records, year, m);
      // A December record is never read; December is filled only from the last month of the
      // period.
      if (r && m != 12) {
        const double a = r->FAmount[kNaleznaZaliczkaZaMiesiac];
        f.SetCurrencies("ZaliczkaNaPIT_", a, m);
        total += a;
        // A quarterly record of September with 300 puts 300 in both ZaliczkaNaPIT_9 and
        // ZaliczkaNaPIT_12 and adds 600 to the total; a monthly one does the same in November.
        const int last = r->FOkresZaliczki == TOkresZaliczkiPIT::ozpKwartal ? 9 : 11;
        if (m == last) {
          total += a;
          f.SetCurrencies("ZaliczkaNaPIT_", a, 12);
          decemberFilled = true;
        }
      } else if (m != 12 || !decemberFilled) {
        f.SetCurrencies("ZaliczkaNaPIT_", 0, m);
      }
    }
  }
  f.SetCurrencies(f.FieldExists("NaleznaZaliczkaDG") ? "NaleznaZaliczkaDG" : "NaleznaZaliczka", total);

  // The PIT/B lines: partnerships three to a group, sole businesses two to a group.
  TCloseOnExit closing{*this};
  OpenYear(year, false);
  const std::vector<OXNFormReportData*> appendixes = ExistingAppendixes(form, version->PITBStr, version->PITBTag);
  // With FirstGroupOnReturn, group 0 fills the return and group 1 fills the first appendix;
  // otherwise group g fills appendix g. A group past the last existing appendix gives nullptr, and
  // its lines are skipped.
  auto target = [&](int group) -> OXNFormReportData* {
    if (version->FirstGroupOnReturn) {
      if (group == 0) return &form;
      --group;
    }
    return group < static_cast<int>(appendixes.size()) ? appendixes[static_cast<size_t>(group)] : nullptr;
  };
  int k = 1, j = 1;
  for (const TShareLine& line : Shares(*Tree(), FAgr->DataTree())) {
    // An exact comparison: any share other than 100 counts as a partnership, 100 as a sole
    // business.
    if (line.Udzial != 100) {
      // Partnership k goes to group (k-1)/3 at slot 1 to 3: k = 4 gives group 1, slot 1.
      const int g = (k - 1) / 3, q = k - 3 * g;
      if (OXNFormReportData* t = target(g)) {
        TFormReportFields& a = t->Fields();
        a.SetStrings("NazwaSpolki", Text(line.Klient, &TFirma::FNazwa), q);
        a.SetStrings("FNIPS", Text(line.Klient, &TFirma::FNIP), q);
        a.SetStrings("RegonS", Text(line.Klient, &TFirma::FRegon), q);
        a.SetDoubles("Udzial", line.Udzial, q);
        a.SetStrings("MiejsceProwadzeniaS", AdresOf(line.Klient), q);
        a.SetCurrencies("PrzychodS", line.Value("Przychody"), q);
        a.SetCurrencies("KosztyS", line.Value("Koszty"), q);
      }
      // The counter moves on even when the line had no target, so later lines keep their own
      // group.
      ++k;
    } else {
      // Sole business j goes to group (j-1)/2 at slot 1 or 2: j = 3 gives group 1, slot 1. Both
      // kinds share the group numbers, so group g holds partnerships 3g+1 to 3g+3 and sole
      // businesses 2g+1 and 2g+2.
      const int g = (j - 1) / 2, q = j - 2 * g;
      if (OXNFormReportData* t = target(g)) {
        TFormReportFields& a = t->Fields();
        a.SetStrings("Rodzaj", RodzajOf(line.Klient), q);
        a.SetStrings("REGON", Text(line.Klient, &TFirma::FRegon), q);
        a.SetStrings("MiejsceProwadzenia", AdresOf(line.Klient), q);
        a.SetCurrencies("Przychod", line.Value("Przychody"), q);
        a.SetCurrencies("Koszty", line.Value("Koszty"), q);
      }
      ++j;
    }
  }
}

// ---- PIT-28 ----------------------------------------------------------------------------------------------

void TPIT28_G1_Builder::DoUpdateForm(OXNFormReportData& form, OXNFormActionReason reason,
                                     std::string_view changedField) {
  TPITRoczny_Builder::DoUpdateForm(form, reason, changedField);
  if (!HasContext() || !Tree()) return;
  TFormReportFields& f = form.Fields();
  const int year = f.GetInteger("Rok");
  if (year == 0) return;
  const TPIT28Version* version = VersionOf(kPIT28, form.ReportID());
  if (!version) return;
  FillZUS(form, year);
  {
    TCloseOnExit closing{*this};
    // Opens the year with lump-sum figures on, unlike PIT-36.
    OpenYear(year, true);
    const std::vector<OXNFormReportData*> a28 = ExistingAppendixes(form, version->PIT28AStr);
    const std::vector<OXNFormReportData*> b28 = ExistingAppendixes(form, version->PIT28BStr);
    int k = 1, j = 1;
    for (const TShareLine& line : Shares(*Tree(), FAgr->DataTree())) {
      if (line.Udzial != 100) {
        // Two partnerships to a PIT-28B: k = 3 gives appendix 1, slot 1. Partnerships past the
        // existing appendices are dropped.
        const int g = (k - 1) / 2, q = k - 2 * g;
        if (g < static_cast<int>(b28.size())) {
          TFormReportFields& a = b28[static_cast<size_t>(g)]->Fields();
          a.SetStrings("NazwaSpolki", Text(line.Klient, &TFirma::FNazwa), q);
          a.SetStrings("FNIP", Text(line.Klient, &TFirma::FNIP), q);
          a.SetStrings("Regon", Text(line.Klient, &TFirma::FRegon), q);
          a.SetStrings("MiejsceProwadzenia", AdresOf(line.Klient), q);
          a.SetStrings("Rodzaj", RodzajOf(line.Klient), q);
          a.SetDoubles("Udzial", line.Udzial, q);
          double sum = 0;
          // PrzychodSpolki is the sum of the six rate values written above it, e.g. a
          // "Stawki\\3\\Wartosc" of 100 and a "Stawki\\8,5\\Wartosc" of 50 give 150.
          for (const TLumpSumRateField& r : LumpSumRateFields()) {
            const double v = line.Value(std::string("Stawki\\") + r.Rate + "\\Wartosc");
            a.SetCurrencies(r.PIT28B, v, q);
            sum += v;
          }
          a.SetCurrencies("PrzychodSpolki", sum, q);
        }
        ++k;
      } else {
        // One PIT-28A per sole business, filled without field indices; businesses past the
        // existing appendices are dropped.
        if (j - 1 < static_cast<int>(a28.size())) {
          TFormReportFields& a = a28[static_cast<size_t>(j - 1)]->Fields();
          a.SetStrings("Rodzaj", RodzajOf(line.Klient));
          a.SetStrings("REGON", Text(line.Klient, &TFirma::FRegon));
          a.SetStrings("MiejsceProwadzenia", AdresOf(line.Klient));
          for (const TLumpSumRateField& r : LumpSumRateFields())
            a.SetCurrencies(r.PIT28A, line.Value(std::string("Stawki\\") + r.Rate + "\\Wartosc"));
        }
        ++j;
      }
    }
  }

  // The monthly advances: every month's field is written, 0 where no record remains.
  TNodeSet* records = HasSection(*Tree(), FOwnerID, "RyczaltZaliczki") ? Documents()->ZaliczkiNaRyczalt() : nullptr;
  for (int m = 1; m <= 12; ++m) {
    TRyczaltZaliczka* r = NewestRecord<TRyczaltZaliczka>(records, year, m);
    const double a = r ? r->FAmount[kZaliczkaDoWplaty] : 0;
    // January to November go to RyczaltM 1 to 11; December's amount goes to KwotaRyczaltu.
    if (m < 12) f.SetCurrencies("RyczaltM", a, m);
    else f.SetCurrencies("KwotaRyczaltu", a);
  }
}

// ---- versions and registration ---------------------------------------------------------------------------

const std::vector<TAnnualVersion>& PIT36Versions() {
  // Copies of the constexpr tables, made on the first call and kept.
  static const std::vector<TAnnualVersion> all(kPIT36.begin(), kPIT36.end());
  return all;
}

const std::vector<TPIT28Version>& PIT28Versions() {
  static const std::vector<TPIT28Version> all(kPIT28.begin(), kPIT28.end());
  return all;
}

// Six rates; each "Rate" is the child name under "Stawki" read by the PIT-28 fill.
const std::vector<TLumpSumRateField>& LumpSumRateFields() {
  static const std::vector<TLumpSumRateField> all = {
      {"3", "PrzychodD3", "PrzychodD3_S"},   {"5,5", "PrzychodD55", "PrzychodD55_S"},
      {"8,5", "PrzychodD85", "PrzychodD85_S"}, {"10", "PrzychodD10", "PrzychodD10_S"},
      {"17", "PrzychodD17", "PrzychodD17_S"}, {"20", "PrzychodD20", "PrzychodD20_S"},
  };
  return all;
}

namespace {

constexpr std::array kPIT5 = {"PIT5_15", "PIT5L_3"};

}  // namespace

const std::vector<TDeclarationBuilderName>& OwnerBuilderNames() {
  // Twenty entries: the two PIT-5 ReportIDs, then the twelve PIT-36 versions, then the six PIT-28
  // versions.
  static const std::vector<TDeclarationBuilderName> names = [] {
    // Static, so the c_str pointers stored in the entries stay valid after the lambda returns.
    static std::vector<std::string> classNames;
    std::vector<const char*> ids(kPIT5.begin(), kPIT5.end());
    for (const TAnnualVersion& v : kPIT36) ids.push_back(v.ReportID);
    for (const TPIT28Version& v : kPIT28) ids.push_back(v.ReportID);
    // Reserving first stops push_back from reallocating, which would move the strings and leave
    // the earlier c_str pointers dangling.
    classNames.reserve(ids.size());
    std::vector<TDeclarationBuilderName> all;
    for (const char* id : ids) {
      classNames.push_back(TFormBuilders::BuilderClassName(id));
      all.push_back({classNames.back().c_str(), id});
    }
    return all;
  }();
  return names;
}

void RegisterOwnerBuilders(TFormBuilders& registry) {
  for (const TDeclarationBuilderName& n : OwnerBuilderNames()) {
    const std::string_view id = n.ReportID;
    // The prefix picks the class: "PIT5_15" and "PIT5L_3" start with "PIT5", the PIT-36 IDs with
    // "PIT36", and every other name (the PIT-28 versions) falls to the last branch.
    if (id.starts_with("PIT5")) registry.Add<TPIT5_G1_Builder>(n.ClassName);
    else if (id.starts_with("PIT36")) registry.Add<TPIT36_Builder>(n.ClassName);
    else registry.Add<TPIT28_G1_Builder>(n.ClassName);
  }
}

}  // namespace kv
