// The program's update services: the updater is started with its argument vector untouched by any
// shell, and the engine with the program's HTTP client and unpacker updates from a loopback server: a
// signed manifest, a plain file and a 7-Zip archive of a form are fetched, checked, unpacked, dated and
// handed over; a tampered archive is refused with the retry question.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/update/UpdateRules.h"
#include "app/update/UpdateServices.h"
#include "app/update/tests/LoopbackServer.h"
#include "app/update/tests/TestArchive.h"
#include "app/update/tests/UpdateTestKey.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes, so comparisons see exactly what was written.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }

// Splits on newlines; the script ends each argument with one, so no empty last element appears and
// the result compares directly with an argument vector.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class UpdateServices : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name give each test its own root, so tests do not share a
    // folder.
    FRoot = fs::temp_directory_path() / ("kv_updsvc_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FRoot);
    fs::create_directories(FRoot / "program" / "forms");
    FProgram = (FRoot / "program").string();
    FDownload = (FRoot / "download").string();
    // An updater that writes its arguments, one a line, beside itself.
    FUpdater = FProgram + "/" + kUpdaterFileName;
    // printf '%s\n' over "$@" writes each argument as received, one a line, into args.txt in the
    // script's own folder, which is the program folder.
    WriteFile(FUpdater, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n");
    // Owner read, write and execute; without the execute bit the script could not be started.
    fs::permissions(FUpdater, fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(FRoot); }

  fs::path FRoot;
  std::string FProgram, FDownload, FUpdater;
};

TEST_F(UpdateServices, TheUpdaterGetsItsArgumentsAsTheyAre) {
  // A command substitution and shell quoting marks: a shell in between would create pwned or split
  // and change the lines, failing the checks below.
  const std::vector<std::string> arguments = {"1234", "/opt/Kalvor dir/kalvor", "-1", "0",
                                              "$(touch " + (FRoot / "pwned").string() + ")", "a;b 'c' \"d\""};
  // true makes LaunchUpdater wait for the script, so args.txt is complete before it is read.
  const TUpdaterRun run = LaunchUpdater(FUpdater, arguments, true);
  EXPECT_TRUE(run.Started);
  EXPECT_TRUE(run.Ended);
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_EQ(Lines(ReadAll(FProgram + "/args.txt")), arguments);
  EXPECT_FALSE(fs::exists(FRoot / "pwned"));
}

// exit 3 comes back as 3, and death by signal 9 as 128 + 9 = 137. A 100 ms timeout on a 2 s sleep
// gives started but not ended, with status 0. Without waiting, the end is not reported.
TEST_F(UpdateServices, TheUpdatersExitStatusComesBack) {
  const struct {
    const char* Script;
    bool Wait;
    int TimeoutMs;
    TUpdaterRun Expected;
  } cases[] = {
      {"exit 3", true, 40000, {true, true, 3}},
      {"kill -9 $$", true, 40000, {true, true, 128 + 9}},
      {"sleep 2", true, 100, {true, false, 0}},  // still running: started, its end unknown
      {"exit 3", false, 40000, {true, false, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Script);
    WriteFile(FUpdater, std::string("#!/bin/sh\n") + c.Script + "\n");
    const TUpdaterRun run = LaunchUpdater(FUpdater, {}, c.Wait, c.TimeoutMs);
    EXPECT_EQ(run.Started, c.Expected.Started);
    EXPECT_EQ(run.Ended, c.Expected.Ended);
    EXPECT_EQ(run.ExitStatus, c.Expected.ExitStatus);
  }
}

// Neither a missing file nor a link to a working updater is started; the absent args.txt shows the
// script never ran through the link.
TEST_F(UpdateServices, AMissingUpdaterOrALinkIsNotStarted) {
  EXPECT_FALSE(LaunchUpdater(FProgram + "/none", {}, true).Started);
  fs::create_symlink(FUpdater, FProgram + "/link");
  EXPECT_FALSE(LaunchUpdater(FProgram + "/link", {"x"}, true).Started);
  EXPECT_FALSE(fs::exists(FProgram + "/args.txt"));
}

TEST_F(UpdateServices, TheEngineUpdatesFromALoopbackServer) {
  const TDateTime oldDate = 46000.5, newDate = 46010.5;
  WriteFile(FProgram + "/kvmain", "old program");
  // The space in the form's name makes its server path carry %20.
  WriteFile(FProgram + "/forms/PIT 37.oxr", "old form");
  SetFileLocalDate(FProgram + "/kvmain", oldDate);
  SetFileLocalDate(FProgram + "/forms/PIT 37.oxr", oldDate);

  const std::string form(50000, 'f');
  const std::string archive = (FRoot / "form.7z").string();
  // The archive's only entry is the bare form name; the engine unpacks it to PIT 37.oxr in the
  // download folder and leaves no .7z there.
  Write7z(archive, {{"PIT 37.oxr", AE_IFREG, form}});
  const std::string archiveBytes = ReadAll(archive);

  TUpdateTestKey key;
  TAUFile manifest;
  manifest.Ver = "2026.3";
  // FileSha256 takes a file name, so the content is written out first; every entry is dated
  // newDate, ten days after the local files.
  const auto add = [&](const std::string& path, const std::string& name, const std::string& content) {
    TAUItem& item = manifest.GetNewFile();
    item.Path = path;
    item.FileName = name;
    item.ModificationDate = newDate;
    item.Size = static_cast<int32_t>(content.size());
    const std::string temp = (FRoot / "hash.tmp").string();
    WriteFile(temp, content);
    item.SetParam(kHashParam, FileSha256(temp));
  };
  add("", "kvmain", "new program");
  add("forms\\", "PIT 37.oxr.7z", archiveBytes);
  TMemoryStream saved;
  manifest.Save(saved);
  const std::vector<uint8_t> bytes = saved.Bytes();
  const std::vector<uint8_t> signature = key.Sign(bytes);
  // The keys are request paths as sent, percent-encoded, which is how the listener hands them
  // over.
  std::map<std::string, std::string> files = {
      {"/kv/update.ucf", std::string(bytes.begin(), bytes.end())},
      {"/kv/update.ucf.sig", std::string(signature.begin(), signature.end())},
      {"/kv/kvmain", "new program"},
      {"/kv/forms/PIT%2037.oxr.7z", archiveBytes},
  };

  // The first pass serves the archive as published; the second flips the lowest bit of its last
  // byte before the server is built. Clearing the download folder and args.txt makes each pass
  // start alike.
  for (const bool tampered : {false, true}) {
    SCOPED_TRACE(tampered ? "tampered archive" : "as published");
    fs::remove_all(FDownload);
    fs::remove(FProgram + "/args.txt");
    if (tampered) files["/kv/forms/PIT%2037.oxr.7z"].back() ^= 1;
    TLoopbackServer server(files);
    TCurlHttpOptions options;
    options.AllowPlainHttp = true;
    std::vector<std::string> questions;
    // The callback records each question's text and returns false, declining every retry.
    TAutoupdate engine(ProgramUpdateServices(options,
                                             [&](const std::string&, const std::string& text) {
                                               questions.push_back(text);
                                               return false;
                                             }),
                       FProgram, FDownload, key.PublicHex);
    // The base has no trailing slash, yet the requests go to /kv/update.ucf, as Paths shows below.
    engine.SetUrl(server.Url("/kv"));
    ASSERT_TRUE(engine.OpenUpdateServer(true));
    ASSERT_EQ(engine.ModifiedFiles().size(), 2u);
    if (tampered) {
      // The hash mismatch raises one retry question for the archive; once it is declined, nothing
      // is unpacked and the updater is not run.
      EXPECT_FALSE(engine.PerformUpdate(false));
      EXPECT_EQ(questions, std::vector<std::string>{FileRetryText("PIT 37.oxr.7z", kHashMismatchError)});
      EXPECT_FALSE(fs::exists(FDownload + "/forms/PIT 37.oxr"));
      EXPECT_FALSE(fs::exists(FProgram + "/args.txt"));
      continue;
    }
    ASSERT_TRUE(engine.PerformUpdate(false));
    EXPECT_TRUE(questions.empty());
    // The manifest, then its signature, then each file in manifest order, each fetched once.
    EXPECT_EQ(server.Paths(), (std::vector<std::string>{"/kv/update.ucf", "/kv/update.ucf.sig", "/kv/kvmain",
                                                        "/kv/forms/PIT%2037.oxr.7z"}));
    EXPECT_EQ(ReadAll(FDownload + "/kvmain"), "new program");
    EXPECT_EQ(ReadAll(FDownload + "/forms/PIT 37.oxr"), form);
    EXPECT_FALSE(fs::exists(FDownload + "/forms/PIT 37.oxr.7z"));
    // The tolerance is one millisecond in days; the unpacked form carries the manifest's date.
    EXPECT_NEAR(FileLocalDate(FDownload + "/forms/PIT 37.oxr"), newDate, 1.0 / 86400000.0);
    // No file needs a restart: the updater was started and awaited.
    const std::vector<std::string> handedOver = Lines(ReadAll(FProgram + "/args.txt"));
    ASSERT_EQ(handedOver.size(), 6u);
    // The first argument is this test process's id, index 3 is "0", and index 4 is the download
    // folder with a trailing slash.
    EXPECT_EQ(handedOver[0], std::to_string(::getpid()));
    EXPECT_EQ(handedOver[3], "0");
    EXPECT_EQ(handedOver[4], FDownload + "/");
  }
}

}  // namespace
}  // namespace kv
