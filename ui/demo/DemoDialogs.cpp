/*
 * Builds a demonstration catalogue of form definitions and renders the small dialogs to images.
 * Each Render function builds its window on the stack, fills in sample data, shows it, and lets Qt
 * process pending events so it is laid out and painted. It then grabs it as an RGB32 image, and
 * the window is destroyed on return. The catalogue and the temporary dictionary file live only for
 * their call.
 */
#include "demo/DemoDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QTableWidget>
#include <QLineEdit>
#include <QTreeWidget>

#include <unistd.h>

#include <filesystem>

#include "catalogue/FormReports.h"
#include "catalogue/ReportCategory.h"
#include "definitions/FormReportInfo.h"
#include "vx/AutoComplete.h"
#include "windows/AboutBoxFrm.h"
#include "windows/DictionariesEditFrm.h"
#include "windows/LocalStoragePathFrm.h"
#include "windows/NewFormFrm.h"

namespace kv {

namespace {

// processEvents after show finishes pending layout and painting before the grab. RGB32 fixes the
// pixel format the pictures are compared in.
QImage Grab(QWidget& w) {
  w.show();
  QApplication::processEvents();
  return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Adds one definition under id; its category is looked up by symbol in the catalogue.
void DemoForm(OXNFormReports& catalogue, const char* id, const char* symbol, const char* description,
              const char* category, bool current) {
  OXNFormReportInfo& info = catalogue.Add(id);
  info.Symbol = symbol;
  info.Description = description;
  info.ReportCategoryStrings = {category};
  info.ReportCategories = {catalogue.GetCategory(category)};
  info.DataFileFound = true;
  info.IsCurrent = current;
}

}  // namespace

// The categories are added before any DemoForm call, so GetCategory finds them. The two PIT-37
// entries share a symbol and differ only in IsCurrent, giving one current and one superseded
// definition.
std::unique_ptr<OXNFormReports> MakeDemoFormCatalogue() {
  auto catalogue = std::make_unique<OXNFormReports>();
  catalogue->RootCategory().AddChild(std::make_unique<TReportCategory>("PIT", "Podatek dochodowy"));
  catalogue->RootCategory().AddChild(std::make_unique<TReportCategory>("VAT", "Podatek od towarów i usług"));
  DemoForm(*catalogue, "PIT-37(25)", "PIT-37", "Zeznanie o wysokości osiągniętego dochodu (poniesionej straty)", "PIT", true);
  DemoForm(*catalogue, "PIT-37(24)", "PIT-37", "Zeznanie o wysokości osiągniętego dochodu (poniesionej straty)", "PIT", false);
  DemoForm(*catalogue, "PIT-11(29)", "PIT-11", "Informacja o dochodach oraz o pobranych zaliczkach", "PIT", true);
  DemoForm(*catalogue, "PIT-4R(12)", "PIT-4R", "Deklaracja roczna o pobranych zaliczkach na podatek dochodowy", "PIT", true);
  DemoForm(*catalogue, "PIT-ZG(7)", "PIT/ZG", "Informacja o wysokości dochodu z zagranicy", "PIT", true);
  DemoForm(*catalogue, "JPK-V7M(3)", "JPK_V7M", "Ewidencja i deklaracja VAT (miesięczna)", "VAT", true);
  DemoForm(*catalogue, "VAT-UE(5)", "VAT-UE", "Informacja podsumowująca o dokonanych wewnątrzwspólnotowych dostawach",
           "VAT", true);
  DemoForm(*catalogue, "VAT-ZZ(5)", "VAT-ZZ", "Wniosek o zwrot podatku od towarów i usług", "VAT", true);
  DemoForm(*catalogue, "VAT-R(16)", "VAT-R", "Zgłoszenie rejestracyjne w zakresie podatku od towarów i usług", "VAT", true);
  DemoForm(*catalogue, "PPO-1(1)", "ŁPO-1", "Łączna informacja o płatnościach", "VAT", true);
  return catalogue;
}

QImage RenderNewFormDialog(TBaseDBTree* tree) {
  std::unique_ptr<OXNFormReports> catalogue = MakeDemoFormCatalogue();
  TNewFormForm form(tree, *catalogue);
  form.SetRootCategory("ROOT");
  form.Show();
  // The third top-level item is selected after Show, so the picture always shows the same
  // selection.
  form.lvForms->setCurrentItem(form.lvForms->topLevelItem(2));
  QImage image = Grab(form);
  form.close();
  return image;
}

QImage RenderDictionariesEditor() {
  // The process id in the name keeps parallel runs apart. Removing the file first makes the
  // dictionary start empty.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("kv-demo-dict-" + std::to_string(::getpid()) + ".xml");
  std::filesystem::remove(file);
  QImage image;
  {
    TAutoComplete ac(file.string());
    TVXACDataSet* miasta = ac.GetDataSet("Miasta");
    for (const char* town : {"Kraków", "Łódź", "Gdańsk", "Wrocław", "Bielsko-Biała", "Zielona Góra", "Świnoujście"})
      miasta->Add(town, 1, false);
    TDictionariesEditForm form(ac);
    // A fixed dictionary and cell selection, so every run gives the same picture.
    form.cmbDictionary->setCurrentIndex(2);
    form.Grid->setCurrentCell(1, 1);
    image = Grab(form);
  }
  std::filesystem::remove(file);
  return image;
}

QImage RenderAboutBox() {
  TKVXPAboutBox box;
  return Grab(box);
}

QImage RenderLocalStoragePathDialog() {
  TLocalStoragePathForm form;
  // The path is set through Core before the grab, so the picture shows it.
  form.Core().LocalStoragePath = "/home/księgowa/Kalvor/";
  form.Core().UseCustomStoragePath = true;
  return Grab(form);
}

}  // namespace kv
