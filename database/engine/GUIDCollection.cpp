// The ID collections: the shared array/bucket core and the three kinds with their own texts and rules.
#include "engine/GUIDCollection.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/MemBuffer.h"
#include "engine/OXNExcept.h"
#include "engine/ObjectPool.h"

namespace kv {

namespace {

// The GUID key of an item lies at its start (TGUID, TVID) or is its ID member (TSID). TVID is packed, so
// keys are read through memcpy, never through a TGUID reference.
inline const void* KeyAddr(const TGUID& g) { return &g; }
// A TVID's GUID lies at its start, so the item's own address is its key address; the packed layout
// means the key may sit at any alignment.
inline const void* KeyAddr(const TVID& v) { return &v; }
inline const void* KeyAddr(const TSID& s) { return &s.ID; }

inline TGUID KeyOf(const TGUID& g) { return g; }
// Builds the key from the VID's first 16 bytes through FromBytes, so no misaligned TGUID is ever
// read from a packed TVID.
inline TGUID KeyOf(const TVID& v) { return TGUID::FromBytes(reinterpret_cast<const uint8_t*>(&v)); }
inline TGUID KeyOf(const TSID& s) { return s.ID; }

// All 16 bytes compared as two 64-bit words: the inner loop of every search.
inline bool SameKey(const void* key, const TGUID& id) {
  uint64_t a0, a1, b0, b1;
  std::memcpy(&a0, key, 8);
  std::memcpy(&a1, static_cast<const char*>(key) + 8, 8);
  std::memcpy(&b0, &id, 8);
  std::memcpy(&b1, reinterpret_cast<const char*>(&id) + 8, 8);
  // Each XOR is zero only where the two words agree, and OR-ing both results tests all 16 bytes
  // with a single comparison and branch.
  return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

// One match test for all three item kinds: the KeyAddr overload picks where the key lies.
template <typename Item>
inline bool HasKey(const Item& item, const TGUID& id) {
  return SameKey(KeyAddr(item), id);
}

// The bucket tag of a key: D1 (which differs for time-based GUIDs) mixed with the last four bytes (random
// in generated ones), so that tags rarely match by chance within a bucket, whose D1s share their low bits.
inline uint32_t TagOf(const TGUID& id) {
  uint32_t last;
  // The last four bytes sit at offset 12 and are read through memcpy. For example, D1 = 0x10 and
  // last = 0x03 give the tag 0x13.
  std::memcpy(&last, reinterpret_cast<const char*>(&id) + 12, 4);
  return id.D1 ^ last;
}

// Being noreturn lets the callers raise in the middle of a check without a return after it.
[[noreturn]] void Raise(const char* text) { throw OXNException(text); }

// The bytes of a buffer a Load takes: Len of them, or all its data for -1 or a Len past its data.
size_t LoadLength(const TMemBuffer& memBuffer, int64_t len) {
  const size_t have = memBuffer.DataLen();
  // For example, with 100 bytes of data a Len of -1 gives 100, a Len of 40 gives 40 and a Len of
  // 500 gives 100.
  return len < 0 || static_cast<uint64_t>(len) > have ? have : static_cast<size_t>(len);
}

}  // namespace

namespace detail {

// ---- one bucket -----------------------------------------------------------------------------------------

template <typename Item>
TIDBucket<Item>::TIDBucket(TIDBucket&& other) noexcept
    : FMem(std::exchange(other.FMem, nullptr)),
      FCount(std::exchange(other.FCount, 0)),
      FRoom(std::exchange(other.FRoom, 0)) {}

template <typename Item>
TIDBucket<Item>::~TIDBucket() {
  // Items are destroyed while their block still exists; the block itself goes afterwards. For a
  // never-reserved bucket FMem is null.
  Clear();
  ::operator delete(FMem, std::align_val_t(kAlign));
}

template <typename Item>
void TIDBucket<Item>::Reserve(uint32_t room) {
  // Shrinking below Count would drop live items, so it is only asserted against.
  assert(room >= FCount);
  if (room == FRoom) return;
  static_assert(alignof(Item) <= 16, "the items start 16-byte aligned");
  // The block holds the padded tag area, then the items. For example, room 5 gives ItemsOffset (20
  // + 15) & ~15 = 32, so 32 + 5 * 16 = 112 bytes for GUIDs. A room of 0 makes no block.
  char* mem = room ? static_cast<char*>(::operator new(ItemsOffset(room) + size_t(room) * sizeof(Item),
                                                       std::align_val_t(kAlign)))
                   : nullptr;
  Item* to = reinterpret_cast<Item*>(mem + ItemsOffset(room));
  Item* from = Items();
  if constexpr (std::is_trivially_copyable_v<Item>) {
    if (FCount) std::memcpy(static_cast<void*>(to), from, size_t(FCount) * sizeof(Item));
  } else {
    // Items such as TSID, which holds a string, are moved one by one and their sources destroyed,
    // so the old block holds no live objects when it is freed.
    for (uint32_t i = 0; i < FCount; ++i) {
      new (to + i) Item(std::move(from[i]));
      from[i].~Item();
    }
  }
  // The tags lie at the block start in both layouts. Only Count tags are copied; searches mask off
  // the lanes past Count.
  if (FCount) std::memcpy(mem, Tags(), size_t(FCount) * sizeof(uint32_t));
  ::operator delete(FMem, std::align_val_t(kAlign));
  FMem = mem;
  // Room is set only after the move, because Items() in the old block depended on the old Room
  // through ItemsOffset.
  FRoom = room;
}

template <typename Item>
void TIDBucket<Item>::PushBack(Item item, uint32_t tag) {
  // The caller grows the bucket first; AddUnlocked does so when Count reaches Room.
  assert(FCount < FRoom);
  new (Items() + FCount) Item(std::move(item));
  MutableTags()[FCount] = tag;
  ++FCount;
}

// One pass compacts the survivors forward in order. For example, items A B A C with A matched:
// both A's go, leaving B C. With firstOnly only the first A goes, leaving B A C.
template <typename Item>
template <typename Match>
uint32_t TIDBucket<Item>::Remove(Match&& match, bool firstOnly) {
  Item* items = Items();
  uint32_t* tags = MutableTags();
  uint32_t kept = 0, removed = 0;
  for (uint32_t i = 0; i < FCount; ++i) {
    if ((!firstOnly || removed == 0) && match(items[i])) {
      ++removed;
      continue;
    }
    if (kept != i) {
      items[kept] = std::move(items[i]);
      tags[kept] = tags[i];
    }
    ++kept;
  }
  // The tail now holds moved-from or removed items, which are destroyed here.
  for (uint32_t i = kept; i < FCount; ++i) items[i].~Item();
  FCount = kept;
  return removed;
}

template <typename Item>
void TIDBucket<Item>::Clear() {
  // Trivially destructible items (TGUID, TVID) need no loop, only the count reset.
  if constexpr (!std::is_trivially_destructible_v<Item>) {
    Item* items = Items();
    for (uint32_t i = 0; i < FCount; ++i) items[i].~Item();
  }
  FCount = 0;
}

// Explicit instantiations: the header's extern templates find their definitions here.
template class TIDBucket<TGUID>;
template class TIDBucket<TVID>;
template class TIDBucket<TSID>;

// ---- the shared core ------------------------------------------------------------------------------------

template <typename Item>
TIDCollectionCore<Item>::TIDCollectionCore(bool useBuckets, bool threadSafe, uint16_t initialItemsPerBucket,
                                           uint8_t bitsPerBucket)
    : FBucketCount(1u << std::min<uint8_t>(bitsPerBucket, 30)),
      FBitsPerBucket(bitsPerBucket),
      FBucketMask(FBucketCount - 1),
      FUseBuckets(useBuckets),
      FThreadSafe(threadSafe) {
  // The shift clamps to 30 regardless, so NDEBUG builds still get a defined shift. For example, 4
  // bits give 16 buckets and mask 15.
  assert(bitsPerBucket <= 30);
  if (useBuckets) {
    // Array mode leaves FBuckets empty; BucketOf is only used in bucket mode.
    FBuckets.resize(FBucketCount);
    for (TIDBucket<Item>& bucket : FBuckets) bucket.Reserve(initialItemsPerBucket);
  }
  // Only a collection made thread-safe gets a lock. SetThreadSafe later only switches ActiveLock
  // between this lock and null.
  if (threadSafe) FCS = std::make_unique<TMRSWLock>(TMRSWPreference::ReadersPreferred);
  // Clear gives array mode its usual room of 10.
  Clear();
}

template <typename Item>
TIDCollectionCore<Item>::~TIDCollectionCore() = default;

template <typename Item>
void TIDCollectionCore<Item>::BeginRead() const {
  // ActiveLock is null for a collection that is not thread-safe, so these four do nothing then.
  if (TMRSWLock* lock = ActiveLock()) lock->BeginRead();
}

template <typename Item>
void TIDCollectionCore<Item>::EndRead() const {
  if (TMRSWLock* lock = ActiveLock()) lock->EndRead();
}

template <typename Item>
bool TIDCollectionCore<Item>::BeginWrite() const {
  if (TMRSWLock* lock = ActiveLock()) return lock->BeginWrite();
  return true;
}

template <typename Item>
void TIDCollectionCore<Item>::EndWrite() const {
  if (TMRSWLock* lock = ActiveLock()) lock->EndWrite();
}

template <typename Item>
void TIDCollectionCore<Item>::Clear() {
  TWriteGuard guard(ActiveLock());
  if (FUseBuckets) {
    for (TIDBucket<Item>& bucket : FBuckets) bucket.Clear();
  } else if (FItems.capacity() == 10) {
    FItems.clear();  // pooled collections are cleared all the time: keep the room when it is the usual one
  } else {
    std::vector<Item> fresh;
    fresh.reserve(10);
    FItems.swap(fresh);
  }
  FCount.store(0, std::memory_order_relaxed);
}

template <typename Item>
int32_t TIDCollectionCore<Item>::AddUnlocked(Item item) {
  // Bucket mode has no stable index, so it answers 0.
  int32_t index = 0;
  if (FUseBuckets) {
    const TGUID id = KeyOf(item);
    TIDBucket<Item>& bucket = BucketOf(id);
    // For example, room 10 grows to 22, and room 0 grows to 2.
    if (bucket.Count() == bucket.Room()) bucket.Reserve(bucket.Room() * 2 + 2);
    bucket.PushBack(std::move(item), TagOf(id));
  } else {
    // For example, capacity 10 grows to 21, and 0 grows to 1.
    if (FItems.size() == FItems.capacity()) FItems.reserve(FItems.capacity() * 2 + 1);
    FItems.push_back(std::move(item));
    index = static_cast<int32_t>(FItems.size() - 1);
  }
  // A plain load and store rather than an atomic add: changes run under the write lock, and the
  // atomic only lets Count be read without it.
  FCount.store(FCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  return index;
}

template <typename Item>
const Item* TIDCollectionCore<Item>::FindLastUnlocked(const TGUID& id) const {
  // The last match is returned, so among duplicates the newest added wins.
  if (FUseBuckets) {
    const TIDBucket<Item>& bucket = BucketOf(id);
    const uint32_t tag = TagOf(id);
    const uint32_t* tags = bucket.Tags();
    const Item* items = bucket.Items();
    const uint32_t count = bucket.Count();
#if defined(__SSE2__)
    // Four tags at a time, from the last group down. The tag area is padded to whole groups; lanes past
    // Count are masked off.
    const __m128i want = _mm_set1_epi32(static_cast<int>(tag));
    // There are ceil(Count / 4) groups, scanned from the highest down. For example, count 6 gives
    // groups 1 then 0; count 0 gives none.
    for (uint32_t group = (count + 3) / 4; group-- > 0;) {
      // An aligned load: the tags start at the 64-byte aligned block, and the padding keeps each
      // 16-byte group inside the tag area.
      const __m128i four = _mm_load_si128(reinterpret_cast<const __m128i*>(tags + group * 4));
      // Equal lanes become all ones; movemask takes each lane's sign bit, giving a 4-bit mask with
      // one bit per tag.
      uint32_t mask = static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(four, want))));
      // In a partial last group, only lanes below Count survive. For example, count 6 in group 1
      // leaves 6 - 4 = 2, so the mask is ANDed with 3.
      if (count - group * 4 < 4) mask &= (1u << (count - group * 4)) - 1;
      while (mask) {
        // The highest set lane is tried first, so later items are checked before earlier ones, as
        // in the scalar loop.
        const uint32_t lane = 31 - static_cast<uint32_t>(__builtin_clz(mask));
        const uint32_t i = group * 4 + lane;
        if (HasKey(items[i], id)) return &items[i];
        // A tag match whose key differs clears its lane so the next candidate is tried.
        mask &= ~(1u << lane);
      }
    }
#else
    for (uint32_t i = count; i-- > 0;)
      if (tags[i] == tag && HasKey(items[i], id)) return &items[i];
#endif
    return nullptr;
  }
  // Array mode is a backward linear scan with no tags.
  for (size_t i = FItems.size(); i-- > 0;)
    if (HasKey(FItems[i], id)) return &FItems[i];
  return nullptr;
}

template <typename Item>
Item* TIDCollectionCore<Item>::NextUnlocked() {
  if (!FUseBuckets) {
    // Array mode's cursor is FCurrentItem alone; FCurrentBucket stays 0.
    if (FCurrentItem < static_cast<int32_t>(FItems.size())) return &FItems[FCurrentItem++];
    return nullptr;
  }
  // Skip emptied and exhausted buckets (">=": items may have been removed behind the cursor).
  while (FCurrentBucket < static_cast<int32_t>(FBucketCount) &&
         static_cast<int32_t>(FBuckets[FCurrentBucket].Count()) <= FCurrentItem) {
    ++FCurrentBucket;
    FCurrentItem = 0;
  }
  if (FCurrentBucket >= static_cast<int32_t>(FBucketCount)) return nullptr;
  // The post-increment leaves the cursor on the next item for the following GetNext.
  return &FBuckets[FCurrentBucket].Items()[FCurrentItem++];
}

template <typename Item>
template <typename F>
void TIDCollectionCore<Item>::ForEachUnlocked(F&& f) const {
  if (!FUseBuckets) {
    for (const Item& item : FItems) f(item);
    return;
  }
  // Enumeration order is bucket 0 first, each bucket in insertion order; it is the same order
  // NextUnlocked and DoSnapshot follow.
  for (const TIDBucket<Item>& bucket : FBuckets)
    for (uint32_t i = 0; i < bucket.Count(); ++i) f(bucket.Items()[i]);
}

template <typename Item>
int32_t TIDCollectionCore<Item>::DoAdd(Item item) {
  TWriteGuard guard(ActiveLock());
  return AddUnlocked(std::move(item));
}

template <typename Item>
bool TIDCollectionCore<Item>::DoExists(const TGUID& id) const {
  TReadGuard guard(ActiveLock());
  return FindLastUnlocked(id) != nullptr;
}

template <typename Item>
Item* TIDCollectionCore<Item>::DoGet(int32_t index, const char* bucketText, const char* rangeText) {
  // The mode is checked before locking, so the raise never happens with the lock held.
  if (FUseBuckets) Raise(bucketText);
  TReadGuard guard(ActiveLock());
  // The address is returned after the read lock is released; it stays valid only until the next
  // change.
  if (index < 0 || index >= static_cast<int32_t>(FItems.size())) Raise(rangeText);
  return &FItems[index];
}

template <typename Item>
Item* TIDCollectionCore<Item>::DoFind(const TGUID& id) {
  TWriteGuard guard(ActiveLock());
  // A mutable pointer is handed out because this overload is non-const; the search itself only
  // reads.
  return const_cast<Item*>(FindLastUnlocked(id));
}

template <typename Item>
int32_t TIDCollectionCore<Item>::DoGetIndex(const TGUID& id, const char* bucketText) const {
  if (FUseBuckets) Raise(bucketText);
  TReadGuard guard(ActiveLock());
  // Scans from the end, so the index is that of the last equal item.
  for (size_t i = FItems.size(); i-- > 0;)
    if (HasKey(FItems[i], id)) return static_cast<int32_t>(i);
  return -1;
}

template <typename Item>
Item* TIDCollectionCore<Item>::DoGetFirst() {
  TWriteGuard guard(ActiveLock());
  // Resets the single shared cursor: a second enumeration restarts any enumeration in progress.
  FCurrentBucket = 0;
  FCurrentItem = 0;
  return NextUnlocked();
}

template <typename Item>
Item* TIDCollectionCore<Item>::DoGetNext() {
  TWriteGuard guard(ActiveLock());
  return NextUnlocked();
}

template <typename Item>
std::span<Item> TIDCollectionCore<Item>::DoGetTable(const char* bucketText) {
  if (FUseBuckets) Raise(bucketText);
  // No lock is taken; a caller walking the span brackets the walk with BeginRead/EndRead.
  return std::span<Item>(FItems);
}

template <typename Item>
void TIDCollectionCore<Item>::DoLoad(const Item* items, size_t count, const char* bucketText) {
  if (FUseBuckets) Raise(bucketText);
  TWriteGuard guard(ActiveLock());
  FItems.assign(items, items + count);
  FCount.store(static_cast<int32_t>(count), std::memory_order_relaxed);
}

template <typename Item>
void TIDCollectionCore<Item>::DoLoadBytes(const void* bytes, size_t count, const char* bucketText) {
  // Only trivially copyable items (GUIDs, VIDs) may be filled from raw bytes; TSID takes the
  // asserting branch.
  if constexpr (std::is_trivially_copyable_v<Item>) {
    if (FUseBuckets) Raise(bucketText);
    TWriteGuard guard(ActiveLock());
    FItems.resize(count);
    // memcpy reads the source bytewise, so Bytes need not be aligned for Item.
    if (count) std::memcpy(static_cast<void*>(FItems.data()), bytes, count * sizeof(Item));
    FCount.store(static_cast<int32_t>(count), std::memory_order_relaxed);
  } else {
    (void)bytes, (void)count, (void)bucketText;
    assert(false && "only fixed-size items load from bytes");
  }
}

template <typename Item>
template <typename Match>
void TIDCollectionCore<Item>::DoRemove(const TGUID& id, Match&& match, bool firstOnly) {
  TWriteGuard guard(ActiveLock());
  size_t removed = 0;
  std::vector<Item>& items = FItems;
  if (FUseBuckets) {
    // Only Id's bucket is searched, since every item whose key is Id lies there.
    removed = BucketOf(id).Remove(match, firstOnly);
  } else if (firstOnly) {
    // The first match is erased and the items behind it shift down, keeping their order.
    auto it = std::find_if(items.begin(), items.end(), match);
    if (it != items.end()) {
      items.erase(it);
      removed = 1;
    }
  } else {
    // remove_if keeps the survivors in order at the front; the tail length is the number removed.
    auto it = std::remove_if(items.begin(), items.end(), match);
    removed = static_cast<size_t>(items.end() - it);
    items.erase(it, items.end());
  }
  FCount.store(FCount.load(std::memory_order_relaxed) - static_cast<int32_t>(removed), std::memory_order_relaxed);
}

template <typename Item>
void TIDCollectionCore<Item>::DoAppend(const TIDCollectionCore& other) {
  // A locked or identical source is copied first, so that no thread ever holds two collections' locks at
  // once (two Appends in opposite directions cannot deadlock) and a collection appended to itself adds
  // its items once.
  if (&other == this || other.ActiveLock()) {
    // The snapshot is taken under Other's read lock, which is released before this collection's
    // write lock is taken.
    const std::vector<Item> items = other.DoSnapshot();
    TWriteGuard guard(ActiveLock());
    for (const Item& item : items) AddUnlocked(item);
  } else {
    TWriteGuard guard(ActiveLock());
    // Other has no lock, so it is read while only this collection's write lock is held.
    other.ForEachUnlocked([this](const Item& item) { AddUnlocked(item); });
  }
}

template <typename Item>
std::vector<Item> TIDCollectionCore<Item>::DoSnapshot() const {
  TReadGuard guard(ActiveLock());
  std::vector<Item> out;
  // Count is read under the same read lock as the walk, so the reservation matches the items
  // copied.
  out.reserve(static_cast<size_t>(Count()));
  ForEachUnlocked([&out](const Item& item) { out.push_back(item); });
  return out;
}

template class TIDCollectionCore<TGUID>;
template class TIDCollectionCore<TVID>;
template class TIDCollectionCore<TSID>;

}  // namespace detail

// ---- TGUIDCollection ------------------------------------------------------------------------------------

TGUIDCollection::TGUIDCollection(OXNObject* owner) : OXNField(owner), TIDCollectionCore(false, false, 10, 4) {}

TGUIDCollection::TGUIDCollection(bool useBuckets, bool threadSafe, uint16_t initialItemsPerBucket,
                                 uint8_t bitsPerBucket)
    : OXNField(nullptr), TIDCollectionCore(useBuckets, threadSafe, initialItemsPerBucket, bitsPerBucket) {}

TGUIDCollection::~TGUIDCollection() = default;

void TGUIDCollection::Free(TGUIDCollection* collection) {
  if (!collection) return;
  // A pooled collection is refused unless its pool is itself being destroyed.
  if (collection->FPool && !collection->FPool->Destroying())
    Raise("TGUIDCollection.Destroy: destroying not by pool !!!");
  delete collection;
}

int32_t TGUIDCollection::Add(const TGUID& guid) {
  // The owner's edit is begun before the change and the field change reported after it; both are
  // skipped without an owner.
  OwnerBeginEdit();
  const int32_t index = DoAdd(guid);
  OwnerFieldChanged();
  return index;
}

void TGUIDCollection::Append(const TGUIDCollection& other) {
  OwnerBeginEdit();
  DoAppend(other);
  OwnerFieldChanged();
}

bool TGUIDCollection::Exists(const TGUID& guid) const { return DoExists(guid); }

TGUID* TGUIDCollection::Get(int32_t index) {
  return DoGet(index, "TGUIDCollection.Get: collection is in bucket list mode.",
               "TGUIDCollection.Get: indeks poza zakresem.");
}

int32_t TGUIDCollection::GetIndex(const TGUID& guid) const {
  return DoGetIndex(guid, "TGUIDCollection.GetIndex: can't calculate index in bucket mode.");
}

TGUID* TGUIDCollection::GetFirst() { return DoGetFirst(); }
TGUID* TGUIDCollection::GetNext() { return DoGetNext(); }

std::span<TGUID> TGUIDCollection::GetTable() {
  return DoGetTable("TGUIDCollection.GetTable: collection is in bucket mode.");
}

void TGUIDCollection::GetArray(std::vector<TGUID>& guids) const {
  if (FUseBuckets) Raise("TGUIDCollection.GetTable: collection is in bucket mode.");
  TReadGuard guard(ActiveLock());
  guids.assign(FItems.begin(), FItems.end());
}

void TGUIDCollection::AppendTo(std::vector<uint8_t>& bytes) const {
  TReadGuard guard(ActiveLock());
  size_t at = bytes.size();
  // The vector is grown once to its final size and then filled. For example, 3 GUIDs appended to
  // 10 bytes give 58 bytes.
  bytes.resize(at + static_cast<size_t>(Count()) * sizeof(TGUID));
  ForEachUnlocked([&](const TGUID& guid) {
    std::memcpy(bytes.data() + at, &guid, sizeof(TGUID));  // memory order is the stored order
    at += sizeof(TGUID);
  });
}

void TGUIDCollection::Load(const void* buffer, size_t len) {
  static constexpr const char* kBucketText = "TGUIDCollection.Load: collection is in bucket list mode.";
  // The mode is checked before OwnerBeginEdit, so bucket mode raises without beginning an edit of
  // the owner.
  if (FUseBuckets) Raise(kBucketText);
  OwnerBeginEdit();
  // A trailing partial GUID is dropped. For example, 40 bytes load 2 GUIDs.
  DoLoadBytes(buffer, len / sizeof(TGUID), kBucketText);
  OwnerFieldChanged();
}

void TGUIDCollection::GetMemBuffer(TMemBuffer& memBuffer) const {
  std::vector<uint8_t> bytes;
  AppendTo(bytes);
  // An empty collection leaves the buffer untouched, with no Append made.
  if (!bytes.empty()) memBuffer.Append(bytes.data(), bytes.size());
}

void TGUIDCollection::Load(const TMemBuffer& memBuffer, int64_t len) {
  Load(memBuffer.Data(), LoadLength(memBuffer, len));
}

void TGUIDCollection::Load(std::span<const TGUID> guids) {
  static constexpr const char* kBucketText = "TGUIDCollection.Load: collection is in bucket list mode.";
  if (FUseBuckets) Raise(kBucketText);
  OwnerBeginEdit();
  DoLoad(guids.data(), guids.size(), kBucketText);
  OwnerFieldChanged();
}

void TGUIDCollection::Remove(const TGUID& guid) {
  OwnerBeginEdit();
  // firstOnly is true: only the first equal GUID goes, unlike the VID and SID removals, which take
  // every match.
  DoRemove(guid, [&guid](const TGUID& item) { return HasKey(item, guid); }, true);
  OwnerFieldChanged();
}

// ---- TVIDCollection -------------------------------------------------------------------------------------

TVIDCollection::TVIDCollection(bool useBuckets, bool threadSafe, uint16_t initialItemsPerBucket,
                               uint8_t bitsPerBucket)
    : TIDCollectionCore(useBuckets, threadSafe, initialItemsPerBucket, bitsPerBucket) {}

TVIDCollection::~TVIDCollection() = default;

int32_t TVIDCollection::Add(const TVID& vid) { return DoAdd(vid); }

void TVIDCollection::Append(const TVIDCollection& other) { DoAppend(other); }

bool TVIDCollection::Exists(const TGUID& id) const { return DoExists(id); }

TVID* TVIDCollection::Get(int32_t index) {
  return DoGet(index, "TVIDCollection.Get: collection is in bucket list mode.",
               "TVIDCollection.Get: indeks poza zakresem.");
}

TVID* TVIDCollection::Get(const TGUID& id) { return DoFind(id); }

int32_t TVIDCollection::GetIndex(const TGUID& id) const {
  return DoGetIndex(id, "TVIDCollection.GetIndex: can't calculate index in bucket mode.");
}

TVID* TVIDCollection::GetFirst() { return DoGetFirst(); }
TVID* TVIDCollection::GetNext() { return DoGetNext(); }

std::span<TVID> TVIDCollection::GetTable() {
  return DoGetTable("TVIDCollection.GetTable: collection is in bucket list mode.");
}

void TVIDCollection::Load(const void* buffer, size_t len) {
  // Unlike the GUID Load, there is no owner edit, since a TVIDCollection is no field. For example,
  // 50 bytes of 20-byte VIDs load 2.
  DoLoadBytes(buffer, len / sizeof(TVID), "TVIDCollection.Load: collection is in bucket list mode.");
}

void TVIDCollection::Load(const TMemBuffer& memBuffer, int64_t len) {
  Load(memBuffer.Data(), LoadLength(memBuffer, len));
}

void TVIDCollection::Remove(const TVID& vid) {
  const TGUID id = KeyOf(vid);
  const uint32_t version = vid.Version;
  // In bucket mode the version is ignored and every item with the ID goes.
  const bool anyVersion = FUseBuckets;
  DoRemove(id, [&](const TVID& item) { return HasKey(item, id) && (anyVersion || item.Version == version); }, false);
}

void TVIDCollection::Remove(const TGUID& id) {
  DoRemove(id, [&id](const TVID& item) { return HasKey(item, id); }, false);
}

// ---- TSIDCollection -------------------------------------------------------------------------------------

TSIDCollection::TSIDCollection(bool useBuckets, bool threadSafe, uint16_t initialItemsPerBucket,
                               uint8_t bitsPerBucket)
    : TIDCollectionCore(useBuckets, threadSafe, initialItemsPerBucket, bitsPerBucket) {}

TSIDCollection::~TSIDCollection() = default;

int32_t TSIDCollection::Add(const TSID& sid) { return DoAdd(sid); }

void TSIDCollection::Append(const TSIDCollection& other) { DoAppend(other); }

bool TSIDCollection::Exists(const TGUID& id) const { return DoExists(id); }

bool TSIDCollection::Exists(const TGUID& id, const std::string& str) const {
  // Compares the full ID and the exact text of each item in Id's bucket or the array, newest
  // first, without the tag filter.
  TWriteGuard guard(ActiveLock());
  if (FUseBuckets) {
    const detail::TIDBucket<TSID>& bucket = BucketOf(id);
    for (uint32_t i = bucket.Count(); i-- > 0;)
      if (bucket.Items()[i].ID == id && bucket.Items()[i].Str == str) return true;
    return false;
  }
  for (size_t i = FItems.size(); i-- > 0;)
    if (FItems[i].ID == id && FItems[i].Str == str) return true;
  return false;
}

TSID* TSIDCollection::Get(int32_t index) {
  return DoGet(index, "TSIDCollection.Get: collection is in bucket list mode.",
               "TSIDCollection.Get: indeks poza zakresem.");
}

TSID* TSIDCollection::Get(const TGUID& id) { return DoFind(id); }

int32_t TSIDCollection::GetIndex(const TGUID& id) const {
  return DoGetIndex(id, "TSIDCollection.GetIndex: can't calculate index in bucket mode.");
}

TSID* TSIDCollection::GetFirst() { return DoGetFirst(); }
TSID* TSIDCollection::GetNext() { return DoGetNext(); }

std::span<TSID> TSIDCollection::GetTable() {
  return DoGetTable("TSIDCollection.GetTable: collection is in bucket list mode.");
}

void TSIDCollection::Remove(const TGUID& id) {
  DoRemove(id, [&id](const TSID& item) { return item.ID == id; }, false);
}

void TSIDCollection::Remove(const TSID& sid) {
  // With buckets, or an empty text, the text is ignored and every item with the ID goes.
  const bool anyText = FUseBuckets || sid.Str.empty();
  DoRemove(sid.ID, [&](const TSID& item) { return item.ID == sid.ID && (anyText || item.Str == sid.Str); }, false);
}

}  // namespace kv
