// TUpdatedNodes: the nodes one apply updated, as the node cache hands them to every node set - one notice
// that all the sets share (DBTreeApply.cpp builds it, TNodeSet::NodesUpdated reads it). It keeps the IDs in
// the order of the database's reply, the cache's node of each, and two flat indexes built once: from the
// cache's node and from the ID to the place in that order. A set that holds many of the nodes walks its own
// held list and finds each entry here (an index small enough to stay in the processor's cache while twenty
// sets use it) rather than looking every ID up in its hashed list of held nodes.
// Read-only once made; GUI thread, as the node sets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Guid.h"

namespace kv {

class TNode;

class TUpdatedNodes {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  // Nodes[i] is the cache's node of IDs[i], nullptr when it is not cached. REQUIRES: same lengths.
  TUpdatedNodes(const std::vector<TGUID>& ids, const std::vector<TNode*>& nodes);
  TUpdatedNodes(const TUpdatedNodes&) = delete;
  TUpdatedNodes& operator=(const TUpdatedNodes&) = delete;

  const std::vector<TGUID>& IDs() const { return FIDs; }
  size_t Size() const { return FIDs.size(); }
  bool Empty() const { return FIDs.empty(); }
  // The cache's node at Place (nullptr when it was not cached) and whether it was marked deleted then.
  TNode* CachedNode(size_t place) const { return FNodes[place]; }
  bool CachedDeleted(size_t place) const { return FDeleted[place] != 0; }
  // The place of the cache's node Node; npos for any other object (a set's clone of it is not found).
  size_t PlaceOfCached(const TNode* node) const;
  // The first place of ID; npos when absent.
  size_t PlaceOf(const TGUID& id) const;

 private:
  size_t Slot(uint64_t hash) const { return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ull) >> FShift); }

  std::vector<TGUID> FIDs;
  std::vector<TNode*> FNodes;
  std::vector<uint8_t> FDeleted;
  // Open addressing, at most half full: place + 1 in each slot, 0 free.
  std::vector<uint32_t> FByNode, FByID;
  size_t FMask = 0;
  int FShift = 64;
};

}  // namespace kv
