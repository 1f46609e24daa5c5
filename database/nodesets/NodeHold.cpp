// Holding a node (NodeHold.h): the reference count of the node itself.
#include "nodesets/NodeHold.h"

#include "engine/Node.h"

namespace kv {

TNodeHold::TNodeHold(TNode* node) : FNode(node) { FNode->AddRef(); }

void TNodeHold::Reset() noexcept {
  if (TNode* node = std::exchange(FNode, nullptr)) node->Release();
}

}  // namespace kv
