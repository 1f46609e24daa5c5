// The VAT return builder over the domain fixture's books, beside the aggregation alone (bench/Paired.h).
//
// A VAT-7 (the "VAT7_12" version, a minimal definition of its fields whose script mentions UpdateForm) for
// July with its six earlier months, filled through the filled form's builder hook as the user's update
// does, over books of 100,000 documents a year; warm: the books in the node cache, the form and its
// builder (with its aggregator) kept between turns. Beside it the aggregation alone: TVATAggregator's
// OpenMonth (earlier months, VAT date), Calc and Close, and the same figures read from its tree and rounded
// to whole złoty. Compared: S22, SV22, S7, SV7, ZP, ZVP. Aim: the fill under 1 s.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "aggregation/VATAggregator.h"
#include "bench/Paired.h"
#include "builders/DeclarationBuilders.h"
#include "builders/VAT7Builders.h"
#include "builders/tests/BuilderDefinitions.h"
#include "catalogue/FormReports.h"
#include "domain/KV3DBClasses.h"
#include "domain/fixture/DomainFixture.h"
#include "engine/Engine.h"
#include "filled/FormReportData.h"
#include "node/FormNode.h"
#include "nodesets/DBTreeBackends.h"

namespace kv {
namespace {

constexpr int kYear = 2026;
constexpr int kMonth = 7;
constexpr int kDocumentsAYear = 100000;

using TFigures = std::array<double, 6>;  // S22, SV22, S7, SV7, ZP, ZVP

struct TFill {
  TEngineScope Engine;
  std::filesystem::path Dir;
  std::unique_ptr<TServerDBTree> Tree;
  OXNFormReports Reports;
  TFormBuilders Builders;
  TScopedInstall<OXNFormReports*> Installed;
  std::unique_ptr<OXNFormReportData> Form;

  TFill() {
    RegisterDBTypes(nullptr);
    RegisterFormNodeClass();
    Dir = std::filesystem::temp_directory_path() / ("kv-builders-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir / "forms");
    const std::string path = (Dir / "books.oxn").string();
    TDomainFixtureOptions options;
    options.Documents = kDocumentsAYear;
    options.Year = kYear;
    WriteDomainFixture(path, options);
    Tree = std::make_unique<TServerDBTree>(Dir.string());
    Tree->OpenLocalDatabase(path);
    for (const TVAT7Version& v : VAT7Versions())
      if (std::string(v.ReportID) == "VAT7_12")
        test::WriteBuilderDefinition((Dir / "forms" / "VAT7_12.oxr").string(), v.ReportID, test::VAT7Fields(v, true));
    Reports.SetFormsFolder((Dir / "forms").string());
    Reports.ScanReports();
    RegisterDeclarationBuilders(Builders);
    Reports.Environment().Builders = &Builders;
    Installed = InstallFormReports(&Reports);
    Form = Reports.GetInstance("VAT7_12", "", Tree.get());
    Form->AddContextObject("Firma", *Tree->GetNode(DomainFixtureID(1), false, false));
    Form->Fields().SetIntegers("Rok", kYear);
    Form->Fields().SetIntegers("Miesiac", kMonth);
  }
  ~TFill() {
    Form.reset();
    Installed.Reset();
    Tree.reset();
    std::filesystem::remove_all(Dir);
  }

  TFigures Filled() {
    Form->UpdateForm(OXNFormActionReason::furUserRequest, "");
    TFormReportFields& f = Form->Fields();
    return {f.GetCurrency("S22"), f.GetCurrency("SV22"), f.GetCurrency("S7"),
            f.GetCurrency("SV7"), f.GetCurrency("ZP"),   f.GetCurrency("ZVP")};
  }
};

TFill& Fill() {
  static TFill fill;
  return fill;
}

// The path of an amount below a type's total and rate ("TR_1\\RAZEM\\" "23" "\\Netto").
std::string AmountPath(const char* type, const char* rate, const char* amount) {
  std::string path(type);
  path.append(rate).append("\\").append(amount);
  return path;
}

// The same figures from the aggregator's tree alone.
TFigures Aggregated(TVATAggregator& a) {
  a.OpenMonth(DomainFixtureID(1), kYear, kMonth, true, true);
  a.Calc();
  const TDataTree* t = a.DataTree();
  double s22 = 0, sv22 = 0, s7 = 0, sv7 = 0;
  for (const char* type : {"TR_1\\RAZEM\\", "TR_6\\RAZEM\\"}) {
    for (const char* rate : {"22", "23"}) {
      s22 += TreeValue(t, AmountPath(type, rate, "Netto"));
      sv22 += TreeValue(t, AmountPath(type, rate, "VAT"));
    }
    for (const char* rate : {"7", "8"}) {
      s7 += TreeValue(t, AmountPath(type, rate, "Netto"));
      sv7 += TreeValue(t, AmountPath(type, rate, "VAT"));
    }
  }
  const double zp = TreeValue(t, "TR_2\\RAZEM\\RAZEMZAKUP\\Netto") + TreeValue(t, "TR_3\\RAZEM\\RAZEMZAKUP\\Netto");
  const double zvp = TreeValue(t, "TR_2\\RAZEM\\RAZEMZAKUP\\VAT") + TreeValue(t, "TR_3\\RAZEM\\RAZEMZAKUP\\VAT");
  a.Close();
  return {RoundVAT(s22), RoundVAT(sv22), RoundVAT(s7), RoundVAT(sv7), RoundVAT(zp), RoundVAT(zvp)};
}

void BM_VAT7FillOf100kDocumentsAYear_Warm_VsAggregation(benchmark::State& state) {
  TFill& fill = Fill();
  TVATAggregator aggregator(*fill.Tree);
  TFigures ours{}, peer{};
  fill.Filled();  // warms the node cache and makes the builder
  bench::RunPaired(state, {"the VAT aggregation alone", "in memory"},
                   bench::Side([&] { ours = fill.Filled(); }, [&] { return bench::Grosze(ours); }),
                   bench::Side([&] { peer = Aggregated(aggregator); }, [&] { return bench::Grosze(peer); }));
  state.counters["documents_a_year"] = kDocumentsAYear;
  state.counters["S22"] = ours[0];  // not 0: the books have sales at 23 %
}
BENCHMARK(BM_VAT7FillOf100kDocumentsAYear_Warm_VsAggregation)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kv
