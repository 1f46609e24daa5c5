// The node set: its life, holding and letting go of nodes, membership, clones and moving nodes between
// sets, and the private steps that the filters, indexes, navigation, editing and change notices fill in.
#include "nodesets/NodeSet.h"

#include <algorithm>

#include "engine/OXNExcept.h"
#include "nodesets/DBTree.h"

namespace kv {

namespace {
constexpr int kBucketCount = 256;
constexpr uint16_t kInitialItemsPerBucket = 1;
constexpr const char* kAutoSyncNotAllowed =
    "TNodeSet.SetAutoSynchronize: autosynchronization not allowed in this nodeset.";
}  // namespace

TNodeSet::TNodeSet(TBaseDBTree* tree, TCtor kind)
    : FTree(tree),
      FAllNodes(std::make_unique<TBucketNodeList>(tree, kInitialItemsPerBucket, kBucketCount)),
      FRootNodes(std::make_unique<TGUIDCollection>(true, false, 4, 8)) {
  FNodes.reserve(16);
  if (kind == TCtor::Disconnected) {
    FDisconnected = true;
    FAutoSynchronize = false;
    FAllowAutoSynchronize = false;
  }
  if (FTree) FTree->AddNodeSet(this);
}

TNodeSet::TNodeSet(TBaseDBTree* tree, const OXNClass* nodeClass) : TNodeSet(tree, TCtor::Plain) {
  if (nodeClass) SetClassFilter(nodeClass, true);
}

TNodeSet::~TNodeSet() {
  DetachDetailsAndMaster();
  FDestroying = true;
  try {
    ReleaseAll();
  } catch (...) {
    // A destructor never throws; what could not be applied is dropped with the set.
  }
  DetachDataChains();
  // Whatever is still held (after a failed release) is let go without further notices.
  for (TNode* node : FHeldOrder) {
    if (OwnsNode(node)) delete node;
    else if (FTree) FTree->Release(node->ID());
  }
  FHeldOrder.clear();
  DetachDataLinks();
  FInternalNodeSet.reset();
  if (FTree) FTree->RemoveNodeSet(this);
}

void TNodeSet::TreeDestroyed() {
  for (TNode* node : FHeldOrder)
    if (OwnsNode(node)) delete node;
  FHeldOrder.clear();
  FAllNodes->Clear();
  FNodes.clear();
  FVisible.clear();
  FHeldPositions.Clear();
  FNodePositions.Clear();
  FClasses.Clear();
  FTree = nullptr;
}

// ---- holding ---------------------------------------------------------------------------------------------------

void TNodeSet::CountClass(const TNode* node, int delta) {
  if (delta > 0) FClasses.AddClass(node->ClassType());
  else FClasses.RemoveClass(node->ClassType());
}

int TNodeSet::ClassCount(const OXNClass* cls) const {
  const int position = cls ? FClasses.GetClassIndex(cls->ClassName()) : -1;
  return position < 0 ? 0 : FClasses.Counts(position);
}

TNode* TNodeSet::HoldNode(TNode* node, bool deferIndexing) {
  if (TNode* held = FAllNodes->GetNode(node->ID())) return held;
  TNode* n = node;
  if (!OwnsNode(n)) n->AddRef();
  FAllNodes->AddNode(n);
  FHeldOrder.push_back(n);
  CountClass(n, 1);
  if (FCloneAllNodes) n = CloneNode(n);
  if (!deferIndexing) NodeAdded(n);
  return n;
}

void TNodeSet::HoldObject(TNode* node) {
  if (FAllNodes->GetNode(node->ID())) return;
  node->SetNodeSet(this);
  FAllNodes->AddNode(node);
  FHeldOrder.push_back(node);
  CountClass(node, 1);
}

void TNodeSet::MakeVisible(TNode* node) {
  if (!FVisible.insert(node)) return;
  FNodes.push_back(node);
  RecordAdded(node);
  IndexAdd(node);
}

void TNodeSet::RetestVisibility(TNode* node) { UpdateNodeVisibility(node); }

void TNodeSet::DropHeld(TNode* held) {
  CountClass(held, -1);
  NodeDeleted(held);
  FAllNodes->Remove(held->ID());
  std::erase(FHeldOrder, held);
}

void TNodeSet::DropHeldNodes(const std::vector<TNode*>& nodes) {
  if (nodes.empty()) return;
  const size_t held = static_cast<size_t>(FAllNodes->Count());
  const bool rebuild = held > 30 && held / nodes.size() <= 3;
  const std::unordered_set<const TNode*> gone(nodes.begin(), nodes.end());
  for (TNode* node : nodes) {
    CountClass(node, -1);
    if (FVisible.erase(node)) {
      RecordDeleted(node);
      if (!rebuild) IndexRemove(node);
    }
    FAllNodes->Remove(node->ID());
  }
  std::erase_if(FNodes, [&](const TNode* n) { return gone.count(n) != 0; });
  std::erase_if(FHeldOrder, [&](const TNode* n) { return gone.count(n) != 0; });
  if (rebuild) IndexesRebuild();
}

void TNodeSet::LetGo(TNode* held) {
  if (OwnsNode(held)) delete held;
  else if (FTree) FTree->Release(held->ID());
}

void TNodeSet::ReplaceHeld(TNode* oldNode, TNode* newNode) {
  FAllNodes->UpdateRef(oldNode, newNode);
  // A node stands at most once in each list (FAllNodes and FVisible hold it once).
  const size_t held = FHeldPositions.Find(FHeldOrder, oldNode);
  if (held < FHeldOrder.size()) FHeldPositions.Replace(FHeldOrder, held, oldNode, newNode);
  if (FVisible.erase(oldNode)) {
    FVisible.insert(newNode);
    const size_t visible = FNodePositions.Find(FNodes, oldNode);
    if (visible < FNodes.size()) FNodePositions.Replace(FNodes, visible, oldNode, newNode);
  }
}

size_t TNodeSet::TListPositions::Find(const std::vector<TNode*>& list, const TNode* node) {
  if (const size_t* position = Map.find(node); position && *position < list.size() && list[*position] == node)
    return *position;
  // A node just appended (held and at once cloned) is found without rebuilding the map.
  if (!list.empty() && list.back() == node) {
    Map.assign(node, list.size() - 1);
    return list.size() - 1;
  }
  Map.clear();
  Map.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) Map.assign(list[i], i);
  const size_t* position = Map.find(node);
  return position ? *position : list.size();
}

void TNodeSet::TListPositions::Replace(std::vector<TNode*>& list, size_t position, const TNode* oldNode,
                                       TNode* newNode) {
  list[position] = newNode;
  Map.erase(oldNode);
  Map.assign(newNode, position);
}

// ---- clones ------------------------------------------------------------------------------------------------------

TNode* TNodeSet::CloneNode(TNode* node) {
  if (!node || OwnsNode(node)) return node;
  if (!FDP) FDP = std::make_unique<TDataPacket>(256);
  FDP->Clear();
  FDP->BeginNode(node->ID(), node->Key());
  node->SaveBaseData(*FDP);
  node->SaveFields(*FDP, true, false, false);
  node->SaveExtraData(*FDP, true);
  FDP->EndNode();
  try {
    FDP->OpenFirstNode();
  } catch (const OXNIllegalValTypeException&) {
  }
  TNode* clone = TNode::Load(node->ClassType(), FTree, true, *FDP);
  clone->SetNodeSet(this);
  if (FAllNodes->GetNode(node->ID()) == node) {
    ReplaceHeld(node, clone);
    if (FTree) FTree->Release(node->ID());
  }
  return clone;
}

void TNodeSet::CopyNodeContent(TNode* source, TNode* dest) {
  if (!source || !dest) return;
  if (!FDP) FDP = std::make_unique<TDataPacket>(256);
  FDP->Clear();
  FDP->BeginNode(source->ID(), source->Key());
  source->SaveBaseData(*FDP);
  source->SaveFields(*FDP, true, false, false);
  source->SaveExtraData(*FDP, true);
  FDP->EndNode();
  FDP->OpenFirstNode();
  dest->RefreshContent(*FDP);
}

// ---- release -----------------------------------------------------------------------------------------------------

void TNodeSet::Release(TNode* node) {
  if (node) Release(node->ID());
}

void TNodeSet::Release(const TGUID& nodeID) {
  TNode* held = FAllNodes->GetNode(nodeID);
  if (!held) return;
  if (held->Editing() || held->Modified()) throw OXNException("TNodeSet.Release: can't release modified node.");
  if (FTree && FTree->LocalLockHolder(nodeID) == this) FTree->UnLockNode(nodeID);
  SwitchOffAutoSynchronize();
  DropHeld(held);
  FlushChanges();
  LetGo(held);
}

void TNodeSet::ReleaseAll() {
  if (FAllNodes->Count() > 0) {
    ApplyPendingChanges();
    if (FTree) FTree->UnLockNodes(this);
    FreeSubWorkSpaces();
    const std::vector<TNode*> held = std::move(FHeldOrder);
    FHeldOrder.clear();
    FAllNodes->Clear();
    FNodes.clear();
    FVisible.clear();
    FHeldPositions.Clear();
    FNodePositions.Clear();
    for (TNode* node : held) LetGo(node);
    ReapplyFilters();
    FInitialEmpty = true;
  }
  FClasses.Clear();
  DisableAutoSynchronize(false);
  if (!FDisconnected) {
    FAutoSynchronize = true;
    FAllowAutoSynchronize = true;
    FRootNode = TGUID{};
    FRootNodes->Clear();
    FAllRootNodes = false;
    FAutoSynchronizeLevels = 0;
  }
  FCurNode = 0;
}

void TNodeSet::Clear() {
  ReleaseAll();
  FCurNode = 0;
}

// ---- membership ----------------------------------------------------------------------------------------------------

TNode* TNodeSet::ResolvePath(const std::string& path) { return FTree ? FTree->GetNode(path, false, true) : nullptr; }

TNode* TNodeSet::ResolvePath(TNode* parent, const std::string& relativePath) {
  return FTree ? FTree->GetNode(parent, relativePath, false, true) : nullptr;
}

bool TNodeSet::Exists(const TGUID& nodeID) { return FAllNodes->GetNode(nodeID) != nullptr; }

bool TNodeSet::Exists(const std::string& path) {
  TNode* node = ResolvePath(path);
  if (!node) throw OXNNodeNotFoundException("TNodeSet.Exists: obiekt nie istnieje.");
  return Exists(node->ID());
}

bool TNodeSet::Exists(TNode* parent, const std::string& relativePath) {
  TNode* node = ResolvePath(parent, relativePath);
  if (!node) throw OXNNodeNotFoundException("TNodeSet.Exists: node not found.");
  return Exists(node->ID());
}

TNode* TNodeSet::Get(const TGUID& nodeID) {
  TNode* held = FAllNodes->GetNode(nodeID);
  if (!held) throw OXNNodeNotFoundException("TNodeSet.Get: obiekt nie istnieje.");
  return held;
}

TNode* TNodeSet::Get(const TNode* node) {
  if (!node) throw OXNNodeNotFoundException("TNodeSet.Get: obiekt nie istnieje.");
  return Get(node->ID());
}

TNode* TNodeSet::Get(const std::string& path) {
  TNode* node = ResolvePath(path);
  if (!node) throw OXNNodeNotFoundException("TNodeSet.Get: obiekt nie istnieje.");
  return Get(node->ID());
}

TNode* TNodeSet::Get(TNode* parent, const std::string& relativePath) {
  TNode* node = ResolvePath(parent, relativePath);
  TNode* held = node ? FAllNodes->GetNode(node->ID()) : nullptr;
  if (!held) throw OXNNodeNotFoundException("TNodeSet.Get: węzeł nie istnieje.");
  return held;
}

TNode* TNodeSet::GetIfExists(const TGUID& nodeID) { return FAllNodes->GetNode(nodeID); }

TNode* TNodeSet::GetIfExists(const std::string& path) {
  TNode* node = ResolvePath(path);
  if (!node) throw OXNNodeNotFoundException("TNodeSet.GetIfExists: węzeł nie istnieje.");
  return GetIfExists(node->ID());
}

TNode* TNodeSet::GetIfExists(TNode* parent, const std::string& relativePath) {
  TNode* node = ResolvePath(parent, relativePath);
  if (!node) throw OXNNodeNotFoundException("TNodeSet.GetIfExists: węzeł nie istnieje.");
  return GetIfExists(node->ID());
}

TNode* TNodeSet::GetIfVisible(const TGUID& nodeID) {
  TNode* held = FAllNodes->GetNode(nodeID);
  return held && FVisible.count(held) ? held : nullptr;
}

TNode* TNodeSet::GetIfVisible(const std::string& path) {
  TNode* node = ResolvePath(path);
  return node ? GetIfVisible(node->ID()) : nullptr;
}

TNode* TNodeSet::GetIfVisible(TNode* parent, const std::string& relativePath) {
  TNode* node = ResolvePath(parent, relativePath);
  return node ? GetIfVisible(node->ID()) : nullptr;
}

TNode* TNodeSet::XGet(const TGUID& nodeID) {
  if (TNode* held = FAllNodes->GetNode(nodeID)) return held;
  if (!FTree) throw OXNNodeNotFoundException("TNodeSet.Get: obiekt nie istnieje.");
  return FTree->GetNode(nodeID, false, false);
}

TNode* TNodeSet::XGet(const std::string& path) {
  TNode* node = ResolvePath(path);
  if (!node) throw OXNNodeNotFoundException("TNodeSet.Exists: węzeł nie istnieje.");
  return XGet(node->ID());
}

TNode* TNodeSet::XGet(TNode* parent, const std::string& relativePath) {
  TNode* node = ResolvePath(parent, relativePath);
  if (!node) throw OXNNodeNotFoundException("TNodeSet.Exists: węzeł nie istnieje.");
  return XGet(node->ID());
}

TNode* TNodeSet::RootNode() { return FRootNode.IsEmpty() ? nullptr : XGet(FRootNode); }

uint32_t TNodeSet::GetNodeData(int index) const { return FAllNodes->GetNodeData(GetVisibleNode(index)->ID()); }

void TNodeSet::SetNodeData(int index, uint32_t data) { FAllNodes->SetNodeData(GetVisibleNode(index)->ID(), data); }

TNodeSet* TNodeSet::GetInternalNodeSet() {
  if (!FInternalNodeSet) {
    FInternalNodeSet = std::make_unique<TNodeSet>(FTree, nullptr);
    FInternalNodeSet->SetContextString("TNodeSet.GetInternalNodeSet");
    FInternalNodeSet->DisableAutoSynchronize(true);
  }
  return FInternalNodeSet.get();
}

// ---- automatic synchronisation switches --------------------------------------------------------------------------

void TNodeSet::SetAutoSynchronize(bool value) {
  if (FDisconnected || (value && !FAllowAutoSynchronize && !FForceAutoSynchronize))
    throw OXNException(kAutoSyncNotAllowed);
  FAutoSynchronize = value;
}

void TNodeSet::SetForceAutoSynchronize(bool value) {
  if (FDisconnected && value) throw OXNException(kAutoSyncNotAllowed);
  FForceAutoSynchronize = value;
  if (value) {
    FAllowAutoSynchronize = true;
    FAutoSynchronize = true;
  }
}

// ---- moving nodes between sets -----------------------------------------------------------------------------------

void TNodeSet::MoveNodes(const std::vector<TGUID>* nodes, TNodeSet* destinationNodeSet, const TGUID& newParent) {
  if (!nodes || !destinationNodeSet) throw OXNException("TNodeSet.MoveNodes: invalid parameters.");
  if (nodes->empty()) return;
  std::vector<TNode*> held;
  held.reserve(nodes->size());
  for (const TGUID& id : *nodes) {
    TNode* node = FAllNodes->GetNode(id);
    if (!node) throw OXNException("TNodeSet.MoveNodes: node(s) not found.");
    held.push_back(node);
  }
  if (destinationNodeSet != this) {
    std::vector<TGUID> plain;
    std::vector<TNode*> modified;
    for (TNode* node : held) {
      if (node->Modified() || node->Editing()) modified.push_back(node);
      else plain.push_back(node->ID());
    }
    DropHeldNodes(held);
    for (TNode* node : held)
      if (!node->Modified() && !node->Editing()) LetGo(node);
    FlushChanges();
    destinationNodeSet->AcceptNodes(plain, modified, newParent, this);
    return;
  }
  if (newParent.IsEmpty()) return;
  BeforeDataChainChange(*nodes);
  for (TNode* node : held) {
    TNode* edited = BeginEditNode(node);
    if (edited->ParentID() != newParent) edited->SetParentID(newParent);
    RetestVisibility(edited);
  }
  FlushChanges();
}

void TNodeSet::AcceptNodes(const std::vector<TGUID>& nodes, const std::vector<TNode*>& clones, const TGUID& newParent,
                           TNodeSet* /*sourceNodeSet*/) {
  if (nodes.empty() && clones.empty()) return;
  std::vector<TNode*> reheld;
  for (const TGUID& id : nodes) {
    TNode* node = FTree ? FTree->GetNode(id, false, true) : nullptr;
    if (!node) continue;
    reheld.push_back(HoldNode(node, true));
  }
  for (TNode* clone : clones) HoldObject(clone);
  auto reparent = [&](TNode* node) -> TNode* {
    if (newParent.IsEmpty() || node->ParentID() == newParent) return node;
    TNode* edited = BeginEditNode(node);
    edited->SetParentID(newParent);
    return edited;
  };
  for (TNode*& node : reheld) node = reparent(node);
  for (TNode* clone : clones) reparent(clone);
  for (TNode* node : reheld) RetestVisibility(node);
  FlushChanges();
}

// ---- IOXNNodeSet ---------------------------------------------------------------------------------------------------

void TNodeSet::NodeParentChanged(TNode& /*node*/) {}

// ---- the steps of filters, indexes, navigation, editing and change notices -----------------------------------------
// Until those parts are in place: the class filter is the only filter, the visible list is the only
// index, no change is recorded and nothing is pending.

void TNodeSet::FreeSubWorkSpaces() {}

}  // namespace kv
