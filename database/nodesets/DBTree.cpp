// The node cache: construction and destruction, finding and loading nodes, BLOB fields, registrations,
// sections, references, freeing, moving and copying cached nodes.
#include "nodesets/DBTree.h"

#include <algorithm>

#include "core/Formats.h"
#include "core/Warnings.h"
#include "engine/DataPacket.h"
#include "engine/Engine.h"
#include "engine/GUIDCollection.h"
#include "engine/MRSWLock.h"
#include "engine/MemBuffer.h"
#include "engine/Node.h"
#include "engine/NodeLists.h"
#include "engine/NodeRef.h"
#include "engine/OXNClassInfo.h"
#include "engine/OXNExcept.h"
#include "engine/OXNMessage.h"
#include "engine/OXNParams.h"
#include "engine/OXNTypes.h"
#include "engine/ObjectPool.h"
#include "nodesets/CachedNodes.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetFilters.h"
#include "nodesets/WorkSpaceHost.h"
#include "vx/VXAnsiStrings.h"

namespace kv {

// The engine reaches BLOB contents through one process-wide loader; every tree is served by this one,
// which hands the field to the tree it belongs to.
class TDBTreeBlobLoader : public IBlobFieldLoader {
 public:
  // The engine calls this with the tree that owns the field's node. Only a TBaseDBTree has storage
  // to ask, so the downcast decides between a real fetch and empty contents.
  void LoadBlobField(IDBTree& tree, TMemBuffer& field) override {
    auto* dbTree = dynamic_cast<TBaseDBTree*>(&tree);
    if (!dbTree) {  // a node of something that is not a node cache has nothing stored
      // The field gets zero bytes, so the engine's request still ends with the field holding data.
      field.LoadData(nullptr, 0);
      return;
    }
    // The tree takes its own lock and asks its backend; see DoLoadBlobField.
    dbTree->DoLoadBlobField(field);
  }
};

namespace {

// One loader object serves every tree, since it has no fields of its own. Which tree a request
// goes to comes only from the tree passed in.
TDBTreeBlobLoader gBlobLoader;
// The trees open in the process (any thread may open one) and the install of the loader the first one made.
TMutex gBlobLoaderMutex;
// Counts the live TBaseDBTree objects. The constructor installs the loader when the count goes
// from 0 to 1, and the destructor resets the install when it falls back to 0, so the loader stays
// installed exactly while some tree exists.
int gTreeCount KV_GUARDED_BY(gBlobLoaderMutex) = 0;
// The loader installed while any tree exists.
TScopedInstall<IBlobFieldLoader*> gLoaderInstall KV_GUARDED_BY(gBlobLoaderMutex);

// The Polish locale: the program's collation and formats are fixed to it.
constexpr uint32_t kPolishLocaleID = 0x0415;

// The text of a not-found error after a load by ID. It is shared by GetNode and the ID-list
// LoadNodes.
constexpr const char* kNodeNotFoundText = "TBaseDBTree.LoadNodes: węzeł nie odnaleziony.";

// Splits a path on '/'. For example, "a/b/c" gives the keys a, b and c, which WalkPath matches one
// level at a time.
std::vector<std::string> SplitKeyPath(const std::string& path) {
  TVXAnsiStringList list;
  VXAnsiStrings::SplitByChar(path, '/', &list);
  std::vector<std::string> keys;
  // The key count is known from the split list, so the vector is sized once.
  keys.reserve(static_cast<size_t>(list.Count()));
  for (int i = 0; i < list.Count(); ++i) keys.push_back(list.Strings(i));
  return keys;
}

}  // namespace

// Every owned helper is made in the initialiser list. This includes the cached-node store built on
// this tree, so all of them exist before the body makes the default node set.
TBaseDBTree::TBaseDBTree()
    : FLocaleID(kPolishLocaleID),
      FLoadNodeIDs(std::make_unique<TGUIDCollection>()),
      FNodesToLoad(std::make_unique<TGUIDCollection>()),
      FNodesToFree(std::make_unique<TGUIDCollection>()),
      FNodesCanBeFree(std::make_unique<TGUIDCollection>()),
      FReceivedNodes(std::make_unique<TDataPacket>(65536)),
      FBlobField(std::make_unique<TMemBuffer>()),
      FLockFreeingCS(std::make_unique<TMRSWLock>(TMRSWPreference::Equal)),
      FRoots(std::make_unique<TNodeList>(nullptr, false)),
      FNodes(std::make_unique<TCachedNodes>(this)),
      FDp(std::make_unique<TDataPacket>(16384)),
      FReportOpenNodeSets(IsDebuggerAttached()) {
  {
    // The count and the install are shared by all threads that open trees, so both change only
    // under the mutex.
    TMutexLock lock(gBlobLoaderMutex);
    // The post-increment compares the old count, so only the tree that finds zero installs the
    // loader.
    if (gTreeCount++ == 0) gLoaderInstall = InstallBlobFieldLoader(&gBlobLoader);
  }
  // The default set is made last, once every member and the loader exist. Automatic synchronising
  // is switched off for it.
  FDefaultNodeSet = std::make_unique<TNodeSet>(this);
  FDefaultNodeSet->SetContextString("TBaseDBTree.Create FDefaultNodeSet");
  FDefaultNodeSet->SetAutoSynchronize(false);
}

TBaseDBTree::~TBaseDBTree() {
  // The cache is torn down before the count drops. The BLOB loader therefore stays installed while
  // workspaces, node sets and nodes are freed.
  DestroyCache();
  TMutexLock lock(gBlobLoaderMutex);
  // The last tree to go removes the process-wide install.
  if (--gTreeCount == 0) gLoaderInstall.Reset();
}

void TBaseDBTree::DestroyCache() {
  // The flag makes teardown happen once. A later call, such as the destructor's after an earlier
  // explicit call, returns at once.
  if (FDestroyed) return;
  FDestroyed = true;
  // Published workspaces still registered are the tree's: they close (freeing their node sets) while the
  // cache stands. A workspace may free others (its sub-workspaces) as it goes; the handles it holds on this
  // tree give nothing back from now on (the loop frees what they referred to).
  FWorkSpacesAlive.reset();
  // Before this loop, FWorkSpacesAlive was reset, which expires every TWorkSpaceRef's weak link.
  // Handles released after this point therefore skip ReleaseWorkSpace. The last entry is erased
  // before it is deleted, and Size is read again each round, because deleting one workspace may
  // remove others from the registry.
  while (!FWorkSpaces.Empty()) {
    IWorkSpace* space = FWorkSpaces.At(FWorkSpaces.Size() - 1);
    FWorkSpaces.Erase(FWorkSpaces.Size() - 1);
    // The tree owns each registered published workspace (see OpenNewWorkSpace), so deleting it
    // here is its final release.
    delete space;
  }
  // The default set goes before the nodes it refers to, and every set still open forgets this tree while
  // its shared nodes still exist: none of them touches a freed node or the tree afterwards.
  FDefaultNodeSet.reset();
  // The report is only built when a debugger was attached at construction (FReportOpenNodeSets)
  // and a message sink is set.
  if (!FNodeSets.Empty() && FReportOpenNodeSets && FMessageSink) {
    // Built by appending: GCC 12 reports a false -Wrestrict overlap on "literal" + std::string&& when it is
    // inlined in an optimised build.
    std::string text = "TBaseDBTree.Destroy: ";
    // For example, with two sets left the text starts "TBaseDBTree.Destroy: 2 nodeset(s) not
    // freed:", followed by one numbered line per set.
    text += IntToStr(static_cast<int64_t>(FNodeSets.Size()));
    text += " nodeset(s) not freed: ";
    for (size_t i = 0; i < FNodeSets.Size(); ++i) {
      const TNodeSet* set = FNodeSets.At(i);
      text += "\n ";
      text += IntToStr(static_cast<int64_t>(i + 1));
      text += ": ";
      bool info = false;
      // Each line names the set's context string and its class filter, when present. A set with
      // neither gets "NO INFO".
      if (!set->ContextString().empty()) {
        text += "Context: ";
        text += set->ContextString();
        info = true;
      }
      if (set->Filters().ClassFilter()) {
        text += "ClassFilter: ";
        text += set->Filters().ClassFilter()->ClassName();
        info = true;
      }
      if (!info) text += "NO INFO";
    }
    // The whole report goes to the sink as one message in the "Error" category.
    FMessageSink("Error", text);
  }
  // Each open set is told before FreeAllNodes runs, while the nodes it shares still exist.
  for (TNodeSet* set : NodeSetsNow()) set->TreeDestroyed();
  // The registry is emptied so that nothing later in teardown reaches a set that has already
  // forgotten the tree.
  FNodeSets.Clear();
  // Nodes go last: every workspace, set and the default set that referred to them is gone or
  // detached by now.
  FreeAllNodes();
}

// Unlike DestroyCache, this leaves the tree, its workspaces and its registered sets in place. It
// clears the lock bookkeeping and the cached nodes, so that loads after a reopen start from an
// empty cache.
void TBaseDBTree::CloseCache() {
  // Workspaces stay open on the tree: their sets are among the registered ones. A set is skipped when it
  // has gone meanwhile.
  for (TNodeSet* set : NodeSetsNow())
    if (IsRegistered(set)) set->DatabaseClosed();
  FLockedNodes.clear();
  FLockIndex.reset(0);
  FRemoteLocks.clear();
  // The lock lists are cleared before the nodes they name are freed.
  FreeAllNodes();
}

// Class and type information comes from the process-wide registries, not from the tree.
OXNClassInfos& TBaseDBTree::Classes() const { return GetOXNClassInfos(); }

OXNTypes& TBaseDBTree::Types() const { return GetOXNTypes(); }

// A write guard is taken even for a look-up, because a hit in the cache stamps the node's last
// access.
bool TBaseDBTree::IsCached(const TGUID& id) const {
  TWriteGuard guard(*FLockFreeingCS);
  return FNodes->Get(id) != nullptr;
}

// The guard covers only fetching the reference. The caller reads the list after the guard is
// released.
TNodeList& TBaseDBTree::Roots() {
  TWriteGuard guard(*FLockFreeingCS);
  return *FRoots;
}

// The list itself is read by its caller afterwards, on the GUI thread like every user of the cache.
const TBucketNodeList& TBaseDBTree::Nodes() const {
  // The same applies here: only the fetch of the list is under the guard.
  TWriteGuard guard(*FLockFreeingCS);
  return FNodes->List();
}

// ---- finding ------------------------------------------------------------------------------------------------

TNode* TBaseDBTree::GetNode(const TGUID& id, bool addReference, bool doNotThrow) {
  // This gets its result in three stages: a cache hit, a single-ID load from the backend, and,
  // without throwing, a search of the node sets for a node that exists only there.
  TWriteGuard guard(*FLockFreeingCS);
  TNode* node = FNodes->Get(id);
  if (!node) {
    if (doNotThrow) {
      TGUIDCollection notFound;
      // Passing a collection makes LoadNodes send IgnoreNodeNotFound. The backend then lists
      // missing IDs instead of answering NodeNotFound, and the miss is handled on the next lines.
      LoadNodes({id}, 0, nullptr, &notFound);
      node = FNodes->Get(id);
      // A node that has never been stored lives only in some node set; FindNewNode searches those.
      if (!node) return FindNewNode(id);
    } else {
      // On this path a NodeNotFound reply already throws inside LoadNodes. The check below covers
      // a reply that succeeded without the node.
      LoadNodes({id}, 0);
      node = FNodes->Get(id);
      if (!node) throw OXNNodeNotFoundException(kNodeNotFoundText);
    }
  }
  // The node is stamped as used. With addReference the caller holds one reference and must give it
  // back through Release, which FreeNodes' test depends on.
  node->Touch();
  if (addReference) node->AddRef();
  return node;
}

void TBaseDBTree::FindCached(const std::vector<TGUID>& ids, std::vector<TNode*>& nodes) {
  TWriteGuard guard(*FLockFreeingCS);
  // The result always has one entry per ID, in order, with nullptr for an uncached node. Nothing
  // is loaded here.
  nodes.resize(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) nodes[i] = FNodes->Get(ids[i]);  // the look-up stamps the node
}

void TBaseDBTree::CachedChildren(const TNode& parent, std::vector<TNode*>& nodes) {
  TWriteGuard guard(*FLockFreeingCS);
  // A parent with no child list gives an empty result. Otherwise the store's remembered walk may
  // answer without a look-up per child.
  if (const TNodeList* children = parent.Children()) FNodes->Children(*children, nodes);
  else nodes.clear();
}

// Searches each registered node set for a node that has not been stored yet.
TNode* TBaseDBTree::FindNewNode(const TGUID& id) {
  for (TNodeSet* set : NodeSetsNow()) {
    TNode* node = set->AllNodes().GetNode(id);
    if (!node) continue;
    // Every loaded node is expected to be in the cache. A loaded node found only in a set breaks
    // that rule, so it is reported by throwing rather than returned.
    if (node->Loaded()) throw OXNException("TBaseDBTree.FindNewNode: loaded node not in tree !!!");
    return node;
  }
  return nullptr;
}

TNode* TBaseDBTree::GetNode(const OXNNodeRef& ref, bool addReference, bool doNotThrow) {
  // A nil reference gives nullptr without a look-up, whatever doNotThrow says.
  return ref.IsNil() ? nullptr : GetNode(ref.ID(), addReference, doNotThrow);
}

// This may load from the backend and search the node sets. A missing node gives false rather than
// an exception.
bool TBaseDBTree::Exists(const TGUID& id) { return GetNode(id, false, true) != nullptr; }

TNode* TBaseDBTree::GetNode(const std::string& path, bool addReference, bool doNotThrow) {
  TWriteGuard guard(*FLockFreeingCS);
  // An absolute path starts the walk at the cached roots.
  TNode* node = WalkPath(nullptr, SplitKeyPath(path), doNotThrow);
  if (node) {
    node->Touch();
    if (addReference) node->AddRef();
  }
  return node;
}

TNode* TBaseDBTree::GetNode(TNode* parent, const std::string& relativePath, bool addReference, bool doNotThrow) {
  // A relative path may not start with '/'; "/a" is rejected, for example. With no parent, a
  // relative path is walked from the roots like an absolute one.
  if (!relativePath.empty() && relativePath.front() == '/')
    throw OXNException("TBaseDBTree.GetNode: invalid relative path");
  if (!parent) return GetNode(relativePath, addReference, doNotThrow);
  TWriteGuard guard(*FLockFreeingCS);
  TNode* node = WalkPath(parent, SplitKeyPath(relativePath), doNotThrow);
  if (node) {
    node->Touch();
    if (addReference) node->AddRef();
  }
  return node;
}

// Walks the cached roots (or Start's cached children) key by key; where the cache has no match, the rest
// of the path is loaded from the backend starting at the deepest node found.
TNode* TBaseDBTree::WalkPath(TNode* start, const std::vector<std::string>& keys, bool doNotThrow) {
  // With no keys, the walk stays at Start. Without a Start there is nothing to return.
  if (keys.empty()) {
    if (start) return start;
    if (doNotThrow) return nullptr;
    throw OXNNodeNotFoundException("TBaseDBTree.LoadNodes: node not found.");
  }
  TNode* current = start;
  // Each level matches one key, first among the roots when there is no current node, then among
  // the current node's cached children.
  for (size_t level = 0; level < keys.size(); ++level) {
    TNode* next = nullptr;
    if (!current) {
      // The roots are scanned in order, and the first root with the key wins.
      for (int i = 0; i < FRoots->Count() && !next; ++i) {
        TNode* root = FRoots->GetNode(i);
        if (root && root->Key() == keys[level]) next = root;
      }
    } else if (TNodeList* children = current->Children()) {
      for (int i = 0; i < children->Count() && !next; ++i) {
        // Only cached children can match here, and each look-up stamps the child. An uncached
        // child with the key is found by the load below.
        TNode* child = FNodes->Get(children->GetNodeRef(i).ID);
        if (child && child->Key() == keys[level]) next = child;
      }
    }
    // For example, with keys {a, b, c} where a and b are cached but c is not, level 2 fails. The
    // remaining path "c" is then loaded starting from b.
    if (!next) {
      std::string rest;
      // The remaining keys are joined again with '/' to form a path relative to the current node.
      for (size_t i = level; i < keys.size(); ++i) rest += (rest.empty() ? "" : "/") + keys[i];
      return LoadNodes(rest, current, 0, nullptr, nullptr, false, doNotThrow);
    }
    current = next;
  }
  return current;
}

// The walk starts at the node itself, so with a null parentClass, or when the node itself has the
// class, the node itself is returned.
TNode* TBaseDBTree::GetParent(TNode* node, const OXNClass* parentClass, bool throwException) {
  for (TNode* n = node; n; n = n->Parent()) {
    if (!parentClass || n->ClassType().InheritsFrom(*parentClass)) return n;
  }
  // Reached when no node up to the top of the parent chain inherits from the class, or when the
  // node is null.
  if (throwException) throw OXNException("TBaseDBTree.GetParent: rodzic nie odnaleziony.");
  return nullptr;
}

TNode* TBaseDBTree::GetParent(const TGUID& nodeID, const OXNClass* parentClass, bool throwException) {
  // The ID is looked up with throwing on, so a missing node throws not-found before any parent is
  // searched.
  return GetParent(GetNode(nodeID, false, false), parentClass, throwException);
}

// ---- loading ------------------------------------------------------------------------------------------------

TNode* TBaseDBTree::LoadNode(const TGUID& id, int childrenLevels, std::vector<TNode*>* loadedNodes,
                             TGUIDCollection* traversedIDs, bool doNotThrow) {
  TWriteGuard guard(*FLockFreeingCS);
  TNode* node = FNodes->Get(id);
  // With childrenLevels not 0 the backend is always asked, even for a cached node, so that its
  // descendants down to that depth get loaded.
  if (!node || childrenLevels != 0) {
    TGUIDCollection notFound;
    // doNotCheckNodes is true, so the ID is sent as is. The not-found collection keeps the backend
    // from answering NodeNotFound.
    LoadNodes({id}, childrenLevels, loadedNodes, &notFound, traversedIDs, true);
    node = FNodes->Get(id);
  }
  if (!node && !doNotThrow) throw OXNNodeNotFoundException("TBaseDBTree.LoadNode: node not found.");
  return node;
}

std::unique_ptr<TNode> TBaseDBTree::MakeNodeFromPacket(TDataPacket& packet, const char* unregisteredText) {
  // The class id is read from the header of the node the packet has open.
  const int32_t classID = packet.OpenedNode()->ClassID;
  const OXNClass* cls = nullptr;
  try {
    cls = &GetOXNClassInfos().GetClassInfo(classID).Class();
  } catch (const Exception&) {
    // The registry's own error names no class id: the cache's text does.
    throw OXNException(std::string(unregisteredText) + IntToStr(classID));
  }
  // The raw node returned by TNode::Load is owned at once, so an exception in a later step still
  // frees it.
  return std::unique_ptr<TNode>(TNode::Load(*cls, this, false, packet));
}

// The node is stamped before it goes in, so a new node starts as just used rather than as free to
// drop. Add requires the ID not to be cached yet; every caller checks with Get first.
TNode* TBaseDBTree::AddToCache(std::unique_ptr<TNode> node) {
  node->Touch();
  return FNodes->Add(std::move(node));
}

void TBaseDBTree::CacheReplyNodes(TDataPacket& packet, const char* unregisteredText, TReplyRoots roots,
                                  std::vector<TNode*>* loadedNodes) {
  // A node that is already cached keeps its cached object. Only IDs missing from the cache are
  // built from the packet.
  for (const TGUID* id = packet.OpenFirstNode(); id; id = packet.OpenNextNode()) {
    TNode* node = FNodes->Get(*id);
    const bool isNew = node == nullptr;
    if (isNew) node = AddToCache(MakeNodeFromPacket(packet, unregisteredText));
    // None never adds roots, AllNodes considers every node in the reply, and NewNodes considers
    // only nodes created here. For example, with NewNodes, an already-cached parentless node is
    // left as it is.
    const bool rootsTakeIt = roots == TReplyRoots::AllNodes || (roots == TReplyRoots::NewNodes && isNew);
    // Only parentless nodes become roots, and the index check keeps a node from being listed
    // twice.
    if (rootsTakeIt && !node->HasParent() && FRoots->GetIndex(node->ID()) < 0) FRoots->AddNode(node);
    // The caller gets every node of the reply, new or already cached, in packet order.
    if (loadedNodes) loadedNodes->push_back(node);
  }
}

namespace {

// The packet a reply is read into: the tree's own one, or a pooled one while a load runs inside another.
class TReplyPacket {
 public:
  // The depth counter is shared with the tree. At depth 0 the tree's own packet is used, and the
  // counter becomes 1. A nested load finds 1 and takes a pooled packet, so the outer reply being
  // read is not overwritten.
  TReplyPacket(TDataPacket& own, int& depth) : FDepth(depth) {
    if (FDepth++ == 0) {
      FPacket = &own;
    } else {
      FPooled = DataPacketPool().Get("TBaseDBTree.LoadNodes");
      FPacket = FPooled;
    }
  }
  // The pooled packet goes back and the depth drops on every exit, exceptions included, so the
  // next outermost load uses the tree's packet again.
  ~TReplyPacket() {
    if (FPooled) DataPacketPool().Release(FPooled);
    --FDepth;
  }
  TDataPacket& operator*() { return *FPacket; }

 private:
  int& FDepth;
  TDataPacket* FPacket = nullptr;
  TDataPacket* FPooled = nullptr;
};

// A failed load's text followed by the reply's own description (the storage's damage text names the file
// and the page), so that the cause reaches the user and the log rather than a bare "loading failed".
std::string FailedLoadText(const char* text, const OXNMessage& reply) {
  // For example, text "X" and description "Y" give "X Y". An empty description gives just "X".
  std::string description = reply.ErrorDescription();
  return description.empty() ? std::string(text) : std::string(text) + " " + description;
}

int32_t RequireNodesCount(const OXNParams& params) {
  // Each load calls this before it reads the Nodes packet, so a reply without an integer
  // NodesCount is rejected before any node is cached.
  if (!params.Exists("NodesCount")) throw OXNException("TDBParams.GetInteger: parametr nie istnieje.");
  if (params.ValueType("NodesCount") != ftInteger) throw OXNException("TDBParams.GetInteger: błędny typ parametru.");
  return params.GetInteger("NodesCount");
}

}  // namespace

void TBaseDBTree::LoadNodes(const std::vector<TGUID>& ids, int childrenLevels, std::vector<TNode*>* loadedNodes,
                            TGUIDCollection* notFoundNodes, TGUIDCollection* traversedIDs, bool doNotCheckNodes) {
  TWriteGuard guard(*FLockFreeingCS);
  OXNParams params;
  // ChildrenLevels, IgnoreNodeNotFound and GiveTraversedIDs are only sent when wanted. SkipBLOBs
  // is always sent, so BLOB contents come later, field by field, through DoLoadBlobField.
  if (childrenLevels != 0) params.AddInteger("ChildrenLevels", childrenLevels);
  if (notFoundNodes) params.AddBoolean("IgnoreNodeNotFound", true);
  if (traversedIDs) params.AddBoolean("GiveTraversedIDs", true);
  params.AddBoolean("SkipBLOBs", true);

  std::vector<TGUID> request;
  // For example, with ids {A, B} where A is cached, the request is {B} and traversedIDs gets A.
  // With children wanted or checks off, every ID is sent, cached or not.
  if (doNotCheckNodes || childrenLevels != 0) {
    request = ids;
  } else {
    for (const TGUID& id : ids) {
      if (FNodes->Get(id)) {
        if (traversedIDs) traversedIDs->Add(id);
      } else {
        request.push_back(id);
      }
    }
  }
  // When every ID is cached, or the list is empty, the backend is not called.
  if (request.empty()) return;

  OXNMessage* reply = XLoadNodes(request, params.Count() > 0 ? &params : nullptr);
  // The base backend returns nullptr from every call, so on a plain TBaseDBTree every load ends
  // here.
  if (!reply) throw OXNInternalErrorException("TBaseDBTree.LoadNodes: błąd ładowania danych.");
  if (reply->Code() == OXNReply::NodeNotFound) throw OXNNodeNotFoundException(kNodeNotFoundText);
  if (reply->Code() != OXNReply::OK) {
    throw OXNInternalErrorException(FailedLoadText("TBaseDBTree.LoadNodes: błąd ładowania danych.", *reply));
  }
  const OXNParams& out = reply->Params();
  // Only the check matters here; the count itself is not used.
  RequireNodesCount(out);
  // The packet is acquired only after the reply has passed every check.
  TReplyPacket packet(*FReceivedNodes, FLoadDepth);
  OXN::GetDataPacket(out, "Nodes", *packet);
  if (notFoundNodes && out.Exists("NotFoundNodes")) out.GetGUIDCollection("NotFoundNodes", *notFoundNodes);
  if (traversedIDs && out.Exists("TraversedIDs")) out.GetGUIDCollection("TraversedIDs", *traversedIDs);

  // Nodes loaded by ID never join the roots here.
  CacheReplyNodes(*packet, "TBaseDBTree.LoadNodes: nie zarejestrowana klasa węzła, ID: ", TReplyRoots::None,
                  loadedNodes);
}

void TBaseDBTree::LoadNodes(const std::vector<const OXNNodeRef*>& refs, int childrenLevels,
                            std::vector<TNode*>* loadedNodes, TGUIDCollection* notFoundNodes,
                            TGUIDCollection* traversedIDs) {
  std::vector<TGUID> ids;
  for (const OXNNodeRef* ref : refs)
    if (ref && !ref->IsNil()) ids.push_back(ref->ID());
  LoadNodes(ids, childrenLevels, loadedNodes, notFoundNodes, traversedIDs);
}

void TBaseDBTree::LoadRootNodes(std::vector<TNode*>* loadedNodes, int childrenLevels,
                                TGUIDCollection* traversedIDs) {
  TWriteGuard guard(*FLockFreeingCS);
  OXNParams params;
  if (childrenLevels != 0) params.AddInteger("ChildrenLevels", childrenLevels);
  // Unlike the ID load, GiveTraversedIDs is always sent, either true or false.
  params.AddBoolean("GiveTraversedIDs", traversedIDs != nullptr);
  params.AddBoolean("SkipBLOBs", true);
  OXNMessage* reply = XLoadRootNodes(&params);
  if (!reply) throw OXNException("TBaseDBTree.LoadNodes: loading failed.");
  if (reply->Code() == OXNReply::NodeNotFound) throw OXNNodeNotFoundException("TBaseDBTree.LoadNodes: node not found.");
  if (reply->Code() != OXNReply::OK) {
    throw OXNException(FailedLoadText("TBaseDBTree.LoadNodes: loading failed.", *reply));
  }
  const OXNParams& out = reply->Params();
  RequireNodesCount(out);
  TReplyPacket packet(*FReceivedNodes, FLoadDepth);
  OXN::GetDataPacket(out, "Nodes", *packet);
  if (traversedIDs && out.Exists("TraversedIDs")) out.GetGUIDCollection("TraversedIDs", *traversedIDs);
  // Every parentless node in the reply joins the roots, whether it was cached before or not.
  CacheReplyNodes(*packet, "TBaseDBTree.LoadNodes: unregistered node class, ID: ", TReplyRoots::AllNodes,
                  loadedNodes);
}

TNode* TBaseDBTree::LoadNodes(const std::string& path, TNode* startNode, int childrenLevels,
                              std::vector<TNode*>* loadedNodes, TGUIDCollection* traversedIDs, bool loadAllChildren,
                              bool doNotThrow) {
  TWriteGuard guard(*FLockFreeingCS);
  OXNParams params;
  std::string fullPath = path;
  // For example, a start node at "root/a" with path "b/c" sends "root/a/b/c", along with the start
  // node's ID and path.
  if (startNode) {
    params.AddGUID("FirstNodeID", startNode->ID());
    params.AddAnsiString("FirstNodePath", startNode->Path());
    // The storage walks the whole path and skips the start node's part of it.
    fullPath = startNode->Path() + "/" + path;
  }
  if (childrenLevels != 0) params.AddInteger("ChildrenLevels", childrenLevels);
  if (loadAllChildren) params.AddBoolean("LoadAllChildren", true);
  params.AddBoolean("GiveTraversedIDs", traversedIDs != nullptr);
  params.AddBoolean("SkipBLOBs", true);
  // The not-found check is kept on, so a missing path comes back as NodeNotFound, which doNotThrow
  // turns into nullptr.
  params.AddBoolean("IgnoreNodeNotFound", false);
  OXNMessage* reply = XLoadNodes(fullPath, params);
  if (!reply) throw OXNException("TBaseDBTree.LoadNodes: loading failed.");
  if (reply->Code() == OXNReply::NodeNotFound) {
    if (doNotThrow) return nullptr;
    throw OXNNodeNotFoundException("TBaseDBTree.LoadNodes: node not found.");
  }
  if (reply->Code() != OXNReply::OK) {
    throw OXNException(FailedLoadText("TBaseDBTree.LoadNodes: loading failed.", *reply));
  }
  const OXNParams& out = reply->Params();
  RequireNodesCount(out);
  // The reply names the node the path ends at. That node is looked up after the reply's nodes are
  // cached.
  const TGUID target = out.Exists("NodeID") ? out.GetGUID("NodeID") : TGUID{};
  TReplyPacket packet(*FReceivedNodes, FLoadDepth);
  OXN::GetDataPacket(out, "Nodes", *packet);
  if (traversedIDs && out.Exists("TraversedIDs")) out.GetGUIDCollection("TraversedIDs", *traversedIDs);
  // Only newly created parentless nodes join the roots.
  CacheReplyNodes(*packet, "TBaseDBTree.LoadNodes: unregistered node class, ID: ", TReplyRoots::NewNodes,
                  loadedNodes);
  TNode* result = FNodes->Get(target);
  if (!result && !doNotThrow) throw OXNNodeNotFoundException("TBaseDBTree.LoadNodes: node not found.");
  return result;
}

// ---- BLOB fields ------------------------------------------------------------------------------------------

void TBaseDBTree::LoadBlobField(TMemBuffer& field) {
  // An already loaded field costs nothing. Otherwise the engine goes through gBlobLoader back to
  // this tree's DoLoadBlobField.
  if (field.FieldLoaded()) return;
  field.LoadField();  // through the engine's loader, which comes back to DoLoadBlobField
}

void TBaseDBTree::DoLoadBlobField(TMemBuffer& field) {
  TWriteGuard guard(*FLockFreeingCS);
  auto* node = dynamic_cast<TNode*>(field.Owner());
  // A node that was never stored has nothing in storage, so the field is marked loaded with its
  // current contents.
  if (!node || !node->Loaded()) {  // never stored: nothing to fetch
    field.SetFieldLoaded(true);
    return;
  }
  const OXNObjectFieldDef* def = field.PropInfo();
  // Without a field definition there is no storage key to ask for.
  if (!def) {
    field.SetFieldLoaded(true);
    return;
  }
  OXNParams params;
  params.AddGUID("ID", node->ID());
  // Fields are stored under their storage keys; the storage finds the field by that name.
  params.AddAnsiString("Name", def->StorageKey());
  OXNMessage* reply = XLoadBlobField(params);
  if (!reply) throw OXNInternalErrorException("TBaseDBTree.LoadBlobField: loading failed.");
  switch (reply->Code()) {
    case OXNReply::OK: {
      // FBlobField is one scratch buffer reused by every fetch, so it is emptied first.
      FBlobField->Clear();
      reply->Params().GetBuffer("Data", *FBlobField);
      field.LoadData(FBlobField->Data(), FBlobField->DataLen());
      // A clone's fetch serves the cached node too, when it has not fetched the field itself.
      if (node->IsClone()) {
        TNode* cached = FNodes->Get(node->ID());
        if (cached && cached != node) {
          TMemBuffer& shared = cached->GetBLOB(def->Name);
          // The cached node's field is only filled while it has not been loaded, so contents it
          // already holds are not overwritten.
          if (!shared.FieldLoaded()) shared.LoadData(FBlobField->Data(), FBlobField->DataLen());
        }
      }
      return;
    }
    case OXNReply::FieldNotFound:
      // A field the storage does not have is read as empty contents, not as an error.
      field.LoadData(nullptr, 0);
      return;
    case OXNReply::NotBlobField:
      throw OXNInternalErrorException("TBaseDBTree.LoadBlobField: pole nie jest polem typu BLOB.");
    case OXNReply::NodeNotFound:
      throw OXNNodeNotFoundException("TBaseDBTree.LoadBlobField: węzeł nie odnaleziony.");
    default:
      throw OXNInternalErrorException("TBaseDBTree.LoadBlobField: loading failed.");
  }
}

// ---- registrations ------------------------------------------------------------------------------------------

namespace {

// The registration of Item in Registry, which keeps each object once: a registered one keeps its place.
template <class T>
TRegistration RegisterOnce(TRegistry<T*>& registry, T* item) {
  // A null item gives an empty registration.
  if (!item) return {};
  // Entries are matched by pointer identity, with a linear search.
  const int index = registry.FindIf([item](const T* r) { return r == item; });
  // For example, registering an item already at index 3 renews entry 3 instead of adding a second
  // entry.
  return index >= 0 ? registry.Renew(static_cast<size_t>(index), item) : registry.Add(item);
}

}  // namespace

TRegistration TBaseDBTree::AddNodeSet(TNodeSet* nodeSet) { return RegisterOnce(FNodeSets, nodeSet); }

void TBaseDBTree::RemoveNodeSet(TNodeSet* nodeSet) {
  // Every entry equal to the pointer is removed. An unknown pointer changes nothing.
  FNodeSets.EraseIf([nodeSet](const TNodeSet* s) { return s == nodeSet; });
}

TRegistration TBaseDBTree::AddWorkSpace(IWorkSpace* workSpace) { return RegisterOnce(FWorkSpaces, workSpace); }

void TBaseDBTree::RemoveWorkSpace(IWorkSpace* workSpace) {
  FWorkSpaces.EraseIf([workSpace](const IWorkSpace* w) { return w == workSpace; });
}

// ---- workspaces ---------------------------------------------------------------------------------------------

TWorkSpaceRef TBaseDBTree::RefTo(IWorkSpace* space) { return TWorkSpaceRef(this, space, FWorkSpacesAlive); }

// An empty spaceID matches any published workspace of the class. The reference is added before the
// handle is made, and the handle gives it back in Reset.
TWorkSpaceRef TBaseDBTree::GetWorkSpace(const TWorkSpaceClass& spaceClass, const std::string& spaceID) {
  for (IWorkSpace* space : FWorkSpaces.Items()) {
    if (&space->SpaceClass() != &spaceClass || !space->Publish()) continue;
    if (!spaceID.empty() && space->SpaceID() != spaceID) continue;
    space->AddRef();
    return RefTo(space);
  }
  return {};
}

TWorkSpaceRef TBaseDBTree::GetWorkSpace(const TWorkSpaceClass& spaceClass, const TGUID& parentID) {
  // A class bound to the database has one workspace per tree, whatever the parent.
  if (spaceClass.DBBinded) return GetWorkSpace(spaceClass);
  for (IWorkSpace* space : FWorkSpaces.Items()) {
    if (&space->SpaceClass() == &spaceClass && space->Opened() && space->Publish() && !space->ParentID().IsEmpty() &&
        space->ParentID() == parentID) {
      space->AddRef();
      return RefTo(space);
    }
  }
  // When no open, published workspace of the class has this parent, a new one is opened on it.
  return OpenNewWorkSpace(spaceClass, &parentID);
}

TWorkSpaceRef TBaseDBTree::GetWorkSpace(const TWorkSpaceClass& spaceClass) {
  // Only classes bound to the database have a workspace without a parent.
  if (!spaceClass.DBBinded) throw EWSException("TBaseDBTree.GetWorkSpace: workspace is object binded.");
  for (IWorkSpace* space : FWorkSpaces.Items()) {
    if (&space->SpaceClass() == &spaceClass && space->Opened() && space->Publish() && space->ParentID().IsEmpty()) {
      space->AddRef();
      return RefTo(space);
    }
  }
  return OpenNewWorkSpace(spaceClass, nullptr);
}

TWorkSpaceRef TBaseDBTree::OpenNewWorkSpace(const TWorkSpaceClass& spaceClass, const TGUID* parentID) {
  // The workspace is made and opened on the parent, or on none.
  std::unique_ptr<IWorkSpace> made = spaceClass.Create(*this);
  made->OpenOn(parentID);
  // A published workspace registered itself here with its one reference: the tree owns it from now on.
  const bool registered =
      made->Publish() && FWorkSpaces.FindIf([&made](const IWorkSpace* w) { return w == made.get(); }) >= 0;
  if (registered) return RefTo(made.release());
  return TWorkSpaceRef(std::move(made));
}

// The workspace is unregistered before it is deleted, so the registry never holds a deleted
// pointer. A workspace with references left only loses one.
void TBaseDBTree::ReleaseWorkSpace(IWorkSpace* workSpace) {
  if (!workSpace) return;
  workSpace->Release();
  if (workSpace->RefCount() > 0) return;
  RemoveWorkSpace(workSpace);
  delete workSpace;
}

void TWorkSpaceRef::Reset() noexcept {
  // The handle's fields are cleared first, so a second Reset finds nothing to release.
  IWorkSpace* space = std::exchange(FSpace, nullptr);
  TBaseDBTree* tree = std::exchange(FTree, nullptr);
  // The tree's liveness is read before the weak link is dropped. After DestroyCache has reset
  // FWorkSpacesAlive, the release is skipped, because the tree has deleted the workspace itself.
  const bool treeAlive = !FTreeAlive.expired();
  FTreeAlive.reset();
  // An unpublished workspace belongs to the handle, so destroying it is the whole release.
  if (FOwned) {
    FOwned.reset();
    return;
  }
  if (!space || !tree || !treeAlive) return;
  // Releasing may delete a workspace, and its destructor may throw. Reset is noexcept, so the
  // error is turned into a warning.
  try {
    tree->ReleaseWorkSpace(space);
  } catch (const std::exception& e) {
    // A handle gives its reference back from destructors: a refused release is told, never raised.
    Warning(std::string("TWorkSpaceRef.Reset: ") + e.what());
  }
}

IWorkSpace* TBaseDBTree::GetSpaceByParent(const TGUID& parentID) {
  for (IWorkSpace* space : FWorkSpaces.Items()) {
    // An open workspace with a non-empty parent ID is matched by that ID alone, with no check of
    // class or publishing.
    if (space->Opened() && !space->ParentID().IsEmpty() && space->ParentID() == parentID) return space;
  }
  return nullptr;
}

IWorkSpace* TBaseDBTree::GetDBSpace(const TBaseDBTree* tree) {
  for (IWorkSpace* space : FWorkSpaces.Items()) {
    // The first open workspace with a parent that says it is the database space of the given tree
    // is returned.
    if (space->Opened() && !space->ParentID().IsEmpty() && space->IsDatabaseSpaceOf(tree)) return space;
  }
  return nullptr;
}

TRegistration TBaseDBTree::AddDBOwned(IDBOwned* owned) { return RegisterOnce(FDBChilds, owned); }

void TBaseDBTree::RemoveDBOwned(IDBOwned* owned) {
  FDBChilds.EraseIf([owned](const IDBOwned* o) { return o == owned; });
}

void TBaseDBTree::SendDBClosedNotification(bool unexpected) {
  // An object told may unregister (or be gone) before its turn: each is reached only while registered.
  const std::vector<IDBOwned*> owned = FDBChilds.Items();
  auto registered = [this](IDBOwned* o) { return FDBChilds.FindIf([o](const IDBOwned* r) { return r == o; }) >= 0; };
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
    // Each check is made again before each call, because DatabaseClosed may unregister the object.
    if (registered(*it)) (*it)->DatabaseClosed(unexpected);
    if (registered(*it)) (*it)->SetDBOwner(nullptr);
  }
}

IOXNNodeSet* TBaseDBTree::DefaultNodeSet() { return FDefaultNodeSet.get(); }

// ---- sections -----------------------------------------------------------------------------------------------

TNode* TBaseDBTree::GetSectionNode(TNode* parent, const std::string& key, const OXNClass* sectionClass) {
  // A section is found in one of three ways: by absolute key with no parent, by relative path
  // under a stored parent, or by a search of the set for a parent not stored yet. Otherwise it is
  // created.
  TNode* section = nullptr;
  if (!parent) {
    section = GetNode(key, false, true);
  } else if (parent->Loaded()) {
    section = GetNode(parent, key, false, true);
  } else if (auto* owner = dynamic_cast<TNodeSet*>(parent->NodeSet())) {
    // A parent not stored yet: its sections wait in its set's internal node set.
    TBucketNodeList& held = owner->GetInternalNodeSet()->AllNodes();
    TNodeEnum e;
    for (TNode* node = held.GetFirst(e); node; node = held.GetNext(e)) {
      if (node->ParentID() == parent->ID() && node->Key() == key) {
        section = node;
        break;
      }
    }
  }
  if (section) return section;
  // A new section is created whenever the search finds nothing, including when an unstored parent
  // has no TNodeSet.
  return CreateSection(parent, key, sectionClass);
}

TNode* TBaseDBTree::GetSectionNode(const TGUID& parentID, const std::string& key, const OXNClass* sectionClass) {
  // An empty parent ID means a top-level section. A non-empty ID that cannot be found throws.
  return GetSectionNode(parentID.IsEmpty() ? nullptr : GetNode(parentID, false, false), key, sectionClass);
}

// ---- references and freeing ----------------------------------------------------------------------------------

void TBaseDBTree::Release(const TGUID& id) {
  TWriteGuard guard(*FLockFreeingCS);
  // This only drops a reference. The node stays cached until FreeNodes finds it free.
  if (TNode* node = FNodes->Get(id)) node->Release();
}

void TBaseDBTree::Release(TNode* node) {
  if (node) Release(node->ID());
}

int TBaseDBTree::GetRefCount(const TGUID& id) {
  TWriteGuard guard(*FLockFreeingCS);
  TNode* node = FNodes->Get(id);
  // -1 marks an uncached node, so it is not confused with a cached node holding no references.
  return node ? node->RefCount() : -1;
}

void TBaseDBTree::FreeNode(const TGUID& id, bool skipTest) { FreeNodes({id}, skipTest); }

void TBaseDBTree::FreeNodes(const std::vector<TGUID>& ids, bool skipTest) {
  TWriteGuard guard(*FLockFreeingCS);
  std::vector<TNode*> freeable;
  std::vector<TGUID> freeableIDs;
  for (const TGUID& id : ids) {
    // Looked at without the stamp of a use: a stamp here would make every node seem just used.
    TNode* node = FNodes->Peek(id);
    if (!node) continue;
    // A node is kept while it has unsaved changes, is deleted, was never stored, holds references,
    // was used within FNodeTimeOut, or is locked locally. skipTest bypasses all of these.
    if (!skipTest && (node->Modified() || node->Deleted() || !node->Loaded() || node->RefCount() != 0 ||
                      node->LastAccessPeriod() <= FNodeTimeOut || LocalLockHolder(id) != nullptr))
      continue;
    // A duplicate ID in the input is freed once.
    if (std::find(freeable.begin(), freeable.end(), node) != freeable.end()) continue;
    freeable.push_back(node);
    freeableIDs.push_back(id);
  }
  if (freeable.empty()) return;
  // The backend is told about the whole batch before the cache drops any node.
  XFreeNodes(freeableIDs);
  for (TNode* node : freeable) {
    // The parent is looked up (loaded when needed) so that its child list still names the freed node.
    if (node->HasParent()) GetNode(node->ParentID(), false, true);
    else FRoots->DeleteNode(node->ID());
    // The returned owner is a temporary, so the node is destroyed at the end of this statement.
    // Take also forgets every remembered child walk.
    FNodes->Take(node);
  }
}

void TBaseDBTree::FreeAllNodes() {
  TWriteGuard guard(*FLockFreeingCS);
  // The roots go first, so the list never refers to nodes that Clear has freed.
  FRoots->DeleteAll();
  FNodes->Clear();
}

// The link is only edited when the parent is cached. An uncached parent's child list is not loaded
// just to remove the entry.
void TBaseDBTree::UnlinkFromParent(TNode* node) {
  if (!node->HasParent()) {
    FRoots->DeleteNode(node->ID());
  } else if (TNode* parent = FNodes->Get(node->ParentID())) {
    if (parent->ChildExists(node->ID())) parent->DeleteChild(node->ID());
  }
}

void TBaseDBTree::RemoveNode(const TGUID& id) {
  TWriteGuard guard(*FLockFreeingCS);
  // Unlike FreeNodes, nothing is tested and the backend is not told. The node simply leaves the
  // cache.
  TNode* node = FNodes->Get(id);
  if (!node) return;
  UnlinkFromParent(node);
  FNodes->Take(node);
}

void TBaseDBTree::RemoveNodes(const std::vector<TGUID>& ids) {
  // Each ID is handled on its own; uncached IDs are skipped.
  for (const TGUID& id : ids) RemoveNode(id);
}

// ---- moving and copying -------------------------------------------------------------------------------------

void TBaseDBTree::MoveNode(const TGUID& id, const TGUID& oldParent, const TGUID& newParent) {
  TWriteGuard guard(*FLockFreeingCS);
  // The node's own parent ID changes only if it is cached. The parents' lists change either way.
  if (TNode* node = FNodes->Get(id)) node->SetParentIDDirect(newParent);
  SwapParents(id, oldParent, newParent);
}

void TBaseDBTree::SwapParents(const TGUID& id, const TGUID& oldParent, const TGUID& newParent) {
  TWriteGuard guard(*FLockFreeingCS);
  // Equal parents, including two empty ones, mean there is nothing to move.
  if (oldParent == newParent) return;  // also both null
  // An empty old parent means the node was a root.
  if (oldParent.IsEmpty()) {
    FRoots->DeleteNode(id);
  } else if (TNode* parent = FNodes->Get(oldParent)) {
    if (parent->ChildExists(id)) parent->DeleteChild(id);
  }
  if (newParent.IsEmpty()) {
    if (FRoots->GetIndex(id) < 0) {
      // A cached node joins the roots as a node. Otherwise only its ID is added.
      if (TNode* node = FNodes->Get(id)) FRoots->AddNode(node);
      else FRoots->AddNode(id);
    }
  } else if (TNode* parent = FNodes->Get(newParent)) {
    // An uncached new parent is left alone. Its child list will name the node when it is loaded.
    if (!parent->ChildExists(id)) parent->AddChild(id);
  }
}

void TBaseDBTree::CopyNode(TNode* source, TNode* dest, bool withChildren) {
  if (!source || !dest) throw OXNException("TBaseDBTree.CopyNode: nie podano węzłów.");
  // Without the children, a node whose properties are plain members is copied member to member.
  if (!withChildren && dest->CopyContentFrom(*source, false, *FDp)) return;
  // Otherwise the source is written into the shared scratch packet and read back into dest.
  FDp->Clear();
  FDp->BeginNode(source->ID(), source->Key());
  source->SaveBaseData(*FDp);
  if (withChildren) source->SaveChildren(*FDp);
  source->SaveFields(*FDp, false, false, false);
  source->SaveExtraData(*FDp, false);
  FDp->EndNode();
  // The packet is reopened at the node just written, so dest reads it from the start.
  FDp->OpenFirstNode();
  const bool wasReading = dest->Reading();
  // dest is marked as reading while it loads. The earlier flag is restored on both the normal and
  // the exception path.
  dest->SetReading(true);
  try {
    dest->LoadBaseData(*FDp);
    if (withChildren) dest->LoadChildren(*FDp);
    dest->LoadFields(*FDp, false);
    dest->LoadExtraData(*FDp);
  } catch (...) {
    dest->SetReading(wasReading);
    throw;
  }
  dest->SetReading(wasReading);
}

std::unique_ptr<TNode> TBaseDBTree::CreateNode(TNode* node) {
  if (!node) throw OXNException("TBaseDBTree.CreateNode: node not specified.");
  // The instance is created from the source's class on this tree and held by its base type until
  // the downcast succeeds.
  std::unique_ptr<OXNObject> object(node->ClassType().NewInstance(this));
  std::unique_ptr<TNode> copy(dynamic_cast<TNode*>(object.get()));
  // Ownership moves to the TNode pointer only when the downcast worked. Otherwise the object is
  // freed as the base pointer goes out of scope.
  if (copy) object.release();
  else throw OXNException("TBaseDBTree.CreateNode: node not specified.");
  // The source's contents are assigned, with false passed as the second argument.
  copy->AssignFrom(*node, false);  // keeps the loaded flag; a new object is never a clone
  return copy;
}

// ---- the base backend: no storage behind it ---------------------------------------------------------------------

OXNMessage* TBaseDBTree::XLoadNodes(const std::vector<TGUID>&, const OXNParams*) { return nullptr; }
// Every backend call of the base class returns nullptr, so a load through a plain TBaseDBTree
// throws its "loading failed" error.
OXNMessage* TBaseDBTree::XLoadRootNodes(const OXNParams*) { return nullptr; }
OXNMessage* TBaseDBTree::XLoadBlobField(const OXNParams&) { return nullptr; }
OXNMessage* TBaseDBTree::XLoadNodes(const std::string&, const OXNParams&) { return nullptr; }
// Freeing and the other backend calls do nothing at this level; the backend's calls are where
// storage is reached.
void TBaseDBTree::XFreeNodes(const std::vector<TGUID>&) {}
OXNMessage* TBaseDBTree::XLockNodes(const std::vector<TVID>&) { return nullptr; }
OXNMessage* TBaseDBTree::XUnlockNodes(const std::vector<TGUID>&) { return nullptr; }
OXNMessage* TBaseDBTree::XApplyUpdates(TDataPacket&, bool) { return nullptr; }
OXNMessage* TBaseDBTree::XApplyUpdates(OXNMessage&) { return nullptr; }
// With no backend, the server version is reported as 0.0.
void TBaseDBTree::XGetServerVersion(int& major, int& minor) {
  major = 0;
  minor = 0;
}

}  // namespace kv
