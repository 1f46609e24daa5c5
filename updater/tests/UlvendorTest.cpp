// The updater over temporary folders: its command lines, copying with archives and empty files
// dropped and the remove list applied, dates and modes kept, ".new" files renamed, a release that cannot
// be installed whole left out entirely and reported (in the result file too, and without a restart),
// the lock of the program folder, a program that does not end, and the refusal of a foreign download
// folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "updater/UlvendorCore.h"
#include "updater/tests/UlvendorFixture.h"

namespace ulv {
namespace {

namespace fs = std::filesystem;

// Both the third and fourth arguments of the six-argument form are flags: "-1" reads as true and
// "0" as false. A trailing slash is added to the download folder. "no_service" in lower case still
// gives an empty service name, the same as the fixture's "NO_SERVICE".
TEST(UlvendorTest, CommandLines) {
  const TArguments six = ParseArguments({"42", "/opt/kv/kvmain", "-1", "0", "/d/update", "no_service"});
  EXPECT_EQ(six.ProcessId, 42);
  EXPECT_TRUE(six.RestartMe);
  EXPECT_FALSE(six.NeedsRestart);
  EXPECT_TRUE(six.CopyMode);
  EXPECT_EQ(six.DownloadFolder, "/d/update/");
  EXPECT_EQ(six.ServiceName, "");
  // In the four-argument form, "True" sets NeedsRestart, the fourth argument is the service name
  // as given, and the run is not in copy mode.
  const TArguments four = ParseArguments({"42", "/opt/kv/kvmain", "True", "kvserver"});
  EXPECT_FALSE(four.CopyMode);
  EXPECT_TRUE(four.NeedsRestart);
  EXPECT_EQ(four.ServiceName, "kvserver");
  // Five arguments give neither copy mode nor a service: the fourth and fifth are not used as a
  // folder or a name here.
  const TArguments five = ParseArguments({"42", "/p", "0", "x", "y"});
  EXPECT_FALSE(five.RestartMe);
  EXPECT_EQ(five.ServiceName, "");
  EXPECT_FALSE(five.CopyMode);
  // Two arguments are too few. ParseArguments must throw UpdaterError carrying exactly
  // kBadArguments, and ADD_FAILURE is reached only when nothing is thrown.
  try {
    ParseArguments({"42", "/p"});
    ADD_FAILURE();
  } catch (const UpdaterError& e) {
    EXPECT_STREQ(e.what(), kBadArguments);
  }
  // A process id with a leading letter, or a flag that is neither a number nor a word like "True",
  // is refused the same way.
  EXPECT_THROW(ParseArguments({"x42", "/p", "0"}), UpdaterError);
  EXPECT_THROW(ParseArguments({"42", "/p", "maybe"}), UpdaterError);
}

TEST_F(UlvendorFolders, CopyTable) {
  Write(Download + "forms/PIT37.oxr", "new form");
  Write(Download + "forms/PIT37.oxr.7z", "leftover archive");
  Write(Download + "empty.txt", "");
  Write(Download + "kvmain", "new program");
  Write(Download + "Ulvendor", "new updater");
  Write(Download + "html/pomoc.html", "new page");
  // The remove list mixes three kinds of entry: two files that exist, one missing file (brak.dll),
  // and a folder (forms). Each kind must be handled differently.
  Write(Download + kRemoveListName, "stary.dll\nforms/PIT36.oxr\nbrak.dll\nforms\n");
  Write(Install + "Ulvendor", "running updater");
  Write(Install + "Ulvendor.old", "older updater");
  Write(Install + "stary.dll", "obsolete");
  Write(Install + "forms/PIT36.oxr", "obsolete form");
  // EndedProcess gives an id that has already exited, so the run never waits. "0" then "-1" fill
  // the same two flag positions parsed in CommandLines, and Options() turns Restart off, so
  // nothing is launched.
  const std::vector<std::string> args = {std::to_string(EndedProcess()), Install + "kvmain", "0", "-1",
                                         Download, "NO_SERVICE"};
  EXPECT_EQ(ulv::Run(args, Options(), Errors), 0) << Errors;
  EXPECT_EQ(Errors, "");
  EXPECT_EQ(Read(Install + "forms/PIT37.oxr"), "new form");
  EXPECT_EQ(Read(Install + "kvmain"), "new program");
  EXPECT_EQ(Read(Install + "html/pomoc.html"), "new page");
  // The running updater is replaced by a rename like any file: no copy of it is kept.
  EXPECT_EQ(Read(Install + "Ulvendor"), "new updater");
  EXPECT_FALSE(fs::exists(Install + "Ulvendor.old"));
  // The remove list's files go with the install; a missing one or a folder is left as it is.
  EXPECT_FALSE(fs::exists(Install + "stary.dll"));
  EXPECT_FALSE(fs::exists(Install + "forms/PIT36.oxr"));
  EXPECT_TRUE(fs::is_directory(Install + "forms"));
  // Archives (.7z) and empty downloads are dropped rather than copied.
  EXPECT_FALSE(fs::exists(Install + "forms/PIT37.oxr.7z"));
  EXPECT_FALSE(fs::exists(Install + "empty.txt"));
  // Every download is consumed or deleted. Only the result file remains, holding the status line.
  EXPECT_EQ(Listing(Download), std::string(kResultName) + "\n");  // all of it used; the run's result
  EXPECT_EQ(Read(Download + kResultName), "status 0\n");
  EXPECT_EQ(StrayFiles(), "");
}

TEST_F(UlvendorFolders, InstalledFilesKeepTheirDatesAndTheModeOfTheFileTheyReplace) {
  // Both the access and modification times of each download are set to this fixed second, so the
  // check below shows whether the install carried the date across.
  const struct timespec released = {1767225600, 0};  // the release's date, long before the copy
  const auto download = [&](const std::string& name, const std::string& content, mode_t mode) {
    Write(Download + name, content);
    ::chmod((Download + name).c_str(), mode);
    const struct timespec times[2] = {released, released};
    ::utimensat(AT_FDCWD, (Download + name).c_str(), times, 0);
  };
  ::chmod((Install + "kvmain").c_str(), 0750);
  download("kvmain", "new program", 0644);         // replaces a program: keeps 0750
  download("forms/PIT37.oxr", "new form", 0600);   // replaces a 0644 file: 0644
  download("Ulvendor", "new updater", 0755);       // a new file: its download's mode
  download("forms/PIT38.oxr", "new form", 0644);
  ::chmod((Install + "forms/PIT37.oxr").c_str(), 0644);
  const std::vector<std::string> args = {std::to_string(EndedProcess()), Install + "kvmain", "0", "-1",
                                         Download, "NO_SERVICE"};
  ASSERT_EQ(ulv::Run(args, Options(), Errors), 0) << Errors;
  const struct {
    const char* Name;
    mode_t Mode;
  } expected[] = {{"kvmain", 0750}, {"forms/PIT37.oxr", 0644}, {"Ulvendor", 0755}, {"forms/PIT38.oxr", 0644}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.Name);
    struct stat st {};
    ASSERT_EQ(::stat((Install + e.Name).c_str(), &st), 0);
    // Masking with 07777 rather than 0777 also catches a stray setuid, setgid or sticky bit.
    EXPECT_EQ(st.st_mode & 07777, e.Mode);
    // Only whole seconds are compared, so a filesystem with coarse timestamps still passes.
    EXPECT_EQ(st.st_mtim.tv_sec, released.tv_sec);
  }
}

TEST_F(UlvendorFolders, WithoutARestartItCopiesAtOnceAndNeverWaits) {
  Write(Download + "forms/PIT37.oxr", "new form");
  // The process id is this test's own, which runs on: no wait happens.
  const std::vector<std::string> args = {std::to_string(::getpid()), Install + "kvmain", "-1", "0", Download,
                                         "NO_SERVICE"};
  // Even with a live process id, a run that needs no restart copies and succeeds (status 0).
  EXPECT_EQ(ulv::Run(args, Options(), Errors), 0) << Errors;
  EXPECT_EQ(Read(Install + "forms/PIT37.oxr"), "new form");
}

TEST_F(UlvendorFolders, AReleaseThatCannotBeInstalledWholeIsLeftOutAndReportedWithoutARestart) {
  const struct {
    const char* What;
    // Each case spoils the fixture's folders in its own way before the run. Cause is the text the
    // error message must contain, and it is empty for the sound case.
    std::function<void(UlvendorFolders&)> Spoil;
    std::string Cause;
  } cases[] = {
      {"a folder where a file goes", [](UlvendorFolders& t) { fs::create_directory(t.Install + "forms/PIT36.oxr"); },
       "forms/PIT36.oxr"},
      {"a link in the download folder",
       [](UlvendorFolders& t) { fs::create_symlink("/etc/passwd", t.Download + "forms/passwd"); }, "forms/passwd"},
      {"a remove list that leaves the folder",
       [](UlvendorFolders& t) { t.Write(t.Download + kRemoveListName, "../x\n"); }, kRemoveListName},
      {"nothing wrong", [](UlvendorFolders&) {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // SetUp is called again for each case so that one case's spoiling cannot leak into the next.
    // TEST_F ran it only once.
    SetUp();
    Errors.clear();
    Write(Download + "forms/PIT37.oxr", "new form");
    Write(Download + "forms/PIT36.oxr", "new form 36");
    Write(Download + "kvmain", "new program");
    c.Spoil(*this);
    std::vector<std::string> started;
    TRunOptions options = Options();
    // Restart is on, but Start only records the program instead of launching it. This lets the
    // test check that a failed install never starts anything.
    options.Restart = true;
    options.Start = [&started](const std::string& program) {
      started.push_back(program);
      return true;
    };
    const std::vector<std::string> args = {std::to_string(EndedProcess()), Install + "kvmain", "-1", "-1",
                                           Download, "NO_SERVICE"};
    // Only the "nothing wrong" case has an empty Cause, and it alone expects status 0 and a start.
    const bool sound = c.Cause.empty();
    EXPECT_EQ(ulv::Run(args, options, Errors), sound ? 0 : 1);
    // The result file holds the status line and then the run's errors. A trailing newline appears
    // only on failure, because Errors is empty on success.
    EXPECT_EQ(Read(Download + kResultName), "status " + std::string(sound ? "0" : "1") + "\n" + Errors +
                                                (sound ? "" : "\n"));
    EXPECT_EQ(StrayFiles(), "");
    if (sound) {
      EXPECT_EQ(Read(Install + "kvmain"), "new program");
      EXPECT_EQ(started, std::vector<std::string>{Install + "kvmain"});
      continue;
    }
    // rfind(x, 0) == 0 means Errors starts with kUpdateFailed. The cause may follow anywhere after
    // it.
    EXPECT_EQ(Errors.rfind(kUpdateFailed, 0), 0u) << Errors;
    EXPECT_NE(Errors.find(c.Cause), std::string::npos) << Errors;
    // Nothing of the release is installed, its downloads are kept for another try, the program is not
    // started.
    EXPECT_EQ(Read(Install + "kvmain"), "old program");
    EXPECT_EQ(Read(Install + "forms/PIT37.oxr"), "old form");
    // In the first case forms/PIT36.oxr exists as the spoiling folder. Only a regular file there
    // would mean the release was partly installed.
    EXPECT_FALSE(fs::exists(Install + "forms/PIT36.oxr") && fs::is_regular_file(Install + "forms/PIT36.oxr"));
    EXPECT_EQ(Read(Download + "forms/PIT37.oxr"), "new form");
    EXPECT_TRUE(started.empty());
  }
}

TEST_F(UlvendorFolders, TheProgramFolderIsLockedAndEveryRefusalIsAFailureWithItsMessage) {
  Write(Download + "kvmain", "new program");
  const std::vector<std::string> args = {std::to_string(EndedProcess()), Install + "kvmain", "0", "-1",
                                         Download, "NO_SERVICE"};
  // Another updater holds the program folder.
  const int held = LockInstallFolder(Install);
  // LockInstallFolder returns a descriptor of at least 0 that holds the lock. A second attempt
  // while it is held returns -2.
  ASSERT_GE(held, 0);
  EXPECT_EQ(LockInstallFolder(Install), -2);
  // With the lock taken elsewhere, the run fails with status 1. Its whole error text is
  // kAnotherUpdate, and the same text goes into the result file.
  EXPECT_EQ(ulv::Run(args, Options(), Errors), 1);
  EXPECT_EQ(Errors, kAnotherUpdate);
  EXPECT_EQ(Read(Download + kResultName), std::string("status 1\n") + kAnotherUpdate + "\n");
  ::close(held);
  EXPECT_EQ(Read(Install + "kvmain"), "old program");
  // A program folder that cannot be opened.
  Errors.clear();
  TRunOptions options = Options();
  // A program folder that does not exist cannot be opened to lock, so the error begins with
  // kLockFailed.
  options.InstallFolder = (Root / "none").string() + "/";
  EXPECT_EQ(ulv::Run({std::to_string(EndedProcess()), options.InstallFolder + "kvmain", "0", "-1", Download,
                      "NO_SERVICE"},
                     options, Errors),
            1);
  EXPECT_EQ(Errors.rfind(kLockFailed, 0), 0u) << Errors;
  // A program folder this user cannot write (root writes anyway).
  if (::geteuid() != 0) {
    Errors.clear();
    // With read and search but no write permission, nothing can be created or renamed in the
    // program folder.
    fs::permissions(Install, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(ulv::Run(args, Options(), Errors), 1);
    // Permissions are restored right after the run, before any check. This way the later checks
    // and TearDown's removal work whatever the result.
    fs::permissions(Install, fs::perms::owner_all);
    EXPECT_EQ(Errors.rfind(kUpdateFailed, 0), 0u) << Errors;
    // The failure message names the program folder it could not write.
    EXPECT_NE(Errors.find(Install), std::string::npos) << Errors;
    EXPECT_EQ(Read(Install + "kvmain"), "old program");
    EXPECT_EQ(StrayFiles(), "");
  }
}

TEST_F(UlvendorFolders, RenameModeTable) {
  Write(Install + "kvmain.new", "new program");
  Write(Install + "forms/PIT37.oxr.new", "new form");
  Write(Install + "forms/empty.oxr.new", "");
  Write(Install + "forms/PIT37.oxr.7z", "archive");
  // Three arguments select the rename mode: ".new" files already in the program folder are renamed
  // over their targets.
  const std::vector<std::string> args = {std::to_string(EndedProcess()), Install + "kvmain", "0"};
  EXPECT_EQ(ulv::Run(args, Options(), Errors), 0) << Errors;
  EXPECT_EQ(Read(Install + "kvmain"), "new program");
  EXPECT_EQ(Read(Install + "forms/PIT37.oxr"), "new form");
  EXPECT_FALSE(fs::exists(Install + "kvmain.new"));
  // An empty ".new" file is deleted without creating its target.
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
  // The loop polls for up to about one second (200 times 5 ms) until exec has replaced the forked
  // test image with sleep. readlink writes no terminator, so the length is used to build the
  // string.
  for (int i = 0; i < 200; ++i) {  // until the child runs sleep
    length = ::readlink(("/proc/" + std::to_string(child) + "/exe").c_str(), image, sizeof image - 1);
    if (length > 0 && std::string(image, static_cast<size_t>(length)).find("sleep") != std::string::npos) break;
    ::usleep(5000);
  }
  ASSERT_GT(length, 0);
  const std::string sleepImage(image, static_cast<size_t>(length));
  // WaitForProgram gives 1 when the process still runs the given image after the wait.
  EXPECT_EQ(WaitForProgram(child, sleepImage, 200), 1);
  // Through the whole run: the same program, as the updater sees it.
  TRunOptions options = Options();
  const std::string program = Install + "kvmain";
  // It gives 0 when the live process runs some other image, since that process is not the program.
  EXPECT_EQ(WaitForProgram(child, program, 50), 0);  // another image: not the program
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // After the child is killed and reaped, the same image and id give 0.
  EXPECT_EQ(WaitForProgram(child, sleepImage, 200), 0);

  // A live process that the run must wait for: this test process itself, given as the program.
  char self[4096];
  // The test's own executable and its own id form a program that never ends within WaitMs (300
  // ms).
  const ssize_t selfLength = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(selfLength, 0);
  const std::vector<std::string> args = {std::to_string(::getpid()), std::string(self, static_cast<size_t>(selfLength)),
                                         "0", "-1", Download, "NO_SERVICE"};
  // The run waits for that program, then fails with exactly kStillRunning and leaves both the
  // installed file and the download as they were.
  EXPECT_EQ(ulv::Run(args, options, Errors), 1);
  EXPECT_EQ(Errors, kStillRunning);
  EXPECT_EQ(Read(Install + "kvmain"), "old program");
  EXPECT_EQ(Read(Download + "kvmain"), "new program");
}

TEST_F(UlvendorFolders, OnlyTheKnownPrivateDownloadFolderIsAccepted) {
  Write(Download + "kvmain", "new program");
  const std::string other = (Root / "other").string() + "/";
  fs::create_directories(other);
  // The other folder is private to its owner and holds a planted file, yet it is still refused
  // with status 2, because it is not the known folder.
  fs::permissions(other, fs::perms::owner_all);
  Write(other + "kvmain", "planted");
  const pid_t ended = EndedProcess();
  EXPECT_EQ(ulv::Run({std::to_string(ended), Install + "kvmain", "0", "-1", other, "NO_SERVICE"}, Options(), Errors), 2);
  EXPECT_EQ(Errors, kBadDownloadFolder);
  // The refusal is recorded in the known download folder's result file, not in the folder that was
  // passed.
  EXPECT_EQ(Read(Download + kResultName), std::string("status 2\n") + kBadDownloadFolder + "\n");
  // The result is removed so the next check can see whether another one gets written.
  fs::remove(Download + kResultName);
  Errors.clear();
  // Read access for group and others makes even the known folder unsound. The run refuses it and
  // writes no result there.
  fs::permissions(Download, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(ulv::Run({std::to_string(ended), Install + "kvmain", "0", "-1", Download, "NO_SERVICE"}, Options(), Errors), 2);
  EXPECT_EQ(Read(Install + "kvmain"), "old program");
  EXPECT_FALSE(fs::exists(Download + kResultName));  // an unsound folder takes nothing
}

// ---- The service that runs the program -------------------------------------------------------------------------

// A service manager that answers from a script: how many stops and starts fail before one succeeds.
class TFakeServices : public IServiceControl {
 public:
  // Post-decrement means a count of n makes the first n calls fail and call n+1 succeed. For
  // example, StopsFailing = 2 fails twice and stops on the third call.
  int StopsFailing = 0, StartsFailing = 0;
  // Runs tracks whether the fake service is up. Running reports it and a successful Stop or Start
  // changes it.
  bool Runs = true;
  // Log records every call in order, so a test can check which calls were made and which were not.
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
    // One millisecond of settling and retry delay keeps the retried cases fast.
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
    // For the invalid names, no call reaches the service manager at all.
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
  // "0" asks for no restart, so the log shows a stop and a running check but no start.
  EXPECT_EQ(ulv::Run({std::to_string(::getpid()), Install + "kvmain", "0", "kvserver"}, options, Errors), 0);
  EXPECT_EQ(Read(Install + "kvmain"), "new program");
  EXPECT_EQ(services.Log, (std::vector<std::string>{"stop kvserver", "running kvserver"}));  // no restart asked
}

TEST(UlvendorServiceNames, OnlyPlainUnitNamesAreValid) {
  // Letters, digits, '.', '-', '@', ':' and '_' are accepted.
  for (const char* good : {"kvserver", "kvserver.service", "kv-server@1", "a:b_c"}) EXPECT_TRUE(ValidServiceName(good)) << good;
  // An empty name, a leading '-' or '.', spaces, slashes, ';', '$' and non-ASCII letters are all
  // rejected.
  for (const char* bad : {"", "-x", ".hidden", "a b", "a/b", "a;b", "a$b", "ą"}) EXPECT_FALSE(ValidServiceName(bad)) << bad;
  // A name of 257 characters is too long.
  EXPECT_FALSE(ValidServiceName(std::string(257, 'a')));
}

}  // namespace
}  // namespace ulv
