// Lock annotations for Clang's thread-safety analysis (-Wthread-safety), and the annotated mutex every
// library uses in place of a bare std::mutex. The clang build of the test command checks them; with GCC the
// macros are empty. Which lock guards which member, and which lock a function needs, is written with these
// macros beside the declarations rather than in prose:
//
//   TMutex FQueueCS;
//   std::vector<TEvent> FQueue KV_GUARDED_BY(FQueueCS);
//   void Drain() KV_REQUIRES(FQueueCS);
//
// Used by every library that takes locks (the engine's collections and pools, the storage, the node sets).
#pragma once

#include <condition_variable>
#include <mutex>
#include <shared_mutex>

#if defined(__clang__)
#define KV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KV_THREAD_ANNOTATION(x)
#endif

// A class whose objects are locks ("mutex"), and a class whose objects hold one for their scope.
#define KV_CAPABILITY(x) KV_THREAD_ANNOTATION(capability(x))
#define KV_SCOPED_CAPABILITY KV_THREAD_ANNOTATION(scoped_lockable)
// A member read or written only under the lock (PT_: the object a pointer member points to).
#define KV_GUARDED_BY(x) KV_THREAD_ANNOTATION(guarded_by(x))
#define KV_PT_GUARDED_BY(x) KV_THREAD_ANNOTATION(pt_guarded_by(x))
// The lock order: this lock is taken before / after the others.
#define KV_ACQUIRED_BEFORE(...) KV_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define KV_ACQUIRED_AFTER(...) KV_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
// The caller holds the lock (for writing / at least for reading), or must not hold it.
#define KV_REQUIRES(...) KV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define KV_REQUIRES_SHARED(...) KV_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define KV_EXCLUDES(...) KV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// The function takes or gives back the lock.
#define KV_ACQUIRE(...) KV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define KV_ACQUIRE_SHARED(...) KV_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define KV_RELEASE(...) KV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define KV_RELEASE_SHARED(...) KV_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define KV_RELEASE_GENERIC(...) KV_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
#define KV_TRY_ACQUIRE(...) KV_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// Tells the analysis that the lock is held here (checked at run time by the callee, or known by design).
#define KV_ASSERT_CAPABILITY(x) KV_THREAD_ANNOTATION(assert_capability(x))
#define KV_ASSERT_SHARED_CAPABILITY(x) KV_THREAD_ANNOTATION(assert_shared_capability(x))
#define KV_RETURN_CAPABILITY(x) KV_THREAD_ANNOTATION(lock_returned(x))
// Leaves a function out of the analysis; every use says why beside it.
#define KV_NO_THREAD_SAFETY_ANALYSIS KV_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace kv {

// A plain mutex the analysis knows (std::mutex of libstdc++ carries no annotations).
class KV_CAPABILITY("mutex") TMutex {
 public:
  TMutex() = default;
  TMutex(const TMutex&) = delete;
  TMutex& operator=(const TMutex&) = delete;

  void lock() KV_ACQUIRE() { FMutex.lock(); }
  void unlock() KV_RELEASE() { FMutex.unlock(); }
  bool try_lock() KV_TRY_ACQUIRE(true) { return FMutex.try_lock(); }

 private:
  friend class TMutexLock;
  std::mutex FMutex;
};

// Holds a TMutex for its scope. A condition variable waits on Native(); the analysis then treats the mutex
// as held throughout the wait, as the caller's code sees it.
class KV_SCOPED_CAPABILITY TMutexLock {
 public:
  explicit TMutexLock(TMutex& mutex) KV_ACQUIRE(mutex) : FLock(mutex.FMutex) {}
  ~TMutexLock() KV_RELEASE() {}
  TMutexLock(const TMutexLock&) = delete;
  TMutexLock& operator=(const TMutexLock&) = delete;

  // Gives the mutex back before the end of the scope, and takes it again.
  void Unlock() KV_RELEASE() { FLock.unlock(); }
  void Lock() KV_ACQUIRE() { FLock.lock(); }

  std::unique_lock<std::mutex>& Native() { return FLock; }

 private:
  std::unique_lock<std::mutex> FLock;
};

// A reader/writer mutex the analysis knows (std::shared_mutex), for places that need neither re-entry nor
// an upgrade (those use TMRSWLock, engine/MRSWLock.h).
class KV_CAPABILITY("mutex") TSharedMutex {
 public:
  TSharedMutex() = default;
  TSharedMutex(const TSharedMutex&) = delete;
  TSharedMutex& operator=(const TSharedMutex&) = delete;

  void lock() KV_ACQUIRE() { FMutex.lock(); }
  void unlock() KV_RELEASE() { FMutex.unlock(); }
  void lock_shared() KV_ACQUIRE_SHARED() { FMutex.lock_shared(); }
  void unlock_shared() KV_RELEASE_SHARED() { FMutex.unlock_shared(); }

 private:
  std::shared_mutex FMutex;
};

// Holds a TSharedMutex for reading / for writing for its scope.
class KV_SCOPED_CAPABILITY TSharedReadLock {
 public:
  explicit TSharedReadLock(TSharedMutex& mutex) KV_ACQUIRE_SHARED(mutex) : FMutex(mutex) { FMutex.lock_shared(); }
  ~TSharedReadLock() KV_RELEASE() { FMutex.unlock_shared(); }
  TSharedReadLock(const TSharedReadLock&) = delete;
  TSharedReadLock& operator=(const TSharedReadLock&) = delete;

 private:
  TSharedMutex& FMutex;
};

class KV_SCOPED_CAPABILITY TSharedWriteLock {
 public:
  explicit TSharedWriteLock(TSharedMutex& mutex) KV_ACQUIRE(mutex) : FMutex(mutex) { FMutex.lock(); }
  ~TSharedWriteLock() KV_RELEASE() { FMutex.unlock(); }
  TSharedWriteLock(const TSharedWriteLock&) = delete;
  TSharedWriteLock& operator=(const TSharedWriteLock&) = delete;

 private:
  TSharedMutex& FMutex;
};

}  // namespace kv
