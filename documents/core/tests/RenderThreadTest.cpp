// The page render thread over a fake view: the order pages are rendered in, the wait for one page, a size
// change, a render loop that has ended, and two views rendering at once.
#include "documents/core/RenderThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

namespace kv {
namespace {

// A view of pages whose rendering records the order, can be held at a gate, and can fail.
class TFakeView : public IRenderTarget {
 public:
  explicit TFakeView(int pages) : FPages(pages) {}

  int RenderPageCount() override { return FPages; }
  void RenderPageToCache(int index, int width, int height) override {
    {
      std::unique_lock<std::mutex> lock(FMutex);
      ++FEntered;
      FGateCondition.notify_all();
      FGateCondition.wait(lock, [&] { return FGateOpen; });
      if (FFailOnThread.count(index) && std::this_thread::get_id() != FCaller)
        throw std::runtime_error("engine failure");
      FOrder.push_back(index);
      FRenderedOn[index] = std::this_thread::get_id();
      FCache[index] = {width, height};
    }
    FGateCondition.notify_all();
  }
  bool IsPageCached(int index, int width, int height) override {
    std::lock_guard<std::mutex> lock(FMutex);
    if (FNoBackground.count(index)) return true;
    auto it = FCache.find(index);
    return it != FCache.end() && it->second == std::pair(width, height);
  }

  void CloseGate() {
    std::lock_guard<std::mutex> lock(FMutex);
    FGateOpen = false;
  }
  void OpenGate() {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FGateOpen = true;
    }
    FGateCondition.notify_all();
  }
  std::vector<int> Order() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FOrder;
  }
  // Blocks until the thread has begun n renderings.
  void AwaitEntered(int n) {
    std::unique_lock<std::mutex> lock(FMutex);
    FGateCondition.wait(lock, [&] { return FEntered >= n; });
  }
  // Blocks until n pages are rendered.
  void AwaitRendered(size_t n) {
    std::unique_lock<std::mutex> lock(FMutex);
    FGateCondition.wait(lock, [&] { return FOrder.size() >= n; });
  }

  const int FPages;
  std::mutex FMutex;
  std::condition_variable FGateCondition;
  bool FGateOpen = true;
  int FEntered = 0;
  std::vector<int> FOrder;
  std::map<int, std::pair<int, int>> FCache;
  std::map<int, std::thread::id> FRenderedOn;
  std::set<int> FNoBackground, FFailOnThread;
  std::thread::id FCaller = std::this_thread::get_id();
};

// Waits (a bounded while) until the thread's awaited page is set, then opens the gate.
void OpenWhenWaiting(TRenderThread& thread, TFakeView& view) {
  for (int i = 0; i < 2000 && thread.WaitingForPage() == -1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  view.OpenGate();
}

TEST(RenderThreadTest, TheWaitedPageIsRenderedBeforeTheQueuedOnes) {
  TFakeView view(6);
  TRenderThread thread(view);
  thread.SetBitmapSize(100, 140);
  view.CloseGate();
  thread.RenderPage(0, false);
  view.AwaitEntered(1);  // page 0 is held at the gate
  thread.RenderPage(1, false);
  thread.RenderPage(2, false);
  std::thread opener(OpenWhenWaiting, std::ref(thread), std::ref(view));
  thread.WaitForPage(4);
  opener.join();
  EXPECT_TRUE(view.IsPageCached(4, 100, 140));
  view.AwaitRendered(4);
  EXPECT_EQ(view.Order(), (std::vector<int>{0, 4, 1, 2}));
  EXPECT_EQ(thread.WaitingForPage(), -1);
}

TEST(RenderThreadTest, AWaitedPageAlreadyQueuedKeepsItsPlace) {
  TFakeView view(6);
  TRenderThread thread(view);
  view.CloseGate();
  thread.RenderPage(0, false);
  thread.RenderPage(1, false);
  thread.RenderPage(3, false);
  std::thread opener(OpenWhenWaiting, std::ref(thread), std::ref(view));
  thread.WaitForPage(3);
  opener.join();
  EXPECT_EQ(view.Order(), (std::vector<int>{0, 1, 3}));
}

TEST(RenderThreadTest, PagesWithoutBackgroundOrCachedReturnAtOnceAndAllPagesQueueOnce) {
  TFakeView view(4);
  view.FNoBackground.insert(2);
  TRenderThread thread(view);
  view.CloseGate();
  thread.WaitForPage(2);  // needs no background: nothing is queued
  EXPECT_TRUE(thread.QueuedPages().empty());
  thread.RenderPage(0, false);
  thread.RenderAllPages(-1);
  thread.RenderAllPages(-1);  // adds nothing still queued
  EXPECT_EQ(thread.QueuedPages(), (std::vector<int>{0, 1, 2, 3}));
  // A new size empties the queue.
  thread.SetBitmapSize(50, 70);
  EXPECT_TRUE(thread.QueuedPages().empty());
  EXPECT_FALSE(thread.SizeChanged(50, 70));
  EXPECT_TRUE(thread.SizeChanged(50, 71));
  view.OpenGate();
}

// Mended fault: the wait had no end when the render loop had died, so the window hung. A failure on the
// render thread ends its loop, releases the waiter, and the page is rendered on the caller's thread.
TEST(RenderThreadTest, ARenderFailureReleasesTheWaiterWhoRendersThePageItself) {
  TFakeView view(3);
  view.FFailOnThread.insert(1);
  TRenderThread thread(view);
  thread.WaitForPage(1);
  EXPECT_TRUE(thread.LoopEnded());
  EXPECT_TRUE(view.IsPageCached(1, 0, 0));
  EXPECT_EQ(view.FRenderedOn[1], std::this_thread::get_id());
  // Later waits do not block either.
  thread.WaitForPage(2);
  EXPECT_EQ(view.FRenderedOn[2], std::this_thread::get_id());
}

TEST(RenderThreadTest, DestroyingTheThreadWithPagesQueuedEndsAfterTheCurrentPage) {
  TFakeView view(50);
  std::thread opener;
  {
    TRenderThread thread(view);
    view.CloseGate();
    thread.RenderAllPages(-1);
    view.AwaitEntered(1);
    opener = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      view.OpenGate();
    });
  }
  opener.join();
  EXPECT_EQ(view.Order(), std::vector<int>{0});
}

// Two views, each with its render thread, fill caches while the caller waits for pages of both (run by
// the test command under the sanitizers; the locks are the ones a ThreadSanitizer build checks).
TEST(RenderThreadTest, TwoRenderThreadsAndTheirWaiterShareNoUnlockedState) {
  TFakeView first(12), second(12);
  TRenderThread a(first), b(second);
  a.SetBitmapSize(10, 10);
  b.SetBitmapSize(20, 20);
  a.RenderAllPages(-1);
  b.RenderAllPages(5);
  for (int page = 11; page >= 0; page -= 3) {
    a.WaitForPage(page);
    b.WaitForPage(page);
    EXPECT_TRUE(first.IsPageCached(page, 10, 10));
    EXPECT_TRUE(second.IsPageCached(page, 20, 20));
  }
  first.AwaitRendered(12);
  second.AwaitRendered(12);
  EXPECT_EQ(second.Order().front(), 5);
}

}  // namespace
}  // namespace kv
