// TWorkSpace: the controller of one section of the database tree. It opens the node sets that show the
// section and owns them, carries out what the user asks of the section or of nodes in it (edit, add,
// delete, open, properties, print, numbered custom operations) through its protected Do... hooks, which
// each section's class overrides, applies the edits of its node sets, hears what changed in them and
// passes it on to the workspace that made it, and may keep one sub-workspace per node of a node set.
// The domain's list workspaces, the root space (RootSpace.h) and the server and database workspaces
// (ServerSpaces.h) derive from it; the tree view and the windows reach nodes only through it.
//
// States: created (closed, idle) --Open--> opened, idle --Edit/AddNew/Delete--> editing/adding/deleting for
// the time of the call, idle again afterwards (also when it fails) --Close--> closed (node sets freed);
// a closed workspace may be opened again. Every public operation of a closed one raises EWSException.
//
// Published workspaces (Publish, fixed per class and given to the constructor) register in their tree,
// count references and are freed by the tree when the last reference it handed out (TWorkSpaceRef,
// nodesets/WorkSpaceHost.h) is given back.
// Threading: GUI thread. BeginRead ... EndWrite are for callers that share a workspace between threads;
// the workspace itself takes its lock nowhere.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Guid.h"
#include "core/ThreadSafety.h"
#include "core/Registration.h"
#include "nodesets/WorkSpaceHost.h"

namespace kv {

class OXNClass;
class OXNParams;
class TBaseDBTree;
class TFilterDef;
class TGUIDCollection;
class TMRSWLock;
class TNode;
class TNodeSet;

enum TWorkSpaceState { wssIdle, wssEditing, wssAdding, wssDeleting };

// Declares a concrete workspace class: its class descriptor (name, DBBinded, maker) and SpaceClass. The
// class needs a constructor (TBaseDBTree*, const std::string& Name).
#define KV_WORKSPACE_CLASS(C, DBBINDED)                                                                       \
 public:                                                                                                       \
  static const ::kv::TWorkSpaceClass& StaticSpaceClass() {                                                    \
    static const ::kv::TWorkSpaceClass kClass{#C, DBBINDED,                                                   \
                                              [](::kv::TBaseDBTree& tree) -> std::unique_ptr<::kv::IWorkSpace> { \
                                                return std::make_unique<C>(&tree, std::string());             \
                                              }};                                                              \
    return kClass;                                                                                             \
  }                                                                                                            \
  const ::kv::TWorkSpaceClass& SpaceClass() const override { return StaticSpaceClass(); }                     \
  static constexpr bool DBBinded() { return DBBINDED; }                                                      \
                                                                                                               \
 private:

class TWorkSpace : public IWorkSpace {
 public:
  // A root workspace on Tree. Published: registered in the tree with one reference.
  TWorkSpace(TBaseDBTree* tree, std::string name, bool publish = false);
  // A sub-workspace of ParentSpace (its owner) on the same tree.
  TWorkSpace(TWorkSpace* parentSpace, std::string name, bool publish = false);
  // A workspace of one node of OwnerNodeSet (node-owned), made by MakeNodeSpace, which opens it on the node.
  TWorkSpace(TWorkSpace* parentSpace, const TGUID& ownerID, TNodeSet* ownerNodeSet, bool publish = false);
  // Closes (errors are dropped: a destructor does not raise) and leaves the tree's list.
  ~TWorkSpace() override;
  TWorkSpace(const TWorkSpace&) = delete;
  TWorkSpace& operator=(const TWorkSpace&) = delete;

  // A node-owned workspace of class C for the node OwnerID of OwnerNodeSet, opened on that node.
  template <class C>
  static std::unique_ptr<C> MakeNodeSpace(TWorkSpace* parentSpace, const TGUID& ownerID, TNodeSet* ownerNodeSet) {
    auto space = std::make_unique<C>(parentSpace, ownerID, ownerNodeSet);
    space->Open(ownerID);
    return space;
  }
  // Closes and frees a workspace the caller made. A published one gives up its maker's reference (the one
  // its constructor counted); when handles from its tree still reference it, it stays open and goes to the
  // tree, which frees it at its last reference or with its cache. Never raises: a close that fails is
  // reported through the warnings channel (core/Warnings.h) and the workspace is freed all the same.
  static void Destroy(std::unique_ptr<TWorkSpace> space) noexcept;

  // ---- Properties ------------------------------------------------------------------------------------------
  OXNParams& Params();  // made on first use
  bool Opened() const override { return FOpened; }
  TWorkSpaceState State() const { return FState; }
  int RefCount() const override { return FRefCount; }
  const std::string& Name() const { return FName; }
  bool IsNodeOwned() const { return FIsNodeOwned; }
  const TGUID& OwnerID() const { return FOwnerID; }
  TNodeSet* OwnerNodeSet() const { return FOwnerNodeSet; }
  TWorkSpace* OwnerSpace() const { return FOwnerSpace; }
  TBaseDBTree* Tree() const { return FTree; }
  const TGUID& ParentID() const override { return FParentID; }
  std::string SpaceClassName() const { return SpaceClass().Name; }
  bool Publish() const override { return FPublish; }

  // ---- Life ----------------------------------------------------------------------------------------------
  void AddRef() override;
  // "TWorkSpace.Release: RefCount is negative !!!" below zero; freeing at zero is the tree's.
  void Release() override;
  void Open();
  void Open(const TGUID& parentID);
  void OpenOn(const TGUID* parentID) override;
  void Close();

  // ---- Operations (each raises EWSException with its text on a closed workspace) ------------------------------
  void Edit(const OXNClass* nodeClass);
  void Edit(const TGUID* nodeID, const OXNClass* nodeClass);
  void Edit(const TGUIDCollection& nodeIDs, const OXNClass* nodeClass);
  void AddNew(const OXNClass* nodeClass, TNode* selectedNode);
  // Falls back to AddNew (NodeClass, SelectedNode) when the section does not add under a parent.
  void AddNew(TNode* parentNode, const OXNClass* nodeClass, TNode* selectedNode);
  void Delete(const OXNClass* nodeClass);
  void Delete(const TGUID* nodeID, const OXNClass* nodeClass);
  void Delete(const TGUIDCollection& nodeIDs, const OXNClass* nodeClass);
  void OpenNode(const OXNClass* nodeClass);
  void OpenNode(const TGUID* nodeID, const OXNClass* nodeClass);
  void OpenNodes(const TGUIDCollection& nodeIDs, const OXNClass* nodeClass);
  void Properties(const OXNClass* nodeClass);
  void Properties(const TGUID* nodeID, const OXNClass* nodeClass);
  void Properties(const TGUIDCollection& nodeIDs, const OXNClass* nodeClass);
  void CustomOperation(int operationID, const OXNClass* nodeClass);
  void CustomOperation(const TGUID* nodeID, int operationID, const OXNClass* nodeClass);
  void CustomOperation(const TGUIDCollection& nodeIDs, int operationID, const OXNClass* nodeClass);
  void Print(bool preview, bool showPrintDialog);
  void Print(const std::string& raportName, bool preview, bool showPrintDialog);
  void PrintNode(const TGUID* nodeID, bool preview, bool showPrintDialog, const OXNClass* nodeClass);
  void PrintNode(const std::string& raportName, const TGUID* nodeID, bool preview, bool showPrintDialog,
                 const OXNClass* nodeClass);
  void PrintNodes(const TGUIDCollection& nodeIDs, bool preview, bool showPrintDialog, const OXNClass* nodeClass);
  void PrintNodes(const std::string& raportName, const TGUIDCollection& nodeIDs, bool preview, bool showPrintDialog,
                  const OXNClass* nodeClass);
  // Applies the named node sets (comma-separated, pieces taken as they are; empty: all) in one call with
  // unlocking. A name the workspace does not hold raises before anything is applied. An update failure is
  // shown through the user interface (ShowInfoUpdateFailed) and not raised: the result is false then, true
  // when the sets were applied. Other errors pass on.
  [[nodiscard]] bool ApplyUpdates(const std::string& nodeSets);
  [[nodiscard]] bool ApplyUpdates(TNodeSet* nodeSet);

  // ---- Questions -------------------------------------------------------------------------------------------
  std::string SpaceID() const override;
  virtual int GetStateIconIndex() { return -1; }
  virtual TNodeSet* VisualTreeData() { return nullptr; }
  virtual bool CanHandle(const OXNClass* /*nodeClass*/, int /*operationID*/) { return false; }
  virtual bool CanHandleNonDBOp(int /*operationID*/) { return false; }
  // Empties both texts; true while an operation runs; in the idle state EWSException "TWorkSpace.Validate".
  virtual bool Validate(std::string& errorTitle, std::string& errorDesc);
  virtual bool OwnsNodeSet(const TNodeSet* nodeSet) const;
  bool IsRootWorkpace() const;
  bool SameParent(const TGUID& parentID) const;
  // The first node of ParentClass from the workspace's parent node upwards.
  TNode* GetParent(const OXNClass* parentClass, bool throwException);

  // ---- Hooks of the tree view ----------------------------------------------------------------------------------
  virtual void FilterTreeNodeSet(TNodeSet* /*nodeSet*/) {}
  // No node found: false.
  virtual bool IncrementalSearch(TGUID& /*nodeID*/, const std::string& /*text*/) { return false; }
  virtual void ProcessReport(int /*reportID*/, void* /*report*/) {}
  virtual void ProcessTool(int /*toolID*/, TNodeSet* /*nodeSet*/) {}
  virtual std::string ProcessFilter(TFilterDef& /*filterDef*/, TNodeSet* /*nodeSet*/) { return {}; }
  virtual void GetFilterDef(TFilterDef& /*filterDef*/) {}
  virtual std::string GetFilterSection() { return {}; }
  virtual bool CanShowTemplateItem(const std::string& /*itemName*/) { return true; }
  virtual bool CanShowReportMenuItem(const std::string& /*itemName*/) { return true; }
  virtual bool CanShowToolMenuItem(const std::string& /*itemName*/) { return true; }

  // ---- Node sets ---------------------------------------------------------------------------------------------
  // Takes the set into the list under its name (the workspace owns it from now on and frees it when it
  // closes); the set reports its changes here. Returns the set.
  TNodeSet* AddNodeSet(std::unique_ptr<TNodeSet> nodeSet, const std::string& nodeSetName,
                       bool cloneAllNodes = false, bool ownsSubWorkSpaces = false);
  // Sets made for the workspace: empty (with a class filter), the children of a node, the roots.
  TNodeSet* CreateNodeSet(const std::string& nodeSetName, const OXNClass* nodeClass = nullptr,
                          bool cloneAllNodes = false, bool ownsSubWorkSpaces = false);
  TNodeSet* CreateChildrenNodeSet(const TGUID& parentID, const std::string& nodeSetName,
                                  const OXNClass* childrenClass = nullptr, bool cloneAllNodes = false,
                                  bool ownsSubWorkSpaces = false);
  TNodeSet* CreateRootsNodeSet(const std::string& nodeSetName, bool cloneAllNodes = false,
                               bool ownsSubWorkSpaces = false);
  // Every descendant of the parent of ChildrenClass.
  TNodeSet* CreateAllChildrenNodeSet(const TGUID& parentID, const std::string& nodeSetName,
                                     const OXNClass* childrenClass = nullptr, bool cloneAllNodes = false,
                                     bool ownsSubWorkSpaces = false);
  // A set of the workspace loaded by Load (the content notices held back while it loads, as the node
  // set's loading constructors hold them), then filtered to ClassFilter with its descendants.
  TNodeSet* CreateLoadedNodeSet(const std::string& nodeSetName, const OXNClass* classFilter, bool cloneAllNodes,
                                bool ownsSubWorkSpaces, const std::function<void(TNodeSet&)>& load);
  int NodeSetCount() const { return static_cast<int>(FNodeSets.size()); }
  // "TWorkSpace.GetNodeSet: indeks poza zakresem." / "TWorkSpace.GetNodeSet: nodeset not found." (exact name).
  TNodeSet* GetNodeSet(int index) const;
  TNodeSet* GetNodeSet(const std::string& name) const;
  // Takes the entry out without freeing the set, which goes to the caller and no longer reports here
  // ("TWorkSpace.RemoveNodeSet: indeks poza zakresem.", "TWorkSpace.RemoveNodeSet: nodeset not found.").
  std::unique_ptr<TNodeSet> RemoveNodeSet(int index);
  std::unique_ptr<TNodeSet> RemoveNodeSet(const std::string& name);
  std::unique_ptr<TNodeSet> RemoveNodeSet(TNodeSet* nodeSet);
  // "" for nullptr; EWSException "TWorkSpace.GetNodeSetName: nodeset not found" for a set not held.
  std::string GetNodeSetName(const TNodeSet* nodeSet) const;

  // ---- Sections (made when missing) ----------------------------------------------------------------------------
  TNode* GetSection(TNode* parent, const std::string& key, const OXNClass* sectionNodeClass);
  TNode* GetSection(const TGUID& parentID, const std::string& key, const OXNClass* sectionNodeClass);
  TNode* GetSection(const std::string& rootKey, const OXNClass* sectionNodeClass);
  TNode* CreateSection(const std::string& key, const OXNClass* sectionNodeClass);
  TNode* CreateRootSection(const std::string& rootKey, const OXNClass* sectionNodeClass);

  // ---- Lock --------------------------------------------------------------------------------------------------
  void BeginRead();
  void EndRead();
  void BeginWrite();
  void EndWrite();

  // ---- What the node sets tell the workspace (IWorkSpace) ------------------------------------------------------
  void BeforeDataChainProducerChange(TNodeSet* nodeSet, const std::vector<TGUID>& changingNodes) override;
  void AfterDataChainProducerChange(TNodeSet* nodeSet, const std::vector<TGUID>& changedNodes) override;
  void ReCalc(TNodeSet* nodeSet) override;
  void CalcNewNodes(TNodeSet* nodeSet, const std::vector<TGUID>& nodes, bool checkVisibility) override;
  void ReCalcNewNodes(TNodeSet* nodeSet) override;
  void FreeNodeWorkspaces(TNodeSet* nodeSet, const std::vector<TGUID>& nodes) override;
  void FreeAllNodeWorkspaces(TNodeSet* nodeSet) override;
  void NodeSetDestroyed(TNodeSet* nodeSet) override;
  // What a sub-workspace (neither node-owned nor published) tells its owner.
  void BeforeSubSpaceChange(TWorkSpace* space, TNodeSet* nodeSet, const std::vector<TGUID>& nodes,
                            const std::string& nodeSetName);
  void AfterSubSpaceChange(TWorkSpace* space, TNodeSet* nodeSet, const std::vector<TGUID>& nodes,
                           const std::string& nodeSetName);
  void SubSpaceReCalc(TWorkSpace* space, TNodeSet* nodeSet, const std::string& nodeSetName);

  // ---- Sub-workspaces of nodes -----------------------------------------------------------------------------------
  // The sub-workspace kept for the node of NodeSet (DoCalcNewNode overrides make it), nullptr when none.
  TWorkSpace* GetNodeWorkSpace(const TNodeSet* nodeSet, const TGUID& nodeID) const;
  void SetNodeWorkSpace(const TNodeSet* nodeSet, const TGUID& nodeID, std::unique_ptr<TWorkSpace> space);

 protected:
  // A workspace that makes its own tree when it opens (the root space) sets it here.
  void SetTree(TBaseDBTree* tree) { FTree = tree; }

  // ---- The section's hooks (each unsupported one raises EWSMethodUnsupported with its text) ------------------------
  virtual void DoOpen();
  virtual void DoOpen(const TGUID& parentID);
  virtual void DoClose() {}
  virtual void DoEdit(const OXNClass* nodeClass);
  virtual void DoEdit(const TGUID* nodeID, const OXNClass* nodeClass);
  virtual void DoEdit(const TGUIDCollection& nodeIDs, const OXNClass* nodeClass);
  virtual void DoProperties(const OXNClass* nodeClass);
  virtual void DoProperties(const TGUID* nodeID, const OXNClass* nodeClass);
  virtual void DoProperties(const TGUIDCollection& nodeIDs, const OXNClass* nodeClass);
  virtual void DoOpenNode(const OXNClass* nodeClass);
  virtual void DoOpenNode(const TGUID* nodeID, const OXNClass* nodeClass);
  virtual void DoOpenNodes(const TGUIDCollection& nodeIDs, const OXNClass* nodeClass);
  virtual void DoAddNew(const OXNClass* nodeClass, TNode* selectedNode);
  virtual void DoAddNew(TNode* parentNode, const OXNClass* nodeClass, TNode* selectedNode);
  virtual void DoDelete(const OXNClass* nodeClass);
  virtual void DoDelete(const TGUID* nodeID, const OXNClass* nodeClass);
  virtual void DoDelete(const TGUIDCollection& nodeIDs, const OXNClass* nodeClass);
  virtual void DoCustomOperation(int operationID, const OXNClass* nodeClass);
  virtual void DoCustomOperation(const TGUID* nodeID, int operationID, const OXNClass* nodeClass);
  virtual void DoCustomOperation(const TGUIDCollection& nodeIDs, int operationID, const OXNClass* nodeClass);
  virtual void DoApplyUpdates() {}
  virtual void DoPrint(bool /*preview*/, bool /*showPrintDialog*/) {}
  virtual void DoPrint(const std::string& /*raportName*/, bool /*preview*/, bool /*showPrintDialog*/) {}
  virtual void DoPrintNode(const TGUID* /*nodeID*/, bool /*preview*/, bool /*showPrintDialog*/,
                           const OXNClass* /*nodeClass*/) {}
  virtual void DoPrintNode(const std::string& /*raportName*/, const TGUID* /*nodeID*/, bool /*preview*/,
                           bool /*showPrintDialog*/, const OXNClass* /*nodeClass*/) {}
  virtual void DoPrintNodes(const TGUIDCollection& /*nodeIDs*/, bool /*preview*/, bool /*showPrintDialog*/,
                            const OXNClass* /*nodeClass*/) {}
  virtual void DoPrintNodes(const std::string& /*raportName*/, const TGUIDCollection& /*nodeIDs*/, bool /*preview*/,
                            bool /*showPrintDialog*/, const OXNClass* /*nodeClass*/) {}
  virtual void DoAfterOpen() {}
  // Overrides make the node's sub-workspace (SetNodeWorkSpace).
  virtual void DoCalcNewNode(TNodeSet* /*nodeSet*/, const TGUID& /*nodeID*/) {}
  virtual void DoBeforeSubSpaceChange(TWorkSpace* /*space*/, TNodeSet* /*nodeSet*/,
                                      const std::vector<TGUID>& /*changingNodes*/,
                                      const std::string& /*nodeSetName*/) {}
  virtual void DoAfterSubSpaceChange(TWorkSpace* /*space*/, TNodeSet* /*nodeSet*/,
                                     const std::vector<TGUID>& /*changedNodes*/, const std::string& /*nodeSetName*/) {}
  virtual void DoSubSpaceReCalc(TWorkSpace* /*space*/, TNodeSet* /*nodeSet*/, const std::string& /*nodeSetName*/) {}
  virtual void DoBeforeNodeSpaceChange(TWorkSpace* /*space*/, const TGUID& /*ownerID*/,
                                       const std::vector<TGUID>& /*changingNodes*/, const std::string& /*nodeSetName*/,
                                       TNodeSet* /*nodeSet*/, TNodeSet* /*ownerNodeSet*/) {}
  virtual void DoAfterNodeSpaceChange(TWorkSpace* /*space*/, const TGUID& /*ownerID*/,
                                      const std::vector<TGUID>& /*changedNodes*/, const std::string& /*nodeSetName*/,
                                      TNodeSet* /*nodeSet*/, TNodeSet* /*ownerNodeSet*/) {}
  virtual void DoNodeSpaceReCalc(TWorkSpace* /*space*/, const TGUID& /*ownerID*/, const std::string& /*nodeSetName*/,
                                 TNodeSet* /*nodeSet*/, TNodeSet* /*ownerNodeSet*/) {}
  virtual void DoNodeSpaceChanged(TWorkSpace* /*space*/, const TGUID& /*ownerID*/, TNodeSet* /*ownerNodeSet*/) {}

  // Sending on to the owner (only while open).
  void SendBeforeChange(TNodeSet* nodeSet, const std::vector<TGUID>& nodes);
  void SendAfterChange(TNodeSet* nodeSet, const std::vector<TGUID>& nodes);
  void SendReCalc(TNodeSet* nodeSet);

  // Reads the table TableName of the definitions database into NodeSet: a row whose "GUID" names a held
  // node that differs in any column is copied into it and applied; a row of a node not held becomes a new
  // node of NodeClass with that ID. A NULL cell gives no value: the property keeps what it holds, so a
  // value the definitions do not know (an office's account) stays as the user entered it. No definitions
  // database: nothing. TableName is a fixed name from code;
  // it is quoted as an identifier. Returns the number of nodes created or changed.
  int ImportFromDefsDatabase(TNodeSet* nodeSet, const std::string& tableName, const OXNClass& nodeClass);

 private:
  struct TNodeSetInfo {
    std::unique_ptr<TNodeSet> NodeSet;
    std::string Name;
  };
  // Runs an operation: raises ClosedText on a closed workspace; State for the time of the call.
  template <class F>
  void Run(const char* closedText, TWorkSpaceState state, F&& operation);
  void RequireOpen(const char* closedText) const;
  size_t IndexOf(const TNodeSet* nodeSet) const;  // FNodeSets.size() when not held
  // Whether the tree's list of workspaces holds this one.
  bool RegisteredInTree() const;
  void FreeSubSpace(const TNodeSet* nodeSet, const TGUID& nodeID);
  void FreeNodeSets();

  std::unique_ptr<OXNParams> FParams;
  bool FOpened = false;
  TWorkSpaceState FState = wssIdle;
  std::unique_ptr<TMRSWLock> FLock;
  int FRefCount = 0;
  std::string FName;
  bool FIsNodeOwned = false;
  TGUID FOwnerID;
  TNodeSet* FOwnerNodeSet = nullptr;
  TWorkSpace* FOwnerSpace = nullptr;
  std::vector<TNodeSetInfo> FNodeSets;
  TBaseDBTree* FTree = nullptr;
  TGUID FParentID;
  bool FPublish = false;
  TRegistration FTreeRegistration;
  // The sub-workspaces of nodes, by node set and node ID (a node's 32-bit data word cannot hold them).
  using TNodeSpaceKey = std::pair<const TNodeSet*, TGUID>;
  struct TNodeSpaceLess {
    bool operator()(const TNodeSpaceKey& a, const TNodeSpaceKey& b) const {
      if (a.first != b.first) return std::less<const TNodeSet*>()(a.first, b.first);
      return GuidLess()(a.second, b.second);
    }
  };
  std::map<TNodeSpaceKey, std::unique_ptr<TWorkSpace>, TNodeSpaceLess> FNodeSpaces;
};

}  // namespace kv
