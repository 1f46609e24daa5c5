// TNodeSet: the unit in which windows, workspaces and computations work on the nodes of one open database
// (TBaseDBTree). A set holds a chosen part of the tree - a node, children to some depth, descendants of a
// class, the roots, or nodes handed to it - keeps the held nodes that pass its filters visible, and is
// what nodes see as their node set (IOXNNodeSet).
//
// The set owns three parts, each with its own header, which callers reach through Filters(), Notifier() and
// MasterDetail(): its filters (NodeSetFilters.h), its change notifier with the observers and data chains
// (NodeSetNotifier.h), and its master and detail sets (NodeSetMasterDetail.h). The set's own members are
// those that combine a part with the set's state (SetWorkSpace, ApplyFilters, the field definitions) and
// the interfaces it implements. Sources: NodeSet.cpp (life, holding, membership, release,
// moving, clones), NodeSetLoad.cpp (loaders), NodeSetVisibility.cpp (the visible list), NodeSetNavigation.cpp
// (current node, indexes, look-ups), NodeSetEdit.cpp (editing, locking, applying), NodeSetNotify.cpp (what
// the tree tells the set), NodeSetSync.cpp (automatic synchronisation), NodeSetDataLinks.cpp (data links).
//
// Held nodes (the THeldNode entries of FHeldOrder): a shared cached node, on which the entry holds one
// reference, or the set's own object - a clone of a cached node or a node created new in the set - which
// the entry owns.
// Invariants: every visible node is held; an ID stands once in FAllNodes; a held shared node carries
// exactly one reference of this set.
// Threading: GUI thread. BeginRead/EndRead/BeginWrite/EndWrite are for callers that share a set between
// threads; the set's own operations do not take the lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/DateUtils.h"
#include "core/Guid.h"
#include "core/Object.h"
#include "core/ThreadSafety.h"
#include "engine/NodeHost.h"
#include "nodesets/DBTree.h"
#include "nodesets/FlatSet.h"
#include "nodesets/IndexHost.h"
#include "nodesets/NodeHold.h"
#include "nodesets/NodeSetObservers.h"
#include "core/Registration.h"

namespace kv {

// What the header only names. TFieldType is the engine's type code (engine/OXNTypes.h), named here without
// the type registry.
using TFieldType = uint8_t;
struct Currency;
class OXNClass;
class OXNClassInfo;
class OXNDataLink;
class OXNNodeRef;
class OXNNodeSetDataLink;
struct OXNObjectFieldDef;
class OXNParams;
class TBucketNodeList;
class TDataPacket;
class TExprParser;
class TGUIDCollection;
class THeldKeyOrder;
class TIndex;
class TIndexes;
class TMRSWLock;
class TNode;
class TNodeClassList;
class TNodeSetFilters;
class TNodeSetMasterDetail;
class TNodeSetNotifier;
class IWorkSpace;
class TUpdatedNodes;
class Variant;

class TNodeSet : public TObject, public IOXNNodeSet, public IIndexedNodeSet {
 public:
  // ---- Constructors. The set registers itself with the tree. ----------------------------------------------
  // Empty; with NodeClass the class filter is that class, descendants included.
  explicit TNodeSet(TBaseDBTree* tree, const OXNClass* nodeClass = nullptr);
  ~TNodeSet() override;
  TNodeSet(const TNodeSet&) = delete;
  TNodeSet& operator=(const TNodeSet&) = delete;

  // The children of ParentNode, class filter ChildrenClass.
  static std::unique_ptr<TNodeSet> CreateChildren(TBaseDBTree* tree, TNode* parentNode,
                                                  const OXNClass* childrenClass = nullptr);
  // The parent by ID: the tree's error when it does not exist; OXNException "TNodeSet.CreateChildren: nie
  // odnaleziono rodzica ID: " + GUID when the tree gives none.
  static std::unique_ptr<TNodeSet> CreateChildren(TBaseDBTree* tree, const TGUID& parentID,
                                                  const OXNClass* childrenClass = nullptr);
  static std::unique_ptr<TNodeSet> CreateChildren(TBaseDBTree* tree, const std::string& parentPath,
                                                  const OXNClass* childrenClass = nullptr);
  static std::unique_ptr<TNodeSet> CreateChildren(TBaseDBTree* tree, TNode* absoluteParent,
                                                  const std::string& relativeParentPath,
                                                  const OXNClass* childrenClass = nullptr);
  // Every descendant of ParentNode of ChildrenClass, class filter ChildrenClass.
  static std::unique_ptr<TNodeSet> CreateAllChildren(TBaseDBTree* tree, TNode* parentNode,
                                                     const OXNClass* childrenClass = nullptr);
  static std::unique_ptr<TNodeSet> CreateAllChildren(TBaseDBTree* tree, const std::string& parentPath,
                                                     const OXNClass* childrenClass = nullptr);
  static std::unique_ptr<TNodeSet> CreateAllChildren(TBaseDBTree* tree, TNode* absoluteParent,
                                                     const std::string& relativeParentPath,
                                                     const OXNClass* childrenClass = nullptr);
  // LoadChildrenOfClass (ParentNode, AnchorClass, DescendClasses); new nodes of exactly AnchorClass
  // become anchors; class filter ClassFilter.
  static std::unique_ptr<TNodeSet> CreateChildrenOfClass(TBaseDBTree* tree, TNode* parentNode,
                                                         const OXNClass* anchorClass, const OXNClass* classFilter,
                                                         const std::vector<const OXNClass*>& descendClasses);
  // The roots of the database (LoadRoots (1)).
  static std::unique_ptr<TNodeSet> CreateRoots(TBaseDBTree* tree);
  // A set that cannot load, delete or apply; it holds what is handed to it.
  static std::unique_ptr<TNodeSet> CreateDisconnected(TBaseDBTree* tree);

  // ---- The parts --------------------------------------------------------------------------------------------
  // Made with the set and freed with it; a caller includes the part's header for what it calls.
  TNodeSetFilters& Filters() { return *FFilters; }
  const TNodeSetFilters& Filters() const { return *FFilters; }
  TNodeSetNotifier& Notifier() { return *FNotifier; }
  const TNodeSetNotifier& Notifier() const { return *FNotifier; }
  TNodeSetMasterDetail& MasterDetail() { return *FMasterDetail; }
  const TNodeSetMasterDetail& MasterDetail() const { return *FMasterDetail; }

  // ---- Loading (a disconnected set refuses each with its own text) -------------------------------------------
  // Holds one node; the held instance (the set's clone when it clones all nodes).
  TNode* Add(TNode* node);
  TNode* Add(const TGUID& nodeID);  // the tree's error when the node does not exist
  TNode* Add(const std::string& path);  // nullptr when no node is there
  TNode* Add(TNode* parent, const std::string& relativePath);
  // The descendants of Node to Levels (-1: all); with OneClass only nodes of that class (or descendants)
  // are held, the walk still descends through the others.
  void AddChildren(TNode* node, int levels, const OXNClass* oneClass = nullptr, bool forceReindex = false,
                   bool doNotIndex = false);
  void AddChildren(const TGUID& nodeID, int levels, const OXNClass* oneClass = nullptr, bool forceReindex = false,
                   bool doNotIndex = false);
  void AddChildren(const std::string& path, int levels, const OXNClass* oneClass = nullptr,
                   bool forceReindex = false);
  void AddChildren(TNode* absoluteParent, const std::string& relativeParentPath, int levels,
                   const OXNClass* oneClass = nullptr, bool forceReindex = false);
  void AddNodeAndChildren(TNode* node, int levels, bool forceReindex = false, bool doNotIndex = false,
                          bool preload = true);
  void AddNodeAndChildren(const TGUID& nodeID, int levels, bool forceReindex = false, bool doNotIndex = false,
                          bool preload = true);
  void AddNodeAndChildren(const std::string& path, int levels, bool forceReindex = false, bool preload = true);
  void AddNodeAndChildren(TNode* parent, const std::string& relativePath, int levels, bool forceReindex = false,
                          bool preload = true);
  // Empties the set and holds the children of one node (which becomes the anchor).
  void LoadChildren(TNode* node);
  void LoadChildren(const TGUID& nodeID);
  void LoadChildren(const std::string& path);  // missing: "TNodeSet.LoadChildren: parent not found."
  void LoadChildren(TNode* parent, const std::string& relativePath);
  void LoadChildrenOfClass(TNode* parentNode, const OXNClass* anchorClass,
                           const std::vector<const OXNClass*>& descendClasses);
  // Empties the set and holds the roots with Levels - 1 levels of their descendants.
  void LoadRoots(int levels);
  void Clear();
  // Lets one node go; an edited or modified node raises OXNException "TNodeSet.Release: can't release
  // modified node.". An ID not held: nothing.
  void Release(TNode* node);
  void Release(const TGUID& nodeID);
  // Lets every node go, applying pending changes first.
  void ReleaseAll();

  // ---- Membership and look-up (none of them loads nodes into the set) -----------------------------------------
  bool Exists(const TGUID& nodeID);
  bool Exists(const TNode* node);
  bool Exists(const std::string& path);
  bool Exists(TNode* parent, const std::string& relativePath);
  // The look-ups, each by ID, by node (its ID), by key path from the roots and by key path below Parent. A
  // path is resolved through the tree, which loads into its cache what it lacks (a set without a tree finds
  // no path); a relative path beginning with "/" raises the tree's OXNException "TBaseDBTree.GetNode:
  // invalid relative path" in every family.
  // - Get: the held instance. Raises OXNNodeNotFoundException "TNodeSet.Get: obiekt nie istnieje." for an ID
  //   or node not held, a null node and a path that is not found or not held; "TNodeSet.Get: węzeł nie
  //   istnieje." for a relative path that is not found or not held.
  // - GetIfExists: the held instance, nullptr when not held (and for a null node). A path that is not found
  //   raises OXNNodeNotFoundException "TNodeSet.GetIfExists: węzeł nie istnieje.".
  // - GetIfVisible: the held instance while it is visible, else nullptr (not held, hidden, a null node, a
  //   path that is not found); it never raises.
  // - XGet: the held instance, else the tree's cached node, loaded when the cache lacks it. An ID the
  //   database does not have raises the tree's OXNNodeNotFoundException ("TNodeSet.Get: obiekt nie
  //   istnieje." in a set without a tree); a null node gives nullptr; a path that is not found raises
  //   OXNNodeNotFoundException "TNodeSet.Exists: węzeł nie istnieje.".
  TNode* Get(const TGUID& nodeID);
  TNode* Get(const TNode* node);
  TNode* Get(const std::string& path);
  TNode* Get(TNode* parent, const std::string& relativePath);
  TNode* GetIfExists(const TGUID& nodeID);
  TNode* GetIfExists(const TNode* node);
  TNode* GetIfExists(const std::string& path);
  TNode* GetIfExists(TNode* parent, const std::string& relativePath);
  TNode* GetIfVisible(const TGUID& nodeID);
  TNode* GetIfVisible(const TNode* node);
  TNode* GetIfVisible(const std::string& path);
  TNode* GetIfVisible(TNode* parent, const std::string& relativePath);
  TNode* XGet(const TGUID& nodeID) override;
  TNode* XGet(const TNode* node);
  TNode* XGet(const std::string& path);
  TNode* XGet(TNode* parent, const std::string& relativePath);
  TNode* RootNode() override;
  bool HasRootNode() const { return !FRootNode.IsEmpty(); }
  int Count() const { return static_cast<int>(FNodes.size()); }
  int AllNodesCount() const;
  TNode* GetVisibleNode(int index) const { return FNodes.at(static_cast<size_t>(index)); }
  TNode* PrevNodeContent(const TGUID& nodeID) { return Get(nodeID); }
  // Whether a lock notice (NodeLocked, NodeUnlocked) may do anything here: lock observers or data links.
  bool WatchesLocks() const;
  uint32_t GetNodeData(const TGUID& nodeID) const;
  void SetNodeData(const TGUID& nodeID, uint32_t data);
  uint32_t GetNodeData(int index) const;
  void SetNodeData(int index, uint32_t data);
  TBucketNodeList& AllNodes() { return *FAllNodes; }
  // The held nodes in the order they were taken (a copy of the list).
  std::vector<TNode*> HeldNodes() const;
  // The held nodes that can carry a change - being edited, modified, deleted or never stored - in the order
  // they were taken: the set's own objects (clones, new nodes) and other sets' clones and new nodes held by
  // a reference. Every other held node is a cache node, stored and no clone, which TNode::BeginEdit refuses
  // to edit, so it never carries a change. Costs what it returns (and at most one pass over the held list
  // to find their places), not the held count.
  std::vector<TNode*> ChangeableNodes();
  // How many held nodes are of exactly that class; the class of the held nodes when all of them are of one
  // class (nullptr otherwise).
  int ClassCount(const OXNClass* cls) const;
  const OXNClass* OnlyHeldClass() const;
  TNodeSet* GetInternalNodeSet();
  IOXNNodeSet* InternalNodeSet() override { return GetInternalNodeSet(); }
  // The internal node set when it was made, nullptr otherwise (it is made on first use).
  TNodeSet* InternalNodeSetIfMade() const { return FInternalNodeSet.get(); }

  // ---- Moving nodes between sets -----------------------------------------------------------------------------
  void MoveNodes(const std::vector<TGUID>* nodes, TNodeSet* destinationNodeSet, const TGUID& newParent);
  // Clones: the source's own objects (modified clones and new nodes), handed over to this set.
  void AcceptNodes(const std::vector<TGUID>& nodes, std::vector<std::unique_ptr<TNode>> clones,
                   const TGUID& newParent, TNodeSet* sourceNodeSet);

  // ---- Clones ---------------------------------------------------------------------------------------------------
  // The set's own copy of a held cached node, put in its place (a clone or a node never stored is itself;
  // when the set holds its own object for Node's ID, that object). A node whose ID the set does not hold:
  // OXNException "TNodeSet.CloneNode: węzeł nie dodany do zbioru.".
  TNode* CloneNode(TNode* node);
  // Source's stored content into Dest, read with Dest's reading flag set.
  void CopyNodeContent(TNode* source, TNode* dest);

  // ---- What the node cache's apply does to the held nodes (DBTreeApply.cpp) ----------------------------------
  // A new node deleted before it was ever applied leaves the set without a notice and is freed.
  void DropNeverStored(TNode* node);
  // An applied clone gives way to the cache's shared node, held by a reference in its place (the clone is
  // freed).
  void ReplaceWithShared(TNode* clone, TNode* shared);
  // The same for many clones at once (pairs of clone and shared node).
  void ReplaceWithShared(const std::vector<std::pair<TNode*, TNode*>>& clones);
  // Hands the set's own object of Node over to the caller - the node cache, which makes the applied new
  // node its shared node - and holds it by a reference from then on (same place, same data word).
  // nullptr when the set does not own Node.
  std::unique_ptr<TNode> ShareHeld(TNode* node);

  // ---- Properties ------------------------------------------------------------------------------------------------
  TBaseDBTree* Tree() override { return FTree; }
  const std::string& Name() const { return FName; }
  void SetName(std::string name) { FName = std::move(name); }
  const std::string& ContextString() const { return FContextString; }
  void SetContextString(std::string text) { FContextString = std::move(text); }
  // Makes the set one of Workspace's (which registers it in its list): its changes reach the workspace,
  // which keeps a sub-workspace per node when OwnsSubWorkSpaces (the set then clones all its nodes). The
  // notifier answers which workspace the set belongs to.
  void SetWorkSpace(IWorkSpace* workSpace, bool cloneAllNodes, bool ownsSubWorkSpaces);
  bool Disconnected() const { return FDisconnected; }
  bool CloneAllNodes() const { return FCloneAllNodes; }
  void SetCloneAllNodes(bool value) { FCloneAllNodes = value; }
  bool Destroying() const { return FDestroying; }
  bool ThrowErrorOnDisablingAC() const { return FThrowErrorOnDisablingAC; }
  void SetThrowErrorOnDisablingAC(bool value) { FThrowErrorOnDisablingAC = value; }
  const TGUID& RootID() const { return FRootNode; }
  // Further anchors (hashed; duplicates are kept).
  const TGUIDCollection& RootIDs() const { return *FRootNodes; }
  bool AllRootNodes() const { return FAllRootNodes; }
  const OXNClass* ClassParent() const { return FClassParent; }
  bool AutoSynchronize() const { return FAutoSynchronize; }
  bool AllowAutoSynchronize() const { return FAllowAutoSynchronize; }
  bool ForceAutoSynchronize() const { return FForceAutoSynchronize; }
  int AutoSynchronizeLevels() const { return FAutoSynchronizeLevels; }
  // Turning it on when not allowed and not forced, or any write in a disconnected set: OXNException
  // "TNodeSet.SetAutoSynchronize: autosynchronization not allowed in this nodeset.".
  void SetAutoSynchronize(bool value);
  void SetForceAutoSynchronize(bool value);
  // Switches synchronisation off: not allowed, no anchors, not all roots, 0 levels. With Unforce forcing ends
  // first; while forced nothing changes.
  void DisableAutoSynchronize(bool unforce);

  void BeginRead() KV_ACQUIRE_SHARED(*FLock);
  void EndRead() KV_RELEASE_SHARED(*FLock);
  bool BeginWrite() KV_ACQUIRE(*FLock);
  void EndWrite() KV_RELEASE(*FLock);

  // ---- Current node and navigation (NodeSetNavigation.cpp) -----------------------------------------------------
  // The current node is kept by ID (FCurNodeID) with its position (FCurNode) in the index it was found in
  // (FCurNodeIndex); the position is looked up again after the index changed (FResync). Moving past either
  // end leaves no current node with the position at -1 or Count.
  // The current node (nullptr without one), after the position is synchronised.
  TNode* CurrentNode();
  // Its position in the current index, -1 without one.
  int CurrentNodeIndex();
  const TGUID& CurrentNodeID() const { return FCurNodeID; }
  // The node at a position of the current index.
  TNode* GetNodes(int index);
  void MoveFirst();
  void MoveLast();
  void MoveNext();
  void MovePrev();
  void Move(const TGUID& nodeID);
  // Move..., then the node at the position in the visible list (the order nodes became visible).
  TNode* GetFirst();
  TNode* GetNext();
  TNode* GetPrev();
  TNode* GetLast();
  // Position in the current index, -1 when absent.
  int GetNodeIndex(const TNode* node);
  int GetNodeIndex(const TGUID& nodeID);
  void NotifyCurrentNodeChanged();
  using TNodeSetNotifyEvent = std::function<void(TNodeSet& sender)>;
  const TNodeSetNotifyEvent& OnCurrentNodeChanged() const { return FOnCurrentNodeChanged; }
  void SetOnCurrentNodeChanged(TNodeSetNotifyEvent handler) { FOnCurrentNodeChanged = std::move(handler); }

  // ---- Indexes (TIndex::Create makes one on the set; the set owns it) ------------------------------------------
  TIndexes& Indexes() override;
  // nullptr while "NodeOrderIndex" is current.
  TIndex* CurIndex() override { return FCurIndex; }
  void SetCurIndex(TIndex* index) override;
  // Looks the current node's position up again when the index changed; a node no longer there stops being
  // current (announced).
  void SynchronizeCurrentNode() override;
  // Whether the current index takes changes: the node order always, another index while it is enabled.
  // While it does not, a flush drops the pending changes (enabling the indexes refreshes every receiver).
  bool CurrentIndexEnabled() const;
  // Empty while "NodeOrderIndex" is current; setting an unknown name keeps the current index.
  std::string IndexName();
  void SetIndexName(const std::string& name);
  TIndex& NodeOrderIndex();
  bool Ordered();
  TIndex* GetIndex(const std::string& name);
  TIndex* GetIndex(int ordinal);
  TIndex* GetIndexByFieldNames(const std::string& fieldNames);
  void DeleteIndex(const std::string& name);
  void DeleteIndex(TIndex* index);
  void DeleteAllIndexes();
  void DisableIndexes();
  void EnableIndexes();
  // The node whose index fields match Key (the search key when nullptr), exact or nearest; nullptr when none.
  TNode* Find(const OXNParams* key = nullptr, bool nearest = false, bool caseInsensitive = false);
  // The set's key block for Find, taken from the parameter-block pool on first use.
  OXNParams& SearchKey();
  uint32_t LocaleID() override;

  // ---- IIndexedNodeSet: what the indexes ask of the set -----------------------------------------------------------
  TNode& GetIndexedNode(const TGUID& id) override { return *Get(id); }
  int NodeListCount() override { return static_cast<int>(FNodes.size()); }
  TNode& NodeListItem(int position) override { return *FNodes.at(static_cast<size_t>(position)); }
  // The bound class (binding it when the set has one).
  const OXNClassInfo* IndexClassInfo() override;
  void MarkForResync() override { FResync = true; }
  void ResyncDataSets() override;
  void SendIndexChangedRefresh() override;

  // ---- Field definitions of the set's class (bound by the filters: Filters().MakeFieldDefs, ClassInfo) -------
  // Each binds the field definitions first; without a class to bind they answer as for no field.
  bool FieldExists(std::string_view name);
  int FieldCount();
  const OXNObjectFieldDef* GetFieldDef(std::string_view name);
  const OXNObjectFieldDef* GetFieldDef(int index);
  int GetFieldIndex(std::string_view name);
  TFieldType GetFieldType(std::string_view name);
  TFieldType GetFieldType(int index);
  std::vector<OXNObjectFieldDef> FieldDefsTable();

  // ---- Look-ups by value over the visible nodes in index order (never loading) ------------------------------
  // Index: the position of the previous match (-1 to start); receives the match's position or -1.
  TNode* ScanInteger(int32_t value, std::string_view propName, int& index);
  TNode* ScanInteger(int32_t value, std::string_view propName);
  TNode* ScanInt64(int64_t value, std::string_view propName, int& index);
  TNode* ScanInt64(int64_t value, std::string_view propName);
  TNode* ScanSmallInt(int16_t value, std::string_view propName, int& index);
  TNode* ScanSmallInt(int16_t value, std::string_view propName);
  TNode* ScanCardinal(uint32_t value, std::string_view propName, int& index);
  TNode* ScanCardinal(uint32_t value, std::string_view propName);
  TNode* ScanWord(uint16_t value, std::string_view propName, int& index);
  TNode* ScanWord(uint16_t value, std::string_view propName);
  TNode* ScanDouble(double value, std::string_view propName, int& index);
  TNode* ScanDouble(double value, std::string_view propName);
  TNode* ScanCurrency(Currency value, std::string_view propName, int& index);
  TNode* ScanCurrency(Currency value, std::string_view propName);
  TNode* ScanDateTime(TDateTime value, std::string_view propName, int& index);
  TNode* ScanDateTime(TDateTime value, std::string_view propName);
  TNode* ScanDate(TDate value, std::string_view propName, int& index);
  TNode* ScanDate(TDate value, std::string_view propName);
  TNode* ScanTime(TTime value, std::string_view propName, int& index);
  TNode* ScanTime(TTime value, std::string_view propName);
  TNode* ScanEnum(uint16_t value, std::string_view propName, int& index);
  TNode* ScanEnum(uint16_t value, std::string_view propName);
  TNode* ScanBoolean(bool value, std::string_view propName, int& index);
  TNode* ScanBoolean(bool value, std::string_view propName);
  TNode* ScanNodeRef(const TGUID& value, std::string_view propName, int& index);
  TNode* ScanNodeRef(const TGUID& value, std::string_view propName);
  // Partial: Value occurs in the text ignoring case; else equal exactly.
  TNode* ScanAnsiString(const std::string& value, std::string_view propName, int& index, bool partial = false);
  TNode* ScanAnsiString(const std::string& value, std::string_view propName);
  TNode* ScanAnsiStringRev(const std::string& value, std::string_view propName, int& index, bool partial = false);
  TNode* ScanAnsiStringRev(const std::string& value, std::string_view propName);

  // ---- Look-ups by key and orderings for tree views -----------------------------------------------------------
  TNode* GetByKey(const std::string& key, bool onlyVisibleNodes = true);
  TNode* GetByKeyAndParent(const std::string& key, const TNode* parent, bool onlyVisibleNodes = true);
  // The visible children of a held parent, in current-index order.
  void GetChildren(const TGUID& parentID, std::vector<TGUID>& guids);
  // The visible nodes, in index order, whose parent is not visible here.
  void GetNodeSetRoots(std::vector<TGUID>& guids);
  void SortNodeIDs(std::vector<TGUID>& guids);
  void SortNodeIDsByLevelAndIndex(std::vector<TGUID>& guids);

  // ---- Visibility (NodeSetVisibility.cpp; the filters are the part Filters(), NodeSetFilters.h) ----------------
  // Tests every held node again in the order they were taken; the indexes are rebuilt and a refresh
  // (rrFilterChanged) and the content-change notice go out. Every filter setter that changes a filter ends here.
  void ApplyFilters();

  // Whether the node (by ID: the held instance) is in the visible list.
  bool IsVisible(const TNode* node);
  // Not held: false with DontThrowException, else OXNNodeNotFoundException "TNodeSet.IsVisible: obiekt nie
  // istnieje.".
  bool IsVisible(const TGUID& nodeID, bool dontThrowException = false);
  // No node at the path: false with DontThrowException, else OXNException "TNodeSet.IsVisible: obiekt nie
  // istnieje." (relative: "TNodeSet.IsVisible: węzeł nie istnieje."); a node not held raises as the ID form.
  bool IsVisible(const std::string& path, bool dontThrowException = false);
  bool IsVisible(TNode* parent, const std::string& relativePath, bool dontThrowException = false);
  // The value of a compiled expression for one node, and of one of its buffer nodes.
  Variant ParseFilter(const TNode* node, const TExprParser& parser) const;
  Variant EvaluateFilterNode(const TNode* node, const TExprParser& parser, size_t nodeOffset) const;

  // ---- Editing, locking and applying (NodeSetEdit.cpp) ------------------------------------------------------------
  // Starts editing a held node: the tree locks it for this set and the set's clone takes the shared node's
  // place; returns the instance to change. A node locked elsewhere is reported to every lock observer, then
  // OXNLockFailedException is raised; the node stays as it was.
  TNode* BeginEdit(TNode* node);
  TNode* BeginEdit();  // the current node
  TNode* BeginEdit(const TGUID& nodeID);  // held first (Add) when it is not
  TNode* BeginEdit(const std::string& path);
  TNode* BeginEdit(TNode* parent, const std::string& relativePath);
  void BeginEditAll();
  // Marks a held node deleted (locked and cloned first): it stays held, invisible, until applied. Returns
  // the set's instance.
  TNode* Delete(TNode* node);
  TNode* Delete(const TGUID& nodeID);
  TNode* Delete(const std::string& path);
  TNode* Delete(TNode* parent, const std::string& relativePath);
  void Delete(const TGUIDCollection& guids);
  void Delete(const std::vector<OXNNodeRef>& nodeRefs);
  void DeleteAll();
  // Writes the new, edited and deleted nodes through the tree. A refused update leaves the set without
  // changes (cancelled) and raises OXNUpdateFailedException. Nothing in a disconnected set.
  void ApplyUpdates(bool unlock);
  // Drops the changes of one node / of all (the internal node set's first); Unlock releases the locks too.
  void CancelUpdate(const TGUID& nodeID, bool unlock);
  void CancelUpdate(TNode* node, bool unlock);
  void CancelUpdates(bool unlock);
  // Any held node in editing, modified, deleted or new.
  bool Modified();
  void Unlock(TNode* node);
  void Unlock(const TGUID& nodeID);
  void UnlockAllNodes();
  bool IsLocked(const TGUID& id);
  bool GetLockDetails(const TGUID& id, bool& isLocal, TNodeSet*& nodeSet, std::string& userName,
                      std::string& systemName);
  // Tells every lock observer; always false.
  bool TryHandleLockError(TNode* node, TNodeSet* nodeSet, OXNLockFailReason reason, const std::string& systemName,
                          const std::string& userName);

  // ---- Change notices (NodeSetNotify.cpp; the flush, observers and data chains: Notifier(), NodeSetNotifier.h) -
  void SendUpdatesToDataLinks(const std::vector<TGUID>& added, const std::vector<TGUID>& updated,
                              const std::vector<TGUID>& deleted);
  // Empties the added, updated and deleted pending lists; links and observers refresh.
  void SendRefreshToDataLinks(TRefreshReason reason);
  void SendFieldUpdateToDataLinks(const TGUID& nodeID, const std::string& fieldName);
  void SetReadOnlyInDatalinks(bool value);
  // Data links (DataLinks.h; NodeSetDataLinks.cpp): the links bound to the set, and the node-set links whose
  // look-up set it is. Not owned; adding sets the link's set (taking it from the set it was in), removing
  // clears it. A link's NodeSet / LookUpNodeSet writer is the usual way in.
  void AddDataLink(OXNDataLink* dataLink);
  void RemoveDataLink(OXNDataLink* dataLink);
  void AddLookUpDataLink(OXNNodeSetDataLink* dataLink);
  void RemoveLookUpDataLink(OXNNodeSetDataLink* dataLink);
  const std::vector<OXNDataLink*>& DataLinks() const { return FDataLinks; }
  const std::vector<OXNNodeSetDataLink*>& LookUpDataLinks() const { return FLookUpDataLinks; }
  // Every link's current-node event, every look-up link's look-up event, then the links' read-only state.
  void SendNodeChangeToDataLinks();
  // When NodeID is current: every field link that is not updating reloads, every look-up link relocates.
  void SendFieldUpdateToAllFieldDataLinks(const TGUID& nodeID);
  // What a producer tells this set as its consumer; a set that computes from others overrides them.
  virtual void BeforeDataChainProducerChange(TNodeSet* producer, const std::vector<TGUID>& ids);
  virtual void AfterDataChainProducerChange(TNodeSet* producer, const std::vector<TGUID>& ids);
  virtual void ReCalc();
  // What the tree tells every set after an apply or a server notice.
  void NodesAdded(const std::vector<TGUID>& ids, bool fromThisSet, bool loadChildren);
  void NodesUpdated(const std::vector<TGUID>& ids, bool fromThisSet);
  // The same for the notice of an apply, which every set shares (UpdatedNodes.h).
  void NodesUpdated(const TUpdatedNodes& updated, bool fromThisSet);
  // The held IDs leave the set (announced); its own objects among them are freed, or with KeepObjects handed
  // to the caller.
  std::vector<std::unique_ptr<TNode>> NodesDeleted(const std::vector<TGUID>& ids, bool keepObjects);
  void NodesParentsChanged(const std::vector<TGUID>& ids, bool addAsNew, bool loadChildren);
  bool ShouldSynchronize(const TGUID& id, const TGUID& parentID, int& levels);

  // ---- Notices from the tree (the lock notices of observers) ------------------------------------------------
  void NodeLocked(const TGUID& nodeID, const std::string& systemName, const std::string& userName);
  void NodeUnlocked(const TGUID& nodeID, const std::string& systemName, const std::string& userName);
  // The tree closes under the set: its nodes are dropped without touching the tree, which it forgets.
  void TreeDestroyed();
  // The database closes under the set while the tree stays: its nodes are dropped as at TreeDestroyed and
  // the set stays on the tree, empty, for a database opened next.
  void DatabaseClosed();

  // ---- IOXNNodeSet: what nodes tell their set ------------------------------------------------------------------
  void AddNew(TNode& node) override;
  void NodeFieldChanged(TNode& node, const std::string& fieldName) override;
  void NodeParentChanged(TNode& node) override;
  void NodeReverted(TNode& node) override;
  bool IsDataChainProducer() override;
  void BeforeNodeChange(const TGUID& id) override;
  void SendBeginEditToEditObservers(const TGUID& id) override;
  void SendEndEditToEditObservers(const TGUID& id, bool canceled) override;

 private:
  enum class TCtor { Plain, Disconnected };
  TNodeSet(TBaseDBTree* tree, TCtor kind);

  // ---- Holding (NodeSet.cpp) ---------------------------------------------------------------------------------
  // The held instance of Node's ID, or Node taken in (one reference on a shared node, cloned when all are
  // cloned); tested for visibility unless DeferIndexing. A node that is not shared (another set's clone or
  // new node handed in) is held by a reference as well, never freed here.
  TNode* HoldNode(TNode* node, bool deferIndexing);
  // Takes the set's own object in as it is (a clone or new node handed over), without a reference. Nothing
  // when its ID is held already: Node is left to the caller.
  TNode* HoldObject(std::unique_ptr<TNode>& node);
  // Takes a held node out of the lists (not out of the tree) and hands its entry to the caller, whose
  // destruction frees the own object or gives the reference back.
  THeldNode DropHeld(TNode* held);
  // The same for many nodes at once, entries in the order of Nodes; a large share of the set is dropped with
  // one index rebuild.
  std::vector<THeldNode> DropHeldNodes(const std::vector<TNode*>& nodes);
  // Takes the entries of Nodes out of FHeldOrder (keeping the order of the rest), in the order of Nodes.
  std::vector<THeldNode> ExtractHeld(const std::vector<TNode*>& nodes);
  // Puts the entry of NewHeld in OldNode's place in the held and the visible order (a clone for the shared
  // node, the shared node for a reverted clone) and returns OldNode's entry.
  THeldNode ReplaceHeld(TNode* oldNode, THeldNode newHeld);
  // Where each node stands in FHeldOrder or FNodes, so that ReplaceHeld needs no scan of a list. The lists
  // are only appended to, erased from and cleared; a position is trusted only when the list agrees with it,
  // and the map is built again when it does not (after an erase moved the nodes behind it). Nodes are mostly
  // edited in the order of the list (every visible node in turn): the place after the last one found is
  // tried first, and while that finds them the map is neither built nor kept.
  struct TListPositions {
    TFlatPointerMap<const TNode*, size_t> Map;
    size_t Next = 0;
    // Node's position in List; List.size() when it is not there.
    template <class TList>
    size_t Find(const TList& list, const TNode* node);
    // NewNode took another node's place at Position in a list of ListSize. The other node's entry stays
    // behind (Find never trusts it: the list disagrees), which spares an erasure from the map for every
    // clone made or given back; once such entries outnumber the list the map is emptied, to be built again
    // when next needed.
    void Replaced(const TNode* newNode, size_t position, size_t listSize) {
      if (Map.empty()) return;
      if (Map.size() > 2 * listSize + 64) Map.clear();
      else Map.assign(newNode, position);
    }
    void Clear() {
      Map.clear();
      Next = 0;
    }
  };
  // The held nodes ChangeableNodes returns, in no order, each with its place in Nodes.
  struct TChangeableNodes {
    std::vector<TNode*> Nodes;
    TFlatPointerMap<const TNode*, size_t> Places;
    bool Contains(const TNode* node) { return Places.find(node) != nullptr; }
    void Insert(TNode* node) {
      if (Contains(node)) return;
      Places.assign(node, Nodes.size());
      Nodes.push_back(node);
    }
    void Erase(const TNode* node) {
      const size_t* place = Places.find(node);
      if (!place) return;
      const size_t at = *place;
      Places.erase(node);
      if (at + 1 != Nodes.size()) {
        Nodes[at] = Nodes.back();
        Places.assign(Nodes[at], at);
      }
      Nodes.pop_back();
    }
    void Clear() {
      Nodes.clear();
      Places.clear();
    }
  };
  // Entry took its place in the held list: its node is recorded as changeable when it can carry a change.
  void NoteHeldEntry(const THeldNode& entry);
  void CountClass(const TNode* node, int delta);
  void CheckConnected(const char* text) const;
  TNode* ResolvePath(const std::string& path);  // nullptr when no node is there
  TNode* ResolvePath(TNode* parent, const std::string& relativePath);

  // ---- Loading (NodeSetLoad.cpp) -----------------------------------------------------------------------------
  void AddAnchor(const TGUID& id);
  // The cache's node of ID when it and all its children are cached, else nullptr. Loading one level of its
  // children from a connected backend then needs no trip to the storage: the reply would bring only nodes
  // the cache has, and the cache keeps the nodes it has (a notice, not a load, brings their changes).
  TNode* CachedWithAllChildren(const TGUID& id);
  // The children pass of AddChildren.
  void XAddChildren(TNode* node, int levels, const OXNClass* oneClass, bool forceReindex, bool doNotIndex);
  void AddChildrenOfClass(TNode* parentNode, const OXNClass* anchorClass,
                          const std::vector<const OXNClass*>& descendClasses, int levels, bool forceReindex,
                          bool doNotIndex);
  // Runs after a constructor's load (also when the load failed).
  void FinishLoadingConstructor(const OXNClass* classFilter);

  // ---- The visible list (NodeSetVisibility.cpp) --------------------------------------------------------------
  // Something a refilter reads changed: a node was held, let go, replaced or changed (every single-node test
  // counts), so the held nodes' key order must be built again before a refilter uses it.
  void HeldChanged() { ++FHeldStamp; }
  // The held positions, in held order, of the only nodes that can pass the filters when the expression
  // bounds the first field of a sorted index (a date or amount range) and nothing else could raise: every
  // other held node fails the expression. False when the filters have no such range (all nodes are tested).
  bool RangeCandidates(std::vector<uint32_t>& positions);
  // The filters' test of one held node against the visible list as it stands.
  bool PassesFilters(TNode* node, bool alreadyVisible = false, bool allNodes = false);
  // The three single-node entry points; DoNotIndex leaves the indexes to a rebuild by the caller.
  // A node newly held: appended, recorded as added and indexed when it passes.
  void NodeAdded(TNode* node, bool doNotIndex = false);
  // A node let go: leaves the visible list (recorded as deleted and as let go) and the indexes.
  void NodeDeleted(TNode* node, bool doNotIndex = false);
  // A node that changed (FieldName when known): shown or hidden as it now passes; a visible node that stays
  // is recorded as updated and repositioned in the indexes that use the field.
  void UpdateNodeVisibility(TNode* node, const std::string& fieldName = {}, bool doNotIndex = false);
  // The same for a node whose visibility the caller knows (Shown: it is in FVisible).
  void UpdateNodeVisibility(TNode* node, bool shown, const std::string& fieldName, bool doNotIndex);
  // Takes a visible node out of the visible list: let go (release, deletion, notice) or filtered out.
  void HideNode(TNode* node, bool letGo);
  // The one-node test after a change (FieldName when known): a node marked deleted is never visible.
  void RetestAfterChange(TNode* node, const std::string& fieldName = {});
  // What NodesUpdated does with the held nodes among the updated ones (in the notice's order, IDs beside
  // them): clones take the stored content again, every node is tested again and a forced flush follows.
  // Plain (when given): whether each is the cache's node itself and was not marked deleted, as the notice
  // knows without reading the node, so that a large notice need not read thousands of nodes in every set.
  // Distinct: no node stands twice.
  void RetestUpdated(const std::vector<TNode*>& held, std::vector<TGUID> heldIDs, const std::vector<uint8_t>* plain,
                     bool distinct);

  // ---- Indexes and navigation (NodeSetNavigation.cpp) ---------------------------------------------------------
  void IndexAdd(TNode* node);
  void IndexRemove(TNode* node);
  void IndexUpdate(TNode* node, const std::string& fieldName);
  void IndexesRebuild();
  // Data links and observers refresh (pending changes are discarded); the content-change notice is the
  // caller's (a refilter sends it, an index rebuild does not).
  void SendRefresh(TRefreshReason reason);
  void MoveToFirstIfInitialEmpty();
  // The bound field of a Scan look-up, checked for its type code; raises with Op's texts.
  int ScanFieldIndex(const char* op, std::string_view propName, TFieldType type, const char* invalidText = nullptr);
  template <typename Match>
  TNode* ScanForward(int& index, Match match);

  // Every held node is let go at once, with no notice and without the tree, while the cache still has its
  // nodes: references are given back, the set's own objects (with the changes they carry) freed, and the
  // lists, indexes and current node emptied.
  void LetGoOfAllNodes();

  // ---- Editing (NodeSetEdit.cpp) -----------------------------------------------------------------------------
  void ApplyPendingChanges();
  // Takes a held node into editing (its own editable copy) and returns that copy.
  TNode* BeginEditNode(TNode* held);
  TNode* RevertClone(TNode* clone);
  bool IsAnchor(const TGUID& id) const;
  int NodeLevelBelowRoot(const TNode& node, int maxLevels);
  bool IsCurrent(const TGUID& nodeID);

  // ---- Change notices (NodeSetNotify.cpp) -------------------------------------------------------------------
  // A flush that goes out only when automatic flushing is on.
  void FlushChanges();

  // ---- Automatic synchronisation (NodeSetSync.cpp) ------------------------------------------------------------
  void SwitchOffAutoSynchronize();
  void SynchronizeAddedNodes(const std::vector<TGUID>& ids, bool loadChildren);
  // A node's depth in the region, -1 outside it; held nodes that left the region leave the set.
  int SyncDepth(const TNode& node);
  void DropLeftNodes(const std::vector<TNode*>& nodes);

  // ---- Data links (NodeSetDataLinks.cpp) ----------------------------------------------------------------------
  // The data links hear of the new current node (each link's events and read-only state).
  void DataLinksCurrentNodeChanged();
  void DetachDataLinks();

  std::string FName;
  TBaseDBTree* FTree = nullptr;
  TRegistration FTreeRegistration;
  std::string FContextString;
  std::unique_ptr<TNodeSet> FInternalNodeSet;
  bool FDisconnected = false;
  bool FCloneAllNodes = false;
  bool FDestroying = false;
  bool FThrowErrorOnDisablingAC = true;
  // The parts; made first and freed last, after the lists.
  std::unique_ptr<TNodeSetNotifier> FNotifier;
  std::unique_ptr<TNodeSetFilters> FFilters;
  std::unique_ptr<TNodeSetMasterDetail> FMasterDetail;
  std::unique_ptr<TBucketNodeList> FAllNodes;
  // The held nodes in the order they were taken, for the filter pass; each entry owns or references its node.
  std::vector<THeldNode> FHeldOrder;
  TListPositions FHeldPositions;
  TChangeableNodes FChangeable;
  // Entries taken by a reference on a node that was not the cache's own (another set's clone or new node)
  // since the set was last emptied: while there are any, a held node may not be the cache's node of its ID.
  size_t FForeignHolds = 0;
  // Held nodes per class.
  std::unique_ptr<TNodeClassList> FClasses;
  std::vector<TNode*> FNodes;
  TListPositions FNodePositions;
  TFlatSet<const TNode*> FVisible;
  // Bumped by HeldChanged; the key order is valid for one value of it.
  uint64_t FHeldStamp = 0;
  // The held nodes by the value of the field a range filter bounds (HeldKeyOrder.h); made on first use.
  std::unique_ptr<THeldKeyOrder> FKeyOrder;
  // Current-node state (NodeSetNavigation.cpp).
  TGUID FCurNodeID;
  int FCurNode = 0;
  TIndex* FCurNodeIndex = nullptr;
  bool FResync = false;
  TGUID FPrevCurNode;
  bool FInitialEmpty = true;
  TNodeSetNotifyEvent FOnCurrentNodeChanged;
  struct TParamsGiveBack {
    void operator()(OXNParams* params) const;
  };
  std::unique_ptr<OXNParams, TParamsGiveBack> FSearchKey;
  std::unique_ptr<TDataPacket> FDP;
  // Readers and writers with equal preference.
  std::unique_ptr<TMRSWLock> FLock;
  // Automatic synchronisation (NodeSetSync.cpp).
  TGUID FRootNode;
  std::unique_ptr<TGUIDCollection> FRootNodes;
  bool FAllRootNodes = false;
  const OXNClass* FClassParent = nullptr;
  bool FAutoSynchronize = true;
  bool FAllowAutoSynchronize = true;
  bool FForceAutoSynchronize = false;
  int FAutoSynchronizeLevels = 0;
  // Made on first use (the set answers the index's questions by then); freed first, before the lists.
  TIndex* FCurIndex = nullptr;
  std::unique_ptr<TIndexes> FIndexes;
  // Data links (NodeSetDataLinks.cpp).
  std::vector<OXNDataLink*> FDataLinks;
  std::vector<OXNNodeSetDataLink*> FLookUpDataLinks;
};

}  // namespace kv
