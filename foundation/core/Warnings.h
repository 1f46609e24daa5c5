// Warnings about damage the program survives (a stored record of an unknown class, a damaged line of a
// file it reads): they go to one handler, standard error unless the program or a test installs another.
#pragma once

#include <functional>
#include <string>

#include "core/ScopedInstall.h"

namespace kv {

using TWarningHandler = std::function<void(const std::string& text)>;

// Installs the handler for the scope's life; an empty one stands for standard error.
[[nodiscard]] TScopedInstall<TWarningHandler> InstallWarningHandler(TWarningHandler handler);
void Warning(const std::string& text);

}  // namespace kv
