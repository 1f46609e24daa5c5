// KillRounds: the rounds of a kill test, made cheap. A helper process, forked while the test is still
// small, forks each round's worker, which runs the work until its step kills it; the test process, which
// grows with every round (the sanitizer keeps what was freed), is never copied again. Used by the
// updater's kill test and by the install's kill test of the update engine.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "updater/UlvendorInstall.h"

namespace ulv {

class TKillRounds {
 public:
  // work(step) runs in a worker process of its own for each round; it kills itself (SIGKILL) before its
  // step-th step and answers the exit status of a run that ended sooner.
  explicit TKillRounds(std::function<int(int step)> work) {
    if (::pipe(FAsk) != 0 || ::pipe(FTell) != 0) return;
    FHelper = ::fork();
    if (FHelper != 0) {
      ::close(FAsk[0]);
      ::close(FTell[1]);
      return;
    }
    ::close(FAsk[1]);
    ::close(FTell[0]);
    int step = 0;
    while (::read(FAsk[0], &step, sizeof step) == static_cast<ssize_t>(sizeof step)) {
      const pid_t worker = ::fork();
      if (worker == 0) ::_exit(work(step));
      int status = -1;
      ::waitpid(worker, &status, 0);
      if (::write(FTell[1], &status, sizeof status) != static_cast<ssize_t>(sizeof status)) break;
    }
    ::_exit(0);
  }
  ~TKillRounds() {
    if (FHelper <= 0) return;
    ::close(FAsk[1]);
    ::close(FTell[0]);
    ::waitpid(FHelper, nullptr, 0);
  }
  TKillRounds(const TKillRounds&) = delete;
  TKillRounds& operator=(const TKillRounds&) = delete;

  // Runs the round of step and answers the worker's wait status (-1 when the helper is gone).
  int Run(int step) {
    int status = -1;
    if (FHelper <= 0 || ::write(FAsk[1], &step, sizeof step) != static_cast<ssize_t>(sizeof step) ||
        ::read(FTell[0], &status, sizeof status) != static_cast<ssize_t>(sizeof status))
      return -1;
    return status;
  }
  static bool Killed(int status) { return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

  // A step hook that kills the process before its step-th step; its copies count together.
  static std::function<void()> KillBefore(int step) {
    return [step, steps = std::make_shared<int>(0)] {
      if (++*steps == step) ::raise(SIGKILL);
    };
  }
  // The install's step hook over such a step: it kills, and never fails an operation.
  static TStepHook AsStepHook(std::function<void()> step) {
    return [step = std::move(step)](TFileOp, const std::string&) {
      if (step) step();
      return 0;
    };
  }

 private:
  int FAsk[2] = {-1, -1};
  int FTell[2] = {-1, -1};
  pid_t FHelper = -1;
};

}  // namespace ulv
