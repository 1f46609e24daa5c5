// The payroll return and employee statement builders: the period test of the stored payroll documents, the
// loops over them with one reused read-only copy, PIT-4, PIT-4R, PIT-11, PIT-40, the pay card and their
// registration.
#include "builders/PayrollBuilders.h"

#include <array>
#include <functional>
#include <memory>
#include <unordered_map>

#include "core/Crc32.h"
#include "core/Text.h"
#include "domain/Klient.h"
#include "engine/OXNExcept.h"
#include "domain/Place.h"
#include "filled/FormReportData.h"
#include "lists/Documents.h"
#include "node/FormNode.h"
#include "nodesets/DBTree.h"
#include "nodesets/NodeSet.h"
#include "vx/VXLibNumbers.h"

namespace kv {

namespace {

// The two kinds of contract bill, in the order they are read.
constexpr std::array kBills = {kRachunekZlecenie, kRachunekDzielo};

// The stored form documents of the set whose ReportID contains the text (ignoring case), in the set's order.
std::vector<OXNFormNode*> StoredForms(TNodeSet* set, std::string_view reportID) {
  std::vector<OXNFormNode*> nodes;
  if (!set) return nodes;
  for (int i = 0, n = set->Count(); i < n; ++i)
    if (auto* node = dynamic_cast<OXNFormNode*>(set->GetVisibleNode(i)))
      if (ReportIDContains(node->FReportID, reportID)) nodes.push_back(node);
  return nodes;
}

// Opens stored documents one after another into one read-only filled form, reloaded in place while the
// ReportID stays the same and not recalculated on opening; freed with the loop, also when an exception
// passes.
class TDocumentLoop {
 public:
  explicit TDocumentLoop(OXNDocuments& documents) : FDocuments(documents) {}
  OXNFormReportData* Open(OXNFormNode& node) {
    FData = FDocuments.OpenDocument(&node, true, true, FData);
    return FData.get();
  }

 private:
  OXNDocuments& FDocuments;
  std::unique_ptr<OXNFormReportData> FData;
};

// ---- stored lists as the employee statements read them ------------------------------------------------

// One field's shown value.
struct TStoredValue {
  std::string String;
  double Currency = 0;
  int32_t Integer = 0;
  TDateTime Date = 0;
};

// A page of a stored list, recalculated: its ReportID and every field's value by upper-case name. A field
// the page lacks raises the filled form's field error, as reading the page itself does.
struct TStoredPage {
  std::string ReportID;
  std::unordered_map<std::string, TStoredValue> Fields;

  const TStoredValue& Get(std::string_view name, int index = -1) const {
    std::string key = AnsiUpperCase(name);
    if (index >= 0) key += std::to_string(index);
    const auto it = Fields.find(key);
    if (it == Fields.end())
      throw OXNException("OXNFormReport.GetField: pole \"" + std::string(name) +
                         (index >= 0 ? std::to_string(index) : std::string()) + "\" nie istnieje.");
    return it->second;
  }
  double Currency(std::string_view name, int index = -1) const { return Get(name, index).Currency; }
  const std::string& String(std::string_view name, int index = -1) const { return Get(name, index).String; }
};

// A stored list: its pages (the list, then each appendix in order); the list's own fields are its first
// page's.
struct TStoredList {
  std::vector<TStoredPage> Pages;
  const TStoredPage& First() const { return Pages.front(); }
  const std::string& ReportID() const { return First().ReportID; }
};

TStoredPage PageOf(OXNFormReportData& form) {
  TStoredPage page;
  page.ReportID = form.ReportID();
  OXNFormDefinition& d = form.Definition();
  for (int p = 0; p < d.PageCount(); ++p) {
    OXNFormDef& def = d.GetPage(p);
    for (int i = 0; i < def.FieldCount(); ++i) {
      const OXNFormField& f = def.GetField(i);
      page.Fields.try_emplace(f.NameUpper, TStoredValue{f.DString, f.DCurrency, f.DInteger, f.DDate});
    }
  }
  return page;
}

// The stored lists read so far, by node: the payroll lists are read by every employee's statement, so each
// is loaded and recalculated once while its stored content (its length and CRC) and the database stay the
// same. GUI thread only, as the builders are.
class TStoredListCache {
 public:
  static TStoredListCache& Instance() {
    static TStoredListCache cache;
    return cache;
  }

  std::shared_ptr<const TStoredList> Get(const void* tree, OXNFormNode& node, TDocumentLoop& loop) {
    const size_t length = node.FFormContent.DataLen();
    const uint32_t crc = length ? Crc32(node.FFormContent.Data(), length) : 0;
    const std::string key = node.SID();
    if (length) {
      const auto it = FEntries.find(key);
      if (it != FEntries.end() && it->second.Tree == tree && it->second.Length == length && it->second.Crc == crc &&
          it->second.ReportID == node.FReportID)
        return it->second.List;
    }
    OXNFormReportData* form = loop.Open(node);
    if (!form) return nullptr;
    form->ReCalc();
    auto list = std::make_shared<TStoredList>();
    list->Pages.push_back(PageOf(*form));
    for (int i = 0, n = form->Appendixes().AppendixCount(); i < n; ++i)
      list->Pages.push_back(PageOf(*form->Appendixes().GetAppendix(i)));
    if (length) FEntries[key] = {tree, length, crc, node.FReportID, list};
    return list;
  }

 private:
  struct TEntry {
    const void* Tree = nullptr;
    size_t Length = 0;
    uint32_t Crc = 0;
    std::string ReportID;
    std::shared_ptr<const TStoredList> List;
  };
  std::unordered_map<std::string, TEntry> FEntries;
};

// The page of a list that carries its summary: its last appendix, or the list itself.
OXNFormReportData& SummaryPage(OXNFormReportData& list) {
  const int n = list.Appendixes().AppendixCount();
  return n > 0 ? *list.Appendixes().GetAppendix(n - 1) : list;
}

// The pages of a list: the list, then each appendix in order.
std::vector<OXNFormReportData*> Pages(OXNFormReportData& list) {
  std::vector<OXNFormReportData*> pages{&list};
  for (int i = 0, n = list.Appendixes().AppendixCount(); i < n; ++i) pages.push_back(list.Appendixes().GetAppendix(i));
  return pages;
}

int RowsOf(std::string_view pageReportID, bool bezZUS) { return !bezZUS && pageReportID == kListaPlac3 ? 20 : 11; }

// The occupied rows of a list (a row is occupied when its "NazwiskoImie" is not empty); the rows a page has
// follow the page's own ReportID, or the list's when byListReportID.
int OccupiedRows(OXNFormReportData& list, bool bezZUS, bool byListReportID) {
  int count = 0;
  for (OXNFormReportData* page : Pages(list)) {
    const int rows = RowsOf(byListReportID ? list.ReportID() : page->ReportID(), bezZUS);
    for (int r = 1; r <= rows; ++r)
      if (!page->Fields().GetString("NazwiskoImie", r).empty()) ++count;
  }
  return count;
}

// The tax of a list's summary page. Type 1 lists carry their tax under "PodatekDoWplaty12" (or, on older
// layouts, "PodatekDoWplaty14"); a type 1 summary with neither adds no tax.
double ListTax(OXNFormReportData& summary, std::string_view listReportID) {
  TFormReportFields& f = summary.Fields();
  if (listReportID == kListaPlac3) return f.GetCurrency("PodatekDoWplaty23");
  if (listReportID == kListaPlac2) return f.GetCurrency("PodatekDoWplaty14");
  if (listReportID == kListaPlacBezZUS) return f.GetCurrency("PodatekPotracony14");
  for (const char* name : {"PodatekDoWplaty12", "PodatekDoWplaty14"})
    if (f.FieldExists(name)) return f.GetCurrency(name);
  return 0;
}

// The income of a list's summary page less the social contributions (lists without contributions: the
// income).
double ListIncome(OXNFormReportData& summary, std::string_view listReportID) {
  TFormReportFields& f = summary.Fields();
  if (listReportID == kListaPlacBezZUS) return f.GetCurrency("RazemPrzychod14");
  const char* suffix = listReportID == kListaPlac1 ? "12" : listReportID == kListaPlac2 ? "14" : "23";
  auto get = [&](const char* name) { return f.GetCurrency(std::string(name) + suffix); };
  return get("RazemPrzychod") - get("Emerytalne") - get("Rentowe") - get("Chorobowe");
}

// The firm's settings of payroll periods.
struct TPayrollSettings {
  bool ByPaymentDate = false;
  bool Individual = false;
};

TPayrollSettings SettingsOf(const TKlient* klient) {
  if (!klient) return {};
  return {klient->FListyPlacWgDatyWyplaty, klient->FUwzglednijIndywidualneListyPlac};
}

// Whether an individual list belongs to the period: by its "Data" when the firm assigns by payment date,
// else by its "Rok" and "Miesiac".
bool IndividualListInPeriod(OXNFormReportData& list, bool byPaymentDate, const TPayrollPeriod& period) {
  TFormReportFields& f = list.Fields();
  if (byPaymentDate) return period.Contains(f.GetDate("Data"));
  const int m = f.GetInteger("Miesiac");
  return f.GetInteger("Rok") == YearOf(period.First) && m >= MonthOf(period.First) && m <= MonthOf(period.Last);
}

// The month a list or individual list is assigned to: its payment date's, or its own; 0 when it falls
// outside the year.
int AssignedMonth(OXNFormReportData& list, bool byPaymentDate, int year) {
  TFormReportFields& f = list.Fields();
  const char* dateField = list.ReportID() == kListaPlac1P ? "Data" : PayrollDateField(list.ReportID());
  if (byPaymentDate && dateField) {
    const TDateTime d = f.GetDate(dateField);
    return d != 0 && YearOf(d) == year ? MonthOf(d) : 0;
  }
  return f.GetInteger("Rok") == year ? f.GetInteger("Miesiac") : 0;
}

// The same for a stored firm list.
int AssignedMonth(const TStoredList& list, bool byPaymentDate, int year) {
  const TStoredPage& f = list.First();
  const char* dateField = PayrollDateField(list.ReportID());
  if (byPaymentDate && dateField) {
    const TDateTime d = f.Get(dateField).Date;
    return d != 0 && YearOf(d) == year ? MonthOf(d) : 0;
  }
  return f.Get("Rok").Integer == year ? f.Get("Miesiac").Integer : 0;
}

// Whether a stored firm list belongs to the period (PayrollListInPeriod).
bool StoredListInPeriod(const TStoredList& list, bool byPaymentDate, const TPayrollPeriod& period) {
  const char* dateField = PayrollDateField(list.ReportID());
  const TStoredPage& f = list.First();
  if (byPaymentDate && dateField) return period.Contains(f.Get(dateField).Date);
  const int m = f.Get("Miesiac").Integer;
  return f.Get("Rok").Integer == YearOf(period.First) && m >= MonthOf(period.First) && m <= MonthOf(period.Last);
}

// ---- the employee's rows -------------------------------------------------------------------------------

std::string WithoutSpacesAndHyphens(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '-') out += c;
  return out;
}

// Who the employee is on a payroll list: the name key and the bare NIP and PESEL.
struct TEmployeeKey {
  std::string Name, NIP, PESEL;
  bool Matches(const TStoredPage& page, int row) const {
    if (!Name.empty() && page.String("NazwiskoImie", row) == Name) return true;
    if (NIP.empty() && PESEL.empty()) return false;
    const std::string number = WithoutSpacesAndHyphens(page.String("NIP", row));
    return (!NIP.empty() && number == NIP) || (!PESEL.empty() && number == PESEL);
  }
};

// The eight sums of PIT-11 and PIT-40.
struct TStatementSums {
  double WorkIncome = 0, WorkCosts = 0, WorkTax = 0;
  double ContractIncome = 0, ContractCosts = 0, ContractTax = 0;
  double Social = 0, Health = 0;
};

double SocialOf(TFormReportFields& f, int index = -1) {
  return f.GetCurrency("Emerytalne", index) + f.GetCurrency("Rentowe", index) + f.GetCurrency("Chorobowe", index);
}
double SocialOf(const TStoredPage& f, int index) {
  return f.Currency("Emerytalne", index) + f.Currency("Rentowe", index) + f.Currency("Chorobowe", index);
}

// What the statement builders share: the employee's key, the firm's settings and the walk over the sources
// that pass a period test.
class TEmployeeSources {
 public:
  // The sources' visitors: a matching row of a list page (bezZUS for a list without contributions), an
  // individual list, a contract bill. Each source is recalculated before it is visited.
  struct TVisitors {
    std::function<void(const TStoredList& list, const TStoredPage& page, int row, bool bezZUS)> Row;
    std::function<void(OXNFormReportData& list)> Individual;
    std::function<void(OXNFormReportData& bill)> Bill;
  };

  TEmployeeSources(TPracownikBuilder& builder, OXNDocuments& documents) : FDocuments(documents), FTree(builder.Tree()) {
    documents.SetPracownikID(builder.PracownikID());
    TPracownik* p = documents.Pracownik();
    if (p) {
      FKey = {p->GetNazwiskoImie(), WithoutSpacesAndHyphens(p->FNIP), WithoutSpacesAndHyphens(p->FPESEL)};
      auto* parent = dynamic_cast<TKlient*>(documents.Tree().GetParent(p, &TKlient::StaticClass(), false));
      FIndividual = parent && parent->FUwzglednijIndywidualneListyPlac;
    }
    FByPaymentDate = SettingsOf(documents.Firma()).ByPaymentDate;
  }

  bool ByPaymentDate() const { return FByPaymentDate; }

  // Visits every source that the tests pass: listTest for firm lists and lists without contributions,
  // individualTest for individual lists, billTest for contract bills.
  void Visit(const std::function<bool(const TStoredList&)>& listTest,
             const std::function<bool(OXNFormReportData&)>& individualTest,
             const std::function<bool(OXNFormReportData&)>& billTest, const TVisitors& visit) {
    {
      TDocumentLoop loop(FDocuments);
      for (const char* id : {kListaPlac1, kListaPlac2, kListaPlac3, kListaPlacBezZUS}) {
        const bool bezZUS = id == kListaPlacBezZUS;
        for (OXNFormNode* node : StoredForms(FDocuments.Place(), id)) {
          const std::shared_ptr<const TStoredList> list = TStoredListCache::Instance().Get(FTree, *node, loop);
          if (!list || !listTest(*list)) continue;
          for (const TStoredPage& page : list->Pages) {
            const int rows = RowsOf(page.ReportID, bezZUS);
            for (int r = 1; r <= rows; ++r)
              if (FKey.Matches(page, r)) visit.Row(*list, page, r, bezZUS);
          }
        }
      }
    }
    TNodeSet* own = FDocuments.DokumentyPracownika();
    if (FIndividual) {
      TDocumentLoop loop(FDocuments);
      for (OXNFormNode* node : StoredForms(own, kListaPlac1P)) {
        OXNFormReportData* list = loop.Open(*node);
        if (!list || !individualTest(*list)) continue;
        list->ReCalc();
        visit.Individual(*list);
      }
    }
    TDocumentLoop loop(FDocuments);
    for (const char* id : kBills)
      for (OXNFormNode* node : StoredForms(own, id)) {
        OXNFormReportData* bill = loop.Open(*node);
        if (!bill || !billTest(*bill)) continue;
        bill->ReCalc();
        visit.Bill(*bill);
      }
  }

  // The contributions of PIT-11 and PIT-40 added into the sums.
  TVisitors SumsInto(TStatementSums& s) const {
    TVisitors v;
    v.Row = [&s](const TStoredList&, const TStoredPage& f, int r, bool bezZUS) {
      s.WorkIncome += f.Currency("RazemPrzychod", r);
      s.WorkCosts += f.Currency("KosztyUzyskania", r);
      if (bezZUS) {
        s.WorkTax += f.Currency("PodatekPotracony", r);
        return;
      }
      s.WorkTax += f.Currency("PodatekDoWplaty", r);
      s.Social += SocialOf(f, r);
      s.Health += f.Currency(f.ReportID == kListaPlac3 ? "Zdrowotne775_" : "ZdrowotneDoOdliczenia", r);
    };
    v.Individual = [&s](OXNFormReportData& list) {
      TFormReportFields& f = list.Fields();
      s.WorkIncome += f.GetCurrency("RazemPrzychod");
      s.WorkCosts += f.GetCurrency("KosztyUzyskania");
      s.WorkTax += f.GetCurrency("PodatekDoWplaty");
      s.Social += SocialOf(f);
      s.Health += f.GetCurrency("ZdrowotneDoOdliczenia");
    };
    v.Bill = [&s](OXNFormReportData& bill) {
      TFormReportFields& f = bill.Fields();
      s.ContractIncome += f.GetCurrency("Wynagrodzenie");
      s.ContractCosts += f.GetCurrency("KosztyUzyskania");
      s.ContractTax += f.GetCurrency("Zaliczka");
      s.Social += SocialOf(f);
      s.Health += f.GetCurrency("Zdrowotne");
    };
    return v;
  }

 private:
  OXNDocuments& FDocuments;
  const void* FTree;
  TEmployeeKey FKey;
  bool FIndividual = false;
  bool FByPaymentDate = false;
};

// Writes the amount; a zero is also shown blank when blankZero.
void WriteAmount(TFormReportFields& f, const char* name, double value, bool blankZero) {
  f.SetCurrencies(name, value);
  if (blankZero && value == 0) f.SetEditString(name, "", false);
}

// The form's bulk loading: End closes it with the recalculation, whose error passes to the caller; the form
// is marked modified either way, since its fields were written. When an error leaves the fill before End,
// the destructor closes the loading still (the form never stays in loading mode) and reports a failure of
// that recalculation as a warning, as the fill's own error is the one that passes.
class TLoadingBracket {
 public:
  explicit TLoadingBracket(OXNFormReportData& form) : FForm(form) { FForm.BeginLoading(); }
  ~TLoadingBracket() {
    if (FEnded) return;
    FForm.Modified = true;
    CleanUpReporting(FForm.ReportID() + ".EndLoading", [this] { FForm.EndLoading(true); });
  }
  TLoadingBracket(const TLoadingBracket&) = delete;
  TLoadingBracket& operator=(const TLoadingBracket&) = delete;

  void End() {
    FEnded = true;
    FForm.Modified = true;
    FForm.EndLoading(true);
  }

 private:
  OXNFormReportData& FForm;
  bool FEnded = false;
};

}  // namespace

// ---- payroll documents -------------------------------------------------------------------------------------

const char* PayrollDateField(std::string_view reportID) {
  if (reportID == kListaPlac3) return "DataWyplaty";
  if (reportID == kListaPlac1 || reportID == kListaPlac2 || reportID == kListaPlacBezZUS) return "DataZatwierdzenia";
  return nullptr;
}

TPayrollPeriod TPayrollPeriod::Month(int year, int month) {
  return {EncodeDate(year, month, 1), EncodeDate(year, month, DaysInAMonth(year, month))};
}

TPayrollPeriod TPayrollPeriod::Year(int year) { return {EncodeDate(year, 1, 1), EncodeDate(year, 12, 31)}; }

bool TPayrollPeriod::Contains(TDateTime date) const {
  if (date == 0) return false;
  const TDate day = DateOf(date);
  return day >= DateOf(First) && day <= DateOf(Last);
}

bool PayrollListInPeriod(OXNFormReportData& list, bool byPaymentDate, const TPayrollPeriod& period) {
  const char* dateField = PayrollDateField(list.ReportID());
  TFormReportFields& f = list.Fields();
  if (byPaymentDate && dateField) return period.Contains(f.GetDate(dateField));
  const int m = f.GetInteger("Miesiac");
  return f.GetInteger("Rok") == YearOf(period.First) && m >= MonthOf(period.First) && m <= MonthOf(period.Last);
}

std::string PodatekZleceniaWiersz(std::string_view reportID) { return reportID == "PIT4R_1" ? "10" : "9"; }

TDate DefaultPaymentDate(int year, int month) {
  TDate d = month == 12 ? EncodeDate(year + 1, 1, 20) : EncodeDate(year, month + 1, 20);
  const int dow = DayOfWeek(d);
  if (dow == 7) d += 2;
  else if (dow == 1) d += 1;
  return d;
}

// ---- PIT-4 -----------------------------------------------------------------------------------------------

void TPIT4_16_Builder::DoUpdateForm(OXNFormReportData& form, OXNFormActionReason reason,
                                    std::string_view changedField) {
  TPIT4Builder::DoUpdateForm(form, reason, changedField);
  if (!HasContext() || !Tree()) return;
  TFormReportFields& f = form.Fields();
  const int month = f.GetInteger("Miesiac"), year = f.GetInteger("Rok");
  if (month == 0 || year == 0) return;
  const TPayrollPeriod period = TPayrollPeriod::Month(year, month);
  OXNDocuments& documents = *Documents();
  const TPayrollSettings settings = SettingsOf(documents.Firma());

  int count = 0;
  double income = 0, tax = 0;
  {
    TDocumentLoop loop(documents);
    for (const char* id : {kListaPlac1, kListaPlac2, kListaPlac3, kListaPlacBezZUS}) {
      const bool bezZUS = id == kListaPlacBezZUS;
      for (OXNFormNode* node : StoredForms(documents.Place(), id)) {
        OXNFormReportData* list = loop.Open(*node);
        if (!list || !PayrollListInPeriod(*list, settings.ByPaymentDate, period)) continue;
        list->ReCalc();
        OXNFormReportData& summary = SummaryPage(*list);
        income += ListIncome(summary, list->ReportID());
        tax += ListTax(summary, list->ReportID());
        count += OccupiedRows(*list, bezZUS, false);
      }
    }
  }
  if (settings.Individual) {
    TDocumentLoop loop(documents);
    for (OXNFormNode* node : StoredForms(documents.DokumentyPracownikow(), kListaPlac1P)) {
      OXNFormReportData* list = loop.Open(*node);
      if (!list || !IndividualListInPeriod(*list, settings.ByPaymentDate, period)) continue;
      list->ReCalc();
      income += list->Fields().GetCurrency("RazemPrzychod") - list->Fields().GetCurrency("ZUSRazem");
      tax += list->Fields().GetCurrency("PodatekDoWplaty");
      ++count;
    }
  }
  f.SetIntegers("LiczbaPod1", count);
  f.SetCurrencies("SumaWyplat1", income);
  f.SetCurrencies("Zaliczki1", tax);

  double advances = 0;
  {
    TDocumentLoop loop(documents);
    for (const char* id : kBills)
      for (OXNFormNode* node : StoredForms(documents.DokumentyPracownikow(), id)) {
        OXNFormReportData* bill = loop.Open(*node);
        if (!bill || !period.Contains(bill->Fields().GetDate("Data"))) continue;
        bill->ReCalc();
        advances += bill->Fields().GetCurrency("Zaliczka");
      }
  }
  f.SetCurrencies("ZaliczkiUmowaZlecenie", advances);
}

// ---- PIT-4R ----------------------------------------------------------------------------------------------

void TPIT4R_1_Builder::DoUpdateForm(OXNFormReportData& form, OXNFormActionReason reason,
                                    std::string_view changedField) {
  TPIT4Builder::DoUpdateForm(form, reason, changedField);
  if (!HasContext() || !Tree()) return;
  TFormReportFields& f = form.Fields();
  const int year = f.GetInteger("Rok");
  if (year == 0) return;
  OXNDocuments& documents = *Documents();
  const TPayrollSettings settings = SettingsOf(documents.Firma());
  const std::string wiersz = PodatekZleceniaWiersz(form.ReportID());

  // Every document is read once and added to the month it belongs to: the same sums as twelve passes that
  // each recalculate only the documents of their month.
  int count[13] = {};
  double tax[13] = {}, advances[13] = {};
  {
    TDocumentLoop loop(documents);
    for (const char* id : {kListaPlac1, kListaPlac2, kListaPlac3, kListaPlacBezZUS}) {
      const bool bezZUS = id == kListaPlacBezZUS;
      for (OXNFormNode* node : StoredForms(documents.Place(), id)) {
        OXNFormReportData* list = loop.Open(*node);
        if (!list) continue;
        for (int m = 1; m <= 12; ++m) {
          if (!PayrollListInPeriod(*list, settings.ByPaymentDate, TPayrollPeriod::Month(year, m))) continue;
          list->ReCalc();
          tax[m] += ListTax(SummaryPage(*list), list->ReportID());
          count[m] += OccupiedRows(*list, bezZUS, true);
          break;
        }
      }
    }
  }
  if (settings.Individual) {
    TDocumentLoop loop(documents);
    for (OXNFormNode* node : StoredForms(documents.DokumentyPracownikow(), kListaPlac1P)) {
      OXNFormReportData* list = loop.Open(*node);
      if (!list) continue;
      const int m = AssignedMonth(*list, settings.ByPaymentDate, year);
      if (m < 1 || m > 12) continue;
      list->ReCalc();
      tax[m] += list->Fields().GetCurrency("PodatekDoWplaty");
      ++count[m];
    }
  }
  {
    TDocumentLoop loop(documents);
    for (const char* id : kBills)
      for (OXNFormNode* node : StoredForms(documents.DokumentyPracownikow(), id)) {
        OXNFormReportData* bill = loop.Open(*node);
        if (!bill) continue;
        const TDateTime d = bill->Fields().GetDate("Data");
        if (!TPayrollPeriod::Year(year).Contains(d)) continue;
        bill->ReCalc();
        advances[MonthOf(d)] += bill->Fields().GetCurrency("Zaliczka");
      }
  }
  for (int m = 1; m <= 12; ++m) {
    const std::string r = VXLib::RomanMonth(m);
    f.SetIntegers("LiczbaPod_" + r + "_1", count[m]);
    f.SetCurrencies("Zaliczki_" + r + "_1", tax[m]);
    f.SetCurrencies("Zaliczki_" + r + "_" + wiersz, advances[m]);
  }
}

// ---- PIT-11 and PIT-40 -----------------------------------------------------------------------------------

void TPIT118B_12_Builder::DoUpdateForm(OXNFormReportData& form, OXNFormActionReason reason,
                                       std::string_view changedField) {
  TPIT11Builder::DoUpdateForm(form, reason, changedField);
  if (!HasContext() || !Tree()) return;
  TFormReportFields& f = form.Fields();
  TPayrollPeriod period;
  if (form.Definition().Header.ReportVersion >= 19) {
    const int rok = f.GetInteger("Rok");
    period = TPayrollPeriod::Year(rok == 0 ? 1 : rok);
  } else {
    period = {DateOf(f.GetDate("DataOd")), DateOf(f.GetDate("DataDo"))};
  }
  OXNDocuments& documents = *Documents();
  TEmployeeSources sources(*this, documents);
  const bool byDate = sources.ByPaymentDate();
  TStatementSums s;
  sources.Visit([&](const TStoredList& list) { return StoredListInPeriod(list, byDate, period); },
                [&](OXNFormReportData& list) { return IndividualListInPeriod(list, byDate, period); },
                [&](OXNFormReportData& bill) { return period.Contains(bill.Fields().GetDate("Data")); },
                sources.SumsInto(s));
  WriteAmount(f, "PrzychodPraca", s.WorkIncome, true);
  WriteAmount(f, "KUPPraca", s.WorkCosts, true);
  WriteAmount(f, "ZaliczkaPraca", s.WorkTax, true);
  WriteAmount(f, "PrzychodZlecenia", s.ContractIncome, true);
  WriteAmount(f, "KUPZlecenia", s.ContractCosts, true);
  WriteAmount(f, "ZaliczkaZlecenia", s.ContractTax, true);
  f.SetCurrencies("Spoleczne", s.Social);
  f.SetCurrencies("Zdrowotne", s.Health);

  static constexpr std::array kPIT11 = {"PIT11_15", "PIT11_16", "PIT11_17", "PIT11_17_2", "PIT11_18", "PIT11_19"};
  for (const char* id : kPIT11)
    if (form.ReportID() == id) return;
  bool skr1 = s.WorkIncome == 0 && s.WorkCosts == 0 && s.WorkTax == 0;
  bool skr2 = s.ContractIncome == 0 && s.ContractCosts == 0 && s.ContractTax == 0;
  if (skr1 && skr2) skr1 = skr2 = false;
  f.SetBooleans("Skr1", skr1);
  f.SetBooleans("Skr2", skr2);
}

void TPIT40_13_Builder::DoUpdateForm(OXNFormReportData& form, OXNFormActionReason reason,
                                     std::string_view changedField) {
  TPIT40Builder::DoUpdateForm(form, reason, changedField);
  if (!HasContext() || !Tree()) return;
  TFormReportFields& f = form.Fields();
  const int year = f.GetInteger("Rok");
  if (year == 0) return;
  const TPayrollPeriod period = TPayrollPeriod::Year(year);
  OXNDocuments& documents = *Documents();
  TEmployeeSources sources(*this, documents);
  const bool byDate = sources.ByPaymentDate();
  TStatementSums s;
  sources.Visit([&](const TStoredList& list) { return StoredListInPeriod(list, byDate, period); },
                [&](OXNFormReportData& list) { return IndividualListInPeriod(list, byDate, period); },
                [&](OXNFormReportData& bill) { return period.Contains(bill.Fields().GetDate("Data")); },
                sources.SumsInto(s));
  f.SetCurrencies("PrzychodPraca", s.WorkIncome);
  f.SetCurrencies("KUPPraca", s.WorkCosts);
  f.SetCurrencies("ZaliczkaPraca", s.WorkTax);
  f.SetCurrencies("PrzychodZlecenia", s.ContractIncome);
  f.SetCurrencies("KUPZlecenia", s.ContractCosts);
  f.SetCurrencies("ZaliczkaZlecenia", s.ContractTax);
  f.SetCurrencies("Spoleczne", s.Social);
  f.SetCurrencies("Zdrowotne", s.Health);
}

// ---- the pay card ----------------------------------------------------------------------------------------

void TKartaWynagrodzenBuilder::DoUpdateForm(OXNFormReportData& form, OXNFormActionReason reason,
                                            std::string_view changedField) {
  TPracownikBuilder::DoUpdateForm(form, reason, changedField);
  if (!HasContext() || !Tree()) return;
  TFormReportFields& f = form.Fields();
  const int year = f.GetInteger("Rok");
  if (year == 0) return;
  TLoadingBracket loading(form);

  static constexpr std::array kColumns = {"Przychod", "Koszty",   "Emerytalne", "Rentowe",
                                          "Chorobowe", "Zaliczka", "Zdrowotne", "ZalNal"};
  for (const char* name : kColumns)
    for (int m = 1; m <= 13; ++m) f.SetCurrencies(name, 0, m);
  auto add = [&f](const char* name, int m, double value) { f.SetCurrencies(name, f.GetCurrency(name, m) + value, m); };
  auto addSocial = [&](TFormReportFields& src, int m, int index) {
    for (const char* name : {"Emerytalne", "Rentowe", "Chorobowe"}) add(name, m, src.GetCurrency(name, index));
  };

  OXNDocuments& documents = *Documents();
  TEmployeeSources sources(*this, documents);
  const bool byDate = sources.ByPaymentDate();
  const TPayrollPeriod period = TPayrollPeriod::Year(year);
  TEmployeeSources::TVisitors v;
  v.Row = [&](const TStoredList& list, const TStoredPage& p, int r, bool bezZUS) {
    const int m = AssignedMonth(list, byDate, year);
    add("Przychod", m, p.Currency("RazemPrzychod", r));
    add("Koszty", m, p.Currency("KosztyUzyskania", r));
    if (bezZUS) {
      add("Zaliczka", m, p.Currency("PodatekPotracony", r));
      add("ZalNal", m, p.Currency("PodatekPotracony", r));
      return;
    }
    for (const char* name : {"Emerytalne", "Rentowe", "Chorobowe"}) add(name, m, p.Currency(name, r));
    const std::string& id = p.ReportID;
    if (id == kListaPlac1) add("Zaliczka", m, std::max(0.0, p.Currency("Zaliczka", r) - p.Currency("Ulga", r)));
    else if (id == kListaPlac3) add("Zaliczka", m, p.Currency("Zaliczka", r));
    else add("Zaliczka", m, p.Currency("PodatekPotracony", r));
    add("Zdrowotne", m, p.Currency(id == kListaPlac3 ? "Zdrowotne775_" : "ZdrowotneDoOdliczenia", r));
    add("ZalNal", m, p.Currency("PodatekDoWplaty", r));
  };
  v.Individual = [&](OXNFormReportData& list) {
    const int m = AssignedMonth(list, byDate, year);
    TFormReportFields& p = list.Fields();
    add("Przychod", m, p.GetCurrency("RazemPrzychod"));
    add("Koszty", m, p.GetCurrency("KosztyUzyskania"));
    addSocial(p, m, -1);
    add("Zaliczka", m, p.GetCurrency("PodatekPotracony"));
    add("Zdrowotne", m, p.GetCurrency("ZdrowotneDoOdliczenia"));
    add("ZalNal", m, p.GetCurrency("PodatekDoWplaty"));
  };
  v.Bill = [&](OXNFormReportData& bill) {
    TFormReportFields& p = bill.Fields();
    const int m = MonthOf(p.GetDate("Data"));
    add("Przychod", m, p.GetCurrency("Wynagrodzenie"));
    add("Koszty", m, p.GetCurrency("KosztyUzyskania"));
    addSocial(p, m, -1);
    add("Zaliczka", m, p.GetCurrency("PodatekDochodowy"));
    add("Zdrowotne", m, p.GetCurrency("Zdrowotne"));
    add("ZalNal", m, p.GetCurrency("Zaliczka"));
  };
  auto inYear = [&](OXNFormReportData& list) {
    const int m = AssignedMonth(list, byDate, year);
    return m >= 1 && m <= 12;
  };
  auto listInYear = [&](const TStoredList& list) {
    const int m = AssignedMonth(list, byDate, year);
    return m >= 1 && m <= 12;
  };
  sources.Visit(
      listInYear, inYear, [&](OXNFormReportData& bill) { return period.Contains(bill.Fields().GetDate("Data")); }, v);

  for (int m = 1; m <= 12; ++m) {
    const bool income = f.GetCurrency("Przychod", m) != 0;
    const bool dated = f.GetDate("DataWpl", m) != 0;
    if (income && !dated) f.SetDates("DataWpl", DefaultPaymentDate(year, m), m);
    else if (!income && dated) f.SetDates("DataWpl", 0, m);
  }
  loading.End();
}

// ---- registration ----------------------------------------------------------------------------------------

namespace {

enum class TPayrollClass { PIT4, PIT4R, PIT11, PIT40, Karta };

struct TPayrollLeaf {
  const char* ReportID;
  TPayrollClass Class;
};

// In registration order.
constexpr std::array<TPayrollLeaf, 21> kLeaves = {{
    {"PIT4_16", TPayrollClass::PIT4},      {"PIT4_17", TPayrollClass::PIT4},
    {"PIT4R_1", TPayrollClass::PIT4R},     {"PIT4R_2", TPayrollClass::PIT4R},
    {"PIT4R_3", TPayrollClass::PIT4R},     {"PIT4R_3_2", TPayrollClass::PIT4R},
    {"PIT4R_3_3", TPayrollClass::PIT4R},   {"PIT118B_12", TPayrollClass::PIT11},
    {"PIT118B_14", TPayrollClass::PIT11},  {"PIT11_15", TPayrollClass::PIT11},
    {"PIT11_16", TPayrollClass::PIT11},    {"PIT11_17", TPayrollClass::PIT11},
    {"PIT11_17_2", TPayrollClass::PIT11},  {"PIT11_18", TPayrollClass::PIT11},
    {"PIT11_19", TPayrollClass::PIT11},    {"PIT40_13", TPayrollClass::PIT40},
    {"PIT40_14", TPayrollClass::PIT40},    {"PIT40_15", TPayrollClass::PIT40},
    {"PIT40_16", TPayrollClass::PIT40},    {"PIT40_17", TPayrollClass::PIT40},
    {"KartaWynagrodzen_1", TPayrollClass::Karta},
}};

}  // namespace

const std::vector<TDeclarationBuilderName>& PayrollBuilderNames() {
  static const std::vector<TDeclarationBuilderName> names = [] {
    static std::vector<std::string> classNames;
    classNames.reserve(kLeaves.size());
    std::vector<TDeclarationBuilderName> all;
    for (const TPayrollLeaf& leaf : kLeaves) {
      classNames.push_back(TFormBuilders::BuilderClassName(leaf.ReportID));
      all.push_back({classNames.back().c_str(), leaf.ReportID});
    }
    return all;
  }();
  return names;
}

void RegisterPayrollBuilders(TFormBuilders& registry) {
  for (size_t i = 0; i < kLeaves.size(); ++i) {
    const std::string name = PayrollBuilderNames()[i].ClassName;
    switch (kLeaves[i].Class) {
      case TPayrollClass::PIT4: registry.Add<TPIT4_16_Builder>(name); break;
      case TPayrollClass::PIT4R: registry.Add<TPIT4R_1_Builder>(name); break;
      case TPayrollClass::PIT11: registry.Add<TPIT118B_12_Builder>(name); break;
      case TPayrollClass::PIT40: registry.Add<TPIT40_13_Builder>(name); break;
      case TPayrollClass::Karta: registry.Add<TKartaWynagrodzenBuilder>(name); break;
    }
  }
}

}  // namespace kv
