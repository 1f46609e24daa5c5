// Warnings about damage the program survives (a stored record of an unknown class, a damaged line of a
// file it reads): they go to one handler, standard error unless the program or a test installs another.
#pragma once

#include <functional>
#include <string>

namespace kv {

using TWarningHandler = std::function<void(const std::string& text)>;

// Installs the handler; an empty one restores standard error. Returns the previous handler.
TWarningHandler SetWarningHandler(TWarningHandler handler);
void Warning(const std::string& text);

}  // namespace kv
