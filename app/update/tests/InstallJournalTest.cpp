// The program's side of the updater's files over journals written by hand in each state an install can
// stop in: before its commit the install is rolled back, after it finished, and rolled back from the
// kept old files when a rename cannot be made (also where the old file was moved aside, not linked);
// an install the updater still holds is left to it. And the result file the updater leaves.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "app/update/InstallJournal.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Each test works in its own program folder under the temporary directory; the folder name carries
// the process id, so test processes that run at once do not share files.
class InstallJournalTest : public ::testing::Test {
 public:
  fs::path Root = fs::temp_directory_path() / ("kv_journal_" + std::to_string(::getpid()));
  // The trailing slash lets every path be built as Program + name, and lets Files() cut
  // Program.size() characters to get names relative to the folder.
  std::string Program = (Root / "program").string() + "/";

  // Loop tests call SetUp again at each case: remove_all clears what the previous case left, then
  // the empty program folder is made again.
  void SetUp() override {
    fs::remove_all(Root);
    fs::create_directories(Program);
  }
  void TearDown() override { fs::remove_all(Root); }
  // Parent folders are made first, so nested names such as html/.pomoc.html.ulv-new can be planted
  // without making their folders by hand.
  static void Write(const std::string& name, const std::string& content) {
    fs::create_directories(fs::path(name).parent_path());
    std::ofstream(name, std::ios::binary) << content;
  }
  static std::string Read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Every file of the program folder with its content; folders as "<name>/".
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(Program)) {
      const std::string name = e.path().string().substr(Program.size());
      files[e.is_directory() ? name + "/" : name] = e.is_directory() ? "" : Read(e.path().string());
    }
    return files;
  }
};

// Each case plants files and a journal by hand, checks the state the recovery answers and the
// whole folder afterwards, then checks that a second recovery answers None because nothing is left
// to finish.
TEST_F(InstallJournalTest, EachStateOfAStoppedInstallEndsInOneWholeRelease) {
  const struct {
    const char* What;
    std::map<std::string, std::string> Before;  // "<name>/" makes a folder
    std::string Journal;
    TInstallRecovery Result;
    std::map<std::string, std::string> After;
  } cases[] = {
      {"prepared: the staged files and the new folder go",
       {{"kvmain", "old"}, {".kvmain.ulv-new", "new"}, {"html/.pomoc.html.ulv-new", "page"}, {"stary.dll", "x"}},
       "state prepare\nM html\nP 1 kvmain\nP 0 html/pomoc.html\nD stary.dll\nend 4\n",
       TInstallRecovery::RolledBack,
       {{"kvmain", "old"}, {"stary.dll", "x"}}},
      {"committed, the old file linked aside: the renames are made",
       {{"kvmain", "old"}, {".kvmain.ulv-old", "old"}, {".kvmain.ulv-new", "new"}, {"html/.pomoc.html.ulv-new", "page"},
        {"stary.dll", "x"}},
       "state commit\nM html\nP 1 kvmain\nP 0 html/pomoc.html\nD stary.dll\nend 4\n",
       TInstallRecovery::Finished,
       {{"kvmain", "new"}, {"html/", ""}, {"html/pomoc.html", "page"}}},
      {"committed, the old file moved aside where there are no links",
       {{".kvmain.ulv-old", "old"}, {".kvmain.ulv-new", "new"}},
       "state commit\nP 1 kvmain\nend 1\n",
       TInstallRecovery::Finished,
       {{"kvmain", "new"}}},
      {"committed, all renamed, the backups half removed",
       {{"kvmain", "new"}, {"forms/PIT37.oxr", "new form"}, {"forms/.PIT37.oxr.ulv-old", "old form"}},
       "state commit\nP 1 kvmain\nP 1 forms/PIT37.oxr\nD stary.dll\nend 3\n",
       TInstallRecovery::Finished,
       {{"kvmain", "new"}, {"forms/", ""}, {"forms/PIT37.oxr", "new form"}}},
      {"committed, a rename that cannot be made: back from the kept files",
       {{"kvmain", "new"}, {".kvmain.ulv-old", "old"}, {"stary.dll", "x"}, {"forms/.PIT40.oxr.ulv-new", "new form"},
        {"forms/PIT40.oxr/", ""}, {"forms/PIT40.oxr/inside", "in the way"}},
       "state commit\nP 1 kvmain\nD stary.dll\nP 0 forms/PIT40.oxr\nend 3\n",
       TInstallRecovery::RolledBack,
       {{"kvmain", "old"}, {"stary.dll", "x"}, {"forms/", ""}, {"forms/PIT40.oxr/", ""},
        {"forms/PIT40.oxr/inside", "in the way"}}},
  };
  // In the last case the rename of forms/PIT40.oxr cannot be made because a folder stands in its
  // place; kvmain is put back from its kept old file, stary.dll stays, and the folder in the way
  // is left untouched.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    SetUp();
    for (const auto& [name, content] : c.Before) {
      if (name.back() == '/') fs::create_directories(Program + name);
      else Write(Program + name, content);
    }
    Write(Program + kInstallJournalName, "KALVOR-INSTALL-JOURNAL 1\n" + c.Journal);
    // No After map lists this half-written temporary journal, so the equality below holds only if
    // every recovery removes it.
    Write(Program + kInstallJournalTempName, "half a journal");
    EXPECT_EQ(FinishInterruptedInstall(Program).State, c.Result);
    EXPECT_EQ(Files(), c.After);
    // A second call finding no journal shows the first one removed it.
    EXPECT_EQ(FinishInterruptedInstall(Program).State, TInstallRecovery::None);
  }
}

// An exclusive flock on the program folder stands for the updater holding the install: recovery
// answers Busy and leaves the journal, and once the lock is released the prepare-state journal is
// rolled back and removed.
TEST_F(InstallJournalTest, AnInstallTheUpdaterHoldsIsLeftToIt) {
  Write(Program + kInstallJournalName, "KALVOR-INSTALL-JOURNAL 1\nstate prepare\nend 0\n");
  const int held = ::open(Program.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  EXPECT_EQ(FinishInterruptedInstall(Program).State, TInstallRecovery::Busy);
  EXPECT_TRUE(fs::exists(Program + kInstallJournalName));
  ::close(held);
  EXPECT_EQ(FinishInterruptedInstall(Program).State, TInstallRecovery::RolledBack);
  EXPECT_FALSE(fs::exists(Program + kInstallJournalName));
}

// The result file is removed after every read, whether it was valid, invalid or oversized, so each
// case starts without the previous one's file.
TEST_F(InstallJournalTest, TheResultFileIsReadOnceAndAnythingElseIsDropped) {
  const std::string folder = (Root / "update").string() + "/";
  fs::create_directories(folder);
  const struct {
    const char* What;
    std::string Content;  // empty: none
    TUpdaterResult Expected;
  } cases[] = {
      {"a failure", "status 1\nUlvendor: błąd.\nkvmain: Permission denied\n",
       {true, 1, "Ulvendor: błąd.\nkvmain: Permission denied"}},
      {"a success", "status 0\n", {true, 0, ""}},
      {"none", "", {false, 0, ""}},
      {"not a result", "whatever\n", {false, 0, ""}},
      {"too large", "status 1\n" + std::string(70000, 'x'), {false, 0, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // An empty Content writes nothing, which makes the "none" case read a folder where no result
    // file exists.
    if (!c.Content.empty()) Write(folder + kUpdaterResultName, c.Content);
    const TUpdaterResult result = TakeUpdaterResult(folder);
    EXPECT_EQ(result.Found, c.Expected.Found);
    EXPECT_EQ(result.Status, c.Expected.Status);
    EXPECT_EQ(result.Message, c.Expected.Message);
    EXPECT_FALSE(fs::exists(folder + kUpdaterResultName));
  }
  // A link of that name is never followed.
  Write((Root / "elsewhere").string(), "status 1\nplanted\n");
  // The result name is planted as a symlink to a file outside the folder; it is not reported as
  // found, and the target keeps its content.
  fs::create_symlink(Root / "elsewhere", folder + kUpdaterResultName);
  EXPECT_FALSE(TakeUpdaterResult(folder).Found);
  EXPECT_EQ(Read((Root / "elsewhere").string()), "status 1\nplanted\n");
}

}  // namespace
}  // namespace kv
