// The explorer window over the domain fixture's books with a few taxpayers, offscreen, with a host standing
// in for the application object: when the tree is built, the window state and dock layout two windows
// share, the minimised state, the status bar by model, the close question, the actions, the captions by
// the selected level, the wizard's launcher, the assistant's links and the picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QMenu>
#include <QPointer>
#include <QLabel>
#include <QTimer>
#include <QTextBrowser>
#include <QUrl>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bridge/QtBridge.h"
#include "demo/DemoViewForm.h"
#include "demo/DemoWindows.h"
#include "domain/Udzialy.h"
#include "explorer/OXNDetailViews.h"
#include "explorer/OXNStringTree.h"
#include "explorer/core/OXNNodeList.h"
#include "node/FormNode.h"
#include "sql/SQLStorageParams.h"
#include "windows/AboutBoxFrm.h"
#include "windows/ListWindows.h"
#include "windows/core/tests/EditorsCoreFixture.h"

namespace kv {
namespace {

// Fixture over the editors core fixture with a demo view database opened in Books and a
// TDemoViewHost over a data directory. Windows made through NewForm are freed in TearDown, and
// error messages are collected and must stay empty.
class OXNViewFormTest : public test::EditorsCoreTest {
 protected:
  void SetUp() override {
    EditorsCoreTest::SetUp();
    // The form node class is registered before the demo database is written and opened.
    RegisterFormNodeClass();
    WriteViewFormDemoDatabase((FDir / "view.oxn").string());
    Books = std::make_unique<TServerDBTree>(FDir.string());
    Books->OpenLocalDatabase((FDir / "view.oxn").string());
    Host = std::make_unique<TDemoViewHost>(FDir / "data");
    FErrorHandler =
        UIBridge::InstallErrorHandler([this](QWidget*, const std::string& message) { Errors.push_back(message); });
  }
  void TearDown() override {
    // QPointer returns null for windows that already freed themselves on close, and deleting null
    // does nothing, so only surviving windows are deleted here.
    for (QPointer<TDemoViewForm>& form : FForms) delete form.data();
    Flush();
    EXPECT_EQ(Errors, std::vector<std::string>{});
    FErrorHandler.Reset();
    // The host and the books are released after the windows, which were built with the host and
    // given Books as their database.
    Host.reset();
    Books.reset();
    EditorsCoreTest::TearDown();
  }
  static void Flush() {
    // Pending events are processed first, then the deferred deletions, so windows closed during a
    // test are really destroyed by the time Flush returns.
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // A window over the books, not shown; the fixture frees what is left of it.
  TDemoViewForm* NewForm() {
    // The window gets neither database nor model, so a test can set the two in any order.
    auto* form = new TDemoViewForm(*Host);
    FForms.emplace_back(form);
    return form;
  }
  TDemoViewForm* ShownForm() {
    TDemoViewForm* form = NewForm();
    // Database and model both set, then the window is shown and events are run, so the tree is
    // built and the window is laid out.
    form->SetDatabase(Books.get());
    form->SetAppModel(amSingleLocal);
    form->show();
    Flush();
    return form;
  }
  // Focuses the tree node at Rows (row by row from the top) and gives the tree the input focus.
  static void FocusTree(TDemoViewForm& form, std::initializer_list<int> rows) {
    form.activateWindow();
    // Loaded levels are expanded three deep, so paths up to three rows resolve.
    form.tvTree->ExpandAllLoaded(3);
    QModelIndex index;
    // Each row is taken under the previous index: {0, 0, 1} is the second child of the first child
    // of the first top-level node.
    for (int row : rows) index = form.tvTree->Model().index(row, 0, index);
    form.tvTree->setFocus();
    form.tvTree->setCurrentIndex(index);
    Flush();
    // Called directly after the events have run, so the action captions and panels that the tests
    // read follow the new focus.
    form.SelectedStateChanged();
  }

  std::unique_ptr<TServerDBTree> Books;
  std::unique_ptr<TDemoViewHost> Host;
  std::vector<std::string> Errors;

 private:
  // Guarded pointers to every window made, so TearDown can skip those already freed.
  std::vector<QPointer<TDemoViewForm>> FForms;
  TScopedInstall<UIBridge::TErrorHandler> FErrorHandler;
};

TEST_F(OXNViewFormTest, TheTreeIsBuiltOnceBothTheDatabaseAndTheModelAreSet) {
  // The tree is not built until both the database and the model are set, in either order;
  // CreateTreeCalls counts each build.
  TDemoViewForm& databaseFirst = *NewForm();
  databaseFirst.SetDatabase(Books.get());
  EXPECT_EQ(databaseFirst.CreateTreeCalls, 0);
  EXPECT_EQ(databaseFirst.tvTree->Core().Root().Children.size(), 0u);
  databaseFirst.SetAppModel(amSingleLocal);
  EXPECT_EQ(databaseFirst.CreateTreeCalls, 1);
  ASSERT_EQ(databaseFirst.tvTree->Core().Root().Children.size(), 1u);
  EXPECT_EQ(databaseFirst.tvTree->Core().GetText(*databaseFirst.tvTree->Core().Root().Children[0], 0),
            "Zeznania roczne PIT");
  // A level filter callback must be installed when the tree is built.
  EXPECT_TRUE(databaseFirst.tvTree->Core().OnLoadLevelFilter) << "levels load with their stored filters";

  TDemoViewForm& modelFirst = *NewForm();
  modelFirst.SetAppModel(amSingleLocal);
  EXPECT_EQ(modelFirst.CreateTreeCalls, 0);
  EXPECT_TRUE(modelFirst.AppModelAssigned());
  modelFirst.SetDatabase(Books.get());
  EXPECT_EQ(modelFirst.CreateTreeCalls, 1);
  EXPECT_EQ(modelFirst.tvTree->Core().Root().Children.size(), 1u);

  // Clearing leaves no levels, no nodes and no model.
  modelFirst.Clear();
  EXPECT_EQ(modelFirst.tvTree->Core().OXNTreeTemplate().Count(), 0);
  EXPECT_EQ(modelFirst.tvTree->Core().Root().Children.size(), 0u);
  EXPECT_FALSE(modelFirst.AppModelAssigned());
  EXPECT_EQ(modelFirst.StatusText(0), "");
}

TEST_F(OXNViewFormTest, WindowsShareTheKeysAndTheLayoutUnderTheirOwnNames) {
  QPointer<TDemoViewForm> first = ShownForm();
  QPointer<TDemoViewForm> second = ShownForm();
  // The two windows carry different object names, which is what lets each store its state under
  // its own name.
  ASSERT_NE(first->objectName(), second->objectName());
  second->resize(640, 480);
  // The documentation dock is closed before the window, so the saved layout has it hidden.
  second->pnlDokumentacja->close();
  Flush();
  ASSERT_TRUE(second->close());
  Flush();
  EXPECT_TRUE(second.isNull());  // freed when closed
  EXPECT_EQ(Host->ViewDestroyedCalls, 1);
  // Closing writes the second window's size and state 0 into the host's settings, and a dock
  // layout file into the data directory.
  EXPECT_EQ(Host->SettingsStore().AsInteger(kViewFormWidth), 640);
  EXPECT_EQ(Host->SettingsStore().AsInteger(kViewFormHeight), 480);
  EXPECT_EQ(Host->SettingsStore().AsInteger(kViewFormState), 0);
  ASSERT_TRUE(std::filesystem::exists(FDir / "data" / kDockLayoutFileName));

  // The first keeps working.
  ASSERT_FALSE(first.isNull());
  EXPECT_TRUE(first->isVisible());
  EXPECT_TRUE(first->pnlDokumentacja->isVisible());
  FocusTree(*first, {0, 0});
  // The first window still works: focusing the first list level gives 3 nodes in the detail list.
  EXPECT_EQ(first->TreeDetailView->DetailNodeList().Count(), 3);

  // A new window takes the size and the layout the second saved last.
  TDemoViewForm* third = ShownForm();
  EXPECT_NE(third->objectName(), first->objectName());
  // A new window takes the 640 by 480 size and the hidden documentation dock saved last. The
  // assistant dock stays visible.
  EXPECT_EQ(third->size(), QSize(640, 480));
  EXPECT_FALSE(third->pnlDokumentacja->isVisible());
  EXPECT_TRUE(third->pnlAsystent->isVisible());
}

TEST_F(OXNViewFormTest, AMinimisedWindowIsNeitherStoredNorRestoredAsMinimised) {
  TDemoViewForm* form = ShownForm();
  form->setWindowState(Qt::WindowMaximized);
  Flush();
  form->SaveFormState();
  // After maximising, 2 is stored. Saving again while minimised leaves the stored 2 in place.
  EXPECT_EQ(Host->SettingsStore().AsInteger(kViewFormState), 2);
  form->setWindowState(Qt::WindowMinimized);
  Flush();
  form->SaveFormState();
  EXPECT_EQ(Host->SettingsStore().AsInteger(kViewFormState), 2);

  // A state stored as minimised by other means opens in the window's own state.
  Host->SettingsStore().SetInteger(kViewFormState, 1);
  TDemoViewForm* next = ShownForm();
  EXPECT_FALSE(next->isMinimized());
  Host->SettingsStore().SetInteger(kViewFormState, 2);
  EXPECT_TRUE(ShownForm()->isMaximized());
}

TEST_F(OXNViewFormTest, TheStatusBarShowsTheSourceByModelTheVersionTheLinksAndTheCount) {
  // The host's storage path and organisation feed the database panel and the title. The
  // organisation's angle brackets appear unescaped in the title.
  Host->StoragePath = "/home/jan/Kalvor/";
  Host->Organisation = "Biuro Rachunkowe <Lewiatan>";
  TDemoViewForm* form = ShownForm();
  // Under the single local model, panel 5 shows the storage path followed by LocalDB.oxn.
  EXPECT_EQ(form->StatusText(5).toStdString(),
            "<b>Baza danych: <font color=\"green\">/home/jan/Kalvor/LocalDB.oxn<font color=\"black\"></b>");
  // Panel 3 shows the host's version; it stays empty or default until the host sets one.
  EXPECT_EQ(form->StatusText(3).toStdString(), "<b>1.0.0.0</b>");
  EXPECT_EQ(form->StatusText(2).toStdString(),
            "<b><a href=\"https://www.kalvor.pl/\">www.kalvor.pl</a> | <a href=\"https://www.kalvor.pl/pomoc/\">"
            "Pomoc techniczna</a></b>");
  // Panel 1 stays empty, and panel 0 stays empty until a list level is focused.
  EXPECT_EQ(form->StatusText(1), "");
  EXPECT_EQ(form->windowTitle().toStdString(),
            "Kalvor PIT 2026  - program dedykowany dla: Biuro Rachunkowe <Lewiatan>");

  struct TCase {
    OXNAppModel Model;
    bool Opened;
    const char* Expected;
  };
  // For each model, the host's Opened flag is set and the database panel text is checked. The
  // cases cover a connected single database, an unconnected server, and several servers.
  const TCase cases[] = {
      {amSingleServerSingleDatabase, true,
       "<b>Połączono z bazą danych <font color=\"green\">Biuro <font color=\"black\"> na  <font color=\"green\">"
       "localhost<font color=\"black\"></b>"},
      {amSingleServerMultiDatabase, false,
       "<b>Nie połączono z serwerem <font color=\"green\">localhost<font color=\"black\"></b>"},
      {amMultiServer, true, "<b>Wiele serwerów baz danych</b>"},
  };
  // The model is switched on the same shown window, and panel 5 is rewritten on each switch.
  for (const TCase& c : cases) {
    Host->Opened = c.Opened;
    form->SetAppModel(c.Model);
    EXPECT_EQ(form->StatusText(5).toStdString(), c.Expected);
  }

  // The list's count goes to the first panel.
  FocusTree(*form, {0, 0});
  EXPECT_EQ(form->StatusText(0).toStdString(), "<b>Obiektów: 3</b>");
}

TEST_F(OXNViewFormTest, TheHostDecidesTheCloseAndIsToldOfTheDestruction) {
  QPointer<TDemoViewForm> form = ShownForm();
  // While the host refuses, close returns false and the window stays open. The host is asked once
  // and is not told of any destruction.
  Host->CanClose = false;
  EXPECT_FALSE(form->close());
  Flush();
  ASSERT_FALSE(form.isNull());
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(Host->CanCloseMeCalls, 1);
  EXPECT_EQ(Host->ViewDestroyedCalls, 0);
  Host->CanClose = true;
  EXPECT_TRUE(form->close());
  Flush();
  EXPECT_TRUE(form.isNull());
  EXPECT_EQ(Host->ViewDestroyedCalls, 1);
}

TEST_F(OXNViewFormTest, TheActionsHaveTheirCaptionsShortcutsAndCalls) {
  // The window is never shown for the caption and shortcut checks, which only need the actions to
  // exist.
  TDemoViewForm* form = NewForm();
  struct TCase {
    QAction* Action;
    const char* Caption;
    QKeySequence Shortcut;
  };
  const TCase cases[] = {
      {form->actNewWindow, "Nowe okno", QKeySequence(Qt::CTRL | Qt::Key_N)},
      {form->actExit, "&Zakończ", {}},
      {form->actFolders, "Foldery", {}},
      {form->actFilter, "Filtrowanie", {}},
      {form->actInspector, "Inspektor danych", {}},
      {form->actObjectNew, "Dodaj", {}},
      {form->actObjectEdit, "Edytuj", {}},
      {form->actObjectDelete, "Usuń", {}},
      {form->actPrint, "Drukuj", QKeySequence(Qt::CTRL | Qt::Key_P)},
      {form->actPrintPreview, "Podgląd wydruku", {}},
      {form->actConfig, "Konfiguracja", {}},
      {form->actDictionaries, "Słowniki", {}},
      {form->actSetPath, "Ścieżka do lokalnej bazy danych", {}},
      {form->actCheckUpdate, "Sprawdź dostępność aktualizacji", {}},
      {form->actAbout, "O Kalvor", {}},
      {form->actKreatorPIT, "Kreator PIT", {}},
      {form->Help, "&Pomoc", QKeySequence(Qt::Key_F1)},
      {form->GoBack, "Wstecz", {}},
      {form->GoForward, "Dalej", {}},
      {form->GoUp, "W górę", {}},
      {form->Search, "Wyszukaj", {}},
      {form->History, "Historia", {}},
      {form->actLargeIcons, "Duże ikony", {}},
      {form->actSmallIcons, "Małe ikony", {}},
      {form->actList, "Lista", {}},
      {form->actDetails, "Szczegóły", {}},
      {form->actGrid, "Tablica", {}},
      {form->actTree, "Drzewo", {}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(c.Action->text().toStdString(), c.Caption);
    EXPECT_EQ(c.Action->shortcut(), c.Shortcut) << c.Caption;
  }
  EXPECT_EQ(form->actNewWindow->toolTip().toStdString(), "Otwórz nowe okno");
  EXPECT_EQ(form->actPrint->toolTip().toStdString(), "Drukuj ...");
  // The inspector action starts checked but hidden, as do the print preview action and the View
  // menu.
  EXPECT_TRUE(form->actInspector->isChecked());
  EXPECT_FALSE(form->actInspector->isVisible());
  EXPECT_FALSE(form->actPrintPreview->isVisible());
  EXPECT_FALSE(form->mnuView->menuAction()->isVisible());
  // Shown at 1200 by 700 so the toolbar lays out all its buttons; each listed action must have a
  // visible toolbar button.
  form->resize(1200, 700);
  form->show();
  QApplication::processEvents();
  for (QAction* shown : {form->GoBack, form->GoForward, form->GoUp, form->actFolders, form->actFilter, form->actPrint}) {
    QWidget* button = form->ViewToolbar->widgetForAction(shown);
    ASSERT_NE(button, nullptr) << shown->text().toStdString();
    EXPECT_TRUE(button->isVisible()) << shown->text().toStdString();
  }

  // The action and a direct NewWindowRequested call each ask the host for a view, hence the 2
  // CreateView calls.
  form->actNewWindow->trigger();
  form->NewWindowRequested();
  form->actCheckUpdate->trigger();
  form->actConfig->trigger();
  EXPECT_EQ(Host->CreateViewCalls, 2);
  EXPECT_EQ(Host->CheckAutoUpdateCalls, 1);
  EXPECT_EQ(Host->ShowConfigFormCalls, 1);
}

// "O Kalvor" shows the version the status bar shows: the host's file version.
TEST_F(OXNViewFormTest, TheAboutBoxShowsTheVersionOfTheStatusBar) {
  Host->Version = "3.4.5.6";
  TDemoViewForm* form = ShownForm();
  QString shown;
  // The queued call runs inside the about box's modal loop. It reads the version label and rejects
  // the box, so trigger returns.
  QTimer::singleShot(0, [&shown] {
    if (auto* box = dynamic_cast<TKVXPAboutBox*>(QApplication::activeModalWidget())) {
      shown = box->lblVersion->text();
      box->reject();
    }
  });
  form->actAbout->trigger();
  EXPECT_EQ(shown.toStdString(), "Wersja 3.4.5.6");
  // The status bar and the about box show the same host version.
  EXPECT_EQ(form->StatusText(3).toStdString(), "<b>3.4.5.6</b>");
}

TEST_F(OXNViewFormTest, TheFoldersActionShowsAndHidesTheTree) {
  TDemoViewForm* form = ShownForm();
  EXPECT_TRUE(form->tvTree->isVisible());
  // The Folders action's checked state alone shows or hides the tree.
  form->actFolders->setChecked(false);
  EXPECT_FALSE(form->tvTree->isVisible());
  form->actFolders->setChecked(true);
  EXPECT_TRUE(form->tvTree->isVisible());
}

TEST_F(OXNViewFormTest, TheObjectActionsFollowTheSelectedLevelAndTheWizardItsLauncher) {
  TDemoViewForm* form = ShownForm();
  // No launcher was installed when this window was made, so the wizard action stays disabled for
  // its whole life.
  EXPECT_FALSE(form->actKreatorPIT->isEnabled());  // no wizard installed

  // "Podatnicy": a new taxpayer, nothing to edit or delete.
  FocusTree(*form, {0, 0});
  ASSERT_TRUE(form->tvTree->hasFocus());
  EXPECT_EQ(form->actObjectNew->text().toStdString(), "Nowy podatnik");
  EXPECT_TRUE(form->actObjectNew->isVisible());
  EXPECT_FALSE(form->actObjectEdit->isVisible());
  EXPECT_FALSE(form->actObjectDelete->isVisible());
  EXPECT_EQ(form->actKreatorPIT->text().toStdString(), "Nowy PIT z pomocą kreatora");
  EXPECT_FALSE(form->KreatorDlaPodatnika());
  EXPECT_EQ(form->SelectedTaxpayer().Taxpayer, nullptr);

  // A taxpayer: the declaration for this taxpayer, the taxpayer's own edit and delete captions.
  FocusTree(*form, {0, 0, 0});
  EXPECT_EQ(form->actObjectNew->text().toStdString(), "Nowy PIT dla tego podatnika bezpośrednio (bez kreatora)");
  EXPECT_EQ(form->actObjectEdit->text().toStdString(), "Edytuj dane podatnika");
  EXPECT_EQ(form->actObjectDelete->text().toStdString(), "Usuń podatnika");
  EXPECT_TRUE(form->actObjectEdit->isVisible());
  EXPECT_EQ(form->actKreatorPIT->text().toStdString(), "Nowy PIT dla tego podatnika z pomocą kreatora");
  ASSERT_TRUE(form->KreatorDlaPodatnika());
  auto* taxpayer = dynamic_cast<TUdzialowiec*>(form->SelectedTaxpayer().Taxpayer);
  ASSERT_NE(taxpayer, nullptr);
  EXPECT_EQ(taxpayer->FNazwisko, "Gęślowski");

  // The "Zeznania" caption: neither new, edit nor delete.
  FocusTree(*form, {0});
  EXPECT_FALSE(form->actObjectNew->isVisible());
  EXPECT_FALSE(form->actObjectEdit->isVisible());

  // Windows made with a launcher installed start the wizard for the selected taxpayer.
  std::vector<std::pair<QWidget*, TUdzialowiec*>> launched;
  // The launcher is installed before withWizard is made; each call records the owning window and
  // the taxpayer.
  TScopedInstall<TPITCreatorLauncher> launcher =
      InstallPITCreator([&](QWidget& owner, TUdzialowiec* who, TBaseDBTree* database) {
        EXPECT_EQ(database, Books.get());
        launched.emplace_back(&owner, who);
      });
  TDemoViewForm* withWizard = ShownForm();
  EXPECT_TRUE(withWizard->actKreatorPIT->isEnabled());
  // The second taxpayer is focused. Both the wizard action and the assistant's wizard link launch
  // for that taxpayer, giving the first two records.
  FocusTree(*withWizard, {0, 0, 1});
  withWizard->actKreatorPIT->trigger();
  withWizard->AssistantLinkClicked(QUrl("#DodajZeznanieKreator"));
  // Back on the taxpayers level the wizard still launches, but with no taxpayer.
  FocusTree(*withWizard, {0, 0});
  withWizard->actKreatorPIT->trigger();
  ASSERT_EQ(launched.size(), 3u);
  EXPECT_EQ(launched[0].first, withWizard);
  ASSERT_NE(launched[0].second, nullptr);
  EXPECT_EQ(launched[0].second->FNazwisko, "Kowalski");
  EXPECT_EQ(launched[1].second, launched[0].second);
  EXPECT_EQ(launched[2].second, nullptr);
}

// The wizard the list workspaces ask for goes to the same launcher, owned by the active window.
TEST_F(OXNViewFormTest, TheListWindowsStartTheWizardThroughTheInstalledLauncher) {
  TListWindows windows;
  TDemoViewForm* form = ShownForm();
  form->activateWindow();
  Flush();
  // Nothing is installed yet, so this call must record nothing once the launcher appears below.
  windows.OpenPITWizard(*Books, nullptr);  // no launcher: nothing happens

  std::vector<std::pair<QWidget*, TUdzialowiec*>> launched;
  TScopedInstall<TPITCreatorLauncher> launcher =
      InstallPITCreator([&](QWidget& owner, TUdzialowiec* who, TBaseDBTree* database) {
        EXPECT_EQ(database, Books.get());
        launched.emplace_back(&owner, who);
      });
  FocusTree(*form, {0, 0, 0});
  TUdzialowiec* taxpayer = form->SelectedTaxpayer().Taxpayer;
  ASSERT_NE(taxpayer, nullptr);
  // Both calls record the active window as owner: the first with the chosen taxpayer, the second
  // with null.
  windows.OpenPITWizard(*Books, taxpayer);
  windows.OpenPITWizard(*Books, nullptr);
  ASSERT_EQ(launched.size(), 2u);
  EXPECT_EQ(launched[0].first, form);
  EXPECT_EQ(launched[0].second, taxpayer);
  EXPECT_EQ(launched[1].first, form);
  EXPECT_EQ(launched[1].second, nullptr);
}

TEST_F(OXNViewFormTest, TheInspectorShowsTheFocusedNodeOfALevelThatAsksWhileItsActionIsChecked) {
  TDemoViewForm* form = ShownForm();
  // Walks the level templates to the "Wlasciciel" level under the first child of the first
  // top-level template, and makes it ask for the inspector with all described properties.
  explorer::OXNTreeTmpl& owner = *form->tvTree->Core().OXNTreeTemplate().Items(0).Children().Items(0).Children().GetProp("Wlasciciel");
  owner.SetDataInspectorShow(true);
  owner.SetDataInspectorShowAllDescribedProps(true);
  // The inspector appears only on a level that asks for it, and shows the focused node's id with
  // at least one row.
  FocusTree(*form, {0, 0});  // "Podatnicy" does not ask
  EXPECT_FALSE(form->Inspector->isVisible());
  FocusTree(*form, {0, 0, 2});
  ASSERT_TRUE(form->Inspector->isVisible());
  EXPECT_EQ(form->Inspector->NodeID(), form->tvTree->Core().Focused()->NodeID);
  EXPECT_GT(form->Inspector->topLevelItemCount(), 0);
  // Unchecking the action hides the inspector, checking it shows it again, and Clear hides it.
  form->actInspector->setChecked(false);
  EXPECT_FALSE(form->Inspector->isVisible());
  form->actInspector->setChecked(true);
  EXPECT_TRUE(form->Inspector->isVisible());
  form->Clear();
  EXPECT_FALSE(form->Inspector->isVisible());
}

TEST_F(OXNViewFormTest, TheAssistantsHelpLinksOpenTheirTopics) {
  std::vector<int> topics;
  TScopedInstall<UIBridge::THelpHandler> help = UIBridge::InstallHelpHandler([&](int context) { topics.push_back(context); });
  TDemoViewForm* form = ShownForm();
  // Seven links record only four topics, so three of the links open no help topic; the Help action
  // adds the final 1.
  for (const char* link : {"#WybierzZeznanie", "#EdycjaZeznania", "#DrukowanieZeznania", "#eDeklaracje", "#Inny",
                           "#DodajZeznanie", "#NowyPodatnik"})
    form->AssistantLinkClicked(QUrl(link));
  form->Help->trigger();
  EXPECT_EQ(topics, (std::vector<int>{1, 3, 4, 5, 1}));
}

TEST_F(OXNViewFormTest, TheWindowLooksAsItsReference) {
  // A separate host with its own directory and storage path, so the picture does not depend on
  // settings written by other tests.
  TDemoViewHost host(FDir / "picture");
  host.StoragePath = "/home/jan/.local/share/Kalvor/";
  const QImage image = RenderViewForm(Books.get(), host);
  const QImage reference(QString::fromUtf8(KALVOR_UI_REFERENCES) + "/viewform.png");
  ASSERT_FALSE(reference.isNull());
  // ImageDifference must stay below 0.02 against the stored reference picture.
  EXPECT_LT(ImageDifference(image, reference), 0.02);
}

}  // namespace
}  // namespace kv
