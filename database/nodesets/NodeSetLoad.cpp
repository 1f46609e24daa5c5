// The node set's loaders and the constructors that load: single nodes, children to a depth, a node with
// its subtree, the roots, and the children of anchor classes found by walking the tree.
#include <algorithm>

#include "engine/GUIDCollection.h"
#include "engine/Node.h"
#include "engine/NodeLists.h"
#include "engine/OXNExcept.h"
#include "nodesets/DBTree.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetFilters.h"
#include "nodesets/NodeSetNotifier.h"

namespace kv {

namespace {

// A null class accepts every node; otherwise the node's class must be cls or one that InheritsFrom
// reports as derived from it.
bool IsOfClass(const TNode* node, const OXNClass* cls) { return !cls || node->ClassType().InheritsFrom(*cls); }

// Children levels one step down: -1 (all) stays -1.
int NextLevels(int levels) { return levels == -1 ? -1 : levels - 1; }

}  // namespace

// Every loader calls this first, so a disconnected set raises with the caller's message before it
// looks anything up in the tree.
void TNodeSet::CheckConnected(const char* text) const {
  if (FDisconnected) throw OXNException(text);
}

// Runs after a constructor's load (also when the load failed): notices to the workspace go out again
// and the class filter is set.
void TNodeSet::FinishLoadingConstructor(const OXNClass* classFilter) {
  // Notices are switched back on before the class filter is set, so the filter's re-run of the set
  // happens with notices enabled.
  FNotifier->SetContentNoticesSuppressed(false);
  FFilters->SetClassFilter(classFilter, true);
}

// ---- constructors that load ----------------------------------------------------------------------------------------

std::unique_ptr<TNodeSet> TNodeSet::CreateChildren(TBaseDBTree* tree, TNode* parentNode,
                                                   const OXNClass* childrenClass) {
  // Each loading constructor follows the same order: suppress notices, load, then finish on both
  // the normal and the failing path. That way the set is back in its usual state before the
  // exception unwinds and the unique_ptr destroys it.
  std::unique_ptr<TNodeSet> set(new TNodeSet(tree, TCtor::Plain));
  set->FNotifier->SetContentNoticesSuppressed(true);
  try {
    set->LoadChildren(parentNode);
  } catch (...) {
    set->FinishLoadingConstructor(childrenClass);
    throw;
  }
  set->FinishLoadingConstructor(childrenClass);
  return set;
}

std::unique_ptr<TNodeSet> TNodeSet::CreateChildren(TBaseDBTree* tree, const TGUID& parentID,
                                                   const OXNClass* childrenClass) {
  // The missing parent is reported here with its ID in the message, rather than as the plain
  // "parent not found" that LoadChildren would give for a null node.
  TNode* parent = tree->GetNode(parentID, false, false);
  if (!parent)
    throw OXNException("TNodeSet.CreateChildren: nie odnaleziono rodzica ID: " + GUIDToString(parentID));
  return CreateChildren(tree, parent, childrenClass);
}

std::unique_ptr<TNodeSet> TNodeSet::CreateChildren(TBaseDBTree* tree, const std::string& parentPath,
                                                   const OXNClass* childrenClass) {
  // A path that resolves to null reaches LoadChildren, which raises OXNNodeNotFoundException.
  return CreateChildren(tree, tree->GetNode(parentPath, false, false), childrenClass);
}

std::unique_ptr<TNodeSet> TNodeSet::CreateChildren(TBaseDBTree* tree, TNode* absoluteParent,
                                                   const std::string& relativeParentPath,
                                                   const OXNClass* childrenClass) {
  return CreateChildren(tree, tree->GetNode(absoluteParent, relativeParentPath, false, false), childrenClass);
}

std::unique_ptr<TNodeSet> TNodeSet::CreateAllChildren(TBaseDBTree* tree, TNode* parentNode,
                                                      const OXNClass* childrenClass) {
  std::unique_ptr<TNodeSet> set(new TNodeSet(tree, TCtor::Plain));
  set->FNotifier->SetContentNoticesSuppressed(true);
  try {
    // A depth of -1 loads the whole subtree. childrenClass is used twice: it limits which nodes
    // are held during the load, and it becomes the class filter afterwards.
    set->AddChildren(parentNode, -1, childrenClass);
  } catch (...) {
    set->FinishLoadingConstructor(childrenClass);
    throw;
  }
  set->FinishLoadingConstructor(childrenClass);
  return set;
}

std::unique_ptr<TNodeSet> TNodeSet::CreateAllChildren(TBaseDBTree* tree, const std::string& parentPath,
                                                      const OXNClass* childrenClass) {
  return CreateAllChildren(tree, tree->GetNode(parentPath, false, false), childrenClass);
}

std::unique_ptr<TNodeSet> TNodeSet::CreateAllChildren(TBaseDBTree* tree, TNode* absoluteParent,
                                                      const std::string& relativeParentPath,
                                                      const OXNClass* childrenClass) {
  return CreateAllChildren(tree, tree->GetNode(absoluteParent, relativeParentPath, false, false), childrenClass);
}

std::unique_ptr<TNodeSet> TNodeSet::CreateChildrenOfClass(TBaseDBTree* tree, TNode* parentNode,
                                                          const OXNClass* anchorClass, const OXNClass* classFilter,
                                                          const std::vector<const OXNClass*>& descendClasses) {
  std::unique_ptr<TNodeSet> set(new TNodeSet(tree, TCtor::Plain));
  set->FNotifier->SetContentNoticesSuppressed(true);
  try {
    set->LoadChildrenOfClass(parentNode, anchorClass, descendClasses);
  } catch (...) {
    // FClassParent is set on both paths, before the class filter, the same way as on success.
    set->FClassParent = anchorClass;
    set->FinishLoadingConstructor(classFilter);
    throw;
  }
  set->FClassParent = anchorClass;
  set->FinishLoadingConstructor(classFilter);
  return set;
}

std::unique_ptr<TNodeSet> TNodeSet::CreateRoots(TBaseDBTree* tree) {
  std::unique_ptr<TNodeSet> set(new TNodeSet(tree, TCtor::Plain));
  // LoadRoots lowers 1 to 0, so this set holds the roots alone. No notice suppression or finishing
  // step is used here.
  set->LoadRoots(1);
  return set;
}

std::unique_ptr<TNodeSet> TNodeSet::CreateDisconnected(TBaseDBTree* tree) {
  return std::unique_ptr<TNodeSet>(new TNodeSet(tree, TCtor::Disconnected));
}

// ---- single nodes ---------------------------------------------------------------------------------------------------

TNode* TNodeSet::Add(TNode* node) {
  CheckConnected("TNodeSet.Add: can't load nodes to disconnected nodeset.");
  // A null node is accepted only after the connection check and gives nullptr without changing the
  // set.
  if (!node) return nullptr;
  TNode* held = HoldNode(node, false);
  FlushChanges();
  DisableAutoSynchronize(false);
  MoveToFirstIfInitialEmpty();
  return held;
}

TNode* TNodeSet::Add(const TGUID& nodeID) {
  CheckConnected("TNodeSet.Add: can't load nodes to disconnected nodeset.");
  return Add(FTree->GetNode(nodeID, false, false));
}

TNode* TNodeSet::Add(const std::string& path) {
  CheckConnected("TNodeSet.Add: can't load nodes to disconnected nodeset.");
  return Add(ResolvePath(path));
}

TNode* TNodeSet::Add(TNode* parent, const std::string& relativePath) {
  CheckConnected("TNodeSet.Add: can't load nodes to disconnected nodeset.");
  return Add(ResolvePath(parent, relativePath));
}

// ---- children --------------------------------------------------------------------------------------------------------

void TNodeSet::AddAnchor(const TGUID& id) {
  // A single anchor is kept in FRootNode until a second one arrives. For example, with A in
  // FRootNode, AddAnchor(B) moves A and then B into FRootNodes and clears FRootNode.
  if (!FRootNode.IsEmpty()) {
    FRootNodes->Add(FRootNode);
    FRootNode = TGUID{};
  }
  FRootNodes->Add(id);
}

void TNodeSet::AddChildren(TNode* node, int levels, const OXNClass* oneClass, bool forceReindex, bool doNotIndex) {
  CheckConnected("TNodeSet.AddChildren: can't load nodes to disconnected nodeset.");
  if (!node) throw OXNNodeNotFoundException("TNodeSet.LoadChildren: parent not found.");
  // A one-level load on a connected tree first tries the cache. A node whose children are all
  // cached avoids a LoadNode call.
  TNode* cached = levels == 1 && FTree->Connected() ? CachedWithAllChildren(node->ID()) : nullptr;
  if (!cached) cached = FTree->LoadNode(node->ID(), levels);
  // Anchors of automatic synchronisation.
  if (FAllNodes->Count() > 0 && FRootNode.IsEmpty() && FRootNodes->Count() == 0) {
    DisableAutoSynchronize(false);
  } else if (!FAutoSynchronize && !FForceAutoSynchronize) {
    // Without automatic synchronisation no anchor is kept. An empty set without an anchor takes
    // this node as its single anchor; anything else joins the anchor list.
    FRootNode = TGUID{};
  } else if (FAllNodes->Count() == 0 && FRootNode.IsEmpty()) {
    FRootNode = node->ID();
  } else {
    AddAnchor(node->ID());
  }
  XAddChildren(cached, levels, oneClass, forceReindex, doNotIndex);
  // A depth of 0 becomes 1, because children were just added. A depth set earlier is kept.
  if (FAutoSynchronizeLevels == 0) FAutoSynchronizeLevels = 1;
  FlushChanges();
  MoveToFirstIfInitialEmpty();
}

TNode* TNodeSet::CachedWithAllChildren(const TGUID& id) {
  std::vector<TNode*> found;
  FTree->FindCached({id}, found);
  TNode* node = found.empty() ? nullptr : found.front();
  // A node with no child list or no children returns nullptr, and the caller then loads it through
  // LoadNode.
  if (!node || !node->Children() || node->ChildCount() == 0) return nullptr;
  FTree->CachedChildren(*node, found);
  // CachedChildren returns one entry per child, null for an uncached one, as XAddChildren relies
  // on. A size mismatch or any null entry means the cache is incomplete.
  if (found.size() != static_cast<size_t>(node->ChildCount())) return nullptr;
  for (const TNode* child : found)
    if (!child) return nullptr;
  return node;
}

void TNodeSet::XAddChildren(TNode* node, int levels, const OXNClass* oneClass, bool forceReindex, bool doNotIndex) {
  const int count = node->ChildCount();
  // The children were just loaded: the cached ones are looked up at once, the others one by one below.
  std::vector<TGUID> childIDs(static_cast<size_t>(count));
  // The IDs are read up front so that a child missing from the cache can be fetched by ID in the
  // loop below.
  for (int i = 0; i < count; ++i) childIDs[static_cast<size_t>(i)] = node->GetChildID(i);
  std::vector<TNode*> cached;
  FTree->CachedChildren(*node, cached);
  for (int i = 0; i < count; ++i) {
    const TGUID& childID = childIDs[static_cast<size_t>(i)];
    TNode* child = cached[static_cast<size_t>(i)];
    if (!child) {
      try {
        // Not-found is raised again with this method's own message. Other exceptions pass through
        // unchanged.
        child = FTree->GetNode(childID, false, false);
      } catch (const OXNNodeNotFoundException&) {
        throw OXNNodeNotFoundException("TNodeSet.XAddChildren: child not found.");
      }
    }
    // Nodes already held are skipped, and oneClass decides only which nodes are held. The
    // recursion below still walks the children of nodes that are not held.
    if (!FAllNodes->GetNode(childID) && IsOfClass(child, oneClass)) HoldNode(child, forceReindex || doNotIndex);
    // With synchronisation on, every child that is descended into becomes an anchor. Its subtree
    // can then be reloaded from it.
    if ((levels > 1 || levels == -1) && (FAutoSynchronize || FForceAutoSynchronize)) AddAnchor(childID);
    // Depth counts down, for example 3, then 2, then 1, where the recursion stops; -1 never
    // reaches 1. Inner calls pass forceReindex as doNotIndex and false as forceReindex. Children
    // are therefore held the same way, but only the outermost call re-runs the filters.
    if (levels > 1 || levels == -1) XAddChildren(child, NextLevels(levels), oneClass, false, forceReindex);
  }
  // The filters are re-run once per call, after the whole level has been held, and only when there
  // were children.
  if (count > 0 && forceReindex) ApplyFilters();
}

void TNodeSet::AddChildren(const TGUID& nodeID, int levels, const OXNClass* oneClass, bool forceReindex,
                           bool doNotIndex) {
  CheckConnected("TNodeSet.AddChildren: can't load nodes to disconnected nodeset.");
  AddChildren(FTree->GetNode(nodeID, false, false), levels, oneClass, forceReindex, doNotIndex);
}

void TNodeSet::AddChildren(const std::string& path, int levels, const OXNClass* oneClass, bool forceReindex) {
  CheckConnected("TNodeSet.AddChildren: can't load nodes to disconnected nodeset.");
  AddChildren(FTree->GetNode(path, false, false), levels, oneClass, forceReindex, false);
}

void TNodeSet::AddChildren(TNode* absoluteParent, const std::string& relativeParentPath, int levels,
                           const OXNClass* oneClass, bool forceReindex) {
  CheckConnected("TNodeSet.AddChildren: can't load nodes to disconnected nodeset.");
  AddChildren(FTree->GetNode(absoluteParent, relativeParentPath, false, false), levels, oneClass, forceReindex,
              false);
}

void TNodeSet::AddNodeAndChildren(TNode* node, int levels, bool forceReindex, bool doNotIndex, bool preload) {
  CheckConnected("TNodeSet.AddNodeAndChildren: can't load nodes to disconnected nodeset.");
  if (!node) throw OXNNodeNotFoundException("TBaseDBTree.LoadNode: node not found.");
  // With preload the subtree is loaded from the tree to the given depth first. Otherwise the node
  // is held as given.
  TNode* cached = preload ? FTree->LoadNode(node->ID(), levels) : node;
  HoldNode(cached, forceReindex || doNotIndex);
  // Before the children's own calls, which would leave their smaller depth as the set's.
  if (FAutoSynchronizeLevels == 0) FAutoSynchronizeLevels = levels;
  // Depth 0 holds the node alone. Depth 2 holds the node, its children at 1 and its grandchildren
  // at 0. With -1 the whole subtree is held.
  if (levels != 0) {
    const int count = cached->ChildCount();
    for (int i = 0; i < count; ++i)
      AddNodeAndChildren(cached->GetChildID(i), NextLevels(levels), false, forceReindex, false);
  }
  // A node-and-subtree load leaves no single anchor, so FRootNode is cleared.
  FRootNode = TGUID{};
  if (cached->ChildCount() > 0 && forceReindex) ApplyFilters();
  FlushChanges();
  MoveToFirstIfInitialEmpty();
}

void TNodeSet::AddNodeAndChildren(const TGUID& nodeID, int levels, bool forceReindex, bool doNotIndex,
                                  bool preload) {
  CheckConnected("TNodeSet.AddNodeAndChildren: can't load nodes to disconnected nodeset.");
  AddNodeAndChildren(FTree->GetNode(nodeID, false, false), levels, forceReindex, doNotIndex, preload);
}

void TNodeSet::AddNodeAndChildren(const std::string& path, int levels, bool forceReindex, bool preload) {
  CheckConnected("TNodeSet.AddNodeAndChildren: can't load nodes to disconnected nodeset.");
  AddNodeAndChildren(FTree->GetNode(path, false, false), levels, forceReindex, false, preload);
}

void TNodeSet::AddNodeAndChildren(TNode* parent, const std::string& relativePath, int levels, bool forceReindex,
                                  bool preload) {
  CheckConnected("TNodeSet.AddNodeAndChildren: can't load nodes to disconnected nodeset.");
  AddNodeAndChildren(FTree->GetNode(parent, relativePath, false, false), levels, forceReindex, false, preload);
}

void TNodeSet::LoadChildren(TNode* node) {
  CheckConnected("TNodeSet.LoadChildren: can't load nodes to disconnected nodeset.");
  if (!node) throw OXNNodeNotFoundException("TNodeSet.LoadChildren: parent not found.");
  // The set is cleared first, so AddChildren sees an empty set and picks the anchor by the
  // auto-synchronise switches alone.
  Clear();
  AddChildren(node, 1, nullptr, true, true);
  // The depth is fixed at 1 after the load, whatever AddChildren left.
  FAutoSynchronizeLevels = 1;
}

void TNodeSet::LoadChildren(const TGUID& nodeID) {
  CheckConnected("TNodeSet.LoadChildren: can't load nodes to disconnected nodeset.");
  LoadChildren(FTree->GetNode(nodeID, false, false));
}

void TNodeSet::LoadChildren(const std::string& path) {
  CheckConnected("TNodeSet.LoadChildren: can't load nodes to disconnected nodeset.");
  LoadChildren(ResolvePath(path));
}

void TNodeSet::LoadChildren(TNode* parent, const std::string& relativePath) {
  CheckConnected("TNodeSet.LoadChildren: can't load nodes to disconnected nodeset.");
  LoadChildren(ResolvePath(parent, relativePath));
}

// ---- children of anchor classes ---------------------------------------------------------------------------------------

void TNodeSet::LoadChildrenOfClass(TNode* parentNode, const OXNClass* anchorClass,
                                   const std::vector<const OXNClass*>& descendClasses) {
  CheckConnected("TNodeSet.LoadChildrenOfClass: can't load nodes to disconnected nodeset.");
  Clear();
  // One level of children is loaded under each anchor-class node found. The set is cleared first,
  // as in LoadChildren.
  AddChildrenOfClass(parentNode, anchorClass, descendClasses, 1, true, true);
}

void TNodeSet::AddChildrenOfClass(TNode* parentNode, const OXNClass* anchorClass,
                                  const std::vector<const OXNClass*>& descendClasses, int levels, bool forceReindex,
                                  bool doNotIndex) {
  auto isDescendClass = [&](const TNode* node) {
    // Classes match by exact class pointer. Unlike IsOfClass, a class derived from a listed class
    // does not match.
    return std::find(descendClasses.begin(), descendClasses.end(), &node->ClassType()) != descendClasses.end();
  };
  // The nodes to look at: the parent's children (a node without a child list has none), or the roots.
  std::vector<TNode*> candidates;
  if (parentNode) {
    // GetChild entries may be null; the loops below skip them.
    for (int i = 0, n = parentNode->ChildCount(); i < n; ++i) candidates.push_back(parentNode->GetChild(i));
  } else {
    for (int i = 0, n = FTree->Roots().Count(); i < n; ++i) candidates.push_back(FTree->Roots().GetNode(i));
  }
  bool found = false;
  for (TNode* node : candidates) {
    if (node && IsOfClass(node, anchorClass)) {
      // Each anchor-class candidate gets its children loaded. Each such call also updates the
      // anchors and flushes changes.
      AddChildren(node, levels, nullptr, forceReindex, doNotIndex);
      found = true;
    }
  }
  if (found) {
    // Once anchors are found under a parent, the search goes on only into candidates whose class
    // is listed in descendClasses. Among the roots it stops.
    if (parentNode)
      for (TNode* node : candidates)
        if (node && isDescendClass(node))
          AddChildrenOfClass(node, anchorClass, descendClasses, levels, forceReindex, doNotIndex);
    return;
  }
  // When no anchor is found on this level, every candidate is searched further down. At root level
  // the class test always holds here, because no root was of the anchor class.
  for (TNode* node : candidates)
    if (node && (parentNode || !IsOfClass(node, anchorClass)))
      AddChildrenOfClass(node, anchorClass, descendClasses, levels, forceReindex, doNotIndex);
}

// ---- roots ----------------------------------------------------------------------------------------------------------------

void TNodeSet::LoadRoots(int levels) {
  CheckConnected("TNodeSet.LoadRoots: can't load nodes to disconnected nodeset.");
  Clear();
  // The roots count as one level. For example, 1 becomes 0 (roots only) and 3 becomes 2 (roots
  // plus two levels). Values 0 and -1 are left as they are.
  if (levels > 0) --levels;
  FAutoSynchronizeLevels = levels;
  FTree->LoadRootNodes(nullptr, levels);
  std::vector<TNode*> roots;
  // The roots are copied into a vector first, and each is then added with its subtree through
  // AddNodeAndChildren with preload.
  for (int i = 0, n = FTree->Roots().Count(); i < n; ++i) roots.push_back(FTree->Roots().GetNode(i));
  for (TNode* root : roots) AddNodeAndChildren(root, levels, false, false, true);
  // The set is marked as holding all roots, and any single anchor left by the adds is cleared.
  FAllRootNodes = true;
  FRootNode = TGUID{};
  FlushChanges();
  MoveToFirstIfInitialEmpty();
}

}  // namespace kv
