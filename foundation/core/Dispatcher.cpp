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
[[maybe_unused]] TManualDispatcher& gForceInit = DefaultDispatcher();

std::atomic<IDispatcher*> gDispatcher{nullptr};

}  // namespace

IDispatcher& Dispatcher() {
  IDispatcher* d = gDispatcher.load(std::memory_order_acquire);
  return d ? *d : DefaultDispatcher();
}

void SetDispatcher(IDispatcher* dispatcher) { gDispatcher.store(dispatcher, std::memory_order_release); }

void TManualDispatcher::Synchronize(std::function<void()> fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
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
    std::lock_guard<std::mutex> guard(FLock);
    FQueue.push_back(std::move(fn));
  }
  FArrived.notify_all();
}

int TManualDispatcher::ProcessQueued() {
  int ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> guard(FLock);
      if (FQueue.empty()) return ran;
      fn = std::move(FQueue.front());
      FQueue.pop_front();
    }
    fn();
    ++ran;
  }
}

int TManualDispatcher::WaitAndProcess(std::chrono::milliseconds timeout) {
  {
    std::unique_lock<std::mutex> guard(FLock);
    FArrived.wait_for(guard, timeout, [this] { return !FQueue.empty(); });
  }
  return ProcessQueued();
}

size_t TManualDispatcher::Pending() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FQueue.size();
}

}  // namespace kv
