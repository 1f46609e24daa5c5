// The storage-path dialog's rules with a scripted prompt over a temporary folder: each answer to its
// questions and what it does to the folder, the dialog and the results, and the explorer's step after it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <vector>

#include "windows/core/LocalStoragePathCore.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

struct TScriptedPrompt : IStoragePathPrompt {
  std::deque<TStoragePathAnswer> Answers;
  std::vector<std::string> Shown;  // the captions
  // Records each box's caption in Shown and answers from the front of Answers. Once the script
  // runs out, an OK-only box gets OK and any other box gets Cancel, so a case that scripts no
  // answer still ends the same way every run.
  TStoragePathAnswer Show(const TStoragePathBox& box) override {
    Shown.push_back(box.Caption);
    if (Answers.empty()) return box.Buttons == TStoragePathButtons::OK ? TStoragePathAnswer::OK : TStoragePathAnswer::Cancel;
    const TStoragePathAnswer a = Answers.front();
    Answers.pop_front();
    return a;
  }
};

// Each test gets its own folder, named by process id and test name. It holds an existing folder
// "stara" and a regular file "plik". A folder below "plik" cannot be created, and that is how the
// "creation fails" case is provoked.
class LocalStoragePathCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() /
           ("kv-path-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FDir);
    fs::create_directories(FDir / "stara");
    std::ofstream(FDir / "plik") << "x";
  }
  void TearDown() override { fs::remove_all(FDir); }
  std::string P(const char* name) const { return (FDir / name).string(); }
  fs::path FDir;
};

// Each case starts from a shown dialog over "stara" with the custom path checked, then calls Ok
// with the typed text and check. For example, in "missing, No" the prompt answers No to "Brak
// katalogu": Ok returns false, nothing is created, every changed flag is false and the path stays
// "stara".
TEST_F(LocalStoragePathCoreTest, OkChecksCreatesOrRefusesTheFolderByTheAnswers) {
  struct TCase {
    const char* Name;
    const char* Typed;  // below the test folder
    bool UseCustom;
    bool CreateDirIfNeeded;
    std::deque<TStoragePathAnswer> Answers;
    bool Closes;
    std::vector<std::string> Shown;
    bool Created;  // the typed folder exists afterwards
    bool PathChanged, CheckChanged, Changed;
    const char* PathAfter;  // LocalStoragePath afterwards (below the test folder)
  };
  using A = TStoragePathAnswer;
  // Created also holds for "unchanged" and "other existing", since those folders exist already. In
  // "creation fails" the Yes leads to a second box, "Błąd", and the dialog stays open.
  const TCase cases[] = {
      {"unchanged", "stara", true, false, {}, true, {}, true, false, false, false, "stara"},
      {"other existing", ".", true, false, {}, true, {}, true, true, false, true, "."},
      {"missing, Yes", "nowa", true, false, {A::Yes}, true, {"Brak katalogu"}, true, true, false, true, "nowa"},
      {"missing, No", "nowa", true, false, {A::No}, false, {"Brak katalogu"}, false, false, false, false, "stara"},
      {"missing, Cancel", "nowa", true, false, {A::Cancel}, false, {"Brak katalogu"}, false, false, false, false, "stara"},
      {"missing, created unasked", "nowa/glebiej", true, true, {}, true, {}, true, true, false, true, "nowa/glebiej"},
      {"creation fails", "plik/nowa", true, false, {A::Yes}, false, {"Brak katalogu", "Błąd"}, false, false, false, false,
       "stara"},
      // Unchecked: the text is taken unchecked, Changed follows the check box alone.
      {"unchecked, missing", "nowa", false, false, {}, true, {}, false, false, true, true, "nowa"},
  };
  for (const TCase& c : cases) {
    // "nowa" is removed before each case because "missing, Yes" and "created unasked" create it. A
    // case that expects it missing would otherwise find it.
    fs::remove_all(FDir / "nowa");
    TScriptedPrompt prompt;
    prompt.Answers = c.Answers;
    TLocalStoragePathCore dialog(prompt);
    dialog.LocalStoragePath = P("stara");
    dialog.UseCustomStoragePath = true;
    dialog.CreateDirIfNeeded = c.CreateDirIfNeeded;
    // All three flags start true. The check right after Shown proves that Shown clears Changed.
    // The expectations after Ok show the other flags were recomputed rather than left over.
    dialog.Changed = dialog.LocalStoragePathChanged = dialog.UseCustomStoragePathChanged = true;
    dialog.Shown();
    EXPECT_FALSE(dialog.Changed);
    EXPECT_EQ(dialog.Ok(P(c.Typed), c.UseCustom), c.Closes) << c.Name;
    EXPECT_EQ(prompt.Shown, c.Shown) << c.Name;
    EXPECT_EQ(fs::is_directory(P(c.Typed)), c.Created) << c.Name;
    EXPECT_EQ(dialog.LocalStoragePathChanged, c.PathChanged) << c.Name;
    EXPECT_EQ(dialog.UseCustomStoragePathChanged, c.CheckChanged) << c.Name;
    EXPECT_EQ(dialog.Changed, c.Changed) << c.Name;
    EXPECT_EQ(dialog.LocalStoragePath, P(c.PathAfter)) << c.Name;
    EXPECT_EQ(dialog.UseCustomStoragePath, c.UseCustom) << c.Name;
  }
}

TEST_F(LocalStoragePathCoreTest, CancelAsksToLeaveTheProgramOnlyWhenThePathIsRequired) {
  struct TCase {
    bool Critical;
    std::deque<TStoragePathAnswer> Answers;
    bool Closes;
    size_t Questions;
  };
  // A dialog that is not critical closes without a question. A critical one asks "Nie wybrano
  // ścieżki" and closes only on Yes.
  const TCase cases[] = {
      {false, {}, true, 0},
      {true, {TStoragePathAnswer::Yes}, true, 1},
      {true, {TStoragePathAnswer::No}, false, 1},
  };
  for (const TCase& c : cases) {
    TScriptedPrompt prompt;
    prompt.Answers = c.Answers;
    TLocalStoragePathCore dialog(prompt);
    dialog.CriticalToContinue = c.Critical;
    EXPECT_EQ(dialog.Cancel(), c.Closes);
    ASSERT_EQ(prompt.Shown.size(), c.Questions);
    if (c.Questions) {
      EXPECT_EQ(prompt.Shown[0], "Nie wybrano ścieżki");
    }
  }
  // The quit question's default button is No, so a hasty Enter keeps the program running.
  EXPECT_EQ(kStoragePathQuitQuestion.Buttons, TStoragePathButtons::YesNoDefaultNo);
}

// In-memory settings that count writes, so the test can tell whether ApplyStoragePathChoice wrote
// anything.
struct TSettings : IStoragePathSettings {
  std::string Path = "/stara/";
  bool Custom = true;
  int Writes = 0;
  std::string LocalStoragePath() const override { return Path; }
  bool UseCustomStoragePath() const override { return Custom; }
  void SetStoragePath(const std::string& path, bool useCustom) override {
    Path = path;
    Custom = useCustom;
    ++Writes;
  }
};

// Runs all four combinations of OK versus cancel and changed versus unchanged choice. Only OK with
// a change writes once and shows the "Informacja" notice.
TEST_F(LocalStoragePathCoreTest, OnlyAChangedChoiceEndedWithOkReachesTheSettingsWithTheRestartNotice) {
  for (bool ok : {false, true}) {
    for (bool change : {false, true}) {
      TScriptedPrompt prompt;
      TSettings settings;
      settings.Path = P("stara");
      TLocalStoragePathCore dialog(prompt);
      dialog.LocalStoragePath = settings.LocalStoragePath();
      dialog.UseCustomStoragePath = settings.UseCustomStoragePath();
      dialog.Shown();
      // With change, the custom path is unchecked, so Ok skips the folder check and "/nowa/" need
      // not exist. Without change, the existing "stara" is typed with the box still checked.
      ASSERT_TRUE(dialog.Ok(change ? "/nowa/" : P("stara"), !change));  // unchecked: no folder check
      // The captions from Ok are dropped, so only the boxes shown by ApplyStoragePathChoice are
      // compared.
      prompt.Shown.clear();
      EXPECT_EQ(ApplyStoragePathChoice(ok, dialog, settings, prompt), ok && change);
      EXPECT_EQ(settings.Writes, ok && change ? 1 : 0);
      if (ok && change) {
        EXPECT_EQ(settings.Path, "/nowa/");
        EXPECT_FALSE(settings.Custom);
        EXPECT_EQ(prompt.Shown, std::vector<std::string>{"Informacja"});
      } else {
        EXPECT_TRUE(prompt.Shown.empty());
      }
    }
  }
}

}  // namespace
}  // namespace kv
