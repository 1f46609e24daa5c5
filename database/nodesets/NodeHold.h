// How a node is held. TNodeHold: one reference on a node the node cache shares, taken when the hold is made
// and given back when it ends. THeldNode: one node a node set holds - either its own object (a clone of a
// cached node or a node created in the set), freed with the entry, or a hold on the cache's shared node.
// Used by the node sets (NodeSet.h) and the node cache's apply (DBTreeApply.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

namespace kv {

class TNode;

// Frees a node object; defined where TNode is complete (NodeHold.cpp), so that the holders below need not
// see it and stay cheap to move.
struct TNodeDelete {
  void operator()(TNode* node) const noexcept;
};

// Move-only. REQUIRES: the node outlives the hold. The cache keeps a referenced node (FreeNodes frees only
// unreferenced ones unless told to skip its test, and RemoveNode is not for held nodes), deleted nodes
// leave every set before they are freed, and a node set lets its holds go before its tree frees the cache
// (TNodeSet::TreeDestroyed).
class TNodeHold {
 public:
  TNodeHold() = default;
  // Adds one reference on Node. REQUIRES: Node != nullptr.
  explicit TNodeHold(TNode* node) : FNode(node) { AddRef(node); }
  ~TNodeHold() { Reset(); }
  TNodeHold(TNodeHold&& other) noexcept : FNode(std::exchange(other.FNode, nullptr)) {}
  TNodeHold& operator=(TNodeHold&& other) noexcept {
    if (this != &other) {
      Reset();
      FNode = std::exchange(other.FNode, nullptr);
    }
    return *this;
  }
  TNodeHold(const TNodeHold&) = delete;
  TNodeHold& operator=(const TNodeHold&) = delete;

  TNode* Get() const { return FNode; }
  explicit operator bool() const { return FNode != nullptr; }
  // Gives the reference back now.
  void Reset() noexcept {
    if (FNode) Release(std::exchange(FNode, nullptr));
  }

 private:
  static void AddRef(TNode* node);
  static void Release(TNode* node) noexcept;

  TNode* FNode = nullptr;
};

// One entry of a node set's held nodes. Move-only; destroying it frees the set's own object or gives the
// reference on the shared node back. At most one of the two is set.
class THeldNode {
 public:
  THeldNode() = default;
  static THeldNode Own(std::unique_ptr<TNode> node);
  static THeldNode Shared(TNode* node) {
    THeldNode held;
    held.FShared = TNodeHold(node);
    return held;
  }

  // The node is whichever of the two is set (an emptied entry has neither).
  TNode* Node() const {
    return reinterpret_cast<TNode*>(reinterpret_cast<uintptr_t>(FOwn.get()) |
                                    reinterpret_cast<uintptr_t>(FShared.Get()));
  }
  // Whether the entry holds the set's own object.
  bool Owned() const { return FOwn != nullptr; }
  // The set's own object, handed to the caller (the entry is empty afterwards); nullptr for a shared node.
  std::unique_ptr<TNode> TakeOwn();

 private:
  std::unique_ptr<TNode, TNodeDelete> FOwn;
  TNodeHold FShared;
};

}  // namespace kv
