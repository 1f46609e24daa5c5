// The explorer window's demonstration.
#include "demo/DemoViewForm.h"

#include <QApplication>
#include <QPainter>
#include <QTextBrowser>

#include "core/DateUtils.h"
#include "demo/DemoIcons.h"
#include "domain/Ewidencje.h"
#include "domain/KV3DBClasses.h"
#include "domain/Udzialy.h"
#include "domain/Zadania.h"
#include "domain/fixture/DomainFixture.h"
#include "engine/Engine.h"
#include "explorer/OXNDetailViews.h"
#include "explorer/OXNStringTree.h"
#include "explorer/core/OXNViewBuilders.h"
#include "node/FormNode.h"
#include "nodesets/DBTreeBackends.h"
#include "nodesets/FilterDef.h"
#include "nodesets/NodeSet.h"
#include "sql/SQLStorageParams.h"
#include "vx/VXLibSettings.h"
#include "vx/VXLibSystem.h"

namespace kv {

using explorer::OXNTreeTmpl;
using explorer::TStandardMenu;

// ---- The host ---------------------------------------------------------------------------------------------------

TDemoViewHost::TDemoViewHost(const std::filesystem::path& folder)
    : StoragePath(folder.string() + "/"), FFolder(folder) {
  // The folder is created and the data-folder override installed before the settings store is
  // built. The store is named only "cfg", and the header places it in this folder.
  std::filesystem::create_directories(folder);
  FOverride = VXLib::InstallFolderOverride(VXLib::TFolderKind::DataFolder, folder.string() + "/");
  FStore = std::make_unique<TSQLParamsOxnara>("cfg");
}

// Teardown runs in reverse: the store goes first, then the settings database is freed, and only
// then is the folder override undone. Nothing that uses the settings is left pointing at the
// folder once the override ends.
TDemoViewHost::~TDemoViewHost() {
  FStore.reset();
  VXLib::FreeSettingsDB();
  FOverride.Reset();
}

// The folder is given with a trailing slash, in the same form the constructor gives StoragePath.
std::string TDemoViewHost::DataFolder() const { return FFolder.string() + "/"; }

// ---- The window ---------------------------------------------------------------------------------------------------

namespace {

// The images the levels name: declarations, taxpayers, forms, notes, tasks and the task filters.
QList<QIcon> DemoImages() {
  // Every index from 0 to 109 gets a blank grey square, so a level that names an index without its
  // own picture still shows an icon. The assignments below replace only the indices that
  // CreateTree and the section builders are handed.
  QList<QIcon> images;
  for (int i = 0; i < 110; ++i) images.append(LetterIcon(QColor(150, 150, 150), QChar(' ')));
  images[14] = LetterIcon(QColor(60, 110, 190), 'Z');
  images[47] = LetterIcon(QColor(60, 150, 80), 'P');
  images[83] = LetterIcon(QColor(220, 160, 40), 'F');
  images[84] = LetterIcon(QColor(40, 130, 130), 'P');
  images[100] = LetterIcon(QColor(170, 70, 60), 'Z');
  images[101] = LetterIcon(QColor(120, 90, 170), 'N');
  images[102] = LetterIcon(QColor(220, 160, 40), 'W');
  images[103] = LetterIcon(QColor(60, 150, 80), 'V');
  images[104] = LetterIcon(QColor(120, 120, 120), 'A');
  images[105] = LetterIcon(QColor(60, 110, 190), 'N');
  images[106] = LetterIcon(QColor(200, 50, 50), '!');
  return images;
}

// HTML shown in the assistant pane. RenderViewForm sets it into wbAsystent; each link's href is a
// bare fragment.
const char* const kAssistant =
    "<h3>Asystent</h3>"
    "<p><b>Co chcesz zrobić?</b></p>"
    "<ul>"
    "<li><a href=\"#NowyPodatnik\">Dodaj nowego podatnika</a></li>"
    "<li><a href=\"#DodajZeznanieDlaPodatnika\">Dodaj zeznanie dla wybranego podatnika</a></li>"
    "<li><a href=\"#DodajZeznanieKreator\">Wypełnij zeznanie z pomocą kreatora</a></li>"
    "<li><a href=\"#WybierzZeznanie\">Jak wybrać właściwe zeznanie?</a></li>"
    "<li><a href=\"#eDeklaracje\">Wysyłka przez e-Deklaracje</a></li>"
    "</ul>";

// The text of the documentation pane, set into wbDokumentacja by RenderViewForm.
const char* const kDocumentation =
    "<h3>PIT krok po kroku</h3>"
    "<p>1. Wybierz podatnika z listy lub dodaj nowego.</p>"
    "<p>2. Dodaj zeznanie roczne i uzupełnij dane źródeł przychodów.</p>"
    "<p>3. Sprawdź wyliczenia, wydrukuj lub wyślij zeznanie.</p>";

}  // namespace

TDemoViewForm::TDemoViewForm(IOXNViewHost& host, QWidget* parent) : TOXNViewForm(host, parent) {
  // One list feeds both the tree model and the detail view, so an image index shows the same
  // picture in the tree and in the list.
  const QList<QIcon> images = DemoImages();
  tvTree->Model().SetImages(images);
  TreeDetailView->SetImages(images);
}

void TDemoViewForm::CreateTree() {
  // The counter lets the window's tests check how often the tree is built.
  ++CreateTreeCalls;
  SetAppName("Kalvor PIT 2026");
  actAbout->setText(QStringLiteral("O programie Kalvor PIT 2026"));
  actKreatorPIT->setVisible(true);
  explorer::OXNTreeTemplates& top = tvTree->Core().OXNTreeTemplate();
  // The top level is bound to no class. Image 14 is the blue "Z" from DemoImages.
  OXNTreeTmpl& declarations = top.Add("Zeznania", "Zeznania roczne PIT", "", nullptr, -1, 14);
  declarations.SetFont({{}, 0, true, false, {}});
  OXNTreeTmpl& owners =
      declarations.Add("Wlasciciele", "Podatnicy", "Udziałowcy", &TUdzialowcy::StaticClass(), 0, 84);
  owners.SetStandardMenus({TStandardMenu::mnuAdd});
  owners.SetStandardMenuAddCaption("Nowy podatnik");
  // Each taxpayer sits directly under that node ("./"), shown with image 47 and with the surname
  // and contact columns added below.
  OXNTreeTmpl& owner = owners.Add("Wlasciciel", "", "./", &TUdzialowiec::StaticClass(), 1, 47, "Nazwisko");
  owner.Properties().Add("NazwiskoImie", "Nazwisko", 250);
  owner.Properties().Add("Kontakt", "Kontakt", 200);
  owner.SetStandardMenus({TStandardMenu::mnuAdd, TStandardMenu::mnuEdit, TStandardMenu::mnuDelete});
  owner.SetStandardMenuAddCaption("Nowy PIT dla tego podatnika bezpośrednio (bez kreatora)");
  owner.SetStandardMenuEditCaption("Edytuj dane podatnika");
  owner.SetStandardMenuDeleteCaption("Usuń podatnika");
  owner.EarlyMenu().Add("Nowy PIT dla tego podatnika z użyciem kreatora", 2001, 66, true, true, false);
  owner.SetShowHorzGridLines(true);
  owner.SetShowFilterMenu(true);
  explorer::AddTextFilterItem(owner.FilterDef(), "Nazwisko", "Nazwisko");
  // The forms, notes (image 101) and tasks (image 100) are hung under each taxpayer. The notes and
  // tasks use the "./Notes" and "./Tasks" paths that CreateSections fills.
  PrepareFormList(owner);
  PopulateNotesTree(&owner, "Notatki", "./Notes", 101, nullptr);
  PopulateTasksTree(&owner, "Zadania", "./Tasks", 100, nullptr);
  // These actions are hidden so they neither appear in the picture nor act in the demonstration.
  for (QAction* action : {actFolders, actSetPath, GoBack, GoForward, GoUp, actNewWindow, actPrint}) action->setVisible(false);
}

// ---- The database and the picture --------------------------------------------------------------------------------

void WriteViewFormDemoDatabase(const std::string& path) {
  TDomainFixtureOptions options;
  // The fixture is written without documents; only its firm and owner are used here.
  options.Documents = 0;
  WriteDomainFixture(path, options);
  // The page file is reopened through a tree rooted at its own folder, so the records below are
  // added to the same books.
  TServerDBTree tree(std::filesystem::path(path).parent_path().string());
  tree.OpenLocalDatabase(path);
  TNode* ownersNode = tree.GetNode(std::string("Udziałowcy"), false, false);
  auto owners = TNodeSet::CreateChildren(&tree, ownersNode);
  TNode* fixtureOwner = owners->Get(DomainFixtureID(40));
  const std::pair<const char*, const char*> others[] = {{"Gęślowski", "Łukasz"}, {"Nowak", "Małgorzata"}};
  // One counter serves every key below, so keys never repeat. The two taxpayers get P1 and P2, the
  // three tasks T3 to T5, and the note N6.
  int key = 0;
  // The fixture's owner is first in the list, so the sections are made for all three taxpayers.
  std::vector<TGUID> ids{fixtureOwner->ID()};
  for (const auto& [surname, name] : others) {
    auto* taxpayer = TNode::New<TUdzialowiec>(*owners, nullptr, "P" + std::to_string(++key), ownersNode);
    taxpayer->FNazwisko = surname;
    taxpayer->FImie = name;
    taxpayer->FMiejsowosc = "Kraków";
    ids.push_back(taxpayer->ID());
  }
  // The new taxpayers are written before the loop below looks each one up by ID to create its
  // sections.
  owners->ApplyUpdates(true);
  // Each taxpayer's sections (forms, notes, tasks ...), as a workspace opened on it makes them.
  for (const TGUID& id : ids) tree.GetNode(id, false, false)->CreateSections();
  // The last argument differs from the other look-ups. The result may be null, and each block
  // below is skipped when its section is missing.
  TNode* tasksNode = tree.GetNode(fixtureOwner, "Tasks", false, true);
  TNode* notesNode = tree.GetNode(fixtureOwner, "Notes", false, true);
  if (tasksNode != nullptr) {
    auto tasks = TNodeSet::CreateChildren(&tree, tasksNode);
    struct TDemoTask {
      const char* Topic;
      TTaskState State;
      uint16_t Completed;
      int Day;
    };
    // The three tasks are completed at 100, in progress at 40 and not started at 0. Each differs
    // only in its start day; all share one end date.
    const TDemoTask demo[] = {{"Zebrać PIT-11 od pracodawców", TTaskState::tsCompleted, 100, 5},
                              {"Ulga na dzieci: akty urodzenia", TTaskState::tsInProgress, 40, 12},
                              {"Złożyć zeznanie PIT-37", TTaskState::tsNotStarted, 0, 20}};
    for (const TDemoTask& d : demo) {
      auto* task = TNode::New<TTask>(*tasks, nullptr, "T" + std::to_string(++key), tasksNode);
      task->FTopic = d.Topic;
      task->FState = d.State;
      task->FCompleted = d.Completed;
      task->FStartDate = EncodeDate(2026, 2, d.Day);
      task->FEndDate = EncodeDate(2026, 4, 30);
    }
    tasks->ApplyUpdates(true);
  }
  if (notesNode != nullptr) {
    auto notes = TNodeSet::CreateChildren(&tree, notesNode);
    // The single note has only a title.
    auto* note = TNode::New<TNote>(*notes, nullptr, "N" + std::to_string(++key), notesNode);
    note->FTitle = "Rozmowa telefoniczna w sprawie ulgi termomodernizacyjnej";
    notes->ApplyUpdates(true);
  }
}

QImage RenderViewForm(TBaseDBTree* tree, TDemoViewHost& host) {
  TDemoViewForm form(host);
  // The form is a local object, so deleting it on close would free memory it does not own.
  form.setAttribute(Qt::WA_DeleteOnClose, false);
  form.SetDatabase(tree);
  form.SetAppModel(amSingleLocal);
  form.wbAsystent->setHtml(QString::fromUtf8(kAssistant));
  form.wbDokumentacja->setHtml(QString::fromUtf8(kDocumentation));
  form.resize(1180, 560);
  form.show();
  // Showing the window and processing events lets it lay itself out before the size is set again.
  QApplication::processEvents();
  // The offscreen screen's work area is smaller than the picture: the size is set again after the window
  // fitted itself into it.
  form.resize(1180, 560);
  QApplication::processEvents();
  // Loaded nodes are expanded three levels deep: the declarations, the taxpayer list and each
  // taxpayer's sections.
  form.tvTree->ExpandAllLoaded(3);
  form.tvTree->header()->resizeSection(0, 230);
  explorer::TOXNStringTree& view = *form.tvTree;
  // "Podatnicy": the taxpayers listed with their columns.
  const QModelIndex taxpayers = view.Model().index(0, 0, view.Model().index(0, 0));
  view.setFocus();
  view.setCurrentIndex(taxpayers);
  form.TreeDetailView->SetViewStyle(explorer::OXNViewStyles::oxnvsReport);
  // The first row of the report list is selected, so the picture shows a highlighted taxpayer.
  form.TreeDetailView->DetailNodeList().SetSelectedByIndex(0);
  QApplication::processEvents();
  // The grab is returned in RGB32, the same format Grab in DemoWindows.cpp returns.
  return form.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool SaveViewFormPicture(const std::filesystem::path& out) {
  // The engine lives until the function returns, after the inner block has closed the tree and the
  // host.
  auto engine = std::make_unique<TEngineScope>();
  // The domain and the form node class are registered before the database is written, as
  // WriteViewFormDemoDatabase requires.
  RegisterDBTypes(nullptr);
  RegisterFormNodeClass();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kv-uidemo-viewform";
  // Leftovers from an earlier run are removed, so the page file is always written new.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  WriteViewFormDemoDatabase((dir / "books.oxn").string());
  bool ok = true;
  {
    TDemoViewHost host(dir / "data");
    // A fixed path replaces the temporary folder, so the value the window reads through
    // LocalStoragePath does not depend on where the temporary folder lies.
    host.StoragePath = "/home/jan/.local/share/Kalvor/";
    TServerDBTree tree(dir.string());
    tree.OpenLocalDatabase((dir / "books.oxn").string());
    ok = RenderViewForm(&tree, host).save(QString::fromStdString((out / "viewform.png").string()));
    // Objects queued with deleteLater are destroyed here, while the tree and host they may refer
    // to still exist.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // The folder is removed only after the block has destroyed the host (which undoes the override)
  // and the tree.
  std::filesystem::remove_all(dir);
  return ok;
}

}  // namespace kv
