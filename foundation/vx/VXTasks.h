// VXTasks: background work on a fixed pool of worker threads. A task (TVXTask) is an object whose Execute
// runs once on a worker; the manager (TVXTaskManager) runs the tasks handed to it in submission order on
// the first idle worker. The program makes one global manager with 10 workers at start-up
// (VXTasks::StartTaskManager) and frees it at the end.
//
// States of a task: made -> queued (Run) -> executing (a worker took it) -> done. A worker never runs a
// finished task again, and Run on a task that was handed over before does nothing.
//
// Threads: the manager's state is guarded by its one lock; a task's sub-task list by its own lock. The
// thread variables of a worker belong to it: a task reaches them from its own Execute only.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/DateUtils.h"
#include "core/Object.h"
#include "core/ThreadSafety.h"

namespace kv {

class TVXTaskManager;
class TVXThread;
class TVXTask;

// Plain lists of tasks and workers; they own nothing.
class TVXTaskList {
 public:
  void AddTask(TVXTask* task) { FItems.push_back(task); }
  void RemoveTask(TVXTask* task);
  TVXTask* GetTask(int index) const { return FItems[static_cast<size_t>(index)]; }
  int TaskCount() const { return static_cast<int>(FItems.size()); }
  void ClearTasks() { FItems.clear(); }

 private:
  std::vector<TVXTask*> FItems;
};

class TVXTask : public TObject {
 public:
  // A task marked FreeWhenDone belongs to its manager once run: FreeDoneTasks (or the manager's end)
  // frees it. Other tasks belong to their maker.
  explicit TVXTask(bool freeWhenDone = false) : FFreeWhenDone(freeWhenDone) {}
  // Leaves its manager (a queued task is taken out of the queue).
  // REQUIRES: the task is not executing.
  ~TVXTask() override;
  TVXTask(const TVXTask&) = delete;
  TVXTask& operator=(const TVXTask&) = delete;

  // The work, run once on a worker. An exception it raises is reported as a warning.
  virtual void Execute() = 0;

  // Hands the task to the global manager (Exception when none was started), or to the given one; once:
  // later calls do nothing.
  void Run();
  void Run(TVXTaskManager& manager);
  // Sets the cancelled flag for the task's own code to read.
  void Cancel() { FCanceled = true; }
  bool Canceled() const { return FCanceled; }
  bool Started() const { return FStarted; }
  bool Executing() const { return FExecuting; }
  bool IsDone() const { return FIsDone; }
  bool FreeWhenDone() const { return FFreeWhenDone; }

  // Sub-tasks: a list of other tasks (not owned), under the task's own lock.
  void AddSubTask(TVXTask* task) KV_EXCLUDES(FSubTasksCriticalSection);
  TVXTask* GetSubTask(int index) KV_EXCLUDES(FSubTasksCriticalSection);
  int GetSubTaskCount() KV_EXCLUDES(FSubTasksCriticalSection);
  std::vector<TVXTask*> GetSubTaskList() KV_EXCLUDES(FSubTasksCriticalSection);
  void LockSubTaskList() KV_ACQUIRE(FSubTasksCriticalSection) { FSubTasksCriticalSection.lock(); }
  void UnlockSubTaskList() KV_RELEASE(FSubTasksCriticalSection) { FSubTasksCriticalSection.unlock(); }
  // These change nothing.
  void CancelSubTask(int) {}
  void StartSubTask(int) {}
  void CancelAllSubTasks() {}

  // The variables of the worker that runs the task (from Execute only); nothing (nullptr for the getter)
  // while the task is not running.
  void AddThreadVar(std::string_view name, std::unique_ptr<TObject> obj);
  TObject* GetThreadVar(std::string_view name) const;
  void RemoveThreadVar(std::string_view name);

  // For subclasses; the unit does not set them.
  TDateTime FStartDateTime = 0;
  TDateTime FExecutionTime = 0;

 private:
  friend class TVXTaskManager;

  std::atomic<bool> FStarted{false};
  std::atomic<bool> FCanceled{false};
  std::atomic<bool> FExecuting{false};
  std::atomic<bool> FIsDone{false};
  const bool FFreeWhenDone;
  std::atomic<TVXThread*> FThread{nullptr};          // the worker, while it runs the task
  std::atomic<TVXTaskManager*> FManager{nullptr};    // set by Run, cleared when the manager lets it go
  TMutex FSubTasksCriticalSection;
  TVXTaskList FSubTasks KV_GUARDED_BY(FSubTasksCriticalSection);
};

// One worker. Its thread starts when it is first given a task and then sleeps while it has none.
class TVXThread {
 public:
  TVXThread() = default;
  ~TVXThread() = default;  // frees its variables; the manager has joined the thread
  TVXThread(const TVXThread&) = delete;
  TVXThread& operator=(const TVXThread&) = delete;

  // Named objects owned by the worker (from its own thread only).
  void AddThreadVar(std::string_view name, std::unique_ptr<TObject> obj);
  // The first object of that name (letters in any case); nullptr when absent.
  TObject* GetThreadVar(std::string_view name) const;
  // Frees that object and removes its entry.
  void RemoveThreadVar(std::string_view name);
  bool HasBeenStarted() const { return FHasBeenStarted; }

 private:
  friend class TVXTaskManager;
  std::thread FThread;
  TVXTask* FTask = nullptr;  // guarded by the manager's lock
  bool FRunning = false;     // guarded by the manager's lock
  bool FHasBeenStarted = false;
  std::condition_variable FWake;
  std::vector<std::pair<std::string, std::unique_ptr<TObject>>> FThreadVars;
};

class TVXTaskManager {
 public:
  explicit TVXTaskManager(int threads);
  // Stop, then frees the tasks marked FreeWhenDone and lets the others go.
  ~TVXTaskManager();
  TVXTaskManager(const TVXTaskManager&) = delete;
  TVXTaskManager& operator=(const TVXTaskManager&) = delete;

  // Every task handed over and not freed.
  int GetTaskCount() KV_EXCLUDES(FTaskManagerCriticalSection);
  int ThreadsCount() const { return static_cast<int>(FThreads.size()); }
  int ThreadsRunning() KV_EXCLUDES(FTaskManagerCriticalSection);
  // Returns when no task is waiting or running (at once when there is none).
  void WaitForAllTasks() KV_EXCLUDES(FTaskManagerCriticalSection);
  // Frees, from the last to the first, every task that is done and marked FreeWhenDone.
  void FreeDoneTasks() KV_EXCLUDES(FTaskManagerCriticalSection);
  void CancelAllTasks() {}  // changes nothing
  // Asks every started worker to end (a task it runs finishes first; queued tasks, and tasks handed over
  // from now on, do not start) and waits for them. The manager stays usable for tasks that are running:
  // an owner stops it before it lets its pointer to the manager go (VXTasks::StopTaskManager).
  // REQUIRES: not called on a worker.
  void Stop() KV_EXCLUDES(FTaskManagerCriticalSection);

 private:
  friend class TVXTask;
  void Submit(TVXTask* task) KV_EXCLUDES(FTaskManagerCriticalSection);
  void Forget(TVXTask* task) KV_EXCLUDES(FTaskManagerCriticalSection);
  // Gives waiting tasks to idle workers, in pool order.
  void StartWorkers() KV_REQUIRES(FTaskManagerCriticalSection);
  void WorkerLoop(TVXThread& worker) KV_EXCLUDES(FTaskManagerCriticalSection);
  void Finished(TVXThread& worker, TVXTask* task) KV_REQUIRES(FTaskManagerCriticalSection);

  TMutex FTaskManagerCriticalSection;
  std::vector<std::unique_ptr<TVXThread>> FThreads;  // fixed after construction
  int FThreadsRunning KV_GUARDED_BY(FTaskManagerCriticalSection) = 0;
  std::vector<TVXTask*> FTasks KV_GUARDED_BY(FTaskManagerCriticalSection);  // in submission order
  std::deque<TVXTask*> FQueue KV_GUARDED_BY(FTaskManagerCriticalSection);   // waiting, in submission order
  int FTasksToRun KV_GUARDED_BY(FTaskManagerCriticalSection) = 0;           // waiting or running
  int FTasksDone KV_GUARDED_BY(FTaskManagerCriticalSection) = 0;
  bool FTerminating KV_GUARDED_BY(FTaskManagerCriticalSection) = false;
  std::condition_variable FAllTasksDoneEvent;
};

namespace VXTasks {
// The global manager: made at start-up, freed at the end (stopped first, so a task still running reaches
// it through TaskManager and TVXTask::Run until its worker has ended); nullptr before and after.
void StartTaskManager(int threads = 10);
void StopTaskManager();
TVXTaskManager* TaskManager();
}  // namespace VXTasks

}  // namespace kv
