// The warning handler.
#include "core/Warnings.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace kv {

namespace {
// Holds the installed handler; while it is empty, Warning writes to standard error.
TMutex gWarningLock;
TWarningHandler gHandler KV_GUARDED_BY(gWarningLock);
}  // namespace

namespace {
// Swaps the handler under the lock and returns the one it replaced.
TWarningHandler ExchangeWarningHandler(TWarningHandler handler) noexcept {
  TMutexLock lock(gWarningLock);
  return std::exchange(gHandler, std::move(handler));
}
}  // namespace

TScopedInstall<TWarningHandler> InstallWarningHandler(TWarningHandler handler) {
  return TScopedInstall<TWarningHandler>(&ExchangeWarningHandler, std::move(handler));
}

void Warning(const std::string& text) {
  // The handler is copied under the lock and called after the lock is released, so a handler that
  // warns again or installs another handler does not run while the lock is held.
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

void Warning(std::string_view source, std::string_view message) {
  std::string text;
  text.append(source).append(": ").append(message);
  Warning(text);
}

std::string CurrentExceptionMessage() {
  try {
    // Rethrows the exception being handled; with none active, std::terminate is called.
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "nieznany błąd";
  }
}

bool TRepeatedWarning::Report(std::string_view source, std::string_view message) {
  std::string text;
  text.append(source).append(": ").append(message);
  return Report(text, source, message);
}

bool TRepeatedWarning::Report(std::string_view key, std::string_view source, std::string_view message) {
  {
    TMutexLock lock(FLock);
    // Once kMaxDistinct keys are held, even a new key is dropped until Clear, so this returns
    // false for it.
    if (FReported.size() >= kMaxDistinct || FReported.find(key) != FReported.end()) return false;
    FReported.emplace(key);
  }
  // The warning goes out after the lock is released.
  Warning(source, message);
  return true;
}

void TRepeatedWarning::Clear() {
  TMutexLock lock(FLock);
  FReported.clear();
}

void TRepeatedWarning::Clear(std::string_view key) {
  TMutexLock lock(FLock);
  if (auto it = FReported.find(key); it != FReported.end()) FReported.erase(it);
}

}  // namespace kv
