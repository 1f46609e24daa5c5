// The shared notice of updated nodes (UpdatedNodes.h): its two indexes, built once per apply.
#include "nodesets/UpdatedNodes.h"

#include <functional>

#include "engine/Node.h"

namespace kv {

TUpdatedNodes::TUpdatedNodes(const std::vector<TGUID>& ids, const std::vector<TNode*>& nodes)
    : FIDs(ids), FNodes(nodes), FDeleted(nodes.size(), 0) {
  // Capacity is the smallest power of two of at least 16 and at least twice the ID count, so each
  // table is at most half full; for 20 IDs it goes 16, 32, 64, with bits 6.
  size_t capacity = 16;
  int bits = 4;
  while (capacity < 2 * FIDs.size()) {
    capacity *= 2;
    ++bits;
  }
  FMask = capacity - 1;
  // Slot takes the top bits of the multiplied hash: with bits 6, the top 6 bits give a slot from 0
  // to 63.
  FShift = 64 - bits;
  FByNode.assign(capacity, 0);
  FByID.assign(capacity, 0);
  for (size_t i = 0; i < FIDs.size(); ++i) {
    // The first of two equal IDs (or nodes) keeps the slot.
    size_t slot = Slot(std::hash<TGUID>{}(FIDs[i]));
    while (FByID[slot] != 0 && !(FIDs[FByID[slot] - 1] == FIDs[i])) slot = (slot + 1) & FMask;
    if (FByID[slot] == 0) FByID[slot] = static_cast<uint32_t>(i + 1);
    if (const TNode* node = FNodes[i]) {
      // The deleted mark is read once here, at construction.
      FDeleted[i] = node->Deleted() ? 1 : 0;
      slot = Slot(reinterpret_cast<uintptr_t>(node));
      while (FByNode[slot] != 0 && FNodes[FByNode[slot] - 1] != node) slot = (slot + 1) & FMask;
      if (FByNode[slot] == 0) FByNode[slot] = static_cast<uint32_t>(i + 1);
    }
  }
}

size_t TUpdatedNodes::PlaceOfCached(const TNode* node) const {
  if (!node) return npos;
  // Linear probing ends at a free slot, which always exists because the table is at most half
  // full.
  for (size_t slot = Slot(reinterpret_cast<uintptr_t>(node));; slot = (slot + 1) & FMask) {
    const uint32_t place = FByNode[slot];
    if (place == 0) return npos;
    if (FNodes[place - 1] == node) return place - 1;
  }
}

size_t TUpdatedNodes::PlaceOf(const TGUID& id) const {
  for (size_t slot = Slot(std::hash<TGUID>{}(id));; slot = (slot + 1) & FMask) {
    const uint32_t place = FByID[slot];
    if (place == 0) return npos;
    if (FIDs[place - 1] == id) return place - 1;
  }
}

}  // namespace kv
