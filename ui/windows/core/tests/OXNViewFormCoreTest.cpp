// The explorer window's rules: the window state shared by every window under "KVXPForm\", the dock layout
// file read by a window of another name, the fit to the work area, the status-bar texts by application
// model, the captions of the object actions by the selected level, the assistant's links and the selected
// taxpayer over the domain fixture's books.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "domain/Udzialy.h"
#include "explorer/core/OXNControls.h"
#include "explorer/core/OXNNodeList.h"
#include "explorer/core/OXNTreeCore.h"
#include "sql/SQLStorageParams.h"
#include "vx/VXLibSettings.h"
#include "vx/VXLibSystem.h"
#include "windows/core/OXNViewFormCore.h"
#include "windows/core/tests/EditorsCoreFixture.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// A data folder of its own with a settings store ("cfg") in it.
class OXNViewFormStateTest : public ::testing::Test {
 protected:
  // The folder name joins the process ID and the test name, so parallel runs and separate tests
  // never share it. It is removed first to drop leftovers of a crashed run.
  void SetUp() override {
    FPath = fs::temp_directory_path() / ("kv-viewform-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FPath);
    fs::create_directories(FPath);
    // The data-folder override is held in FOverride until teardown, and the store is created only
    // after it is in place.
    FOverride = VXLib::InstallFolderOverride(VXLib::TFolderKind::DataFolder, FPath.string() + "/");
    Store = std::make_unique<TSQLParamsOxnara>("cfg");
  }
  void TearDown() override {
    // Teardown runs in reverse order: store, settings database, override, folder. The error_code
    // keeps a failed removal from throwing.
    Store.reset();
    VXLib::FreeSettingsDB();
    FOverride.Reset();
    std::error_code ec;
    fs::remove_all(FPath, ec);
  }
  std::string Path(const char* name) const { return (FPath / name).string(); }

  std::unique_ptr<TSQLParamsOxnara> Store;

 private:
  fs::path FPath;
  TScopedInstall<std::string> FOverride;
};

TEST_F(OXNViewFormStateTest, TheStateRoundTripsAndAMinimisedWindowKeepsTheStoredState) {
  const TOXNViewFormState current{200, TOXNWindowState::wsNormal, 800, 600};
  // Nothing stored: every value is the window's own.
  EXPECT_EQ(LoadViewFormState(*Store, current), current);

  SaveViewFormState(*Store, {310, TOXNWindowState::wsMaximized, 1024, 700});
  EXPECT_EQ(LoadViewFormState(*Store, current), (TOXNViewFormState{310, TOXNWindowState::wsMaximized, 1024, 700}));

  // A minimised window stores its sizes but never the minimised state.
  SaveViewFormState(*Store, {280, TOXNWindowState::wsMinimized, 900, 650});
  // The sizes 280, 900 and 650 are taken, but the state stays the maximised one saved before. The
  // raw stored integer is still the 2 that save left.
  EXPECT_EQ(LoadViewFormState(*Store, current), (TOXNViewFormState{280, TOXNWindowState::wsMaximized, 900, 650}));
  EXPECT_EQ(Store->AsInteger(kViewFormState), 2);

  // A value that is no window state reads as the window's own.
  Store->SetInteger(kViewFormState, 7);
  EXPECT_EQ(LoadViewFormState(*Store, current).State, TOXNWindowState::wsNormal);

  // A minimised state gives nothing to apply; the others are applied as they are.
  EXPECT_EQ(StateToApply(TOXNWindowState::wsMinimized), std::nullopt);
  EXPECT_EQ(StateToApply(TOXNWindowState::wsMaximized), TOXNWindowState::wsMaximized);
  EXPECT_EQ(StateToApply(TOXNWindowState::wsNormal), TOXNWindowState::wsNormal);
}

TEST_F(OXNViewFormStateTest, ASecondWindowLoadsTheLayoutTheFirstSavedUnderItsOwnName) {
  const std::string file = Path(kDockLayoutFileName);
  // The explicit length of 21 keeps the leading zero byte and the 0xff byte, so the round trip
  // must preserve the layout byte for byte.
  const std::string layout("\x00\x01state\xff of the docks", 21);
  ASSERT_TRUE(SaveDockLayoutFile(file, "OXNViewForm", layout));
  EXPECT_EQ(LoadDockLayoutFile(file, "OXNViewForm"), layout);
  // A window of another name reads the same layout, because both use the one file.
  EXPECT_EQ(LoadDockLayoutFile(file, "OXNViewForm_1"), layout);

  // The second window saves last: the first reads the second's layout under its own name again.
  ASSERT_TRUE(SaveDockLayoutFile(file, "OXNViewForm_1", "second"));
  // The file holds one layout whatever the name, so the last save wins for every window.
  EXPECT_EQ(LoadDockLayoutFile(file, "OXNViewForm"), "second");

  // Missing or damaged files leave the default layout.
  EXPECT_EQ(LoadDockLayoutFile(Path("missing.ini"), "OXNViewForm"), std::nullopt);
  // A file with the window's section but an unreadable layout value reads as no layout.
  std::ofstream(Path("damaged.ini")) << "ParentForm=OXNViewForm\n[OXNViewForm]\nLayout=0G\n";
  EXPECT_EQ(LoadDockLayoutFile(Path("damaged.ini"), "OXNViewForm"), std::nullopt);
  // A file without the window's section also reads as no layout.
  std::ofstream(Path("other.ini")) << "[Something]\nLayout=00\n";
  EXPECT_EQ(LoadDockLayoutFile(Path("other.ini"), "OXNViewForm"), std::nullopt);
  // A file that cannot be written is reported, not raised.
  EXPECT_FALSE(SaveDockLayoutFile(Path("no/such/folder/mfdocks.ini"), "OXNViewForm", layout));
}

TEST(OXNViewFormCoreTest, TheParentFormNameIsReplacedEverywhereIgnoringCase) {
  // The name is replaced in the ParentForm value, in a lower-case section header and in an
  // upper-case key value, while the CRLF line end is kept.
  EXPECT_EQ(SubstituteParentForm("ParentForm=KVXPViewForm\r\n[kvxpviewform]\nA=KVXPVIEWFORM.Dock\n", "Okno_2"),
            "ParentForm=Okno_2\r\n[Okno_2]\nA=Okno_2.Dock\n");
  // Text without the name comes back unchanged.
  EXPECT_EQ(SubstituteParentForm("[X]\nA=1\n", "Okno"), "[X]\nA=1\n");
}

TEST(OXNViewFormCoreTest, TheWindowIsCutAndMovedIntoTheWorkArea) {
  struct TCase {
    TOXNRect Window, Area, Expected;
  };
  // The last two values act as width and height. In the third case 1500+800 passes 1920, so left
  // becomes 1920-800=1120 and top 1040-600=440. In the last case 0,0 lies outside an area starting
  // at 100,40, so the window moves to the area's corner.
  const TCase cases[] = {
      {{10, 20, 800, 600}, {0, 0, 1920, 1040}, {10, 20, 800, 600}},        // fits
      {{0, 0, 3000, 2000}, {0, 0, 1920, 1040}, {0, 0, 1920, 1040}},        // cut to the area
      {{1500, 900, 800, 600}, {0, 0, 1920, 1040}, {1120, 440, 800, 600}},  // moved left and up
      {{-50, -30, 800, 600}, {0, 0, 1920, 1040}, {0, 0, 800, 600}},        // a negative left or top
      {{0, 0, 800, 600}, {100, 40, 1820, 1000}, {100, 40, 800, 600}},      // an area beside a panel
  };
  for (const TCase& c : cases)
    EXPECT_EQ(FitToWorkArea(c.Window, c.Area), c.Expected) << c.Window.Left << "," << c.Window.Top;
}

TEST(OXNViewFormCoreTest, TheStatusBarShowsTheDataSourceByApplicationModel) {
  struct TCase {
    TOXNStatusSource Source;
    std::string Expected;
  };
  // Local mode shows the data path followed by LocalDB.oxn. Single-database mode shows connected
  // or not, with database and server. Multi-database mode shows only the server. Multi-server mode
  // shows a fixed text.
  const TCase cases[] = {
      {{amSingleLocal, "/home/jan/Kalvor/", false, "", ""},
       "<b>Baza danych: <font color=\"clGreen\">/home/jan/Kalvor/LocalDB.oxn<font color=\"clBlack\"></b>"},
      {{amSingleServerSingleDatabase, "", true, "Biuro", "serwer"},
       "<b>Połączono z bazą danych <font color=\"clGreen\">Biuro <font color=\"clBlack\"> na  "
       "<font color=\"clGreen\">serwer<font color=\"clBlack\"></b>"},
      {{amSingleServerSingleDatabase, "", false, "Biuro", "serwer"},
       "<b>Nie połączono z bazą danych <font color=\"clGreen\">Biuro <font color=\"clBlack\"> na  "
       "<font color=\"clGreen\">serwer<font color=\"clBlack\"></b>"},
      {{amSingleServerMultiDatabase, "", true, "Biuro", "serwer"},
       "<b>Połączono z serwerem <font color=\"clGreen\">serwer<font color=\"clBlack\"></b>"},
      {{amSingleServerMultiDatabase, "", false, "", "serwer"},
       "<b>Nie połączono z serwerem <font color=\"clGreen\">serwer<font color=\"clBlack\"></b>"},
      {{amMultiServer, "", true, "Biuro", "serwer"}, "<b>Wiele serwerów baz danych</b>"},
      // Names from the server and the settings are shown as text, never as markup.
      {{amSingleServerMultiDatabase, "", true, "", "<img src=x>&"},
       "<b>Połączono z serwerem <font color=\"clGreen\">&lt;img src=x&gt;&amp;<font color=\"clBlack\"></b>"},
      {{amSingleLocal, "/tmp/<b>/", false, "", ""},
       "<b>Baza danych: <font color=\"clGreen\">/tmp/&lt;b&gt;/LocalDB.oxn<font color=\"clBlack\"></b>"},
  };
  for (const TCase& c : cases) EXPECT_EQ(StatusSourceText(c.Source), c.Expected);

  // The second link and its " | " separator appear only when given. A & inside an href is escaped.
  // All-empty input gives an empty string.
  EXPECT_EQ(StatusLinksText("https://a.pl/", "Dystrybutor", "", ""),
            "<b><a href=\"https://a.pl/\">Dystrybutor</a></b>");
  EXPECT_EQ(StatusLinksText("https://a.pl/", "A", "https://b.pl/?x=1&y=2", "B"),
            "<b><a href=\"https://a.pl/\">A</a> | <a href=\"https://b.pl/?x=1&amp;y=2\">B</a></b>");
  EXPECT_EQ(StatusLinksText("", "", "", ""), "");
  EXPECT_EQ(StatusVersionText("1.2.3.4"), "<b>1.2.3.4</b>");
  EXPECT_EQ(StatusNodeCountText(12), "<b>Obiektów: 12</b>");
  // The filter note follows the closing bold tag, so it is not bold.
  EXPECT_EQ(StatusNodeCountText(3, true), "<b>Obiektów: 3</b>, filtr włączony");
  // Long captions of the tool bar on two lines, broken near the middle; characters, not bytes, count.
  EXPECT_EQ(ToolbarCaption("Nowy PIT dla tego podatnika bezpośrednio (bez kreatora)"),
            "Nowy PIT dla tego podatnika\nbezpośrednio (bez kreatora)");
  // This 26-character caption breaks at the space after "z" (index 10), nearer the middle, 13,
  // than the space at 17. A caption with no space stays whole.
  EXPECT_EQ(ToolbarCaption("Nowy PIT z pomocą kreatora"), "Nowy PIT z\npomocą kreatora");
  EXPECT_EQ(ToolbarCaption("Usuń podatnika"), "Usuń podatnika");
  EXPECT_EQ(ToolbarCaption("Ścieżka-do-lokalnej-bazy-danych"), "Ścieżka-do-lokalnej-bazy-danych");
  // Counted in characters this caption is 21 long, with spaces at 4, 9, 14 and 19; the one at 9
  // lies nearest the middle.
  EXPECT_EQ(ToolbarCaption("Łódź Łódź Łódź Łódź Ł"), "Łódź Łódź\nŁódź Łódź Ł");
  // Without a licensee the title stands alone; otherwise the licensee is appended after a fixed
  // phrase.
  EXPECT_EQ(ViewFormCaption("Kalvor PIT 2026", ""), "Kalvor PIT 2026");
  EXPECT_EQ(ViewFormCaption("Kalvor PIT 2026", "Biuro Rachunkowe"),
            "Kalvor PIT 2026  - program dedykowany dla: Biuro Rachunkowe");
}

TEST(OXNViewFormCoreTest, TheObjectActionsFollowTheSelectedLevel) {
  struct TCase {
    const char* Name;  // nullptr: no level
    bool FromFirstCall, ListHasFocus;
    const char* Wizard;
    const char* New;
    bool NewVisible, EditDeleteVisible, ForTaxpayer;
  };
  const char* wizard = "Nowy PIT z pomocą kreatora";
  const char* wizardForTaxpayer = "Nowy PIT dla tego podatnika z pomocą kreatora";
  const char* direct = "Nowy PIT bezpośrednio (bez kreatora)";
  const char* directForTaxpayer = "Nowy PIT dla tego podatnika bezpośrednio (bez kreatora)";
  // Wlasciciel and FormWłaściciel act as taxpayer levels, with taxpayer wizard captions and
  // Edit/Delete shown. On Wlasciciel, New reads "Nowy podatnik" only on a first call with the list
  // focused. Zeznania hides New, and Wlasciciele hides Edit/Delete.
  const TCase cases[] = {
      {"Zeznania", true, false, wizard, "Dodaj", false, false, false},
      {"Wlasciciele", true, false, wizard, "Nowy podatnik", true, false, false},
      {"Wlasciciel", true, true, wizardForTaxpayer, "Nowy podatnik", true, true, true},
      {"Wlasciciel", true, false, wizardForTaxpayer, directForTaxpayer, true, true, true},
      {"Wlasciciel", false, true, wizardForTaxpayer, directForTaxpayer, true, true, true},
      {"FormsINNE", true, false, wizard, direct, true, false, false},
      {"FormWłaściciel", true, false, wizardForTaxpayer, directForTaxpayer, true, true, true},
      {"Notes", true, false, wizard, direct, true, true, false},
  };
  explorer::OXNTreeTemplates top;
  for (const TCase& c : cases) {
    // Each row adds a new level under the same templates and uses the reference Add returns.
    explorer::OXNTreeTmpl& level = top.Add(c.Name, "", "", nullptr, -1, 0);
    level.SetStandardMenuDeleteCaption("Usuń podatnika");
    level.SetStandardMenuEditCaption("Edytuj dane podatnika");
    const TOXNSelectionCaptions captions = SelectionCaptions(&level, c.FromFirstCall, c.ListHasFocus);
    SCOPED_TRACE(std::string(c.Name) + (c.FromFirstCall ? " first" : " parent") + (c.ListHasFocus ? " list" : ""));
    EXPECT_TRUE(captions.HasTemplate);
    EXPECT_EQ(captions.DeleteCaption, "Usuń podatnika");
    EXPECT_EQ(captions.EditCaption, "Edytuj dane podatnika");
    EXPECT_EQ(captions.KreatorPITCaption, c.Wizard);
    EXPECT_EQ(captions.NewCaption, c.New);
    EXPECT_EQ(captions.NewVisible, c.NewVisible);
    EXPECT_EQ(captions.EditDeleteVisible, c.EditDeleteVisible);
    EXPECT_EQ(captions.KreatorDlaPodatnika, c.ForTaxpayer);
  }
  // Without a level only the three captions change.
  const TOXNSelectionCaptions none = SelectionCaptions(nullptr, false, false);
  EXPECT_FALSE(none.HasTemplate);
  EXPECT_EQ(none.DeleteCaption, "Usuń");
  EXPECT_EQ(none.EditCaption, "Edytuj");
  EXPECT_EQ(none.NewCaption, "Dodaj");
  EXPECT_FALSE(none.KreatorDlaPodatnika);
}

TEST(OXNViewFormCoreTest, TheAssistantsLinksByAnchor) {
  // The anchor is matched after a full file URL too, and matching is case-sensitive, so
  // "#edeklaracje" is unknown. Unknown links, non-anchors and empty text decode to a default link.
  // Only Help rows carry a non-zero number.
  const std::pair<const char*, TOXNAssistantLink> cases[] = {
      {"#DodajZeznanie", {TOXNAssistantAction::AddDeclaration, 0}},
      {"#NowyPodatnik", {TOXNAssistantAction::NewTaxpayer, 0}},
      {"#DodajZeznanieDlaPodatnika", {TOXNAssistantAction::AddDeclarationForTaxpayer, 0}},
      {"#DodajZeznanieKreator", {TOXNAssistantAction::Wizard, 0}},
      {"#WybierzZeznanie", {TOXNAssistantAction::Help, 1}},
      {"#EdycjaZeznania", {TOXNAssistantAction::Help, 3}},
      {"#DrukowanieZeznania", {TOXNAssistantAction::Help, 4}},
      {"#eDeklaracje", {TOXNAssistantAction::Help, 5}},
      {"file:///opt/kalvor/html/Asystent_PIT.html#NowyPodatnik", {TOXNAssistantAction::NewTaxpayer, 0}},
      {"#Inny", {}},
      {"#edeklaracje", {}},
      {"https://www.kalvor.pl/", {}},
      {"", {}},
  };
  for (const auto& [href, expected] : cases) EXPECT_EQ(DecodeAssistantLink(href), expected) << href;
}

// ---- The selected taxpayer over the domain fixture's books ----------------------------------------------------

class OXNViewFormTaxpayerTest : public test::EditorsCoreTest {};

TEST_F(OXNViewFormTaxpayerTest, OnlyATaxpayerOfTheTreeOrElseOfTheListIsSelectedWhenTheLevelAsks) {
  // The owner's set (the children of "Udziałowcy") and the firm's (the children of "Klienci").
  std::unique_ptr<TNodeSet> set = TNodeSet::CreateChildren(FTree.get(), std::string("Udziałowcy"));
  TNode* owner = set->Get(DomainFixtureID(40));
  ASSERT_NE(dynamic_cast<TUdzialowiec*>(owner), nullptr);
  std::unique_ptr<TNodeSet> clients = TNodeSet::CreateChildren(FTree.get(), std::string("Klienci"));
  TNode* firm = clients->Get(DomainFixtureID(1));
  ASSERT_EQ(dynamic_cast<TUdzialowiec*>(firm), nullptr);

  // Tree and list entries find their node by the set they point at and its ID; the default-built
  // caption node is not marked as a database node.
  explorer::TOXNTreeNode ownerNode;
  ownerNode.DBNode = true;
  ownerNode.NodeSet = set.get();
  ownerNode.NodeID = owner->ID();
  explorer::TOXNTreeNode firmNode;
  firmNode.DBNode = true;
  firmNode.NodeSet = clients.get();
  firmNode.NodeID = firm->ID();
  explorer::TOXNTreeNode caption;  // a fixed caption
  explorer::TListNode ownerEntry;
  ownerEntry.DBNode = true;
  ownerEntry.NodeSet = set.get();
  ownerEntry.NodeID = owner->ID();

  // With the first argument true, an owner in the tree is chosen at once. With false, nothing is
  // chosen even if the list holds an owner. A firm in the tree, or a caption node, falls back to
  // the list entry. Null everywhere yields no taxpayer.
  EXPECT_EQ(SelectedTaxpayer(true, &ownerNode, nullptr).Taxpayer, owner);
  EXPECT_EQ(SelectedTaxpayer(true, &ownerNode, nullptr).FormsSpace, nullptr);  // no workspace bound
  EXPECT_EQ(SelectedTaxpayer(false, &ownerNode, &ownerEntry).Taxpayer, nullptr);
  EXPECT_EQ(SelectedTaxpayer(true, &firmNode, nullptr).Taxpayer, nullptr);
  EXPECT_EQ(SelectedTaxpayer(true, &firmNode, &ownerEntry).Taxpayer, owner);
  EXPECT_EQ(SelectedTaxpayer(true, &caption, &ownerEntry).Taxpayer, owner);
  EXPECT_EQ(SelectedTaxpayer(true, nullptr, nullptr).Taxpayer, nullptr);
}

}  // namespace
}  // namespace kv
