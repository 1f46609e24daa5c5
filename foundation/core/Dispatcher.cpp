// The manual dispatcher and the process-wide dispatcher slot.
#include "core/Dispatcher.h"

#include <atomic>
#include <exception>
#include <future>

namespace kv {
namespace {

TManualDispatcher& DefaultDispatcher() {
  // Created during static initialisation, that is on the process main thread.
  static TManualDispatcher instance;
  return instance;
}
// Forces the default to be built during static initialisation, so its main thread is the thread
// that ran the initialisers rather than whichever thread first calls Dispatcher().
[[maybe_unused]] TManualDispatcher& gForceInit = DefaultDispatcher();

std::atomic<IDispatcher*> gDispatcher{nullptr};

IDispatcher* ExchangeDispatcher(IDispatcher* dispatcher) noexcept {
  return gDispatcher.exchange(dispatcher, std::memory_order_acq_rel);
}

}  // namespace

IDispatcher& Dispatcher() {
  IDispatcher* d = gDispatcher.load(std::memory_order_acquire);
  // With nothing installed, the default manual dispatcher serves.
  return d ? *d : DefaultDispatcher();
}

TScopedInstall<IDispatcher*> InstallDispatcher(IDispatcher* dispatcher) {
  return TScopedInstall<IDispatcher*>(&ExchangeDispatcher, dispatcher);
}

void TManualDispatcher::Synchronize(std::function<void()> fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
  // The promise is held through a shared_ptr so the queued closure and this caller share it. The
  // caller blocks on the future until the main thread pumps the queue, and set_exception carries
  // any throw back, so get() rethrows it here.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> result = done->get_future();
  Queue([fn = std::move(fn), done] {
    try {
      fn();
      done->set_value();
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  result.get();
}

void TManualDispatcher::Queue(std::function<void()> fn) {
  {
    TMutexLock guard(FLock);
    FQueue.push_back(std::move(fn));
  }
  // Notified after the lock is released, so a woken WaitAndProcess does not block straight away on
  // FLock.
  FArrived.notify_all();
}

int TManualDispatcher::ProcessQueued() {
  int ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      TMutexLock guard(FLock);
      if (FQueue.empty()) return ran;
      fn = std::move(FQueue.front());
      FQueue.pop_front();
    }
    // Runs outside the lock, so fn may Queue more work without deadlocking; the next turn of the
    // loop picks that work up.
    fn();
    ++ran;
  }
}

int TManualDispatcher::WaitAndProcess(std::chrono::milliseconds timeout) {
  {
    TMutexLock guard(FLock);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The loop re-checks after each wake, which absorbs spurious wakeups. On timeout it still
    // processes whatever is queued, and returns 0 if nothing is.
    while (FQueue.empty()) {
      if (FArrived.wait_until(guard.Native(), deadline) == std::cv_status::timeout) break;
    }
  }
  return ProcessQueued();
}

size_t TManualDispatcher::Pending() const {
  TMutexLock guard(FLock);
  return FQueue.size();
}

}  // namespace kv
