// Node lists: TBucketNodeList, TNodeList, TNodeAssociationList, TVXPStack.
#include "engine/NodeLists.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <string>

#include "core/Exceptions.h"
#include "engine/DataPacket.h"
#include "engine/Engine.h"
#include "engine/GUIDCollection.h"
#include "engine/Node.h"
#include "engine/OXNExcept.h"
#include "engine/ObjectPool.h"

namespace kv {

namespace {

// Removes Items[Index] of a bucket or list whose first Count items are in use, moving the rest up.
template <typename T>
void DeleteFrom(std::vector<T>& Items, int& Count, int Index) {
  // Shifts items [Index+1, Count) down by one. The vector's size is unchanged, and the caller
  // clears the slot freed at the new Count.
  std::move(Items.begin() + Index + 1, Items.begin() + Count, Items.begin() + Index);
  --Count;
}

// Makes room for one more item when the array is full. A growth of 0 (an empty bucket made with no
// initial room) still makes room for one.
template <typename T>
void GrowIfFull(std::vector<T>& Items, int Count, size_t NewLength) {
  if (static_cast<size_t>(Count) < Items.size()) return;
  // Example: with an initial room of 4, an empty bucket grows to 4, then to 12 (4*2+4), then to
  // 28.
  Items.resize(std::max(NewLength, static_cast<size_t>(Count) + 1));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// TBucketNodeList

TBucketNodeList::TBucketNodeList(IDBTree* Tree, uint16_t InitialItemsPerBucket, int BucketCount)
    : FBucketCount(BucketCount),
      FBucketMask(static_cast<uint32_t>(BucketCount) - 1),
      FBuckets(static_cast<size_t>(BucketCount)),
      FTree(Tree),
      FInitialItemsPerBucket(InitialItemsPerBucket) {
  // FBucketMask is BucketCount-1. It picks a bucket by masking the GUID's D1 and covers every
  // bucket only when the count is a power of two, for example 16 buckets and mask 15.
  assert(BucketCount > 0);
}

void TBucketNodeList::AddNode(TNode* Node, uint32_t NodeData) {
  // Doubles the bucket count once the list averages 8 entries per bucket, with a limit of 2^24
  // buckets. Example: with 16 buckets, the add made when FNodeCount is 128 first rehashes
  // everything into 32 buckets.
  if (FNodeCount >= FBucketCount * 8 && FBucketCount < (1 << 24)) DoubleBuckets();
  const TGUID& id = Node->ID();
  TNodeRefsBucket& bucket = BucketOf(id);
  GrowIfFull(bucket.Items, bucket.Count, static_cast<size_t>(bucket.Count) * 2 + FInitialItemsPerBucket);
  // The same GUID can be added twice; Find then returns the first entry in the bucket.
  bucket.Items[static_cast<size_t>(bucket.Count)] = TNodeRef{id, Node, NodeData};
  ++bucket.Count;
  ++FNodeCount;
}

void TBucketNodeList::DoubleBuckets() {
  const int newCount = FBucketCount * 2;
  const uint32_t newMask = static_cast<uint32_t>(newCount) - 1;
  std::vector<TNodeRefsBucket> buckets(static_cast<size_t>(newCount));
  // Each entry is rehashed by D1 under the new mask. The new buckets grow by push_back, so their
  // size equals their count.
  for (TNodeRefsBucket& old : FBuckets)
    for (int i = 0; i < old.Count; ++i) {
      TNodeRef& entry = old.Items[static_cast<size_t>(i)];
      TNodeRefsBucket& bucket = buckets[entry.ID.D1 & newMask];
      bucket.Items.push_back(entry);
      ++bucket.Count;
    }
  FBuckets = std::move(buckets);
  FBucketCount = newCount;
  FBucketMask = newMask;
}

TNodeRef* TBucketNodeList::Find(const TGUID& ID) {
  return const_cast<TNodeRef*>(static_cast<const TBucketNodeList*>(this)->Find(ID));
}

const TNodeRef* TBucketNodeList::Find(const TGUID& ID) const {
  const TNodeRefsBucket& bucket = BucketOf(ID);
  for (int i = 0; i < bucket.Count; ++i)
    if (bucket.Items[static_cast<size_t>(i)].ID == ID) return &bucket.Items[static_cast<size_t>(i)];
  return nullptr;
}

TNode* TBucketNodeList::GetNode(const TGUID& ID) {
  TNodeRef* entry = Find(ID);
  if (entry == nullptr) return nullptr;
  // The node cache ages its nodes by this stamp: every look-up counts as a use.
  if (entry->Ref != nullptr) entry->Ref->Touch();
  return entry->Ref;
}

void TBucketNodeList::Remove(const TNode* Node) { Remove(Node->ID()); }

void TBucketNodeList::Remove(const TGUID& ID) {
  TNodeRefsBucket& bucket = BucketOf(ID);
  for (int i = 0; i < bucket.Count; ++i) {
    if (bucket.Items[static_cast<size_t>(i)].ID == ID) {
      DeleteFrom(bucket.Items, bucket.Count, i);
      // Only the first entry with that ID is removed; an unknown ID changes nothing.
      bucket.Items[static_cast<size_t>(bucket.Count)] = TNodeRef{};  // no stale pointer left in the room
      --FNodeCount;
      return;
    }
  }
}

void TBucketNodeList::UpdateRef(const TNode* OldRef, TNode* NewRef) {
  // Does nothing when OldRef's ID is not in the list.
  if (TNodeRef* entry = Find(OldRef->ID())) entry->Ref = NewRef;
}

uint32_t TBucketNodeList::GetNodeData(const TGUID& ID) const {
  const TNodeRef* entry = Find(ID);
  if (entry == nullptr) throw OXNException("TBucketNodeList.GetNodeData: node not found");
  return entry->NodeData;
}

void TBucketNodeList::SetNodeData(const TGUID& ID, uint32_t Data) {
  TNodeRef* entry = Find(ID);
  if (entry == nullptr) throw OXNException("TBucketNodeList.SetNodeData: node not found");
  entry->NodeData = Data;
}

TNode* TBucketNodeList::GetFirst(TNodeEnum& NodeEnum) const {
  NodeEnum.CurrentBucket = 0;
  NodeEnum.CurrentNode = 0;
  return GetNext(NodeEnum);
}

TNode* TBucketNodeList::GetNext(TNodeEnum& NodeEnum) const {
  // "<=" rather than "==": a bucket that lost entries under the cursor is left, not read past its count.
  while (NodeEnum.CurrentBucket < FBucketCount &&
         FBuckets[static_cast<size_t>(NodeEnum.CurrentBucket)].Count <= NodeEnum.CurrentNode) {
    ++NodeEnum.CurrentBucket;
    NodeEnum.CurrentNode = 0;
  }
  if (NodeEnum.CurrentBucket >= FBucketCount) return nullptr;
  const TNodeRefsBucket& bucket = FBuckets[static_cast<size_t>(NodeEnum.CurrentBucket)];
  // CurrentNode is post-incremented, so the next call resumes at the following entry. The entry
  // returned may hold a null Ref.
  return bucket.Items[static_cast<size_t>(NodeEnum.CurrentNode++)].Ref;
}

void TBucketNodeList::Clear() {
  for (TNodeRefsBucket& bucket : FBuckets) {
    std::fill(bucket.Items.begin(), bucket.Items.begin() + bucket.Count, TNodeRef{});
    bucket.Count = 0;
  }
  FNodeCount = 0;
}

// ---------------------------------------------------------------------------------------------------------
// TNodeList

namespace {
std::atomic<uint64_t> gNodeListVersions{0};
}  // namespace

// Every list takes its version from one shared counter, so versions are unique across lists and
// increase with each change. The first value is 1.
void TNodeList::Changed() { FVersion = gNodeListVersions.fetch_add(1, std::memory_order_relaxed) + 1; }

TNodeList::TNodeList(TNode* Parent, bool ThreadSafe, int Capacity) : FParent(Parent), FThreadSafe(ThreadSafe) {
  Changed();
  if (Capacity > 0) FNodes.resize(static_cast<size_t>(Capacity));
  if (ThreadSafe) FCSNodes = std::make_unique<TMRSWLock>(TMRSWPreference::Equal);
}

TNodeList::TNodeList(TNode* Parent, bool ThreadSafe, TDataPacket& Packet) : FParent(Parent), FThreadSafe(ThreadSafe) {
  Changed();
  Read(Packet);
  if (ThreadSafe) FCSNodes = std::make_unique<TMRSWLock>(TMRSWPreference::Equal);
}

TNodeList::~TNodeList() = default;

void TNodeList::Read(TDataPacket& Packet) {
  TPoolBorrow ids(GUIDCollectionPool(), "TNodeList.Read");
  // Reads the stored child IDs into a pooled collection. They are copied out before the list is
  // emptied and rebuilt as unloaded entries (null Ref).
  Packet.ReadChildren(*ids);
  const std::vector<TGUID> stored = ids->ToVector();
  DeleteAll();
  for (const TGUID& id : stored) AddNode(id);
}

void TNodeList::Write(TDataPacket& Packet) const {
  std::vector<TNodeRef> refs;
  const int n = Count();
  refs.reserve(static_cast<size_t>(n));
  // Each GetNodeRef takes the read lock on its own; the list is not locked as a whole while it is
  // copied.
  for (int i = 0; i < n; ++i) refs.push_back(GetNodeRef(i));
  Packet.WriteChildren(refs.data(), static_cast<int>(refs.size()));
}

void TNodeList::Append(const TNodeRef& Entry) {
  // Example: the room grows 0 → 2 → 6 → 14 as entries are appended.
  GrowIfFull(FNodes, FCount, FNodes.size() * 2 + 2);
  FNodes[static_cast<size_t>(FCount)] = Entry;
  ++FCount;
  Changed();
}

void TNodeList::DeleteAt(int Index) {
  DeleteFrom(FNodes, FCount, Index);
  FNodes[static_cast<size_t>(FCount)] = TNodeRef{};
  Changed();
}

int TNodeList::IndexOf(const TGUID& ID) const {
  // Searches from the end, so with duplicate IDs the last match is found, and DeleteNode(ID)
  // removes that one.
  for (int i = FCount - 1; i >= 0; --i)
    if (FNodes[static_cast<size_t>(i)].ID == ID) return i;
  return -1;
}

void TNodeList::AddNode(TNode* Node) {
  TWriteGuard lock(FCSNodes.get());
  Append(TNodeRef{Node->ID(), Node, 0});
}

void TNodeList::AddNode(const TGUID& ID) {
  TWriteGuard lock(FCSNodes.get());
  Append(TNodeRef{ID, nullptr, 0});
}

void TNodeList::DeleteNode(int Index) {
  TWriteGuard lock(FCSNodes.get());
  // The index is checked only by the assert; TNode::DeleteChild range-checks before calling.
  assert(Index >= 0 && Index < FCount);
  DeleteAt(Index);
}

void TNodeList::DeleteNode(const TNode* Node) { DeleteNode(Node->ID()); }

void TNodeList::DeleteNode(const TGUID& ID) {
  TWriteGuard lock(FCSNodes.get());
  int index = IndexOf(ID);
  // An unknown ID is ignored.
  if (index >= 0) DeleteAt(index);
}

void TNodeList::DeleteAll() {
  // Under the write lock too: a reader of a thread-safe list must not race the count.
  TWriteGuard lock(FCSNodes.get());
  std::fill(FNodes.begin(), FNodes.begin() + FCount, TNodeRef{});
  FCount = 0;
  Changed();
}

int TNodeList::GetIndex(const TGUID& ID) const {
  TReadGuard lock(FCSNodes.get());
  return IndexOf(ID);
}

int TNodeList::GetIndex(const TNode* Node) const { return GetIndex(Node->ID()); }

TNode* TNodeList::GetNode(const TGUID& ID) const {
  TReadGuard lock(FCSNodes.get());
  int index = IndexOf(ID);
  // Throws when the ID is not listed. GetIndex returns -1 instead.
  if (index < 0) throw OXNException("TNodeList.GetNode: node not fount.");
  return FNodes[static_cast<size_t>(index)].Ref;
}

TNode* TNodeList::GetNode(int Index) const {
  TReadGuard lock(FCSNodes.get());
  assert(Index >= 0 && Index < FCount);
  return FNodes[static_cast<size_t>(Index)].Ref;
}

TNodeRef TNodeList::GetNodeRef(int Index) const {
  TReadGuard lock(FCSNodes.get());
  assert(Index >= 0 && Index < FCount);
  return FNodes[static_cast<size_t>(Index)];
}

TNodeRef TNodeList::GetNodeRef(const TGUID& ID) const {
  TReadGuard lock(FCSNodes.get());
  int index = IndexOf(ID);
  if (index < 0) throw OXNException("TNodeList.GetNodeRef: node not fount.");
  return FNodes[static_cast<size_t>(index)];
}

int TNodeList::Count() const {
  TReadGuard lock(FCSNodes.get());
  return FCount;
}

// Copies the entries and returns the version under a single read lock, so a caller can compare it
// with Version() later to see whether the copy is stale.
uint64_t TNodeList::CopyEntries(std::vector<TNodeRef>& Entries) const {
  TReadGuard lock(FCSNodes.get());
  Entries.assign(FNodes.begin(), FNodes.begin() + FCount);
  return FVersion;
}

uint64_t TNodeList::Version() const {
  TReadGuard lock(FCSNodes.get());
  return FVersion;
}

// ---------------------------------------------------------------------------------------------------------
// TNodeAssociationList

TNodeAssociationList::TNodeAssociationList(int Buckets, int ItemsPerBucket)
    : FBucketCount(Buckets), FBuckets(static_cast<size_t>(Buckets)) {
  assert(Buckets > 0);
  for (TNodeAssociationBucket& bucket : FBuckets)
    bucket.Items.resize(static_cast<size_t>(std::max(ItemsPerBucket, 0)));
}

void TNodeAssociationList::AddNode(const TNode* Node, TObject* AsssociatedValue) {
  const TGUID& id = Node->ID();
  TNodeAssociationBucket& bucket = BucketOf(id);
  // Unlike TBucketNodeList, growth has no initial term: 0 → 1 → 2 → 4 → 8, with GrowIfFull giving
  // the single slot at 0.
  GrowIfFull(bucket.Items, bucket.Count, static_cast<size_t>(bucket.Count) * 2);
  bucket.Items[static_cast<size_t>(bucket.Count)] = TNodeAssociationRec{id, AsssociatedValue};
  ++bucket.Count;
  ++FNodeCount;
}

const TNodeAssociationRec* TNodeAssociationList::Find(const TGUID& ID) const {
  const TNodeAssociationBucket& bucket = BucketOf(ID);
  for (int i = 0; i < bucket.Count; ++i)
    if (bucket.Items[static_cast<size_t>(i)].ID == ID) return &bucket.Items[static_cast<size_t>(i)];
  return nullptr;
}

TObject* TNodeAssociationList::GetAssociatedValue(const TGUID& ID) const {
  const TNodeAssociationRec* rec = Find(ID);
  if (rec == nullptr) throw OXNException("TNodeAssociationList.GetAssociatedValue: ID not found.");
  return rec->Assoc;
}

void TNodeAssociationList::UpdateAsssociatedValue(const TGUID& ID, TObject* NewVal) {
  // A missing ID is ignored here, while GetAssociatedValue throws for one.
  if (const TNodeAssociationRec* rec = Find(ID)) const_cast<TNodeAssociationRec*>(rec)->Assoc = NewVal;
}

void TNodeAssociationList::Remove(const TNode* Node) { Remove(Node->ID()); }

void TNodeAssociationList::Remove(const TGUID& ID) {
  TNodeAssociationBucket& bucket = BucketOf(ID);
  for (int i = 0; i < bucket.Count; ++i) {
    if (bucket.Items[static_cast<size_t>(i)].ID == ID) {
      DeleteFrom(bucket.Items, bucket.Count, i);
      // Clears the freed slot at the new count so the removed associated pointer does not linger.
      bucket.Items[static_cast<size_t>(bucket.Count)] = TNodeAssociationRec{};
      --FNodeCount;
      return;
    }
  }
}

void TNodeAssociationList::Clear() {
  for (TNodeAssociationBucket& bucket : FBuckets) {
    std::fill(bucket.Items.begin(), bucket.Items.begin() + bucket.Count, TNodeAssociationRec{});
    bucket.Count = 0;
  }
  FNodeCount = 0;
}

// ---------------------------------------------------------------------------------------------------------
// TVXPStack

namespace {

[[noreturn]] void ListIndexError(int Index) {
  throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

}  // namespace

void* TVXPStack::Push(void* Item) {
  FList.push_back(Item);
  return Item;
}

void* TVXPStack::Pop() {
  // Peek throws EListError(-1) on an empty stack before pop_back is reached.
  void* item = Peek();
  FList.pop_back();
  return item;
}

void* TVXPStack::Peek() const {
  if (FList.empty()) ListIndexError(-1);
  return FList.back();
}

void* TVXPStack::GetItem(int Index) const {
  if (Index < 0 || Index >= Count()) ListIndexError(Index);
  return FList[static_cast<size_t>(Index)];
}

int TVXPStack::GetItemIndex(void* Item) const {
  // Returns the index of the first match, or -1 when the item is absent.
  auto it = std::find(FList.begin(), FList.end(), Item);
  return it == FList.end() ? -1 : static_cast<int>(it - FList.begin());
}

void TVXPStack::RemoveItem(void* Item) {
  auto it = std::find(FList.begin(), FList.end(), Item);
  // Only the first occurrence is removed; an absent item changes nothing.
  if (it != FList.end()) FList.erase(it);
}

}  // namespace kv
