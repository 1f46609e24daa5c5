// The page render thread: its queue, the loop, the wait for one page and the size of the renderings.
#include "documents/core/RenderThread.h"

#include <algorithm>

namespace kv {

// The worker starts as soon as FThread is constructed. It parks on FWakeCondition until a page is
// queued and Wake is called.
TRenderThread::TRenderThread(IRenderTarget& view) : FFormView(view), FThread([this] { Execute(); }) {}

TRenderThread::~TRenderThread() { Terminate(); }

// FWakeUp is set under the lock together with the terminated flag, so a parked loop wakes and sees
// it. The join waits for any page being rendered to finish.
void TRenderThread::Terminate() {
  {
    TMutexLock lock(FQueueLock);
    FWaitingForPage = -1;
    FTerminated.store(true);
    FWakeUp = true;
  }
  FWakeCondition.notify_all();
  if (FThread.joinable()) FThread.join();
}

// Takes no lock itself; each caller shown holds FQueueLock.
bool TRenderThread::Queued(int index) {
  return std::find(FPagesToRender.begin(), FPagesToRender.end(), index) != FPagesToRender.end();
}

void TRenderThread::Queue(int index) {
  if (!Queued(index)) FPagesToRender.push_back(index);
}

void TRenderThread::Wake() {
  {
    TMutexLock lock(FQueueLock);
    FWakeUp = true;
  }
  FWakeCondition.notify_all();
}

// A page that is already queued keeps its place, and its high-priority request is not recorded.
void TRenderThread::RenderPage(int index, bool highPriority) {
  {
    TMutexLock lock(FQueueLock);
    if (!Queued(index)) {
      FPagesToRender.push_back(index);
      if (highPriority) FHighPriorityPage = index;
    }
  }
  Wake();
}

void TRenderThread::RenderAllPages(int highPriorityPage) {
  const int count = FFormView.RenderPageCount();
  {
    TMutexLock lock(FQueueLock);
    for (int i = 0; i < count; ++i) Queue(i);
    FHighPriorityPage = highPriorityPage;
  }
  Wake();
}

void TRenderThread::AbortRendering() {
  TMutexLock lock(FQueueLock);
  FPagesToRender.clear();
}

// A new size clears the queue, so pages queued for the old size are dropped, not re-queued.
void TRenderThread::SetBitmapSize(int width, int height) {
  if (!SizeChanged(width, height)) return;
  AbortRendering();
  TMutexLock lock(FBitmapSizeLock);
  FBitmapWidth = width;
  FBitmapHeight = height;
}

bool TRenderThread::SizeChanged(int width, int height) {
  TMutexLock lock(FBitmapSizeLock);
  return width != FBitmapWidth || height != FBitmapHeight;
}

void TRenderThread::CurrentSize(int& width, int& height) {
  TMutexLock lock(FBitmapSizeLock);
  width = FBitmapWidth;
  height = FBitmapHeight;
}

int TRenderThread::WaitingForPage() {
  TMutexLock lock(FQueueLock);
  return FWaitingForPage;
}

std::vector<int> TRenderThread::QueuedPages() {
  TMutexLock lock(FQueueLock);
  return {FPagesToRender.begin(), FPagesToRender.end()};
}

void TRenderThread::Execute() {
  try {
    while (!FTerminated.load()) {
      int item;
      {
        TMutexLock lock(FQueueLock);
        if (FPagesToRender.empty()) {
          // Park until woken; a wake given while the thread was busy is remembered.
          FWakeCondition.wait(lock.Native(), [&]() KV_NO_THREAD_SAFETY_ANALYSIS { return FWakeUp; });
          FWakeUp = false;
          continue;
        }
        // The priority page is taken only while it is still queued; otherwise the queue's front is
        // taken.
        if (FHighPriorityPage != -1 && Queued(FHighPriorityPage)) {
          item = FHighPriorityPage;
          FHighPriorityPage = -1;
        } else {
          item = FPagesToRender.front();
        }
      }
      // The size is read for each page, so a size change takes effect from the next page on.
      int width, height;
      CurrentSize(width, height);
      FFormView.RenderPageToCache(item, width, height);
      if (FTerminated.load()) break;
      bool done = false;
      {
        TMutexLock lock(FQueueLock);
        // The page is removed only after rendering, so while it renders Queued still finds it and
        // a repeated request is not queued twice.
        auto it = std::find(FPagesToRender.begin(), FPagesToRender.end(), item);
        if (it != FPagesToRender.end()) FPagesToRender.erase(it);
        if (FWaitingForPage != -1 && FWaitingForPage == item) {
          FWaitingForPage = -1;
          FEvent = true;
          done = true;
        }
      }
      if (done) FEventCondition.notify_all();
    }
  } catch (...) {
    // An exception ends the loop; the waiter is released below and renders the page itself.
  }
  {
    TMutexLock lock(FQueueLock);
    // Set under the lock so that WaitForPage's predicate cannot miss it between its test and its
    // wait.
    FLoopEnded.store(true);
  }
  FEventCondition.notify_all();
}

void TRenderThread::WaitForPage(int index) {
  int width, height;
  {
    // The queue lock is taken before the size lock, the same order Terminate, Execute and
    // SetBitmapSize never reverse.
    TMutexLock lock(FQueueLock);
    {
      TMutexLock size(FBitmapSizeLock);
      width = FBitmapWidth;
      height = FBitmapHeight;
      if (FFormView.IsPageCached(index, width, height)) return;
    }
    FEvent = false;
    // The waited-for page is recorded before it is queued, so Execute cannot finish it without
    // signalling.
    FWaitingForPage = index;
  }
  if (!FLoopEnded.load()) {
    RenderPage(index, true);
    TMutexLock lock(FQueueLock);
    // Wakes when the page is signalled done or when the loop has ended.
    FEventCondition.wait(lock.Native(), [&]() KV_NO_THREAD_SAFETY_ANALYSIS { return FEvent || FLoopEnded.load(); });
    FWaitingForPage = -1;
    FEvent = false;
  } else {
    TMutexLock lock(FQueueLock);
    FWaitingForPage = -1;
  }
  // A loop that has ended renders nothing more: the page is rendered here, on the caller's thread.
  if (FLoopEnded.load() && !FFormView.IsPageCached(index, width, height)) FFormView.RenderPageToCache(index, width, height);
}

}  // namespace kv
