// The updater over temporary folders: its command lines, copying with archives and empty files
// dropped, the updater's own file moved aside, ".new" files renamed, a failed copy kept and reported,
// a program that does not end, and the refusal of a foreign download folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "updater/UlvendorCore.h"

namespace ulv {
namespace {

namespace fs = std::filesystem;

TEST(UlvendorTest, CommandLines) {
  const TArguments six = ParseArguments({"42", "/opt/kv/kvmain", "-1", "0", "/d/update", "no_service"});
  EXPECT_EQ(six.ProcessId, 42);
  EXPECT_TRUE(six.RestartMe);
  EXPECT_FALSE(six.NeedsRestart);
  EXPECT_TRUE(six.CopyMode);
  EXPECT_EQ(six.DownloadFolder, "/d/update/");
  EXPECT_EQ(six.ServiceName, "");
  const TArguments four = ParseArguments({"42", "/opt/kv/kvmain", "True", "kvserver"});
  EXPECT_FALSE(four.CopyMode);
  EXPECT_TRUE(four.NeedsRestart);
  EXPECT_EQ(four.ServiceName, "kvserver");
  const TArguments five = ParseArguments({"42", "/p", "0", "x", "y"});
  EXPECT_FALSE(five.RestartMe);
  EXPECT_EQ(five.ServiceName, "");
  EXPECT_FALSE(five.CopyMode);
  try {
    ParseArguments({"42", "/p"});
    ADD_FAILURE();
  } catch (const UpdaterError& e) {
    EXPECT_STREQ(e.what(), kBadArguments);
  }
  EXPECT_THROW(ParseArguments({"x42", "/p", "0"}), UpdaterError);
  EXPECT_THROW(ParseArguments({"42", "/p", "maybe"}), UpdaterError);
}

class UlvendorFolders : public ::testing::Test {
 public:
  fs::path Root = fs::temp_directory_path() / ("kv_ulvendor_" + std::to_string(::getpid()));
  std::string Install = (Root / "program").string() + "/";
  std::string Download = (Root / "data" / "update").string() + "/";
  std::string Errors;

  void SetUp() override {
    fs::remove_all(Root);
    fs::create_directories(Install + "forms");
    fs::create_directories(Download + "forms");
    fs::permissions(Download, fs::perms::owner_all);
    Write(Install + "kvmain", "old program");
    Write(Install + "forms/PIT37.oxr", "old form");
  }
  void TearDown() override { fs::remove_all(Root); }
  static void Write(const std::string& name, const std::string& content) {
    std::ofstream(name, std::ios::binary) << content;
  }
  static std::string Read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  TRunOptions Options() const {
    TRunOptions o;
    o.InstallFolder = Install;
    o.KnownDownloadFolder = Download;
    o.WaitMs = 300;
    o.SettleMs = 1;
    o.Restart = false;
    return o;
  }
  // A process id that has ended.
  static pid_t EndedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
  }
};

TEST_F(UlvendorFolders, CopyTable) {
  Write(Download + "forms/PIT37.oxr", "new form");
  Write(Download + "forms/PIT37.oxr.7z", "leftover archive");
  Write(Download + "empty.txt", "");
  Write(Download + "kvmain", "new program");
  Write(Download + "Ulvendor", "new updater");
  Write(Install + "Ulvendor", "running updater");
  Write(Install + "Ulvendor.old", "older updater");
  const std::vector<std::string> args = {std::to_string(EndedProcess()), Install + "kvmain", "0", "-1",
                                         Download, "NO_SERVICE"};
  EXPECT_EQ(ulv::Run(args, Options(), Errors), 0) << Errors;
  EXPECT_EQ(Errors, "");
  EXPECT_EQ(Read(Install + "forms/PIT37.oxr"), "new form");
  EXPECT_EQ(Read(Install + "kvmain"), "new program");
  EXPECT_EQ(Read(Install + "Ulvendor"), "new updater");
  EXPECT_EQ(Read(Install + "Ulvendor.old"), "running updater");
  EXPECT_FALSE(fs::exists(Install + "forms/PIT37.oxr.7z"));
  EXPECT_FALSE(fs::exists(Install + "empty.txt"));
  EXPECT_FALSE(fs::exists(Download + "forms"));  // the emptied sub-folder is removed
  EXPECT_FALSE(fs::exists(Download + "kvmain"));
  EXPECT_FALSE(fs::exists(Install + "kvmain.upd"));
}

TEST_F(UlvendorFolders, WithoutARestartItCopiesAtOnceAndNeverWaits) {
  Write(Download + "forms/PIT37.oxr", "new form");
  // The process id is this test's own, which runs on: no wait happens.
  const std::vector<std::string> args = {std::to_string(::getpid()), Install + "kvmain", "-1", "0", Download,
                                         "NO_SERVICE"};
  EXPECT_EQ(ulv::Run(args, Options(), Errors), 0) << Errors;
  EXPECT_EQ(Read(Install + "forms/PIT37.oxr"), "new form");
}

TEST_F(UlvendorFolders, FailedCopyKeepsTheDownloadAndIsReported) {
  Write(Download + "forms/PIT37.oxr", "new form");
  Write(Download + "kvmain", "new program");
  fs::remove(Install + "kvmain");
  fs::create_directory(Install + "kvmain");  // a folder where the file should go
  const std::vector<std::string> args = {std::to_string(EndedProcess()), Install + "kvmain", "0", "-1",
                                         Download, "NO_SERVICE"};
  EXPECT_EQ(ulv::Run(args, Options(), Errors), 1);
  EXPECT_NE(Errors.find(kUpdateFailed), std::string::npos);
  EXPECT_NE(Errors.find(Install + "kvmain"), std::string::npos);
  EXPECT_EQ(Read(Download + "kvmain"), "new program");  // kept for another try
  EXPECT_TRUE(fs::is_directory(Install + "kvmain"));
  EXPECT_EQ(Read(Install + "forms/PIT37.oxr"), "new form");
}

TEST_F(UlvendorFolders, RenameModeTable) {
  Write(Install + "kvmain.new", "new program");
  Write(Install + "forms/PIT37.oxr.new", "new form");
  Write(Install + "forms/empty.oxr.new", "");
  Write(Install + "forms/PIT37.oxr.7z", "archive");
  const std::vector<std::string> args = {std::to_string(EndedProcess()), Install + "kvmain", "0"};
  EXPECT_EQ(ulv::Run(args, Options(), Errors), 0) << Errors;
  EXPECT_EQ(Read(Install + "kvmain"), "new program");
  EXPECT_EQ(Read(Install + "forms/PIT37.oxr"), "new form");
  EXPECT_FALSE(fs::exists(Install + "kvmain.new"));
  EXPECT_FALSE(fs::exists(Install + "forms/empty.oxr.new"));
  EXPECT_FALSE(fs::exists(Install + "forms/empty.oxr"));
  EXPECT_FALSE(fs::exists(Install + "forms/PIT37.oxr.7z"));
}

TEST_F(UlvendorFolders, AProgramThatDoesNotEndLeavesEveryFileAlone) {
  Write(Download + "kvmain", "new program");
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  char image[4096];
  ssize_t length = -1;
  for (int i = 0; i < 200; ++i) {  // until the child runs sleep
    length = ::readlink(("/proc/" + std::to_string(child) + "/exe").c_str(), image, sizeof image - 1);
    if (length > 0 && std::string(image, static_cast<size_t>(length)).find("sleep") != std::string::npos) break;
    ::usleep(5000);
  }
  ASSERT_GT(length, 0);
  const std::string sleepImage(image, static_cast<size_t>(length));
  EXPECT_EQ(WaitForProgram(child, sleepImage, 200), 1);
  // Through the whole run: the same program, as the updater sees it.
  TRunOptions options = Options();
  const std::string program = Install + "kvmain";
  EXPECT_EQ(WaitForProgram(child, program, 50), 0);  // another image: not the program
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(WaitForProgram(child, sleepImage, 200), 0);

  // A live process that the run must wait for: this test process itself, given as the program.
  char self[4096];
  const ssize_t selfLength = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(selfLength, 0);
  const std::vector<std::string> args = {std::to_string(::getpid()), std::string(self, static_cast<size_t>(selfLength)),
                                         "0", "-1", Download, "NO_SERVICE"};
  EXPECT_EQ(ulv::Run(args, options, Errors), 1);
  EXPECT_EQ(Errors, kStillRunning);
  EXPECT_EQ(Read(Install + "kvmain"), "old program");
  EXPECT_EQ(Read(Download + "kvmain"), "new program");
}

TEST_F(UlvendorFolders, OnlyTheKnownPrivateDownloadFolderIsAccepted) {
  Write(Download + "kvmain", "new program");
  const std::string other = (Root / "other").string() + "/";
  fs::create_directories(other);
  fs::permissions(other, fs::perms::owner_all);
  Write(other + "kvmain", "planted");
  const pid_t ended = EndedProcess();
  EXPECT_EQ(ulv::Run({std::to_string(ended), Install + "kvmain", "0", "-1", other, "NO_SERVICE"}, Options(), Errors), 2);
  EXPECT_EQ(Errors, kBadDownloadFolder);
  Errors.clear();
  fs::permissions(Download, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(ulv::Run({std::to_string(ended), Install + "kvmain", "0", "-1", Download, "NO_SERVICE"}, Options(), Errors), 2);
  EXPECT_EQ(Read(Install + "kvmain"), "old program");
}

// ---- The service that runs the program -------------------------------------------------------------------------

// A service manager that answers from a script: how many stops and starts fail before one succeeds.
class TFakeServices : public IServiceControl {
 public:
  int StopsFailing = 0, StartsFailing = 0;
  bool Runs = true;
  std::vector<std::string> Log;
  bool Stop(const std::string& name) override {
    Log.push_back("stop " + name);
    if (StopsFailing-- > 0) return false;
    Runs = false;
    return true;
  }
  bool Start(const std::string& name) override {
    Log.push_back("start " + name);
    if (StartsFailing-- > 0) return false;
    Runs = true;
    return true;
  }
  bool Running(const std::string& name) override {
    Log.push_back("running " + name);
    return Runs;
  }
};

TEST_F(UlvendorFolders, AServiceIsStoppedUpdatedAndStartedAgainWithItsRetries) {
  const struct {
    const char* What;
    std::string Service;
    int StopsFailing, StartsFailing;
    int Status;
    std::string Errors;
    bool Updated;
    bool RunsAfter;
  } cases[] = {
      {"stops and starts at once", "kvserver", 0, 0, 0, "", true, true},
      {"stops on the second retry: no message", "kvserver", 2, 0, 0, "", true, true},
      {"never stops: no file touched", "kvserver", 9, 0, 1, kServiceStopFailed, false, true},
      {"starts on the third retry", "kvserver.service", 0, 3, 0, "", true, true},
      {"never starts", "kvserver", 0, 9, 1, kServiceStartFailed, true, false},
      {"a name that is no unit's is never handed over", "kv;reboot", 0, 0, 1, kServiceStopFailed, false, true},
      {"nor one that reads as an option", "--now", 0, 0, 1, kServiceStopFailed, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    SetUp();
    Errors.clear();
    Write(Download + "kvmain", "new program");
    TFakeServices services;
    services.StopsFailing = c.StopsFailing;
    services.StartsFailing = c.StartsFailing;
    TRunOptions options = Options();
    options.Services = &services;
    options.ServiceSettleMs = 1;
    options.ServiceRetryMs = 1;
    // The six-argument form with a service; the process id is this test's own, which a service run never
    // waits for.
    const std::vector<std::string> args = {std::to_string(::getpid()), Install + "kvmain", "-1", "-1", Download,
                                           c.Service};
    EXPECT_EQ(ulv::Run(args, options, Errors), c.Status);
    EXPECT_EQ(Errors, c.Errors);
    EXPECT_EQ(Read(Install + "kvmain"), c.Updated ? "new program" : "old program");
    EXPECT_EQ(services.Runs, c.RunsAfter);
    if (!ValidServiceName(c.Service)) {
      EXPECT_TRUE(services.Log.empty());
    }
  }
  // The four-argument form names the service unchanged and renames the ".new" files.
  SetUp();
  Errors.clear();
  Write(Install + "kvmain.new", "new program");
  TFakeServices services;
  TRunOptions options = Options();
  options.Services = &services;
  EXPECT_EQ(ulv::Run({std::to_string(::getpid()), Install + "kvmain", "0", "kvserver"}, options, Errors), 0);
  EXPECT_EQ(Read(Install + "kvmain"), "new program");
  EXPECT_EQ(services.Log, (std::vector<std::string>{"stop kvserver", "running kvserver"}));  // no restart asked
}

TEST(UlvendorServiceNames, OnlyPlainUnitNamesAreValid) {
  for (const char* good : {"kvserver", "kvserver.service", "kv-server@1", "a:b_c"}) EXPECT_TRUE(ValidServiceName(good)) << good;
  for (const char* bad : {"", "-x", ".hidden", "a b", "a/b", "a;b", "a$b", "ą"}) EXPECT_FALSE(ValidServiceName(bad)) << bad;
  EXPECT_FALSE(ValidServiceName(std::string(257, 'a')));
}

}  // namespace
}  // namespace ulv
