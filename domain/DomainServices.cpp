// The aggregator makers installed by the aggregation layer, and the look-ups the domain classes share.
#include "domain/DomainServices.h"

#include <string>
#include <utility>

#include "engine/Node.h"
#include "engine/OXNClassInfo.h"
#include "engine/OXNExcept.h"
#include "nodesets/DBTree.h"

namespace kv {

namespace {
// A function-local static, so the makers exist on first use whatever the static initialization
// order. Both makers start empty.
TDomainAggregators& Installed() {
  static TDomainAggregators aggregators;
  return aggregators;
}

// Puts the new makers in place and returns the ones they replace, so the caller can put those
// back.
TDomainAggregators ExchangeAggregators(TDomainAggregators aggregators) noexcept {
  return std::exchange(Installed(), std::move(aggregators));
}
}  // namespace

TScopedInstall<TDomainAggregators> InstallDomainAggregators(TDomainAggregators aggregators) {
  return TScopedInstall<TDomainAggregators>(&ExchangeAggregators, std::move(aggregators));
}

const TDomainAggregators& DomainAggregators() { return Installed(); }

TBaseDBTree& DomainTree(const TNode& node, const char* caller) {
  auto* tree = dynamic_cast<TBaseDBTree*>(node.Tree());
  if (tree == nullptr) throw OXNException(std::string(caller) + ": węzeł nie należy do bazy danych.");
  return *tree;
}

TNode* FindNodeQuietly(const TNode& node, const TGUID& id) {
  // An empty ID returns before any tree is consulted.
  if (id.IsEmpty()) return nullptr;
  auto* tree = dynamic_cast<TBaseDBTree*>(node.Tree());
  if (tree == nullptr) return nullptr;
  return tree->GetNode(id, false, true);
}

TNode* FindAncestor(const TNode& node, const OXNClass& cls, bool raise) {
  auto* tree = dynamic_cast<TBaseDBTree*>(node.Tree());
  // A node outside any database has no ancestors to search. It raises or returns nullptr as asked.
  if (tree == nullptr) {
    if (raise) throw OXNException("TBaseDBTree.GetParent: rodzic nie odnaleziony.");
    return nullptr;
  }
  // GetParent takes a non-const node, hence the const_cast.
  return tree->GetParent(const_cast<TNode*>(&node), &cls, raise);
}

void CreateUnitSection(TNode& node, const std::string& key, int32_t classID) {
  // A class id with no registered class leaves the section out without raising.
  if (const OXNClassInfo* info = GetOXNClassInfos().FindClassInfo(classID)) node.CreateSection(key, info->Class());
}

}  // namespace kv
