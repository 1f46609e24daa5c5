// The installed application object.
#include "core/AppHost.h"

#include <atomic>

namespace kv {

namespace {
std::atomic<IOXNApp*> gApp{nullptr};
}

IOXNApp* OXNApp() { return gApp.load(); }
void SetOXNApp(IOXNApp* app) { gApp.store(app); }

}  // namespace kv
