// The database tree view's core (TOXNTreeCore): the tree of a view's levels over one open database, with
// no display. It loads the levels (OXNTreeTmpl) lazily from node sets, follows every notice of those sets
// (add, update, delete, refilter, index change), keeps the focus, answers the text, icon, font and height of
// each tree node, searches incrementally and keeps the books of the node sets it made. The Qt layer
// (explorer/OXNTreeModel.h, explorer/OXNStringTree.h) forwards its structural callbacks 1:1 to a
// QAbstractItemModel. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Guid.h"
#include "core/Registration.h"
#include "explorer/core/OXNControls.h"
#include "explorer/core/OXNTreeNode.h"
#include "nodesets/NodeSetObservers.h"
#include "nodesets/WorkSpaceHost.h"
#include "workspaces/ServerSpaces.h"

namespace kv {

class TBaseDBTree;
class TNode;
class TWorkSpace;

namespace explorer {

// What the core tells its view, in the order of QAbstractItemModel's signals. Rows are positions among the
// parent's children; a move keeps the parent (From: the old row, To: the row the node ends at).
class IOXNTreeCoreEvents {
 public:
  virtual ~IOXNTreeCoreEvents() = default;
  virtual void BeginInsertNodes(TOXNTreeNode& parent, int first, int last) = 0;
  virtual void EndInsertNodes() = 0;
  virtual void BeginRemoveNodes(TOXNTreeNode& parent, int first, int last) = 0;
  virtual void EndRemoveNodes() = 0;
  virtual void BeginMoveNode(TOXNTreeNode& parent, int from, int to) = 0;
  virtual void EndMoveNode() = 0;
  // The children of Parent take a new order at once (an index change); nodes keep their identity.
  virtual void BeginReorder(TOXNTreeNode& parent) = 0;
  virtual void EndReorder() = 0;
  virtual void BeginReset() = 0;
  virtual void EndReset() = 0;
  // Text, icon, font or expand button of the node changed.
  virtual void NodeChanged(TOXNTreeNode& node) = 0;
  // The core moved the focus (nullptr: none).
  virtual void FocusChanged(TOXNTreeNode* node) = 0;
  // The core asks the view to show Node expanded or collapsed (after a refilter reloaded its children).
  virtual void ExpandNode(TOXNTreeNode& node, bool expanded) = 0;
};

// A data path resolved against a tree node.
struct TOXNDataPath {
  std::string Path;
  bool Relative = false;        // Path is below BaseNode ("" is BaseNode itself)
  TNode* BaseNode = nullptr;
};

// A tree node's icon: an index into the view's images, or (Big) into the large images.
struct TOXNImage {
  int Index = -1;  // -1: none
  bool Big = false;
  friend bool operator==(const TOXNImage&, const TOXNImage&) = default;
};

class TOXNTreeCore : public IObserver, public IDatabaseObserver, public IServerObserver {
 public:
  explicit TOXNTreeCore(IOXNTreeCoreEvents* events = nullptr);
  ~TOXNTreeCore() override;
  TOXNTreeCore(const TOXNTreeCore&) = delete;
  TOXNTreeCore& operator=(const TOXNTreeCore&) = delete;

  void SetEvents(IOXNTreeCoreEvents* events) { FEvents = events; }
  IOXNTreeCoreEvents* Events() const { return FEvents; }

  // ---- Levels, columns and database ------------------------------------------------------------------------
  OXNTreeTemplates& OXNTreeTemplate() { return FOXNTreeTemplate; }
  void SetOXNTreeTemplate(const OXNTreeTemplates& value) { FOXNTreeTemplate.Assign(value); }
  // The default columns (a level's own columns come first).
  OXNGridProperties& OXNProps() { return FProperties; }
  void SetOXNProps(const OXNGridProperties& value) { FProperties.Assign(value); }
  int OXNDefaultImageIndex() const { return FOXNDefaultImageIndex; }
  void SetOXNDefaultImageIndex(int value) { FOXNDefaultImageIndex = value; }
  // Whether the view has large images (icon indexes of 1000 and more are taken from them).
  bool HasBigImages() const { return FHasBigImages; }
  void SetHasBigImages(bool value) { FHasBigImages = value; }
  bool UseTransactions() const { return FUseTransactions; }
  void SetUseTransactions(bool value) { FUseTransactions = value; }
  // The shown database: nothing when unchanged; nullptr clears the tree; otherwise tree mode, the root
  // level is loaded and its first node focused.
  TBaseDBTree* DataBase() const { return FDataBase; }
  void SetDataBase(TBaseDBTree* value);
  // List mode: the tree shows another tree's node list; binding a database switches it off.
  bool IsDetailView() const { return FIsDetailView; }
  void SetIsDetailView(bool value) { FIsDetailView = value; }
  TNodeSet* RootNodeSet() const { return FRootNodeSet.get(); }

  // ---- The tree --------------------------------------------------------------------------------------------
  TOXNTreeNode& Root() { return FRoot; }
  // Removes every tree node (a reset) and the focus.
  void Clear();
  // Loads the root level. Raises OXNException "TOXNStringTree.AddRootNodes: template must be a dbtemplate."
  // when the first multi-node top level is a fixed caption, and "TOXNStringTree.AddRootNodes: node "<path>"
  // not found." for an empty path.
  void AddRootNodes();
  // Loads the children of Node (nullptr: the root) from its levels; the number of tree nodes added.
  int LoadNodes(TOXNTreeNode* node);
  // Loads Node's children when they are not loaded yet (the view expands it).
  void Expand(TOXNTreeNode& node);
  // Whether Node shows an expand button; the number of entries its list would show.
  bool HasVisibleChildren(TOXNTreeNode& node);
  int HasVisibleListChildren(TOXNTreeNode& node);
  // The data path of T resolved from Node (see TOXNDataPath); an empty Path that is not Relative: none.
  TOXNDataPath ResolveDataPath(const OXNTreeTmpl& t, TOXNTreeNode& node);
  // The loaded tree node showing ID (the first in pre-order), nullptr when none; below Under only when given.
  TOXNTreeNode* FindNode(const TGUID& id, TOXNTreeNode* under = nullptr);
  // The workspace bound to Node (nullptr: none, or not a TWorkSpace).
  static TWorkSpace* WorkSpaceOf(const TOXNTreeNode& node);
  // The database workspace of Node or its nearest ancestor that has one; nullptr when none.
  static TWSDatabase* NearestDatabaseSpace(const TOXNTreeNode* node);
  // The database of Node's part of the tree: the nearest database workspace's (nullptr while it is not
  // connected), else the bound database.
  TBaseDBTree* DatabaseOf(const TOXNTreeNode& node) const;
  // Deletes a tree node; when it (or a node below it) had the focus, the focus moves to the previous
  // sibling, else the next, else the parent.
  void DeleteTreeNode(TOXNTreeNode& node);

  // ---- Focus -----------------------------------------------------------------------------------------------
  TOXNTreeNode* Focused() const { return FFocused; }
  // Moves the focus (the view reports the user's moves the same way); tells the view only when Notify. A
  // focused node whose database workspace is not connected is told to connect, unless the tree moves the
  // focus while it follows a notice.
  void SetFocused(TOXNTreeNode* node, bool notify = true);
  // Expands Parent and focuses its Index-th child; false when Parent shows no expand button.
  bool ExpandAndSetFocus(TOXNTreeNode& parent, int index);
  // The same for the child showing ID; false when there is none.
  bool ExpandAndSetFocus(TOXNTreeNode& parent, const TGUID& id);
  OXNTreeTmpl* GetFocusedTemplate() const { return FFocused ? FFocused->Template : nullptr; }
  TOXNTreeNode* GetFocusedData() const { return FFocused; }
  // Focuses Node as a click would; ClickOnParent does so for the focused node's parent.
  void ClickOnNode(TOXNTreeNode& node) { SetFocused(&node); }
  void ClickOnParent() {
    if (FFocused != nullptr && FFocused->Parent != nullptr && !FFocused->Parent->IsRoot())
      ClickOnNode(*FFocused->Parent);
  }
  // Told after every move of the focus (the view's and the core's): the explorer window's focus pipeline
  // (history, look-up link, inspector, detail list) hangs here.
  std::function<void(TOXNTreeNode* node)> OnFocusChange;
  // Asked once per loading of a multi-node level under Node in tree mode, when Node's children set is
  // ready and before the level's nodes are made: the view's level filter (OXNViewState.h) filters the set
  // here, so the level loads once; the set's refilter notice is not taken as a reload meanwhile.
  std::function<void(TOXNTreeNode& node)> OnLoadLevelFilter;
  // Told for every tree node that leaves the tree (a deletion, a reload, Clear), each node below it first,
  // while the node is still whole: the history forgets its items there.
  std::function<void(TOXNTreeNode& node)> OnNodeFree;

  // ---- What a node shows -------------------------------------------------------------------------------------
  // The text of Column (-1 counts as 0): "Node" without a template or database node (or for a node its set
  // no longer holds), a fixed caption's NodeText, a database node's property of that column ("Tak"/"Nie"
  // for Boolean ones) on one line, and " (n)" with ShowNumberOfNodesInTree.
  std::string GetText(TOXNTreeNode& node, int column);
  // The columns the tree shows: as many as the default columns or the widest level has; at least 1. A
  // column's caption is the default column's, else that of the first level (depth first) that has it.
  int ColumnCount() const;
  std::string ColumnCaption(int column) const;
  TOXNImage GetImage(const TOXNTreeNode& node) const;
  // The level's font (an empty name: the view's own).
  TFont GetFont(const TOXNTreeNode& node) const;
  // The level's NodeHeight; -1: the view's own.
  int GetNodeHeight(const TOXNTreeNode& node) const;
  // Whether Text occurs in the node's text of Column, ignoring case; a node whose level has WorkSpaceSearch
  // is asked of the search hook instead, when one is set (0: a match).
  bool Matches(TOXNTreeNode& node, int column, const std::string& text);
  std::function<int(TOXNTreeNode& node, const std::string& text)> SearchHook;
  // The first loaded, shown node from Start on (in the order the view shows them, expanded ones only) that
  // matches, wrapping round; nullptr when none.
  TOXNTreeNode* IncrementalSearch(const std::string& text, int column, TOXNTreeNode* start);

  // ---- Node-set bookkeeping ----------------------------------------------------------------------------------
  // Raises OXNException "TOXNStringTree.AddNodeSet: nodeset added already." for a set listed already.
  void AddNodeSet(TNodeSet* nodeSet);
  void RemoveNodeSet(TNodeSet* nodeSet);
  const std::vector<TNodeSet*>& NodeSets() const { return FNodeSets; }
  // The databases opened through database workspaces in the loaded tree.
  std::vector<TBaseDBTree*> GetDatabases() const;
  bool Modified() const;
  int ModifiedNodeSetsCount() const;
  // The listed sets of Database.
  std::vector<TNodeSet*> GetDatabaseNodeSets(TBaseDBTree* database) const;
  // For the bound database and each of GetDatabases, its modified sets applied (unlocking) in one apply.
  void ApplyUpdates();
  // Requires UseTransactions (OXNException "TOXNStringTree.CancelUpdates: transactions disabled."); cancels
  // each modified set with unlocking.
  void CancelUpdates();
  // With Move: the source set moves the nodes under TargetNode into the destination set, applied at once
  // without UseTransactions. Without Move (a copy): nothing.
  void MoveNodes(TNodeSet* sourceNodeSet, TNodeSet* destinationNodeSet, const std::vector<TGUID>& sourceNodes,
                 const TGUID& targetNode, bool move);

  // ---- IObserver -----------------------------------------------------------------------------------------------
  bool ObservesNode(const TGUID&) override { return false; }
  const TGUID* ObservedNodeID() override { return nullptr; }
  void ObservedNodeUpdated() override {}
  void ObservedNodeDeleted() override {}
  void NodesUpdated(TNodeSet* nodeSet, void* data, const std::vector<TGUID>& added,
                    const std::vector<TGUID>& updated, const std::vector<TGUID>& deleted) override;
  void NodeSetRefreshed(TNodeSet* nodeSet, void* data, TRefreshReason reason) override;

  // ---- Database and server workspaces -------------------------------------------------------------------------
  // The node is repainted. Connected: it gets its expand button and its children. Disconnecting or
  // disconnected: its children go, and a focus below it moves to it.
  void DatabaseStateChanged(TWSDatabase* database, TDatabaseState state, uint32_t data) override;
  // The node is repainted; every database workspace below it (not below another database node) that is not
  // connected is told to connect.
  void ServerStateChanged(TWSServer* server, bool running, uint32_t data) override;

 private:
  // A new child of Parent at Row (Parent's children count: last), told to the view; the node gets its
  // expand button.
  TOXNTreeNode& InsertChild(TOXNTreeNode& parent, int row, std::unique_ptr<TOXNTreeNode> child);
  // Appends children (made by Make) in one insertion.
  void AppendChildren(TOXNTreeNode& parent, std::vector<std::unique_ptr<TOXNTreeNode>> children);
  void RemoveChildren(TOXNTreeNode& parent, int first, int last);
  void MoveChild(TOXNTreeNode& parent, int from, int to);
  void ObserveChildren(TOXNTreeNode& node, TNodeSet* set);
  // The children set of Node for level T (its first multi-node child level).
  void LoadChildrenData(OXNTreeTmpl& t, TOXNTreeNode& node);
  // A database child of Parent (not inserted yet) of level T showing ID of Set.
  std::unique_ptr<TOXNTreeNode> MakeDBChild(TOXNTreeNode& parent, OXNTreeTmpl& t, TNodeSet* set, const TGUID& id,
                                            bool isSubTree);
  // The self-nested level below Parent: each ID with its children in the set, recursively.
  void LoadNodesLevel(TOXNTreeNode& parent, const std::vector<TGUID>& ids, OXNTreeTmpl& t, TNodeSet* set);
  bool HasVisibleSubChildren(TNodeSet& set, const std::vector<TGUID>& roots);
  void NodesAdded(TNodeSet* set, TOXNTreeNode& node, const std::vector<TGUID>& added);
  void NodesDeleted(TNodeSet* set, TOXNTreeNode& node, const std::vector<TGUID>& deleted);
  // The visible nodes of Set in its current index order.
  static std::vector<TGUID> IndexOrder(TNodeSet& set);
  // One updated child ID of Node's flat level, moved to the place Set's order gives it and told as changed,
  // with a cost that follows the rows it passes: its place by bisection in the set's sorted index, its row
  // by bisection where the rows and the index part. False (nothing done) when the level's rows do not show
  // the set's order apart from that child.
  bool MoveUpdatedChild(TOXNTreeNode& node, TNodeSet& set, const TGUID& id);
  // The first row of Node's children that Set fills (the count when none).
  static int FirstSetRow(const TOXNTreeNode& node, const TNodeSet* set);
  // Puts Parent's children that Set fills into Wanted's order (a reorder). When a child is not in Wanted:
  // OXNException Error, or false without an error text (nothing changed).
  bool ReorderChildren(TOXNTreeNode& parent, TNodeSet* set, const std::vector<TGUID>& wanted, const char* error);
  // The self-nested level below Node in the set's order, level by level; a missing node raises
  // "TOXNStringTree.CheckSubTreeLevel: węzeł nie odnaleziony." when MustMatch, else gives false.
  bool CheckSubTreeLevel(TNodeSet* set, TOXNTreeNode& node, bool mustMatch);
  // Unregisters the node and those below it as observers; their sets wait in FBuried (a set may be telling
  // the deletion that removed them) until no notice is under way.
  void Bury(TOXNTreeNode& node);
  void FreeBuried();
  void SetHasChildren(TOXNTreeNode& node, bool value);
  // Whether Node's workspace refuses level T.
  static bool Refused(const TOXNTreeNode& node, const OXNTreeTmpl& t);
  // Binds the workspace of level T to Child (whose Parent is set) and observes a database or server one.
  // DBBindedError: the text a database-bound class raises (EWSException), nullptr when it is allowed.
  void BindWorkSpace(TOXNTreeNode& child, const OXNTreeTmpl& t, const char* dbBindedError);
  // The workspace's filter of Child's children set, when T asks for it.
  static void FilterByWorkSpace(TOXNTreeNode& child, const OXNTreeTmpl& t);
  // Prepares a new child of level T: workspace, children set, workspace filter.
  void PrepareChild(TOXNTreeNode& child, OXNTreeTmpl& t, const char* dbBindedError);

  IOXNTreeCoreEvents* FEvents;
  OXNTreeTemplates FOXNTreeTemplate;
  OXNGridProperties FProperties;
  int FOXNDefaultImageIndex = -1;
  bool FHasBigImages = false;
  bool FUseTransactions = false;
  bool FIsDetailView = false;
  bool FDestroying = false;
  TBaseDBTree* FDataBase = nullptr;
  std::unique_ptr<TNodeSet> FRootNodeSet;
  TOXNTreeNode FRoot;
  TOXNTreeNode* FFocused = nullptr;
  std::vector<TNodeSet*> FNodeSets;
  // Sets and workspaces of deleted tree nodes, freed when no notice is under way (a set may be telling the
  // deletion).
  std::vector<std::unique_ptr<TNodeSet>> FBuried;
  std::vector<TWorkSpaceRef> FBuriedSpaces;
  int FNoticeDepth = 0;
  // The tree nodes observing database and server workspaces, by their observer data.
  std::unordered_map<uint32_t, TOXNTreeNode*> FCookies;
  uint32_t FNextCookie = 1;
};

}  // namespace explorer
}  // namespace kv
