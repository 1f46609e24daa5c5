// UlvendorFixture: the folders the updater's tests (UlvendorTest, UlvendorKillTest, UlvendorFaultTest, and
// the program's install fault test) work in: a program folder with an old program and an old form and a
// private download folder under a temporary root, the run's options for tests, and the check that no file
// of an install was left in the program folder; and a whole old release against a whole new one, in memory
// where the system has it, with the check that the program folder holds one of them, also beside install
// files an earlier install left behind (stale files).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "updater/UlvendorCore.h"
#include "updater/tests/FaultSteps.h"
#include "updater/tests/StaleFiles.h"

namespace ulv {

class UlvendorFolders : public ::testing::Test {
 public:
  std::filesystem::path Root =
      std::filesystem::temp_directory_path() / ("kv_ulvendor_" + std::to_string(::getpid()));
  std::string Install = (Root / "program").string() + "/";
  std::string Download = (Root / "data" / "update").string() + "/";
  std::string Errors;

  void SetUp() override {
    namespace fs = std::filesystem;
    fs::remove_all(Root);
    fs::create_directories(Install + "forms");
    fs::create_directories(Download + "forms");
    fs::permissions(Download, fs::perms::owner_all);
    Write(Install + "kvmain", "old program");
    Write(Install + "forms/PIT37.oxr", "old form");
  }
  void TearDown() override { std::filesystem::remove_all(Root); }
  // Writes the file, making its folders.
  static void Write(const std::string& name, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(name).parent_path());
    std::ofstream(name, std::ios::binary) << content;
  }
  // Reads the whole file at once (not a character at a time: the kill test reads a large file each round).
  static std::string Read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }
  // The folder's entries, recursively, one a line.
  static std::string Listing(const std::string& folder) {
    std::string out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
      out += e.path().string().substr(folder.size()) + "\n";
    return out;
  }
  // Whether name is one of the install's own files (its journal, staged and kept old files).
  static bool InstallFile(const std::string& name) {
    const auto ends = [&name](const std::string& end) {
      return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
    };
    return name == kJournalName || name == kJournalTempName || ends(kStagedSuffix) || ends(kBackupSuffix);
  }
  // Install files an earlier install left behind (paths relative to the program folder), planted by
  // Release; those still there as planted.
  TStaleFiles Stale;
  bool StillStale(const std::string& path) const { return Stale.StillStale(Install, path); }
  std::string StaleLeft() const { return Stale.Left(Install); }
  // The install's own files found in the program folder (planted stale files that still hold what was
  // planted aside: StaleLeft).
  std::string StrayFiles() const {
    std::string out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(Install))
      if (InstallFile(e.path().filename().string()) && !StillStale(e.path().string().substr(Install.size())))
        out += e.path().string() + "\n";
    return out;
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

// A whole old release in the program folder, a whole new one in the download folder.
class UlvendorRelease : public UlvendorFolders {
 public:
  // The rounds of the sweeps run in memory where the system has it: they are about the order of the
  // steps, and a sync there costs nothing.
  UlvendorRelease() {
    namespace fs = std::filesystem;
    if (::access("/dev/shm", W_OK) != 0) return;
    Root = fs::path("/dev/shm") / ("kv_ulvendor_release_" + std::to_string(::getpid()));
    Install = (Root / "program").string() + "/";
    Download = (Root / "data" / "update").string() + "/";
  }
  // A library larger than the updater's copy buffer, so that it is written in pieces.
  const std::string NewLibrary = std::string(200 * 1024, 'L');

  // The old release in the program folder, the new one in the download folder.
  void Release() {
    SetUp();
    Write(Install + "Ulvendor", "old updater");
    Write(Install + "stary.dll", "obsolete");
    Write(Install + "lib/libkv.so", "old library");
    ::chmod((Install + "kvmain").c_str(), 0755);
    ::chmod((Install + "Ulvendor").c_str(), 0755);
    Write(Download + "kvmain", "new program");
    Write(Download + "Ulvendor", "new updater");
    ::chmod((Download + "Ulvendor").c_str(), 0755);
    Write(Download + "forms/PIT37.oxr", "new form");
    Write(Download + "forms/PIT40.oxr", "new form 40");
    Write(Download + "html/pomoc.html", "new page");
    Write(Download + "lib/libkv.so", NewLibrary);
    Write(Download + kRemoveListName, "stary.dll\n");
    Stale.Plant(Install);
  }
  // Stale files beside the targets of the release: kept old files of a replaced, a new and a removed file,
  // and staged files of a replaced and a removed one.
  static TStaleFiles StaleBesideTargets() {
    return {{{"forms/.PIT37.oxr.ulv-old", "stale form"},
             {"forms/.PIT40.oxr.ulv-old", "stale form 40"},
             {".stary.dll.ulv-old", "stale obsolete"},
             {".kvmain.ulv-new", "stale program"},
             {".stary.dll.ulv-new", "stale staged"}}};
  }
  // "old" or "new" when the program folder holds one whole release, else what it holds. Visible: the
  // install's own files (a journal, staged and kept old files, and the folders that hold only them) are
  // not looked at; planted stale files that still hold what was planted never are (StaleLeft).
  std::string Held(bool visible = false) const {
    namespace fs = std::filesystem;
    const std::map<std::string, std::string> oldRelease = {{"kvmain", "old program"},
                                                           {"Ulvendor", "old updater"},
                                                           {"forms/PIT37.oxr", "old form"},
                                                           {"lib/libkv.so", "old library"},
                                                           {"stary.dll", "obsolete"}};
    const std::map<std::string, std::string> newRelease = {{"kvmain", "new program"},
                                                           {"Ulvendor", "new updater"},
                                                           {"forms/PIT37.oxr", "new form"},
                                                           {"forms/PIT40.oxr", "new form 40"},
                                                           {"html/pomoc.html", "new page"},
                                                           {"lib/libkv.so", NewLibrary}};
    std::map<std::string, std::string> held;
    for (const auto& e : fs::recursive_directory_iterator(Install)) {
      const std::string path = e.path().string().substr(Install.size());
      if (!e.is_directory() && !(visible && InstallFile(e.path().filename().string())) && !StillStale(path))
        held[path] = Read(e.path().string());
    }
    const bool isNew = held == newRelease;
    if (!isNew && (held != oldRelease || (!visible && fs::exists(Install + "html")))) return "mixed:\n" + Listing(Install);
    for (const char* program : {"kvmain", "Ulvendor"}) {
      struct stat st {};
      if (::stat((Install + program).c_str(), &st) != 0 || (st.st_mode & 0777) != 0755)
        return std::string(program) + " is not runnable";
    }
    return isNew ? "new" : "old";
  }
  // The six-argument command line of the program's hand-over.
  std::vector<std::string> Arguments(pid_t ended, bool needsRestart = true) const {
    return {std::to_string(ended), Install + "kvmain", "0", needsRestart ? "-1" : "0", Download, "NO_SERVICE"};
  }

  // ---- For the fault tests
  pid_t Ended = EndedProcess();
  // The program's hand-over without a restart: one try, so that its status is the install's own.
  int RunOnce(const TStepHook& step) {
    TRunOptions options = Options();
    options.Step = step;
    Errors.clear();
    return ulv::Run(Arguments(Ended, false), options, Errors);
  }
  // The release installed until the hook stops it; false when it ran through.
  bool Stopped(const TStepHook& step) {
    Release();
    try {
      RunOnce(step);
    } catch (const TStopped&) {
      return true;
    }
    return false;
  }
  // The steps to stop the release's install at (with the faults made to fail) to leave each state a
  // recovery can find: after each operation that names a file or folder anew (the writes and syncs
  // between them change only what a staged file holds), and with faults only after the first of them
  // failed (before it, the install is the same as without them).
  std::vector<int> StopPoints(const std::vector<TFault<TFileOp>>& faults) {
    Release();
    std::vector<int> stops;
    int count = 0;
    bool after = faults.empty();
    const TStepHook failing = Failing(faults);
    RunOnce([&](TFileOp op, const std::string& path) {
      ++count;
      const int error = failing(op, path);
      if (after && op != TFileOp::Open && op != TFileOp::Write && op != TFileOp::Sync && op != TFileOp::List)
        stops.push_back(count + 1);
      after = after || error != 0;
      return error;
    });
    return stops;
  }
  // Keeps the program folder as it stands, and puts it back: each round of a sweep starts from the same
  // stopped install without installing again. Files keep their content and mode, hard links stay links.
  void Keep() const { CopyTree(Install, (Root / "kept").string() + "/"); }
  void PutBack() const { CopyTree((Root / "kept").string() + "/", Install); }
  static void CopyTree(const std::string& from, const std::string& to) {
    namespace fs = std::filesystem;
    fs::remove_all(to);
    fs::create_directories(to);
    std::map<std::pair<dev_t, ino_t>, std::string> copied;
    for (const auto& e : fs::recursive_directory_iterator(from)) {
      const std::string name = to + e.path().string().substr(from.size());
      struct stat st {};
      ::lstat(e.path().c_str(), &st);
      if (S_ISDIR(st.st_mode)) {
        fs::create_directory(name);
      } else if (const auto [at, first] = copied.emplace(std::pair{st.st_dev, st.st_ino}, name); !first) {
        fs::create_hard_link(at->second, name);
      } else {
        fs::copy_file(e.path(), name);
      }
    }
  }
  // The sweep of a recovery over the journals an install leaves: stopped after each of its steps that name
  // a file or folder anew, stopped after each such step of undoing an install whose rename of a form into
  // place failed, and stopped after each such step of an install begun beside stale files. For each stopped install, round(n) runs the recovery with its n-th file operation
  // failing, checks what it did and answers whether it reached that operation; then next() runs the next
  // recovery, after which the program folder holds one whole release and no file of the install. The
  // rounds of one stopped install start from a copy of it.
  template <class Round, class Next>
  void SweepRecoveries(Round round, Next next) {
    const struct {
      const char* What;
      std::vector<TFault<TFileOp>> Faults;
      TStaleFiles Stale;
    } origins[] = {
        {"the install stopped", {}, {}},
        {"the install stopped while it was undone", {{TFileOp::Rename, "forms/.PIT40.oxr.ulv-new"}}, {}},
        {"the install stopped, begun beside stale files", {}, StaleBesideTargets()},
    };
    for (const auto& origin : origins) {
      SCOPED_TRACE(origin.What);
      const std::vector<TFault<TFileOp>>& faults = origin.Faults;
      Stale = origin.Stale;
      const std::vector<int> stops = StopPoints(faults);
      ASSERT_GT(stops.size(), 5u);
      for (const int s : stops) {
        if (!Stopped(StopAt<TFileOp>(s, Failing(faults)))) continue;  // the last operation
        SCOPED_TRACE("stopped before step " + std::to_string(s));
        Keep();
        for (int n = 1; n < 1000; ++n) {
          if (n > 1) PutBack();
          SCOPED_TRACE("recovery failing at step " + std::to_string(n));
          const bool reached = round(n);
          if (::testing::Test::HasFatalFailure()) return;
          next();
          const std::string held = Held();
          ASSERT_TRUE(held == "old" || held == "new") << held;
          ASSERT_EQ(StrayFiles(), "");
          if (held == "new") {
            ASSERT_EQ(StaleLeft(), "");  // an install that began owns none of them
          }
          if (!reached) break;
        }
      }
    }
  }
  // Whether the journal, or the one being written, is left for the next run.
  bool JournalKept() const {
    return std::filesystem::exists(Install + kJournalName) || std::filesystem::exists(Install + kJournalTempName);
  }
};

}  // namespace ulv
