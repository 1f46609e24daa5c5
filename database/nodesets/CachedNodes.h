// TCachedNodes: the loaded nodes of one node cache (TBaseDBTree), which owns them here. They are found by ID
// through a hashed node list; the data word of each entry of that list is the node's place in the owning
// array, so that caching a node costs no second look-up and freeing one finds its owner at once.
// Used by the node cache only (DBTree.cpp, DBTreeApply.cpp). Not thread-safe: the cache serialises access.
#pragma once

#include <memory>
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
  // Takes Node in. REQUIRES: Node != nullptr and its ID is not cached.
  TNode* Add(std::unique_ptr<TNode> node);
  // Takes Node out and hands it to the caller; nullptr when it is not cached here.
  std::unique_ptr<TNode> Take(const TNode* node);
  // Frees every node.
  void Clear();
  int Count() const { return FList.Count(); }
  // The look-up list, for enumerating the cached nodes.
  const TBucketNodeList& List() const { return FList; }

 private:
  TBucketNodeList FList;
  std::vector<std::unique_ptr<TNode>> FOwned;
};

}  // namespace kv
