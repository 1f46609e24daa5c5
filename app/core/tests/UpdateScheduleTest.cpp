// The update schedule's rule of when a check is due, and the local update manifest's look-ups over
// manifests written to a temporary data folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/core/UpdateSchedule.h"
#include "app/core/UpdateSettings.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

TEST(UpdateSchedule, ACheckIsDueByTheModeAndTheTimeSinceTheLast) {
  using M = TAutoUpdateMode;
  // The last check is at noon on a fixed day, so the offsets below land on exact times of day.
  const TDateTime last = EncodeDate(2026, 3, 1) + EncodeTime(12, 0, 0, 0);
  // at turns days, hours, minutes and seconds into an offset from the last check, with the time
  // part as a fraction of the 86400 seconds of a day; at(0, 23, 59) is last + 86340 / 86400, about
  // 0.99931 days.
  const auto at = [&](int days, int hours, int minutes, int seconds = 0) {
    return last + days + (hours * 3600.0 + minutes * 60.0 + seconds) / 86400.0;
  };
  // Each case gives a mode, a current time and whether a check is due. Pairs just below and at a
  // boundary pin each interval: one, two, three and seven days, and for monthly checks a point
  // between 30 days 10:29:59 and 30 days 10:30:00, that is 30.4375 days. The manual mode and a
  // mode made from the raw number 7 are expected not to be due even 1000 days on.
  struct TCase {
    M Mode;
    TDateTime Now;
    bool Due;
  } cases[] = {
      {M::acEveryRun, last, true},
      {M::acAutomaticDaily, at(0, 23, 59), false},
      {M::acAutomaticDaily, at(0, 23, 59, 59), false},
      {M::acAutomaticDaily, at(1, 0, 0), true},
      {M::acAutomaticDaily, at(-1, 0, 0), true},  // a last check in the future counts the same
      {M::acAutomaticEveryTwoDays, at(1, 23, 59, 59), false},
      {M::acAutomaticEveryTwoDays, at(2, 0, 0), true},
      {M::acAutomaticEveryThreeDays, at(2, 23, 59), false},
      {M::acAutomaticEveryThreeDays, at(3, 0, 0), true},
      {M::acAutomaticEveryWeek, at(6, 23, 59), false},
      {M::acAutomaticEveryWeek, at(7, 0, 0), true},
      {M::acAutomaticEveryMonth, at(30, 0, 0), false},
      {M::acAutomaticEveryMonth, at(30, 10, 29, 59), false},
      {M::acAutomaticEveryMonth, at(30, 10, 30), true},
      {M::acManual, at(1000, 0, 0), false},
      {static_cast<M>(7), at(1000, 0, 0), false},
  };
  for (const TCase& c : cases) {
    // The trace prints the mode as a number and the elapsed days, so a failing row can be told
    // apart inside the loop.
    SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(c.Mode) << ", " << (c.Now - last) << " days");
    EXPECT_EQ(AutoUpdateCheckDue(c.Mode, last, c.Now), c.Due);
  }
}

class LocalUpdateManifest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name carries the process id and the current test's name, so concurrent runs and
    // the fixture's tests do not share one; remove_all clears whatever an interrupted run left
    // behind.
    FRoot = fs::temp_directory_path() /
            ("kv_localucf_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FRoot);
    fs::create_directories(FRoot / "program" / "forms");
    // FProgram ends with a slash, which is the form in which the program folder is passed to
    // FileInstalled and FullLocalPath below.
    FProgram = (FRoot / "program").string() + "/";
    FManifest = (FRoot / "update.ucf").string();
    TAUFile file;
    file.Ver = "2026.1";
    // Four entries of 10 bytes each: Kalvor at the top, PIT-37.kvf and VAT-7.kvf under forms with
    // a backslash, and a second PIT-37.kvf at the top, so one name appears twice for the look-up
    // by name alone.
    for (const auto& [path, name] : {std::pair{"", "Kalvor"}, std::pair{"forms\\", "PIT-37.kvf"},
                                     std::pair{"forms\\", "VAT-7.kvf"}, std::pair{"", "PIT-37.kvf"}}) {
      TAUItem& item = file.GetNewFile();
      item.Path = path;
      item.FileName = name;
      item.Size = 10;
    }
    file.SaveToFile(FManifest);
    // Only entries 0 and 1 get files on disk, which is where the installed pattern true, true,
    // false, false in the first test comes from.
    std::ofstream(FRoot / "program" / "Kalvor") << "program";
    std::ofstream(FRoot / "program" / "forms" / "PIT-37.kvf") << "form";
  }
  void TearDown() override { fs::remove_all(FRoot); }

  fs::path FRoot;
  std::string FProgram, FManifest;
};

TEST_F(LocalUpdateManifest, LooksUpTheEntriesOfTheLoadedManifest) {
  TLocalUpdateManifest local;
  // Before Open the manifest is empty, and every look-up, by index or for installation, fails.
  EXPECT_FALSE(local.Available());
  EXPECT_EQ(local.FileCount(), 0);
  EXPECT_FALSE(local.FileInfo(0));
  EXPECT_FALSE(local.FileInstalled(0, FProgram));

  local.Open(FManifest);
  ASSERT_TRUE(local.Available());
  EXPECT_EQ(local.FileCount(), 4);
  // By name alone: the first entry of that name.
  ASSERT_TRUE(local.FileInfo("PIT-37.kvf"));
  EXPECT_EQ(local.FileInfo("PIT-37.kvf")->Path, "forms\\");
  // Given a path, the look-up must match it: the empty path picks the top-level PIT-37.kvf, which
  // is entry 3.
  ASSERT_TRUE(local.FileInfo("", "PIT-37.kvf"));
  EXPECT_EQ(local.FileInfo("", "PIT-37.kvf")->Path, "");
  EXPECT_EQ(local.FileInfo("forms", "VAT-7.kvf")->FileName, "VAT-7.kvf");
  EXPECT_FALSE(local.FileInfo("missing.kvf"));
  EXPECT_EQ(local.FileInfo(2)->FileName, "VAT-7.kvf");
  // Indexes outside 0..3, on either side, give no entry.
  EXPECT_FALSE(local.FileInfo(4));
  EXPECT_FALSE(local.FileInfo(-1));

  const bool installed[] = {true, true, false, false};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(local.FileInstalled(i, FProgram), installed[i]) << i;
  EXPECT_FALSE(local.FileInstalled(4, FProgram));

  // Backslashes in a manifest path become slashes in the local path, with or without a trailing
  // separator, and an empty path puts the file directly in the program folder.
  EXPECT_EQ(FullLocalPath(FProgram, "forms\\", "PIT-37.kvf"), FProgram + "forms/PIT-37.kvf");
  EXPECT_EQ(FullLocalPath(FProgram, "forms", "PIT-37.kvf"), FProgram + "forms/PIT-37.kvf");
  EXPECT_EQ(FullLocalPath(FProgram, "", "Kalvor"), FProgram + "Kalvor");
}

TEST_F(LocalUpdateManifest, AnInstalledFileIsNeverLookedForThroughALink) {
  // The real forms folder is replaced by a directory link to a folder holding PIT-37.kvf, so entry
  // 1's file can be reached, but only through the link.
  fs::remove_all(FRoot / "program" / "forms");
  fs::create_directories(FRoot / "elsewhere");
  std::ofstream(FRoot / "elsewhere" / "PIT-37.kvf") << "form";
  fs::create_directory_symlink(FRoot / "elsewhere", FRoot / "program" / "forms");
  TLocalUpdateManifest local;
  local.Open(FManifest);
  EXPECT_FALSE(local.FileInstalled(1, FProgram));
}

TEST_F(LocalUpdateManifest, AMissingOrDamagedFileLeavesNoManifestAndAHeldSnapshotStays) {
  TLocalUpdateManifest local;
  local.Open(FManifest);
  // The snapshot is taken while the manifest is loaded and is read again after the failed reload.
  const std::shared_ptr<const TAUFile> held = local.Snapshot();
  ASSERT_TRUE(held);

  // Truncating the file and writing plain text over it leaves a manifest that cannot be read.
  std::ofstream(FManifest, std::ios::binary | std::ios::trunc) << "not a manifest";
  local.Open(FManifest);
  EXPECT_FALSE(local.Available());
  EXPECT_EQ(local.FileCount(), 0);
  EXPECT_EQ(held->FileCount(), 4);  // a reader's snapshot outlives the reload
  EXPECT_EQ(held->GetFile(2).FileName, "VAT-7.kvf");

  // A path that does not exist also leaves no manifest.
  local.Open((FRoot / "none.ucf").string());
  EXPECT_FALSE(local.Available());
}

TEST(UpdateSettings, TheInstallationsFileNamesTheServerAndTheKeyAndWithoutEitherThereAreNoUpdates) {
  const fs::path file = fs::temp_directory_path() / ("kv_updateconf_" + std::to_string(::getpid()));
  EXPECT_FALSE(ReadUpdateSettings(file.string()).Configured());  // no file
  // Lines are key=value, with blanks around key and value and a trailing carriage return dropped;
  // lines opening with # or ;, unknown keys and lines without '=' are skipped.
  std::ofstream(file) << "# the distributor's server\n  Url = https://u.example/kv/ \r\nUrl2=https://m.example/kv/\n"
                         "; no key yet\nUnknown=1\nbroken line\n";
  TUpdateSettings s = ReadUpdateSettings(file.string());
  EXPECT_EQ(s.Url, "https://u.example/kv/");
  EXPECT_EQ(s.Url2, "https://m.example/kv/");
  EXPECT_EQ(s.Url3, "");
  EXPECT_FALSE(s.AllowPlainHttp);
  // Server addresses alone are not enough: without PublicKey the settings count as not configured.
  EXPECT_FALSE(s.Configured());
  // Appending a 64-character key makes the same file configured, and AllowPlainHttp=1 turns plain
  // HTTP on.
  std::ofstream(file, std::ios::app) << "PublicKey=" << std::string(64, 'a') << "\nAllowPlainHttp=1\n";
  s = ReadUpdateSettings(file.string());
  EXPECT_TRUE(s.Configured());
  EXPECT_TRUE(s.AllowPlainHttp);
  fs::remove(file);
}

}  // namespace
}  // namespace kv
