// AutoComplete: the dictionary file, look-ups and counting, post codes, the keyed collection, and the
// completion logic of one edit (with a fake edit; the Qt binding is tested in the ui library).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/AppHost.h"
#include "core/Text.h"
#include "core/Warnings.h"
#include "vx/AutoComplete.h"
#include "vx/VXLibSystem.h"

namespace kv {
namespace {
namespace fs = std::filesystem;

// Each test gets its own directory under the system temp folder, named by process id so that
// parallel runs do not share a file. Every warning the dictionary code raises is collected in
// FWarnings rather than shown.
class AutoCompleteFile : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() / ("kv_ac_" + std::to_string(::getpid()));
    // remove_all first clears anything an earlier run with the same process id left behind.
    fs::remove_all(FDir);
    fs::create_directories(FDir);
    FFile = (FDir / "ac.xml").string();
    FHandler = InstallWarningHandler([this](const std::string& w) { FWarnings.push_back(w); });
  }
  void TearDown() override {
    FHandler.Reset();
    fs::remove_all(FDir);
  }
  // Binary mode keeps the "\r\n" pairs and the code page 1250 bytes exactly as given, so Read can
  // compare the saved file byte for byte.
  void Write(const std::string& bytes) { std::ofstream(FFile, std::ios::binary) << bytes; }
  std::string Read() {
    std::ifstream in(FFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path FDir;
  std::string FFile;
  std::vector<std::string> FWarnings;
  TScopedInstall<TWarningHandler> FHandler;
};

TEST_F(AutoCompleteFile, FileRoundTripsByteForByte) {
  // There are four sections. Each is a "<DCT_name>" line, then lines of "text|count", then a
  // closing "</DCT_name>" line. Post codes carry "code|city|rest" instead. The empty text with
  // count 3 and the count -1 must come back as they stand, because the saved bytes are compared
  // with these.
  const std::string file = Utf8ToAnsi(
      "<DCT_Miasta>\r\nWarszawa|5\r\nŁódź|2\r\nWałbrzych|2\r\n</DCT_Miasta>\r\n"
      "<DCT_Nazwiska>\r\nKowalski|1\r\n|3\r\n</DCT_Nazwiska>\r\n"
      "<DCT_Stanowisko>\r\nKsięgowa|-1\r\n</DCT_Stanowisko>\r\n"
      "<DCT_KodyPocztowe>\r\n00-950|Warszawa|Centrum\r\n90-001|Łódź\r\n</DCT_KodyPocztowe>\r\n");
  Write(file);
  {
    TAutoComplete ac(FFile);
    EXPECT_EQ(ac.GetDataSet("Miasta")->Count(), 3);
    EXPECT_EQ(ac.GetDataSet("Miasta")->GetString(1), "Łódź");
    EXPECT_EQ(ac.FindPost("00-950"), "Warszawa|Centrum");
    // Deleting the file first proves that Save writes it anew, rather than leaving the old bytes
    // in place.
    fs::remove(FFile);
    ac.Save();
    EXPECT_EQ(Read(), file);
  }
  EXPECT_EQ(Read(), file);  // saved again when it goes
  EXPECT_TRUE(FWarnings.empty());
}

TEST_F(AutoCompleteFile, DamagedFileStillLoadsItsGoodLines) {
  // The damage includes a lower-case section tag, a line without a bar, a non-numeric count, an
  // eleven-digit count, a bare LF ending, sections with no closing line and a broken post-code
  // line. Only the bad lines are dropped: two Miasta entries survive and later sections still
  // load. The problems reach the warning handler instead of raising.
  Write(Utf8ToAnsi(
      "<dct_miasta>\r\nWarszawa|5\r\nno bar here\r\nKraków|many\r\nGdańsk|99999999999\r\nŁódź|2\n"
      "<DCT_Ulice>\r\nDługa|4\r\n"  // no closing line
      "<DCT_Imiona>\r\nAnna|1\r\n</DCT_Imiona>\r\n"
      "<DCT_KodyPocztowe>\r\n00-950|Warszawa\r\nbroken\r\n"));
  TAutoComplete ac(FFile);
  const TVXACDataSet& miasta = *ac.GetDataSet("Miasta");
  ASSERT_EQ(miasta.Count(), 2);
  EXPECT_EQ(miasta.GetString(1), "Łódź");
  EXPECT_EQ(ac.GetDataSet("Ulice")->Count(), 1);
  EXPECT_EQ(ac.GetDataSet("Imiona")->Count(), 1);
  EXPECT_EQ(ac.FindPost("00-950"), "Warszawa");
  EXPECT_EQ(ac.PostsDataSet().Count(), 1);
  EXPECT_EQ(FWarnings.size(), 7u);
}

TEST_F(AutoCompleteFile, ByteOrderMarksTellTheEncoding) {
  const std::string utf8 = "\xEF\xBB\xBF<DCT_Miasta>\r\nŁódź|1\r\n</DCT_Miasta>\r\n";
  // UTF-16 little-endian follows its FF FE mark. Each character is written as its low byte, then
  // its high byte, which is enough because every character here fits in 16 bits. The lines end in
  // a bare LF.
  std::string utf16 = "\xFF\xFE";
  for (char32_t c : std::u32string(U"<DCT_Miasta>\nŁódź|1\n</DCT_Miasta>\n")) {
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
  }
  for (const std::string& bytes : {utf8, utf16}) {
    Write(bytes);
    TAutoComplete ac(FFile);
    ASSERT_EQ(ac.GetDataSet("Miasta")->Count(), 1);
    EXPECT_EQ(ac.GetDataSet("Miasta")->GetString(0), "Łódź");
  }
}

TEST_F(AutoCompleteFile, MissingFileGivesEmptyDictionariesAndSavesAnEmptyFile) {
  {
    TAutoComplete ac(FFile);
    // With no file, every listed dictionary exists but is empty. Leaving the scope saves, which
    // creates a zero-byte file.
    for (const char* name : TAutoComplete::DataSetNames) EXPECT_EQ(ac.GetDataSet(name)->Count(), 0);
  }
  EXPECT_TRUE(fs::exists(FFile));
  EXPECT_EQ(Read(), "");
}

TEST_F(AutoCompleteFile, FileNameFollowsTheApplicationObject) {
  const TScopedInstall<std::string> data =
      VXLib::InstallFolderOverride(VXLib::TFolderKind::DataFolder, FDir.string() + "/");
  // With no application object installed, the name is ac.xml in the data folder. Once one is
  // installed, the name becomes the program file name up to its first dot, plus ".xml".
  EXPECT_EQ(TAutoComplete::DefaultFileName(), FDir.string() + "/ac.xml");
  struct App : IOXNApp {
    std::string LocalStoragePath() const override { return "/"; }
  } app;
  const TScopedInstall<IOXNApp*> installed = InstallOXNApp(&app);
  const std::string exe = VXLib::ProgramFileName();
  EXPECT_EQ(TAutoComplete::DefaultFileName(), FDir.string() + "/" + exe.substr(0, exe.find('.')) + ".xml");
}

TEST_F(AutoCompleteFile, CountingSearchingAndListing) {
  TAutoComplete ac(FFile);
  // Hit adds a text with one use, or counts another use of a text already there.
  for (const char* t : {"Warszawa", "Wałbrzych", "warka", "Nowa Wieś"}) ac.Hit("Miasta", t);
  // A text with a line break is counted under its first line. That is why Wałbrzych reaches two
  // uses and the count stays at four.
  ac.Hit("Miasta", "Wałbrzych\r\nsecond line");
  const TVXACDataSet& m = *ac.GetDataSet("Miasta");
  ASSERT_EQ(m.Count(), 4);
  EXPECT_EQ(m.GetString(0), "Wałbrzych");  // 2 uses, counted first
  EXPECT_EQ(m.GetHitCount(0), 2);
  EXPECT_EQ(m.GetString(1), "Warszawa");
  // Search returns the first entry, in hit order, that starts with the prefix, matching case. "Wa"
  // gives Wałbrzych (2 uses) before Warszawa, "war" matches only warka, and an empty prefix
  // returns nothing.
  EXPECT_EQ(ac.Search("Miasta", "Wa"), "Wałbrzych");
  EXPECT_EQ(ac.Search("Miasta", "War"), "Warszawa");
  EXPECT_EQ(ac.Search("Miasta", "Warszawa "), "");
  EXPECT_EQ(ac.Search("Miasta", "war"), "warka");
  EXPECT_EQ(ac.Search("Miasta", ""), "");
  // GetList's third flag matches anywhere in the text and the fourth ignores case. As a prefix
  // with case, "wa" gives only warka. Matched anywhere, it adds Warszawa (its "...szawa") and Nowa
  // Wieś, while Wałbrzych holds no lower-case "wa". An empty prefix lists all four.
  EXPECT_EQ(ac.GetList("Miasta", "WA", false, true), (std::vector<std::string>{"Wałbrzych", "Warszawa", "warka"}));
  EXPECT_EQ(ac.GetList("Miasta", "wa", false, false), std::vector<std::string>{"warka"});
  EXPECT_EQ(ac.GetList("Miasta", "wa", true, false), (std::vector<std::string>{"Warszawa", "warka", "Nowa Wieś"}));
  EXPECT_EQ(ac.GetList("Miasta", "", false, false).size(), 4u);
  // Names that are not dictionaries.
  ac.Hit("Planety", "Mars");
  EXPECT_EQ(ac.GetDataSet("Planety"), nullptr);
  EXPECT_EQ(ac.Search("Planety", "M"), "");
  EXPECT_TRUE(ac.GetList("Planety", "", false, false).empty());
  // Dictionary names are matched with their case, so "miasta" names nothing.
  EXPECT_EQ(ac.GetDataSet("miasta"), nullptr);
}

TEST_F(AutoCompleteFile, PostCodes) {
  TAutoComplete ac(FFile);
  // A code without its dash and a code with an empty city are both refused, so nothing is stored
  // yet.
  ac.AddPostCode("00950", "Warszawa");
  ac.AddPostCode("00-950", "");
  EXPECT_EQ(ac.PostsDataSet().Count(), 0);
  ac.AddPostCode("90-001", "Łódź");
  ac.AddPostCode("00-950", "Warszawa");
  EXPECT_EQ(ac.PostsDataSet().GetPostCode(0), "00-950");
  // Adding a code already present replaces its city instead of adding a second entry. FindPost
  // needs the whole code.
  ac.AddPostCode("00-950", "Warszawa Centrum");
  EXPECT_EQ(ac.PostsDataSet().Count(), 2);
  EXPECT_EQ(ac.FindPost("00-950"), "Warszawa Centrum");
  EXPECT_EQ(ac.FindPost("00-95"), "");
}

TEST(TVXCollection, KeyedLookUpsAndPrefixSearch) {
  TVXCollection c;
  auto* a = new TObject, *b = new TObject, *d = new TObject;
  c.Add(a, 1, "Alfa", 0);
  c.Add(b, "alfabet", 0, 2);
  c.Add(d, 3, "Beta", 1);
  // GetByKey matches the whole key with its case. SearchForKey matches a prefix ignoring case, and
  // SearchNext carries on the same search until it gives nullptr after the last match.
  EXPECT_EQ(c.GetByKey("alfabet"), b);
  EXPECT_EQ(c.GetByKey("ALFA"), nullptr);
  EXPECT_EQ(c.GetByFullID(3, 1), d);
  EXPECT_EQ(c.GetChild(0, 1), b);
  EXPECT_EQ(c.ChildrenCount(0), 2);
  EXPECT_EQ(c.SearchForKey("ALF"), a);
  EXPECT_EQ(c.SearchNext(), b);
  EXPECT_EQ(c.SearchNext(), nullptr);
  c.DeleteKey("Alfa");  // freed with its item
  EXPECT_EQ(c.GetID(0), 2);
  c.DeleteItem(d);
  EXPECT_EQ(c.Count(), 1);
}

// ---------------------------------------------------------------------------------------------------
// The completion logic

class FakeEdit : public TVXACControl {
 public:
  using TVXACControl::TVXACControl;
  // The public fields hold what the overridden methods read and write, so a test can set up or
  // inspect the edit's state directly.
  std::string Text;
  int SelStart = 0, SelLength = 0;
  bool Modified = false;
  std::vector<std::string> Popup;
  bool Visible = false, Exists = false;
  int Selected = -1;
  // Completion messages the hook posts wait here until Deliver. They are not handled inside the
  // key press, just as posted GUI messages arrive later.
  std::vector<std::pair<bool, int>> Posted;

  // Types a key as the GUI does: the hook first, then the edit, then the posted message.
  void Type(char32_t c) {
    // When the hook takes the key (KeyPressed returns true), the edit never sees it.
    if (KeyPressed(TVXACKey::Character, false)) return;
    // The typed character replaces everything from the caret on, which covers a selected proposed
    // ending. Positions count characters, not bytes.
    Text = Utf8Copy(Text, 0, static_cast<size_t>(SelStart));
    AppendUtf8(Text, c);
    SelStart = static_cast<int>(Utf8Length(Text));
    SelLength = 0;
    Deliver();
  }
  void Backspace() {
    if (KeyPressed(TVXACKey::Backspace, false)) return;
    // With a selection, only the selection goes; otherwise the character before the caret goes.
    // Text after the caret is dropped as well, which the tests allow because they keep the caret
    // at the end.
    if (SelLength > 0)
      Text = Utf8Copy(Text, 0, static_cast<size_t>(SelStart));
    else if (SelStart > 0)
      Text = Utf8Copy(Text, 0, static_cast<size_t>(--SelStart));
    SelLength = 0;
    Deliver();
  }
  void Deliver() {
    // std::exchange empties Posted before the messages run, so anything posted while handling them
    // waits for the next Deliver.
    for (auto [flag, len] : std::exchange(Posted, {})) CompletionMessage(flag, len);
  }
  std::string Selection() const { return Utf8Copy(Text, static_cast<size_t>(SelStart), static_cast<size_t>(SelLength)); }

 protected:
  std::string GetText() const override { return Text; }
  // Modified shows that the completion logic wrote the text, as opposed to a test setting Text
  // directly.
  void SetText(const std::string& t) override {
    Text = t;
    Modified = true;
  }
  int GetSelStart() const override { return SelStart; }
  int GetSelLength() const override { return SelLength; }
  void SetSelection(int start, int length) override { SelStart = start, SelLength = length; }
  void FocusControl() override {}
  void PostCompletion(bool flag, int len) override { Posted.emplace_back(flag, len); }
  bool PopupExists() const override { return Exists; }
  bool PopupVisible() const override { return Visible; }
  // Showing the list selects its first item, so Enter can take item 0 without any arrow key.
  void ShowPopup(const std::vector<std::string>& items) override {
    Popup = items;
    Exists = Visible = true;
    Selected = 0;
  }
  // Hiding leaves Exists set: the list is hidden, not destroyed.
  void HidePopup() override { Visible = false; }
  int PopupCount() const override { return static_cast<int>(Popup.size()); }
  int PopupItemIndex() const override { return Selected; }
  void SetPopupItemIndex(int i) override { Selected = i; }
  std::string PopupItem(int i) const override { return Popup[static_cast<size_t>(i)]; }
};

class Completion : public ::testing::Test {
 protected:
  // Warszawa, with 5 uses, ranks above Wałbrzych, with 2, so a prefix both share proposes
  // Warszawa.
  Completion() : FMiasta("Miasta") {
    FMiasta.Add("Wałbrzych", 2, false);
    FMiasta.Add("Warszawa", 5, true);
  }
  TVXACDataSet FMiasta;
};

TEST_F(Completion, TypingCompletesInPlaceWithTheRestSelected) {
  FakeEdit e(&FMiasta);
  e.FocusReceived();
  e.Type(U'W');
  e.Type(U'a');
  // After "Wa" the edit holds the best match with the untyped rest selected, so the next key types
  // over it.
  EXPECT_EQ(e.Text, "Warszawa");
  EXPECT_EQ(e.Selection(), "rszawa");
  EXPECT_TRUE(e.Modified);
  e.Type(U'ł');  // typing over the selection
  EXPECT_EQ(e.Text, "Wałbrzych");
  // After "Wał" only Wałbrzych matches.
  EXPECT_EQ(e.Selection(), "brzych");
  // Backspace takes the proposed ending away; completing again proposes it anew.
  e.Backspace();
  EXPECT_EQ(e.Text, "Wał");
  // Backspace removed only the selection and proposed nothing. An explicit AutoCompleteText
  // proposes the ending again.
  e.AutoCompleteText();
  EXPECT_EQ(e.Selection(), "brzych");
  e.Text = "Wa", e.SelStart = 2, e.SelLength = 0;
  e.SetMode(amText | amPopup);
  e.Backspace();
  EXPECT_EQ(e.Text, "W");  // popup mode proposes nothing in place
  // In popup mode the candidates go to the list in hit order: Warszawa (5) before Wałbrzych (2).
  EXPECT_EQ(e.Popup, (std::vector<std::string>{"Warszawa", "Wałbrzych"}));
}

TEST_F(Completion, LeavingTheEditCountsOnlyNewTextsLongerThanThree) {
  FakeEdit e(&FMiasta);
  const struct {
    const char* Before;
    const char* After;
    bool Counted;
  } cases[] = {{"", "Ełk", false}, {"Opole", "Opole", false}, {"", "Opole", true}, {"", "Kalisz\r\nx", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.After);
    const int before = FMiasta.Count();
    e.Text = c.Before;
    e.FocusReceived();
    e.Text = c.After;
    e.FocusLost();
    EXPECT_EQ(FMiasta.Count(), before + (c.Counted ? 1 : 0));
  }
  EXPECT_GE(FMiasta.GetIndex("Kalisz", true), 0);
}

TEST_F(Completion, CtrlDeleteRemovesTheTextFromTheDictionary) {
  FakeEdit e(&FMiasta);
  e.Text = "Gdynia";
  // With the control flag, Delete is taken by the hook even when the text is not in the
  // dictionary. Without the flag, the key goes on to the edit and nothing is removed.
  EXPECT_TRUE(e.KeyPressed(TVXACKey::Delete, true));
  EXPECT_EQ(FMiasta.Count(), 2);
  e.Text = "Warszawa";
  EXPECT_FALSE(e.KeyPressed(TVXACKey::Delete, false));
  EXPECT_EQ(FMiasta.Count(), 2);
  EXPECT_TRUE(e.KeyPressed(TVXACKey::Delete, true));
  EXPECT_EQ(FMiasta.Count(), 1);
  EXPECT_EQ(FMiasta.GetString(0), "Wałbrzych");
}

TEST_F(Completion, CandidateListIsWalkedAndTakenWithEnterOrLeftWithEscape) {
  FakeEdit e(&FMiasta);
  e.SetMode(amPopup);
  e.Text = "Poz";
  // The text present at focus time is what Escape later brings back.
  e.FocusReceived();
  e.Text = "";
  e.Type(U'w');
  EXPECT_TRUE(e.Visible);
  // Up and Down walk the list and are consumed. The selection stops at either end.
  EXPECT_TRUE(e.KeyPressed(TVXACKey::Down, false));
  EXPECT_EQ(e.Selected, 1);
  e.KeyPressed(TVXACKey::Down, false);
  EXPECT_EQ(e.Selected, 1);  // stays on the last line
  e.KeyPressed(TVXACKey::Up, false);
  e.KeyPressed(TVXACKey::Up, false);
  EXPECT_EQ(e.Selected, 0);
  // Enter writes the chosen item into the edit, hides the list and counts a use, so Warszawa goes
  // from 5 to 6 hits.
  EXPECT_TRUE(e.KeyPressed(TVXACKey::Enter, false));
  EXPECT_EQ(e.Text, "Warszawa");
  EXPECT_FALSE(e.Visible);
  EXPECT_EQ(FMiasta.GetHitCount(0), 6);
  // A single candidate equal to the text hides the list; Escape brings the old text back.
  e.Type(U'x');
  EXPECT_FALSE(e.Visible);
  e.Text = "wa";
  e.Deliver();
  e.AutoCompleteText();
  EXPECT_TRUE(e.Visible);
  EXPECT_TRUE(e.KeyPressed(TVXACKey::Escape, false));
  EXPECT_EQ(e.Text, "Poz");
  // The caret lands after the three restored characters.
  EXPECT_EQ(e.SelStart, 3);
  EXPECT_FALSE(e.Visible);
}

TEST_F(Completion, HookWithoutADictionaryDoesNothing) {
  // Without a dataset the hook takes no key, so typing reaches the edit unchanged, and losing
  // focus must not fail.
  FakeEdit e(nullptr);
  e.Type(U'W');
  EXPECT_EQ(e.Text, "W");
  EXPECT_FALSE(e.KeyPressed(TVXACKey::Delete, true));
  e.FocusLost();
}

}  // namespace
}  // namespace kv
