// Holding a node (NodeHold.h): a hold counts on the node itself, and a held-node entry frees the set's own
// object through TNodeDelete. Defined here, where TNode is complete.
#include "nodesets/NodeHold.h"

#include "engine/Node.h"

namespace kv {

void TNodeDelete::operator()(TNode* node) const noexcept { std::default_delete<TNode>()(node); }

void TNodeHold::AddRef(TNode* node) { node->AddRef(); }

void TNodeHold::Release(TNode* node) noexcept { node->Release(); }

THeldNode THeldNode::Own(std::unique_ptr<TNode> node) {
  THeldNode held;
  held.FOwn.reset(node.release());
  return held;
}

std::unique_ptr<TNode> THeldNode::TakeOwn() { return std::unique_ptr<TNode>(FOwn.release()); }

}  // namespace kv
