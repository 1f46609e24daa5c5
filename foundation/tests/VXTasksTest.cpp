// VXTasks: tasks run on a fixed pool of workers in submission order, once each; the wait for all tasks.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <future>

#include "core/Exceptions.h"
#include "core/Warnings.h"
#include "vx/VXTasks.h"

namespace kv {
namespace {
using namespace std::chrono_literals;

// Shared state of the test tasks: the order in which they started and a gate they wait at.
struct Board {
  TMutex Lock;
  std::condition_variable Changed;
  std::vector<int> Started KV_GUARDED_BY(Lock);
  int Released KV_GUARDED_BY(Lock) = 0;  // tasks with a number below this may finish

  void WaitStarted(size_t n) {
    TMutexLock lock(Lock);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (Started.size() < n)
      if (Changed.wait_until(lock.Native(), deadline) == std::cv_status::timeout) FAIL() << "tasks did not start";
  }
  std::vector<int> StartedNow() {
    TMutexLock lock(Lock);
    return Started;
  }
  void Release(int below) {
    TMutexLock lock(Lock);
    Released = below;
    Changed.notify_all();
  }
};

class GatedTask : public TVXTask {
 public:
  GatedTask(Board& board, int number, bool freeWhenDone = false)
      : TVXTask(freeWhenDone), FBoard(board), FNumber(number) {}
  void Execute() override {
    TMutexLock lock(FBoard.Lock);
    FBoard.Started.push_back(FNumber);
    FBoard.Changed.notify_all();
    while (FNumber >= FBoard.Released) FBoard.Changed.wait(lock.Native());
  }

 private:
  Board& FBoard;
  int FNumber;
};

TEST(VXTasks, TwelveTasksOnTenWorkersRunInSubmissionOrder) {
  Board board;
  TVXTaskManager manager(10);
  std::vector<std::unique_ptr<GatedTask>> tasks;
  for (int i = 0; i < 12; ++i) tasks.push_back(std::make_unique<GatedTask>(board, i));
  for (auto& t : tasks) t->Run(manager);
  tasks[3]->Run(manager);  // a task handed over again is not queued again
  EXPECT_EQ(manager.GetTaskCount(), 12);
  board.WaitStarted(10);
  std::this_thread::sleep_for(20ms);  // time for a wrong eleventh start to show
  std::vector<int> first = board.StartedNow();
  ASSERT_EQ(first.size(), 10u);
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(manager.ThreadsRunning(), 10);
  EXPECT_FALSE(tasks[10]->Executing());
  board.Release(1);  // one worker becomes free: the eleventh task starts, not the twelfth
  board.WaitStarted(11);
  EXPECT_EQ(board.StartedNow().back(), 10);
  board.Release(100);
  manager.WaitForAllTasks();
  EXPECT_EQ(board.StartedNow().size(), 12u);
  for (auto& t : tasks) EXPECT_TRUE(t->IsDone());
  EXPECT_EQ(manager.ThreadsRunning(), 0);
}

// The wait tested the queue and then waited for a pulse; a last task ending in between left it waiting.
TEST(VXTasks, WaitForAllTasksReturnsWhenTheLastTaskEndsJustBeforeTheWait) {
  struct Quick : TVXTask {
    void Execute() override {}
  };
  TVXTaskManager manager(2);
  manager.WaitForAllTasks();  // nothing submitted: at once
  auto done = std::async(std::launch::async, [&] {
    for (int i = 0; i < 2000; ++i) {
      Quick t;
      t.Run(manager);
      manager.WaitForAllTasks();
      EXPECT_TRUE(t.IsDone());
    }
  });
  ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
}

TEST(VXTasks, ThreadVariablesBelongToTheRunningWorker) {
  struct UsesVars : TVXTask {
    bool SawOwn = false, GoneAfterRemove = false;
    void Execute() override {
      AddThreadVar("Cache", std::make_unique<TObject>());
      SawOwn = GetThreadVar("CACHE") != nullptr;
      RemoveThreadVar("cache");
      GoneAfterRemove = GetThreadVar("Cache") == nullptr;
    }
  };
  TVXTaskManager manager(1);
  UsesVars t;
  EXPECT_EQ(t.GetThreadVar("Cache"), nullptr);  // not running
  t.Run(manager);
  manager.WaitForAllTasks();
  EXPECT_TRUE(t.SawOwn);
  EXPECT_TRUE(t.GoneAfterRemove);
}

TEST(VXTasks, DoneTasksMarkedFreeWhenDoneAreFreedAndFailuresReported) {
  struct Fails : TVXTask {
    using TVXTask::TVXTask;
    void Execute() override { throw Exception("boom"); }
  };
  std::vector<std::string> warnings;
  TScopedInstall<TWarningHandler> handler = InstallWarningHandler([&](const std::string& w) { warnings.push_back(w); });
  Board board;
  board.Release(100);
  {
    TVXTaskManager manager(2);
    (new Fails(true))->Run(manager);
    (new GatedTask(board, 1, true))->Run(manager);
    GatedTask kept(board, 2);
    kept.Run(manager);
    manager.WaitForAllTasks();
    EXPECT_EQ(manager.GetTaskCount(), 3);
    manager.FreeDoneTasks();
    EXPECT_EQ(manager.GetTaskCount(), 1);
    // Queued tasks that never start are freed with the manager when they are its own.
    board.Release(0);
    (new GatedTask(board, 5, true))->Run(manager);
    (new GatedTask(board, 6, true))->Run(manager);
    (new GatedTask(board, 7, true))->Run(manager);
    board.WaitStarted(4);
    board.Release(100);
  }
  handler.Reset();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("boom"), std::string::npos);
}

TEST(VXTasks, SubTasksAndTheGlobalManager) {
  struct Quick : TVXTask {
    void Execute() override {}
  };
  Quick parent, a, b;
  parent.AddSubTask(&a);
  parent.AddSubTask(&b);
  EXPECT_EQ(parent.GetSubTaskCount(), 2);
  EXPECT_EQ(parent.GetSubTask(1), &b);
  EXPECT_EQ(parent.GetSubTask(2), nullptr);
  EXPECT_THROW(parent.Run(), Exception);  // no global manager
  VXTasks::StartTaskManager();
  EXPECT_EQ(VXTasks::TaskManager()->ThreadsCount(), 10);
  a.Run();
  VXTasks::TaskManager()->WaitForAllTasks();
  EXPECT_TRUE(a.IsDone());
  VXTasks::StopTaskManager();
}

// The global manager was let go before its workers ended: a task still running found no manager, and a
// follow-up task it handed over raised "menedżer zadań nie działa".
TEST(VXTasks, ATaskRunningWhileTheGlobalManagerStopsStillHandsOverFollowUps) {
  struct Quick : TVXTask {
    using TVXTask::TVXTask;
    void Execute() override {}
  };
  struct HandsOver : TVXTask {
    std::atomic<bool> Started{false};
    std::atomic<int> HandedOver{0};
    std::string Failure;
    void Execute() override {
      Started = true;
      // Long enough for the stop to begin while this task runs; the follow-ups belong to the manager.
      const auto end = std::chrono::steady_clock::now() + 200ms;
      while (std::chrono::steady_clock::now() < end) {
        auto next = std::make_unique<Quick>(true);
        try {
          next->Run();
        } catch (const Exception& e) {
          Failure = e.what();
          return;
        }
        next.release();
        ++HandedOver;
        std::this_thread::sleep_for(1ms);
      }
    }
  };
  HandsOver task;
  VXTasks::StartTaskManager(2);
  task.Run();
  while (!task.Started) std::this_thread::yield();
  VXTasks::StopTaskManager();
  EXPECT_EQ(VXTasks::TaskManager(), nullptr);
  EXPECT_TRUE(task.IsDone());
  EXPECT_EQ(task.Failure, "");
  EXPECT_GT(task.HandedOver, 0);
}

}  // namespace
}  // namespace kv
