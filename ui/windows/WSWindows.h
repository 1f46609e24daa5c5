// TWSWindows: the program's answers to what the workspaces and the root space ask of the windows
// (workspaces/Services.h): the message box (dbforms/InfoFrm.h) for ShowInfo and update failures, the
// system error box, and the configuration window (windows/ConfigFrm.h). The program installs one for its
// life with InstallWSUserInterface; the window tests call it under a scripted modal hook.
#pragma once

#include <string>

#include "workspaces/Services.h"

namespace kv {

class TWSWindows : public IWSUserInterface {
 public:
  TDialogResult ShowInfo(TBaseDBTree* database, const std::string& header, const std::string& message,
                         TInfoButtons buttons, TInfoPicture picture, bool forceTrueModal) override;
  int ShowInfoUpdateFailed(TBaseDBTree* database, const OXNUpdateFailedException& e, bool forceTrueModal) override;
  void ShowErrorBox(const std::string& text, const std::string& caption) override;
  // The configuration window on the settings node, truly modal; it saves through its own node set when
  // the user saves, and is freed when it closes.
  void ShowConfigForm(TBaseDBTree& configuration, OXNClientSettings& settings, bool showVATOnly) override;
};

}  // namespace kv
