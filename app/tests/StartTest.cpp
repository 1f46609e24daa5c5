// The program as its user starts it: kvmain on a fresh data folder creates the configuration and the local
// database and shows the explorer (its picture is taken), closes, and a second start opens the same data; a
// start while the program runs wakes it (one more explorer window) and ends; a data folder or settings
// file that cannot be opened gets its box. Also the main window's parts and the Polish standard texts of
// Qt's dialogs.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBrowser>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/KalvorApp.h"
#include "app/core/VXCustomization.h"
#include "app/tests/ProgramSpawn.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A running kvmain with its standard output in a pipe.
class TProgram {
 public:
  TProgram(const fs::path& root, bool quitWhenShown, const std::string& probe)
      : TProgram(StartProbeEnvironment(root, probe, quitWhenShown)) {}
  explicit TProgram(const std::vector<std::string>& env) { FPid = SpawnWithOutputPipe(KALVOR_KVMAIN, env, FOut); }
  ~TProgram() {
    if (FPid > 0 && !FEnded) {
      ::kill(FPid, SIGKILL);
      ::waitpid(FPid, nullptr, 0);
    }
    ::close(FOut);
  }
  // Waits for a line of the standard output holding Text; false after Timeout or the end of the output.
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (FOutput.find(text) != std::string::npos) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{FOut, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::read(FOut, buffer, sizeof buffer);
      if (n <= 0) return FOutput.find(text) != std::string::npos;
      FOutput.append(buffer, static_cast<size_t>(n));
    }
  }
  // The exit code, or -1 when the program did not end within Timeout.
  int Wait(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(FPid, &status, WNOHANG) == FPid) {
        FEnded = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ::usleep(10000);
    }
    return -1;
  }
  void Signal(int signal) { ::kill(FPid, signal); }
  bool Started() const { return FPid > 0; }

 private:
  pid_t FPid = -1;
  int FOut = -1;
  bool FEnded = false;
  std::string FOutput;
};

class StartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FRoot = fs::temp_directory_path() / ("kv-start-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FRoot);
    for (const char* sub : {"data", "common", "shots", "run"}) fs::create_directories(FRoot / sub);
    fs::permissions(FRoot / "run", fs::perms::owner_all, fs::perm_options::replace);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(FRoot, ec);
  }
  fs::path FRoot;
};

TEST_F(StartTest, AFirstStartMakesTheDataAndShowsTheExplorerAndASecondStartOpensTheSameData) {
  {
    TProgram first(FRoot, true, (FRoot / "shots").string());
    ASSERT_TRUE(first.Started());
    EXPECT_TRUE(first.WaitFor("kvmain: explorer 1 shown", 60s));
    EXPECT_EQ(first.Wait(30s), 0);
  }
  for (const char* file : {"ldb.oxn", "LocalDB.oxn", "moxn.oxn"}) EXPECT_TRUE(fs::exists(FRoot / "data" / file)) << file;
  std::ifstream conf(FRoot / "common" / "Kalvor.conf");
  const std::string values((std::istreambuf_iterator<char>(conf)), std::istreambuf_iterator<char>());
  EXPECT_NE(values.find("FirstRun=false"), std::string::npos) << values;
  EXPECT_NE(values.find("LocalStoragePath=" + (FRoot / "data").string() + "/"), std::string::npos) << values;

  const QImage shot(QString::fromStdString((FRoot / "shots" / "explorer-1.png").string()));
  ASSERT_FALSE(shot.isNull());
  EXPECT_GE(shot.width(), 600);
  EXPECT_GE(shot.height(), 400);
  if (const char* keep = std::getenv("KALVOR_KEEP_START_PICTURE"))
    shot.save(QString::fromUtf8(keep));

  struct stat before {};
  ASSERT_EQ(::stat((FRoot / "data" / "LocalDB.oxn").c_str(), &before), 0);
  {
    TProgram second(FRoot, true, "-");
    EXPECT_TRUE(second.WaitFor("kvmain: explorer 1 shown", 60s));
    EXPECT_EQ(second.Wait(30s), 0);
  }
  struct stat after {};
  ASSERT_EQ(::stat((FRoot / "data" / "LocalDB.oxn").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);  // the same database, not a new one
}

TEST_F(StartTest, AStartWhileTheProgramRunsWakesItAndEnds) {
  TProgram running(FRoot, false, "-");
  ASSERT_TRUE(running.WaitFor("kvmain: explorer 1 shown", 60s));
  {
    // The deadline only catches a start that never ends; loading the program takes its time on a busy
    // machine.
    TProgram second(FRoot, false, "-");
    EXPECT_EQ(second.Wait(30s), 0);
  }
  EXPECT_TRUE(running.WaitFor("kvmain: explorer 2 shown", 10s));
  running.Signal(SIGTERM);  // the user closes the program
  EXPECT_EQ(running.Wait(30s), 0);
}

// A runtime folder of another user is not used: the lock goes to the user's own folder in the temporary
// folder; when that is no folder of the user's own either, the program says why and ends with 1.
TEST_F(StartTest, ARuntimeFolderOfAnotherUserIsPassedOverAndWithoutAnyTheStartSaysWhy) {
  std::string foreign = "/";
  if (::getuid() == 0) {
    fs::create_directories(FRoot / "foreign");
    ASSERT_EQ(::chown((FRoot / "foreign").c_str(), 65534, 65534), 0);
    foreign = (FRoot / "foreign").string();
  }
  const std::string own = "kalvor-" + std::to_string(::getuid());
  auto environment = [&](const fs::path& temporary) {
    std::vector<std::string> env = StartProbeEnvironment(FRoot, "-", true);
    for (std::string& e : env)
      if (e.rfind("XDG_RUNTIME_DIR=", 0) == 0) e = "XDG_RUNTIME_DIR=" + foreign;
    env.push_back("TMPDIR=" + temporary.string());
    return env;
  };
  fs::create_directories(FRoot / "tmp");
  {
    TProgram program(environment(FRoot / "tmp"));
    EXPECT_TRUE(program.WaitFor("kvmain: explorer 1 shown", 60s));
    EXPECT_EQ(program.Wait(30s), 0);
  }
  EXPECT_TRUE(fs::exists(FRoot / "tmp" / own / "KALVOR_LUMORET.lock"));
  EXPECT_FALSE(fs::exists(fs::path(foreign) / "KALVOR_LUMORET.lock"));

  // The temporary folder's own folder made first by someone else (here: a link).
  fs::create_directories(FRoot / "tmp2");
  fs::create_directory_symlink(FRoot / "run", FRoot / "tmp2" / own);
  TProgram refused(environment(FRoot / "tmp2"));
  EXPECT_TRUE(refused.WaitFor("kvmain: Nie można uruchomić programu: brak katalogu użytkownika na blokadę", 30s));
  EXPECT_TRUE(refused.WaitFor("katalog należy do innego użytkownika", 1s));
  EXPECT_EQ(refused.Wait(30s), 1);
}

// What start-up finds in the data folder and cannot open: the program says so in its error box, naming the
// folder or the file, ends with 1 as before, and leaves what it found as it was, byte for byte; nor does
// it write anything else first (a database an older installation left in the common folder stays there,
// and the per-user values are not written).
TEST_F(StartTest, ADataFolderOrSettingsFileThatCannotBeOpenedIsShownInABoxAndLeftAsItWas) {
  auto readAll = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  auto entries = [](const fs::path& folder) {
    std::vector<std::string> names;
    if (fs::is_directory(folder))
      for (const auto& entry : fs::recursive_directory_iterator(folder)) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  struct TCase {
    const char* Name;
    fs::path Found;    // the data folder's entry the case makes (data: the folder itself)
    bool FoundIsFolder;
    std::string Text;  // the box's text begins so
  };
  const fs::path data = FRoot / "data";
  const std::string damaged = "Plik ustawień programu " + (data / "cfg.db").string() +
                              " jest uszkodzony lub nie jest bazą danych. Program nie zmienia tego pliku";
  const std::vector<TCase> cases = {
      {"a settings file that is no database", data / "cfg.db", false, damaged},
      {"a data folder that is a plain file", data, false,
       "Katalog danych programu " + data.string() + " jest plikiem, a nie katalogiem. Program nie zmienia tego pliku"},
      {"a folder where the settings file belongs", data / "cfg.db", true, damaged},
  };
  int number = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(data);
    fs::remove_all(FRoot / "shots");
    fs::create_directories(FRoot / "shots");
    if (c.Found != data) fs::create_directories(data);
    std::string bytes;
    for (int i = 0; i < 200; ++i) bytes += "to nie jest baza danych ";
    if (c.FoundIsFolder) {
      fs::create_directories(c.Found);
      std::ofstream(c.Found / "inny.txt", std::ios::binary) << bytes;
    } else {
      std::ofstream(c.Found, std::ios::binary) << bytes;
    }
    std::ofstream(FRoot / "common" / "ldb.oxn", std::ios::binary) << bytes;
    const std::vector<std::string> before = entries(data);

    TProgram program(FRoot, true, (FRoot / "shots").string());
    ASSERT_TRUE(program.Started());
    EXPECT_TRUE(program.WaitFor("kvmain: box 1: Nie można otworzyć ustawień programu: " + c.Text, 60s));
    EXPECT_EQ(program.Wait(30s), 1);

    const fs::path file = c.FoundIsFolder ? c.Found / "inny.txt" : c.Found;
    EXPECT_EQ(readAll(file), bytes);
    EXPECT_EQ(entries(data), before);
    EXPECT_EQ(readAll(FRoot / "common" / "ldb.oxn"), bytes);
    EXPECT_FALSE(fs::exists(FRoot / "common" / "Kalvor.conf"));
    const QImage box(QString::fromStdString((FRoot / "shots" / "box-1.png").string()));
    ASSERT_FALSE(box.isNull());
    EXPECT_LE(box.width(), 1366);
    EXPECT_LE(box.height(), 768);
    if (const char* keep = std::getenv("KALVOR_KEEP_BOX_PICTURES"))
      box.save(QString::fromStdString(std::string(keep) + "-" + std::to_string(++number) + ".png"));
  }
}

TEST(StandardTextsQtTest, QtsDialogsSpeakPolish) {
  TPolishTranslator translator;
  QApplication::installTranslator(&translator);
  QMessageBox box(QMessageBox::Question, "x", "y",
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::Retry |
                      QMessageBox::Abort | QMessageBox::NoToAll | QMessageBox::Help | QMessageBox::Ok);
  EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QString::fromUtf8("Tak"));
  EXPECT_EQ(box.button(QMessageBox::No)->text(), QString::fromUtf8("Nie"));
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QString::fromUtf8("Anuluj"));
  EXPECT_EQ(box.button(QMessageBox::Retry)->text(), QString::fromUtf8("&Ponów"));
  EXPECT_EQ(box.button(QMessageBox::Abort)->text(), QString::fromUtf8("&Przerwij"));
  EXPECT_EQ(box.button(QMessageBox::NoToAll)->text(), QString::fromUtf8("Ni&o na wszystko"));
  EXPECT_EQ(box.button(QMessageBox::Help)->text(), QString::fromUtf8("Pomoc"));
  EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QString::fromUtf8("OK"));
  QApplication::removeTranslator(&translator);
}

// With the program's translations Qt's own texts are Polish: a standard dialog button, the file dialog's
// labels and every edit's context menu; the program's standard texts win where both have one ("Tak").
TEST(StandardTextsQtTest, QtsOwnTextsArePolishWithTheProgramsTranslations) {
  auto plain = [](QString text) { return text.remove(QLatin1Char('&')).toStdString(); };
  TPolishTranslations translations;
  ASSERT_TRUE(translations.QtTextsLoaded()) << "qtbase_pl.qm (Debian's qt6-translations-l10n) is missing";
  QDialogButtonBox buttons(QDialogButtonBox::Save | QDialogButtonBox::Open | QDialogButtonBox::Close |
                           QDialogButtonBox::Yes);
  EXPECT_EQ(plain(buttons.button(QDialogButtonBox::Save)->text()), "Zachowaj");
  EXPECT_EQ(plain(buttons.button(QDialogButtonBox::Open)->text()), "Otwórz");
  EXPECT_EQ(buttons.button(QDialogButtonBox::Close)->text().toStdString(), "&Zamknij");
  EXPECT_EQ(buttons.button(QDialogButtonBox::Yes)->text().toStdString(), "Tak");

  QFileDialog files;
  files.setOption(QFileDialog::DontUseNativeDialog);
  std::vector<std::string> labels;
  for (QLabel* label : files.findChildren<QLabel*>()) labels.push_back(plain(label->text()));
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Szukaj w:"), labels.end());

  QLineEdit edit(QStringLiteral("tekst"));
  std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  std::vector<std::string> items;
  for (QAction* action : menu->actions())
    if (!action->isSeparator()) items.push_back(plain(action->text().section(QLatin1Char('\t'), 0, 0)));
  EXPECT_EQ(items, (std::vector<std::string>{"Cofnij", "Przywróć", "Wytnij", "Skopiuj", "Wklej", "Usuń",
                                             "Zaznacz wszystko"}));
  if (const char* keep = std::getenv("KALVOR_KEEP_MENU_PICTURE")) {
    edit.show();
    menu->popup(edit.mapToGlobal(QPoint(10, 10)));
    QApplication::processEvents();
    menu->grab().save(QString::fromUtf8(keep));
  }
}

}  // namespace
}  // namespace kv::test
