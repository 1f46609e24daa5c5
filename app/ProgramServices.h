// The services the program's windows give the layers below them, installed by kvmain for its run once the
// domain is registered: the Qt report painting, the workspaces' message boxes (TWSWindows), the list
// windows (TListWindows), and the settings store the look-up windows keep their size and lists in
// (VXLib::SettingsDB()). RegisterProgramWindowClass is the windowing side's maker of the window classes the
// domain names at its registration (TProgramRegistration's registrar). The program tests start over these.
#pragma once

#include <string>

#include "core/ScopedInstall.h"
#include "reports/drawing/PagePainter.h"
#include "windows/ListWindows.h"
#include "windows/WSWindows.h"

namespace kv {

class TSQLParamsOxnara;

// Makes the window class creatable by its name: the domain names its eight look-up windows
// (CreateLookUpForm, windows/LookUpFrm.h); a name that is no look-up window raises OXNException.
void RegisterProgramWindowClass(const std::string& className);

// The installs for the program's run. REQUIRES: a QApplication and the data folder in place (the settings
// store opens in it); VXLib::FreeSettingsDB only after this object is gone.
class TProgramServices {
 public:
  TProgramServices();
  TProgramServices(const TProgramServices&) = delete;
  TProgramServices& operator=(const TProgramServices&) = delete;

 private:
  TQtReportPainting FPainting;
  TWSWindows FWSWindows;
  TScopedInstall<IWSUserInterface*> FWSWindowsInstall;
  TListWindows FListWindows;
  TScopedInstall<IListWindows*> FListWindowsInstall;
  TScopedInstall<TSQLParamsOxnara*> FLookUpSettings;
};

}  // namespace kv
