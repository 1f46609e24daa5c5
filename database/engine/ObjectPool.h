// Object pools: the engine keeps one process-wide pool per kind of object it makes and drops at a high
// rate (GUID collections, string lists, pointer lists, packets, parameter blocks, messages ...). A
// caller takes an object with Get, uses it and gives it back with Release; the pool resets it for the next
// caller and frees everything when it is destroyed, reporting objects never given back. The engine makes
// the pools at start-up (Engine.h); the collections, nodes, packets, storage and server draw from them.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/ScopedInstall.h"
#include "engine/DataPacket.h"
#include "engine/GUIDCollection.h"
#include "engine/MemBuffer.h"
#include "engine/NodeLists.h"
#include "engine/OXNMessage.h"
#include "engine/OXNParams.h"
#include "vx/VXAnsiStrings.h"

namespace kv {

// Whether a debugger was attached to the process at engine start-up. It only turns on developer
// diagnostics: the pools' warning about objects not given back, the node cache's report of node sets not
// freed. Set by the engine's start-up (Engine.h); tests may set it.
inline std::atomic<bool> DebuggerPresent{false};

// Receives the pools' warnings (title "Error" and the report) when a debugger is present. The GUI
// installs one that shows a message box for the program's life; the default writes to stderr (an empty
// handler stands for it).
using TPoolWarningHandler = std::function<void(const std::string& title, const std::string& text)>;
[[nodiscard]] TScopedInstall<TPoolWarningHandler> InstallPoolWarningHandler(TPoolWarningHandler handler);

// The report of objects not given back that the most recently destroyed pool made (empty when every
// object had come back), whether or not a debugger is present.
std::string LastLeakReport();

// The untyped pool. Thread-safe when made so (every engine pool is): Get, Release, the counters and the
// destruction run under the pool's lock; ResetObject runs on the releasing thread outside it, after the
// object stopped counting as out and before it is free again. The objects themselves are not shared:
// an object belongs to its taker until given back. The pool owns every object it made, free or out, and
// frees them all when destroyed; it never shrinks.
//
// A kind derives from TObjectPoolOf<T> (below), which supplies the typed Get/Release and the deleter; a
// kind's constructor ends with Fill(Capacity), since the base constructor cannot call CreateObject.
class TObjectPool {
 public:
  TObjectPool(const TObjectPool&) = delete;
  TObjectPool& operator=(const TObjectPool&) = delete;
  // Frees every object, given back or not. Each one still out adds a line to the report
  // ("TObjectPool.Destroy: object not released, pool class: <ClassName>, owner: <taker>; " CR LF, the
  // owner part only when a taker was recorded); the report becomes LastLeakReport and, with
  // DebuggerPresent, goes to the warning handler.
  virtual ~TObjectPool();

  // Set while the pool is being destroyed: pooled objects that refuse to be freed except by their pool
  // (pooled GUID collections) check it.
  bool Destroying() const { return FDestroying.load(std::memory_order_acquire); }
  bool ThreadSafe() const { return FThreadSafe; }
  // The pool's class name, as the leak report gives it ("TGUIDCollectionPool").
  const std::string& ClassName() const { return FClassName; }

  int Count() const;     // objects made so far
  int Length() const;    // entries of the array (at least Count)
  int OutCount() const;  // objects taken and not given back

 protected:
  // The deleter frees one object; it must not need the derived pool (it runs in the base destructor).
  TObjectPool(std::string className, bool threadSafe, void (*deleter)(void*));

  // Makes Capacity objects at once, all free. Called once, at the end of the most derived constructor.
  void Fill(int capacity);

  // Makes one new object of the pool's kind.
  virtual void* CreateObject() = 0;
  // Prepares a returned object for reuse; runs under the lock and must not throw.
  virtual void ResetObject(void* obj) = 0;
  // A kind's check of the object Get is about to hand out; raising leaves it free.
  virtual void CheckGet(void* /*obj*/) {}

  // Takes the first free object in array order, or makes one (the array growing to Count * 2 + 2
  // entries when full), marks it out and records OwnerProc (the taker's operation, "TNodeList.Read").
  void* GetObject(std::string_view ownerProc);
  // Gives an object back: marks it free, clears its taker and resets it. Nothing for none, for an
  // object this pool does not hold, or for one already free.
  void ReleaseObject(void* obj);

 private:
  struct TPoolObject {
    void* Obj = nullptr;
    std::string OwnerProc;
    bool Locked = false;
  };

  // Holds the pool's lock for a scope when the pool is thread-safe; a pool made otherwise takes none. The
  // lock is held for a few hundred instructions at most, so a taker that finds it held tries again a
  // little while before it sleeps: many threads taking and giving back messages (a server's clients)
  // would otherwise put one another to sleep and wake one another at most of their turns.
  class KV_SCOPED_CAPABILITY TPoolLock {
   public:
    explicit TPoolLock(const TObjectPool& pool) KV_ACQUIRE(pool.FLock)
        : FLock(pool.FThreadSafe ? &pool.FLock : nullptr) {
      if (FLock == nullptr) return;
      for (int attempt = 0; attempt < kSpins; ++attempt) {
        if (FLock->try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
      }
      FLock->lock();
    }
    ~TPoolLock() KV_RELEASE() {
      if (FLock) FLock->unlock();
    }
    TPoolLock(const TPoolLock&) = delete;
    TPoolLock& operator=(const TPoolLock&) = delete;

   private:
    static constexpr int kSpins = 100;
    TMutex* FLock;
  };
  void Append(void* obj) KV_REQUIRES(FLock);

  std::atomic<bool> FDestroying{false};
  std::vector<TPoolObject> FPool KV_GUARDED_BY(FLock);  // Length() entries, the first FCount holding objects
  int FCount KV_GUARDED_BY(FLock) = 0;
  // The position of every object made: an open-addressed table (linear probing, at most half full), since
  // a Release of one of thousands of objects out at once should cost one probe into a flat array, not the
  // bucket and the node of a node-based map.
  struct TPositionSlot {
    const void* Obj = nullptr;
    int Pos = 0;
  };
  void AddPosition(const void* obj, int pos) KV_REQUIRES(FLock);
  int PositionOf(const void* obj) const KV_REQUIRES(FLock);  // -1 for an object not made here
  size_t HomeSlot(const void* obj) const KV_REQUIRES(FLock);

  // The free entries as a min-heap of positions (Get takes the first free one in array order) and the
  // position of every object made, so that neither Get nor Release scans the array.
  std::vector<int> FFree KV_GUARDED_BY(FLock);
  std::vector<TPositionSlot> FPositions KV_GUARDED_BY(FLock);  // empty, or a power of two of slots
  mutable TMutex FLock;  // taken only when FThreadSafe
  bool FThreadSafe;
  std::string FClassName;
  void (*FDeleter)(void*);
};

namespace detail {
// The defaults of TObjectPoolOf: a T made with its default constructor, reset with its Clear(). A type
// without one leaves the operation pure, so a kind that forgets to provide it does not compile.
template <class T, bool = std::is_default_constructible_v<T>>
class TPoolDefaultMake : public TObjectPool {
 protected:
  using TObjectPool::TObjectPool;
};
template <class T>
class TPoolDefaultMake<T, true> : public TObjectPool {
 protected:
  using TObjectPool::TObjectPool;
  void* CreateObject() override { return new T(); }
};
template <class T, bool = requires(T& obj) { obj.Clear(); }>
class TPoolDefaultReset : public TPoolDefaultMake<T> {
 protected:
  using TPoolDefaultMake<T>::TPoolDefaultMake;
};
template <class T>
class TPoolDefaultReset<T, true> : public TPoolDefaultMake<T> {
 protected:
  using TPoolDefaultMake<T>::TPoolDefaultMake;
  void ResetObject(void* obj) override { static_cast<T*>(obj)->Clear(); }
};
}  // namespace detail

// A pool of objects of type T: Get returns and Release accepts exactly T. By default a T is made with its
// default constructor and reset with Clear(); a kind overrides what differs, and adds its checks by
// overriding CheckGetObject (on Get) or by a Release of its own that checks before calling this one.
template <class T>
class TObjectPoolOf : public detail::TPoolDefaultReset<T> {
 public:
  using ObjectType = T;

  // The object is the caller's until given back. REQUIRES: the pool outlives the use.
  T* Get(std::string_view ownerProc = {}) { return static_cast<T*>(this->GetObject(ownerProc)); }
  void Release(T* obj) { this->ReleaseObject(obj); }

 protected:
  TObjectPoolOf(std::string className, bool threadSafe)
      : detail::TPoolDefaultReset<T>(std::move(className), threadSafe, [](void* p) { delete static_cast<T*>(p); }) {}

  static T& As(void* obj) { return *static_cast<T*>(obj); }
  void CheckGet(void* obj) override { CheckGetObject(As(obj)); }
  virtual void CheckGetObject(T& /*obj*/) {}
};

// Holds one pooled object for the scope of an operation and gives it back on every path, exceptions
// included: `TPoolBorrow guids(GUIDCollectionPool(), "TNodeList.Read"); guids->Add(id);`. A failure of
// the give-back (a kind's check) is swallowed: the object then stays out and the pool reports it.
template <class Pool>
class TPoolBorrow {
 public:
  using T = typename Pool::ObjectType;

  TPoolBorrow(Pool& pool, std::string_view ownerProc) : FPool(&pool), FObj(pool.Get(ownerProc)) {}
  ~TPoolBorrow() { GiveBack(); }
  TPoolBorrow(TPoolBorrow&& other) noexcept : FPool(other.FPool), FObj(std::exchange(other.FObj, nullptr)) {}
  TPoolBorrow& operator=(TPoolBorrow&& other) noexcept {
    if (this != &other) {
      GiveBack();
      FPool = other.FPool;
      FObj = std::exchange(other.FObj, nullptr);
    }
    return *this;
  }
  TPoolBorrow(const TPoolBorrow&) = delete;
  TPoolBorrow& operator=(const TPoolBorrow&) = delete;

  T* get() const { return FObj; }
  T& operator*() const { return *FObj; }
  T* operator->() const { return FObj; }

 private:
  void GiveBack() noexcept {
    if (!FObj) return;
    try {
      FPool->Release(std::exchange(FObj, nullptr));
    } catch (...) {
      // Runs in a destructor, which never throws: the object stays out and the pool's leak report names it.
    }
  }

  Pool* FPool;
  T* FObj;
};

template <class Pool>
TPoolBorrow(Pool&, std::string_view) -> TPoolBorrow<Pool>;

// A pooled object shared by several holders (exceptions, which the language copies when thrown): it goes
// back to its pool when the last holder lets go. A failed give-back is swallowed as in TPoolBorrow.
// REQUIRES: the pool outlives every holder.
template <class Pool>
std::shared_ptr<typename Pool::ObjectType> SharedFromPool(Pool& pool, std::string_view ownerProc) {
  using T = typename Pool::ObjectType;
  return std::shared_ptr<T>(pool.Get(ownerProc), [p = &pool](T* obj) {
    try {
      p->Release(obj);
    } catch (...) {
      // A deleter never throws: the object stays out and the pool's leak report names it.
    }
  });
}

// ---- The engine's pool kinds. Adding a kind: a class like these, its line in the engine's table
// ---- (Engine.cpp) and its accessor (Engine.h); a library above the engine uses a slot (Engine.h).

// Node packets with an initial buffer of 4096 bytes. A packet given back has its BLOB compression switched
// off and is cleared (its deflated copy freed); it keeps its grown buffer.
class TDataPacketPool final : public TObjectPoolOf<TDataPacket> {
 public:
  explicit TDataPacketPool(int capacity = 0, bool threadSafe = true) : TObjectPoolOf("TDataPacketPool", threadSafe) {
    Fill(capacity);
  }

 protected:
  void* CreateObject() override { return new TDataPacket(4096); }
  void ResetObject(void* obj) override {
    As(obj).SetUseBLOBCompression(false);
    As(obj).Clear();
  }
};

// Array-mode GUID collections (room for 10, no lock) that belong to the pool. Get refuses a bucket-mode
// collection ("TGUIDCollectionPool.Get: collection is in bucket mode."), Release refuses one ("...:
// can't release bucket GUID collection to non bucket GUID collection pool."): OXNException, and the
// collection is then neither taken nor given back.
class TGUIDCollectionPool final : public TObjectPoolOf<TGUIDCollection> {
 public:
  explicit TGUIDCollectionPool(int capacity = 0, bool threadSafe = true);
  void Release(TGUIDCollection* obj);

 protected:
  void* CreateObject() override;
  void CheckGetObject(TGUIDCollection& obj) override;
};

// Bucket-mode GUID collections: 256 buckets (8 bits) of room 16, no lock, belonging to the pool. Get and
// Release refuse an array-mode collection.
class TGUIDCollectionPool256 final : public TObjectPoolOf<TGUIDCollection> {
 public:
  explicit TGUIDCollectionPool256(int capacity = 0, bool threadSafe = true);
  void Release(TGUIDCollection* obj);

 protected:
  void* CreateObject() override;
  void CheckGetObject(TGUIDCollection& obj) override;
};

// Array-mode VID collections (room for 10) made thread-safe. Release refuses a bucket-mode collection
// ("TVIDCollectionPool.Release: collection is in bucket mode!").
class TVIDCollectionPool final : public TObjectPoolOf<TVIDCollection> {
 public:
  explicit TVIDCollectionPool(int capacity = 0, bool threadSafe = true);
  void Release(TVIDCollection* obj);

 protected:
  void* CreateObject() override { return new TVIDCollection(false, true, 10, 4); }
};

// Empty parameter blocks (no owner), cleared when given back; a block keeps its grown data area.
class TParamsPool final : public TObjectPoolOf<OXNParams> {
 public:
  explicit TParamsPool(int capacity = 0, bool threadSafe = true) : TObjectPoolOf("TParamsPool", threadSafe) {
    Fill(capacity);
  }
};

// Empty protocol messages; a message given back is cleared (code 0, parameters cleared, work buffer emptied).
// Replies built from it carry its OXNMessageDeleter and come back by themselves.
class TMessagesPool final : public TObjectPoolOf<OXNMessage> {
 public:
  explicit TMessagesPool(int capacity = 0, bool threadSafe = true) : TObjectPoolOf("TMessagesPool", threadSafe) {
    Fill(capacity);
  }
};

// Empty byte buffers (capacity 0, no owner), emptied when given back (length 0, capacity kept).
class TMemBuffersPool final : public TObjectPoolOf<TMemBuffer> {
 public:
  explicit TMemBuffersPool(int capacity = 0, bool threadSafe = true) : TObjectPoolOf("TMemBuffersPool", threadSafe) {
    Fill(capacity);
  }
};

// The maker's 8-bit string lists (TVXAnsiStringList).
class TVXAnsiStringListPool final : public TObjectPoolOf<TVXAnsiStringList> {
 public:
  explicit TVXAnsiStringListPool(int capacity = 0, bool threadSafe = true)
      : TObjectPoolOf("TVXAnsiStringListPool", threadSafe) {
    Fill(capacity);
  }
};

// The stand-in for the class library's 8-bit string list (JCL): our own TVXAnsiStringList again, in a
// pool of its own.
class TJclAnsiStringListPool final : public TObjectPoolOf<TVXAnsiStringList> {
 public:
  explicit TJclAnsiStringListPool(int capacity = 0, bool threadSafe = true)
      : TObjectPoolOf("TJclAnsiStringListPool", threadSafe) {
    Fill(capacity);
  }
};

// The class library's string list. Text is UTF-8 in memory whichever list holds it, so the platform's list
// is TVXAnsiStringList too: callers keep the whole string-list interface (objects, sorting, CommaText).
class TStringListPool final : public TObjectPoolOf<TVXAnsiStringList> {
 public:
  explicit TStringListPool(int capacity = 0, bool threadSafe = true) : TObjectPoolOf("TStringListPool", threadSafe) {
    Fill(capacity);
  }
};

// The class library's pointer list. Its items are not owned.
using TList = std::vector<void*>;

class TListsPool final : public TObjectPoolOf<TList> {
 public:
  explicit TListsPool(int capacity = 0, bool threadSafe = true) : TObjectPoolOf("TListsPool", threadSafe) {
    Fill(capacity);
  }

 protected:
  void ResetObject(void* obj) override { As(obj).clear(); }
};

// The node cache's maps from the nodes of an apply to their node sets: 256 buckets of 16 items.
class TNodeAssociationPool final : public TObjectPoolOf<TNodeAssociationList> {
 public:
  explicit TNodeAssociationPool(int capacity = 0, bool threadSafe = true)
      : TObjectPoolOf("TNodeAssociationPool", threadSafe) {
    Fill(capacity);
  }

 protected:
  void* CreateObject() override { return new TNodeAssociationList(256, 16); }
};

}  // namespace kv
