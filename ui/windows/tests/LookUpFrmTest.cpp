// The look-up windows over the domain fixture's books, offscreen, with a scripted user: the search filters
// the list, Enter and "Wybierz" choose (nothing on an empty list), Esc chooses nothing, the referenced node
// is preselected, a key handed over starts the search, the editors' look-up edits open the tax-office
// window, the lists load over the books, the classes are made by name and the size is kept.
#include "windows/LookUpFrm.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/QtBridge.h"
#include "dbforms/InfoFrm.h"
#include "demo/DemoEditors.h"
#include "demo/DemoWindows.h"
#include "domain/Klient.h"
#include "explorer/OXNDetailViews.h"
#include "explorer/core/OXNNodeList.h"
#include "lists/ListServices.h"
#include "lists/ListSpaces.h"
#include "nodesets/NodeSet.h"
#include "sql/SQLStorageParams.h"
#include "vx/VXLibSettings.h"
#include "vx/VXLibSystem.h"
#include "windows/ListWindows.h"
#include "windows/NodeEditForms.h"
#include "windows/core/HelpTopics.h"
#include "windows/core/tests/EditorsCoreFixture.h"
#include "workspaces/tests/FakeServices.h"

namespace kv {
namespace {

// The fixture adds two tax offices under "USy" beside the domain fixture's Warszawa office, so the
// lists show three. It routes every modal show to User when one is set and collects UI errors,
// which TearDown requires to be empty.
class LookUpFrmTest : public test::EditorsCoreTest {
 protected:
  void SetUp() override {
    EditorsCoreTest::SetUp();
    TNode* usy = FTree->GetNode("USy", false, false);
    // Each office is stored with a name, office code and post office. The search matches on the
    // post office, and the kept IDs let tests compare what was chosen.
    FLodz = Stored<TUrzadSkarbowy>(usy, [](TUrzadSkarbowy& o) {
      o.FNazwa = "Urząd Skarbowy w Łodzi";
      o.FKodUrzedu = "1009";
      o.FPoczta = "Łódź";
    });
    FAugustow = Stored<TUrzadSkarbowy>(usy, [](TUrzadSkarbowy& o) {
      o.FNazwa = "Urząd Skarbowy w Augustowie";
      o.FKodUrzedu = "2002";
      o.FPoczta = "Augustów";
    });
    FModalHook = OXNForm::InstallModalHook([this](OXNForm& form) {
      if (User) User(form);
    });
    FErrorHandler =
        UIBridge::InstallErrorHandler([this](QWidget*, const std::string& message) { Errors.push_back(message); });
  }
  // Deferred deletes are flushed first, so windows closed during the test are destroyed, and any
  // errors they report are counted before the check.
  void TearDown() override {
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Errors, std::vector<std::string>{});
    FErrorHandler.Reset();
    FModalHook.Reset();
    EditorsCoreTest::TearDown();
  }

  // Column 0 of each row, in the order the list currently shows.
  static std::vector<std::string> Names(TLookUpForm& form) {
    std::vector<std::string> names;
    explorer::OXNNodeList& list = form.NodeList();
    for (int i = 0; i < list.Count(); ++i) names.push_back(list.GetText(i, 0));
    return names;
  }
  // setText refills the list straight away, which is why tests read Names right after calling
  // Type.
  static void Type(TLookUpForm& form, const char* text) { form.editSearch->setText(QString::fromUtf8(text)); }

  // What the user does while a window is shown truly modal.
  std::function<void(OXNForm&)> User;
  std::vector<std::string> Errors;
  TGUID FLodz, FAugustow;
  TScopedInstall<OXNForm::TModalHook> FModalHook;
  TScopedInstall<UIBridge::TErrorHandler> FErrorHandler;
};

const TGUID kWarszawa = DomainFixtureID(30);

// Execute returns true and fills `chosen` only when a row is chosen. The empty TGUID means no node
// is preselected, and false with key 0 means no key is handed over.
TEST_F(LookUpFrmTest, TheSearchFiltersTheListAndEnterChoosesItsFirstRow) {
  TUSLookUpForm form(FTree.get());
  EXPECT_EQ(form.windowTitle().toStdString(), "Urzędy Skarbowe");
  std::vector<std::vector<std::string>> seen;
  std::string status;
  User = [&](OXNForm&) {
    EXPECT_TRUE(form.isVisible());
    seen.push_back(Names(form));
    // Only Łódź's post office contains "łó" in any case, so the list drops to one row.
    Type(form, "ŁÓ");  // anywhere in the post office, ignoring case
    seen.push_back(Names(form));
    Type(form, "a");
    seen.push_back(Names(form));
    status = form.StatPanel->text().toStdString();
    form.NodeList().SetSelectedByIndex(1);
    // Row 1 is selected, but Enter in the search box takes the first row, Augustów. That is why
    // the choice is FAugustow.
    QTest::keyClick(form.editSearch, Qt::Key_Return);  // the first row, whatever is selected
  };
  TGUID chosen;
  EXPECT_TRUE(form.Execute(TGUID(), chosen, false, 0, {}));
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(chosen, FAugustow);
  EXPECT_EQ(form.SelectedID(), FAugustow);
  EXPECT_EQ(form.SelectedNode(), FTree->GetNode(FAugustow, false, false));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], (std::vector<std::string>{"Urząd Skarbowy w Augustowie", "Urząd Skarbowy w Łodzi",
                                               "Urząd Skarbowy Warszawa-Śródmieście"}));
  EXPECT_EQ(seen[1], (std::vector<std::string>{"Urząd Skarbowy w Łodzi"}));
  EXPECT_EQ(seen[2], (std::vector<std::string>{"Urząd Skarbowy w Augustowie", "Urząd Skarbowy Warszawa-Śródmieście"}));
  EXPECT_EQ(status, "<b>Obiektów: 2</b>");
}

TEST_F(LookUpFrmTest, OnAnEmptyListEnterAndChooseDoNothingAndEscChoosesNothing) {
  TUSLookUpForm form(FTree.get());
  bool openAfterEnter = false, openAfterChoose = false;
  User = [&](OXNForm&) {
    // No office matches "Kraków". With an empty list, Enter and "Wybierz" both leave the window
    // open, and only Esc closes it, with Execute answering false and `chosen` left empty.
    Type(form, "Kraków");
    EXPECT_EQ(form.NodeList().Count(), 0);
    QTest::keyClick(form.editSearch, Qt::Key_Return);
    openAfterEnter = form.isVisible();
    form.actSelect->trigger();
    openAfterChoose = form.isVisible();
    EXPECT_FALSE(form.Selected());
    QTest::keyClick(form.editSearch, Qt::Key_Escape);
  };
  TGUID chosen;
  EXPECT_FALSE(form.Execute(TGUID(), chosen, false, 0, {}));
  EXPECT_TRUE(openAfterEnter);
  EXPECT_TRUE(openAfterChoose);
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(chosen.IsEmpty());

  // Shown again: the search stays; "Wybierz" with no row selected takes the first.
  User = [&](OXNForm&) {
    Type(form, "");
    form.NodeList().CurrentView()->UnSelectAll();
    form.actSelect->trigger();
  };
  EXPECT_TRUE(form.Execute(TGUID(), chosen, false, 0, {}));
  EXPECT_EQ(chosen, FAugustow);
}

TEST_F(LookUpFrmTest, TheReferencedNodeIsPreselectedAndAKeyHandedOverStartsTheSearch) {
  TUSLookUpForm form(FTree.get());
  TGUID preselected;
  User = [&](OXNForm&) {
    preselected = form.NodeList().GetSelectedID();
    form.actExit->trigger();
  };
  TGUID chosen;
  // Passing FLodz as the referenced node makes it the selected row when the window opens. Closing
  // with "Zamknij" answers false.
  EXPECT_FALSE(form.Execute(FLodz, chosen, false, 0, {}));
  EXPECT_EQ(preselected, FLodz);
  EXPECT_EQ(form.editSearch->text(), QString());

  std::string typed;
  std::vector<std::string> names;
  User = [&](OXNForm&) {
    // When a key is handed over, it is posted to the search box as a key press. Delivering it here
    // types "z", which leaves only the Warszawa office.
    QApplication::sendPostedEvents(form.editSearch, QEvent::KeyPress);
    typed = form.editSearch->text().toStdString();
    names = Names(form);
    // Down moves into the list, where Enter chooses the selected row.
    QTest::keyClick(form.editSearch, Qt::Key_Down);
    QTest::keyClick(&form.TreeDetailView->OXNTreeDetailView(), Qt::Key_Return);
  };
  // The key arrives lower-case, and SendLastKey is false afterwards, so the handed-over key is
  // used once.
  EXPECT_TRUE(form.Execute(TGUID(), chosen, true, Qt::Key_Z, {}));
  EXPECT_EQ(typed, "z");
  EXPECT_EQ(names, std::vector<std::string>{"Urząd Skarbowy Warszawa-Śródmieście"});
  EXPECT_EQ(chosen, kWarszawa);
  EXPECT_FALSE(form.SendLastKey());
}

TEST_F(LookUpFrmTest, TheEditorsTaxOfficeEditChoosesThroughTheTaxOfficeWindow) {
  // The taxpayer editor's two office edits, UrzadSkarbowy and OFUrzadSkarbowy, share one
  // TUSLookUpForm over the fixture's tree.
  std::unique_ptr<TTableNodeEditForm> editor(MakeNodeEditor("TPodatnikNodeEditForm", FTree.get(), nullptr));
  editor->Edit(DomainFixtureID(1), false, false);
  auto* edit = editor->ControlAs<TOXNEditBtn>("UrzadSkarbowy");
  ASSERT_NE(edit, nullptr);
  auto* window = dynamic_cast<TUSLookUpForm*>(edit->LookUpForm());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Database(), FTree.get());
  EXPECT_EQ(editor->ControlAs<TOXNEditBtn>("OFUrzadSkarbowy")->LookUpForm(), window);
  std::string title;
  User = [&](OXNForm& form) {
    title = form.windowTitle().toStdString();
    Type(*window, "Łódź");
    window->actSelect->trigger();
  };
  // F4 in the edit opens the shared window modally. The chosen office's name then appears in the
  // edit.
  QTest::keyClick(edit, Qt::Key_F4);
  EXPECT_EQ(title, "Urzędy Skarbowe");
  EXPECT_EQ(edit->text().toStdString(), "Urząd Skarbowy w Łodzi");
  // The button opens the window again with the referenced office selected.
  TGUID preselected;
  User = [&](OXNForm&) {
    Type(*window, "");
    preselected = window->NodeList().GetSelectedID();
    window->actExit->trigger();
  };
  edit->Button()->click();
  EXPECT_EQ(preselected, FLodz);
  EXPECT_EQ(edit->text().toStdString(), "Urząd Skarbowy w Łodzi");
  // Delete empties the reference; a window closed without a choice stores nothing.
  QTest::keyClick(edit, Qt::Key_Delete);
  EXPECT_EQ(edit->text(), QString());
  User = [&](OXNForm&) { window->actExit->trigger(); };
  edit->ClickBtn();
  EXPECT_EQ(edit->text(), QString());
  // The editor is closed without saving, so its edits never reach the fixture database.
  editor->SetForceClose(true);
  editor->CancelUpdates(true);
  editor->close();
  editor.reset();
}

TEST_F(LookUpFrmTest, TheActionsFollowTheSelectionAndTheInspectorShowsTheSelectedNode) {
  TUSLookUpForm form(FTree.get());
  bool addEnabled = false, editEnabled = false, deleteEnabled = false, editWithout = true;
  int rows = 0;
  std::string shownName;
  User = [&](OXNForm&) {
    EXPECT_FALSE(form.Inspector->isVisible());
    form.NodeList().CurrentView()->UnSelectAll();
    // With nothing selected, "Edytuj" is disabled. Selecting Łódź enables adding, editing and
    // deleting, and the inspector then shows the selected node's properties.
    editWithout = form.actObjectEdit->isEnabled();
    form.NodeList().SetSelectedID(FLodz);
    addEnabled = form.actObjectNew->isEnabled();
    editEnabled = form.actObjectEdit->isEnabled();
    deleteEnabled = form.actObjectDelete->isEnabled();
    form.actInspector->trigger();
    EXPECT_TRUE(form.Inspector->isVisible());
    rows = form.Inspector->topLevelItemCount();
    // The inspector's node set is checked first, so a missing node set leaves shownName empty and
    // fails the expectation below instead of crashing.
    if (form.Inspector->NodeSet() != nullptr)
      shownName = form.Inspector->NodeSet()->Get(form.Inspector->NodeID())->GetAsAnsiString("Nazwa", 2);
    form.actExit->trigger();
  };
  TGUID chosen;
  EXPECT_FALSE(form.Execute(TGUID(), chosen, false, 0, {}));
  EXPECT_TRUE(addEnabled);
  EXPECT_TRUE(editEnabled);
  EXPECT_TRUE(deleteEnabled);
  EXPECT_FALSE(editWithout);
  EXPECT_GT(rows, 0);
  EXPECT_EQ(shownName, "Urząd Skarbowy w Łodzi");
}

// The button of Action on Window's tool bars, clicked as a user clicks it.
void ClickToolButton(QWidget& window, QAction* action) {
  for (QToolBar* bar : window.findChildren<QToolBar*>())
    if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action))) {
      QTest::mouseClick(button, Qt::LeftButton);
      return;
    }
  ADD_FAILURE() << "no button of " << action->text().toStdString();
}

// "Dodaj" opens the tax-office editor; what the user types there is saved, and the office is listed at once.
TEST_F(LookUpFrmTest, DodajOpensTheTaxOfficeEditorAndTheSavedOfficeIsListed) {
  // The list windows stay installed for the length of the test. The editor that "Dodaj" opens is
  // then found as the last form in GetOXNFormsList.
  TListWindows windows;
  TScopedInstall<IListWindows*> installed = InstallListWindows(&windows);
  TUSLookUpForm form(FTree.get());
  std::string editorTitle;
  std::vector<std::string> names;
  User = [&](OXNForm& shown) {
    // The hook also runs for other modal forms. Only the look-up window's own show runs this
    // script.
    if (&shown != &form) return;
    ClickToolButton(form, form.actObjectNew);
    auto* editor = dynamic_cast<TTableNodeEditForm*>(GetOXNFormsList().Last());
    ASSERT_NE(editor, nullptr);
    editorTitle = editor->windowTitle().toStdString();
    auto type = [editor](const char* property, const char* text) {
      auto* edit = editor->ControlAs<QLineEdit>(property);
      ASSERT_NE(edit, nullptr) << property;
      edit->setFocus();
      edit->selectAll();
      // Typed key by key; the Polish letters, which the test library's keys lack, as the keyboard inserts them.
      const QString typed = QString::fromUtf8(text);
      for (const QChar c : typed)
        if (c.unicode() < 128) QTest::keyClick(edit, c.toLatin1());
        else edit->insert(QString(c));
    };
    type("KodUrzedu", "1008");
    type("Nazwa", "Urząd Skarbowy w Kutnie");
    QTabBar* tabs = editor->Pages()->tabBar();
    // A click on the middle of the second tab switches the editor to the page holding the town and
    // post-office fields.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    EXPECT_EQ(editor->Pages()->currentIndex(), 1);
    type("Miejscowosc", "Kutno");
    type("Poczta", "Kutno");
    ClickToolButton(*editor, editor->Action("actSaveAndClose"));
    // Flushing deferred deletes destroys the closed editor. The list already holds Kutno between
    // Augustów and Łódź, without the window being reopened.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    names = Names(form);
    form.actExit->trigger();
  };
  TGUID chosen;
  EXPECT_FALSE(form.Execute(TGUID(), chosen, false, 0, {}));
  EXPECT_EQ(editorTitle, "Urząd Skarbowy");
  EXPECT_EQ(names, (std::vector<std::string>{"Urząd Skarbowy w Augustowie", "Urząd Skarbowy w Kutnie",
                                             "Urząd Skarbowy w Łodzi", "Urząd Skarbowy Warszawa-Śródmieście"}));
  // The office is looked up afresh among the children of "USy" by its code, which checks that it
  // really reached the database with its typed fields.
  auto set = TNodeSet::CreateChildren(FTree.get(), FTree->GetNode("USy", false, false));
  bool stored = false;
  for (int i = 0; i < set->Count(); ++i)
    if (auto* office = dynamic_cast<TUrzadSkarbowy*>(set->GetVisibleNode(i)); office && office->FKodUrzedu == "1008") {
      stored = true;
      EXPECT_EQ(office->FNazwa, "Urząd Skarbowy w Kutnie");
      EXPECT_EQ(office->FMiejsowosc, "Kutno");
    }
  EXPECT_TRUE(stored);
}

TEST_F(LookUpFrmTest, TheListsLoadOverTheBooksAndAreMadeByName) {
  // An unregistered class name gives a null form. Registering a name that is not among the look-up
  // lists throws OXNException.
  EXPECT_EQ(CreateLookUpForm("TKlienciLookUpForm", FTree.get(), nullptr), nullptr);  // not registered yet
  EXPECT_THROW(RegisterLookUpFormClass("TNieznanyLookUpForm"), OXNException);
  // Every class listed in LookUpLists is registered. Each one then opens titled by its list's
  // caption and lists the books' own rows.
  for (const TLookUpListDesc& list : LookUpLists()) RegisterLookUpFormClass(list.ClassName);
  struct TCase {
    const char* ClassName;
    std::vector<std::string> Names;
  } cases[] = {
      {"TUSLookUpForm", {"Urząd Skarbowy w Augustowie", "Urząd Skarbowy w Łodzi", "Urząd Skarbowy Warszawa-Śródmieście"}},
      {"TKlienciLookUpForm", {"Firma Testowa"}},
      {"TWlascicieleLookUpForm", {Node(DomainFixtureID(40))->GetAsAnsiString("NazwiskoImie", 2)}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ClassName);
    std::unique_ptr<TLookUpForm> form = CreateLookUpForm(c.ClassName, FTree.get(), nullptr);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle().toStdString(), FindLookUpList(c.ClassName)->Caption);
    std::vector<std::string> names;
    User = [&](OXNForm&) {
      names = Names(*form);
      form->actExit->trigger();
    };
    form->ShowModal(true);
    EXPECT_EQ(names, c.Names);
  }
}

TEST_F(LookUpFrmTest, EveryLookUpWindowKeepsOneSize) {
  // The settings store lives in its own data folder for this test. The store and its install end
  // before FreeSettingsDB.
  const std::filesystem::path dir = FDir / "settings";
  std::filesystem::create_directories(dir);
  auto folder = VXLib::InstallFolderOverride(VXLib::TFolderKind::DataFolder, dir.string() + "/");
  {
    TSQLParamsOxnara store("cfg");
    auto installed = InstallLookUpSettingsStore(&store);
    {
      TUSLookUpForm form(FTree.get());
      form.show();
      form.resize(700, 380);
      QApplication::processEvents();
      // The size is written under the single LookupForm keys, not under keys per class. That is
      // why a different look-up class, created afterwards, opens at 700 by 380.
      EXPECT_EQ(store.AsInteger("LookupForm\\Width"), 700);
      EXPECT_EQ(store.AsInteger("LookupForm\\Height"), 380);
    }
    TZUSLookUpForm other(FTree.get());
    EXPECT_EQ(other.size(), QSize(700, 380));
  }
  VXLib::FreeSettingsDB();
}

TEST_F(LookUpFrmTest, ClosingTheDatabaseClosesTheWindowWithNothingChosen) {
  TUSLookUpForm form(FTree.get());
  bool closed = false;
  User = [&](OXNForm&) {
    form.NodeList().SetSelectedByIndex(0);
    // Closing the database hides the window, answers nothing chosen and empties the list, even
    // with a row selected.
    form.DatabaseClosed(false);
    closed = !form.isVisible();
  };
  TGUID chosen;
  EXPECT_FALSE(form.Execute(TGUID(), chosen, false, 0, {}));
  EXPECT_TRUE(closed);
  EXPECT_EQ(form.NodeList().Count(), 0);
  // Bound to a database again, the list loads anew with the search the box still holds.
  form.SetDatabase(FTree.get());
  std::vector<std::string> names;
  User = [&](OXNForm&) {
    Type(form, "ŁÓDŹ");
    form.DatabaseClosed(false);
  };
  // This second run only types "ŁÓDŹ" and closes the database again. The third run, after
  // rebinding, loads the list filtered by that upper-case text and finds Łódź.
  form.Execute(TGUID(), chosen, false, 0, {});
  form.SetDatabase(FTree.get());
  User = [&](OXNForm&) {
    names = Names(form);
    form.actExit->trigger();
  };
  form.Execute(TGUID(), chosen, false, 0, {});
  EXPECT_EQ(names, std::vector<std::string>{"Urząd Skarbowy w Łodzi"});
}

// Opened over the shipped definitions database, the tax-office window lists every office of the country
// beside the books' own, sorted by town, and the search finds a town's offices.
TEST_F(LookUpFrmTest, TheShippedDefinitionsFillTheTaxOfficeWindow) {
  test::TFakeServicesScope services;
  // Pointing DefsPath at the shipped definitions adds their 400 offices to the three offices in
  // the books.
  services.App.DefsPath = KALVOR_DEFS_DB;
  TUSLookUpForm form(FTree.get());
  int all = 0;
  std::vector<std::string> gdansk, towns;
  std::string status;
  User = [&](OXNForm&) {
    all = form.NodeList().Count();
    // Column 1 holds the town, and the list is sorted by it, so the two Augustów offices, one
    // shipped and one from the books, come right after Aleksandrów Kujawski.
    for (int i = 0; i < 3; ++i) towns.push_back(form.NodeList().GetText(i, 1));
    Type(form, "gdańsk");
    gdansk = Names(form);
    status = form.StatPanel->text().toStdString();
    // Only when this environment variable is set, the unfiltered window is resized and saved as a
    // picture to the path it names. The search is then typed again, so Enter below still acts on
    // the filtered list.
    if (const char* keep = std::getenv("KALVOR_KEEP_LOOKUP_PICTURE")) {
      Type(form, "");
      form.resize(640, 460);
      QApplication::processEvents();
      form.grab().save(QString::fromUtf8(keep));
      Type(form, "gdańsk");
    }
    // Enter takes the first row of the six filtered offices, which is the office checked below.
    QTest::keyClick(form.editSearch, Qt::Key_Return);
  };
  TGUID chosen;
  EXPECT_TRUE(form.Execute(TGUID(), chosen, false, 0, {}));
  EXPECT_EQ(all, 400 + 3);
  EXPECT_EQ(towns, (std::vector<std::string>{"Aleksandrów Kujawski", "Augustów", "Augustów"}));
  std::sort(gdansk.begin(), gdansk.end());
  // Anywhere in the town's name: Gdańsk's offices and those of Pruszcz Gdański and Starogard Gdański.
  EXPECT_EQ(gdansk, (std::vector<std::string>{"Drugi Urząd Skarbowy w Gdańsku", "Pierwszy Urząd Skarbowy w Gdańsku",
                                              "Pomorski Urząd Skarbowy w Gdańsku", "Trzeci Urząd Skarbowy w Gdańsku",
                                              "Urząd Skarbowy w Pruszczu Gdańskim",
                                              "Urząd Skarbowy w Starogardzie Gdańskim"}));
  EXPECT_EQ(status, "<b>Obiektów: 6</b>");
  auto* office = dynamic_cast<TUrzadSkarbowy*>(form.SelectedNode());
  ASSERT_NE(office, nullptr);
  EXPECT_EQ(office->FKodUrzedu.substr(0, 2), "22");  // an office of Pomerania
}

// Insert in the search box opens the tax office's editor too; an editor closed without saving leaves the
// list as it was.
TEST_F(LookUpFrmTest, InsertOpensTheOfficeEditorAndAnEditorClosedUnsavedAddsNothing) {
  TListWindows windows;
  const TScopedInstall<IListWindows*> listWindows = InstallListWindows(&windows);
  TUSLookUpForm form(FTree.get());
  std::vector<std::string> before, after;
  std::string caption;
  User = [&](OXNForm& shown) {
    // Closing the editor with unsaved changes brings up a question box as another modal form.
    // Answering No discards the new office.
    if (auto* box = dynamic_cast<TInfoForm*>(&shown)) {  // the question about unsaved changes: no
      box->ClickButton(btNo);
      return;
    }
    if (&shown != &form) return;
    before = Names(form);
    const int forms = GetOXNFormsList().Count();
    // Insert in the search box opens the same office editor as "Dodaj". The form count must grow,
    // and the new editor is the last form.
    QTest::keyClick(form.editSearch, Qt::Key_Insert);
    QApplication::processEvents();
    ASSERT_GT(GetOXNFormsList().Count(), forms);
    auto* editor = dynamic_cast<TTableNodeEditForm*>(GetOXNFormsList().Last());
    ASSERT_NE(editor, nullptr);
    caption = editor->windowTitle().toStdString();
    editor->ControlAs<QLineEdit>("Nazwa")->setText(QString::fromUtf8("Urząd Skarbowy w Żarnowcu"));
    editor->Action("actClose")->trigger();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    after = Names(form);
    form.actExit->trigger();
  };
  TGUID chosen;
  EXPECT_FALSE(form.Execute(TGUID(), chosen, false, 0, {}));
  EXPECT_EQ(caption, "Urząd Skarbowy");
  EXPECT_EQ(before.size(), 3u);
  // Without a saved office, the list is unchanged from its three rows before the editor opened.
  EXPECT_EQ(after, before);
}

// A new user's database, its sections just made, holds no office of its own: the offices' list opened on it
// lists every office of the shipped definitions.
TEST_F(LookUpFrmTest, ANewDatabasesOfficesListHoldsEveryShippedOffice) {
  test::TFakeServicesScope services;
  services.App.DefsPath = KALVOR_DEFS_DB;
  std::filesystem::create_directories(FDir / "new");
  TServerDBTree tree((FDir / "new").string());
  tree.OpenLocalDatabase((FDir / "new" / "LocalDB.oxn").string());
  // Resetting the root workspace makes the database's sections. The new tree holds no offices of
  // its own, so the list shows exactly the 400 shipped ones.
  tree.GetWorkSpace(TWSRoot::StaticSpaceClass()).Reset();  // the sections, as the master workspace makes them
  int listed = 0;
  {
    TUSLookUpForm form(&tree);
    User = [&](OXNForm&) {
      listed = form.NodeList().Count();
      form.actExit->trigger();
    };
    TGUID chosen;
    EXPECT_FALSE(form.Execute(TGUID(), chosen, false, 0, {}));
  }
  EXPECT_EQ(listed, 400);
}

// A taxpayer gets his office from the shipped list: the taxpayer editor's look-up lists every office, the
// search finds the town's office, and the saved taxpayer refers to it and its code.
TEST_F(LookUpFrmTest, ATaxpayerGetsAnOfficeOfTheShippedList) {
  test::TFakeServicesScope services;
  services.App.DefsPath = KALVOR_DEFS_DB;
  // This edits the owner node 40 with the second owner editor. Its office edit lists the books'
  // three offices plus the 400 shipped ones.
  std::unique_ptr<TTableNodeEditForm> editor(MakeNodeEditor("TWlasciciel2NodeEditForm", FTree.get(), nullptr));
  editor->Edit(DomainFixtureID(40), false, false);
  auto* edit = editor->ControlAs<TOXNEditBtn>("UrzadSkarbowy");
  ASSERT_NE(edit, nullptr);
  auto* window = dynamic_cast<TUSLookUpForm*>(edit->LookUpForm());
  ASSERT_NE(window, nullptr);
  int listed = 0;
  User = [&](OXNForm&) {
    listed = window->NodeList().Count();
    // "Pruszcz" is plain ASCII, so keyClicks types it key by key. Enter then chooses the first row
    // of the filtered list.
    QTest::keyClicks(window->editSearch, "Pruszcz");
    QTest::keyClick(window->editSearch, Qt::Key_Return);
  };
  edit->Button()->click();
  EXPECT_EQ(listed, 400 + 3);
  EXPECT_EQ(edit->text().toStdString(), "Urząd Skarbowy w Pruszczu Gdańskim");
  // The editor is saved and closed, events are processed, and the editor is destroyed. Only then
  // is node 40 read back from the tree, to check the stored office reference and its code.
  editor->Action("actSaveAndClose")->trigger();
  QApplication::processEvents();
  editor.reset();
  auto* owner = dynamic_cast<TOsobaFizyczna*>(FTree->GetNode(DomainFixtureID(40), false, false));
  ASSERT_NE(owner, nullptr);
  ASSERT_NE(owner->UrzadSkarbowyNode(), nullptr);
  EXPECT_EQ(owner->UrzadSkarbowyNode()->FKodUrzedu, "2221");
}

// F1 and "Pomoc" open the look-up window's own help page.
TEST_F(LookUpFrmTest, F1AndPomocOpenTheLookUpsHelpPage) {
  std::vector<int> help;
  // The handler records each help context instead of opening a page. F1 in the search box and
  // "Pomoc" must each give context 15 once.
  auto installed = UIBridge::InstallHelpHandler([&help](int context) { help.push_back(context); });
  TUSLookUpForm form(FTree.get());
  User = [&](OXNForm&) {
    form.activateWindow();
    QApplication::processEvents();
    QTest::keyClick(form.editSearch, Qt::Key_F1);
    form.actHelp->trigger();
    form.actExit->trigger();
  };
  TGUID chosen;
  form.Execute(TGUID(), chosen, false, 0, {});
  ASSERT_EQ(help, (std::vector<int>{15, 15}));
  EXPECT_EQ(HelpPageFile(help[0]), "help/lista_wyboru.html");
}

// The look-up window looks as its kept reference (uidemo renders it again).
TEST_F(LookUpFrmTest, TheLookUpWindowLooksAsItsReference) {
  const TEditorsDemoIDs ids = WriteEditorsDemoDatabase((FDir / "demo.oxn").string());
  TServerDBTree tree(FDir.string());
  tree.OpenLocalDatabase((FDir / "demo.oxn").string());
  // The window over the demo database is rendered and compared with the reference picture. The
  // test fails when the difference measure is 0.02 or more. The demo IDs are not needed here.
  const QImage image = RenderLookUpWindow(&tree);
  const QImage reference(QString::fromUtf8(KALVOR_UI_REFERENCES) + "/lookup.png");
  ASSERT_FALSE(reference.isNull());
  EXPECT_LT(ImageDifference(image, reference), 0.02);
  (void)ids;
}

}  // namespace
}  // namespace kv
