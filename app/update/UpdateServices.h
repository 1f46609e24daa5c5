// UpdateServices: the program's surroundings of the update engine: the libcurl HTTPS client, the
// libarchive 7-Zip unpacker and the launcher of the updater (an argument vector, no shell). The
// application object builds TAutoupdate with them; its windows supply the retry question.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/update/AutoUpdate.h"
#include "app/update/CurlHttpClient.h"

namespace kv {

// Starts the program at path (a regular file, never through a link) with arguments as its argument
// vector and this process's environment; when wait, waits up to timeoutMs for it to end and answers its
// exit status. A program still running after the wait is left running (Ended false).
TUpdaterRun LaunchUpdater(const std::string& path, const std::vector<std::string>& arguments, bool wait,
                          int timeoutMs = 40000);

// The engine's services of the program: a TCurlHttpClient with options for every fetch, Unpack7z,
// LaunchUpdater and the given retry question.
TAutoupdateServices ProgramUpdateServices(const TCurlHttpOptions& options,
                                          std::function<bool(const std::string&, const std::string&)> askRetry);

}  // namespace kv
