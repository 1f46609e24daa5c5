// The update engine against a fake server: a signed manifest and its files are fetched, checked,
// dated, given their modes and handed to the updater with the release's remove list; a tampered
// manifest, a wrong key, a traversal entry and a wrong hash are refused with their cause; a release
// refused while it is applied, a replayed older manifest and a failed updater change nothing and leave
// nothing behind; manifest, signature and files are cut off at their caps and carry deadlines; the
// fallback address serves when the first fails; an abort ends without a question.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "core/Warnings.h"

#include "app/update/AutoUpdate.h"
#include "app/update/InstallJournal.h"
#include "app/update/tests/FakeUpdateServer.h"
#include "app/update/tests/UpdateReleaseFixture.h"
#include "app/update/tests/UpdateTestKey.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Builds the engine over the release prepared by TUpdateReleaseTest and records every question
// asked, every launch of the updater and every unpacking, so the tests can check them afterwards.
class AutoUpdateTest : public TUpdateReleaseTest {
 public:
  AutoUpdateTest() : TUpdateReleaseTest("kv_autoupdate") {}

  // The second address, used by the fallback test.
  const std::string Base2 = "https://mirror.example/kv/";
  // The text of each retry question in the order asked; Retry is the answer every question gets.
  std::vector<std::string> Questions;
  bool Retry = false;
  struct TLaunch {
    std::string Path;
    std::vector<std::string> Arguments;
    bool Wait;
  };
  std::vector<TLaunch> Launches;
  // What the updater comes to, and what it does while it runs (the download folder as it finds it).
  TUpdaterRun LaunchResult{true, true, 0};
  // Runs inside Launch before the result is returned, so a test sees the download folder exactly
  // as the updater would find it.
  std::function<void()> OnLaunch;
  TGuiQueue Gui;

  void SetUp() override {
    TUpdateReleaseTest::SetUp();
    // PIT36.oxr is installed with the content and date the release gives it, so it must not count
    // as modified; stary.dll is what the release's obsolete list names.
    Write(Program + "/forms/PIT36.oxr", "same form");
    Write(Program + "/stary.dll", "obsolete");
    SetFileLocalDate(Program + "/forms/PIT36.oxr", New);
    Manifest.Ver = "2026.2";
    Manifest.ObsoleteFiles = "stary.dll";
    // The files are added in the order 0 kvmain, 1 PIT37.oxr, 2 PIT36.oxr, which the tests'
    // GetFile indices rely on; the last argument is true only for kvmain, the file whose
    // NeedRestart later tests switch off.
    Add("", "kvmain", "new program", true);
    Add("forms\\", "PIT37.oxr", "new form", false);
    Add("forms\\", "PIT36.oxr", "same form", false);
  }
  std::unique_ptr<TAutoupdate> Engine() {
    TAutoupdateServices services;
    // Every client reads the same Server, so a test that changes Server.Files changes what the
    // next fetch gets.
    services.NewClient = [this] { return std::make_unique<TFakeClient>(Server); };
    services.AskRetry = [this](const std::string& caption, const std::string& text) {
      EXPECT_EQ(caption, kUpdateErrorCaption);
      Questions.push_back(text);
      return Retry;
    };
    services.Launch = [this](const std::string& path, const std::vector<std::string>& arguments, bool wait) {
      Launches.push_back({path, arguments, wait});
      if (OnLaunch) OnLaunch();
      return LaunchResult;
    };
    // The unpacker of the tests: an archive holds its file's content after the word "7z:".
    services.Unpack = [this](const std::string& archive, const std::string& folder, const std::string& name,
                             int64_t maxSize) {
      // The limit is recorded before the content is checked, so a refused archive's limit is
      // recorded too.
      Unpacked.push_back(maxSize);
      const std::string content = Read(archive);
      // rfind with position 0 is a prefix test; an archive without the "7z:" prefix throws the
      // message that AReleaseRefusedWhileItIsApplied looks for.
      if (content.rfind("7z:", 0) != 0) throw Exception("Archiwum \"" + archive + "\" jest nieprawidłowe");
      // folder and name are joined with no separator, so the engine must pass a folder that
      // already ends in one.
      Write(folder + name, content.substr(3));
    };
    // Reports from background threads are queued to Gui and run only when the test calls Gui.Pump
    // on its own thread.
    services.Dispatch = Gui.Dispatcher();
    auto engine = std::make_unique<TAutoupdate>(std::move(services), Program, Download, Key.PublicHex);
    // The address is given without its final slash; the first test expects Url() to equal Base,
    // slash included.
    engine->SetUrl(Base.substr(0, Base.size() - 1));
    return engine;
  }
  static std::string Read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static unsigned Mode(const std::string& name) {
    // Masking with perms::all keeps just the nine rwx bits, so 0755 and 0644 compare directly.
    return static_cast<unsigned>(fs::status(name).permissions() & fs::perms::all);
  }
  std::vector<int64_t> Unpacked;  // the size limit of every unpacking
};

TEST_F(AutoUpdateTest, NewerFilesAreFetchedCheckedDatedAndHandedOver) {
  Publish(Base, Key);
  auto engine = Engine();
  EXPECT_EQ(engine->Url(), Base);
  ASSERT_TRUE(engine->OpenUpdateServer(false));
  EXPECT_TRUE(Questions.empty());
  EXPECT_EQ(engine->Ver, "2026.2");
  // PIT36.oxr is not listed, since its installed copy matches the release.
  ASSERT_EQ(engine->ModifiedFiles().size(), 2u);
  EXPECT_EQ(engine->ModifiedFiles()[0].Name, "kvmain");
  EXPECT_EQ(engine->ModifiedFiles()[1].Name, "PIT37.oxr");
  EXPECT_TRUE(engine->UpdateAvailable(true));
  EXPECT_EQ(engine->ObsoleteFiles(), std::vector<std::string>{"stary.dll"});
  int count = 0;
  int64_t bytes = 0;
  engine->GetUpdateSize(count, bytes);
  EXPECT_EQ(count, 2);
  // "new program" is 11 bytes and "new form" 8, the two modified files.
  EXPECT_EQ(bytes, 11 + 8);

  std::vector<int64_t> progress;
  engine->OnFileDownload = [&] { progress.push_back(engine->BytesLoaded); };
  ASSERT_TRUE(engine->PerformUpdate(false));
  EXPECT_TRUE(engine->UpdateDone);
  // Progress is cumulative: it reaches 11 when kvmain is done and ends at 19 = 11 + 8.
  EXPECT_EQ(progress, (std::vector<int64_t>{5, 11, 15, 19}));
  EXPECT_EQ(engine->BytesRemaining, 0);
  EXPECT_EQ(engine->BytesLoaded, 19);
  EXPECT_EQ(Read(Download + "/kvmain"), "new program");
  EXPECT_EQ(Read(Download + "/forms/PIT37.oxr"), "new form");
  // The unchanged form is not downloaded at all.
  EXPECT_FALSE(fs::exists(Download + "/forms/PIT36.oxr"));
  // Dates are in days, so 1/86400000 of a day is one millisecond of tolerance.
  EXPECT_NEAR(FileLocalDate(Download + "/forms/PIT37.oxr"), New, 1.0 / 86400000.0);
  // Downloads carry their modes: the program is a program, a form a plain file.
  EXPECT_EQ(Mode(Download + "/kvmain"), 0755u);
  EXPECT_EQ(Mode(Download + "/forms/PIT37.oxr"), 0644u);
  // The obsolete file goes with the install, by the updater: the remove list hands it over.
  EXPECT_TRUE(fs::exists(Program + "/stary.dll"));
  // The remove list holds one name per line, each ended by a newline; the download folder is
  // owner-only, mode 0700.
  EXPECT_EQ(Read(Download + "/" + kRemoveListName), "stary.dll\n");
  EXPECT_EQ(fs::status(Download).permissions() & fs::perms::all, fs::perms::owner_all);
  // The program itself needs a restart: nothing was started yet; the restart starts the updater
  // without waiting, with NeedsRestart set.
  EXPECT_TRUE(Launches.empty());
  // kvmain needs a restart, so the restart is what starts the updater, without waiting.
  ASSERT_TRUE(engine->PerformRestart(true, ""));
  ASSERT_EQ(Launches.size(), 1u);
  EXPECT_EQ(Launches[0].Path, Program + "/" + kUpdaterFileName);
  EXPECT_FALSE(Launches[0].Wait);
  const std::vector<std::string>& a = Launches[0].Arguments;
  ASSERT_EQ(a.size(), 6u);
  EXPECT_EQ(a[0], std::to_string(::getpid()));
  // With a restart the fourth argument is "-1"; the next test, without one, expects "0".
  EXPECT_EQ(a[2], "-1");
  EXPECT_EQ(a[3], "-1");
  // The download folder is handed over with a trailing slash.
  EXPECT_EQ(a[4], Download + "/");
  EXPECT_EQ(a[5], "NO_SERVICE");
}

TEST_F(AutoUpdateTest, WithoutARestartTheUpdaterIsStartedAndAwaited) {
  // With no file needing a restart, PerformUpdate starts the updater itself and waits for it, and
  // nothing is left for PerformRestart.
  Manifest.GetFile(0).NeedRestart = false;
  Publish(Base, Key);
  auto engine = Engine();
  ASSERT_TRUE(engine->OpenUpdateServer(true));
  ASSERT_TRUE(engine->PerformUpdate(true));
  ASSERT_EQ(Launches.size(), 1u);
  EXPECT_TRUE(Launches[0].Wait);
  EXPECT_EQ(Launches[0].Arguments[3], "0");
  EXPECT_FALSE(engine->PerformRestart(true, ""));
}

// Each case spoils one part of the release; the cause is both LastError and the end of the
// question's text.
TEST_F(AutoUpdateTest, RefusedManifestsAskToRetryAndLeaveNothingSelected) {
  TUpdateTestKey other;
  const struct {
    const char* what;
    std::function<void(AutoUpdateTest&)> spoil;
    std::string cause;
  } cases[] = {
      {"tampered", [](AutoUpdateTest& t) { t.Server.Files[t.Base + "update.ucf"].back() ^= 1; }, kUCFSignatureError},
      {"wrong key", [&other](AutoUpdateTest& t) { t.Publish(t.Base, other); }, kUCFSignatureError},
      {"no signature", [](AutoUpdateTest& t) { t.Server.Files.erase(t.Base + "update.ucf.sig"); },
       "HTTP/1.1 404 Not Found"},
      {"traversal",
       [](AutoUpdateTest& t) {
         // A path that climbs out of the program folder.
         t.Manifest.GetFile(1).Path = "..\\..\\";
         t.Publish(t.Base, t.Key);
       },
       std::string(kUCFPathError) + "..\\..\\"},
      // A name with a zero byte in it is shown whole.
      {"a zero byte",
       [](AutoUpdateTest& t) {
         // The explicit length 10 keeps the zero byte, which a C string would end at; the cause
         // shows it escaped as \x00.
         t.Manifest.GetFile(1).FileName = std::string("PIT37\0.oxr", 10);
         t.Publish(t.Base, t.Key);
       },
       std::string(kUCFPathError) + "PIT37\\x00.oxr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Publish(Base, Key);
    c.spoil(*this);
    Questions.clear();
    auto engine = Engine();
    EXPECT_FALSE(engine->OpenUpdateServer(false));
    ASSERT_EQ(Questions.size(), 1u);
    // The question's own text, then why.
    EXPECT_EQ(Questions[0], ManifestRetryText(c.cause));
    EXPECT_EQ(Questions[0].rfind(kManifestRetryText, 0), 0u);
    EXPECT_EQ(engine->LastError, c.cause);
    EXPECT_FALSE(engine->Opened);
    EXPECT_FALSE(engine->UpdateAvailable(false));
    Questions.clear();
    // The same refusal in silent mode returns false without calling AskRetry.
    EXPECT_FALSE(engine->OpenUpdateServer(true));  // silent: no question
    EXPECT_TRUE(Questions.empty());
    Manifest.GetFile(1).Path = "forms\\";
    Manifest.GetFile(1).FileName = "PIT37.oxr";
  }
}

// Even a silent open writes a warning naming both the cause and the manifest's address.
TEST_F(AutoUpdateTest, ABadSignatureIsLoggedAlsoWhenSilent) {
  TUpdateTestKey other;
  Publish(Base, other);
  std::vector<std::string> warnings;
  TScopedInstall<TWarningHandler> handler =
      InstallWarningHandler([&warnings](const std::string& text) { warnings.push_back(text); });
  auto engine = Engine();
  EXPECT_FALSE(engine->OpenUpdateServer(true));
  ASSERT_FALSE(warnings.empty());
  EXPECT_NE(warnings[0].find(kUCFSignatureError), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find(Base + "update.ucf"), std::string::npos) << warnings[0];
}

TEST_F(AutoUpdateTest, FallbackAddressServesWhenTheFirstFailsAndIsSwapped) {
  // Only Base2 holds a release, so the first address answers 404 and the engine falls back.
  Publish(Base2, Key);  // nothing at the first address: 404
  auto engine = Engine();
  engine->Url2 = Base2;
  ASSERT_TRUE(engine->OpenUpdateServer(false));
  // After a fallback succeeds the two addresses are swapped, so the next open tries the working
  // one first.
  EXPECT_EQ(engine->Url(), Base2);
  EXPECT_EQ(engine->Url2, Base);
  EXPECT_TRUE(Questions.empty());

  // A signature that fails at the fallback is refused there too.
  TUpdateTestKey other;
  // The second engine's first address still answers 404 and its fallback has a bad signature, so
  // both fail.
  Publish(Base2, other);
  auto second = Engine();
  second->Url2 = Base2;
  EXPECT_FALSE(second->OpenUpdateServer(true));
}

TEST_F(AutoUpdateTest, WrongHashTakesTheRetryPathAndCancelRemovesTheDownload) {
  Publish(Base, Key);
  // "bad form" has the same 8 bytes as "new form", so only the hash can reject it.
  Server.Files[RemoteAddress(Base, "forms\\", "PIT37.oxr")] = Text("bad form");  // same size, other bytes
  auto engine = Engine();
  ASSERT_TRUE(engine->OpenUpdateServer(false));
  EXPECT_FALSE(engine->PerformUpdate(false));
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Questions[0], FileRetryText("PIT37.oxr", kHashMismatchError));
  EXPECT_NE(Questions[0].find(std::string(kCauseText) + kHashMismatchError), std::string::npos);
  EXPECT_EQ(engine->LastError, std::string("\"PIT37.oxr\": ") + kHashMismatchError);
  // Answering no to the question aborts: the download folder is emptied, nothing is launched and
  // the program folder keeps its old form.
  EXPECT_TRUE(engine->Aborted);
  EXPECT_FALSE(engine->UpdateDone);
  EXPECT_TRUE(fs::is_empty(Download));
  EXPECT_TRUE(Launches.empty());
  EXPECT_EQ(Read(Program + "/forms/PIT37.oxr"), "old form");

  // Retry fetches the file again; a mended server completes the update.
  Questions.clear();
  Retry = true;
  int gets = 0;
  // Counting the fetches of this run: kvmain, the bad form, then at the third fetch the form is
  // mended, so one retry completes the update after a single question.
  Server.OnGet = [&] {
    if (++gets == 3) Server.Files[RemoteAddress(Base, "forms\\", "PIT37.oxr")] = Text("new form");
  };
  EXPECT_TRUE(engine->PerformUpdate(false));
  EXPECT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Read(Download + "/forms/PIT37.oxr"), "new form");
}

TEST_F(AutoUpdateTest, AbortEndsWithoutAQuestion) {
  Publish(Base, Key);
  auto engine = Engine();
  ASSERT_TRUE(engine->OpenUpdateServer(false));
  // The abort comes from inside a fetch, so the transfer under way ends the update without a
  // question.
  Server.OnGet = [&] { engine->AbortUpdate(); };
  EXPECT_FALSE(engine->PerformUpdate(false));
  EXPECT_TRUE(Questions.empty());
  EXPECT_TRUE(engine->Aborted);
  EXPECT_FALSE(fs::exists(Download + "/kvmain"));

  auto second = Engine();
  Server.OnGet = [&] { second->AbortUpdate(); };
  // An abort during OpenUpdateServer makes it return false, again without a question.
  EXPECT_FALSE(second->OpenUpdateServer(false));
  EXPECT_TRUE(Questions.empty());
}

TEST_F(AutoUpdateTest, ArchivesAreUnpackedWithinTheirLimitDatedMarkedAndTheirStaleCopyRemoved) {
  Manifest.GetFile(0).NeedRestart = false;
  // An archive item whose content carries the "7z:" prefix the test's unpacker expects; the
  // executable parameter should give its unpacked file mode 0755.
  TAUItem& archive = Add("forms\\", "PIT37.oxr.7z", "7z:new form", false);
  archive.SetParam(kExecutableParam, "-1");
  // File 1 is renamed so the plain form does not share a name with the unpacked one.
  Manifest.GetFile(1).FileName = "PIT40.oxr";  // the plain form is another one
  Server.Files[RemoteAddress(Base, "forms\\", "PIT40.oxr")] = Text("new form");
  Publish(Base, Key);
  // A stale archive of the same name lies in the program folder; the remove list must name it.
  Write(Program + "/forms/PIT37.oxr.7z", "an archive left in the program folder");
  auto engine = Engine();
  ASSERT_TRUE(engine->OpenUpdateServer(false));
  const TRemoteFile& file = engine->ModifiedFiles().back();
  EXPECT_TRUE(file.Is7zipped);
  // The listed name is the unpacked one, without ".7z".
  EXPECT_EQ(file.Name, "PIT37.oxr");
  std::string handedOver;
  OnLaunch = [&] { handedOver = Read(Download + "/forms/PIT37.oxr") + "|" + Read(Download + "/" + kRemoveListName); };
  ASSERT_TRUE(engine->PerformUpdate(true)) << engine->LastError;
  // One unpacking, at kMinUnpackCap: a tiny archive gets the minimum, while a 1 MiB archive gets
  // kUnpackRatio MiB.
  EXPECT_EQ(Unpacked, std::vector<int64_t>{kMinUnpackCap});
  // When the updater starts, the form is unpacked and the remove list names the stale archive
  // before stary.dll.
  EXPECT_EQ(handedOver, "new form|forms/PIT37.oxr.7z\nstary.dll\n");
  EXPECT_FALSE(fs::exists(Download + "/forms/PIT37.oxr.7z"));
  EXPECT_NEAR(FileLocalDate(Download + "/forms/PIT37.oxr"), New, 1.0 / 86400000.0);
  EXPECT_EQ(Mode(Download + "/forms/PIT37.oxr"), 0755u);  // marked executable
  EXPECT_EQ(MaxUnpackedSize(100), kMinUnpackCap);
  EXPECT_EQ(MaxUnpackedSize(1 << 20), int64_t{kUnpackRatio} << 20);

  // Without an unpacker the release is refused: nothing is handed over and nothing is kept.
  TAutoupdateServices services;
  services.NewClient = [this] { return std::make_unique<TFakeClient>(Server); };
  TAutoupdate bare(std::move(services), Program, Download, Key.PublicHex);
  bare.SetUrl(Base);
  ASSERT_TRUE(bare.OpenUpdateServer(true));
  EXPECT_FALSE(bare.PerformUpdate(true));
  EXPECT_NE(bare.LastError.find("PIT37.oxr.7z"), std::string::npos) << bare.LastError;
  EXPECT_TRUE(fs::is_empty(Download));
}

TEST_F(AutoUpdateTest, AReleaseRefusedWhileItIsAppliedChangesNothingAndLeavesNothingForTheNext) {
  // Release 2: a program and an archive that does not unpack; its obsolete list names a current file.
  Manifest.GetFile(0).NeedRestart = false;
  // This archive lacks the "7z:" prefix, so the test's unpacker throws while the release is
  // applied.
  Add("forms\\", "PIT40.oxr.7z", "not an archive", false);
  Publish(Base, Key);
  auto engine = Engine();
  ASSERT_TRUE(engine->OpenUpdateServer(false));
  EXPECT_FALSE(engine->PerformUpdate(false));
  EXPECT_NE(engine->LastError.find("jest nieprawidłowe"), std::string::npos) << engine->LastError;
  EXPECT_FALSE(engine->UpdateDone);
  EXPECT_TRUE(Launches.empty());
  // The obsolete file and the program are untouched and the download folder is empty: nothing of
  // the refused release was applied or kept.
  EXPECT_EQ(Read(Program + "/stary.dll"), "obsolete");  // nothing removed before the release was checked
  EXPECT_EQ(Read(Program + "/kvmain"), "old program");
  EXPECT_TRUE(fs::is_empty(Download));
  // Release 3 brings one form: the updater finds that form alone in the download folder.
  Manifest.Clear();
  // Release 3 has one form, dated one day after New, so it is newer than the installed copy.
  Manifest.ObsoleteFiles.clear();
  TAUItem& form = Add("forms\\", "PIT37.oxr", "form of release 3", false);
  form.ModificationDate = New + 1;
  Publish(Base, Key);
  std::string found;
  // Collects every regular file under Download as the updater would find it, by path relative to
  // that folder.
  OnLaunch = [&] {
    for (const auto& e : fs::recursive_directory_iterator(Download))
      if (e.is_regular_file()) found += e.path().string().substr(Download.size()) + "\n";
  };
  // The same engine that refused release 2 applies release 3.
  ASSERT_TRUE(engine->OpenUpdateServer(false));
  ASSERT_TRUE(engine->PerformUpdate(false)) << engine->LastError;
  EXPECT_EQ(found, "/forms/PIT37.oxr\n");
}

TEST_F(AutoUpdateTest, AReplayedOlderManifestRemovesNothingAndKeepsTheLocalCopy) {
  // The installed release is newer than every file of the replayed one, which names a current file obsolete.
  for (const char* name : {"/kvmain", "/forms/PIT37.oxr"}) SetFileLocalDate(Program + name, New + 5);
  Manifest.ObsoleteFiles = "forms\\PIT36.oxr,stary.dll";
  Publish(Base, Key);
  const std::string copy = (Root / "update.ucf").string();
  // The saved manifest copy records kvmain at New+5, newer than the replayed release.
  TAUFile current;
  TAUItem& installed = current.GetNewFile();
  installed.FileName = "kvmain";
  installed.ModificationDate = New + 5;
  current.SaveToFile(copy);
  auto engine = Engine();
  engine->ManifestCopy = copy;
  ASSERT_TRUE(engine->OpenUpdateServer(false));
  // Nothing is modified, so PerformUpdate succeeds without starting the updater, removing anything
  // or writing a remove list.
  EXPECT_TRUE(engine->ModifiedFiles().empty());
  EXPECT_TRUE(engine->PerformUpdate(false));
  EXPECT_FALSE(engine->UpdateDone);
  EXPECT_EQ(Read(Program + "/forms/PIT36.oxr"), "same form");
  EXPECT_EQ(Read(Program + "/stary.dll"), "obsolete");
  EXPECT_TRUE(Launches.empty());
  EXPECT_FALSE(fs::exists(Download + "/" + kRemoveListName));
  TAUFile kept;
  // The saved copy still holds the newer release: the replayed one did not overwrite it.
  kept.LoadFromFile(copy);
  ASSERT_EQ(kept.FileCount(), 1);
  EXPECT_EQ(kept.GetFile(0).ModificationDate, New + 5);
}

TEST_F(AutoUpdateTest, ADownloadFolderThatIsALinkIsRefused) {
  const std::string real = (Root / "elsewhere").string();
  fs::create_directory(real);
  fs::permissions(real, fs::perms::owner_all);
  // Download is a symlink to an owner-only folder; the engine's constructor refuses it with
  // EOSError.
  fs::create_directory_symlink(real, Download);
  try {
    Engine();
    ADD_FAILURE() << "a linked download folder was taken";
  } catch (const EOSError& e) {
    EXPECT_EQ(std::string(e.what()), kDownloadFolderError + Download) << e.what();
  }
}

TEST_F(AutoUpdateTest, TheUpdatersFailureFailsTheUpdateWithItsMessage) {
  Manifest.GetFile(0).NeedRestart = false;
  Publish(Base, Key);
  const struct {
    const char* What;
    TUpdaterRun Run;
    std::string ResultFile;  // what the updater leaves in the download folder
    std::string Error;
  } cases[] = {
      {"its message", {true, true, 1}, "status 1\nUlvendor: błąd.\nkvmain: Permission denied\n",
       "Ulvendor: błąd.\nkvmain: Permission denied"},
      {"its exit status alone", {true, true, 2}, "", std::string(kUpdaterStatusText) + "2."},
      {"killed", {true, true, 128 + 9}, "", std::string(kUpdaterStatusText) + "137."},
      {"not started", {false, false, 0}, "", kUpdaterMissingError},
      {"still running after the wait: started, its end unknown", {true, false, 0}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    LaunchResult = c.Run;
    OnLaunch = [&] {
      if (!c.ResultFile.empty()) Write(Download + "/" + kUpdaterResultName, c.ResultFile);
    };
    auto engine = Engine();
    ASSERT_TRUE(engine->OpenUpdateServer(false));
    EXPECT_EQ(engine->PerformUpdate(false), c.Error.empty());
    EXPECT_EQ(engine->UpdateDone, c.Error.empty());
    EXPECT_EQ(engine->LastError, c.Error);
    if (!c.Error.empty()) {
      // A failure empties the download folder; in every case the result file is removed.
      EXPECT_TRUE(fs::is_empty(Download));
    }
    EXPECT_FALSE(fs::exists(Download + "/" + kUpdaterResultName));
  }
}

// ---- Bounded downloads ----------------------------------------------------------------------------------------

// A client whose server sends without end (1 MiB at a time, up to 64 MiB) for one address.
class TEndlessClient : public TFakeClient {
 public:
  // accepted and deadlines are references owned by the test, so they can be read after the engine
  // is gone.
  TEndlessClient(TFakeServer& server, std::string endless, int64_t& accepted, std::vector<int64_t>& deadlines)
      : TFakeClient(server), FEndless(std::move(endless)), FAccepted(accepted), FDeadlines(deadlines) {}
  void Get(const std::string& url, TStream& dest) override {
    // Each transfer's deadline is recorded before the address is checked, so every fetch is
    // counted.
    FDeadlines.push_back(DeadlineMs);
    if (url != FEndless) return TFakeClient::Get(url, dest);
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 64; ++i) {
      dest.WriteBuffer(chunk.data(), chunk.size());
      // The count grows only after WriteBuffer returns, so a chunk that the capped stream rejects
      // is never counted.
      FAccepted += static_cast<int64_t>(chunk.size());
    }
  }

 private:
  std::string FEndless;
  int64_t& FAccepted;
  std::vector<int64_t>& FDeadlines;
};

TEST_F(AutoUpdateTest, EndlessAnswersAreCutOffAtTheirCapsAndEveryTransferHasADeadline) {
  Manifest.GetFile(0).NeedRestart = false;
  Publish(Base, Key);
  // Each pass makes a different one of the three addresses send without end.
  for (const std::string& endless : {Base + "update.ucf", Base + "update.ucf.sig", RemoteAddress(Base, "", "kvmain")}) {
    SCOPED_TRACE(endless);
    int64_t accepted = 0;
    std::vector<int64_t> deadlines;
    TAutoupdateServices services;
    services.NewClient = [&] { return std::make_unique<TEndlessClient>(Server, endless, accepted, deadlines); };
    services.Launch = [](const std::string&, const std::vector<std::string>&, bool) {
      return TUpdaterRun{true, true, 0};
    };
    // With a 1000 ms floor and 1000 bytes per second, the deadline is 1000 + size in ms; kvmain's
    // 11 bytes give 1011.
    services.Limits.FloorMs = 1000;
    services.Limits.BytesPerSecond = 1000;
    TAutoupdate engine(std::move(services), Program, Download, Key.PublicHex);
    engine.SetUrl(Base);
    const bool opened = engine.OpenUpdateServer(true);
    // Only the endless file lets the open succeed; an endless manifest or signature fails it.
    EXPECT_EQ(opened, endless == RemoteAddress(Base, "", "kvmain"));
    if (opened) {
      EXPECT_FALSE(engine.PerformUpdate(true));
      EXPECT_EQ(engine.LastError, std::string("\"kvmain\": ") + kFileTooLargeError);
      EXPECT_TRUE(fs::is_empty(Download));
      // A deadline for each transfer, from its size: the manifest's cap, the signature's, each file's.
      EXPECT_EQ(deadlines, (std::vector<int64_t>{1000 + kMaxManifestBytes, 1000 + kMaxSignatureBytes, 1000 + 11}));
    } else {
      EXPECT_EQ(engine.LastError.rfind("Odpowiedź serwera jest za duża", 0), 0u) << engine.LastError;
    }
    // Nothing beyond the cap was taken (of the signature and the file, not even the first MiB).
    EXPECT_LE(accepted, endless == Base + "update.ucf" ? kMaxManifestBytes : 0);
  }
}

// ---- Background work ------------------------------------------------------------------------------------------

TEST_F(AutoUpdateTest, ABackgroundCheckReportsOnTheGuiThreadAndSwapsTheSavedManifestFromItsOwn) {
  // The check runs on a worker thread and reports through the GUI queue.
  Publish(Base, Key);
  auto engine = Engine();
  engine->ManifestCopy = (Root / "update.ucf").string();
  const std::thread::id gui = std::this_thread::get_id();
  std::thread::id savedOn, reportedOn;
  // OnManifestSaved runs on the thread that saves the manifest.
  engine->OnManifestSaved = [&] { savedOn = std::this_thread::get_id(); };
  int reports = 0;
  engine->OnThreadedUpdateCheckDone = [&] {
    ++reports;
    reportedOn = std::this_thread::get_id();
    EXPECT_FALSE(engine->ThreadedCheckInProgress());
  };
  engine->ThreadedUpdateCheck();
  EXPECT_TRUE(engine->ThreadedCheckInProgress());
  // While the check runs, starting a background update throws.
  EXPECT_THROW(engine->ThreadedUpdate(), Exception);  // one background job at a time
  // Pump runs the single queued report on this thread.
  ASSERT_EQ(Gui.Pump(), 1);
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(reportedOn, gui);
  // The manifest was saved on the worker thread.
  EXPECT_NE(savedOn, gui);
  EXPECT_NE(savedOn, std::thread::id());
  EXPECT_TRUE(engine->Opened);
  EXPECT_EQ(engine->ModifiedFiles().size(), 2u);
  EXPECT_TRUE(engine->UpdateAvailable(true));
  EXPECT_TRUE(Questions.empty());
  EXPECT_TRUE(Launches.empty());  // a check downloads nothing
  EXPECT_FALSE(fs::exists(Download + "/kvmain"));
  TAUFile saved;
  saved.LoadFromFile(engine->ManifestCopy);
  // The saved copy holds all three files of the release, not only the two modified ones.
  EXPECT_EQ(saved.FileCount(), 3);
}

TEST_F(AutoUpdateTest, ABackgroundDownloadOffersARestartOnlyWhenItCompletedAndAFileNeedsOne) {
  const struct {
    const char* What;
    bool ProgramNeedsRestart;
    bool WrongHash;
    std::vector<std::string> Events;
    size_t Launches;
  } cases[] = {
      {"a restart", true, false, {"need restart", "done"}, 0},
      {"no restart: the updater copies at once", false, false, {"done"}, 1},
      {"a failed download", true, true, {"done"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // Each case starts with no download folder and no recorded launches.
    fs::remove_all(Download);
    Launches.clear();
    Manifest.GetFile(0).NeedRestart = c.ProgramNeedsRestart;
    Publish(Base, Key);
    Server.Files[RemoteAddress(Base, "forms\\", "PIT37.oxr")] = Text(c.WrongHash ? "bad form" : "new form");
    auto engine = Engine();
    std::vector<std::string> events;
    int progress = 0;
    engine->OnFileDownload = [&] { ++progress; };
    engine->OnThreadedUpdateNeedRestart = [&] { events.push_back("need restart"); };
    engine->OnThreadedUpdateDone = [&] { events.push_back("done"); };
    engine->OnThreadedUpdateCheckDone = [&] { events.push_back("check done"); };
    // ThreadedUpdate does its own check, but "check done" never appears among the events.
    engine->ThreadedUpdate();
    ASSERT_EQ(Gui.Pump(), 1);
    EXPECT_EQ(events, c.Events);
    EXPECT_EQ(Launches.size(), c.Launches);
    EXPECT_TRUE(Questions.empty());  // silent
    // OnFileDownload never ran, since download progress is not reported from the background
    // thread.
    EXPECT_EQ(progress, 0);          // no progress events off the GUI thread
    EXPECT_EQ(fs::exists(Download + "/kvmain"), !c.WrongHash);
  }
}

TEST_F(AutoUpdateTest, DestroyingTheEngineDuringABackgroundDownloadEndsAndReportsNothing) {
  Publish(Base, Key);
  // The server stalls on kvmain, so the background download is still under way when the engine is
  // destroyed.
  Server.Stall = RemoteAddress(Base, "", "kvmain");
  auto engine = Engine();
  bool reported = false;
  engine->OnThreadedUpdateDone = [&] { reported = true; };
  engine->ThreadedUpdate();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits up to 10 s for the stall to begin.
  while (!Server.Stalled && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(Server.Stalled);
  const auto start = std::chrono::steady_clock::now();
  engine.reset();
  // Destruction ends the stalled download within 5 s, and nothing is queued for the GUI thread
  // afterwards.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(Gui.Pump(std::chrono::milliseconds(50)), 0);
  EXPECT_FALSE(reported);
  EXPECT_TRUE(Launches.empty());
  EXPECT_FALSE(fs::exists(Download + "/kvmain"));
}

TEST_F(AutoUpdateTest, AReportQueuedForAnEngineThatIsGoneDoesNothing) {
  Publish(Base, Key);
  auto engine = Engine();
  bool reported = false;
  engine->OnThreadedUpdateCheckDone = [&] { reported = true; };
  engine->ThreadedUpdateCheck();
  // The report is queued; the engine goes before the GUI thread runs it.
  ASSERT_TRUE(Gui.WaitQueued());
  engine.reset();
  // The queued entry still runs but does not call the destroyed engine's handler.
  EXPECT_EQ(Gui.Pump(), 1);
  EXPECT_FALSE(reported);
}

}  // namespace
}  // namespace kv
