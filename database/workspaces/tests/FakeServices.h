// Fakes of the services workspaces call (workspaces/Services.h) for tests: a user interface that records
// every message window and answers as told, and an application object whose definitions database is the
// root space's (or a file of the test's) and whose windows close or refuse as told. TFakeServicesScope
// installs both for its lifetime. Other libraries' tests include "workspaces/tests/FakeServices.h".
#pragma once

#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/OXNFailures.h"
#include "sql/SQLite.h"
#include "workspaces/RootSpace.h"
#include "workspaces/Services.h"

namespace kv::test {

class TFakeUserInterface : public IWSUserInterface {
 public:
  struct TShown {
    std::string Header;
    std::string Message;
    TInfoButtons Buttons;
    TInfoPicture Picture;
  };
  std::vector<TShown> Shown;
  std::vector<std::string> UpdateFailures;  // the exceptions' texts
  std::vector<std::string> ErrorBoxes;      // caption + ": " + text
  TDialogResult Answer = TDialogResult::drOK;
  // What the user does in the configuration window (the settings node is the root space's).
  std::function<void(TBaseDBTree&, OXNClientSettings&, bool)> OnConfigForm;
  int ConfigFormsShown = 0;

  TDialogResult ShowInfo(TBaseDBTree*, const std::string& header, const std::string& message, TInfoButtons buttons,
                         TInfoPicture picture, bool) override {
    Shown.push_back({header, message, buttons, picture});
    return Answer;
  }
  int ShowInfoUpdateFailed(TBaseDBTree*, const OXNUpdateFailedException& e, bool) override {
    UpdateFailures.push_back(e.what());
    return 1;
  }
  void ShowErrorBox(const std::string& text, const std::string& caption) override {
    ErrorBoxes.push_back(caption + ": " + text);
  }
  void ShowConfigForm(TBaseDBTree& configuration, OXNClientSettings& settings, bool showVATOnly) override {
    ++ConfigFormsShown;
    if (OnConfigForm) OnConfigForm(configuration, settings, showVATOnly);
  }
  std::vector<std::string> Headers() const {
    std::vector<std::string> out;
    for (const TShown& s : Shown) out.push_back(s.Header);
    return out;
  }
};

class TFakeApplication : public IWSApplication {
 public:
  TWSClientRootSpace* Root = nullptr;
  // Without a root space: the definitions database file ("" or a missing file: none) and the model.
  std::string DefsPath;
  OXNAppModel Model = amSingleLocal;
  bool WindowsClose = true;
  int CloseAllDBFormsCalls = 0;
  int DefsOpened = 0;
  int DefsClosed = 0;

  TSQLiteDatabase* GetDefsDatabase() override {
    ++DefsOpened;
    if (Root) return Root->GetDefsDatabase();
    if (!FDefs && !DefsPath.empty() && ::access(DefsPath.c_str(), F_OK) == 0)
      FDefs = std::make_unique<TSQLiteDatabase>(DefsPath);
    return FDefs.get();
  }
  void CloseDefsDatabase() override {
    ++DefsClosed;
    if (Root) Root->CloseDefsDatabase();
    FDefs.reset();
  }
  OXNAppModel GetAppModel() override { return Root ? Root->AppModel() : Model; }
  TWSClientRootSpace* RootWorkSpace() override { return Root; }
  bool CanCloseApp(bool) override { return WindowsClose; }
  void CloseAllDBForms(bool, bool) override { ++CloseAllDBFormsCalls; }

 private:
  std::unique_ptr<TSQLiteDatabase> FDefs;
};

// Installs the fakes while it lives.
struct TFakeServicesScope {
  TFakeUserInterface UI;
  TFakeApplication App;
  TScopedInstall<IWSUserInterface*> UIInstall = InstallWSUserInterface(&UI);
  TScopedInstall<IWSApplication*> AppInstall = InstallWSApplication(&App);
};

}  // namespace kv::test
