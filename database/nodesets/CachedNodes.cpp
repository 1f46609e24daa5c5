// The node cache's owning store of loaded nodes (CachedNodes.h): the owning array and the places that the
// look-up list's data words keep.
#include "nodesets/CachedNodes.h"

#include "engine/Node.h"

namespace kv {

namespace {
// The cache's look-up list: 8192 buckets of 16 entries to start with.
constexpr uint16_t kItemsPerBucket = 16;
constexpr int kBucketCount = 8192;
}  // namespace

TCachedNodes::TCachedNodes(IDBTree* tree) : FList(tree, kItemsPerBucket, kBucketCount) {}

TCachedNodes::~TCachedNodes() = default;

TNode* TCachedNodes::Add(std::unique_ptr<TNode> node) {
  TNode* raw = node.get();
  FList.AddNode(raw, static_cast<uint32_t>(FOwned.size()));
  FOwned.push_back(std::move(node));
  return raw;
}

std::unique_ptr<TNode> TCachedNodes::Take(const TNode* node) {
  if (!node) return nullptr;
  const TGUID id = node->ID();
  if (FList.GetNode(id) != node) return nullptr;
  const size_t place = FList.GetNodeData(id);
  FList.Remove(id);
  FWalks.clear();
  std::unique_ptr<TNode> taken = std::move(FOwned[place]);
  // The last node fills the gap; its entry learns its new place.
  if (place + 1 != FOwned.size()) {
    FOwned[place] = std::move(FOwned.back());
    FList.SetNodeData(FOwned[place]->ID(), static_cast<uint32_t>(place));
  }
  FOwned.pop_back();
  return taken;
}

void TCachedNodes::Clear() {
  FWalks.clear();
  FList.Clear();
  FOwned.clear();
}

void TCachedNodes::Children(const TNodeList& children, std::vector<TNode*>& nodes) {
  auto walk = FWalks.find(&children);
  if (walk != FWalks.end() && walk->second.Version == children.Version()) {
    nodes = walk->second.Nodes;
    // Stamps only move forward and every node of the walk got this tick when the walk last stamped in it:
    // a walk repeated within one tick would write the same stamps again.
    const int32_t now = EngineTick.load(std::memory_order_relaxed);
    if (walk->second.Tick == now) return;
    walk->second.Tick = now;
    // The stamps touch nodes spread over the heap: the ones a few places ahead are fetched meanwhile.
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (i + kAhead < nodes.size()) __builtin_prefetch(nodes[i + kAhead], 1);
      nodes[i]->Touch();
    }
    return;
  }
  const uint64_t version = children.CopyEntries(FEntries);
  nodes.resize(FEntries.size());
  bool all = true;
  for (size_t i = 0; i < FEntries.size(); ++i) {
    TNode* node = FList.GetNode(FEntries[i].ID);
    nodes[i] = node;
    all = all && node != nullptr;
  }
  if (!all) {
    if (walk != FWalks.end()) FWalks.erase(walk);
    return;
  }
  if (walk == FWalks.end()) {
    if (FWalks.size() >= kMaxWalks) FWalks.clear();
    walk = FWalks.emplace(&children, TChildWalk{}).first;
  }
  walk->second.Version = version;
  walk->second.Nodes = nodes;
  // The look-ups above stamped every node.
  walk->second.Tick = EngineTick.load(std::memory_order_relaxed);
}

}  // namespace kv
