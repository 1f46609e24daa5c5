// kvmain: the program. In this order: one running instance for each user (a second start wakes the first
// and ends; a start that finds no runtime folder of the user's own says why and ends with 1); Qt's own
// Polish texts and the program's standard texts; the application's title and the program's number and date
// formats; the engine with the domain's classes, the form catalogue, the aggregators and the declaration
// builders (TProgramRegistration); the settings store of the data folder (a data folder that is a file, or a
// store that does not open, gets its box and ends the start with 1 before anything is written); the seeding
// of the data folder; the per-user first-run values; the windows' services (TProgramServices); e-filing (the XML builder
// classes, the schema folder "ed" under the program folder, country codes from the definitions database:
// TEFilingSetup); the application object (server, configuration, master database, the first explorer
// window); the event loop until the last explorer window closes.
#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/KalvorApp.h"
#include "app/ProgramServices.h"
#include "app/core/DBApp.h"
#include "app/core/DataSeeding.h"
#include "app/core/PITTree.h"
#include "app/core/ProgramRegistration.h"
#include "app/core/RegistryDataModule.h"
#include "app/core/SingleInstance.h"
#include "app/core/UpdateSettings.h"
#include "app/update/UpdateServices.h"
#include "bridge/QtBridge.h"
#include "catalogue/FormReports.h"
#include "core/Formats.h"
#include "efiling/core/FormXML.h"
#include "engine/Engine.h"
#include "lists/ListSpaces.h"
#include "vx/AutoComplete.h"
#include "vx/VXLib.h"
#include "vx/VXLibSettings.h"

namespace kv {
namespace {

// SIGTERM and SIGINT close the windows as the user would (asking where something is unsaved).
int gSignalPipe[2] = {-1, -1};
void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &byte, 1);
}

// The start cannot take the single-instance lock in a folder of the user's own: the reason goes to the
// standard error and into an error box (under the start probe, to the standard output instead of the box).
int Refuse(int argc, char** argv, const std::string& reason) {
  std::fprintf(stderr, "kvmain: %s\n", reason.c_str());
  if (const char* probe = std::getenv("KALVOR_START_PROBE"); probe != nullptr && *probe != '\0') {
    std::printf("kvmain: %s\n", reason.c_str());
    return 1;
  }
  QApplication::setStyle("Fusion");
  QApplication application(argc, argv);
  TPolishTranslator translator;
  QApplication::installTranslator(&translator);
  QMessageBox::critical(nullptr, QString::fromUtf8(TOXNApp::kStartCaption), QString::fromStdString(reason));
  return 1;
}

int Run(int argc, char** argv) {
  // A second start only wakes the running program: it makes no window and needs no display.
  TSingleInstance instance({}, VXLib::ProgramFolder() + VXLib::ProgramFileName());
  if (!instance.Acquire()) {
    if (instance.Refused()) return Refuse(argc, argv, instance.RefusalText());
    instance.WakeRunning(std::chrono::milliseconds(800), TSingleInstance::StartupIdOfThisStart());
    return 0;
  }

  QApplication::setStyle("Fusion");
  QApplication application(argc, argv);
  TPolishTranslations translations;
  if (!translations.QtTextsLoaded()) std::fprintf(stderr, "kvmain: Qt's Polish texts (qtbase_pl.qm) not found\n");

  QApplication::setApplicationName("Kalvor");
  QApplication::setApplicationDisplayName(QString::fromStdString(KalvorAppName()));
  QApplication::setQuitOnLastWindowClosed(false);  // the application object ends the program
  ApplyFormatSettings();

  const std::string dataFolder = VXLib::AppDocumentsFolder();
  const std::string programFolder = VXLib::ProgramFolder();
  TRegistryDataMod registry;

  TEngineScope engine;
  OXNFormReports catalogue;
  int result = 0;
  {
    TProgramRegistration registration(catalogue, &RegisterProgramWindowClass);
    TKalvorApplication shell;
    // The windows' services keep their state in the settings store: a store that cannot be opened ends the
    // start with its box before anything is written, so a refused start leaves the data folder, the
    // files seeding would move and the per-user values as they were.
    if (!TOXNApp::OpenSettingsStore(shell)) return 1;
    SeedDataFolder(programFolder, VXLib::AppCommonDataFolder(), dataFolder);
    DBApp::RunFirstRunStep(registry, programFolder, dataFolder);
    TProgramServices services;
    TEFilingSetup efiling(programFolder);
    // The one version (the build's project version): the status bar, the about box and Qt's own.
    QApplication::setApplicationVersion(QString::fromStdString(shell.FileVersion()));
    TAppOptions options;
    options.MasterSpaceClass = &TWSRoot::StaticSpaceClass();
    options.HandleAutoUpdate = true;
    options.DataFolder = dataFolder;
    options.ProgramFolder = programFolder;
    options.Registry = &registry;
    options.NewAutoUpdate = [&programFolder, &dataFolder]() -> std::unique_ptr<TAutoupdate> {
      const TUpdateSettings settings = ReadUpdateSettings(programFolder + "update.conf");
      if (!settings.Configured()) return nullptr;
      TCurlHttpOptions http;
      http.AllowPlainHttp = settings.AllowPlainHttp;
      TAutoupdateServices services = ProgramUpdateServices(http, &TKalvorApplication::AskRetry);
      services.Dispatch = TKalvorApplication::GuiDispatcher();
      auto engine = std::make_unique<TAutoupdate>(std::move(services), programFolder, dataFolder + "update/",
                                                  settings.PublicKey);
      engine->SetUrl(settings.Url);
      engine->Url2 = settings.Url2;
      engine->Url3 = settings.Url3;
      return engine;
    };
    auto app = std::make_unique<TOXNApp>(shell, options);
    shell.SetApp(app.get());
    app->Start();
    if (app->Created()) {
      TAutoComplete autoComplete;
      TScopedInstall<TAutoComplete*> autoCompleteInstall = InstallAutoComplete(&autoComplete);
      app->OnUpdateDone = [&catalogue] { catalogue.OnUpdateDone(); };
      shell.WatchSecondStarts(instance);

      std::unique_ptr<QSocketNotifier> signals;
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) == 0) {
        signals = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
        QObject::connect(signals.get(), &QSocketNotifier::activated, [&app] {
          char byte = 0;
          [[maybe_unused]] ssize_t n = ::read(gSignalPipe[0], &byte, 1);
          UIBridge::Guarded(nullptr, [&app] { app->CloseAllViews(false, false); });
        });
        std::signal(SIGTERM, OnSignal);
        std::signal(SIGINT, OnSignal);
      }
      // A program whose master database failed has no window yet; without any it ends at once.
      if (app->ViewCount() > 0) result = QApplication::exec();
      std::signal(SIGTERM, SIG_DFL);
      std::signal(SIGINT, SIG_DFL);
      signals.reset();
      shell.DestroyViews();
    } else {
      result = 1;
    }
    shell.SetApp(nullptr);
    app.reset();
  }
  VXLib::FreeSettingsDB();
  return result;
}

}  // namespace
}  // namespace kv

int main(int argc, char** argv) {
  try {
    return kv::Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kvmain: %s\n", e.what());
    return 1;
  }
}
