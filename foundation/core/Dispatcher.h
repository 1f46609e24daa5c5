// The dispatcher seam: how worker threads (server connections, storage saver, events reader, render,
// downloads) hand work to the GUI thread. The program installs one built on Qt's queued calls; tests and
// tools use TManualDispatcher, a queue that the main thread pumps by hand.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "core/ScopedInstall.h"
#include "core/ThreadSafety.h"

namespace kv {

class IDispatcher {
 public:
  virtual ~IDispatcher() = default;
  virtual bool IsMainThread() const = 0;
  // Runs Fn on the main thread and waits for it to finish; runs it at once when called on the main
  // thread. An exception thrown by Fn is rethrown in the caller.
  virtual void Synchronize(std::function<void()> fn) = 0;
  // Runs Fn later on the main thread; returns at once.
  virtual void Queue(std::function<void()> fn) = 0;
};

// The dispatcher in force: a TManualDispatcher owned by the process main thread unless one was installed.
IDispatcher& Dispatcher();
// Installs a dispatcher (nullptr: the default) for the scope's life. The caller keeps ownership.
[[nodiscard]] TScopedInstall<IDispatcher*> InstallDispatcher(IDispatcher* dispatcher);

// A dispatcher pumped by hand: work waits in a queue until the main thread calls ProcessQueued.
// Thread-safe. The main thread is the thread that created it unless given.
class TManualDispatcher : public IDispatcher {
 public:
  TManualDispatcher() : FMainThread(std::this_thread::get_id()) {}
  explicit TManualDispatcher(std::thread::id mainThread) : FMainThread(mainThread) {}

  bool IsMainThread() const override { return std::this_thread::get_id() == FMainThread; }
  void Synchronize(std::function<void()> fn) override;
  void Queue(std::function<void()> fn) override;

  // Runs every waiting piece of work (including work queued while running); returns how many ran.
  // REQUIRES: called on the main thread.
  int ProcessQueued();
  // Waits up to Timeout for work to arrive, then runs what is there; returns how many ran.
  int WaitAndProcess(std::chrono::milliseconds timeout);
  size_t Pending() const;

 private:
  std::thread::id FMainThread;
  mutable TMutex FLock;
  std::condition_variable FArrived;
  std::deque<std::function<void()>> FQueue KV_GUARDED_BY(FLock);
};

}  // namespace kv
