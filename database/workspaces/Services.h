// What workspaces and the root space ask of the layers above them: the user interface (message windows,
// the configuration window) and the application object (the definitions database, the application model,
// the root space, closing the database windows). The program installs its own; tests install the fakes of
// workspaces/tests/FakeServices.h. Without an installed service the defaults answer as if no window could
// be made (ShowInfo drCancel) and no application object existed.
#pragma once

#include <cstdint>
#include <string>

#include "core/ScopedInstall.h"
#include "workspaces/DialogResult.h"

namespace kv {

class OXNUpdateFailedException;
class TBaseDBTree;
class TSQLiteDatabase;
class TWSClientRootSpace;

// Where the master database lives.
enum OXNAppModel : uint16_t {
  amSingleLocal,
  amSingleServerSingleDatabase,
  amSingleServerMultiDatabase,
  amMultiServer
};

// The pressed button of a message window (workspaces/DialogResult.h); drCancel when no window was made.
enum class TInfoButtons { OK, YesNo };
// The picture of a message window.
enum TInfoPicture { ipStop = 0, ipInformation = 1, ipExclamation = 2, ipHelp = 3 };

class OXNClientSettings;

class IWSUserInterface {
 public:
  virtual ~IWSUserInterface() = default;
  // The program's message window: Header, Message (HTML allowed, "<br>" breaks a line), buttons, picture.
  virtual TDialogResult ShowInfo(TBaseDBTree* database, const std::string& header, const std::string& message,
                                 TInfoButtons buttons, TInfoPicture picture, bool forceTrueModal) = 0;
  // An update failure in the information window ("Informacja"); the exception is not raised further.
  virtual int ShowInfoUpdateFailed(TBaseDBTree* database, const OXNUpdateFailedException& e, bool forceTrueModal) = 0;
  // The system message box with the error icon.
  virtual void ShowErrorBox(const std::string& text, const std::string& caption) = 0;
  // The configuration window ("Konfiguracja") on the settings node of the configuration tree, truly modal;
  // with ShowVATOnly its pages of updates, reports and single database are hidden. The window edits the
  // node through a node set of its own and saves it when the user accepts.
  virtual void ShowConfigForm(TBaseDBTree& configuration, OXNClientSettings& settings, bool showVATOnly) = 0;
};

class IWSApplication {
 public:
  virtual ~IWSApplication() = default;
  // The definitions database of the root space, opened on first use; nullptr when it cannot be opened.
  virtual TSQLiteDatabase* GetDefsDatabase() = 0;
  virtual void CloseDefsDatabase() = 0;
  virtual OXNAppModel GetAppModel() = 0;
  virtual TWSClientRootSpace* RootWorkSpace() = 0;
  // Asks every open database window whether it can be closed; false when one refuses.
  virtual bool CanCloseApp(bool dontAskUser) = 0;
  // Closes every open database window, the last opened first; Force skips asking.
  virtual void CloseAllDBForms(bool force, bool afterDBFailure) = 0;
};

// The installed services (nullptr: the defaults). Installed by the program for its life and by tests.
[[nodiscard]] TScopedInstall<IWSUserInterface*> InstallWSUserInterface(IWSUserInterface* ui);
IWSUserInterface& WSUserInterface();
[[nodiscard]] TScopedInstall<IWSApplication*> InstallWSApplication(IWSApplication* app);
// nullptr when no application object exists.
IWSApplication* WSApplication();

}  // namespace kv
