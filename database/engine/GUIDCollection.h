// The engine's ID collections: TGUIDCollection (GUIDs; also the value of GUID-collection and
// node-reference-collection properties, TNodeRefCollection), TVIDCollection (GUID + version) and
// TSIDCollection (GUID + text). Each is an unsorted array or a hashed set of buckets (bucket = D1 AND
// (BucketCount - 1)); duplicates are kept; items keep their order of insertion. The engine passes node
// IDs in them everywhere: nodes to load, lock, update or delete, the IDs a client holds, the page store's
// updated nodes, the pending lists of node sets. Many come from the object pools (ObjectPool.h).
//
// Thread safety: a collection made thread-safe carries a re-entrant reader/writer lock (readers
// preferred): Exists, Get (Index) and GetIndex take the read lock, every change, the enumeration
// (GetFirst/GetNext move the collection's own cursor) and Get (ID) the write lock. GetTable hands out the
// live items unlocked: a caller walking them brackets the walk with BeginRead/EndRead. A collection made
// without a lock is not thread-safe, whatever ThreadSafe is later set to. Item addresses handed out (Get,
// GetFirst, GetNext, GetTable) stay valid until the next change of the collection.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/Guid.h"
#include "engine/MRSWLock.h"
#include "engine/OXNObject.h"

namespace kv {

class TMemBuffer;
class TObjectPool;

// A GUID with a text: the items of the server's per-client record of the BLOBs it has sent.
struct TSID {
  TGUID ID;
  std::string Str;
  friend bool operator==(const TSID&, const TSID&) = default;
};

namespace detail {

// One bucket of a bucket-mode collection: Count items in insertion order, room for Room, in one
// cache-line aligned block that holds a 32-bit tag per item (a hash word of the item's key) followed by
// the items. A search reads the tags and touches an item only when its tag matches, so a look-up of an
// absent ID in a bucket of up to 16 items reads one cache line.
template <typename Item>
class TIDBucket {
 public:
  TIDBucket() = default;
  TIDBucket(TIDBucket&& other) noexcept;
  TIDBucket& operator=(TIDBucket&&) = delete;
  ~TIDBucket();

  uint32_t Count() const { return FCount; }
  uint32_t Room() const { return FRoom; }
  Item* Items() { return reinterpret_cast<Item*>(FMem + ItemsOffset(FRoom)); }
  const Item* Items() const { return reinterpret_cast<const Item*>(FMem + ItemsOffset(FRoom)); }
  const uint32_t* Tags() const { return reinterpret_cast<const uint32_t*>(FMem); }

  // Grows (or first makes) the room to exactly Room items. REQUIRES: Room >= Count.
  void Reserve(uint32_t room);
  // REQUIRES: Count < Room.
  void PushBack(Item item, uint32_t tag);
  // Removes the items Match accepts (the first one only, or all), keeping the order of the rest;
  // returns how many went.
  template <typename Match>
  uint32_t Remove(Match&& match, bool firstOnly);
  // Count 0; the room stays.
  void Clear();

 private:
  static constexpr size_t kAlign = 64;
  // The tag area is padded to 16 bytes, so that searches may read the tags four at a time.
  static size_t ItemsOffset(uint32_t room) { return (size_t(room) * sizeof(uint32_t) + 15) & ~size_t(15); }
  uint32_t* MutableTags() { return reinterpret_cast<uint32_t*>(FMem); }

  char* FMem = nullptr;
  uint32_t FCount = 0;
  uint32_t FRoom = 0;
};

// The layout and rules the three ID collections share. Item is TGUID, TVID or TSID; its key is the GUID
// (the item itself, or its ID). The Do* operations take the collection's lock themselves; the kinds add
// their own texts, rules and (for GUID collections) the owner's edit bracket.
template <typename Item>
class TIDCollectionCore {
 public:
  TIDCollectionCore(const TIDCollectionCore&) = delete;
  TIDCollectionCore& operator=(const TIDCollectionCore&) = delete;

  int32_t Count() const { return FCount.load(std::memory_order_relaxed); }
  bool UseBuckets() const { return FUseBuckets; }
  uint32_t BucketCount() const { return FBucketCount; }
  uint8_t BitsPerBucket() const { return FBitsPerBucket; }
  // Items the array (array mode) or one bucket can take before it grows.
  size_t Room() const { return FItems.capacity(); }
  size_t BucketRoom(uint32_t bucket) const { return FBuckets[bucket].Room(); }

  bool ThreadSafe() const { return FThreadSafe.load(std::memory_order_relaxed); }
  // Switches the locking off or on again. Only a collection made thread-safe has a lock to switch on.
  // REQUIRES: no thread holds or waits for the lock while it is switched.
  void SetThreadSafe(bool threadSafe) { FThreadSafe.store(threadSafe, std::memory_order_relaxed); }

  // The collection's lock for a caller that works on the items directly (GetTable); nothing when the
  // collection is not thread-safe. BeginWrite answers as TMRSWLock::BeginWrite (true without a lock).
  // The lock is optional (a collection made without one takes none), which the analysis cannot follow.
  void BeginRead() const KV_NO_THREAD_SAFETY_ANALYSIS;
  void EndRead() const KV_NO_THREAD_SAFETY_ANALYSIS;
  bool BeginWrite() const KV_NO_THREAD_SAFETY_ANALYSIS;
  void EndWrite() const KV_NO_THREAD_SAFETY_ANALYSIS;

  // Count 0. Array mode: the array falls back to room for 10 items; bucket mode: every bucket is
  // emptied and keeps its room. Not an edit of the owner.
  void Clear();

 protected:
  TIDCollectionCore(bool useBuckets, bool threadSafe, uint16_t initialItemsPerBucket, uint8_t bitsPerBucket);
  ~TIDCollectionCore();

  TMRSWLock* ActiveLock() const { return ThreadSafe() ? FCS.get() : nullptr; }
  TIDBucket<Item>& BucketOf(const TGUID& id) { return FBuckets[id.D1 & FBucketMask]; }
  const TIDBucket<Item>& BucketOf(const TGUID& id) const { return FBuckets[id.D1 & FBucketMask]; }

  // Unlocked building blocks (the caller holds the lock).
  int32_t AddUnlocked(Item item);
  const Item* FindLastUnlocked(const TGUID& id) const;
  Item* NextUnlocked();
  template <typename F>
  void ForEachUnlocked(F&& f) const;

  int32_t DoAdd(Item item);
  // Adds every item of Other in its enumeration order (Other may be this collection).
  void DoAppend(const TIDCollectionCore& other);
  bool DoExists(const TGUID& id) const;
  // The item at Index (array mode). BucketText: raised in bucket mode; RangeText: outside 0..Count-1.
  Item* DoGet(int32_t index, const char* bucketText, const char* rangeText);
  // The last item with that key, nullptr when absent (takes the write lock).
  Item* DoFind(const TGUID& id);
  int32_t DoGetIndex(const TGUID& id, const char* bucketText) const;
  Item* DoGetFirst();
  Item* DoGetNext();
  std::span<Item> DoGetTable(const char* bucketText);
  // Replaces the items (array mode only) by Count items, or by Count items' bytes at Bytes, which need
  // not be aligned (GUIDs and VIDs only).
  void DoLoad(const Item* items, size_t count, const char* bucketText);
  void DoLoadBytes(const void* bytes, size_t count, const char* bucketText);
  // Removes, in Id's bucket (or the array), the items Match accepts: the first one only, or all.
  template <typename Match>
  void DoRemove(const TGUID& id, Match&& match, bool firstOnly);
  // Every item in enumeration order (the array, or bucket 0 first), under the read lock.
  std::vector<Item> DoSnapshot() const;

  std::vector<Item> FItems;                 // array mode (FGUIDS, FVIDS, FSIDS)
  std::vector<TIDBucket<Item>> FBuckets;    // bucket mode
  uint32_t FBucketCount;
  uint8_t FBitsPerBucket;
  uint32_t FBucketMask;
  std::atomic<int32_t> FCount{0};
  bool FUseBuckets;
  std::unique_ptr<TMRSWLock> FCS;  // readers preferred; only when made thread-safe
  std::atomic<bool> FThreadSafe;
  int32_t FCurrentBucket = 0;  // the collection's own enumeration cursor
  int32_t FCurrentItem = 0;
};

extern template class TIDBucket<TGUID>;
extern template class TIDBucket<TVID>;
extern template class TIDBucket<TSID>;
extern template class TIDCollectionCore<TGUID>;
extern template class TIDCollectionCore<TVID>;
extern template class TIDCollectionCore<TSID>;

}  // namespace detail

// A collection of GUIDs. As the value of a property it is a field of its owner: Add, Append, Load and
// Remove each begin an edit of the owner and report the change of the property (Clear does neither).
//
// OXNField stays the first base: the object model reaches a property's field object at the member's
// address.
//
// Ownership: a collection made by a GUID collection pool belongs to the pool (Pool() is set) and is only
// ever freed by it; anyone else frees a collection through Free, which refuses a pooled one.
class TGUIDCollection : public OXNField, public detail::TIDCollectionCore<TGUID> {
 public:
  static constexpr const char* kTypeName = "TGUIDCollection";

  // A property's collection (and the pools' array collections): array mode, no lock, 10, 4.
  explicit TGUIDCollection(OXNObject* owner = nullptr);
  // BucketCount = 2 ^ BitsPerBucket; in bucket mode every bucket starts with room for
  // InitialItemsPerBucket items. REQUIRES: BitsPerBucket <= 30.
  TGUIDCollection(bool useBuckets, bool threadSafe, uint16_t initialItemsPerBucket, uint8_t bitsPerBucket);
  // Never throws; see Free for the pool rule.
  ~TGUIDCollection() override;

  // Frees a collection (nothing for none). A pooled collection is refused unless its pool is being
  // destroyed: "TGUIDCollection.Destroy: destroying not by pool !!!".
  static void Free(TGUIDCollection* collection);

  TObjectPool* Pool() const { return FPool; }
  void SetPool(TObjectPool* pool) { FPool = pool; }

  // Appends GUID: returns its index in array mode, 0 in bucket mode. Duplicates are kept.
  int32_t Add(const TGUID& guid);
  // Adds every item of Other, in its order (Other may be this collection: its items are added once).
  void Append(const TGUIDCollection& other);
  bool Exists(const TGUID& guid) const;
  // The item at Index (array mode): "TGUIDCollection.Get: indeks poza zakresem." outside 0..Count-1,
  // "TGUIDCollection.Get: collection is in bucket list mode." in bucket mode.
  TGUID* Get(int32_t index);
  const TGUID* Get(int32_t index) const { return const_cast<TGUIDCollection*>(this)->Get(index); }
  // Index of the last item equal to GUID, -1 when absent. Array mode only.
  int32_t GetIndex(const TGUID& guid) const;
  // The collection's own cursor: one enumeration at a time. nullptr at the end.
  TGUID* GetFirst();
  TGUID* GetNext();
  // The live items (array mode), valid until the next change; see the lock note above.
  std::span<TGUID> GetTable();
  // Copies the items into GUIDs (array mode).
  void GetArray(std::vector<TGUID>& guids) const;
  // Every item in enumeration order, in either mode (a copy taken under the read lock).
  std::vector<TGUID> ToVector() const { return DoSnapshot(); }
  // Appends every GUID, 16 bytes each as stored, to Bytes: the array in order, or bucket 0 first.
  void AppendTo(std::vector<uint8_t>& bytes) const;
  // The same, appended to a byte buffer (one Append of the buffer).
  void GetMemBuffer(TMemBuffer& memBuffer) const;
  // Replaces the items by the Len / 16 GUIDs at Buffer (array mode).
  void Load(const void* buffer, size_t len);
  // The same from the first Len bytes of MemBuffer; -1, or a Len past its data: all its data.
  void Load(const TMemBuffer& memBuffer, int64_t len = -1);
  void Load(std::span<const TGUID> guids);
  // Removes the first item equal to GUID (nothing when absent); the rest keep their order.
  void Remove(const TGUID& guid);

 private:
  void OwnerBeginEdit() {
    if (Owner()) BeginEdit();
  }
  void OwnerFieldChanged() {
    if (Owner()) FieldChanged();
  }

  TObjectPool* FPool = nullptr;
};

// The value of node-reference-collection properties: a GUID collection under its own type name.
class TNodeRefCollection : public TGUIDCollection {
 public:
  static constexpr const char* kTypeName = "TNodeRefCollection";
  using TGUIDCollection::TGUIDCollection;
};

// A collection of VIDs (node ID + version). Keys are IDs: Exists, Get (ID) and GetIndex ignore versions.
class TVIDCollection : public TObject, public detail::TIDCollectionCore<TVID> {
 public:
  // As TGUIDCollection. REQUIRES: BitsPerBucket <= 30.
  TVIDCollection(bool useBuckets = false, bool threadSafe = false, uint16_t initialItemsPerBucket = 10,
                 uint8_t bitsPerBucket = 4);
  ~TVIDCollection() override;

  int32_t Add(const TVID& vid);
  int32_t Add(const TGUID& id, uint32_t version) { return Add(TVID{id, version}); }
  void Append(const TVIDCollection& other);
  bool Exists(const TGUID& id) const;
  bool Exists(const TVID& vid) const { return Exists(vid.ID); }
  // Bucket mode: "TVIDCollection.Get: collection is in bucket list mode."; outside 0..Count-1:
  // "TVIDCollection.Get: indeks poza zakresem.".
  TVID* Get(int32_t index);
  // The last item with that ID, nullptr when absent.
  TVID* Get(const TGUID& id);
  int32_t GetIndex(const TGUID& id) const;
  TVID* GetFirst();
  TVID* GetNext();
  std::span<TVID> GetTable();
  std::vector<TVID> ToVector() const { return DoSnapshot(); }
  // Replaces the items by the Len / 20 VIDs at Buffer (array mode).
  void Load(const void* buffer, size_t len);
  // The same from the first Len bytes of MemBuffer; -1, or a Len past its data: all its data.
  void Load(const TMemBuffer& memBuffer, int64_t len = -1);
  // Every item with VID's ID; in array mode only those that also carry its version.
  void Remove(const TVID& vid);
  // Every item with that ID, whatever its version.
  void Remove(const TGUID& id);
};

// A collection of SIDs (GUID + text). Keys are IDs, except for Exists (ID, Str).
class TSIDCollection : public TObject, public detail::TIDCollectionCore<TSID> {
 public:
  // As TGUIDCollection. REQUIRES: BitsPerBucket <= 30.
  TSIDCollection(bool useBuckets = false, bool threadSafe = false, uint16_t initialItemsPerBucket = 10,
                 uint8_t bitsPerBucket = 4);
  ~TSIDCollection() override;

  int32_t Add(const TSID& sid);
  int32_t Add(const TGUID& id, std::string str) { return Add(TSID{id, std::move(str)}); }
  void Append(const TSIDCollection& other);
  bool Exists(const TGUID& id) const;
  bool Exists(const TSID& sid) const { return Exists(sid.ID); }
  // Whether an item with that ID and exactly that text is held.
  bool Exists(const TGUID& id, const std::string& str) const;
  // Bucket mode: "TSIDCollection.Get: collection is in bucket list mode."; outside 0..Count-1:
  // "TSIDCollection.Get: indeks poza zakresem.".
  TSID* Get(int32_t index);
  TSID* Get(const TGUID& id);
  int32_t GetIndex(const TGUID& id) const;
  TSID* GetFirst();
  TSID* GetNext();
  std::span<TSID> GetTable();
  std::vector<TSID> ToVector() const { return DoSnapshot(); }
  // Every item with that ID.
  void Remove(const TGUID& id);
  // Bucket mode: every item with SID's ID. Array mode: with an empty text every item with that ID,
  // otherwise the items with that ID and exactly that text.
  void Remove(const TSID& sid);
};

}  // namespace kv
