// The PIT wizard's last page: from entering it to its summary shown (the declarations of the rich joint
// scenario created from the authored test definitions, filled, recalculated through their scripts, and
// the HTML summary written and shown), in the wizard window over the domain fixture's books, offscreen.
// Aim: under 1 s. No peer does this work; the figure stands alone.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "domain/KV3DBClasses.h"
#include "domain/Udzialy.h"
#include "domain/fixture/DomainFixture.h"
#include "engine/Engine.h"
#include "nodesets/DBTreeBackends.h"
#include "nodesets/NodeSet.h"
#include "pitwizard/PITCreatorFrm.h"
#include "pitwizard/core/tests/PITTestDefinitions.h"

namespace kv::pit {
namespace {

void BM_WizardLastPageToSummary_RichJointScenario(benchmark::State& state) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "pitwizard_summary_bench";
  static char* argv[] = {name, nullptr};
  // Lives for the whole run, as in the program: a static application destroyed among the exit handlers
  // would outlive Qt's own statics (its input devices) and crash the exit.
  static QApplication* app = new QApplication(argc, argv);
  (void)app;

  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("pitwizard-summary-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  {
    TEngineScope engine;
    RegisterDBTypes(nullptr);
    TDomainFixtureOptions options;
    options.Documents = 0;
    WriteDomainFixture((folder / "books.oxn").string(), options);
    TServerDBTree tree(folder.string());
    tree.OpenLocalDatabase((folder / "books.oxn").string());
    auto* podatnik = dynamic_cast<TUdzialowiec*>(tree.GetNode(DomainFixtureID(40), false, false));
    std::unique_ptr<TNodeSet> owners = TNodeSet::CreateChildren(&tree, podatnik->Parent());
    auto* malzonek = TNode::New<TUdzialowiec>(*owners, nullptr, "Malzonek", podatnik->Parent());
    malzonek->FImie = "Anna";
    malzonek->FNazwisko = "Kowalska";
    owners->ApplyUpdates(true);

    test::TPITTestCatalogue catalogue;
    catalogue.WithScripts = true;
    auto w = std::make_unique<TPITCreatorForm>(nullptr, false, true);
    w->SetStoreFolder(folder.string());
    w->SetMakerFactory([&](TPITCreatorForm&) { return std::make_unique<test::TPITTestMaker>(catalogue); });
    w->SetPodatnikNode(podatnik);
    w->SetTree(&tree);
    w->EditNew(0);
    w->UstawOsobe(2, malzonek);
    test::FillRichJointScenario(w->Answers(), podatnik->ID(), malzonek->ID());
    w->LoadAnswers();
    w->show();
    int declarations = 0;
    for (auto _ : state) {
      w->pagesWizard->SetActivePage(tabDarowizny);
      QApplication::processEvents();
      const auto start = std::chrono::steady_clock::now();
      w->cmdNextClick();  // enters the last page
      QApplication::processEvents();
      const auto end = std::chrono::steady_clock::now();
      state.SetIterationTime(std::chrono::duration<double>(end - start).count());
      declarations = w->Declarations().Count();
      if (w->pagesWizard->ActivePage() != tabGotowe || declarations != 3 || !w->Summary().CreateEnabled)
        state.SkipWithError("the summary of the rich scenario was not made");
    }
    state.counters["declarations"] = declarations;
    state.SetLabel("no peer | aim 1 s");
    w->SetForceClose(true);
    w.reset();
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WizardLastPageToSummary_RichJointScenario)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kv::pit
