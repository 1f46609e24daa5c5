// Warnings about failures the program survives (a stored record of an unknown class, a damaged line of a
// file it reads, a server request that failed, a timer's work that will be tried again): they go to one
// handler, standard error unless the program or a test installs another. Every layer reports through it;
// a warning names its source (the unit or operation that failed) before its message.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/ScopedInstall.h"
#include "core/ThreadSafety.h"

namespace kv {

using TWarningHandler = std::function<void(const std::string& text)>;

// Installs the handler for the scope's life; an empty one stands for standard error.
[[nodiscard]] TScopedInstall<TWarningHandler> InstallWarningHandler(TWarningHandler handler);
void Warning(const std::string& text);
// The warning "Source: Message".
void Warning(std::string_view source, std::string_view message);
// The message of the exception being handled (what() of a std::exception, else a fixed text); called only
// inside a catch block.
std::string CurrentExceptionMessage();

// A failure that is retried (a timer's work, a save that runs again) reported once rather than at every
// retry: Report passes a warning on only when its key has not gone out since it was last cleared (Clear,
// called when the work succeeds), so a permanent failure is reported once and a new one, or the same one
// after a success, again. The key is the warning's text, or one the caller gives where the text changes
// from one retry to the next (a file name with the time in it). At most kMaxDistinct keys go out between
// two Clears. Thread-safe.
class TRepeatedWarning {
 public:
  static constexpr size_t kMaxDistinct = 32;
  // Whether the warning went out.
  bool Report(std::string_view source, std::string_view message);
  bool Report(std::string_view key, std::string_view source, std::string_view message);
  void Clear();
  void Clear(std::string_view key);

 private:
  TMutex FLock;
  std::set<std::string, std::less<>> FReported KV_GUARDED_BY(FLock);
};

}  // namespace kv
