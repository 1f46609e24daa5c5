// The node set: its life, holding and letting go of nodes, membership, clones, moving nodes between sets,
// and what the node cache's apply does to the held nodes.
#include "nodesets/NodeSet.h"

#include <algorithm>
#include <unordered_set>

#include "engine/DataPacket.h"
#include "engine/GUIDCollection.h"
#include "engine/MRSWLock.h"
#include "engine/Node.h"
#include "engine/NodeLists.h"
#include "engine/OXNExcept.h"
#include "nodesets/DBTree.h"
#include "nodesets/HeldKeyOrder.h"
#include "nodesets/Indexes.h"
#include "nodesets/NodeSetFilters.h"
#include "nodesets/NodeSetMasterDetail.h"
#include "nodesets/NodeSetNotifier.h"
#include "nodesets/WorkSpaceHost.h"

namespace kv {

namespace {
// Bucket count and initial items per bucket of the ID-keyed list of every held node (FAllNodes)
// that the constructor builds.
constexpr int kBucketCount = 256;
constexpr uint16_t kInitialItemsPerBucket = 1;
constexpr const char* kAutoSyncNotAllowed =
    "TNodeSet.SetAutoSynchronize: autosynchronization not allowed in this nodeset.";
}  // namespace

// The notifier, filters and master-detail helpers are built on *this before the body runs, so they
// must not call back into members that the body sets afterwards.
TNodeSet::TNodeSet(TBaseDBTree* tree, TCtor kind)
    : FTree(tree),
      FNotifier(std::make_unique<TNodeSetNotifier>(*this)),
      FFilters(std::make_unique<TNodeSetFilters>(*this)),
      FMasterDetail(std::make_unique<TNodeSetMasterDetail>(*this)),
      FAllNodes(std::make_unique<TBucketNodeList>(tree, kInitialItemsPerBucket, kBucketCount)),
      FClasses(std::make_unique<TNodeClassList>()),
      FLock(std::make_unique<TMRSWLock>(TMRSWPreference::Equal)),
      FRootNodes(std::make_unique<TGUIDCollection>(true, false, 4, 8)) {
  FNodes.reserve(16);
  // A disconnected set never synchronises. SetAutoSynchronize throws for it,
  // SetForceAutoSynchronize(true) throws, and ReleaseAll leaves these switches as they are rather
  // than turning them back on.
  if (kind == TCtor::Disconnected) {
    FDisconnected = true;
    FAutoSynchronize = false;
    FAllowAutoSynchronize = false;
  }
  // A set without a tree is not registered. FTreeRegistration is reset last in the destructor,
  // after every other member has been let go.
  if (FTree) FTreeRegistration = FTree->AddNodeSet(this);
}

// A null class leaves the set unfiltered; otherwise the class filter is set with its flag on
// before any node is held.
TNodeSet::TNodeSet(TBaseDBTree* tree, const OXNClass* nodeClass) : TNodeSet(tree, TCtor::Plain) {
  if (nodeClass) FFilters->SetClassFilter(nodeClass, true);
}

// ReleaseAll may throw, because it applies pending changes first. The catch keeps the destructor
// going, so the data chains, held entries, changeable list and data links are always detached
// afterwards.
TNodeSet::~TNodeSet() {
  FMasterDetail->DetachDetailsAndMaster();
  FDestroying = true;
  try {
    ReleaseAll();
  } catch (...) {
    // A destructor never throws, and no one is left to tell: the changes that could not be applied (a
    // refused update, a receiver's error) are dropped with the set, and the held nodes are let go below.
  }
  FNotifier->DetachDataChains();
  // Whatever is still held (after a failed release) is let go without further notices.
  FHeldOrder.clear();
  FChangeable.Clear();
  DetachDataLinks();
  FInternalNodeSet.reset();
  // The work space hears of the destruction only after the links and the internal set are gone.
  // The tree registration goes last.
  if (IWorkSpace* workSpace = FNotifier->WorkSpace()) workSpace->NodeSetDestroyed(this);
  FTreeRegistration.Reset();
}

void TNodeSet::BeginRead() { FLock->BeginRead(); }
void TNodeSet::EndRead() { FLock->EndRead(); }
bool TNodeSet::BeginWrite() { return FLock->BeginWrite(); }
void TNodeSet::EndWrite() { FLock->EndWrite(); }

// The shared nodes still exist in both: the tree frees its cache after every set has let go.
void TNodeSet::TreeDestroyed() {
  LetGoOfAllNodes();
  // With no tree, the path lookups return nullptr, XGet of a node not held throws, and Release no
  // longer asks the tree to unlock anything.
  FTree = nullptr;
}

// Unlike ReleaseAll, this keeps FTree and sends nothing to the database: no pending apply and no
// unlock.
void TNodeSet::DatabaseClosed() { LetGoOfAllNodes(); }

// Clears every held-node structure without applying changes, unlocking, or touching the
// autosynchronisation and root settings. Clearing FHeldOrder frees the set's own objects and gives
// shared references back, then the ID list and indexes are emptied.
void TNodeSet::LetGoOfAllNodes() {
  HeldChanged();
  FHeldOrder.clear();
  FChangeable.Clear();
  FForeignHolds = 0;
  FAllNodes->Clear();
  FNodes.clear();
  FVisible.clear();
  FHeldPositions.Clear();
  FNodePositions.Clear();
  FClasses->Clear();
  if (FIndexes) FIndexes->EmptyAll();
  FCurNode = 0;
  FInitialEmpty = true;
}

// ---- holding ---------------------------------------------------------------------------------------------------

namespace {
// These overloads let TListPositions::Find walk both FNodes (plain pointers) and FHeldOrder (held
// entries) with one template.
TNode* NodeOf(TNode* node) { return node; }
TNode* NodeOf(const THeldNode& held) { return held.Node(); }
}  // namespace

// A positive delta adds one to the node's class count; zero or a negative delta removes one.
void TNodeSet::CountClass(const TNode* node, int delta) {
  if (delta > 0) FClasses->AddClass(node->ClassType());
  else FClasses->RemoveClass(node->ClassType());
}

// A null class, or a class that no held node has, gives 0.
int TNodeSet::ClassCount(const OXNClass* cls) const {
  const int position = cls ? FClasses->GetClassIndex(cls->ClassName()) : -1;
  return position < 0 ? 0 : FClasses->Counts(position);
}

// Non-null only when exactly one class is held. An empty set or a set with two classes gives
// nullptr.
const OXNClass* TNodeSet::OnlyHeldClass() const { return FClasses->Count() == 1 ? &FClasses->Classes(0) : nullptr; }

// Pointers in the order the nodes were held. The same order is kept by ExtractHeld's compaction
// and by ReplaceHeld's in-place swap.
std::vector<TNode*> TNodeSet::HeldNodes() const {
  std::vector<TNode*> nodes;
  nodes.reserve(FHeldOrder.size());
  for (const THeldNode& held : FHeldOrder) nodes.push_back(held.Node());
  return nodes;
}

// Changeable means the set's own object, a clone, or a node that is not loaded. A loaded,
// non-clone node shared from the cache is not recorded.
void TNodeSet::NoteHeldEntry(const THeldNode& entry) {
  TNode* node = entry.Node();
  if (entry.Owned() || node->IsClone() || !node->Loaded()) FChangeable.Insert(node);
}

// The result is always in held order, whichever of the two ways below is taken.
std::vector<TNode*> TNodeSet::ChangeableNodes() {
  std::vector<TNode*> nodes;
  const size_t count = FChangeable.Nodes.size();
  if (count == 0) return nodes;
  nodes.reserve(count);
  // Example: 10 changeable among 100 held gives 160 >= 100, so the whole held list is walked once.
  // 5 changeable among 1000 held gives 80 < 1000, so each node is placed and the places are
  // sorted.
  if (count * 16 >= FHeldOrder.size()) {
    // Many: one walk over the held list (an own object is always changeable).
    for (const THeldNode& held : FHeldOrder)
      if (held.Owned() || FChangeable.Contains(held.Node())) nodes.push_back(held.Node());
    return nodes;
  }
  // A few of many: each one's place, and those in order.
  std::vector<std::pair<size_t, TNode*>> placed;
  placed.reserve(count);
  for (TNode* node : FChangeable.Nodes) placed.emplace_back(FHeldPositions.Find(FHeldOrder, node), node);
  std::sort(placed.begin(), placed.end());
  for (const auto& [place, node] : placed)
    if (place < FHeldOrder.size()) nodes.push_back(node);
  return nodes;
}

// An ID that is held already returns the set's existing object, which may be a clone, and changes
// nothing. Otherwise the cache's node gets a shared entry.
TNode* TNodeSet::HoldNode(TNode* node, bool deferIndexing) {
  if (TNode* held = FAllNodes->GetNode(node->ID())) return held;
  HeldChanged();
  FAllNodes->AddNode(node);
  if (node->IsClone() || !node->Loaded()) ++FForeignHolds;
  FHeldOrder.push_back(THeldNode::Shared(node));
  NoteHeldEntry(FHeldOrder.back());
  CountClass(node, 1);
  // With FCloneAllNodes the returned node is the set's own clone; CloneNode replaces the shared
  // entry that was just pushed.
  TNode* n = FCloneAllNodes ? CloneNode(node) : node;
  // With deferIndexing, NodeAdded is not called; AcceptNodes instead calls UpdateNodeVisibility
  // once it has reparented the node.
  if (!deferIndexing) NodeAdded(n);
  return n;
}

// The object is moved out of the caller's pointer only when the ID is new. On a duplicate, nullptr
// comes back and the caller still owns the object. An own object is always changeable; NodeAdded
// is not called.
TNode* TNodeSet::HoldObject(std::unique_ptr<TNode>& node) {
  if (FAllNodes->GetNode(node->ID())) return nullptr;
  TNode* held = node.get();
  HeldChanged();
  held->SetNodeSet(this);
  FAllNodes->AddNode(held);
  FHeldOrder.push_back(THeldNode::Own(std::move(node)));
  FChangeable.Insert(held);
  CountClass(held, 1);
  return held;
}

// The class count, the deleted notice and the ID-list removal happen before the entry is searched.
// The entry is returned, so the caller decides when the object is freed or the reference given
// back. If the node has no entry, an empty one is returned.
THeldNode TNodeSet::DropHeld(TNode* held) {
  CountClass(held, -1);
  NodeDeleted(held);
  HeldChanged();
  FAllNodes->Remove(held->ID());
  auto it = std::find_if(FHeldOrder.begin(), FHeldOrder.end(), [held](const THeldNode& h) { return h.Node() == held; });
  if (it == FHeldOrder.end()) return {};
  FChangeable.Erase(held);
  THeldNode entry = std::move(*it);
  FHeldOrder.erase(it);
  return entry;
}

// One pass that compacts FHeldOrder and keeps its order. Taken entries come back in the order of
// nodes; a node not held leaves an empty entry at its place. The position maps may now be stale,
// which Find checks for.
std::vector<THeldNode> TNodeSet::ExtractHeld(const std::vector<TNode*>& nodes) {
  HeldChanged();
  TFlatPointerMap<const TNode*, size_t> wanted;
  wanted.reserve(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) wanted.assign(nodes[i], i);
  std::vector<THeldNode> taken(nodes.size());
  size_t kept = 0;
  for (size_t i = 0; i < FHeldOrder.size(); ++i) {
    if (const size_t* place = wanted.find(FHeldOrder[i].Node())) {
      FChangeable.Erase(FHeldOrder[i].Node());
      taken[*place] = std::move(FHeldOrder[i]);
    } else {
      if (kept != i) FHeldOrder[kept] = std::move(FHeldOrder[i]);
      ++kept;
    }
  }
  FHeldOrder.resize(kept);
  return taken;
}

std::vector<THeldNode> TNodeSet::DropHeldNodes(const std::vector<TNode*>& nodes) {
  if (nodes.empty()) return {};
  const size_t held = static_cast<size_t>(FAllNodes->Count());
  // Indexes are rebuilt once when more than 30 nodes are held and the dropped nodes are at least a
  // third of them. Example: 90 held and 30 dropped gives 90/30 = 3, so rebuild. 20 dropped gives
  // 4, so each visible node is removed from the indexes one by one.
  const bool rebuild = held > 30 && held / nodes.size() <= 3;
  for (TNode* node : nodes) {
    CountClass(node, -1);
    // Only a visible node records a deleted notice and has index entries to remove.
    if (FVisible.erase(node)) {
      FNotifier->RecordDeleted(node->ID());
      if (!rebuild) IndexRemove(node);
    }
    FAllNodes->Remove(node->ID());
  }
  const std::unordered_set<const TNode*> gone(nodes.begin(), nodes.end());
  std::erase_if(FNodes, [&](const TNode* n) { return gone.count(n) != 0; });
  std::vector<THeldNode> entries = ExtractHeld(nodes);
  if (rebuild) IndexesRebuild();
  return entries;
}

// Swaps the node in place in every list, so positions and order stay as they were. The old entry
// is returned so the caller chooses when it is freed. It is empty when oldNode had no held entry.
THeldNode TNodeSet::ReplaceHeld(TNode* oldNode, THeldNode newHeld) {
  HeldChanged();
  TNode* newNode = newHeld.Node();
  FAllNodes->UpdateRef(oldNode, newNode);
  THeldNode old;
  // A node stands at most once in each list (FAllNodes and FVisible hold it once).
  const size_t held = FHeldPositions.Find(FHeldOrder, oldNode);
  if (held < FHeldOrder.size()) {
    old = std::move(FHeldOrder[held]);
    FHeldOrder[held] = std::move(newHeld);
    // Only the new node's key is written; a stale key for the old node is caught by Find's check
    // against the list.
    FHeldPositions.Replaced(newNode, held, FHeldOrder.size());
    FChangeable.Erase(oldNode);
    NoteHeldEntry(FHeldOrder[held]);
  }
  if (FVisible.erase(oldNode)) {
    FVisible.insert(newNode);
    const size_t visible = FNodePositions.Find(FNodes, oldNode);
    if (visible < FNodes.size()) {
      FNodes[visible] = newNode;
      FNodePositions.Replaced(newNode, visible, FNodes.size());
    }
  }
  return old;
}

// The entry returned by DropHeld is a temporary, so the set's own object is freed before this call
// returns.
void TNodeSet::DropNeverStored(TNode* node) { DropHeld(node); }

void TNodeSet::ReplaceWithShared(TNode* clone, TNode* shared) { ReplaceHeld(clone, THeldNode::Shared(shared)); }

void TNodeSet::ReplaceWithShared(const std::vector<std::pair<TNode*, TNode*>>& clones) {
  // A few: each in its place. Many: one pass over each list with a map of them, instead of several hashed
  // look-ups, erasures and insertions for every clone; the position maps are rebuilt when next needed.
  if (clones.size() < 64) {
    // Below 64 pairs, each goes through ReplaceHeld. Its returned entry, the clone, is destroyed
    // at once.
    for (const auto& [clone, shared] : clones) ReplaceHeld(clone, THeldNode::Shared(shared));
    return;
  }
  TFlatPointerMap<const TNode*, TNode*> sharedOf;
  sharedOf.reserve(clones.size());
  HeldChanged();
  for (const auto& [clone, shared] : clones) sharedOf.assign(clone, shared);
  auto replacement = [&sharedOf](const TNode* node) -> TNode* {
    TNode** shared = sharedOf.find(node);
    return shared ? *shared : nullptr;
  };
  // The callback returns nullptr for a node that is not a clone, and such a node stays as it is.
  FAllNodes->ReplaceRefs(replacement);
  for (TNode*& node : FNodes)
    if (TNode* shared = replacement(node)) node = shared;
  // The visible set is rebuilt from FNodes when the clones are at least half its size. Example:
  // 100 clones and 150 visible gives 200 >= 150, so rebuild; 50 clones gives 100 < 150, so erase
  // and insert each one.
  if (2 * clones.size() >= FVisible.size()) {
    FVisible.clear();
    FVisible.reserve(FNodes.size());
    for (const TNode* node : FNodes) FVisible.insert(node);
  } else {
    for (const auto& [clone, shared] : clones)
      if (FVisible.erase(clone)) FVisible.insert(shared);
  }
  // The maps are keyed by node pointer, and the clones' keys are now dead; Find rebuilds a map the
  // next time it needs one.
  FHeldPositions.Clear();
  FNodePositions.Clear();
  // The changeable nodes but the clones, and the shared nodes that would be changeable (none that the cache
  // keeps is): made again rather than erased one by one.
  std::vector<TNode*> changeable;
  for (TNode* node : FChangeable.Nodes)
    if (!sharedOf.find(node)) changeable.push_back(node);
  FChangeable.Clear();
  for (TNode* node : changeable) FChangeable.Insert(node);
  // Last, as the clones are freed here (their entries go).
  for (THeldNode& entry : FHeldOrder)
    if (TNode* shared = replacement(entry.Node())) {
      // Assigning the entry destroys the clone it owned. NoteHeldEntry then records the shared
      // node only if it is a clone or not loaded.
      entry = THeldNode::Shared(shared);
      NoteHeldEntry(entry);
    }
}

// Turns an own entry into a shared hold on the same object and hands ownership of that object to
// the caller. A node that is not held, or is held shared, gives nullptr and its entry is
// unchanged.
std::unique_ptr<TNode> TNodeSet::ShareHeld(TNode* node) {
  HeldChanged();
  const size_t place = FHeldPositions.Find(FHeldOrder, node);
  if (place >= FHeldOrder.size() || !FHeldOrder[place].Owned()) return nullptr;
  std::unique_ptr<TNode> own = FHeldOrder[place].TakeOwn();
  FHeldOrder[place] = THeldNode::Shared(node);
  FChangeable.Erase(node);
  NoteHeldEntry(FHeldOrder[place]);
  return own;
}

// Returns the node's position, or list.size() when the node is absent. Next makes sequential walks
// cheap: finding positions 0, 1, 2 in turn hits Next each time without building the map. A mapped
// position is used only after the list confirms it.
template <class TList>
size_t TNodeSet::TListPositions::Find(const TList& list, const TNode* node) {
  size_t position = list.size();
  if (Next < list.size() && NodeOf(list[Next]) == node) {
    position = Next;
  } else if (const size_t* mapped = Map.find(node); mapped && *mapped < list.size() && NodeOf(list[*mapped]) == node) {
    position = *mapped;
  } else if (!list.empty() && NodeOf(list.back()) == node) {
    // A node just appended (held and at once cloned) is found without building the map.
    position = list.size() - 1;
    // When the map was never built, a hit on the last element does not build it.
    if (!Map.empty()) Map.assign(node, position);
  } else {
    Map.clear();
    Map.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) Map.assign(NodeOf(list[i]), i);
    // A full rebuild that still does not find the node leaves position at list.size(); Next then
    // points past the end.
    if (const size_t* built = Map.find(node)) position = *built;
  }
  Next = position + 1;
  return position;
}

// ---- clones ------------------------------------------------------------------------------------------------------

TNode* TNodeSet::CloneNode(TNode* node) {
  // A null node, a clone, or a node that is not loaded is returned as it is; only a loaded shared
  // node gets cloned.
  if (!node || node->IsClone() || !node->Loaded()) return node;
  TNode* held = FAllNodes->GetNode(node->ID());
  if (!held) throw OXNException("TNodeSet.CloneNode: węzeł nie dodany do zbioru.");
  // The set already holds another object for this ID, its clone, so that clone is returned and no
  // second clone is made.
  if (held != node) return held;
  // The packet is made once and reused by every clone and content copy of this set.
  if (!FDP) FDP = std::make_unique<TDataPacket>(256);
  // A node whose properties are plain members is copied member to member (what a record of it would give);
  // any other goes through a record of it.
  std::unique_ptr<TNode> clone(TNode::LoadCopy(*node, FTree, true, *FDP));
  // When LoadCopy gives nothing, the node is written to the packet and loaded back as a new object
  // of its class.
  if (!clone) {
    FDP->Clear();
    FDP->BeginNode(node->ID(), node->Key());
    node->SaveBaseData(*FDP);
    node->SaveFields(*FDP, true, false, false);
    node->SaveExtraData(*FDP, true);
    FDP->EndNode();
    try {
      FDP->OpenFirstNode();
    } catch (const OXNIllegalValTypeException&) {
      // A field of a type the packet does not know while the record is opened: the clone reads what it
      // can of the record that was just written, as loading the stored node would.
    }
    clone.reset(TNode::Load(node->ClassType(), FTree, true, *FDP));
  }
  // The clone belongs to this set before it replaces the shared entry.
  clone->SetNodeSet(this);
  TNode* result = clone.get();
  // The entry of the shared node goes here: its reference is given back.
  ReplaceHeld(node, THeldNode::Own(std::move(clone)));
  return result;
}

// A null source or destination does nothing. The source is written to the shared packet and the
// destination refreshed from it. Unlike CloneNode, an exception from OpenFirstNode goes on to the
// caller.
void TNodeSet::CopyNodeContent(TNode* source, TNode* dest) {
  if (!source || !dest) return;
  HeldChanged();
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

// An ID that is not held does nothing. A node in edit or modified throws before anything changes.
// The tree is asked to unlock only when this set holds the node's local lock.
void TNodeSet::Release(const TGUID& nodeID) {
  TNode* held = FAllNodes->GetNode(nodeID);
  if (!held) return;
  if (held->Editing() || held->Modified()) throw OXNException("TNodeSet.Release: can't release modified node.");
  if (FTree && FTree->LocalLockHolder(nodeID) == this) FTree->UnLockNode(nodeID);
  SwitchOffAutoSynchronize();
  // The entry lives until the function returns, so an own object is freed, or the reference given
  // back, only after FlushChanges.
  THeldNode entry = DropHeld(held);
  FlushChanges();
}

// Pending changes are applied first, and this can throw, which the destructor catches. The set's
// locks are then released. The entries are moved out so every list is empty before any object is
// freed.
void TNodeSet::ReleaseAll() {
  if (FAllNodes->Count() > 0) {
    ApplyPendingChanges();
    if (FTree) FTree->UnLockNodes(this);
    FNotifier->FreeSubWorkSpaces();
    std::vector<THeldNode> held = std::move(FHeldOrder);
    HeldChanged();
    FHeldOrder.clear();
    FChangeable.Clear();
    FForeignHolds = 0;
    FAllNodes->Clear();
    FNodes.clear();
    FVisible.clear();
    FHeldPositions.Clear();
    FNodePositions.Clear();
    held.clear();  // own objects freed, references given back
    ApplyFilters();
    FInitialEmpty = true;
  }
  // Runs even when nothing is held: the class counts are cleared and, unless the set is
  // disconnected, autosynchronisation and the root settings go back to their defaults.
  FClasses->Clear();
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

// ReleaseAll already zeroes FCurNode, so Clear adds nothing beyond it.
void TNodeSet::Clear() {
  ReleaseAll();
  FCurNode = 0;
}

// ---- membership ----------------------------------------------------------------------------------------------------

TNode* TNodeSet::ResolvePath(const std::string& path) { return FTree ? FTree->GetNode(path, false, true) : nullptr; }

// Without a tree nothing resolves, and the throwing callers below report the node as not found.
TNode* TNodeSet::ResolvePath(TNode* parent, const std::string& relativePath) {
  return FTree ? FTree->GetNode(parent, relativePath, false, true) : nullptr;
}

bool TNodeSet::Exists(const TGUID& nodeID) { return FAllNodes->GetNode(nodeID) != nullptr; }

bool TNodeSet::Exists(const TNode* node) { return node && Exists(node->ID()); }

int TNodeSet::AllNodesCount() const { return FAllNodes->Count(); }

// A path that resolves to no node throws. One that resolves to a node this set does not hold gives
// false.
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

// Throws when the ID is not held; it never falls back to the tree's cache (XGet does).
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

// The ID and node forms return nullptr. The path forms still throw when the path itself resolves
// to nothing.
TNode* TNodeSet::GetIfExists(const TGUID& nodeID) { return FAllNodes->GetNode(nodeID); }

TNode* TNodeSet::GetIfExists(const TNode* node) { return node ? GetIfExists(node->ID()) : nullptr; }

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

// Both held and visible; filtered-out held nodes give nullptr. Every form returns nullptr instead
// of throwing.
TNode* TNodeSet::GetIfVisible(const TGUID& nodeID) {
  TNode* held = FAllNodes->GetNode(nodeID);
  return held && FVisible.count(held) ? held : nullptr;
}

TNode* TNodeSet::GetIfVisible(const TNode* node) { return node ? GetIfVisible(node->ID()) : nullptr; }

TNode* TNodeSet::GetIfVisible(const std::string& path) {
  TNode* node = ResolvePath(path);
  return node ? GetIfVisible(node->ID()) : nullptr;
}

TNode* TNodeSet::GetIfVisible(TNode* parent, const std::string& relativePath) {
  TNode* node = ResolvePath(parent, relativePath);
  return node ? GetIfVisible(node->ID()) : nullptr;
}

// The set's own object, possibly a clone, is preferred. Otherwise the tree's cache is asked. With
// no tree, a node that is not held throws.
TNode* TNodeSet::XGet(const TGUID& nodeID) {
  if (TNode* held = FAllNodes->GetNode(nodeID)) return held;
  if (!FTree) throw OXNNodeNotFoundException("TNodeSet.Get: obiekt nie istnieje.");
  return FTree->GetNode(nodeID, false, false);
}

TNode* TNodeSet::XGet(const TNode* node) { return node ? XGet(node->ID()) : nullptr; }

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

// An empty root ID gives nullptr. Otherwise the root may come from the tree even when this set
// does not hold it.
TNode* TNodeSet::RootNode() { return FRootNode.IsEmpty() ? nullptr : XGet(FRootNode); }

uint32_t TNodeSet::GetNodeData(const TGUID& nodeID) const { return FAllNodes->GetNodeData(nodeID); }

void TNodeSet::SetNodeData(const TGUID& nodeID, uint32_t data) { FAllNodes->SetNodeData(nodeID, data); }

// Index counts visible nodes only, and the data is stored by the node's ID.
uint32_t TNodeSet::GetNodeData(int index) const { return FAllNodes->GetNodeData(GetVisibleNode(index)->ID()); }

void TNodeSet::SetNodeData(int index, uint32_t data) { FAllNodes->SetNodeData(GetVisibleNode(index)->ID(), data); }

// Made on first use on the same tree with no class filter and autosynchronisation disabled. The
// set owns it and resets it in its destructor.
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
  // A disconnected set throws even when switching off. Switching on needs permission or the force
  // flag: with both false, SetAutoSynchronize(true) throws while SetAutoSynchronize(false)
  // succeeds.
  if (FDisconnected || (value && !FAllowAutoSynchronize && !FForceAutoSynchronize))
    throw OXNException(kAutoSyncNotAllowed);
  FAutoSynchronize = value;
}

// Forcing on also grants permission and switches synchronisation on. Clearing the force flag
// leaves both of these as they are.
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
  // Every ID is looked up before anything moves, so one missing ID throws with the set unchanged.
  for (const TGUID& id : *nodes) {
    TNode* node = FAllNodes->GetNode(id);
    if (!node) throw OXNException("TNodeSet.MoveNodes: node(s) not found.");
    held.push_back(node);
  }
  // Another set: modified own objects are handed over as they are, and every other node travels by
  // ID and is held again from the tree's cache by the destination.
  if (destinationNodeSet != this) {
    std::vector<TGUID> plain;
    std::vector<std::unique_ptr<TNode>> modified;
    std::vector<THeldNode> entries = DropHeldNodes(held);
    for (THeldNode& entry : entries) {
      TNode* node = entry.Node();
      // A modified node is a clone or a new node: the set's own object, handed over as it is.
      if ((node->Modified() || node->Editing()) && entry.Owned()) modified.push_back(entry.TakeOwn());
      else plain.push_back(node->ID());
    }
    // Shared references are given back, and unmodified own clones are freed; the destination gets
    // the cache's node for those IDs.
    entries.clear();  // the others are let go
    FlushChanges();
    destinationNodeSet->AcceptNodes(plain, std::move(modified), newParent, this);
    return;
  }
  // Within this set an empty parent means nothing to do. Otherwise each node is reparented through
  // its edit object, which may be a different object than the one held.
  if (newParent.IsEmpty()) return;
  FNotifier->BeforeDataChainChange(*nodes);
  for (TNode* node : held) {
    TNode* edited = BeginEditNode(node);
    if (edited->ParentID() != newParent) edited->SetParentID(newParent);
    UpdateNodeVisibility(edited);
  }
  FlushChanges();
}

void TNodeSet::AcceptNodes(const std::vector<TGUID>& nodes, std::vector<std::unique_ptr<TNode>> clones,
                           const TGUID& newParent, TNodeSet* /*sourceNodeSet*/) {
  if (nodes.empty() && clones.empty()) return;
  std::vector<TNode*> reheld;
  for (const TGUID& id : nodes) {
    // An ID the tree cannot find is skipped, not reported.
    TNode* node = FTree ? FTree->GetNode(id, false, true) : nullptr;
    if (!node) continue;
    // Held with deferred indexing, so visibility is computed once, after the new parent is set.
    reheld.push_back(HoldNode(node, true));
  }
  // A handed object whose ID this set holds already is not taken; it is freed here.
  std::vector<TNode*> handed;
  for (std::unique_ptr<TNode>& clone : clones)
    if (TNode* held = HoldObject(clone)) handed.push_back(held);
  auto reparent = [&](TNode* node) -> TNode* {
    if (newParent.IsEmpty() || node->ParentID() == newParent) return node;
    TNode* edited = BeginEditNode(node);
    edited->SetParentID(newParent);
    return edited;
  };
  // The list keeps the edit objects, so the visibility pass below sees the reparented nodes.
  for (TNode*& node : reheld) node = reparent(node);
  for (TNode* node : handed) reparent(node);
  for (TNode* node : reheld) UpdateNodeVisibility(node);
  FlushChanges();
}

// ---- IOXNNodeSet ---------------------------------------------------------------------------------------------------

void TNodeSet::NodeParentChanged(TNode& /*node*/) {}

}  // namespace kv
