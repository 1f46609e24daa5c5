/*
 * Starts the updater as a child process with posix_spawn, without a shell, and when asked polls
 * for its end until a deadline. It also assembles the engine's services from the curl client, the
 * 7-Zip unpacker and that launcher.
 */
#include "app/update/UpdateServices.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/update/ArchiveUnpacker.h"

extern char** environ;

namespace kv {

TUpdaterRun LaunchUpdater(const std::string& path, const std::vector<std::string>& arguments, bool wait,
                          int timeoutMs) {
  TUpdaterRun run;
  struct stat st {};
  // A missing path, a link or anything other than a regular file leaves run not started.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return run;
  std::vector<char*> argv;
  // argv[0] is the path itself; the pointers point into path and arguments, which outlive the
  // spawn call.
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return run;
  run.Started = true;
  if (!wait) return run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      run.Ended = true;
      // A death by signal is reported as 128 plus the signal number, the shell convention.
      run.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return run;
    }
    // A waitpid error or the deadline ends the wait with Ended false; the child keeps running and
    // is not reaped here.
    if (done < 0 || std::chrono::steady_clock::now() >= deadline) return run;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TAutoupdateServices ProgramUpdateServices(const TCurlHttpOptions& options,
                                          std::function<bool(const std::string&, const std::string&)> askRetry) {
  TAutoupdateServices services;
  services.NewClient = [options]() -> std::unique_ptr<TUpdateHttpClient> {
    return std::make_unique<TCurlHttpClient>(options);
  };
  services.AskRetry = std::move(askRetry);
  services.Unpack = &Unpack7z;
  // The lambda leaves out the timeout, so the engine always gets LaunchUpdater's default.
  services.Launch = [](const std::string& path, const std::vector<std::string>& arguments, bool wait) {
    return LaunchUpdater(path, arguments, wait);
  };
  return services;
}

}  // namespace kv
