// Holding a node (NodeHold.h): a hold counts on the node itself; a held-node entry frees the set's own
// object with it. Defined here, where TNode is complete.
#include "nodesets/NodeHold.h"

#include "engine/Node.h"

namespace kv {

TNodeHold::TNodeHold(TNode* node) : FNode(node) { FNode->AddRef(); }

void TNodeHold::Reset() noexcept {
  if (TNode* node = std::exchange(FNode, nullptr)) node->Release();
}

THeldNode::THeldNode() = default;
THeldNode::~THeldNode() = default;
THeldNode::THeldNode(THeldNode&& other) noexcept = default;
THeldNode& THeldNode::operator=(THeldNode&& other) noexcept = default;

THeldNode THeldNode::Own(std::unique_ptr<TNode> node) {
  THeldNode held;
  held.FOwn = std::move(node);
  return held;
}

THeldNode THeldNode::Shared(TNode* node) {
  THeldNode held;
  held.FShared = TNodeHold(node);
  return held;
}

std::unique_ptr<TNode> THeldNode::TakeOwn() { return std::move(FOwn); }

}  // namespace kv
