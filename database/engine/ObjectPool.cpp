// Object pools: taking, giving back, growth and the report of objects not given back.
#include "engine/ObjectPool.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iostream>

#include "engine/OXNExcept.h"

namespace kv {

namespace {

// Shared by every pool; it guards the warning handler and the last leak report.
TMutex gDiagnosticsLock;
TPoolWarningHandler gWarningHandler KV_GUARDED_BY(gDiagnosticsLock);
std::string gLastLeakReport KV_GUARDED_BY(gDiagnosticsLock);

// The handler is copied under the lock and called outside it, so a handler that waits, such as a
// message box, does not hold up LastLeakReport or other pools' destructors. An empty handler means
// stderr.
void ShowWarning(const std::string& title, const std::string& text) {
  TPoolWarningHandler handler;
  {
    TMutexLock guard(gDiagnosticsLock);
    handler = gWarningHandler;
  }
  if (handler) {
    handler(title, text);
  } else {
    std::cerr << title << ": " << text << std::flush;
  }
}

// Installs the new handler and returns the one it replaces.
TPoolWarningHandler ExchangeWarningHandler(TPoolWarningHandler handler) noexcept {
  TMutexLock guard(gDiagnosticsLock);
  return std::exchange(gWarningHandler, std::move(handler));
}

}  // namespace

TScopedInstall<TPoolWarningHandler> InstallPoolWarningHandler(TPoolWarningHandler handler) {
  return TScopedInstall<TPoolWarningHandler>(&ExchangeWarningHandler, std::move(handler));
}

// Returns a copy taken under the lock.
std::string LastLeakReport() {
  TMutexLock guard(gDiagnosticsLock);
  return gLastLeakReport;
}

TObjectPool::TObjectPool(std::string className, bool threadSafe, void (*deleter)(void*))
    : FThreadSafe(threadSafe), FClassName(std::move(className)), FDeleter(deleter) {}

// A capacity of 0 or less makes nothing. The reserve lets Append fill the array without
// reallocating.
void TObjectPool::Fill(int capacity) {
  if (capacity <= 0) return;
  TPoolLock guard(*this);
  FPool.reserve(static_cast<size_t>(capacity));
  for (int i = 0; i < capacity; ++i) Append(CreateObject());
}

// Appends a free object; the array has room for it (or, while filling, grows by one).
void TObjectPool::Append(void* obj) {
  if (static_cast<size_t>(FCount) == FPool.size()) FPool.emplace_back();
  FPool[static_cast<size_t>(FCount)].Obj = obj;
  // Runs before ++FCount, because AddPosition's growth test counts the object being added as
  // FCount + 1.
  AddPosition(obj, FCount);
  FFree.push_back(FCount);
  // FFree is a min-heap (std::greater), so the lowest free position is at the front.
  std::push_heap(FFree.begin(), FFree.end(), std::greater<>());
  ++FCount;
}

TObjectPool::~TObjectPool() {
  // Set before anything is freed, so pooled objects can tell that their own pool is freeing them.
  FDestroying.store(true, std::memory_order_release);
  std::string report;
  {
    TPoolLock guard(*this);
    for (int i = 0; i < FCount; ++i) {
      TPoolObject& entry = FPool[static_cast<size_t>(i)];
      if (entry.Locked) {
        report += "TObjectPool.Destroy: object not released, pool class: " + FClassName;
        if (!entry.OwnerProc.empty()) report += ", owner: " + entry.OwnerProc;
        report += "; \r\n";
      }
      // Every object is freed, whether given back or not; a holder of one still out is left with a
      // dangling pointer.
      FDeleter(entry.Obj);
      entry.Obj = nullptr;
    }
    FCount = 0;
  }
  {
    TMutexLock guard(gDiagnosticsLock);
    // Written even when empty, so a destruction with nothing outstanding clears the previous
    // report.
    gLastLeakReport = report;
  }
  if (!report.empty() && DebuggerPresent.load(std::memory_order_relaxed)) {
    try {
      ShowWarning("Error", report);
    } catch (...) {
      // A destructor never throws; the report stays available through LastLeakReport.
    }
  }
}

int TObjectPool::Count() const {
  TPoolLock guard(*this);
  return FCount;
}

int TObjectPool::Length() const {
  TPoolLock guard(*this);
  return static_cast<int>(FPool.size());
}

int TObjectPool::OutCount() const {
  TPoolLock guard(*this);
  int out = 0;
  for (int i = 0; i < FCount; ++i) out += FPool[static_cast<size_t>(i)].Locked ? 1 : 0;
  return out;
}

void* TObjectPool::GetObject(std::string_view ownerProc) {
  TPoolLock guard(*this);
  if (!FFree.empty()) {
    // The heap's front is the lowest free position: with 3 and 7 free, Get hands out 3.
    TPoolObject& entry = FPool[static_cast<size_t>(FFree.front())];
    // Runs before the pop, so if it throws, the entry stays free and unchanged.
    CheckGet(entry.Obj);
    std::pop_heap(FFree.begin(), FFree.end(), std::greater<>());
    FFree.pop_back();
    entry.Locked = true;
    entry.OwnerProc.assign(ownerProc);
    return entry.Obj;
  }
  if (static_cast<size_t>(FCount) == FPool.size()) {
    // A full array grows from 0 to 2, then 6, then 14 entries.
    FPool.resize(static_cast<size_t>(FCount) * 2 + 2);
    FFree.reserve(FPool.size());  // Release then never allocates
  }
  // A new object skips CheckGet and goes out directly, never entering FFree.
  void* obj = CreateObject();  // made by this pool, so in the state its kind's check wants
  AddPosition(obj, FCount);
  TPoolObject& entry = FPool[static_cast<size_t>(FCount)];
  entry.Obj = obj;
  entry.Locked = true;
  entry.OwnerProc.assign(ownerProc);
  ++FCount;
  return obj;
}

size_t TObjectPool::HomeSlot(const void* obj) const {
  // Objects are at least 16-byte aligned: the low bits carry nothing; Fibonacci hashing spreads the rest.
  const uint64_t key = reinterpret_cast<uintptr_t>(obj) >> 4;
  // The mask needs FPositions.size() to be a power of two; AddPosition keeps it at 16, 32 and so
  // on.
  return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (FPositions.size() - 1);
}

void TObjectPool::AddPosition(const void* obj, int pos) {
  // Keeps the table at most half full. With 16 slots, adding an object at FCount 8 gives 18 > 16,
  // and the table grows to 32. The reinsertion goes into a table at least twice as large, so the
  // recursive calls do not grow it again.
  if ((static_cast<size_t>(FCount) + 1) * 2 > FPositions.size()) {
    std::vector<TPositionSlot> old = std::move(FPositions);
    FPositions.assign(std::max<size_t>(16, old.size() * 2), TPositionSlot{});
    for (const TPositionSlot& slot : old)
      if (slot.Obj) AddPosition(slot.Obj, slot.Pos);
  }
  size_t slot = HomeSlot(obj);
  while (FPositions[slot].Obj) slot = (slot + 1) & (FPositions.size() - 1);
  FPositions[slot] = TPositionSlot{obj, pos};
}

int TObjectPool::PositionOf(const void* obj) const {
  // An empty table would make size() - 1 wrap around, so it is answered before hashing.
  if (FPositions.empty()) return -1;
  for (size_t slot = HomeSlot(obj);; slot = (slot + 1) & (FPositions.size() - 1)) {
    const TPositionSlot& s = FPositions[slot];
    // Positions are never removed, so an empty slot ends the probe.
    if (!s.Obj) return -1;
    if (s.Obj == obj) return s.Pos;
  }
}

void TObjectPool::ReleaseObject(void* obj) {
  // A null pointer, an object this pool did not make, and an object already free all return with
  // no effect, so a second release does nothing.
  if (!obj) return;
  int pos;
  {
    TPoolLock guard(*this);
    pos = PositionOf(obj);
    if (pos < 0) return;
    TPoolObject& entry = FPool[static_cast<size_t>(pos)];
    if (!entry.Locked) return;
    entry.Locked = false;
    entry.OwnerProc.clear();
  }
  // Emptied outside the lock, so that the threads taking and giving back objects do not wait for it: the
  // object is no longer out (a second release of it returns above) and not yet free (no Get takes it).
  ResetObject(obj);
  TPoolLock guard(*this);
  // The object becomes free only after ResetObject, so Get never hands out an object that is still
  // being reset.
  FFree.push_back(pos);
  std::push_heap(FFree.begin(), FFree.end(), std::greater<>());
}

TGUIDCollectionPool::TGUIDCollectionPool(int capacity, bool threadSafe)
    : TObjectPoolOf("TGUIDCollectionPool", threadSafe) {
  Fill(capacity);
}

void* TGUIDCollectionPool::CreateObject() {
  auto* collection = new TGUIDCollection(false, false, 10, 4);
  // SetPool ties the collection to this pool.
  collection->SetPool(this);
  return collection;
}

void TGUIDCollectionPool::CheckGetObject(TGUIDCollection& obj) {
  // Raised before the pop, so the collection stays free.
  if (obj.UseBuckets()) throw OXNException("TGUIDCollectionPool.Get: collection is in bucket mode.");
}

void TGUIDCollectionPool::Release(TGUIDCollection* obj) {
  // Checked before the base Release, so a refused collection stays out and is not reset.
  if (obj && obj->UseBuckets()) {
    throw OXNException(
        "TGUIDCollectionPool.Release: can't release bucket GUID collection to non bucket GUID collection pool.");
  }
  TObjectPoolOf::Release(obj);
}

TGUIDCollectionPool256::TGUIDCollectionPool256(int capacity, bool threadSafe)
    : TObjectPoolOf("TGUIDCollectionPool256", threadSafe) {
  Fill(capacity);
}

void* TGUIDCollectionPool256::CreateObject() {
  auto* collection = new TGUIDCollection(true, false, 16, 8);
  collection->SetPool(this);
  return collection;
}

void TGUIDCollectionPool256::CheckGetObject(TGUIDCollection& obj) {
  if (!obj.UseBuckets()) throw OXNException("TGUIDCollectionPool.Get: collection is not in bucket mode.");
}

void TGUIDCollectionPool256::Release(TGUIDCollection* obj) {
  // As in TGUIDCollectionPool, a refused collection stays out and is not reset.
  if (obj && !obj->UseBuckets()) {
    throw OXNException(
        "TGUIDCollectionPool256.Release: can't release non bucket GUID collection to bucket GUID collection pool.");
  }
  TObjectPoolOf::Release(obj);
}

TVIDCollectionPool::TVIDCollectionPool(int capacity, bool threadSafe)
    : TObjectPoolOf("TVIDCollectionPool", threadSafe) {
  Fill(capacity);
}

void TVIDCollectionPool::Release(TVIDCollection* obj) {
  // A refused collection stays out and is not reset.
  if (obj && obj->UseBuckets()) throw OXNException("TVIDCollectionPool.Release: collection is in bucket mode!");
  TObjectPoolOf::Release(obj);
}

}  // namespace kv
