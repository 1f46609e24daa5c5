// TRenderThread: the page render thread of a form page view. It rasterises page backgrounds into the
// view's page-bitmap cache so that the GUI thread does not render every page itself: the view asks for one
// page and blocks until it is cached (WaitForPage), then lets the thread render all other pages in the
// background (RenderAllPages). Used by the form page view's background cache (documents/FormViewBitmaps.h)
// when the filled form asks for pre-rendered pages. No Qt: the view is reached through IRenderTarget.
//
// States: parked (no work; a wake is remembered, so a page queued just before the thread parks is still
// rendered: no watchdog polls it), running (one queued index per pass), ended (by Terminate, which the
// destructor calls, or after an exception in a pass). Once the loop has ended, a waiting or later WaitForPage
// renders the page on the caller's thread, so the GUI thread is never left blocked.
// Locks, in this order: the queue lock, the size lock, then the view's cache lock (taken inside the
// callbacks) and the engine lock. The thread never holds the queue lock while rendering.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>
#include <vector>

#include "core/ThreadSafety.h"

namespace kv {

// What the render thread needs of its view; called on the render thread and, for WaitForPage, on the
// caller's thread. The callbacks take the view's cache lock themselves.
class IRenderTarget {
 public:
  virtual ~IRenderTarget() = default;
  virtual int RenderPageCount() = 0;
  // Renders the background of page index at width x height pixels into the cache (or gives up when the
  // thread is terminated or the size has changed). An exception ends the render loop.
  virtual void RenderPageToCache(int index, int width, int height) = 0;
  // True when the page needs no background or its cached bitmap is usable for that size.
  virtual bool IsPageCached(int index, int width, int height) = 0;
};

class TRenderThread {
 public:
  // The view must outlive the thread object.
  explicit TRenderThread(IRenderTarget& view);
  // Terminates the thread (Terminate).
  ~TRenderThread();
  TRenderThread(const TRenderThread&) = delete;
  TRenderThread& operator=(const TRenderThread&) = delete;

  // Queues the page unless it is queued (then it keeps its place and does not become the priority page);
  // with highPriority a newly queued page is rendered next. Wakes the thread.
  void RenderPage(int index, bool highPriority) KV_EXCLUDES(FQueueLock);
  // Queues every page not yet queued, in ascending order, with highPriorityPage (-1 for none) first.
  void RenderAllPages(int highPriorityPage) KV_EXCLUDES(FQueueLock);
  // Blocks until the page is usable in the cache at the current size; returns at once when it is. Ends
  // when the render loop ends (an exception) and then renders the page on the caller's thread, whose
  // exception reaches the caller.
  void WaitForPage(int index) KV_EXCLUDES(FQueueLock, FBitmapSizeLock);
  // A new size empties the queue first.
  void SetBitmapSize(int width, int height) KV_EXCLUDES(FQueueLock, FBitmapSizeLock);
  // Whether width x height differs from the size pages are rendered at.
  bool SizeChanged(int width, int height) KV_EXCLUDES(FBitmapSizeLock);
  void AbortRendering() KV_EXCLUDES(FQueueLock);
  // Terminates, wakes and waits for the loop (it ends after the page it is rendering); called again, it does
  // nothing. The view's callbacks may reach this object until it returns, so an owner calls it before it
  // lets the object go.
  void Terminate() KV_EXCLUDES(FQueueLock);

  bool Terminated() const { return FTerminated.load(); }
  bool LoopEnded() const { return FLoopEnded.load(); }
  // The page the caller waits for (-1 for none) and the queued pages in queue order (for tests).
  int WaitingForPage() KV_EXCLUDES(FQueueLock);
  std::vector<int> QueuedPages() KV_EXCLUDES(FQueueLock);

 private:
  void Execute() KV_EXCLUDES(FQueueLock, FBitmapSizeLock);
  void Queue(int index) KV_REQUIRES(FQueueLock);
  bool Queued(int index) KV_REQUIRES(FQueueLock);
  void Wake() KV_EXCLUDES(FQueueLock);
  void CurrentSize(int& width, int& height) KV_EXCLUDES(FBitmapSizeLock);

  IRenderTarget& FFormView;
  TMutex FQueueLock KV_ACQUIRED_BEFORE(FBitmapSizeLock);
  std::deque<int> FPagesToRender KV_GUARDED_BY(FQueueLock);
  int FHighPriorityPage KV_GUARDED_BY(FQueueLock) = -1;
  int FWaitingForPage KV_GUARDED_BY(FQueueLock) = -1;
  bool FEvent KV_GUARDED_BY(FQueueLock) = false;  // the awaited page is done
  bool FWakeUp KV_GUARDED_BY(FQueueLock) = false;  // a remembered wake
  std::condition_variable FWakeCondition;           // on FQueueLock: the loop's park
  std::condition_variable FEventCondition;          // on FQueueLock: the waiter
  TMutex FBitmapSizeLock;
  int FBitmapWidth KV_GUARDED_BY(FBitmapSizeLock) = 0;
  int FBitmapHeight KV_GUARDED_BY(FBitmapSizeLock) = 0;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FLoopEnded{false};
  std::thread FThread;  // last: started when everything above is made
};

}  // namespace kv
