// TBaseDBTree: one open database as this process sees it - the cache of loaded nodes that every window,
// node set and computation shares, the registry of the node sets, workspaces and database windows bound
// to it, and the table of node locks held here and elsewhere. It never touches storage itself: its "X"
// operations are the backend, implemented over a page file in this process or over a server connection
// (DBTreeBackends.h). Node sets (NodeSet.h) load, lock and release nodes through it.
//
// Split: DBTree.cpp (cache, loading, registrations, destruction), DBTreeLocks.cpp (locks, lock notices),
// DBTreeApply.cpp (applying, merging, sections, copying, server update notices).
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/DateUtils.h"
#include "core/Guid.h"
#include "core/ThreadSafety.h"
#include "engine/NodeHost.h"
#include "core/Registration.h"
#include "nodesets/FlatSet.h"
#include "nodesets/WorkSpaceHost.h"

namespace kv {

class OXNClass;
class OXNClassInfos;
class OXNMessage;
class OXNNodeRef;
class OXNParams;
class OXNTypes;
class TBaseDBTree;
class TBucketNodeList;
class TCachedNodes;
class TDataPacket;
class TGUIDCollection;
class TMemBuffer;
class TMRSWLock;
class TNode;
class TNodeList;
class TNodeSet;
class IWorkSpace;
struct TWorkSpaceClass;

// An object bound to an open database (every database window): the database tells it when it closes.
class IDBOwned {
 public:
  virtual ~IDBOwned() = default;
  virtual TBaseDBTree* GetDBOwner() = 0;
  // Unregisters from the current tree and registers with Tree when it is not nullptr (keeping the handle
  // that AddDBOwned returns).
  virtual void SetDBOwner(TBaseDBTree* tree) = 0;
  virtual void DatabaseClosed(bool failure) = 0;
};

// A node ID with its depth in the tree, to order IDs parents first.
struct GUIDAndLevel {
  TGUID GUID;
  int Level = 0;
  int Index = 0;

  static bool ByLevel(const GUIDAndLevel& a, const GUIDAndLevel& b) { return a.Level < b.Level; }
  static bool ByLevelAndIndex(const GUIDAndLevel& a, const GUIDAndLevel& b) {
    return a.Level != b.Level ? a.Level < b.Level : a.Index < b.Index;
  }
};

// A node locked by another process, with the holder's names.
struct TRemoteLock {
  TGUID NodeID;
  std::string SystemName;
  std::string UserName;
};

// One entry of the local lock table: the node set of this process that holds the lock.
struct TLocalLock {
  TGUID ID;
  TNodeSet* NodeSet = nullptr;
};

// What a notification path reports about the node that declares it.
enum TNotificationChangeType { nctUpdate, nctNew, nctDeleted, nctParentChanged };

// Where the report of node sets left open at close goes (caption, text); the program shows it in a box.
using TDBTreeMessageSink = std::function<void(const std::string& caption, const std::string& text)>;

// Threading: GUI thread only. FLockFreeingCS (re-entrant: a node class may load while it is made) guards the
// cached nodes and roots - look-up with loading against releasing and freeing; the lock tables and the
// registries are touched by the GUI thread alone and are not guarded.
// Ownership: the cache owns every node in FNodes (TCachedNodes) and its default node set; node sets,
// workspaces and owned objects register and unregister themselves and are not owned. Replies of the X
// operations belong to the backend and stay valid until its next X operation.
class TBaseDBTree : public IDBTree {
 public:
  TBaseDBTree();
  ~TBaseDBTree() override;
  TBaseDBTree(const TBaseDBTree&) = delete;
  TBaseDBTree& operator=(const TBaseDBTree&) = delete;

  uint32_t LocaleID() const { return FLocaleID; }
  bool RecoveryMode() const { return FRecoveryMode; }
  void SetRecoveryMode(bool value) { FRecoveryMode = value; }
  // The loaded roots, for reading on the GUI thread.
  TNodeList& Roots();
  // The cached nodes, for enumerating them (the cache keeps its own data words).
  const TBucketNodeList& Nodes() const;
  OXNClassInfos& Classes() const;
  OXNTypes& Types() const;
  int NodeTimeOut() const { return FNodeTimeOut; }
  void SetNodeTimeOut(int ticks) { FNodeTimeOut = ticks; }
  TNodeSet* GetDefaultNodeSet() const { return FDefaultNodeSet.get(); }

  // The report of node sets left open at close: made only when ReportOpenNodeSets (by default: a
  // debugger is attached) and given to the sink.
  void SetMessageSink(TDBTreeMessageSink sink) { FMessageSink = std::move(sink); }
  void SetReportOpenNodeSets(bool value) { FReportOpenNodeSets = value; }

  // ---- IDBTree ---------------------------------------------------------------------------------------
  TNode* GetNode(const TGUID& id) override { return GetNode(id, false, false); }
  TNode* LoadNode(const TGUID& id) override { return GetNode(id, false, false); }
  bool Exists(const TGUID& id) override;
  TNode* GetParent(TNode& node, const OXNClass& parentClass, bool throwException) override {
    return GetParent(&node, &parentClass, throwException);
  }
  TNode* GetSectionNode(TNode& parent, const std::string& key, const OXNClass& sectionClass) override {
    return GetSectionNode(&parent, key, &sectionClass);
  }
  void SwapParents(const TGUID& id, const TGUID& oldParent, const TGUID& newParent) override;
  IOXNNodeSet* DefaultNodeSet() override;
  void ApplyUpdates(IOXNNodeSet& nodeSet, bool unlock) override;

  // ---- Finding and loading (not found: OXNNodeNotFoundException unless said otherwise) ----------------
  // The cached node, or one loaded through the backend. With DoNotThrow a node the database does not
  // have gives a new node of that ID held by a registered node set, or nullptr. Stamps the access tick.
  TNode* GetNode(const TGUID& id, bool addReference, bool doNotThrow);
  // The referenced node; nullptr for a nil reference.
  TNode* GetNode(const OXNNodeRef& ref, bool addReference, bool doNotThrow);
  // The cached nodes of IDs in their order (nullptr where a node is not cached), each stamped as a look-up
  // stamps it; nothing is loaded and no reference added. One lock for the lot: the loaders look up a
  // parent's children this way.
  void FindCached(const std::vector<TGUID>& ids, std::vector<TNode*>& nodes);
  // The same for the children of Parent, in their order: the cache remembers a walk that found every child,
  // so walking a loaded node's unchanged children again costs no look-up per child.
  void CachedChildren(const TNode& parent, std::vector<TNode*>& nodes);
  // The node at a "/"-separated key path from the roots, loading the part the cache lacks.
  TNode* GetNode(const std::string& path, bool addReference, bool doNotThrow);
  // The same below Parent; a path beginning with "/" raises OXNException "TBaseDBTree.GetNode: invalid
  // relative path".
  TNode* GetNode(TNode* parent, const std::string& relativePath, bool addReference, bool doNotThrow);
  // From Node itself upwards, the first node of ParentClass (or a descendant; any node when nullptr).
  TNode* GetParent(TNode* node, const OXNClass* parentClass, bool throwException);
  TNode* GetParent(const TGUID& nodeID, const OXNClass* parentClass, bool throwException);

  // Loads when the node is not cached or children are wanted.
  TNode* LoadNode(const TGUID& id, int childrenLevels, std::vector<TNode*>* loadedNodes = nullptr,
                  TGUIDCollection* traversedIDs = nullptr, bool doNotThrow = false);
  void LoadNodes(const std::vector<TGUID>& ids, int childrenLevels, std::vector<TNode*>* loadedNodes = nullptr,
                 TGUIDCollection* notFoundNodes = nullptr, TGUIDCollection* traversedIDs = nullptr,
                 bool doNotCheckNodes = false);
  // The nodes the references name, loaded as by ID (nil references are skipped); a reference reads its
  // node from the cache afterwards.
  void LoadNodes(const std::vector<const OXNNodeRef*>& refs, int childrenLevels,
                 std::vector<TNode*>* loadedNodes = nullptr, TGUIDCollection* notFoundNodes = nullptr,
                 TGUIDCollection* traversedIDs = nullptr);
  // Loads Path (from StartNode when given, whose own key path is sent along); the node it names.
  TNode* LoadNodes(const std::string& path, TNode* startNode, int childrenLevels,
                   std::vector<TNode*>* loadedNodes = nullptr, TGUIDCollection* traversedIDs = nullptr,
                   bool loadAllChildren = false, bool doNotThrow = false);
  void LoadRootNodes(std::vector<TNode*>* loadedNodes = nullptr, int childrenLevels = 0,
                     TGUIDCollection* traversedIDs = nullptr);
  // Fetches a BLOB field's stored content; nothing when it is loaded.
  void LoadBlobField(TMemBuffer& field);

  // ---- Registrations (Registration.h) --------------------------------------------------------------------
  // Node sets (each registers itself while it lives), workspaces and database windows, each once: adding
  // a registered object again keeps its place and hands its registration to the new handle. The handle
  // removes the registration when destroyed; it may outlive the tree (it then does nothing). The Remove
  // calls take an object out at once, whatever handle it has.
  TRegistration AddNodeSet(TNodeSet* nodeSet);
  void RemoveNodeSet(TNodeSet* nodeSet);
  TNodeSet* GetNodeSet(int index) const { return FNodeSets.At(static_cast<size_t>(index)); }
  int NodeSetsCount() const { return static_cast<int>(FNodeSets.Size()); }
  TRegistration AddWorkSpace(IWorkSpace* workSpace);
  void RemoveWorkSpace(IWorkSpace* workSpace);
  IWorkSpace* GetWorkSpace(int index) const { return FWorkSpaces.At(static_cast<size_t>(index)); }
  int WorkSpacesCount() const { return static_cast<int>(FWorkSpaces.Size()); }
  // ---- Workspaces (nodesets/WorkSpaceHost.h) --------------------------------------------------------------
  // A published workspace registered here is the tree's to free: at its last reference given back, or when
  // the tree closes its cache with the workspace still registered. The look-ups hand out counted references
  // (TWorkSpaceRef), which give themselves back.
  // The first registered, published workspace of the class whose space ID is SpaceID (any when empty),
  // with a reference added; an empty handle when none.
  TWorkSpaceRef GetWorkSpace(const TWorkSpaceClass& spaceClass, const std::string& spaceID);
  // A database-bound class: GetWorkSpace (class). Otherwise the first open, published, non-root workspace of
  // the class on ParentID with a reference added, or a new one of the class opened on it.
  TWorkSpaceRef GetWorkSpace(const TWorkSpaceClass& spaceClass, const TGUID& parentID);
  // A database-bound class: its open, published root workspace with a reference added, or a new one opened.
  // Other classes: EWSException "TBaseDBTree.GetWorkSpace: workspace is object binded.".
  TWorkSpaceRef GetWorkSpace(const TWorkSpaceClass& spaceClass);
  // A new workspace of the class opened on ParentID (the root when nullptr), whatever this tree holds
  // already, handed out with its one reference. A class that does not publish itself gives a workspace the
  // tree does not keep: the handle owns it. Errors of opening pass on (the new workspace is freed).
  TWorkSpaceRef OpenNewWorkSpace(const TWorkSpaceClass& spaceClass, const TGUID* parentID);
  // The first open, non-root workspace on ParentID; nullptr when none.
  IWorkSpace* GetSpaceByParent(const TGUID& parentID);
  // The open, non-root database workspace that opened Tree; nullptr when none.
  IWorkSpace* GetDBSpace(const TBaseDBTree* tree);
  TRegistration AddDBOwned(IDBOwned* owned);
  void RemoveDBOwned(IDBOwned* owned);
  IDBOwned* GetDBOwned(int index) const { return FDBChilds.At(static_cast<size_t>(index)); }
  int DBOwnedCount() const { return static_cast<int>(FDBChilds.Size()); }
  void ClearDBOwnedList() { FDBChilds.Clear(); }
  // From the last owned object to the first: DatabaseClosed (Unexpected), then SetDBOwner (nullptr).
  void SendDBClosedNotification(bool unexpected);

  // ---- Sections ----------------------------------------------------------------------------------------
  // The child of Parent (nullptr: the roots) with that key. A missing section is created through
  // CreateSection.
  TNode* GetSectionNode(TNode* parent, const std::string& key, const OXNClass* sectionClass);
  TNode* GetSectionNode(const TGUID& parentID, const std::string& key, const OXNClass* sectionClass);
  TNode* GetRootSectionNode(const std::string& key, const OXNClass* sectionClass) {
    return GetSectionNode(static_cast<TNode*>(nullptr), key, sectionClass);
  }
  // A new section of SectionClass (TNode when nullptr): at the top or under a stored parent it is applied at
  // once (unlocked) and the cached node is returned; under a new parent it waits in the parent's set's
  // internal node set and is applied with the parent.
  TNode* CreateSection(TNode* parent, const std::string& key, const OXNClass* sectionClass);
  TNode* CreateSection(const TGUID& parentID, const std::string& key, const OXNClass* sectionClass);
  TNode* CreateRootSection(const std::string& key, const OXNClass* sectionClass) {
    return CreateSection(static_cast<TNode*>(nullptr), key, sectionClass);
  }

  // ---- Applying and merging (DBTreeApply.cpp) -----------------------------------------------------------------
  // Sends the sets' new, edited and deleted nodes (with their modified internal sets) to the backend and
  // merges the accepted result into the cache, unlocking the updated nodes when Unlock; then every node set
  // hears what was moved, updated, added and deleted. A refusal (or no reply) cancels every change of the
  // sets passed and raises OXNUpdateFailedException with the database's lists. Nothing when not connected.
  void ApplyUpdates(const std::vector<TNodeSet*>& nodeSets, bool unlock);
  void ApplyUpdates(TNodeSet* nodeSet, bool unlock);
  void ApplyUpdates(TNodeSet* first, TNodeSet* second, bool unlock);
  void ApplyUpdates(TNodeSet* first, TNodeSet* second, TNodeSet* third, bool unlock);
  // Copies every node reachable from Source's roots into this database as new nodes (same IDs, keys and
  // content) and applies them.
  void CopyTree(TBaseDBTree& source);
  // The server's notice of updates made by others: deleted, updated, moved and new nodes merged in order.
  void NodesUpdated(const OXNMessage& message);
  // NodesUpdated for a notice pushed by the server, which no caller can refuse: a notice that cannot be
  // merged is reported through the warnings channel and the nodes it names are read afresh
  // (RefreshNoticeNodes), so the cache never serves them stale. A refresh that fails too is reported.
  void MergeUpdateNotice(const OXNMessage& message);
  // After a notice that could not be merged: every cached node it names (every cached node, when its lists
  // cannot be read) that no one holds leaves the cache, so the next read loads it from the backend; one a
  // set holds takes its content afresh from the backend (the sets hear it updated), or, when the backend no
  // longer has it, leaves the cache as a deleted node does. Nodes with changes of their own are left to
  // their edit, which the backend checks against the stored version.
  void RefreshNoticeNodes(const OXNMessage& message);
  // Tells the sets holding an ancestor named by a notification path of each cached node's class.
  void ProcessNotificationPaths(const std::vector<TGUID>& nodeIDs, TNotificationChangeType changeType);

  // ---- Locks (DBTreeLocks.cpp) ------------------------------------------------------------------------
  void LockNode(const TGUID& id, TNodeSet* nodeSet);
  void LockNode(TNode* node, TNodeSet* nodeSet);
  void LockNode(const TVID& vid, TNodeSet* nodeSet);
  void LockNode(const OXNNodeRef& ref, TNodeSet* nodeSet);  // nothing for a nil reference
  void LockNodes(const std::vector<TGUID>& ids, TNodeSet* nodeSet);
  void LockNodes(const std::vector<TVID>& vids, TNodeSet* nodeSet, bool doNotSendNotifications);
  void UnLockNode(const TGUID& id);
  void UnLockNode(const OXNNodeRef& ref);  // nothing for a nil reference
  void UnLockNodes(const std::vector<TGUID>& ids, bool doNotSendNotifications = false, bool doNotCheck = false);
  void UnLockNodes(TNodeSet* nodeSet, bool doNotSendNotifications = false);
  void UnLockAllNodes();
  bool IsLocked(const TGUID& id) { return XIsLocked(id); }
  // Whether ID is locked: here (IsLocal, with the node set) or by another process (with its names).
  bool GetLockDetails(const TGUID& id, bool& isLocal, TNodeSet*& nodeSet, std::string& userName,
                      std::string& systemName) {
    return XGetLockDetails(id, isLocal, nodeSet, userName, systemName);
  }
  // The node set that holds ID's local lock, nullptr when none.
  TNodeSet* LocalLockHolder(const TGUID& id) const;
  const std::list<TLocalLock>& LockedNodes() const { return FLockedNodes; }
  const std::vector<TRemoteLock>& RemoteLocks() const { return FRemoteLocks; }
  // The server's notice of locks taken and released by others.
  void NodesLocked(const OXNMessage& message);

  // ---- References and freeing --------------------------------------------------------------------------
  void Release(const TGUID& id);
  void Release(TNode* node);
  // The cached node's reference count, -1 when not cached.
  int GetRefCount(const TGUID& id);
  void FreeNode(const TGUID& id, bool skipTest = false);
  // Frees the nodes that may go (unless SkipTest): cached, stored, unmodified, not deleted, unreferenced,
  // idle longer than NodeTimeOut, not locked here. The backend is told first.
  void FreeNodes(const std::vector<TGUID>& ids, bool skipTest = false);
  void FreeAllNodes();
  // Drops cached nodes and their links without telling the backend. REQUIRES: no node set holds them.
  void RemoveNode(const TGUID& id);
  void RemoveNodes(const std::vector<TGUID>& ids);

  // ---- Moving and copying ----------------------------------------------------------------------------------
  void MoveNode(const TGUID& id, const TGUID& oldParent, const TGUID& newParent);
  // Copies Source's content into Dest (Dest reads with its reading flag set).
  void CopyNode(TNode* source, TNode* dest, bool withChildren);
  // A new object of Node's class with the same content and children, not a clone, same loaded flag; the
  // caller owns it.
  std::unique_ptr<TNode> CreateNode(TNode* node);

  bool Connected() { return XConnected(); }
  void GetServerVersion(int& major, int& minor) { XGetServerVersion(major, minor); }

  // ---- The backend ----------------------------------------------------------------------------------------
  // Replies are owned by the backend (valid until its next X operation); nullptr: none.
  virtual OXNMessage* XLoadNodes(const std::vector<TGUID>& ids, const OXNParams* params);
  virtual OXNMessage* XLoadRootNodes(const OXNParams* params);
  virtual OXNMessage* XLoadBlobField(const OXNParams& params);
  virtual OXNMessage* XLoadNodes(const std::string& path, const OXNParams& params);
  virtual void XFreeNodes(const std::vector<TGUID>& ids);
  virtual OXNMessage* XLockNodes(const std::vector<TVID>& vids);
  virtual OXNMessage* XUnlockNodes(const std::vector<TGUID>& ids);
  virtual OXNMessage* XApplyUpdates(TDataPacket& packet, bool unlock);
  virtual OXNMessage* XApplyUpdates(OXNMessage& message);
  virtual bool XIsLocked(const TGUID& id);
  virtual bool XConnected() { return true; }
  virtual void XGetServerVersion(int& major, int& minor);
  virtual void AddRemoteLock(const TGUID& id, const std::string& userName, const std::string& systemName);
  virtual void RemoveRemoteLock(const TGUID& id, const std::string& userName, const std::string& systemName,
                                bool doNotNotify);
  virtual bool XGetLockDetails(const TGUID& id, bool& isLocal, TNodeSet*& nodeSet, std::string& userName,
                               std::string& systemName);

 protected:
  // Frees the cache and reports node sets left open; the backends call it from their destructors before
  // they give their storage back. Runs once.
  void DestroyCache();
  // The database closes under the cache, which stays: every registered set lets go of its nodes while they
  // still exist (changes not applied are dropped) and stays registered, empty; the lock tables, which were
  // the closed database's, are emptied; then every cached node is freed. The backend is not called. A
  // backend calls it before it gives its storage back.
  void CloseCache();
  // Whether ID is cached (no access stamp, no loading).
  bool IsCached(const TGUID& id) const;

 private:
  friend class TDBTreeBlobLoader;
  friend class TWorkSpaceRef;

  // Drops a reference (TWorkSpaceRef gives its own back through it); at none the workspace leaves the list
  // and is freed. IWorkSpace::Release's refusal passes on.
  void ReleaseWorkSpace(IWorkSpace* workSpace);
  // A reference to the registered, published Space, whose count the caller has raised.
  TWorkSpaceRef RefTo(IWorkSpace* space);

  // Loading helpers.
  TNode* FindNewNode(const TGUID& id);
  std::unique_ptr<TNode> MakeNodeFromPacket(TDataPacket& packet, const char* unregisteredText);
  TNode* AddToCache(std::unique_ptr<TNode> node) KV_REQUIRES(*FLockFreeingCS);
  // Which parentless nodes of a reply join the roots: none, the newly cached ones, or all of them.
  enum class TReplyRoots { None, NewNodes, AllNodes };
  // Caches every node of a load reply not cached yet (made by its class, UnregisteredText + the class id
  // when the class is unknown) and lists the reply's nodes in LoadedNodes when given.
  void CacheReplyNodes(TDataPacket& packet, const char* unregisteredText, TReplyRoots roots,
                       std::vector<TNode*>* loadedNodes) KV_REQUIRES(*FLockFreeingCS);
  TNode* WalkPath(TNode* start, const std::vector<std::string>& keys, bool doNotThrow) KV_REQUIRES(*FLockFreeingCS);
  // The BLOB fetch itself, for the engine's BLOB loader (the field is already marked loaded then).
  void DoLoadBlobField(TMemBuffer& field);
  // Applying.
  void WriteUpdateRecord(TDataPacket& packet, TNode* node);
  std::unique_ptr<TNode> MakeStoredNode(TNode* node, TDateTime storedAt);

  // Locks.
  void AddLocalLock(const TGUID& id, TNodeSet* nodeSet);
  void RemoveLocalLock(const TGUID& id);
  // RemoveLocalLock for each of IDs (a repeated or unknown ID is skipped); when they are every lock the
  // table holds, as after an apply that unlocks all it edited, the index is emptied at once rather than
  // entry by entry.
  void RemoveLocalLocks(const std::vector<TGUID>& ids);
  // The local lock table's entry of ID; FLockedNodes.end() when this process holds no lock on it.
  std::list<TLocalLock>::iterator LocalLockEntry(const TGUID& id);
  void NotifyLocked(const TGUID& id, const std::string& systemName, const std::string& userName);
  void NotifyUnlocked(const TGUID& id, const std::string& systemName, const std::string& userName);
  // Whether any registered set has lock observers or data links (TNodeSet::WatchesLocks).
  bool AnySetWatchesLocks() const;
  // NotifyUnlocked of each ID in order; nothing at all when no set watches locks.
  void NotifyUnlocked(const std::vector<TGUID>& ids, const std::string& systemName, const std::string& userName);

  void UnlinkFromParent(TNode* node) KV_REQUIRES(*FLockFreeingCS);
  // The registered node sets now, for notices whose receivers may come and go; whether one still is.
  std::vector<TNodeSet*> NodeSetsNow() const { return FNodeSets.Items(); }
  bool IsRegistered(const TNodeSet* nodeSet) const {
    return FNodeSets.FindIf([nodeSet](const TNodeSet* s) { return s == nodeSet; }) >= 0;
  }

  uint32_t FLocaleID;
  std::unique_ptr<TGUIDCollection> FLoadNodeIDs, FNodesToLoad, FNodesToFree, FNodesCanBeFree;
  std::unique_ptr<TDataPacket> FReceivedNodes;  // 65536 bytes to start with
  int FLoadDepth = 0;  // nested loads (a node class loading while it is made) use their own packet
  std::unique_ptr<TMemBuffer> FBlobField;
  std::unique_ptr<TNodeSet> FDefaultNodeSet;
  // The local lock table in the order the locks were taken (unlocking a set's nodes goes in that order),
  // with the entry of each ID beside it: every lock test of an edit or an apply is a hashed look-up.
  std::list<TLocalLock> FLockedNodes;
  TFlatKeyMap<TGUID, std::list<TLocalLock>::iterator> FLockIndex;
  std::vector<TRemoteLock> FRemoteLocks;
  bool FRecoveryMode = false;
  std::unique_ptr<TMRSWLock> FLockFreeingCS;
  std::unique_ptr<TNodeList> FRoots KV_PT_GUARDED_BY(*FLockFreeingCS);
  std::unique_ptr<TCachedNodes> FNodes KV_PT_GUARDED_BY(*FLockFreeingCS);
  TRegistry<TNodeSet*> FNodeSets;
  TRegistry<IWorkSpace*> FWorkSpaces;
  TRegistry<IDBOwned*> FDBChilds;
  int FNodeTimeOut = 600;
  std::unique_ptr<TDataPacket> FDp;  // 16384 bytes to start with
  // The update packet of the last apply, kept (cleared, while small) for the next: an apply of one node
  // would otherwise allocate a fresh buffer. An apply takes it out, so an apply within an apply makes its own.
  std::unique_ptr<TDataPacket> FApplyPacket;
  size_t FLastApplyPacketLen = 0;  // the bytes the last apply's packet held
  TDBTreeMessageSink FMessageSink;
  bool FReportOpenNodeSets;
  bool FDestroyed = false;
  // Watched by the workspace handles: gone once the cache is destroyed, when the tree has freed its
  // published workspaces and a handle must no longer give a reference back.
  std::shared_ptr<const void> FWorkSpacesAlive = std::make_shared<char>(0);
};

}  // namespace kv
