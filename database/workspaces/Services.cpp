// The installed user-interface and application services of the workspaces (Services.h).
#include "workspaces/Services.h"

#include <utility>

namespace kv {

namespace {

// No window can be made: every message answers drCancel, the configuration window shows nothing.
class TNoUserInterface final : public IWSUserInterface {
 public:
  TDialogResult ShowInfo(TBaseDBTree*, const std::string&, const std::string&, TInfoButtons, TInfoPicture,
                         bool) override {
    // Every message counts as cancelled, so a caller that asks a question takes its refusal path.
    return TDialogResult::drCancel;
  }
  int ShowInfoUpdateFailed(TBaseDBTree*, const OXNUpdateFailedException&, bool) override { return 1; }
  void ShowErrorBox(const std::string&, const std::string&) override {}
  void ShowConfigForm(TBaseDBTree&, OXNClientSettings&, bool) override {}
};

// Answers for WSUserInterface when nothing is installed, so callers always get a reference.
TNoUserInterface gNoUserInterface;
IWSUserInterface* gUserInterface = nullptr;
IWSApplication* gApplication = nullptr;

// std::exchange puts the new service in place and returns the one it replaced.
IWSUserInterface* ExchangeUserInterface(IWSUserInterface* ui) noexcept { return std::exchange(gUserInterface, ui); }
IWSApplication* ExchangeApplication(IWSApplication* app) noexcept { return std::exchange(gApplication, app); }

}  // namespace

TScopedInstall<IWSUserInterface*> InstallWSUserInterface(IWSUserInterface* ui) {
  return TScopedInstall<IWSUserInterface*>(&ExchangeUserInterface, ui);
}
// When nullptr is installed, or nothing at all, calls fall back to the window-less default.
IWSUserInterface& WSUserInterface() { return gUserInterface ? *gUserInterface : gNoUserInterface; }
TScopedInstall<IWSApplication*> InstallWSApplication(IWSApplication* app) {
  return TScopedInstall<IWSApplication*>(&ExchangeApplication, app);
}
// Unlike the user interface there is no default, so callers must check for nullptr.
IWSApplication* WSApplication() { return gApplication; }

}  // namespace kv
