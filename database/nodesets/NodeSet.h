// TNodeSet: the unit in which windows, workspaces and computations work on the nodes of one open database
// (TBaseDBTree). A set holds a chosen part of the tree - a node, children to some depth, descendants of a
// class, the roots, or nodes handed to it - keeps the held nodes that pass its filters visible, and is
// what nodes see as their node set (IOXNNodeSet). This unit holds the set itself: fields, constructors,
// loaders, membership, release, moving nodes between sets, clones. Split: NodeSet.cpp (life, membership,
// holding, release, moving), NodeSetLoad.cpp (the loaders).
//
// Held nodes: a shared cached node (the set holds one reference on it), or the set's own object - a clone
// of a cached node or a node created new in the set - which the set owns and frees.
// Invariants: every visible node is held; an ID stands once in FAllNodes; a held shared node carries
// exactly one reference of this set.
// Threading: GUI thread. BeginRead/EndRead/BeginWrite/EndWrite are for callers that share a set between
// threads; the set's own operations do not take the lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "DBTree.h"
#include "DataPacket.h"
#include "GUIDCollection.h"
#include "MRSWLock.h"
#include "Node.h"
#include "NodeHost.h"
#include "NodeLists.h"
#include "OXNClass.h"
#include "core/Guid.h"

namespace kv {

class TBaseDBTree;
class TWorkSpace;

class TNodeSet : public TObject, public IOXNNodeSet {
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
  bool Exists(const TNode* node) { return node && Exists(node->ID()); }
  bool Exists(const std::string& path);
  bool Exists(TNode* parent, const std::string& relativePath);
  TNode* Get(const TGUID& nodeID);
  TNode* Get(const TNode* node);
  TNode* Get(const std::string& path);
  TNode* Get(TNode* parent, const std::string& relativePath);
  TNode* GetIfExists(const TGUID& nodeID);
  TNode* GetIfExists(const TNode* node) { return node ? GetIfExists(node->ID()) : nullptr; }
  TNode* GetIfExists(const std::string& path);
  TNode* GetIfExists(TNode* parent, const std::string& relativePath);
  TNode* GetIfVisible(const TGUID& nodeID);
  TNode* GetIfVisible(const TNode* node) { return node ? GetIfVisible(node->ID()) : nullptr; }
  TNode* GetIfVisible(const std::string& path);
  TNode* GetIfVisible(TNode* parent, const std::string& relativePath);
  // The held instance, else the tree's cached node (loading it).
  TNode* XGet(const TGUID& nodeID) override;
  TNode* XGet(const TNode* node) { return node ? XGet(node->ID()) : nullptr; }
  TNode* XGet(const std::string& path);
  TNode* XGet(TNode* parent, const std::string& relativePath);
  TNode* RootNode() override;
  bool HasRootNode() const { return !FRootNode.IsEmpty(); }
  int Count() const { return static_cast<int>(FNodes.size()); }
  int AllNodesCount() const { return FAllNodes->Count(); }
  TNode* GetVisibleNode(int index) const { return FNodes.at(static_cast<size_t>(index)); }
  TNode* PrevNodeContent(const TGUID& nodeID) { return Get(nodeID); }
  uint32_t GetNodeData(const TGUID& nodeID) const { return FAllNodes->GetNodeData(nodeID); }
  void SetNodeData(const TGUID& nodeID, uint32_t data) { FAllNodes->SetNodeData(nodeID, data); }
  uint32_t GetNodeData(int index) const;
  void SetNodeData(int index, uint32_t data);
  TBucketNodeList& AllNodes() { return *FAllNodes; }
  // How many held nodes are of exactly that class.
  int ClassCount(const OXNClass* cls) const;
  TNodeSet* GetInternalNodeSet();
  IOXNNodeSet* InternalNodeSet() override { return GetInternalNodeSet(); }

  // ---- Moving nodes between sets -----------------------------------------------------------------------------
  void MoveNodes(const std::vector<TGUID>* nodes, TNodeSet* destinationNodeSet, const TGUID& newParent);
  void AcceptNodes(const std::vector<TGUID>& nodes, const std::vector<TNode*>& clones, const TGUID& newParent,
                   TNodeSet* sourceNodeSet);

  // ---- Clones ---------------------------------------------------------------------------------------------------
  // The set's own copy of a cached node, put in its place (a clone or a node never stored is itself).
  TNode* CloneNode(TNode* node);
  // Source's stored content into Dest, read with Dest's reading flag set.
  void CopyNodeContent(TNode* source, TNode* dest);

  // ---- Properties ------------------------------------------------------------------------------------------------
  TBaseDBTree* Tree() override { return FTree; }
  const std::string& Name() const { return FName; }
  void SetName(std::string name) { FName = std::move(name); }
  const std::string& ContextString() const { return FContextString; }
  void SetContextString(std::string text) { FContextString = std::move(text); }
  TWorkSpace* WorkSpace() const { return FWorkSpace; }
  bool Disconnected() const { return FDisconnected; }
  bool CloneAllNodes() const { return FCloneAllNodes; }
  void SetCloneAllNodes(bool value) { FCloneAllNodes = value; }
  bool OwnsSubWorkSpaces() const { return FOwnsSubSpaces; }
  bool Destroying() const { return FDestroying; }
  bool ThrowErrorOnDisablingAC() const { return FThrowErrorOnDisablingAC; }
  void SetThrowErrorOnDisablingAC(bool value) { FThrowErrorOnDisablingAC = value; }
  const OXNClass* ClassFilter() const { return FClassFilter; }
  bool ClassFilterDescendants() const { return FClassFilterDescendants; }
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
  int CurrentIndex() const { return FCurNodeIndex; }

  void BeginRead() { FLock.BeginRead(); }
  void EndRead() { FLock.EndRead(); }
  bool BeginWrite() { return FLock.BeginWrite(); }
  void EndWrite() { FLock.EndWrite(); }

  // ---- Notices from the tree (the lock notices of observers) ------------------------------------------------
  void NodeLocked(const TGUID& nodeID, const std::string& systemName, const std::string& userName);
  void NodeUnlocked(const TGUID& nodeID, const std::string& systemName, const std::string& userName);
  // The tree closes under the set: its nodes are dropped without touching the tree, which it forgets.
  void TreeDestroyed();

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

  // Whether the set owns the object: a clone or a node never stored.
  static bool OwnsNode(const TNode* node) { return node->IsClone() || !node->Loaded(); }
  // Holding: the held instance of Node's ID, or Node taken in (a reference; cloned when all are cloned);
  // tested for visibility unless DeferIndexing.
  TNode* HoldNode(TNode* node, bool deferIndexing);
  // Takes a node object in as it is (a clone or new node handed over), without a reference.
  void HoldObject(TNode* node);
  // Drops a held node from the lists (not from the tree); the caller frees or returns it.
  void DropHeld(TNode* held);
  // The same for many nodes at once; a large share of the set is dropped with one index rebuild.
  void DropHeldNodes(const std::vector<TNode*>& nodes);
  // Frees an own object or returns the reference on a shared node.
  void LetGo(TNode* held);
  void ReplaceHeld(TNode* oldNode, TNode* newNode);
  void CountClass(const TNode* node, int delta);
  void MakeVisible(TNode* node);
  void RetestVisibility(TNode* node);
  void CheckConnected(const char* text) const;
  void AddAnchor(const TGUID& id);
  // The children pass of AddChildren.
  void XAddChildren(TNode* node, int levels, const OXNClass* oneClass, bool forceReindex, bool doNotIndex);
  void AddChildrenOfClass(TNode* parentNode, const OXNClass* anchorClass,
                          const std::vector<const OXNClass*>& descendClasses, int levels, bool forceReindex,
                          bool doNotIndex);
  TNode* ResolvePath(const std::string& path);  // nullptr when no node is there
  TNode* ResolvePath(TNode* parent, const std::string& relativePath);
  void FinishLoadingConstructor(const OXNClass* classFilter);

  // ---- Steps that belong to the filters, indexes, navigation, editing and change notices ----------------------
  // Whether the held node passes the set's filters.
  bool IsVisible(TNode* node);
  // Tests every held node again; the visible list follows.
  void ReapplyFilters();
  void SetClassFilter(const OXNClass* cls, bool includeDescendants);
  void IndexAdd(TNode* node);
  void IndexRemove(TNode* node);
  void IndexesRebuild();
  void RecordAdded(TNode* node);
  void RecordDeleted(TNode* node);
  void FlushChanges();
  void ApplyPendingChanges();
  void MoveToFirstIfInitialEmpty();
  void SwitchOffAutoSynchronize();
  void BeforeDataChainChange(const std::vector<TGUID>& ids);
  // Takes a held node into editing (its own editable copy) and returns that copy.
  TNode* BeginEditNode(TNode* held);
  void FreeSubWorkSpaces();
  void DetachDetailsAndMaster();
  void DetachDataLinks();

  std::string FName;
  TBaseDBTree* FTree = nullptr;
  TWorkSpace* FWorkSpace = nullptr;
  std::string FContextString;
  std::unique_ptr<TNodeSet> FInternalNodeSet;
  bool FDisconnected = false;
  bool FOwnsSubSpaces = false;
  bool FDoNotSendWorkSpaceNotifications = false;
  bool FCloneAllNodes = false;
  bool FDestroying = false;
  bool FThrowErrorOnDisablingAC = true;
  std::unique_ptr<TBucketNodeList> FAllNodes;
  // The held nodes in the order they were taken, for the filter pass.
  std::vector<TNode*> FHeldOrder;
  // Held nodes per class (the index library's class list counts them the same way).
  std::unordered_map<const OXNClass*, int> FClasses;
  std::vector<TNode*> FNodes;
  std::unordered_set<const TNode*> FVisible;
  int FCurNodeIndex = 0;
  bool FInitialEmpty = true;
  std::unique_ptr<TDataPacket> FDP;
  TMRSWLock FLock{TMRSWPreference::Equal};
  TGUID FRootNode;
  std::unique_ptr<TGUIDCollection> FRootNodes;
  bool FAllRootNodes = false;
  const OXNClass* FClassParent = nullptr;
  bool FAutoSynchronize = true;
  bool FAllowAutoSynchronize = true;
  bool FForceAutoSynchronize = false;
  int FAutoSynchronizeLevels = 0;
  const OXNClass* FClassFilter = nullptr;
  bool FClassFilterDescendants = true;
};

}  // namespace kv
