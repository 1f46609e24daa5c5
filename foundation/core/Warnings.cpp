// The warning handler.
#include "core/Warnings.h"

#include <cstdio>
#include <utility>

#include "core/ThreadSafety.h"

namespace kv {

namespace {
TMutex gWarningLock;
TWarningHandler gHandler KV_GUARDED_BY(gWarningLock);
}  // namespace

namespace {
TWarningHandler ExchangeWarningHandler(TWarningHandler handler) noexcept {
  TMutexLock lock(gWarningLock);
  return std::exchange(gHandler, std::move(handler));
}
}  // namespace

TScopedInstall<TWarningHandler> InstallWarningHandler(TWarningHandler handler) {
  return TScopedInstall<TWarningHandler>(&ExchangeWarningHandler, std::move(handler));
}

void Warning(const std::string& text) {
  TWarningHandler handler;
  {
    TMutexLock lock(gWarningLock);
    handler = gHandler;
  }
  if (handler)
    handler(text);
  else
    std::fprintf(stderr, "Kalvor: %s\n", text.c_str());
}

}  // namespace kv
