// TCachedNodes: the loaded nodes of one node cache (TBaseDBTree), which owns them here. They are found by ID
// through a hashed node list; the data word of each entry of that list is the node's place in the owning
// array, so that caching a node costs no second look-up and freeing one finds its owner at once.
// Used by the node cache only (DBTree.cpp, DBTreeApply.cpp). Not thread-safe: the cache serialises access.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/Guid.h"
#include "engine/NodeLists.h"

namespace kv {

class IDBTree;
class TNode;

class TCachedNodes {
 public:
  explicit TCachedNodes(IDBTree* tree);
  ~TCachedNodes();
  TCachedNodes(const TCachedNodes&) = delete;
  TCachedNodes& operator=(const TCachedNodes&) = delete;

  // The cached node with that ID, nullptr when none; a hit stamps the node's last access.
  TNode* Get(const TGUID& id) { return FList.GetNode(id); }
  // TBucketNodeList::Prefetch and PrefetchNode: a loop over many IDs fetches the look-ups ahead.
  void Prefetch(const TGUID& id) const { FList.Prefetch(id); }
  void PrefetchNode(const TGUID& id) const { FList.PrefetchNode(id); }
  // The same without the stamp: for the cache's upkeep, which must not keep a node in by looking at it.
  TNode* Peek(const TGUID& id) const { return FList.PeekNode(id); }
  // Takes Node in. REQUIRES: Node != nullptr and its ID is not cached.
  TNode* Add(std::unique_ptr<TNode> node);
  // Takes Node out and hands it to the caller; nullptr when it is not cached here.
  std::unique_ptr<TNode> Take(const TNode* node);
  // Frees every node.
  void Clear();
  int Count() const { return FList.Count(); }
  // The look-up list, for enumerating the cached nodes.
  const TBucketNodeList& List() const { return FList; }
  // The cached nodes of the entries of Children in their order (nullptr where a child is not cached), each
  // stamped as a look-up stamps it. A walk that found every child
  // is remembered with the list's version: walking the same list again, while it is unchanged and the cache
  // has lost no node, costs no look-up per child. REQUIRES: Children belongs to a node of this cache.
  void Children(const TNodeList& children, std::vector<TNode*>& nodes);

 private:
  // One remembered walk: the list's version and its children's nodes.
  struct TChildWalk {
    uint64_t Version = 0;
    int32_t Tick = 0;  // the engine tick of the walk's last stamps
    std::vector<TNode*> Nodes;
  };
  // At most this many lists' walks are kept; one more forgets them all.
  static constexpr size_t kMaxWalks = 1024;

  TBucketNodeList FList;
  std::vector<std::unique_ptr<TNode>> FOwned;
  // Forgotten whenever a node leaves the cache (a remembered pointer could dangle otherwise).
  std::unordered_map<const TNodeList*, TChildWalk> FWalks;
  std::vector<TNodeRef> FEntries;  // scratch of Children
};

}  // namespace kv
