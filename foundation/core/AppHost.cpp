// The installed application object.
#include "core/AppHost.h"

#include <atomic>

namespace kv {

namespace {
std::atomic<IOXNApp*> gApp{nullptr};
// Swaps in the new object and returns the one it replaces; InstallOXNApp hands this swap to
// TScopedInstall.
IOXNApp* ExchangeOXNApp(IOXNApp* app) noexcept { return gApp.exchange(app); }
}  // namespace

IOXNApp* OXNApp() { return gApp.load(); }
TScopedInstall<IOXNApp*> InstallOXNApp(IOXNApp* app) { return TScopedInstall<IOXNApp*>(&ExchangeOXNApp, app); }

}  // namespace kv
