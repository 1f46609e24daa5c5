// Node lists of the engine: the hashed index from node ID to loaded node (TBucketNodeList) that the node
// cache and every node set keep of their nodes, a node's ordered child list (TNodeList), the map from node
// ID to an associated object (TNodeAssociationList) with which the node cache ties the nodes of an apply
// to their node set, and the pointer stack (TVXPStack) of the tree view's navigation history.
// None of them owns the nodes it refers to: the node cache does.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Guid.h"
#include "core/Object.h"
#include "engine/MRSWLock.h"

namespace kv {

class TDataPacket;

class TNode;
class IDBTree;

// One entry of a node list: the node's ID, the node when it is loaded (nullptr otherwise) and a data word
// that belongs to the holder of the list.
struct TNodeRef {
  TGUID ID;
  TNode* Ref = nullptr;
  uint32_t NodeData = 0;
};

// A caller-held cursor over a TBucketNodeList, so that enumerations may nest.
struct TNodeEnum {
  int CurrentBucket = 0;
  int CurrentNode = 0;
};

// A bucket: Items.size() is its room, the first Count items are in use.
struct TNodeRefsBucket {
  int Count = 0;
  std::vector<TNodeRef> Items;
};

// Hashed index of nodes by ID: a node goes to bucket D1 AND (BucketCount - 1). Entries keep their order
// of insertion within a bucket and are searched from the front. No duplicate check.
// BucketCount is the starting count: when the entries outnumber the buckets eightfold the count doubles
// (entries keep their relative order), so a look-up stays short however many nodes a set holds. An add
// may thus reorder the enumeration: a cursor does not survive an AddNode.
// Not thread-safe: the owner (node cache, node set) serialises access.
class TBucketNodeList : public TObject {
 public:
  // REQUIRES: BucketCount > 0, a power of two.
  TBucketNodeList(IDBTree* Tree, uint16_t InitialItemsPerBucket, int BucketCount);
  TBucketNodeList(const TBucketNodeList&) = delete;
  TBucketNodeList& operator=(const TBucketNodeList&) = delete;

  // REQUIRES: Node != nullptr.
  void AddNode(TNode* Node, uint32_t NodeData = 0);
  // The node of the first entry with that ID, nullptr when absent; a hit stamps the node's last access.
  TNode* GetNode(const TGUID& ID);
  bool Exists(const TGUID& ID) { return GetNode(ID) != nullptr; }
  // Ask the processor to fetch what a look-up of ID reads ahead of it, for a loop over many IDs to call
  // some IDs ahead: Prefetch the bucket's entries, and a step later PrefetchNode the node itself.
  void Prefetch(const TGUID& ID) const {
    const TNodeRefsBucket& bucket = BucketOf(ID);
    if (bucket.Count != 0) __builtin_prefetch(bucket.Items.data());
  }
  void PrefetchNode(const TGUID& ID) const {
    if (const TNodeRef* entry = Find(ID); entry != nullptr && entry->Ref != nullptr) __builtin_prefetch(entry->Ref);
  }
  // The same node without the stamp, for the cache's own upkeep (which must not count as a use).
  TNode* PeekNode(const TGUID& ID) const {
    const TNodeRef* entry = Find(ID);
    return entry ? entry->Ref : nullptr;
  }
  // Remove the first entry with that ID, if any; the rest keep their order.
  void Remove(const TNode* Node);
  void Remove(const TGUID& ID);
  // The entry with OldRef's ID now holds NewRef; nothing when there is none.
  void UpdateRef(const TNode* OldRef, TNode* NewRef);
  // UpdateRef for many nodes in one pass over the entries: each entry's node N becomes NewRef(N) unless that
  // is nullptr. REQUIRES: NewRef(N) has N's ID. (One pass is cheaper than a look-up each once a good share of
  // the list changes, as when an apply gives a set the shared nodes for all its clones.)
  template <class Fn>
  void ReplaceRefs(Fn&& NewRef) {
    for (TNodeRefsBucket& bucket : FBuckets)
      for (int i = 0; i < bucket.Count; ++i) {
        TNodeRef& entry = bucket.Items[static_cast<size_t>(i)];
        if (entry.Ref == nullptr) continue;
        if (TNode* node = NewRef(entry.Ref)) entry.Ref = node;
      }
  }
  // The entry's data word; an ID not held raises OXNException
  // "TBucketNodeList.GetNodeData: node not found" / "TBucketNodeList.SetNodeData: node not found".
  uint32_t GetNodeData(const TGUID& ID) const;
  void SetNodeData(const TGUID& ID, uint32_t Data);

  // Every entry's node, bucket by bucket; nullptr at the end.
  TNode* GetFirst(TNodeEnum& NodeEnum) const;
  TNode* GetNext(TNodeEnum& NodeEnum) const;

  // Empties every bucket, keeping its room.
  void Clear();

  int Count() const { return FNodeCount; }
  int BucketCount() const { return FBucketCount; }
  IDBTree* Tree() const { return FTree; }

 private:
  TNodeRefsBucket& BucketOf(const TGUID& ID) { return FBuckets[ID.D1 & FBucketMask]; }
  const TNodeRefsBucket& BucketOf(const TGUID& ID) const { return FBuckets[ID.D1 & FBucketMask]; }
  void DoubleBuckets();
  TNodeRef* Find(const TGUID& ID);
  const TNodeRef* Find(const TGUID& ID) const;

  int FBucketCount;
  uint32_t FBucketMask;
  std::vector<TNodeRefsBucket> FBuckets;
  IDBTree* FTree;
  int FNodeCount = 0;
  uint16_t FInitialItemsPerBucket;
};

// A node's children in order. Entries are searched from the end (the last entry with an ID wins).
// Thread-safe only when made so: reads then take the read lock and changes the write lock. The lists
// nodes make for themselves are not thread-safe. Reading and writing the list in a node packet
// (the "_Children" field) belongs to the packet layer.
class TNodeList : public TObject {
 public:
  // Reserves room for Capacity entries when it is above 0.
  TNodeList(TNode* Parent, bool ThreadSafe, int Capacity = 0);
  // Reads the list from the opened record of Packet (Read), then makes the lock.
  TNodeList(TNode* Parent, bool ThreadSafe, TDataPacket& Packet);
  TNodeList(const TNodeList&) = delete;
  TNodeList& operator=(const TNodeList&) = delete;
  ~TNodeList() override;

  void AddNode(TNode* Node);      // appends {Node's ID, Node}; REQUIRES: Node != nullptr
  void AddNode(const TGUID& ID);  // appends {ID, no node}
  // Removes the entry at Index, keeping the order of the rest. REQUIRES: 0 <= Index < Count.
  void DeleteNode(int Index);
  // Removes the last entry with that ID, if any.
  void DeleteNode(const TNode* Node);
  void DeleteNode(const TGUID& ID);
  void DeleteAll();

  // The list becomes the IDs of the opened record's "_Children" field, in stored order, each entry
  // without node (an absent field empties it).
  void Read(TDataPacket& Packet);
  // Writes the IDs of all entries, in order, as the "_Children" field (nothing for an empty list).
  void Write(TDataPacket& Packet) const;

  // Index of the last entry with that ID, -1 when absent.
  int GetIndex(const TGUID& ID) const;
  int GetIndex(const TNode* Node) const;

  // The entry's node; an ID not held raises OXNException "TNodeList.GetNode: node not fount.".
  TNode* GetNode(const TGUID& ID) const;
  TNode* GetNode(int Index) const;  // REQUIRES: 0 <= Index < Count
  // A copy of the entry, taken under the read lock, so a concurrent change cannot alter it under the
  // caller. An ID not held raises OXNException "TNodeList.GetNodeRef: node not fount.".
  TNodeRef GetNodeRef(int Index) const;  // REQUIRES: 0 <= Index < Count
  TNodeRef GetNodeRef(const TGUID& ID) const;

  int Count() const;
  TNode* Parent() const { return FParent; }
  bool ThreadSafe() const { return FThreadSafe; }
  // Every entry, in order, taken under the read lock, with the list's version.
  uint64_t CopyEntries(std::vector<TNodeRef>& Entries) const;
  // Changes with every change of the entries; no two lists, and no two states of one list, share a version
  // (a process-wide counter), so a copy tagged with it is known current while the version is unchanged.
  uint64_t Version() const;

 private:
  void Append(const TNodeRef& Entry);
  void Changed();
  void DeleteAt(int Index);
  int IndexOf(const TGUID& ID) const;

  TNode* FParent;
  int FCount = 0;
  std::vector<TNodeRef> FNodes;  // size() is the room
  bool FThreadSafe;
  uint64_t FVersion = 0;
  std::unique_ptr<TMRSWLock> FCSNodes;  // equal preference; only when made thread-safe
};

struct TNodeAssociationRec {
  TGUID ID;
  TObject* Assoc = nullptr;
};

struct TNodeAssociationBucket {
  int Count = 0;
  std::vector<TNodeAssociationRec> Items;  // size() is the room
};

// Map from node ID to an associated object (not owned): a node goes to bucket D1 modulo Buckets. Searched
// from the front; no duplicate check. Not thread-safe. Pooled with 256 buckets of 16 items.
class TNodeAssociationList : public TObject {
 public:
  // REQUIRES: Buckets > 0.
  TNodeAssociationList(int Buckets, int ItemsPerBucket);
  TNodeAssociationList(const TNodeAssociationList&) = delete;
  TNodeAssociationList& operator=(const TNodeAssociationList&) = delete;

  void AddNode(const TNode* Node, TObject* AsssociatedValue);  // REQUIRES: Node != nullptr
  bool Exists(const TGUID& ID) const { return Find(ID) != nullptr; }
  // The value of the first entry with that ID; absent raises OXNException
  // "TNodeAssociationList.GetAssociatedValue: ID not found.".
  TObject* GetAssociatedValue(const TGUID& ID) const;
  void UpdateAsssociatedValue(const TGUID& ID, TObject* NewVal);  // nothing when absent
  // Remove the first entry with that ID, if any; the rest keep their order.
  void Remove(const TNode* Node);
  void Remove(const TGUID& ID);
  // Empties every bucket, keeping its room.
  void Clear();

  int Count() const { return FNodeCount; }
  int BucketCount() const { return FBucketCount; }

 private:
  TNodeAssociationBucket& BucketOf(const TGUID& ID) { return FBuckets[ID.D1 % static_cast<uint32_t>(FBucketCount)]; }
  const TNodeAssociationBucket& BucketOf(const TGUID& ID) const {
    return FBuckets[ID.D1 % static_cast<uint32_t>(FBucketCount)];
  }
  const TNodeAssociationRec* Find(const TGUID& ID) const;

  int FBucketCount;
  std::vector<TNodeAssociationBucket> FBuckets;
  int FNodeCount = 0;
};

// Last-in-first-out stack of pointers (not owned) with random access from the bottom. Pop and Peek of an
// empty stack and GetItem out of range raise EListError "List index out of bounds (<index>)".
class TVXPStack : public TObject {
 public:
  TVXPStack() = default;
  TVXPStack(const TVXPStack&) = delete;
  TVXPStack& operator=(const TVXPStack&) = delete;

  void* Push(void* Item);
  void* Pop();
  void* Peek() const;
  int Count() const { return static_cast<int>(FList.size()); }
  bool AtLeast(int ACount) const { return Count() >= ACount; }

  void* GetItem(int Index) const;      // 0 is the bottom
  int GetItemIndex(void* Item) const;  // position from the bottom, -1 when absent
  void RemoveItem(void* Item);         // the first occurrence from the bottom
  void Clear() { FList.clear(); }

 private:
  std::vector<void*> FList;  // in push order
};

}  // namespace kv
