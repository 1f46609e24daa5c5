// The program's window services (ProgramServices.h).
#include "app/ProgramServices.h"

#include "sql/SQLStorageParams.h"
#include "vx/VXLibSettings.h"
#include "windows/LookUpFrm.h"

namespace kv {

void RegisterProgramWindowClass(const std::string& className) { RegisterLookUpFormClass(className); }

TProgramServices::TProgramServices()
    : FPainting(InstallQtReportPainting()),
      FWSWindowsInstall(InstallWSUserInterface(&FWSWindows)),
      FListWindowsInstall(InstallListWindows(&FListWindows)),
      FLookUpSettings(InstallLookUpSettingsStore(&VXLib::SettingsDB())) {}

}  // namespace kv
