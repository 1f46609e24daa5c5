/*
 * Keeps the data of the database tree: a root (FRoot) whose tree nodes come from the tree
 * templates and are loaded lazily, level by level, from node sets that the core builds, records in
 * FNodeSets and mostly owns. Loading a child binds its level's workspace, builds the node set of
 * its own children and lets the workspace filter it. From then on, the sets tell the core of
 * added, updated, deleted and refiltered entries, and bound database and server workspaces report
 * state changes through cookies. Each change of structure is bracketed by FEvents' begin/end calls
 * so a view can follow. Removed nodes are buried, and their sets and workspaces are freed only
 * when no notice is under way (FNoticeDepth zero), since the notifying set may be among them.
 */
#include "explorer/core/OXNTreeCore.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "core/Text.h"
#include "engine/Node.h"
#include "engine/OXNClass.h"
#include "engine/OXNClassInfo.h"
#include "engine/OXNExcept.h"
#include "engine/OXNTypes.h"
#include "nodesets/DBTree.h"
#include "nodesets/Indexes.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetFilters.h"
#include "nodesets/NodeSetNotifier.h"
#include "workspaces/ServerSpaces.h"
#include "workspaces/WorkSpace.h"

namespace kv::explorer {

namespace {

// The level's database class, or nullptr when the level has no class info; node sets are built
// with it and one-node levels check their node against it.
const OXNClass* ClassOf(const OXNTreeTmpl& t) {
  const OXNClassInfo* info = t.DBClass();
  return info ? &info->Class() : nullptr;
}

// Drops one leading "./" so the path can be walked below a base node: "./a/b" gives "a/b", while
// "a/b" stays as it is.
std::string WithoutDotSlash(const std::string& path) {
  return path.rfind("./", 0) == 0 ? path.substr(2) : path;
}

// Counts a notice under way, so that sets of deleted tree nodes are freed only after it.
class TNoticeScope {
 public:
  // Raises the depth for the scope's lifetime; the destructor lowers it even when the handler
  // throws, so buried sets are kept through the whole notice and later calls made outside any
  // notice free them.
  explicit TNoticeScope(int& depth) : FDepth(depth) { ++FDepth; }
  ~TNoticeScope() { --FDepth; }
  TNoticeScope(const TNoticeScope&) = delete;
  TNoticeScope& operator=(const TNoticeScope&) = delete;

 private:
  int& FDepth;
};

}  // namespace

// The root has no template, so its levels are FOXNTreeTemplate itself.
TOXNTreeCore::TOXNTreeCore(IOXNTreeCoreEvents* events) : FEvents(events) { FRoot.SingleNode = true; }

// FDestroying is raised first so notices sent while the children and sets are torn down return at
// once; the events are cut before the children go, so no view is told of the teardown. Buried sets
// and workspaces are freed last, after the root's observer and set are gone.
TOXNTreeCore::~TOXNTreeCore() {
  FDestroying = true;
  FFocused = nullptr;
  FEvents = nullptr;
  FCookies.clear();
  FRoot.Children.clear();
  FRoot.ChildrenNodeSetObserver.Reset();
  FRootNodeSet.reset();
  FreeBuried();
}

// The same database again does nothing. A new one rebuilds the tree: the root set is made, the top
// level loads, and the first top-level node takes the focus, which may connect its database
// workspace through SetFocused.
void TOXNTreeCore::SetDataBase(TBaseDBTree* value) {
  if (value == FDataBase) return;
  FDataBase = value;
  if (value == nullptr) {
    Clear();
    return;
  }
  FIsDetailView = false;
  Clear();
  AddRootNodes();
  LoadNodes(nullptr);
  if (!FRoot.Children.empty()) SetFocused(FRoot.Children.front().get());
}

// Every top-level subtree is buried between BeginReset and EndReset; the buried sets and
// workspaces are freed here only when no notice is under way, else they wait for a later call made
// outside one.
void TOXNTreeCore::Clear() {
  if (FEvents) FEvents->BeginReset();
  FFocused = nullptr;
  for (auto& child : FRoot.Children) Bury(*child);
  FRoot.Children.clear();
  FRoot.ChildrenNodeSetObserver.Reset();
  FRoot.ChildrenNodeSet = nullptr;
  FRoot.ChildrenNodeSetTemplate = nullptr;
  FRoot.ChildrenAdded = false;
  FRoot.HasChildren = false;
  RemoveNodeSet(FRootNodeSet.get());
  FRootNodeSet.reset();
  if (FNoticeDepth == 0) FreeBuried();
  if (FEvents) FEvents->EndReset();
}

// ---- Loading ----------------------------------------------------------------------------------------------------

void TOXNTreeCore::AddRootNodes() {
  // The root's set comes from the first top-level template that is not one-node; one-node levels
  // get nothing here, LoadNodes builds them. With no templates the tree stays cleared.
  Clear();
  if (FOXNTreeTemplate.Count() == 0) return;
  FRoot.SingleNode = true;
  FRoot.DBNode = FRoot.IsSubTree = FRoot.ChildrenAdded = false;
  FRoot.NodeID = TGUID();
  FRoot.Template = nullptr;
  for (int i = 0; i < FOXNTreeTemplate.Count(); ++i) {
    OXNTreeTmpl& t = FOXNTreeTemplate.Items(i);
    if (t.OneNode()) continue;
    // A top-level list level must be a database level with a data path; either failure throws and
    // leaves the tree cleared.
    if (!t.IsDBNode()) throw OXNException("TOXNStringTree.AddRootNodes: template must be a dbtemplate.");
    if (t.DataPath().empty())
      throw OXNException("TOXNStringTree.AddRootNodes: node \"" + t.DataPath() + "\" not found.");
    // The set holds the entries found at the level's data path down to its Levels depth; it is
    // observed with FRoot as notice data, so its notices reach the root.
    auto set = std::make_unique<TNodeSet>(FDataBase, ClassOf(t));
    set->SetContextString("TOXNStringTree.AddRootNodes");
    set->AddChildren(t.DataPath(), t.Levels(), ClassOf(t));
    FRootNodeSet = std::move(set);
    ObserveChildren(FRoot, FRootNodeSet.get());
    FRoot.ChildrenNodeSetTemplate = &t;
    FRoot.ChildrenAdded = true;
    // Only the first list level gives the root a set.
    break;
  }
}

// Finds where a level's data lives. A level with a parent node ID is relative to that node of
// Node's database (BaseNode nullptr when it is missing). A non-empty path not starting with "./"
// is absolute. Otherwise the path is relative to the nearest database node at or above Node; when
// the walk meets a database workspace's node or the root first, the result is not relative and has
// an empty path, which callers treat as not found.
TOXNDataPath TOXNTreeCore::ResolveDataPath(const OXNTreeTmpl& t, TOXNTreeNode& node) {
  TOXNDataPath result;
  if (!t.ParentNodeID().IsEmpty()) {
    result.Relative = true;
    TBaseDBTree* database = DatabaseOf(node);
    result.BaseNode = database ? database->GetNode(t.ParentNodeID(), false, true) : nullptr;
    result.Path = WithoutDotSlash(t.DataPath());
    return result;
  }
  if (!t.DataPath().empty() && t.DataPath().rfind("./", 0) != 0) {
    result.Path = t.DataPath();
    return result;
  }
  for (TOXNTreeNode* n = &node; n != nullptr && !n->IsRoot(); n = n->Parent) {
    if (dynamic_cast<TWSDatabase*>(n->WorkSpace.Get()) != nullptr) return result;
    if (!n->DBNode) continue;
    result.Relative = true;
    // A node its set no longer has gives a relative result without a base, which callers turn into
    // an empty set or a missing node.
    result.BaseNode = n->NodeSet ? n->NodeSet->GetIfExists(n->NodeID) : nullptr;
    result.Path = WithoutDotSlash(t.DataPath());
    return result;
  }
  return result;
}

// Points Node at its children set and registers the core as that set's observer, with Node as the
// notice data; a null set stores an empty registration.
void TOXNTreeCore::ObserveChildren(TOXNTreeNode& node, TNodeSet* set) {
  node.ChildrenNodeSet = set;
  node.ChildrenNodeSetObserver = set ? set->Notifier().AddObserver(this, &node) : TRegistration();
}

// Gives Node the set its list children come from; only the first non-one-node child level of T
// counts, and without one the node has no children template. A workspace offering its own visual
// tree set supplies it, filtered without class and not owned. Otherwise a new set is built from
// the level's data path, filtered with its class, given the level's index, recorded in FNodeSets
// and owned by the node.
void TOXNTreeCore::LoadChildrenData(OXNTreeTmpl& t, TOXNTreeNode& node) {
  node.ChildrenNodeSetTemplate = nullptr;
  node.WorkSpaceChildrenNodeSet = false;
  OXNTreeTmpl* c = nullptr;
  for (int i = 0; i < t.Children().Count() && c == nullptr; ++i)
    if (!t.Children().Items(i).OneNode()) c = &t.Children().Items(i);
  if (c == nullptr) return;
  // Only a database level can list children; any other kind throws.
  if (!c->IsDBNode()) throw OXNException("TOXNStringTree.LoadNodes.LoadChildrenData: template must be a dbtemplate.");
  node.ChildrenNodeSetTemplate = c;
  const OXNClass* cls = ClassOf(*c);
  // The filters of level C on Set (its class with the expression when WithClass).
  auto filter = [c, cls](TNodeSet& set, bool withClass) {
    if (!c->FilterText().empty()) {
      if (withClass && cls != nullptr) set.Filters().SetFilter(cls, c->FilterText());
      else set.Filters().SetContentFilter(c->FilterText());
    }
    // The fast string filter needs both a field and a value; the boolean filter needs only its
    // field.
    if (!c->FastStringFilterField().empty() && !c->FastStringFilter().empty())
      set.Filters().SetFastStringFilter(2, c->FastStringFilter(), c->FastStringFilterField(),
                                        c->FastStringFilterCaseInsensitive(), c->FastStringFilterFromBeginning(),
                                        false);
    if (!c->FastBooleanFilterField().empty())
      set.Filters().SetBooleanFilter(c->FastBooleanFilter(), c->FastBooleanFilterField());
  };
  if (TWorkSpace* space = WorkSpaceOf(node)) {
    if (TNodeSet* visual = space->VisualTreeData()) {
      // Marks that the children set belongs to the workspace, not to the node.
      node.WorkSpaceChildrenNodeSet = true;
      filter(*visual, false);
      ObserveChildren(node, visual);
      return;
    }
  }
  const TOXNDataPath path = ResolveDataPath(*c, node);
  // An absolute level without a path throws; a relative one without a base node leaves the set
  // empty.
  if (!path.Relative && path.Path.empty())
    throw OXNException("TOXNStringTree.LoadChildrenData: node \"" + c->DataPath() + "\" not found.");
  auto set = std::make_unique<TNodeSet>(DatabaseOf(node), cls);
  set->SetContextString("TOXNStringTree.LoadChildrenData");
  // The set is filled from an absolute path, from the base node itself when the relative path is
  // empty, or from the path below the base node.
  if (!path.Relative) set->AddChildren(path.Path, c->Levels(), cls);
  else if (path.BaseNode != nullptr && path.Path.empty()) set->AddChildren(path.BaseNode, c->Levels(), cls);
  else if (path.BaseNode != nullptr) set->AddChildren(path.BaseNode, path.Path, c->Levels(), cls);
  filter(*set, true);
  // The level's index definition is passed twice to TIndex::Create; the new index becomes the
  // set's current one, which decides the order IndexOrder gives the rows.
  if (!c->IndexDef().empty()) {
    TIndex& index = TIndex::Create(*set, c->IndexDef(), c->IndexDef(), false, false);
    set->SetCurIndex(&index);
  }
  // Recorded so Modified, ApplyUpdates and CancelUpdates see the set; Bury takes it out again.
  AddNodeSet(set.get());
  node.OwnChildrenNodeSet = std::move(set);
  ObserveChildren(node, node.OwnChildrenNodeSet.get());
}

// A detached tree node for entry ID of Set at level T, with no workspace or children set; callers
// add those with PrepareChild or LoadChildrenData before inserting it.
std::unique_ptr<TOXNTreeNode> TOXNTreeCore::MakeDBChild(TOXNTreeNode& parent, OXNTreeTmpl& t, TNodeSet* set,
                                                        const TGUID& id, bool isSubTree) {
  auto child = std::make_unique<TOXNTreeNode>();
  child->Parent = &parent;
  child->Template = &t;
  child->DBNode = true;
  child->NodeSet = set;
  child->NodeID = id;
  child->IsSubTree = isSubTree;
  return child;
}

// Builds the children of Node (nullptr: the root) from its child levels in template order and
// returns how many were added. A one-node level adds one node, with its own one-entry set when it
// is a database level; a flat list level adds one node per entry of the children set; a
// self-nested level adds the set's roots and, recursively, their children.
int TOXNTreeCore::LoadNodes(TOXNTreeNode* node) {
  TOXNTreeNode& data = node ? *node : FRoot;
  OXNTreeTemplates& templates = data.Template ? data.Template->Children() : FOXNTreeTemplate;
  data.ChildrenAdded = true;
  // Below a database workspace that is not connected nothing loads, yet ChildrenAdded stays true;
  // DatabaseStateChanged clears it when the database connects.
  if (TWSDatabase* space = NearestDatabaseSpace(&data); space && space->DatabaseState() != dsConnected) return 0;
  TBaseDBTree* database = DatabaseOf(data);
  int added = 0;
  bool levelFiltered = false;
  for (int i = 0; i < templates.Count(); ++i) {
    OXNTreeTmpl& t = templates.Items(i);
    // A level the node's workspace refuses to show is skipped here as in the has-children tests.
    if (Refused(data, t)) continue;
    if (t.OneNode()) {
      auto child = std::make_unique<TOXNTreeNode>();
      child->Parent = &data;
      child->Template = &t;
      child->SingleNode = true;
      if (t.IsDBNode()) {
        const TOXNDataPath path = ResolveDataPath(t, data);
        // An absolute level without a path throws at once; a missing node is handled after the
        // lookup.
        if (!path.Relative && path.Path.empty())
          throw OXNException("TOXNStringTree.LoadNodes: obiekt \"" + t.DataPath() + "\" nie istnieje.");
        const OXNClass* cls = ClassOf(t);
        auto set = std::make_unique<TNodeSet>(database, cls);
        set->SetContextString("TOXNStringTree.LoadNodes");
        TNode* found = nullptr;
        if (!path.Relative) found = database->GetNode(path.Path, false, true);
        else if (path.BaseNode && path.Path.empty()) found = path.BaseNode;
        else if (path.BaseNode) found = database->GetNode(path.BaseNode, path.Path, false, true);
        // The found node is taken only when the level has no class or the node's class inherits
        // from it.
        if (found != nullptr && (cls == nullptr || found->ClassType().InheritsFrom(*cls))) set->Add(found);
        if (set->Count() == 0) {
          // A level allowed to be discarded is skipped quietly; else a missing or wrongly typed
          // node throws.
          if (t.DiscardIfDBNodeNotFound()) continue;
          throw OXNNodeNotFoundException("TOXNStringTree.LoadNodes: obiekt \"" + path.Path +
                                         "\" nie istnieje lub nie jest klasy \"" + t.NodeClassName() + "\".");
        }
        AddNodeSet(set.get());
        // The one-node set holds only the found node, so visible node 0 is it; the child observes
        // its own set so the entry's update and delete notices reach it.
        child->NodeID = set->GetVisibleNode(0)->ID();
        child->DBNode = true;
        child->NodeSet = set.get();
        child->OwnNodeSet = std::move(set);
        child->NodeSetObserver = child->NodeSet->Notifier().AddObserver(this, child.get());
      }
      // No database-bound error text here: one-node levels may take a database-bound workspace,
      // list entries may not.
      PrepareChild(*child, t, nullptr);
      InsertChild(data, static_cast<int>(data.Children.size()), std::move(child));
      ++added;
      continue;
    }
    if (!t.IsDBNode())
      throw OXNException("TOXNStringTree.LoadNodes: schemat \"" + t.DataPath() +
                         "\" wymaga obecności obiektów danych.");
    TNodeSet* set = data.ChildrenNodeSet;
    // A list level needs the node's children set; a flat leaf level shows no tree nodes, only list
    // entries.
    if (set == nullptr || (t.IsLeaf() && !t.IsSubTree())) continue;
    // The level filter hook runs once per load, at the first list level, and never in the detail
    // view.
    if (!levelFiltered && !FIsDetailView && OnLoadLevelFilter) {
      levelFiltered = true;
      data.ChildrenAdded = false;  // the set's refilter notice is no reload while the level loads
      try {
        OnLoadLevelFilter(data);
      } catch (...) {
        // Restored before the error goes on, so the node is not left looking unloaded.
        data.ChildrenAdded = true;
        throw;
      }
      data.ChildrenAdded = true;
    }
    // A self-nested level shows the set's roots and their children as nested tree nodes.
    if (t.IsSubTree()) {
      std::vector<TGUID> roots;
      set->GetNodeSetRoots(roots);
      const size_t before = data.Children.size();
      LoadNodesLevel(data, roots, t, set);
      added += static_cast<int>(data.Children.size() - before);
      continue;
    }
    std::vector<std::unique_ptr<TOXNTreeNode>> children;
    // One node per entry in the set's index order; all are prepared first and inserted as one
    // block.
    for (const TGUID& id : IndexOrder(*set)) {
      children.push_back(MakeDBChild(data, t, set, id, false));
      PrepareChild(*children.back(), t, "TOXNStringTree.LoadNodes: can not bind dbbinded workspace to node.");
    }
    added += static_cast<int>(children.size());
    AppendChildren(data, std::move(children));
  }
  return added;
}

// Adds a nested node for each ID, then recurses into that entry's children. In a leaf level an ID
// without children is not a tree node. Each nested node gets its own children set but no
// workspace.
void TOXNTreeCore::LoadNodesLevel(TOXNTreeNode& parent, const std::vector<TGUID>& ids, OXNTreeTmpl& t,
                                  TNodeSet* set) {
  std::vector<TGUID> children;
  for (const TGUID& id : ids) {
    set->GetChildren(id, children);
    if (children.empty() && t.IsLeaf()) continue;
    const std::vector<TGUID> below = children;
    auto child = MakeDBChild(parent, t, set, id, true);
    LoadChildrenData(t, *child);
    TOXNTreeNode& added = InsertChild(parent, static_cast<int>(parent.Children.size()), std::move(child));
    LoadNodesLevel(added, below, t, set);
    // Set after the recursion, from the nodes it added or, failing those, from the node's levels.
    added.HasChildren = HasVisibleChildren(added);
  }
  // A parent whose IDs were all skipped is marked loaded too.
  parent.ChildrenAdded = true;
}

// Loads a node's children once; a loaded node, a tree without database or a core being destroyed
// does nothing. The expander then shows whether anything was loaded.
void TOXNTreeCore::Expand(TOXNTreeNode& node) {
  if (node.ChildrenAdded || FDataBase == nullptr || FDestroying) return;
  LoadNodes(&node);
  SetHasChildren(node, !node.Children.empty());
}

// ---- Has-children tests ---------------------------------------------------------------------------------------

bool TOXNTreeCore::HasVisibleSubChildren(TNodeSet& set, const std::vector<TGUID>& roots) {
  // True as soon as one root has a child in the set; GetChildren refills the vector for each root.
  std::vector<TGUID> children;
  for (const TGUID& id : roots) {
    set.GetChildren(id, children);
    if (!children.empty()) return true;
  }
  return false;
}

// Whether a node would show children, without loading them. A database workspace's node has them
// only when connected, and loaded children answer at once. Otherwise each level the workspace
// shows is checked: a list level by its children set (a self-nested leaf level needs a root with
// children), a one-node database level by whether its node exists. A one-node level that is not a
// database level and not a leaf always counts.
bool TOXNTreeCore::HasVisibleChildren(TOXNTreeNode& node) {
  if (auto* space = dynamic_cast<TWSDatabase*>(node.WorkSpace.Get())) return space->DatabaseState() == dsConnected;
  if (!node.Children.empty()) return true;
  TBaseDBTree* database = DatabaseOf(node);
  if (database == nullptr) return false;
  // A non-root node without a template has no levels to ask.
  if (node.Template == nullptr && !node.IsRoot()) return false;
  OXNTreeTemplates& templates = node.Template ? node.Template->Children() : FOXNTreeTemplate;
  for (int i = 0; i < templates.Count(); ++i) {
    OXNTreeTmpl& t = templates.Items(i);
    if (Refused(node, t)) continue;
    if (!t.OneNode()) {
      if (!t.IsDBNode())
        throw OXNException("TOXNStringTree.HasVisibleChildren: node \"" + t.DataPath() + "\" must be a dbnode.");
      TNodeSet* set = node.ChildrenNodeSet;
      if (set == nullptr) continue;
      if (t.IsSubTree()) {
        std::vector<TGUID> roots;
        set->GetNodeSetRoots(roots);
        if (!roots.empty() && (!t.IsLeaf() || HasVisibleSubChildren(*set, roots))) return true;
      } else if (!t.IsLeaf() && set->Count() > 0) {
        return true;
      }
      continue;
    }
    if (t.IsLeaf()) continue;
    if (!t.IsDBNode()) return true;
    const TOXNDataPath path = ResolveDataPath(t, node);
    if (!path.Relative && path.Path.empty()) continue;
    if (!path.Relative && database->GetNode(path.Path, false, true) != nullptr) return true;
    if (path.Relative && path.BaseNode != nullptr &&
        (path.Path.empty() || database->GetNode(path.BaseNode, path.Path, false, true) != nullptr))
      return true;
  }
  return false;
}

// The count shown beside a node's text: the loaded children, else the count of the first level
// that has any (a one-node level counts 1, a self-nested level its roots, a flat level the set's
// entries), else 0.
int TOXNTreeCore::HasVisibleListChildren(TOXNTreeNode& node) {
  if (!node.Children.empty()) return static_cast<int>(node.Children.size());
  OXNTreeTemplates& templates = node.Template ? node.Template->Children() : FOXNTreeTemplate;
  for (int i = 0; i < templates.Count(); ++i) {
    OXNTreeTmpl& t = templates.Items(i);
    if (Refused(node, t)) continue;
    int count = 0;
    if (t.OneNode()) {
      count = 1;
    } else {
      if (!t.IsDBNode())
        throw OXNException("TOXNStringTree.HasVisibleChildren: node \"" + t.DataPath() + "\" must be a dbnode.");
      if (node.ChildrenNodeSet == nullptr) continue;
      if (t.IsSubTree()) {
        std::vector<TGUID> roots;
        node.ChildrenNodeSet->GetNodeSetRoots(roots);
        count = static_cast<int>(roots.size());
      } else {
        count = node.ChildrenNodeSet->Count();
      }
    }
    if (count > 0) return count;
  }
  return 0;
}

// Only a change fires an event, and never for the root, which has no row.
void TOXNTreeCore::SetHasChildren(TOXNTreeNode& node, bool value) {
  if (node.HasChildren == value) return;
  node.HasChildren = value;
  if (FEvents && !node.IsRoot()) FEvents->NodeChanged(node);
}

// ---- Tree structure ---------------------------------------------------------------------------------------------

TOXNTreeNode& TOXNTreeCore::InsertChild(TOXNTreeNode& parent, int row, std::unique_ptr<TOXNTreeNode> child) {
  // Row is clamped to the children's range: row 99 of 3 children lands at 3. The child's expander
  // is worked out only if not set already, and a parent without an expander gets one after the
  // insert.
  row = std::clamp(row, 0, static_cast<int>(parent.Children.size()));
  child->Parent = &parent;
  if (!child->HasChildren) child->HasChildren = HasVisibleChildren(*child);
  if (FEvents) FEvents->BeginInsertNodes(parent, row, row);
  TOXNTreeNode& added = parent.Children.Insert(static_cast<size_t>(row), std::move(child));
  if (FEvents) FEvents->EndInsertNodes();
  if (!parent.IsRoot() && !parent.HasChildren) SetHasChildren(parent, true);
  return added;
}

// Appends a block in one insert event: 4 children after 2 rows are announced as rows 2 to 5.
// Unlike InsertChild it sets every child's expander anew and leaves the parent's as it is.
void TOXNTreeCore::AppendChildren(TOXNTreeNode& parent, std::vector<std::unique_ptr<TOXNTreeNode>> children) {
  if (children.empty()) return;
  for (auto& child : children) {
    child->Parent = &parent;
    child->HasChildren = HasVisibleChildren(*child);
  }
  const int first = static_cast<int>(parent.Children.size());
  if (FEvents) FEvents->BeginInsertNodes(parent, first, first + static_cast<int>(children.size()) - 1);
  parent.Children.Append(std::move(children));
  if (FEvents) FEvents->EndInsertNodes();
}

// Detaches a subtree bottom-up: OnNodeFree sees each node, and observers and cookie are dropped so
// no notice reaches it. The workspace and owned sets move to the buried lists, the sets also
// leaving FNodeSets; the nodes are freed by the caller.
void TOXNTreeCore::Bury(TOXNTreeNode& node) {
  for (auto& child : node.Children) Bury(*child);
  if (OnNodeFree) OnNodeFree(node);
  node.NodeSetObserver.Reset();
  node.ChildrenNodeSetObserver.Reset();
  node.WorkSpaceObserver.Reset();
  if (node.Cookie != 0) FCookies.erase(node.Cookie);
  node.Cookie = 0;
  if (node.WorkSpace) FBuriedSpaces.push_back(std::move(node.WorkSpace));
  if (node.OwnNodeSet) {
    RemoveNodeSet(node.OwnNodeSet.get());
    FBuried.push_back(std::move(node.OwnNodeSet));
  }
  if (node.OwnChildrenNodeSet) {
    RemoveNodeSet(node.OwnChildrenNodeSet.get());
    FBuried.push_back(std::move(node.OwnChildrenNodeSet));
  }
}

// Removes rows First to Last inclusive; First above Last, as with 0 and -1 for an empty parent,
// does nothing. A focus inside a removed subtree is cleared without a focus event, so callers that
// want a new focus set it after.
void TOXNTreeCore::RemoveChildren(TOXNTreeNode& parent, int first, int last) {
  if (first > last) return;
  if (FEvents) FEvents->BeginRemoveNodes(parent, first, last);
  std::vector<std::unique_ptr<TOXNTreeNode>> removed =
      parent.Children.Take(static_cast<size_t>(first), static_cast<size_t>(last));
  for (auto& node : removed) {
    if (node->Contains(FFocused)) FFocused = nullptr;
    Bury(*node);
  }
  removed.clear();
  if (FEvents) FEvents->EndRemoveNodes();
  if (FNoticeDepth == 0) FreeBuried();
}

// Moves one row between the events; From equal to To sends nothing.
void TOXNTreeCore::MoveChild(TOXNTreeNode& parent, int from, int to) {
  if (from == to) return;
  if (FEvents) FEvents->BeginMoveNode(parent, from, to);
  parent.Children.Move(static_cast<size_t>(from), static_cast<size_t>(to));
  if (FEvents) FEvents->EndMoveNode();
}

// When the focus lies in the removed subtree it goes to the previous sibling, else the next, else
// the parent (none for a top-level node). The new focus is picked before the removal shifts the
// rows and is set after it, which fires the focus events.
void TOXNTreeCore::DeleteTreeNode(TOXNTreeNode& node) {
  TOXNTreeNode& parent = *node.Parent;
  const int row = node.Row();
  const bool hadFocus = node.Contains(FFocused);
  TOXNTreeNode* next = nullptr;
  if (hadFocus) {
    if (row > 0) next = parent.Children[static_cast<size_t>(row - 1)].get();
    else if (row + 1 < static_cast<int>(parent.Children.size()))
      next = parent.Children[static_cast<size_t>(row + 1)].get();
    else if (!parent.IsRoot()) next = &parent;
    FFocused = nullptr;
  }
  RemoveChildren(parent, row, row);
  if (hadFocus) SetFocused(next);
}

// Frees the sets and workspaces of buried nodes; called only outside notices, and from the
// destructor.
void TOXNTreeCore::FreeBuried() {
  FBuried.clear();
  FBuriedSpaces.clear();
}

// ---- Workspaces ---------------------------------------------------------------------------------------------------

TWorkSpace* TOXNTreeCore::WorkSpaceOf(const TOXNTreeNode& node) {
  // The node's workspace as a TWorkSpace, or nullptr when it has none of that type.
  return dynamic_cast<TWorkSpace*>(node.WorkSpace.Get());
}

// The database workspace of Node or of its nearest ancestor, or nullptr.
TWSDatabase* TOXNTreeCore::NearestDatabaseSpace(const TOXNTreeNode* node) {
  for (; node != nullptr; node = node->Parent)
    if (auto* space = dynamic_cast<TWSDatabase*>(node->WorkSpace.Get())) return space;
  return nullptr;
}

// Nodes below a database workspace use that workspace's database; all others use the tree's.
TBaseDBTree* TOXNTreeCore::DatabaseOf(const TOXNTreeNode& node) const {
  if (TWSDatabase* space = NearestDatabaseSpace(&node)) return space->Database();
  return FDataBase;
}

// A node without a workspace shows every level.
bool TOXNTreeCore::Refused(const TOXNTreeNode& node, const OXNTreeTmpl& t) {
  TWorkSpace* space = WorkSpaceOf(node);
  return space != nullptr && !space->CanShowTemplateItem(t.Name());
}

// Gives a new child the workspace of its level, from the parent's database. A database-bound
// workspace class is asked for without a node ID and is refused where the caller passes an error
// text; any other is asked for with the ID of the nearest database node at or above the child, and
// a child without one gets none. Database and server workspaces are also observed through a
// cookie.
void TOXNTreeCore::BindWorkSpace(TOXNTreeNode& child, const OXNTreeTmpl& t, const char* dbBindedError) {
  const TWorkSpaceClass* spaceClass = t.WorkSpaceClass();
  if (spaceClass == nullptr) return;
  TBaseDBTree* database = child.Parent ? DatabaseOf(*child.Parent) : FDataBase;
  if (database == nullptr) return;
  if (spaceClass->DBBinded) {
    if (dbBindedError != nullptr) throw EWSException(dbBindedError);
    child.WorkSpace = database->GetWorkSpace(*spaceClass);
  } else {
    const TOXNTreeNode* nearest = &child;
    while (nearest != nullptr && !nearest->DBNode) nearest = nearest->Parent;
    if (nearest == nullptr) return;
    child.WorkSpace = database->GetWorkSpace(*spaceClass, nearest->NodeID);
  }
  auto* databaseSpace = dynamic_cast<TWSDatabase*>(child.WorkSpace.Get());
  auto* serverSpace = dynamic_cast<TWSServer*>(child.WorkSpace.Get());
  if (databaseSpace == nullptr && serverSpace == nullptr) return;
  // Each observed node takes the next cookie; Bury erases it from FCookies, so a late notice
  // carrying it finds nothing.
  child.Cookie = FNextCookie++;
  FCookies[child.Cookie] = &child;
  child.WorkSpaceObserver = databaseSpace ? databaseSpace->AddObserver(this, child.Cookie)
                                          : serverSpace->AddObserver(this, child.Cookie);
}

// When the level asks for it, a workspace filters the child's children set: the child's own
// workspace, else, if the level allows it, the nearest ancestor's.
void TOXNTreeCore::FilterByWorkSpace(TOXNTreeNode& child, const OXNTreeTmpl& t) {
  if (!t.FilterByWorkspace() || child.ChildrenNodeSet == nullptr) return;
  TWorkSpace* space = WorkSpaceOf(child);
  if (space == nullptr && t.WorkSpaceUseParentForNonDBOperation())
    for (const TOXNTreeNode* n = child.Parent; n != nullptr && space == nullptr; n = n->Parent) space = WorkSpaceOf(*n);
  if (space != nullptr) space->FilterTreeNodeSet(child.ChildrenNodeSet);
}

// The workspace is bound first because LoadChildrenData may take its visual set and Refused asks
// it; then the set is built, and only then filtered by the workspace.
void TOXNTreeCore::PrepareChild(TOXNTreeNode& child, OXNTreeTmpl& t, const char* dbBindedError) {
  BindWorkSpace(child, t, dbBindedError);
  LoadChildrenData(t, child);
  FilterByWorkSpace(child, t);
}

// Follows a database workspace through its cookie. Connected: the node gets an expander and, when
// empty, loads its children. Any disconnect state: the children go, the node is marked unloaded
// without expander, and a focus below it moves to it. Other states only repaint the node. The
// notice scope keeps buried sets alive during the handler.
void TOXNTreeCore::DatabaseStateChanged(TWSDatabase*, TDatabaseState state, uint32_t data) {
  if (FDestroying) return;
  const auto it = FCookies.find(data);
  if (it == FCookies.end()) return;
  TNoticeScope scope(FNoticeDepth);
  TOXNTreeNode& node = *it->second;
  if (FEvents) FEvents->NodeChanged(node);
  if (state == dsConnected) {
    SetHasChildren(node, true);
    // ChildrenAdded is cleared so LoadNodes runs even after an earlier load stopped while
    // disconnected.
    if (node.Children.empty()) {
      node.ChildrenAdded = false;
      LoadNodes(&node);
    }
    return;
  }
  if (state != dsDisconnecting && state != dsDisconnected && state != dsUnexpectedlyDisconnected) return;
  const bool focusBelow = FFocused != nullptr && FFocused != &node && node.Contains(FFocused);
  RemoveChildren(node, 0, static_cast<int>(node.Children.size()) - 1);
  node.ChildrenAdded = false;
  SetHasChildren(node, false);
  if (focusBelow) SetFocused(&node);
}

// Any server state notice repaints the node and connects every database workspace below it that is
// not connected; the walk does not descend below a database workspace's node.
void TOXNTreeCore::ServerStateChanged(TWSServer*, bool, uint32_t data) {
  if (FDestroying) return;
  const auto it = FCookies.find(data);
  if (it == FCookies.end()) return;
  TNoticeScope scope(FNoticeDepth);
  TOXNTreeNode& node = *it->second;
  if (FEvents) FEvents->NodeChanged(node);
  std::vector<TWSDatabase*> databases;
  std::vector<TOXNTreeNode*> pending;
  for (auto& child : node.Children) pending.push_back(child.get());
  while (!pending.empty()) {
    TOXNTreeNode* n = pending.back();
    pending.pop_back();
    if (auto* space = dynamic_cast<TWSDatabase*>(n->WorkSpace.Get())) {
      databases.push_back(space);
      continue;  // not below another database node
    }
    for (auto& child : n->Children) pending.push_back(child.get());
  }
  for (TWSDatabase* space : databases)
    if (space->DatabaseState() != dsConnected) space->Connect();
}

// Depth-first search of loaded nodes below Under (the root when nullptr) for a database node with
// ID; the first in pre-order wins, and Under itself is not tested.
TOXNTreeNode* TOXNTreeCore::FindNode(const TGUID& id, TOXNTreeNode* under) {
  TOXNTreeNode& start = under ? *under : FRoot;
  for (auto& child : start.Children) {
    if (child->DBNode && child->NodeID == id) return child.get();
    if (TOXNTreeNode* found = FindNode(id, child.get())) return found;
  }
  return nullptr;
}

// ---- Focus ------------------------------------------------------------------------------------------------------

void TOXNTreeCore::SetFocused(TOXNTreeNode* node, bool notify) {
  // The root stands for no focus. An unchanged focus fires nothing; FEvents hears only when
  // Notify, OnFocusChange always.
  if (node == &FRoot) node = nullptr;
  if (node == FFocused) return;
  FFocused = node;
  if (notify && FEvents) FEvents->FocusChanged(node);
  if (OnFocusChange) OnFocusChange(node);
  // A focus the tree moves while it follows a notice (a database that disconnects moves the focus from
  // below its node to the node) connects nothing: only a focus the user or a caller gives does.
  if (node != nullptr && FNoticeDepth == 0)
    if (auto* space = dynamic_cast<TWSDatabase*>(node->WorkSpace.Get()); space && space->DatabaseState() != dsConnected)
      space->Connect();
}

// False when the parent can have no children, or when Index is outside the loaded children; in the
// latter case the parent is still loaded and expanded in the view.
bool TOXNTreeCore::ExpandAndSetFocus(TOXNTreeNode& parent, int index) {
  if (!parent.HasChildren && parent.Children.empty()) return false;
  Expand(parent);
  if (FEvents && !parent.IsRoot()) FEvents->ExpandNode(parent, true);
  if (index < 0 || index >= static_cast<int>(parent.Children.size())) return false;
  SetFocused(parent.Children[static_cast<size_t>(index)].get());
  return true;
}

// Loads the parent, then focuses the first child with ID; the view expands the parent only when
// one is found.
bool TOXNTreeCore::ExpandAndSetFocus(TOXNTreeNode& parent, const TGUID& id) {
  Expand(parent);
  for (auto& child : parent.Children) {
    if (child->NodeID != id) continue;
    if (FEvents && !parent.IsRoot()) FEvents->ExpandNode(parent, true);
    SetFocused(child.get());
    return true;
  }
  return false;
}

// ---- What a node shows ----------------------------------------------------------------------------------------

namespace {

// The widest column list of the levels in Templates and below them.
int MaxLevelColumns(const OXNTreeTemplates& templates) {
  // Goes through every level at any depth, so the count covers the deepest level too.
  int count = 0;
  for (int i = 0; i < templates.Count(); ++i) {
    const OXNTreeTmpl& t = templates.Items(i);
    count = std::max({count, t.Properties().Count(), MaxLevelColumns(t.Children())});
  }
  return count;
}

// The first level (depth first) with a column at Column.
const OXNGridProperty* LevelColumn(const OXNTreeTemplates& templates, int column) {
  // Column 2 in a level with 3 properties is that level's third property; a level with fewer
  // columns hands the search to its child levels, then to the next level.
  for (int i = 0; i < templates.Count(); ++i) {
    const OXNTreeTmpl& t = templates.Items(i);
    if (column < t.Properties().Count()) return &t.Properties().Items(column);
    if (const OXNGridProperty* p = LevelColumn(t.Children(), column)) return p;
  }
  return nullptr;
}

}  // namespace

// Never less than one column, even without any properties.
int TOXNTreeCore::ColumnCount() const {
  return std::max({FProperties.Count(), MaxLevelColumns(FOXNTreeTemplate), 1});
}

// The tree's own properties name the first columns; past them the first level with that many
// columns does; out of range gives an empty caption.
std::string TOXNTreeCore::ColumnCaption(int column) const {
  if (column >= 0 && column < FProperties.Count()) return FProperties.Items(column).Caption();
  const OXNGridProperty* p = column >= 0 ? LevelColumn(FOXNTreeTemplate, column) : nullptr;
  return p ? p->Caption() : std::string();
}

// A non-database node shows its level's text; a database node shows the column's property of its
// level, else of the tree, else the level's text, and a boolean field shows one of two fixed words
// by whether its text is "1". A level may add the count of HasVisibleListChildren, as "Name (3)".
// Without a database outside the detail view the text is empty.
std::string TOXNTreeCore::GetText(TOXNTreeNode& node, int column) {
  if (FDataBase == nullptr && !FIsDetailView) return {};
  std::string text = "Node";
  const OXNTreeTmpl* t = node.Template;
  if (t == nullptr) return text;
  if (!node.DBNode) {
    text = t->NodeText();
  } else if (TNode* dbNode = node.NodeID.IsEmpty() || node.NodeSet == nullptr
                                 ? nullptr
                                 : node.NodeSet->GetIfExists(node.NodeID)) {
    // A node its set let go (a deletion being told) keeps "Node".
    const int c = std::max(column, 0);
    // A negative column is read as column 0.
    const OXNGridProperty* prop = nullptr;
    if (c < t->Properties().Count()) prop = &t->Properties().Items(c);
    else if (c < FProperties.Count()) prop = &FProperties.Items(c);
    if (prop == nullptr) {
      text = t->NodeText();
    } else if (dbNode->GetFieldType(prop->Name()) == ftBoolean) {
      text = dbNode->GetAsAnsiString(prop->Name(), prop->Precision()) == "1" ? "Tak" : "Nie";
    } else {
      text = dbNode->GetAsAnsiString(prop->Name(), prop->Precision());
    }
    // Each CR LF pair becomes one space, and the search goes on from the replacement.
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
      text.replace(at, 2, " ");
  }
  if (t->ShowNumberOfNodesInTree()) {
    const int count = HasVisibleListChildren(node);
    if (count > 0) text += " (" + std::to_string(count) + ")";
  }
  return text;
}

// The workspace's state icon wins, then the level's image, then the tree's default. Indexes of
// 1000 and up name a big image: 1002 is big image 2, or no image when the tree has no big images.
TOXNImage TOXNTreeCore::GetImage(const TOXNTreeNode& node) const {
  if (node.Template == nullptr || FDestroying) return {};
  int index = -1;
  if (TWorkSpace* space = WorkSpaceOf(node)) index = space->GetStateIconIndex();
  if (index == -1) index = node.Template->ImageIndex();
  if (index == -1) index = FOXNDefaultImageIndex;
  if (index >= 1000) return FHasBigImages ? TOXNImage{index - 1000, true} : TOXNImage{};
  return TOXNImage{index, false};
}

TFont TOXNTreeCore::GetFont(const TOXNTreeNode& node) const {
  return node.Template ? node.Template->Font() : TFont();
}

int TOXNTreeCore::GetNodeHeight(const TOXNTreeNode& node) const {
  return node.Template ? node.Template->NodeHeight() : -1;
}

// A database node of a level with workspace search asks SearchHook, where 0 means a match; every
// other node gets a case-insensitive substring test on the column's text.
bool TOXNTreeCore::Matches(TOXNTreeNode& node, int column, const std::string& text) {
  if (SearchHook && node.DBNode && node.Template != nullptr && node.Template->WorkSpaceSearch())
    return SearchHook(node, text) == 0;
  return AnsiLowerCase(GetText(node, column)).find(AnsiLowerCase(text)) != std::string::npos;
}

// Collects the nodes a view shows (children of expanded nodes only) in pre-order, then tests them
// from Start on, wrapping: with 5 shown nodes and Start at 3 the order is 3, 4, 0, 1, 2. Start
// itself is tested first; a Start not shown begins at 0.
TOXNTreeNode* TOXNTreeCore::IncrementalSearch(const std::string& text, int column, TOXNTreeNode* start) {
  // The shown nodes in the view's order.
  std::vector<TOXNTreeNode*> shown;
  std::vector<TOXNTreeNode*> stack;
  // Pushed in reverse so the first child pops first.
  for (auto it = FRoot.Children.rbegin(); it != FRoot.Children.rend(); ++it) stack.push_back(it->get());
  while (!stack.empty()) {
    TOXNTreeNode* n = stack.back();
    stack.pop_back();
    shown.push_back(n);
    if (n->Expanded)
      for (auto it = n->Children.rbegin(); it != n->Children.rend(); ++it) stack.push_back(it->get());
  }
  if (shown.empty()) return nullptr;
  const auto from = std::find(shown.begin(), shown.end(), start);
  const size_t first = from == shown.end() ? 0 : static_cast<size_t>(from - shown.begin());
  for (size_t i = 0; i < shown.size(); ++i) {
    TOXNTreeNode* n = shown[(first + i) % shown.size()];
    if (Matches(*n, column, text)) return n;
  }
  return nullptr;
}

// ---- Node-set bookkeeping -------------------------------------------------------------------------------------

void TOXNTreeCore::AddNodeSet(TNodeSet* nodeSet) {
  // A set recorded twice throws.
  if (std::find(FNodeSets.begin(), FNodeSets.end(), nodeSet) != FNodeSets.end())
    throw OXNException("TOXNStringTree.AddNodeSet: nodeset added already.");
  FNodeSets.push_back(nodeSet);
}

// A set not recorded is ignored.
void TOXNTreeCore::RemoveNodeSet(TNodeSet* nodeSet) {
  std::erase(FNodeSets, nodeSet);
}

bool TOXNTreeCore::Modified() const { return ModifiedNodeSetsCount() > 0; }

// Counts the recorded sets that report changes.
int TOXNTreeCore::ModifiedNodeSetsCount() const {
  return static_cast<int>(std::count_if(FNodeSets.begin(), FNodeSets.end(), [](TNodeSet* s) { return s->Modified(); }));
}

// The recorded sets whose tree is Database, in recording order.
std::vector<TNodeSet*> TOXNTreeCore::GetDatabaseNodeSets(TBaseDBTree* database) const {
  std::vector<TNodeSet*> sets;
  for (TNodeSet* s : FNodeSets)
    if (s->Tree() == database) sets.push_back(s);
  return sets;
}

// The distinct databases of the database workspaces bound anywhere in the loaded tree.
std::vector<TBaseDBTree*> TOXNTreeCore::GetDatabases() const {
  std::vector<TBaseDBTree*> databases;
  std::vector<const TOXNTreeNode*> pending{&FRoot};
  while (!pending.empty()) {
    const TOXNTreeNode* node = pending.back();
    pending.pop_back();
    if (auto* space = dynamic_cast<TWSDatabase*>(node->WorkSpace.Get()); space && space->Database() != nullptr) {
      if (std::find(databases.begin(), databases.end(), space->Database()) == databases.end())
        databases.push_back(space->Database());
    }
    for (const auto& child : node->Children) pending.push_back(child.get());
  }
  return databases;
}

// Commits the modified sets, one call per database; the tree's own database goes first when no
// workspace lists it already.
void TOXNTreeCore::ApplyUpdates() {
  if (!Modified()) return;
  std::vector<TBaseDBTree*> databases = GetDatabases();
  if (FDataBase != nullptr && std::find(databases.begin(), databases.end(), FDataBase) == databases.end())
    databases.insert(databases.begin(), FDataBase);
  for (TBaseDBTree* database : databases) {
    std::vector<TNodeSet*> modified;
    for (TNodeSet* s : GetDatabaseNodeSets(database))
      if (s->Modified()) modified.push_back(s);
    if (!modified.empty()) database->ApplyUpdates(modified, true);
  }
}

// Only with transactions; it walks a copy of FNodeSets, so sets added or removed while cancelling
// do not disturb the loop.
void TOXNTreeCore::CancelUpdates() {
  if (!FUseTransactions) throw OXNException("TOXNStringTree.CancelUpdates: transactions disabled.");
  for (TNodeSet* s : std::vector<TNodeSet*>(FNodeSets))
    if (s->Modified()) s->CancelUpdates(true);
}

// Nothing happens unless Move; without transactions the move is committed at once, on one set or
// on both.
void TOXNTreeCore::MoveNodes(TNodeSet* sourceNodeSet, TNodeSet* destinationNodeSet,
                             const std::vector<TGUID>& sourceNodes, const TGUID& targetNode, bool move) {
  if (!move) return;
  sourceNodeSet->MoveNodes(&sourceNodes, destinationNodeSet, targetNode);
  if (!FUseTransactions) {
    if (sourceNodeSet == destinationNodeSet) sourceNodeSet->Tree()->ApplyUpdates(sourceNodeSet, true);
    else sourceNodeSet->Tree()->ApplyUpdates(sourceNodeSet, destinationNodeSet, true);
  }
}

// ---- Notices of the node sets ---------------------------------------------------------------------------------

std::vector<TGUID> TOXNTreeCore::IndexOrder(TNodeSet& set) {
  // The set's IDs in its current index's order, else in visible order.
  std::vector<TGUID> ids;
  const int count = set.Count();
  ids.reserve(static_cast<size_t>(count));
  if (TIndex* index = set.CurIndex()) {
    for (int i = 0; i < index->Count(); ++i) ids.push_back(index->Nodes()[i]);
  } else {
    for (int i = 0; i < count; ++i) ids.push_back(set.GetVisibleNode(i)->ID());
  }
  return ids;
}

namespace {

// The position of Node (ID) in Index, an index of Set: by bisection in an ordered sorted index (the first of
// the nodes it equals, then along them to the node itself), else by a scan; -1 when absent.
int PositionInIndex(TIndex& index, TNodeSet& set, TNode& node, const TGUID& id) {
  // The index's own upkeep of the update has just found or placed the node: no search when it stands there.
  if (const int placed = index.LastUpdatedPosition(id); placed >= 0) return placed;
  // Without an enabled, sorted and ordered index only a linear search is possible.
  if (!index.Enabled() || !index.IsSorted() || !index.IsOrdered()) return index.IndexOfID(id);
  int lo = 0, hi = index.Count();
  // Lower bound: the first record that does not compare below the node.
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (index.CompareRecords(node, set.GetIndexedNode(index.NodeID(mid)), false) > 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  // Walks the records equal to the node until its own ID; a run that ends first falls back to a
  // scan.
  for (int k = lo; k < index.Count(); ++k) {
    if (index.NodeID(k) == id) return k;
    if (index.CompareRecords(node, set.GetIndexedNode(index.NodeID(k)), false) != 0) break;
  }
  return index.IndexOfID(id);
}

}  // namespace

// Moves a single updated flat child to its new index position with few comparisons. It applies
// only when the set's rows form one block of exactly Count rows. It finds the new place in the
// index, then by bisection the row the node stands in now, and moves it there; any doubt returns
// false and the caller's full walk does the work.
bool TOXNTreeCore::MoveUpdatedChild(TOXNTreeNode& node, TNodeSet& set, const TGUID& id) {
  TNode* dbNode = set.GetIfVisible(id);
  if (dbNode == nullptr) return false;
  // Without a current index the node-order index gives the order.
  TIndex& index = set.CurIndex() != nullptr ? *set.CurIndex() : set.Indexes().NodeOrderIndex();
  const int count = index.Count();
  const int first = FirstSetRow(node, &set);
  const size_t rows = node.Children.size();
  // The set's rows run from First (one block): the level shows Count of them.
  const auto setRow = [&](size_t row) {
    const TOXNTreeNode& child = *node.Children[row];
    return !child.SingleNode && child.NodeSet == &set;
  };
  const size_t end = static_cast<size_t>(first) + static_cast<size_t>(count);
  // The block must end exactly at First plus Count: its last row belongs to the set, and any row
  // after it does not.
  if (count == 0 || end > rows || !setRow(end - 1) || (end < rows && setRow(end))) return false;
  const int to = PositionInIndex(index, set, *dbNode, id);
  if (to < 0) return false;
  // The rows show the index's order but for the updated node: rows and index agree before and after the
  // stretch between its old and new place, and inside it they are one apart.
  const auto rowID = [&](int k) -> const TGUID& { return node.Children[static_cast<size_t>(first + k)]->NodeID; };
  int from = to;
  // Example of a move down: rows A B C D, index B C A D. To is 2; row 2 is C, equal to index 1, so
  // the bisection over rows 0 to 1 finds row 0 as the first differing one (A against B), From is
  // 0, and row 0 is A.
  if (rowID(to) != id) {
    int lo, hi;
    if (to > 0 && rowID(to) == index.NodeID(to - 1)) {  // moved down: the first row that differs
      lo = 0;
      hi = to;
      while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (rowID(mid) == index.NodeID(mid)) lo = mid + 1;
        else hi = mid;
      }
      from = lo;
    } else if (to + 1 < count && rowID(to) == index.NodeID(to + 1)) {  // moved up: the last row that differs
      // Example of a move up: rows A B C D, index A D B C. To is 1; row 1 is B, equal to index 2,
      // so the bisection over rows 2 to 3 finds row 3 as the last differing one (D against C),
      // From is 3, and row 3 is D.
      lo = to + 1;
      hi = count;
      while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (rowID(mid) != index.NodeID(mid)) lo = mid + 1;
        else hi = mid;
      }
      from = lo - 1;
    } else {
      return false;
    }
    // The row found must hold the node itself; otherwise rows and index differ elsewhere too.
    if (rowID(from) != id) return false;
  }
  MoveChild(node, first + from, first + to);
  // The moved row is repainted, its data having changed.
  if (FEvents) FEvents->NodeChanged(*node.Children[static_cast<size_t>(first + to)]);
  return true;
}

// The first row of Set's entries under Node; with none yet, the row after the leading one-node
// rows, where the first entry would go.
int TOXNTreeCore::FirstSetRow(const TOXNTreeNode& node, const TNodeSet* set) {
  for (size_t row = 0; row < node.Children.size(); ++row) {
    const TOXNTreeNode& child = *node.Children[row];
    if (!child.SingleNode && child.NodeSet == set) return static_cast<int>(row);
  }
  // None yet: after the one-node levels before the set's level.
  int row = 0;
  while (row < static_cast<int>(node.Children.size()) && node.Children[static_cast<size_t>(row)]->SingleNode) ++row;
  return row;
}

// Puts the block of Set's rows into Wanted's order in one reorder event. IDs in Wanted without a
// row are skipped; a row whose ID is not in Wanted fails the call, throwing when Error is given. A
// block already in order sends no event.
bool TOXNTreeCore::ReorderChildren(TOXNTreeNode& parent, TNodeSet* set, const std::vector<TGUID>& wanted,
                                   const char* error) {
  const size_t first = static_cast<size_t>(FirstSetRow(parent, set));
  // The set's children by ID, with their rows.
  std::unordered_map<TGUID, std::pair<TOXNTreeNode*, size_t>> byID;
  for (size_t i = first; i < parent.Children.size(); ++i) {
    TOXNTreeNode* child = parent.Children[i].get();
    if (child->SingleNode || child->NodeSet != set) break;
    byID.emplace(child->NodeID, std::make_pair(child, i));
  }
  bool inOrder = true;
  std::vector<TOXNTreeNode*> ordered;
  ordered.reserve(byID.size());
  for (const TGUID& id : wanted) {
    auto it = byID.find(id);
    if (it == byID.end()) continue;  // not a tree node (a leaf without children in a self-nested level)
    // The k-th match must sit at row First plus k for the block to be in order.
    if (it->second.second != first + ordered.size()) inOrder = false;
    ordered.push_back(it->second.first);
  }
  if (ordered.size() != byID.size()) {
    if (error != nullptr) throw OXNException(error);
    return false;
  }
  if (inOrder) return true;
  if (FEvents) FEvents->BeginReorder(parent);
  parent.Children.Reorder(first, ordered);
  if (FEvents) FEvents->EndReorder();
  return true;
}

// Brings a self-nested level and, recursively, each nested child of the set into the set's order:
// a nested node's rows follow the set's children of its ID, the level's top follows the set's
// roots. MustMatch turns a mismatch into an exception; otherwise false ends the walk.
bool TOXNTreeCore::CheckSubTreeLevel(TNodeSet* set, TOXNTreeNode& node, bool mustMatch) {
  std::vector<TGUID> wanted;
  if (node.IsSubTree) set->GetChildren(node.NodeID, wanted);
  else set->GetNodeSetRoots(wanted);
  const char* error = mustMatch ? "TOXNStringTree.CheckSubTreeLevel: węzeł nie odnaleziony." : nullptr;
  if (!ReorderChildren(node, set, wanted, error)) return false;
  for (auto& child : node.Children)
    if (child->IsSubTree && child->NodeSet == set && !CheckSubTreeLevel(set, *child, mustMatch)) return false;
  return true;
}

// Adds tree nodes for added set entries; before the node's children are loaded only its expander
// is updated. In a self-nested level the IDs are sorted by level and index so a parent is inserted
// before its children; each goes under its parent's tree node, or the level's top when the parent
// is not shown, at its place among its siblings. In a flat level each goes at its index position,
// fully prepared.
void TOXNTreeCore::NodesAdded(TNodeSet* set, TOXNTreeNode& node, const std::vector<TGUID>& added) {
  OXNTreeTmpl* c = node.ChildrenNodeSetTemplate;
  if (added.empty() || c == nullptr || (c->IsLeaf() && !c->IsSubTree())) return;
  if (!node.ChildrenAdded) {
    if (!node.HasChildren && HasVisibleChildren(node)) SetHasChildren(node, true);
    return;
  }
  // A one-node node's own set adds no rows.
  if (node.SingleNode && node.NodeSet == set) return;
  if (set != node.ChildrenNodeSet) throw OXNException("TOXNStringTree.NodesAdded: unknown nodeset.");
  std::vector<TGUID> ids = added;
  std::vector<TGUID> siblings;
  if (c->IsSubTree()) {
    set->SortNodeIDsByLevelAndIndex(ids);
    for (const TGUID& id : ids) {
      TNode* dbNode = set->GetIfVisible(id);
      if (dbNode == nullptr) continue;
      TOXNTreeNode* parent = FindNode(dbNode->ParentID(), &node);
      if (parent == nullptr || parent->NodeSet != set) parent = &node;
      if (parent == &node) set->GetNodeSetRoots(siblings);
      else set->GetChildren(parent->NodeID, siblings);
      // An ID missing from Siblings gives their count as position, which InsertChild clamps to the
      // end.
      const int position = static_cast<int>(std::find(siblings.begin(), siblings.end(), id) - siblings.begin());
      auto child = MakeDBChild(*parent, *c, set, id, true);
      // Nested nodes get a children set but no workspace, as in LoadNodesLevel.
      LoadChildrenData(*c, *child);
      InsertChild(*parent, FirstSetRow(*parent, set) + position, std::move(child));
    }
    return;
  }
  set->SortNodeIDs(ids);
  for (const TGUID& id : ids) {
    const int position = set->GetNodeIndex(id);
    if (position < 0) continue;
    auto child = MakeDBChild(node, *c, set, id, false);
    PrepareChild(*child, *c, "NodesAdded.LoadNodes: can not bind dbbinded workspace to node.");
    InsertChild(node, FirstSetRow(node, set) + position, std::move(child));
  }
}

// A one-node node whose own entry is deleted removes itself. Otherwise the tree nodes of the
// deleted entries go, searched at any depth in a self-nested level and among the direct rows in a
// flat one, and a node left empty recomputes its expander.
void TOXNTreeCore::NodesDeleted(TNodeSet* set, TOXNTreeNode& node, const std::vector<TGUID>& deleted) {
  if (deleted.empty()) return;
  if (node.SingleNode && node.NodeSet == set && !node.IsRoot()) {
    DeleteTreeNode(node);
    return;
  }
  OXNTreeTmpl* c = node.ChildrenNodeSetTemplate;
  if (c == nullptr || (c->IsLeaf() && !c->IsSubTree())) return;
  if (!node.ChildrenAdded) {
    if (node.HasChildren && !HasVisibleChildren(node)) SetHasChildren(node, false);
    return;
  }
  if (set != node.ChildrenNodeSet) throw OXNException("TOXNStringTree.NodesDeleted: unknown nodeset.");
  for (const TGUID& id : deleted) {
    TOXNTreeNode* found = nullptr;
    if (c->IsSubTree()) {
      found = FindNode(id, &node);
    } else {
      for (auto& child : node.Children)
        if (!child->SingleNode && child->NodeSet == set && child->NodeID == id) found = child.get();
    }
    if (found != nullptr) DeleteTreeNode(*found);
  }
  if (node.Children.empty() && !node.IsRoot()) SetHasChildren(node, HasVisibleChildren(node));
}

// Handles a set notice in a fixed order: deletions first, then a one-node node's repaint, then
// additions, then updates. In a self-nested level updates move nodes whose parent changed and
// check the whole level's order; in a flat level they move rows to their index positions, at best
// through MoveUpdatedChild. Data is the tree node the set was observed with.
void TOXNTreeCore::NodesUpdated(TNodeSet* nodeSet, void* data, const std::vector<TGUID>& added,
                                const std::vector<TGUID>& updated, const std::vector<TGUID>& deleted) {
  if (FDestroying || data == nullptr) return;
  TNoticeScope scope(FNoticeDepth);
  TOXNTreeNode& node = *static_cast<TOXNTreeNode*>(data);
  if (!deleted.empty()) {
    const bool ownSet = node.SingleNode && node.NodeSet == nodeSet && !node.IsRoot();
    NodesDeleted(nodeSet, node, deleted);
    if (ownSet) return;  // the tree node is gone
  }
  if (node.SingleNode && node.NodeSet == nodeSet && !node.IsRoot()) {
    if (FEvents) FEvents->NodeChanged(node);
    return;
  }
  OXNTreeTmpl* c = node.ChildrenNodeSetTemplate;
  if (c == nullptr || (c->IsLeaf() && !c->IsSubTree())) return;
  NodesAdded(nodeSet, node, added);
  // Before the children are loaded only the expander matters, and NodesAdded has handled it.
  if (!node.ChildrenAdded) return;
  if (nodeSet != node.ChildrenNodeSet) throw OXNException("TOXNStringTree.NodesUpdated: unknown nodeset.");
  if (updated.empty()) return;
  if (c->IsSubTree()) {
    std::vector<TGUID> ids = updated;
    nodeSet->SortNodeIDsByLevelAndIndex(ids);
    for (const TGUID& id : ids) {
      TOXNTreeNode* found = FindNode(id, &node);
      TNode* dbNode = nodeSet->GetIfVisible(id);
      if (found == nullptr || dbNode == nullptr) continue;
      TOXNTreeNode* parent = FindNode(dbNode->ParentID(), &node);
      if (parent == nullptr || parent->NodeSet != nodeSet) parent = &node;
      if (found->Parent != parent) {  // moved to another parent: shown again there
        DeleteTreeNode(*found);
        NodesAdded(nodeSet, node, {id});
        continue;
      }
      if (FEvents) FEvents->NodeChanged(*found);
    }
    // Any row still out of order after the moves throws, since MustMatch is set.
    CheckSubTreeLevel(nodeSet, node, true);
    return;
  }
  // A single update tries the short path first.
  if (updated.size() == 1 && MoveUpdatedChild(node, *nodeSet, updated.front())) return;
  // A flat level: each updated child moves to its index position (in the order of those positions). When
  // more than one moved, or the level's children no longer match the set in number, all of them are walked
  // and each out of place is moved (one move alone lands exactly).
  const int first = FirstSetRow(node, nodeSet);
  std::vector<std::pair<int, TOXNTreeNode*>> moving;
  for (const TGUID& id : updated) {
    const int position = nodeSet->GetNodeIndex(id);
    if (position < 0) continue;
    for (auto& child : node.Children)
      if (!child->SingleNode && child->NodeSet == nodeSet && child->NodeID == id) {
        moving.emplace_back(first + position, child.get());
        break;
      }
  }
  // Sorted by target row so each move lands before later ones shift rows: targets 4 and 1 are done
  // as 1, then 4.
  std::sort(moving.begin(), moving.end());
  // A target past the last row is left to the full walk.
  for (const auto& [want, child] : moving)
    if (want < static_cast<int>(node.Children.size())) MoveChild(node, child->Row(), want);
  int shown = 0;
  for (const auto& child : node.Children)
    if (!child->SingleNode && child->NodeSet == nodeSet) ++shown;
  if (moving.size() > 1 || shown != nodeSet->Count()) {
    const std::vector<TGUID> order = IndexOrder(*nodeSet);
    for (size_t i = 0; i < order.size(); ++i) {
      const int want = first + static_cast<int>(i);
      if (want < static_cast<int>(node.Children.size()) &&
          node.Children[static_cast<size_t>(want)]->NodeID == order[i])
        continue;
      int at = -1;
      // Searches only from Want on, since rows before it are already placed.
      for (size_t j = static_cast<size_t>(want); j < node.Children.size() && at < 0; ++j)
        if (!node.Children[j]->SingleNode && node.Children[j]->NodeID == order[i]) at = static_cast<int>(j);
      // A set entry without a row means tree and set disagree.
      if (at < 0) throw OXNException("TOXNStringTree.NodesUpdated: węzeł nie odnaleziony.");
      MoveChild(node, at, want);
    }
  }
  if (FEvents) {
    // Every updated row is repainted, moved or not.
    for (const TGUID& id : updated)
      for (auto& child : node.Children)
        if (!child->SingleNode && child->NodeID == id) FEvents->NodeChanged(*child);
  }
}

// A refilter reloads the node's children: the rows go, a focus below moves to the node (none for
// the root), the level loads again and the view keeps the node's expanded state. Other reasons
// only reorder the rows to the set's order, without throwing on a mismatch.
void TOXNTreeCore::NodeSetRefreshed(TNodeSet* nodeSet, void* data, TRefreshReason reason) {
  if (FDestroying || data == nullptr) return;
  TNoticeScope scope(FNoticeDepth);
  TOXNTreeNode& node = *static_cast<TOXNTreeNode*>(data);
  // Notices before the children are loaded are ignored; LoadNodes clears ChildrenAdded while the
  // level filter runs so the refilter it causes is not taken as a reload.
  if (!node.ChildrenAdded || nodeSet != node.ChildrenNodeSet) return;
  if (reason == rrFilterChanged) {
    const bool expanded = node.Expanded;
    const bool focusBelow = FFocused != nullptr && FFocused != &node && node.Contains(FFocused);
    RemoveChildren(node, 0, static_cast<int>(node.Children.size()) - 1);
    if (focusBelow) SetFocused(node.IsRoot() ? nullptr : &node);
    LoadNodes(node.IsRoot() ? nullptr : &node);
    if (!node.IsRoot()) {
      SetHasChildren(node, !node.Children.empty());
      if (FEvents) FEvents->ExpandNode(node, expanded);
    }
    return;
  }
  OXNTreeTmpl* c = node.ChildrenNodeSetTemplate;
  if (c == nullptr) return;
  // A set rebuilds its indexes (an index-change notice) before it tells a refilter: while the set no longer
  // shows the tree's nodes, the refilter's own notice reloads them.
  if (c->IsSubTree()) CheckSubTreeLevel(nodeSet, node, false);
  else ReorderChildren(node, nodeSet, IndexOrder(*nodeSet), nullptr);
}

}  // namespace kv::explorer
