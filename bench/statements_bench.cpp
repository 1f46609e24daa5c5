// The employee statements' builder over a year of payroll documents, beside one pass that loads each stored
// document once (bench/Paired.h).
//
// A firm with 200 employees and a year of payroll: 12 type 3 lists of 200 rows (ten pages of 20 rows each),
// 2,400 individual lists (one a month for each employee) and 500 contract bills, all stored form documents
// of minimal definitions (scripts empty). Our side fills the PIT-11 ("PIT11_19") of every employee through
// the filled form's builder hook, the forms and their builders kept between turns. The peer opens every
// stored document once through the same document context (one reused read-only copy), matches each row to
// its employee and sums the same figures. Compared: every employee's work and contract income, in grosze.
// Aim: under 30 s and within 3x the single pass.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/Paired.h"
#include "builders/DeclarationBuilders.h"
#include "builders/PayrollBuilders.h"
#include "builders/tests/BuilderDefinitions.h"
#include "catalogue/FormReports.h"
#include "domain/KV3DBClasses.h"
#include "domain/Klient.h"
#include "domain/Place.h"
#include "domain/fixture/DomainFixture.h"
#include "engine/Engine.h"
#include "filled/FormReportAppendixes.h"
#include "filled/FormReportData.h"
#include "lists/Documents.h"
#include "node/FormNode.h"
#include "nodesets/DBTreeBackends.h"
#include "nodesets/NodeSet.h"

namespace kv {
namespace {

// Builds, once per process, a temporary database of one firm with 200 employees and a year of
// payroll stored as form documents, then times two ways of totalling each employee's work and
// contract income for the year. TBooks sets everything up in its constructor and keeps the tree,
// reports, builders and one PIT-11 form per employee for all turns. Filled refreshes each form
// through its builder hook; OnePass opens every stored document itself. Both return two figures
// per employee in employee order, work income then contract income, so entry 2e and 2e+1 of both
// vectors refer to the same employee and compare in grosze.
constexpr int kYear = 2011;
constexpr int kEmployees = 200;
constexpr int kRowsAPage = 20;
constexpr int kBills = 500;

// Zero-pads the number to three digits, e.g. 7 gives "Pracownik007 Jan", so e must lie in 0..999;
// the same string is both the employee's node key and the name written on the lists' rows.
std::string NameOf(int e) {
  std::string n = std::to_string(e);
  return "Pracownik" + std::string(3 - n.size(), '0') + n + " Jan";
}

struct TBooks {
  TEngineScope Engine;
  std::filesystem::path Dir;
  std::unique_ptr<TServerDBTree> Tree;
  OXNFormReports Reports;
  TFormBuilders Builders;
  TScopedInstall<OXNFormReports*> Installed;
  TKlient* Firma = nullptr;
  std::vector<TPracownik*> Employees;
  std::vector<std::unique_ptr<OXNFormReportData>> Forms;

  // The order is required: types registered before the fixture's tree opens, definitions written
  // before ScanReports so the scan finds them, builders attached before any form exists, and the
  // PIT-11 forms created only after MakeBooks has made the firm and employees they take as context
  // objects.
  TBooks() {
    RegisterDBTypes(nullptr);
    RegisterFormNodeClass();
    Dir = std::filesystem::temp_directory_path() / ("kv-statements-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir / "forms");
    const std::string path = (Dir / "books.oxn").string();
    TDomainFixtureOptions options;
    // No fixture documents, so the only stored documents are the ones MakeBooks writes and both
    // sides' totals come from the same set.
    options.Documents = 0;
    options.Year = kYear;
    WriteDomainFixture(path, options);
    Tree = std::make_unique<TServerDBTree>(Dir.string());
    Tree->OpenLocalDatabase(path);
    WriteDefinitions();
    Reports.SetFormsFolder((Dir / "forms").string());
    Reports.ScanReports();
    RegisterDeclarationBuilders(Builders);
    Reports.Environment().Builders = &Builders;
    Installed = InstallFormReports(&Reports);
    MakeBooks();
    // One form per employee, pushed in Employees order, which is the order Filled reports its
    // figures in.
    for (TPracownik* p : Employees) {
      Forms.push_back(Reports.GetInstance("PIT11_19", "", Tree.get()));
      Forms.back()->AddContextObject("Firma", *Firma);
      Forms.back()->AddContextObject("Pracownik", *p);
      Forms.back()->Fields().SetIntegers("Rok", kYear);
    }
  }
  // Forms are released first and the tree last, since the forms were created against the tree and
  // the installed reports.
  ~TBooks() {
    Forms.clear();
    Installed.Reset();
    Tree.reset();
    std::filesystem::remove_all(Dir);
  }

  void WriteDefinitions() {
    using test::TBuilderTestField;
    const std::string forms = (Dir / "forms").string() + "/";
    std::vector<TBuilderTestField> list = {{"Rok", kFieldTypeInteger}, {"Miesiac", kFieldTypeInteger},
                                           {"DataWyplaty", kFieldTypeDate}};
    // The type 3 list carries 20 rows per page, each row's fields suffixed with its row number
    // 1..20.
    for (int r = 1; r <= kRowsAPage; ++r) {
      const std::string i = std::to_string(r);
      list.push_back({"NazwiskoImie" + i, kFieldTypeString});
      list.push_back({"NIP" + i, kFieldTypeString});
      for (const char* n : {"RazemPrzychod", "KosztyUzyskania", "PodatekDoWplaty", "Emerytalne", "Rentowe",
                            "Chorobowe", "Zdrowotne775_"})
        list.push_back({n + i});
    }
    test::WriteBuilderDefinition(forms + "L3.oxr", kListaPlac3, list, {std::string(kListaPlac3) + ";-1;Strona;"}, "");
    std::vector<TBuilderTestField> single = {{"Rok", kFieldTypeInteger}, {"Miesiac", kFieldTypeInteger},
                                             {"Data", kFieldTypeDate}};
    for (const char* n : {"RazemPrzychod", "KosztyUzyskania", "PodatekDoWplaty", "Emerytalne", "Rentowe",
                          "Chorobowe", "ZdrowotneDoOdliczenia"})
      single.push_back({n});
    test::WriteBuilderDefinition(forms + "L1P.oxr", kListaPlac1P, single, {}, "");
    std::vector<TBuilderTestField> bill = {{"Data", kFieldTypeDate}};
    for (const char* n : {"Wynagrodzenie", "KosztyUzyskania", "Zaliczka", "Emerytalne", "Rentowe", "Chorobowe",
                          "Zdrowotne"})
      bill.push_back({n});
    test::WriteBuilderDefinition(forms + "RZ.oxr", kRachunekZlecenie, bill, {}, "");
    test::WriteBuilderDefinition(forms + "RD.oxr", kRachunekDzielo, bill, {}, "");
    std::vector<TBuilderTestField> pit11 = {{"Rok", kFieldTypeInteger}, {"DataOd", kFieldTypeDate},
                                            {"DataDo", kFieldTypeDate}};
    for (const char* n : {"PrzychodPraca", "KUPPraca", "ZaliczkaPraca", "PrzychodZlecenia", "KUPZlecenia",
                          "ZaliczkaZlecenia", "Spoleczne", "Zdrowotne"})
      pit11.push_back({n});
    test::WriteBuilderDefinition(forms + "PIT11_19.oxr", "PIT11_19", pit11, {}, test::kUpdatingScript, 19);
  }

  template <class C, class F>
  C* NewNode(TNode* parent, const std::string& key, F fill) {
    std::unique_ptr<TNodeSet> set = TNodeSet::CreateChildren(Tree.get(), parent);
    C* node = TNode::New<C>(*set, nullptr, key, parent);
    fill(*node);
    const TGUID id = node->ID();
    set->ApplyUpdates(true);
    return dynamic_cast<C*>(Tree->GetNode(id, false, false));
  }

  // Creates a new document from the report definition, lets the caller fill its fields, binds it
  // to a fresh set of form nodes under parent and saves it there.
  void Store(TNode* parent, const char* reportID, const std::function<void(OXNFormReportData&)>& fill) {
    std::unique_ptr<OXNFormReportData> form = Reports.GetInstance(reportID, "", Tree.get());
    form->CreateNewReport();
    fill(*form);
    form->NodeBinding().SetOwnedNodeSet(TNodeSet::CreateChildren(Tree.get(), parent, &OXNFormNode::StaticClass()));
    form->NodeBinding().SaveReport(true, false, false, false);
  }

  void MakeBooks() {
    TNode* klienci = Tree->GetNode("Klienci", false, false);
    Firma = NewNode<TKlient>(klienci, "Kadry", [](TKlient& k) {
      k.FNazwa = "Kadry";
      k.FKlient = true;
      k.FUwzglednijIndywidualneListyPlac = true;
    });
    Firma->CreateSections();
    TNode* pracownicy = Tree->GetNode(Firma, "Place/Pracownicy", false, false);
    for (int e = 0; e < kEmployees; ++e) {
      TPracownik* p = NewNode<TPracownik>(pracownicy, NameOf(e), [&](TPracownik& n) {
        n.FNazwisko = NameOf(e).substr(0, 12);
        n.FImie = "Jan";
      });
      p->CreateSections();
      Employees.push_back(p);
    }
    TNode* placeForms = Tree->GetNode(Firma, "Place/Forms", false, false);
    // Work income per row is 3000 + e + m/100, e.g. employee 5 in March gets 3005.03, so every
    // employee and month has a distinct amount.
    auto amount = [](int e, int m) { return 3000.0 + e + m / 100.0; };
    // Each month's type 3 list holds all employees: the main page covers employees 0..19 and
    // appendixes g = 1..9 cover 20g..20g+19, ten pages of 20 in all.
    for (int m = 1; m <= 12; ++m)
      Store(placeForms, kListaPlac3, [&](OXNFormReportData& list) {
        auto page = [&](OXNFormReportData& p, int first) {
          TFormReportFields& f = p.Fields();
          f.SetIntegers("Rok", kYear);
          f.SetIntegers("Miesiac", m);
          for (int r = 1; r <= kRowsAPage; ++r) {
            const int e = first + r - 1;
            f.SetStrings("NazwiskoImie", NameOf(e), r);
            f.SetCurrencies("RazemPrzychod", amount(e, m), r);
            f.SetCurrencies("KosztyUzyskania", 111.25, r);
            f.SetCurrencies("PodatekDoWplaty", 200, r);
          }
        };
        page(list, 0);
        for (int g = 1; g < kEmployees / kRowsAPage; ++g)
          page(list.Appendixes().CreateAppendix(kListaPlac3, ""), g * kRowsAPage);
      });
    // 2,400 individual lists, each adding 100 + e of work income a month under the employee's own
    // Forms node.
    for (int e = 0; e < kEmployees; ++e) {
      TNode* own = Tree->GetNode(Employees[static_cast<size_t>(e)], "Forms", false, false);
      for (int m = 1; m <= 12; ++m)
        Store(own, kListaPlac1P, [&](OXNFormReportData& list) {
          TFormReportFields& f = list.Fields();
          f.SetIntegers("Rok", kYear);
          f.SetIntegers("Miesiac", m);
          f.SetDates("Data", EncodeDate(kYear, m, 28));
          f.SetCurrencies("RazemPrzychod", 100 + e);
        });
    }
    // Bill b belongs to employee b % 200, so employees 0..99 get three bills and 100..199 get two;
    // odd b is stored as kRachunekDzielo, even as kRachunekZlecenie, dated in month b % 12 + 1.
    for (int b = 0; b < kBills; ++b) {
      const int e = b % kEmployees;
      TNode* own = Tree->GetNode(Employees[static_cast<size_t>(e)], "Forms", false, false);
      Store(own, b % 2 ? kRachunekDzielo : kRachunekZlecenie, [&](OXNFormReportData& bill) {
        bill.Fields().SetDates("Data", EncodeDate(kYear, b % 12 + 1, 15));
        bill.Fields().SetCurrencies("Wynagrodzenie", 500 + b);
      });
    }
  }

  // Our side: every employee's PIT-11, through the builder hook.
  std::vector<double> Filled() {
    // UpdateForm with a user request reason runs the builder hook that recomputes the form from
    // the stored documents; two figures are read back per employee.
    std::vector<double> out;
    for (auto& form : Forms) {
      form->UpdateForm(OXNFormActionReason::furUserRequest, "");
      out.push_back(form->Fields().GetCurrency("PrzychodPraca"));
      out.push_back(form->Fields().GetCurrency("PrzychodZlecenia"));
    }
    return out;
  }

  // The peer: every stored document opened once, its figures added to the employee it names.
  std::vector<double> OnePass() {
    // Documents are reached through the firm's document context, the same one the forms' builders
    // read from.
    OXNDocuments documents(*Tree, Firma->ID());
    std::map<std::string, size_t> byName;
    // Rows are matched to employees by the name string written on them; a row whose name matches
    // no employee is skipped.
    for (size_t e = 0; e < Employees.size(); ++e) byName[Employees[e]->GetNazwiskoImie()] = e;
    std::vector<double> out(2 * Employees.size(), 0.0);
    std::unique_ptr<OXNFormReportData> data;
    // Each open passes the previous copy back to OpenDocument to be reused, so the returned
    // pointer, and any appendix pointer taken from it, is valid only until the next open.
    auto open = [&](TNodeSet* set, int i) -> OXNFormReportData* {
      auto* node = dynamic_cast<OXNFormNode*>(set->GetVisibleNode(i));
      if (!node) return nullptr;
      data = documents.OpenDocument(node, true, true, data);
      if (data) data->ReCalc();
      return data.get();
    };
    TNodeSet* place = documents.Place();
    for (int i = 0, n = place->Count(); i < n; ++i) {
      OXNFormReportData* list = open(place, i);
      if (!list) continue;
      std::vector<OXNFormReportData*> pages{list};
      // Appendixes are gathered from the open list before the next open replaces it.
      for (int a = 0; a < list->Appendixes().AppendixCount(); ++a) pages.push_back(list->Appendixes().GetAppendix(a));
      for (OXNFormReportData* p : pages)
        for (int r = 1; r <= kRowsAPage; ++r) {
          const auto it = byName.find(p->Fields().GetString("NazwiskoImie", r));
          if (it != byName.end()) out[2 * it->second] += p->Fields().GetCurrency("RazemPrzychod", r);
        }
    }
    // The reused copy is dropped before the employee's documents are opened, and again after each
    // employee.
    data.reset();
    for (size_t e = 0; e < Employees.size(); ++e) {
      documents.SetPracownikID(Employees[e]->ID());
      TNodeSet* own = documents.DokumentyPracownika();
      for (int i = 0, n = own->Count(); i < n; ++i) {
        OXNFormReportData* doc = open(own, i);
        if (!doc) continue;
        // Only individual lists count as work income; every other document under an employee (both
        // bill kinds) adds its Wynagrodzenie to contract income.
        if (doc->ReportID() == kListaPlac1P) out[2 * e] += doc->Fields().GetCurrency("RazemPrzychod");
        else out[2 * e + 1] += doc->Fields().GetCurrency("Wynagrodzenie");
      }
      data.reset();
    }
    return out;
  }
};

TBooks& Books() {
  // A function-local static, so the database is built once, on first use, for every iteration of
  // the benchmark and removed at exit.
  static TBooks books;
  return books;
}

void BM_PIT11Of200EmployeesOverAYearOfPayroll_VsOnePass(benchmark::State& state) {
  TBooks& books = Books();
  std::vector<double> ours, peer;
  // Each side's vector is converted to grosze before comparison, so both totals must agree to the
  // grosz.
  bench::RunPaired(state, {"one pass loading each document once", "in memory"},
                   bench::Side([&] { ours = books.Filled(); }, [&] { return bench::Grosze(ours); }),
                   bench::Side([&] { peer = books.OnePass(); }, [&] { return bench::Grosze(peer); }));
  state.counters["employees"] = kEmployees;
  state.counters["work_income_0"] = ours.empty() ? 0 : ours[0];  // not 0: the lists name every employee
}
BENCHMARK(BM_PIT11Of200EmployeesOverAYearOfPayroll_VsOnePass)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kv
