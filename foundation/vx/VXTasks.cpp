// VXTasks: tasks, workers and the manager.
#include "vx/VXTasks.h"

#include <algorithm>

#include "core/Exceptions.h"
#include "core/Text.h"
#include "core/Warnings.h"

namespace kv {

void TVXTaskList::RemoveTask(TVXTask* task) {
  // Removes every occurrence of the task, not just the first.
  FItems.erase(std::remove(FItems.begin(), FItems.end(), task), FItems.end());
}

// ---------------------------------------------------------------------------------------------------
// TVXTask

TVXTask::~TVXTask() {
  // FManager is non-null only while a manager tracks the task. Forget drops it from that manager's
  // list and queue, so a queued task deleted before a worker takes it is never run.
  if (TVXTaskManager* manager = FManager.load()) manager->Forget(this);
}

void TVXTask::Run() {
  TVXTaskManager* manager = VXTasks::TaskManager();
  // Raised when StartTaskManager has not run yet or StopTaskManager has already freed the manager.
  if (!manager) throw Exception("TVXTask.Run: menedżer zadań nie działa.");
  Run(*manager);
}

void TVXTask::Run(TVXTaskManager& manager) {
  // The exchange lets only the first caller hand the task over, even when two threads call Run at
  // once.
  if (FStarted.exchange(true)) return;
  // Set before Submit, so a worker that picks the task up at once already sees its manager.
  FManager = &manager;
  manager.Submit(this);
}

void TVXTask::AddSubTask(TVXTask* task) {
  TMutexLock lock(FSubTasksCriticalSection);
  FSubTasks.AddTask(task);
}

TVXTask* TVXTask::GetSubTask(int index) {
  TMutexLock lock(FSubTasksCriticalSection);
  // An out-of-range index gives nullptr instead of indexing past the list.
  return index >= 0 && index < FSubTasks.TaskCount() ? FSubTasks.GetTask(index) : nullptr;
}

int TVXTask::GetSubTaskCount() {
  TMutexLock lock(FSubTasksCriticalSection);
  return FSubTasks.TaskCount();
}

std::vector<TVXTask*> TVXTask::GetSubTaskList() {
  TMutexLock lock(FSubTasksCriticalSection);
  std::vector<TVXTask*> out;
  // Copied under the lock, so the caller can walk the snapshot without holding it.
  for (int i = 0; i < FSubTasks.TaskCount(); ++i) out.push_back(FSubTasks.GetTask(i));
  return out;
}

void TVXTask::AddThreadVar(std::string_view name, std::unique_ptr<TObject> obj) {
  // Only while a worker runs the task. Otherwise obj is not moved and is freed on return.
  if (TVXThread* t = FThread.load()) t->AddThreadVar(name, std::move(obj));
}

TObject* TVXTask::GetThreadVar(std::string_view name) const {
  TVXThread* t = FThread.load();
  return t ? t->GetThreadVar(name) : nullptr;
}

void TVXTask::RemoveThreadVar(std::string_view name) {
  if (TVXThread* t = FThread.load()) t->RemoveThreadVar(name);
}

// ---------------------------------------------------------------------------------------------------
// TVXThread

void TVXThread::AddThreadVar(std::string_view name, std::unique_ptr<TObject> obj) {
  // Duplicates are allowed. The getter and RemoveThreadVar reach only the first entry of a name.
  FThreadVars.emplace_back(std::string(name), std::move(obj));
}

TObject* TVXThread::GetThreadVar(std::string_view name) const {
  for (const auto& [n, obj] : FThreadVars)
    if (AnsiSameText(n, name)) return obj.get();
  return nullptr;
}

void TVXThread::RemoveThreadVar(std::string_view name) {
  for (auto it = FThreadVars.begin(); it != FThreadVars.end(); ++it) {
    if (AnsiSameText(it->first, name)) {
      FThreadVars.erase(it);
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// TVXTaskManager

TVXTaskManager::TVXTaskManager(int threads) {
  // Only the worker records are made here. Their threads start when StartWorkers first gives each
  // one a task.
  for (int i = 0; i < threads; ++i) FThreads.push_back(std::make_unique<TVXThread>());
}

TVXTaskManager::~TVXTaskManager() {
  // Joins the workers first, so none of them can touch a task freed below.
  Stop();
  std::vector<TVXTask*> tasks;
  {
    TMutexLock lock(FTaskManagerCriticalSection);
    // Taken out under the lock and freed outside it. Clearing FManager first stops a task's
    // destructor from calling Forget on this dying manager.
    tasks = std::move(FTasks);
    FTasks.clear();
    FQueue.clear();
  }
  for (TVXTask* t : tasks) {
    t->FManager = nullptr;
    if (t->FFreeWhenDone) delete t;
  }
}

void TVXTaskManager::Stop() {
  {
    TMutexLock lock(FTaskManagerCriticalSection);
    FTerminating = true;
    // Notified while holding the lock, so a worker between testing its condition and waiting
    // cannot miss the wake-up.
    for (auto& w : FThreads) w->FWake.notify_all();
  }
  // Joined outside the lock, because a finishing worker must take the lock to see FTerminating.
  for (auto& w : FThreads)
    if (w->FThread.joinable()) w->FThread.join();
}

int TVXTaskManager::GetTaskCount() {
  TMutexLock lock(FTaskManagerCriticalSection);
  return static_cast<int>(FTasks.size());
}

int TVXTaskManager::ThreadsRunning() {
  TMutexLock lock(FTaskManagerCriticalSection);
  return FThreadsRunning;
}

void TVXTaskManager::Submit(TVXTask* task) {
  TMutexLock lock(FTaskManagerCriticalSection);
  // FTasks keeps every task that was handed over. FQueue holds only waiting tasks, and FTasksToRun
  // counts both waiting and running tasks.
  FTasks.push_back(task);
  FQueue.push_back(task);
  ++FTasksToRun;
  StartWorkers();
}

void TVXTaskManager::Forget(TVXTask* task) {
  TMutexLock lock(FTaskManagerCriticalSection);
  FTasks.erase(std::remove(FTasks.begin(), FTasks.end(), task), FTasks.end());
  const auto queued = std::find(FQueue.begin(), FQueue.end(), task);
  if (queued != FQueue.end()) {
    FQueue.erase(queued);
    // A waiting task that is forgotten still counts toward WaitForAllTasks, so the count drops and
    // waiters are woken when it reaches zero.
    if (--FTasksToRun == 0) FAllTasksDoneEvent.notify_all();
  }
}

void TVXTaskManager::StartWorkers() {
  // After Stop nothing starts. Queued tasks stay in the queue.
  if (FTerminating) return;
  for (auto& w : FThreads) {
    if (FQueue.empty()) return;
    // Busy workers are skipped, in pool order. With three workers where the first is busy and two
    // tasks are queued, the second and third workers take them.
    if (w->FRunning) continue;
    TVXTask* task = FQueue.front();
    FQueue.pop_front();
    w->FTask = task;
    w->FRunning = true;
    ++FThreadsRunning;
    task->FExecuting = true;
    // The thread is made on the worker's first task. Afterwards an idle worker is woken through
    // its own condition.
    if (!w->FHasBeenStarted) {
      w->FHasBeenStarted = true;
      TVXThread* worker = w.get();
      w->FThread = std::thread([this, worker] { WorkerLoop(*worker); });
    } else {
      w->FWake.notify_one();
    }
  }
}

void TVXTaskManager::Finished(TVXThread& worker, TVXTask* task) {
  --FThreadsRunning;
  worker.FRunning = false;
  worker.FTask = nullptr;
  task->FExecuting = false;
  task->FIsDone = true;
  ++FTasksDone;
  --FTasksToRun;
  // May give this same worker the next queued task, which the loop then runs without sleeping
  // because FTask is already set.
  StartWorkers();
  if (FTasksToRun == 0) FAllTasksDoneEvent.notify_all();
}

void TVXTaskManager::WorkerLoop(TVXThread& worker) {
  TMutexLock lock(FTaskManagerCriticalSection);
  for (;;) {
    while (!worker.FTask && !FTerminating) worker.FWake.wait(lock.Native());
    if (FTerminating) return;  // a task given but not begun stays unrun
    TVXTask* task = worker.FTask;
    // Unlocked while Execute runs, so Submit, other workers and the task's own calls to the
    // manager can proceed.
    lock.Unlock();
    // Lets the task's thread-variable calls reach this worker during Execute.
    task->FThread = &worker;
    try {
      task->Execute();
    } catch (const std::exception& e) {
      Warning(std::string("Zadanie w tle zakończyło się błędem: ") + e.what());
    } catch (...) {
      Warning("Zadanie w tle zakończyło się nieznanym błędem.");
    }
    task->FThread = nullptr;
    lock.Lock();
    Finished(worker, task);
  }
}

void TVXTaskManager::WaitForAllTasks() {
  TMutexLock lock(FTaskManagerCriticalSection);
  // The condition is tested under the lock the workers change it under, so no wake-up is missed.
  while (FTasksToRun > 0) FAllTasksDoneEvent.wait(lock.Native());
}

void TVXTaskManager::FreeDoneTasks() {
  std::vector<TVXTask*> freed;
  {
    TMutexLock lock(FTaskManagerCriticalSection);
    // Walks backwards, so each erase shifts only entries that have already been visited.
    for (size_t i = FTasks.size(); i-- > 0;) {
      TVXTask* t = FTasks[i];
      if (!t->FIsDone || !t->FFreeWhenDone) continue;
      FTasks.erase(FTasks.begin() + static_cast<std::ptrdiff_t>(i));
      t->FManager = nullptr;
      freed.push_back(t);
    }
  }
  // Deleted outside the lock. FManager was cleared, so the destructors do not call Forget.
  for (TVXTask* t : freed) delete t;
}

// ---------------------------------------------------------------------------------------------------
// The global manager

namespace {
std::unique_ptr<TVXTaskManager> gTaskManager;
}

void VXTasks::StartTaskManager(int threads) {
  // Later calls are ignored while a manager exists, and the first call's thread count is kept.
  if (!gTaskManager) gTaskManager = std::make_unique<TVXTaskManager>(threads);
}

void VXTasks::StopTaskManager() {
  // The workers end before the pointer goes: a running task reads it (TaskManager, TVXTask::Run).
  if (gTaskManager) gTaskManager->Stop();
  gTaskManager.reset();
}

TVXTaskManager* VXTasks::TaskManager() { return gTaskManager.get(); }

}  // namespace kv
