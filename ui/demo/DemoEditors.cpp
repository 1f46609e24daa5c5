// The node editors' demonstration.
#include "demo/DemoEditors.h"

#include <QApplication>

#include <memory>

#include "core/DateUtils.h"
#include "domain/KV3DBClasses.h"
#include "domain/Klient.h"
#include "domain/Place.h"
#include "domain/Pojazdy.h"
#include "domain/Udzialy.h"
#include "domain/Zadania.h"
#include "domain/fixture/DomainFixture.h"
#include "engine/Engine.h"
#include "nodesets/DBTreeBackends.h"
#include "nodesets/NodeSet.h"
#include "explorer/OXNDetailViews.h"
#include "windows/LookUpFrm.h"
#include "windows/NodeEditForms.h"

namespace kv {

namespace {

// The same show, process and grab sequence as for the dialogs.
QImage Grab(QWidget& w) {
  w.show();
  QApplication::processEvents();
  return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Fills the identity and address fields with sample values. The editors' pictures show these
// values.
void FillPerson(TOsobaFizyczna& p) {
  p.FImie = "Zofia";
  p.FNazwisko = "Wójcik-Żurawska";
  p.FPESEL = "85061512345";
  p.FNIP = "525-000-12-34";
  p.FObywatelstwo = "polskie";
  p.FMiejsceUrodzenia = "Łódź";
  p.FImieOjca = "Józef";
  p.FImieMatki = "Małgorzata";
  p.FNrDowodu = "ABC123456";
  p.FDataUrodzenia = EncodeDate(1985, 6, 15);
  p.FPlec = TGender::Female;
  p.FKraj = "Polska";
  p.FWojewodztwo = "łódzkie";
  p.FMiejsowosc = "Łódź";
  p.FUlica = "Piotrkowska";
  p.FDom = "12";
  p.FLokal = "4";
  p.FKod = "90-001";
  p.FPoczta = "Łódź";
}

}  // namespace

// Writes the domain fixture, opens it, and adds the nodes the editors show through one node set.
// The set stores them with a single ApplyUpdates at the end. The answered IDs are read as each
// node is created.
TEditorsDemoIDs WriteEditorsDemoDatabase(const std::string& path) {
  TEditorsDemoIDs ids;
  TDomainFixtureOptions options;
  // The fixture is written without documents.
  options.Documents = 0;
  WriteDomainFixture(path, options);
  // The tree is opened on the database file's folder.
  const std::string folder = std::filesystem::path(path).parent_path().string();
  TServerDBTree tree(folder);
  tree.OpenLocalDatabase(path);
  auto set = TNodeSet::CreateRoots(&tree);
  // The fixture's node 1 is taken for editing and its fields are set by name.
  TNode* firm = set->BeginEdit(DomainFixtureID(1));
  firm->SetFieldValue("NazwaSkrocona", Variant("Firma Testowa"));
  firm->SetFieldValue("NIP", Variant("729-123-45-67"));
  firm->SetFieldValue("Regon", Variant("472839105"));
  firm->SetFieldValue("BankNazwa", Variant("Bank Spółdzielczy w Łodzi"));
  firm->SetFieldValue("BankNumerRachunku", Variant("12 3456 7890 1234 5678 9012 3456"));
  firm->SetFieldValue("Miejscowosc", Variant("Łódź"));
  auto* employee = TNode::New<TPracownik>(*set, nullptr, "Pracownik", nullptr);
  ids.Employee = employee->ID();
  FillPerson(*employee);
  // FillPerson's sample name is overridden, so the employee differs from the other persons.
  employee->FImie = "Łukasz";
  employee->FNazwisko = "Gęślowski";
  auto* task = TNode::New<TTask>(*set, nullptr, "Zadanie", nullptr);
  ids.Task = task->ID();
  task->FTopic = "Deklaracja VAT-7 za listopad";
  task->FState = TTaskState::tsInProgress;
  task->FCompleted = 40;
  task->FStartDate = EncodeDate(2026, 12, 1);
  task->FEndDate = EncodeDate(2026, 12, 25);
  task->FDescription = "Sprawdzić faktury zakupu i złożyć deklarację.";
  // The car goes under a new container below the firm.
  auto* pojazdy = TNode::New<TSamochodyOsobowe>(*set, nullptr, "Pojazdy", firm);
  auto* car = TNode::New<TSamochodOsobowy>(*set, nullptr, "Samochód", pojazdy);
  ids.Car = car->ID();
  car->FNazwa = "Škoda Fabia";
  car->FNumerRejestracyjny = "EL 12345";
  car->FTypPojazdu = TTypPojazduOsobowego::tpoDo900;
  car->FPojemnosc = 1.2;
  car->FImie = "Zofia";
  car->FNazwisko = "Wójcik-Żurawska";
  car->FMiejsowosc = "Łódź";
  // The Przebiegi child of fixture node 103 is found by name; the log goes there and refers to the
  // car by its ID.
  TNode* przebiegi = tree.GetNode(tree.GetNode(DomainFixtureID(103), false, false), "Przebiegi", false, false);
  auto* log = TNode::New<TPojazdPrzebiegi>(*set, nullptr, "Przebieg", przebiegi);
  ids.Log = log->ID();
  log->FPojazdID.SetID(car->ID());
  log->FStawka = 0.8358;
  // A few more tax offices for the look-up window.
  TNode* usy = tree.GetNode("USy", false, false);
  const char* offices[][3] = {{"Pierwszy Urząd Skarbowy w Łodzi", "1061", "Łódź"},
                              {"Drugi Urząd Skarbowy w Łodzi", "1062", "Łódź"},
                              {"Urząd Skarbowy w Zgierzu", "1018", "Zgierz"},
                              {"Urząd Skarbowy w Pabianicach", "1014", "Pabianice"},
                              {"Urząd Skarbowy w Kutnie", "1008", "Kutno"}};
  // Each office is named "US" plus its code, for example "US1061".
  for (const auto& o : offices) {
    auto* office = TNode::New<TUrzadSkarbowy>(*set, nullptr, std::string("US") + o[1], usy);
    office->FNazwa = o[0];
    office->FKodUrzedu = o[1];
    office->FPoczta = o[2];
    office->FMiejsowosc = o[2];
  }
  set->ApplyUpdates(true);
  return ids;
}

// Execute runs a truly modal show. The hook replaces its loop: it focuses the tree, grabs the
// picture and triggers actExit. The hook stays installed while user lives, that is until this
// function returns.
QImage RenderLookUpWindow(TBaseDBTree* tree) {
  TUSLookUpForm form(tree);
  QImage picture;
  auto user = OXNForm::InstallModalHook([&](OXNForm&) {
    form.TreeDetailView->OXNTreeDetailView().setFocus();
    picture = Grab(form);
    form.actExit->trigger();
  });
  TGUID chosen;
  form.Execute(DomainFixtureID(30), chosen, false, 0, {});
  return picture;
}

// editors and names are paired by index, so both arrays must keep the same order and length.
std::vector<std::pair<std::string, QImage>> RenderNodeEditors(TBaseDBTree* tree, const TEditorsDemoIDs& ids) {
  const std::pair<const char*, TGUID> editors[] = {
      {"TPodatnikNodeEditForm", DomainFixtureID(1)},    {"TPracownikNodeEditForm", ids.Employee},
      {"TWlascicielNodeEditForm", DomainFixtureID(40)}, {"TWlasciciel2NodeEditForm", DomainFixtureID(40)},
      {"TTaskNodeEditForm", ids.Task},                  {"TPojazdEditForm", ids.Car},
      {"TPojazdPrzebiegiEditForm", ids.Log},            {"TUSEditForm", DomainFixtureID(30)},
  };
  const char* names[] = {"podatnik", "pracownik", "wlasciciel", "wlasciciel2", "zadanie", "pojazd", "przebiegi", "us"};
  std::vector<std::pair<std::string, QImage>> pictures;
  for (size_t i = 0; i < std::size(editors); ++i) {
    // The editor is made by class name and owned by the unique_ptr.
    std::unique_ptr<TTableNodeEditForm> editor(MakeNodeEditor(editors[i].first, tree, nullptr));
    editor->Edit(editors[i].second, false, false);
    // The person editors show their registered address with its copy button.
    if (editor->Pages() && editor->CopyFromResidentialButton() && std::string(names[i]) == "pracownik")
      editor->Pages()->setCurrentIndex(2);
    // The tax office shows its address.
    if (editor->Pages() && std::string(names[i]) == "us") editor->Pages()->setCurrentIndex(1);
    pictures.emplace_back(std::string("editor_") + names[i] + ".png", Grab(*editor));
    // The edit is forced closed and its updates cancelled, so nothing is written back to the
    // database.
    editor->SetForceClose(true);
    editor->CancelUpdates(true);
    editor->close();
  }
  // Deletions posted with deleteLater during the closes run here, while the tree still exists.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return pictures;
}

// The engine and the database types are set up before any database is used. The temporary folder
// is wiped before and after the run.
bool SaveNodeEditorPictures(const std::filesystem::path& out) {
  TEngineScope engine;
  RegisterDBTypes(nullptr);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kv-uidemo-editors";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const TEditorsDemoIDs ids = WriteEditorsDemoDatabase((dir / "books.oxn").string());
  bool ok = true;
  {
    // Inner scope, so the tree closes the database before its folder is removed.
    TServerDBTree tree(dir.string());
    tree.OpenLocalDatabase((dir / "books.oxn").string());
    for (const auto& [name, image] : RenderNodeEditors(&tree, ids))
      ok = image.save(QString::fromStdString((out / name).string())) && ok;
    ok = RenderLookUpWindow(&tree).save(QString::fromStdString((out / "lookup.png").string())) && ok;
  }
  std::filesystem::remove_all(dir);
  return ok;
}

}  // namespace kv
