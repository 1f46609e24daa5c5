// TWorkSpace (WorkSpace.h): life, operations, node-set list, notices, sub-workspaces of nodes and the
// import from the definitions database.
#include "workspaces/WorkSpace.h"

#include <algorithm>

#include "core/Text.h"
#include "core/Variant.h"
#include "core/Warnings.h"
#include "engine/GUIDCollection.h"
#include "engine/MRSWLock.h"
#include "engine/Node.h"
#include "engine/OXNClassInfo.h"
#include "engine/OXNExcept.h"
#include "engine/OXNFailures.h"
#include "engine/OXNParams.h"
#include "nodesets/DBTree.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetFilters.h"
#include "nodesets/NodeSetNotifier.h"
#include "sql/SQLite.h"
#include "workspaces/Services.h"

namespace kv {

// ---- life ---------------------------------------------------------------------------------------------------

TWorkSpace::TWorkSpace(TBaseDBTree* tree, std::string name, bool publish)
    : FLock(std::make_unique<TMRSWLock>(TMRSWPreference::ReadersPreferred)),
      FName(std::move(name)),
      FTree(tree),
      FPublish(publish) {
  // Room for five entries up front; AddNodeSet grows the list further when it is full.
  FNodeSets.reserve(5);
  // Only a published workspace that has a tree registers. The count starts at one: that is the
  // maker's reference, which Destroy gives up. A published workspace without a tree stays
  // unregistered with a count of zero.
  if (FPublish && FTree) {
    FTreeRegistration = FTree->AddWorkSpace(this);
    FRefCount = 1;
  }
}

// Takes the parent's tree, or none for a null parent. It delegates first, so registration in the
// tree happens before the owner is known.
TWorkSpace::TWorkSpace(TWorkSpace* parentSpace, std::string name, bool publish)
    : TWorkSpace(parentSpace ? parentSpace->Tree() : nullptr, std::move(name), publish) {
  // Notices of a sub-workspace that is not published go to this owner through SendBeforeChange,
  // SendAfterChange and SendReCalc.
  FOwnerSpace = parentSpace;
}

// The name stays empty. Marking the workspace as node-owned makes Open run ReCalc once and routes
// the notices to the owner's node-space hooks instead of its sub-space hooks.
TWorkSpace::TWorkSpace(TWorkSpace* parentSpace, const TGUID& ownerID, TNodeSet* ownerNodeSet, bool publish)
    : TWorkSpace(parentSpace, std::string(), publish) {
  FOwnerID = ownerID;
  FOwnerNodeSet = ownerNodeSet;
  FIsNodeOwned = true;
}

TWorkSpace::~TWorkSpace() {
  // Only this class's part can close here: a derived class's DoClose ran in its own destructor, if at all.
  try {
    // Cleared first: ReCalc and the Send... calls return early on a closed workspace, so node sets
    // freed below raise no notices here.
    FOpened = false;
    // The sub-workspaces are keyed by node-set pointers, so they go before the node sets they
    // belong to.
    FNodeSpaces.clear();
    FreeNodeSets();
  } catch (const std::exception& e) {
    // A destructor does not raise; a node set that could not apply its changes drops them.
    Warning("TWorkSpace.Destroy: " + FName + ": " + e.what());
  } catch (...) {
    // Only the library's exceptions carry a text; anything else is dropped as a destructor must.
  }
  // This sits outside the try block, so the workspace leaves the tree's list even when freeing its
  // sets failed.
  FTreeRegistration.Reset();
}

// False without a tree or once the registration's list is gone; otherwise a linear scan of the
// tree's workspaces compares pointers.
bool TWorkSpace::RegisteredInTree() const {
  if (!FTree || !FTreeRegistration.ListAlive()) return false;
  for (int i = 0; i < FTree->WorkSpacesCount(); ++i) {
    if (FTree->GetWorkSpace(i) == this) return true;
  }
  return false;
}

// Example: a published workspace with count 2 (the maker plus one tree handle) that the tree still
// lists drops to 1 and passes to the tree. With count 1, or when unpublished or unlisted, it is
// closed here and freed when the pointer goes out of scope.
void TWorkSpace::Destroy(std::unique_ptr<TWorkSpace> space) noexcept {
  if (!space) return;
  if (space->FPublish && space->FRefCount > 1 && space->RegisteredInTree()) {
    // The maker's reference goes; the others are handles of the tree, which frees the workspace at the
    // last of them (or with its cache).
    --space->FRefCount;
    // Released so this unique_ptr does not delete it; from now on the tree's handles decide when
    // it is freed.
    static_cast<void>(space.release());
    return;
  }
  // The workspace is deleted when the function returns, whether or not Close raised.
  try {
    space->Close();
  } catch (const std::exception& e) {
    Warning("TWorkSpace.Destroy: " + space->FName + ": " + e.what());
  } catch (...) {
    Warning("TWorkSpace.Destroy: " + space->FName + ": unknown error while closing.");
  }
}

// Made on the first call; later calls return the same object.
OXNParams& TWorkSpace::Params() {
  if (!FParams) FParams = std::make_unique<OXNParams>();
  return *FParams;
}

// An unpublished workspace does not count references, so AddRef and Release do nothing for it.
void TWorkSpace::AddRef() {
  if (FPublish) ++FRefCount;
}

void TWorkSpace::Release() {
  if (!FPublish) return;
  // A count already at zero raises, so the count never goes below zero. Reaching zero frees
  // nothing here.
  if (FRefCount <= 0) throw EWSException("TWorkSpace.Release: RefCount is negative !!!");
  --FRefCount;
}

void TWorkSpace::Open() {
  // An empty parent ID makes this a root workspace: IsRootWorkpace is true and CreateSection makes
  // root sections.
  FParentID = TGUID();
  DoOpen();
  DoAfterOpen();
  // State and the opened flag are set only after both hooks return; if DoOpen raises, the
  // workspace keeps its previous opened state.
  FState = wssIdle;
  FOpened = true;
  // This must come after the opened flag is set, since ReCalc does nothing while closed. With no
  // set the name is empty, and the recalculation passes to the owner.
  if (FIsNodeOwned) ReCalc(nullptr);
}

void TWorkSpace::Open(const TGUID& parentID) {
  // Stored before DoOpen so the hook and the section helpers already see the parent.
  FParentID = parentID;
  // The parent's sections are made before DoOpen can look for them. A parent the tree cannot find
  // is skipped without error.
  if (FTree) {
    // A node not stored yet is found in the node set that made it.
    if (TNode* parent = FTree->GetNode(parentID, false, true)) parent->CreateSections();
  }
  DoOpen(parentID);
  DoAfterOpen();
  FState = wssIdle;
  FOpened = true;
  if (FIsNodeOwned) ReCalc(nullptr);
}

// A null pointer opens the workspace as a root.
void TWorkSpace::OpenOn(const TGUID* parentID) {
  if (parentID) {
    Open(*parentID);
  } else {
    Open();
  }
}

void TWorkSpace::Close() {
  // DoClose runs while the node sets still exist and the workspace is still open. Only after it
  // are notices silenced and the sub-workspaces and sets freed.
  DoClose();
  FOpened = false;
  FNodeSpaces.clear();
  FreeNodeSets();
}

// Frees the node sets, last first; each leaves the list before it goes (its destructor tells the workspace,
// which then finds it no longer held).
void TWorkSpace::FreeNodeSets() {
  while (!FNodeSets.empty()) {
    std::unique_ptr<TNodeSet> set = std::move(FNodeSets.back().NodeSet);
    // The entry is popped before the set is destroyed, so when NodeSetDestroyed runs during the
    // destruction IndexOf no longer finds it. Only the set's sub-workspaces are freed there.
    FNodeSets.pop_back();
    set.reset();
  }
}

// ---- operations ---------------------------------------------------------------------------------------------

void TWorkSpace::RequireOpen(const char* closedText) const {
  if (!FOpened) throw EWSException(closedText);
}

// An idle-state operation leaves the state as it is. So a print or open called from inside an edit
// does not reset the edit's state to idle.
template <class F>
void TWorkSpace::Run(const char* closedText, TWorkSpaceState state, F&& operation) {
  RequireOpen(closedText);
  if (state == wssIdle) {
    operation();
    return;
  }
  FState = state;
  try {
    operation();
  } catch (...) {
    FState = wssIdle;
    throw;
  }
  FState = wssIdle;
}

namespace {
// Each text is shared by all overloads of its operation, so the message does not say which
// overload was called.
const char* const kEditClosed = "TWorkSpace.Edit: workspace closed.";
const char* const kAddNewClosed = "TWorkSpace.AddNew: workspace closed.";
const char* const kDeleteClosed = "TWorkSpace.Delete: workspace closed.";
const char* const kCustomClosed = "TWorkSpace.CustomOperation: workspace closed.";
}  // namespace

// The base hooks raise EWSMethodUnsupported. The state still goes back to idle, and the exception
// reaches the caller.
void TWorkSpace::Edit(const OXNClass* c) { Run(kEditClosed, wssEditing, [&] { DoEdit(c); }); }
void TWorkSpace::Edit(const TGUID* id, const OXNClass* c) { Run(kEditClosed, wssEditing, [&] { DoEdit(id, c); }); }
void TWorkSpace::Edit(const TGUIDCollection& ids, const OXNClass* c) {
  Run(kEditClosed, wssEditing, [&] { DoEdit(ids, c); });
}

void TWorkSpace::AddNew(const OXNClass* c, TNode* selected) {
  Run(kAddNewClosed, wssAdding, [&] { DoAddNew(c, selected); });
}

void TWorkSpace::AddNew(TNode* parentNode, const OXNClass* c, TNode* selected) {
  Run(kAddNewClosed, wssAdding, [&] {
    try {
      // Only EWSMethodUnsupported from the parent form leads to the fallback, and the state stays
      // wssAdding through both calls. If the fallback is also unsupported, its exception passes
      // on.
      DoAddNew(parentNode, c, selected);
    } catch (const EWSMethodUnsupported&) {
      DoAddNew(c, selected);
    }
  });
}

void TWorkSpace::Delete(const OXNClass* c) { Run(kDeleteClosed, wssDeleting, [&] { DoDelete(c); }); }
void TWorkSpace::Delete(const TGUID* id, const OXNClass* c) {
  Run(kDeleteClosed, wssDeleting, [&] { DoDelete(id, c); });
}
void TWorkSpace::Delete(const TGUIDCollection& ids, const OXNClass* c) {
  Run(kDeleteClosed, wssDeleting, [&] { DoDelete(ids, c); });
}

void TWorkSpace::OpenNode(const OXNClass* c) {
  Run("TWorkSpace.OpenNode: workspace closed.", wssIdle, [&] { DoOpenNode(c); });
}
void TWorkSpace::OpenNode(const TGUID* id, const OXNClass* c) {
  Run("TWorkSpace.OpenNode(NodeID: PGUID): workspace closed.", wssIdle, [&] { DoOpenNode(id, c); });
}
void TWorkSpace::OpenNodes(const TGUIDCollection& ids, const OXNClass* c) {
  Run("TWorkSpace.OpenNodes: workspace closed.", wssIdle, [&] { DoOpenNodes(ids, c); });
}

void TWorkSpace::Properties(const OXNClass* c) {
  Run("TWorkSpace.Properties: workspace closed.", wssIdle, [&] { DoProperties(c); });
}
void TWorkSpace::Properties(const TGUID* id, const OXNClass* c) {
  Run("TWorkSpace.Properties(NodeID: PGUID): workspace closed.", wssIdle, [&] { DoProperties(id, c); });
}
void TWorkSpace::Properties(const TGUIDCollection& ids, const OXNClass* c) {
  Run("TWorkSpace.Properties(NodeIDs: TGUIDCollection): workspace closed.", wssIdle, [&] { DoProperties(ids, c); });
}

void TWorkSpace::CustomOperation(int op, const OXNClass* c) {
  Run(kCustomClosed, wssIdle, [&] { DoCustomOperation(op, c); });
}
void TWorkSpace::CustomOperation(const TGUID* id, int op, const OXNClass* c) {
  Run(kCustomClosed, wssIdle, [&] { DoCustomOperation(id, op, c); });
}
void TWorkSpace::CustomOperation(const TGUIDCollection& ids, int op, const OXNClass* c) {
  Run(kCustomClosed, wssIdle, [&] { DoCustomOperation(ids, op, c); });
}

// Unlike the other hooks, the base print hooks do nothing. A print on a workspace without
// overrides succeeds silently as long as the workspace is open.
void TWorkSpace::Print(bool preview, bool dialog) {
  Run("TWorkSpace.Print: workspace closed.", wssIdle, [&] { DoPrint(preview, dialog); });
}
void TWorkSpace::Print(const std::string& raport, bool preview, bool dialog) {
  Run("TWorkSpace.Print: workspace closed.", wssIdle, [&] { DoPrint(raport, preview, dialog); });
}
void TWorkSpace::PrintNode(const TGUID* id, bool preview, bool dialog, const OXNClass* c) {
  Run("TWorkSpace.PrintNode: workspace closed.", wssIdle, [&] { DoPrintNode(id, preview, dialog, c); });
}
void TWorkSpace::PrintNode(const std::string& raport, const TGUID* id, bool preview, bool dialog, const OXNClass* c) {
  Run("TWorkSpace.PrintNode: workspace closed.", wssIdle, [&] { DoPrintNode(raport, id, preview, dialog, c); });
}
void TWorkSpace::PrintNodes(const TGUIDCollection& ids, bool preview, bool dialog, const OXNClass* c) {
  Run("TWorkSpace.PrintNodes: workspace closed.", wssIdle, [&] { DoPrintNodes(ids, preview, dialog, c); });
}
void TWorkSpace::PrintNodes(const std::string& raport, const TGUIDCollection& ids, bool preview, bool dialog,
                            const OXNClass* c) {
  Run("TWorkSpace.PrintNodes: workspace closed.", wssIdle, [&] { DoPrintNodes(raport, ids, preview, dialog, c); });
}

bool TWorkSpace::ApplyUpdates(const std::string& nodeSets) {
  RequireOpen("TWorkSpace.ApplyUpdates: workspace closed.");
  std::vector<TNodeSet*> sets;
  if (nodeSets.empty()) {
    // An empty list means every held set, in list order.
    for (const TNodeSetInfo& info : FNodeSets) sets.push_back(info.NodeSet.get());
  } else {
    // Example: "A,B" finds a comma at 1 and looks up "A", then start is 2 and no comma is found,
    // so "B" is looked up and the loop stops. "A," looks up "A" and then "". Spaces are not
    // trimmed, so "A, B" looks up " B".
    size_t start = 0;
    for (;;) {
      const size_t comma = nodeSets.find(',', start);
      // GetNodeSet raises for an unknown name, so a bad name stops the call before any set is
      // applied.
      sets.push_back(GetNodeSet(nodeSets.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  try {
    FTree->ApplyUpdates(sets, true);
  } catch (const OXNUpdateFailedException& e) {
    WSUserInterface().ShowInfoUpdateFailed(FTree, e, false);
    return false;
  }
  return true;
}

bool TWorkSpace::ApplyUpdates(TNodeSet* nodeSet) {
  RequireOpen("TWorkSpace.ApplyUpdates: workspace closed.");
  // A null set counts as success with nothing applied, though a closed workspace still raises
  // first.
  if (!nodeSet) return true;
  try {
    FTree->ApplyUpdates(nodeSet, true);
  } catch (const OXNUpdateFailedException& e) {
    WSUserInterface().ShowInfoUpdateFailed(FTree, e, false);
    return false;
  }
  return true;
}

// ---- the section's hooks --------------------------------------------------------------------------------------

void TWorkSpace::DoOpen() { throw EWSMethodUnsupported("TWorkSpace.DoOpen"); }
// A section overrides the forms of opening it supports; the other form makes Open raise before the
// workspace is marked opened.
void TWorkSpace::DoOpen(const TGUID&) { throw EWSMethodUnsupported("TWorkSpace.DoOpen(ParentID: PGUID)"); }
void TWorkSpace::DoEdit(const OXNClass*) { throw EWSMethodUnsupported("TWorkSpace.DoEdit"); }
void TWorkSpace::DoEdit(const TGUID*, const OXNClass*) {
  throw EWSMethodUnsupported("TWorkSpace.DoEdit(NodeID: PGUID)");
}
void TWorkSpace::DoEdit(const TGUIDCollection&, const OXNClass*) {
  throw EWSMethodUnsupported("TWorkSpace.DoEdit(NodeIDs: TGUIDCollection)");
}
void TWorkSpace::DoProperties(const OXNClass*) { throw EWSMethodUnsupported("TWorkSpace.DoProperties"); }
void TWorkSpace::DoProperties(const TGUID*, const OXNClass*) {
  throw EWSMethodUnsupported("TWorkSpace.DoProperties(NodeID: PGUID)");
}
void TWorkSpace::DoProperties(const TGUIDCollection&, const OXNClass*) {
  throw EWSMethodUnsupported("TWorkSpace.DoProperties(NodeIDs: TGUIDCollection)");
}
void TWorkSpace::DoOpenNode(const OXNClass*) { throw EWSMethodUnsupported("TWorkSpace.DoOpenNode"); }
void TWorkSpace::DoOpenNode(const TGUID*, const OXNClass*) {
  throw EWSMethodUnsupported("TWorkSpace.DoOpenNode(NodeID: PGUID)");
}
void TWorkSpace::DoOpenNodes(const TGUIDCollection&, const OXNClass*) {
  throw EWSMethodUnsupported("TWorkSpace.DoOpenNodes");
}
void TWorkSpace::DoAddNew(const OXNClass*, TNode*) { throw EWSMethodUnsupported("TWorkSpace.DoAddNew"); }
// The AddNew fallback depends on this form raising EWSMethodUnsupported when a section does not
// override it.
void TWorkSpace::DoAddNew(TNode*, const OXNClass*, TNode*) {
  throw EWSMethodUnsupported("TWorkSpace.DoAddNew(ParentNode: TNode)");
}
void TWorkSpace::DoDelete(const OXNClass*) { throw EWSMethodUnsupported("TWorkSpace.DoDelete"); }
void TWorkSpace::DoDelete(const TGUID*, const OXNClass*) { throw EWSMethodUnsupported("TWorkSpace.Delete(NodeID: PGUID)"); }
void TWorkSpace::DoDelete(const TGUIDCollection&, const OXNClass*) {
  throw EWSMethodUnsupported("TWorkSpace.Delete(NodeIDs: TGUIDCollection)");
}
void TWorkSpace::DoCustomOperation(int, const OXNClass*) {
  throw EWSMethodUnsupported("TWorkSpace.DoCustomOperation");
}
void TWorkSpace::DoCustomOperation(const TGUID*, int, const OXNClass*) {
  throw EWSMethodUnsupported("TWorkSpace.DoCustomOperation(NodeID: PGUID)");
}
void TWorkSpace::DoCustomOperation(const TGUIDCollection&, int, const OXNClass*) {
  throw EWSMethodUnsupported("TWorkSpace.DoCustomOperation(NodeIDs: TGUIDCollection)");
}

// ---- questions ------------------------------------------------------------------------------------------------

std::string TWorkSpace::SpaceID() const { return FParentID.IsEmpty() ? std::string() : GUIDToString(FParentID); }

bool TWorkSpace::Validate(std::string& errorTitle, std::string& errorDesc) {
  errorTitle.clear();
  errorDesc.clear();
  // Both texts are emptied first. While an operation runs the result is always true, so overrides
  // add the real checks.
  if (FState == wssIdle) throw EWSException("TWorkSpace.Validate");
  return true;
}

// IndexOf returns the list size for a set not held, which makes the comparison false.
bool TWorkSpace::OwnsNodeSet(const TNodeSet* nodeSet) const { return IndexOf(nodeSet) < FNodeSets.size(); }

bool TWorkSpace::IsRootWorkpace() const {
  // Raises on a closed workspace even though the parent ID is readable while closed.
  RequireOpen("TWorkSpace.IsRootWorkpace: workspace closed.");
  return FParentID.IsEmpty();
}

bool TWorkSpace::SameParent(const TGUID& parentID) const {
  RequireOpen("TWorkSpace.SameParent: workspace closed.");
  return FParentID == parentID;
}

TNode* TWorkSpace::GetParent(const OXNClass* parentClass, bool throwException) {
  // Searches upwards from the workspace's own parent node.
  return FTree->GetParent(FParentID, parentClass, throwException);
}

// ---- node sets ---------------------------------------------------------------------------------------------------

size_t TWorkSpace::IndexOf(const TNodeSet* nodeSet) const {
  // A linear search by pointer; for a set that is not held it returns the list size.
  for (size_t i = 0; i < FNodeSets.size(); ++i) {
    if (FNodeSets[i].NodeSet.get() == nodeSet) return i;
  }
  return FNodeSets.size();
}

TNodeSet* TWorkSpace::AddNodeSet(std::unique_ptr<TNodeSet> nodeSet, const std::string& nodeSetName,
                                 bool cloneAllNodes, bool ownsSubWorkSpaces) {
  TNodeSet* set = nodeSet.get();
  // Grows to twice the size plus two, for example from 5 entries to room for 12.
  if (FNodeSets.size() == FNodeSets.capacity()) FNodeSets.reserve(FNodeSets.size() * 2 + 2);
  // The entry is stored before the set is named and attached. If the set calls back during
  // SetWorkSpace, GetNodeSetName (which raises for sets not held) finds it.
  FNodeSets.push_back({std::move(nodeSet), nodeSetName});
  set->SetName(nodeSetName);
  set->SetWorkSpace(this, cloneAllNodes, ownsSubWorkSpaces);
  return set;
}

TNodeSet* TWorkSpace::CreateNodeSet(const std::string& name, const OXNClass* nodeClass, bool cloneAll, bool ownsSub) {
  // The set is built on the workspace's tree with the given class.
  return AddNodeSet(std::make_unique<TNodeSet>(FTree, nodeClass), name, cloneAll, ownsSub);
}

TNodeSet* TWorkSpace::CreateLoadedNodeSet(const std::string& name, const OXNClass* classFilter, bool cloneAll,
                                          bool ownsSub, const std::function<void(TNodeSet&)>& load) {
  // Made with no class so loading is not filtered. The filter is applied only once the set is
  // filled.
  TNodeSet* set = CreateNodeSet(name, nullptr, cloneAll, ownsSub);
  set->Notifier().SetContentNoticesSuppressed(true);
  try {
    load(*set);
  } catch (...) {
    // On failure the notices are turned back on and the filter is set just as on success. The
    // partly loaded set stays in the workspace's list and the error passes on.
    set->Notifier().SetContentNoticesSuppressed(false);
    set->Filters().SetClassFilter(classFilter, true);
    throw;
  }
  set->Notifier().SetContentNoticesSuppressed(false);
  set->Filters().SetClassFilter(classFilter, true);
  return set;
}

namespace {
// Looks the ID up in the tree and raises OXNException with the ID when no node is found.
TNode* ParentOf(TBaseDBTree* tree, const TGUID& parentID) {
  TNode* parent = tree->GetNode(parentID, false, false);
  if (!parent)
    throw OXNException("TNodeSet.CreateChildren: nie odnaleziono rodzica ID: " + GUIDToString(parentID));
  return parent;
}
}  // namespace

TNodeSet* TWorkSpace::CreateChildrenNodeSet(const TGUID& parentID, const std::string& name,
                                            const OXNClass* childrenClass, bool cloneAll, bool ownsSub) {
  // The parent is looked up before the set is made, so a missing parent adds no set to the list.
  TNode* parent = ParentOf(FTree, parentID);
  return CreateLoadedNodeSet(name, childrenClass, cloneAll, ownsSub, [parent](TNodeSet& set) { set.LoadChildren(parent); });
}

TNodeSet* TWorkSpace::CreateAllChildrenNodeSet(const TGUID& parentID, const std::string& name,
                                               const OXNClass* childrenClass, bool cloneAll, bool ownsSub) {
  TNode* parent = ParentOf(FTree, parentID);
  // childrenClass serves twice: AddChildren gets it while loading, and it is applied again as the
  // set's filter afterwards.
  return CreateLoadedNodeSet(name, childrenClass, cloneAll, ownsSub,
                             [parent, childrenClass](TNodeSet& set) { set.AddChildren(parent, -1, childrenClass); });
}

TNodeSet* TWorkSpace::CreateRootsNodeSet(const std::string& name, bool cloneAll, bool ownsSub) {
  TNodeSet* set = CreateNodeSet(name, nullptr, cloneAll, ownsSub);
  // Unlike the children sets, this one loads with its content notices left on and with no class
  // filter.
  set->LoadRoots(1);
  return set;
}

TNodeSet* TWorkSpace::GetNodeSet(int index) const {
  // The index is an int, so negative values are rejected along with values past the end.
  if (index < 0 || static_cast<size_t>(index) >= FNodeSets.size())
    throw OXNException("TWorkSpace.GetNodeSet: indeks poza zakresem.");
  return FNodeSets[static_cast<size_t>(index)].NodeSet.get();
}

TNodeSet* TWorkSpace::GetNodeSet(const std::string& name) const {
  // An exact match; AddNodeSet does not check names, so with two sets of one name the earlier one
  // is found.
  for (const TNodeSetInfo& info : FNodeSets) {
    if (info.Name == name) return info.NodeSet.get();
  }
  throw OXNException("TWorkSpace.GetNodeSet: nodeset not found.");
}

std::unique_ptr<TNodeSet> TWorkSpace::RemoveNodeSet(int index) {
  if (index < 0 || static_cast<size_t>(index) >= FNodeSets.size())
    throw OXNException("TWorkSpace.RemoveNodeSet: indeks poza zakresem.");
  // The set is moved out before its entry is erased, so the set survives the erase and goes to the
  // caller.
  std::unique_ptr<TNodeSet> set = std::move(FNodeSets[static_cast<size_t>(index)].NodeSet);
  FNodeSets.erase(FNodeSets.begin() + index);
  // Its sub-workspaces are freed while the workspace still knows the set. It is then detached with
  // its clone setting kept, so it stops reporting here.
  FreeAllNodeWorkspaces(set.get());
  set->SetWorkSpace(nullptr, set->CloneAllNodes(), false);
  return set;
}

std::unique_ptr<TNodeSet> TWorkSpace::RemoveNodeSet(const std::string& name) {
  for (size_t i = 0; i < FNodeSets.size(); ++i) {
    // The first set with that exact name is removed.
    if (FNodeSets[i].Name == name) return RemoveNodeSet(static_cast<int>(i));
  }
  throw OXNException("TWorkSpace.RemoveNodeSet: nodeset not found.");
}

std::unique_ptr<TNodeSet> TWorkSpace::RemoveNodeSet(TNodeSet* nodeSet) {
  const size_t index = IndexOf(nodeSet);
  if (index >= FNodeSets.size()) throw OXNException("TWorkSpace.RemoveNodeSet: nodeset not found.");
  return RemoveNodeSet(static_cast<int>(index));
}

std::string TWorkSpace::GetNodeSetName(const TNodeSet* nodeSet) const {
  // A null set gives an empty name; this is the name the notices use for a recalculation with no
  // set.
  if (!nodeSet) return {};
  const size_t index = IndexOf(nodeSet);
  if (index >= FNodeSets.size()) throw EWSException("TWorkSpace.GetNodeSetName: nodeset not found");
  return FNodeSets[index].Name;
}

void TWorkSpace::NodeSetDestroyed(TNodeSet* nodeSet) {
  // Called as a node set is destroyed. Its sub-workspaces are freed whether or not it is still
  // held. During FreeNodeSets or RemoveNodeSet it is no longer in the list, so only that step
  // happens.
  const size_t index = IndexOf(nodeSet);
  FreeAllNodeWorkspaces(nodeSet);
  if (index < FNodeSets.size()) {
    // Whoever destroys the set frees it: the entry lets go of it without freeing it a second time.
    static_cast<void>(FNodeSets[index].NodeSet.release());
    FNodeSets.erase(FNodeSets.begin() + static_cast<std::ptrdiff_t>(index));
  }
}

// ---- sections --------------------------------------------------------------------------------------------------

TNode* TWorkSpace::GetSection(TNode* parent, const std::string& key, const OXNClass* cls) {
  return FTree->GetSectionNode(parent, key, cls);
}
TNode* TWorkSpace::GetSection(const TGUID& parentID, const std::string& key, const OXNClass* cls) {
  return FTree->GetSectionNode(parentID, key, cls);
}
TNode* TWorkSpace::GetSection(const std::string& rootKey, const OXNClass* cls) {
  return FTree->GetRootSectionNode(rootKey, cls);
}
TNode* TWorkSpace::CreateSection(const std::string& key, const OXNClass* cls) {
  // With no parent, as after Open(), the section is made at the root instead.
  if (FParentID.IsEmpty()) return FTree->CreateRootSection(key, cls);
  return FTree->CreateSection(FParentID, key, cls);
}
TNode* TWorkSpace::CreateRootSection(const std::string& rootKey, const OXNClass* cls) {
  return FTree->CreateRootSection(rootKey, cls);
}

// ---- lock ---------------------------------------------------------------------------------------------------------
// The callers pair the calls; the analysis cannot follow a lock held between two member calls.

void TWorkSpace::BeginRead() KV_NO_THREAD_SAFETY_ANALYSIS { FLock->BeginRead(); }
void TWorkSpace::EndRead() KV_NO_THREAD_SAFETY_ANALYSIS { FLock->EndRead(); }
void TWorkSpace::BeginWrite() KV_NO_THREAD_SAFETY_ANALYSIS { FLock->BeginWrite(); }
void TWorkSpace::EndWrite() KV_NO_THREAD_SAFETY_ANALYSIS { FLock->EndWrite(); }

// ---- notices ---------------------------------------------------------------------------------------------------------

void TWorkSpace::BeforeDataChainProducerChange(TNodeSet* nodeSet, const std::vector<TGUID>& nodes) {
  // A closed workspace drops the notice. Otherwise its own hook runs first, with no sub-workspace,
  // then the notice passes to the owner. A set that is not held makes GetNodeSetName raise.
  if (!FOpened) return;
  DoBeforeSubSpaceChange(nullptr, nodeSet, nodes, GetNodeSetName(nodeSet));
  SendBeforeChange(nodeSet, nodes);
}

void TWorkSpace::AfterDataChainProducerChange(TNodeSet* nodeSet, const std::vector<TGUID>& nodes) {
  if (!FOpened) return;
  DoAfterSubSpaceChange(nullptr, nodeSet, nodes, GetNodeSetName(nodeSet));
  SendAfterChange(nodeSet, nodes);
}

// A null set is allowed here and gives an empty name, as in the ReCalc that Open runs.
void TWorkSpace::ReCalc(TNodeSet* nodeSet) {
  if (!FOpened) return;
  DoSubSpaceReCalc(nullptr, nodeSet, GetNodeSetName(nodeSet));
  SendReCalc(nodeSet);
}

void TWorkSpace::SendBeforeChange(TNodeSet* nodeSet, const std::vector<TGUID>& nodes) {
  // Routing: a node-owned workspace calls its owner's node-space hook and then DoNodeSpaceChanged;
  // these do not check whether the owner is open. An unpublished one uses the owner's sub-space
  // entry, which ignores a closed owner. A published one sends nothing.
  if (!FOpened || !FOwnerSpace) return;
  const std::string name = GetNodeSetName(nodeSet);
  if (FIsNodeOwned) {
    FOwnerSpace->DoBeforeNodeSpaceChange(this, FOwnerID, nodes, name, nodeSet, FOwnerNodeSet);
    FOwnerSpace->DoNodeSpaceChanged(this, FOwnerID, FOwnerNodeSet);
  } else if (!FPublish) {
    FOwnerSpace->BeforeSubSpaceChange(this, nodeSet, nodes, name);
  }
}

void TWorkSpace::SendAfterChange(TNodeSet* nodeSet, const std::vector<TGUID>& nodes) {
  // Routed the same way as SendBeforeChange, with the after-change hooks.
  if (!FOpened || !FOwnerSpace) return;
  const std::string name = GetNodeSetName(nodeSet);
  if (FIsNodeOwned) {
    FOwnerSpace->DoAfterNodeSpaceChange(this, FOwnerID, nodes, name, nodeSet, FOwnerNodeSet);
    FOwnerSpace->DoNodeSpaceChanged(this, FOwnerID, FOwnerNodeSet);
  } else if (!FPublish) {
    FOwnerSpace->AfterSubSpaceChange(this, nodeSet, nodes, name);
  }
}

void TWorkSpace::SendReCalc(TNodeSet* nodeSet) {
  // Routed the same way as SendBeforeChange, with the recalculation hooks.
  if (!FOpened || !FOwnerSpace) return;
  const std::string name = GetNodeSetName(nodeSet);
  if (FIsNodeOwned) {
    FOwnerSpace->DoNodeSpaceReCalc(this, FOwnerID, name, nodeSet, FOwnerNodeSet);
    FOwnerSpace->DoNodeSpaceChanged(this, FOwnerID, FOwnerNodeSet);
  } else if (!FPublish) {
    FOwnerSpace->SubSpaceReCalc(this, nodeSet, name);
  }
}

void TWorkSpace::BeforeSubSpaceChange(TWorkSpace* space, TNodeSet* nodeSet, const std::vector<TGUID>& nodes,
                                      const std::string& name) {
  // The owner's side of the sub-space notices; a closed owner ignores them.
  if (FOpened) DoBeforeSubSpaceChange(space, nodeSet, nodes, name);
}

void TWorkSpace::AfterSubSpaceChange(TWorkSpace* space, TNodeSet* nodeSet, const std::vector<TGUID>& nodes,
                                     const std::string& name) {
  if (FOpened) DoAfterSubSpaceChange(space, nodeSet, nodes, name);
}

void TWorkSpace::SubSpaceReCalc(TWorkSpace* space, TNodeSet* nodeSet, const std::string& name) {
  if (FOpened) DoSubSpaceReCalc(space, nodeSet, name);
}

// ---- sub-workspaces of nodes -------------------------------------------------------------------------------------------

TWorkSpace* TWorkSpace::GetNodeWorkSpace(const TNodeSet* nodeSet, const TGUID& nodeID) const {
  // Keyed by set pointer and node ID together, so one node ID in two sets can have two
  // sub-workspaces.
  auto it = FNodeSpaces.find({nodeSet, nodeID});
  return it == FNodeSpaces.end() ? nullptr : it->second.get();
}

void TWorkSpace::SetNodeWorkSpace(const TNodeSet* nodeSet, const TGUID& nodeID, std::unique_ptr<TWorkSpace> space) {
  // Any workspace already kept for the node is freed first, so a null space just removes the
  // current one.
  FreeSubSpace(nodeSet, nodeID);
  if (space) FNodeSpaces.emplace(TNodeSpaceKey{nodeSet, nodeID}, std::move(space));
}

void TWorkSpace::FreeSubSpace(const TNodeSet* nodeSet, const TGUID& nodeID) {
  auto it = FNodeSpaces.find({nodeSet, nodeID});
  if (it == FNodeSpaces.end()) return;
  // The entry is erased before the workspace is destroyed at the end of the function, so the map
  // never points at a workspace being torn down.
  std::unique_ptr<TWorkSpace> space = std::move(it->second);
  FNodeSpaces.erase(it);
}

void TWorkSpace::CalcNewNodes(TNodeSet* nodeSet, const std::vector<TGUID>& nodes, bool checkVisibility) {
  for (const TGUID& id : nodes) {
    // IDs the set does not hold are skipped, and so are invisible ones when checkVisibility is
    // set. DoCalcNewNode runs once for each remaining ID.
    if (!nodeSet->GetIfExists(id)) continue;
    if (checkVisibility && !nodeSet->IsVisible(id, true)) continue;
    DoCalcNewNode(nodeSet, id);
  }
}

void TWorkSpace::ReCalcNewNodes(TNodeSet* nodeSet) {
  // Rebuilds from scratch: all of the set's sub-workspaces go before the hook runs for each node
  // the set returns by index.
  FreeAllNodeWorkspaces(nodeSet);
  for (int i = 0; i < nodeSet->Count(); ++i) DoCalcNewNode(nodeSet, nodeSet->GetVisibleNode(i)->ID());
}

void TWorkSpace::FreeNodeWorkspaces(TNodeSet* nodeSet, const std::vector<TGUID>& nodes) {
  for (const TGUID& id : nodes) FreeSubSpace(nodeSet, id);
}

void TWorkSpace::FreeAllNodeWorkspaces(TNodeSet* nodeSet) {
  // The map sorts by set pointer first, so one set's entries are adjacent. The walk starts at the
  // first of them and stops at the first entry of another set.
  auto it = FNodeSpaces.lower_bound({nodeSet, GUID_NULL});
  while (it != FNodeSpaces.end() && it->first.first == nodeSet) {
    std::unique_ptr<TWorkSpace> space = std::move(it->second);
    it = FNodeSpaces.erase(it);
  }
}

// ---- import from the definitions database -----------------------------------------------------------------------------

namespace {

// A table name as an SQL identifier: in double quotes, inner quotes doubled.
std::string QuoteIdentifier(const std::string& name) {
  // Example: the name my"tab becomes "my""tab".
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// Whether the stored property and the row's value are equal: as they stand, else by value (a number in
// the row against a Boolean or an integer of another width), else as texts.
bool SameValue(const Variant& stored, const Variant& row) {
  // Examples: stored true against row 1 compares as integers when both are ordinal. Stored 2.5
  // against row 2.5 compares as doubles. Stored 5 against the text "5" compares as texts. Against
  // an empty or null row, an empty text or a zero ordinal counts as equal.
  if (stored == row) return true;
  if (row.IsEmptyOrNull()) return VarToStr(stored).empty() || (stored.IsOrdinal() && stored.AsInt64() == 0);
  if (stored.IsOrdinal() && row.IsOrdinal()) return stored.AsInt64() == row.AsInt64();
  if ((stored.IsNumeric() || stored.IsOrdinal()) && (row.IsNumeric() || row.IsOrdinal()))
    return stored.AsDouble() == row.AsDouble();
  return VarToStr(stored) == VarToStr(row);
}

}  // namespace

int TWorkSpace::ImportFromDefsDatabase(TNodeSet* nodeSet, const std::string& tableName, const OXNClass& nodeClass) {
  IWSApplication* app = WSApplication();
  // With no application or no definitions database the result is 0 and nothing is opened, so
  // nothing is closed either.
  TSQLiteDatabase* defs = app ? app->GetDefsDatabase() : nullptr;
  if (!defs) return 0;
  int changed = 0;
  try {
    TSQLQuery query(*defs, "SELECT * FROM " + QuoteIdentifier(tableName));
    std::vector<int> columns;  // every column but "ID" and "GUID"
    std::vector<std::string> names;  // the property each of them names, letters in any case
    int guidColumn = -1;
    const OXNClassInfo* info = GetOXNClassInfos().FindClassInfo(nodeClass);
    for (bool row = query.Open(); row; row = query.Next()) {
      // Columns are mapped only once, on the first row. An empty table maps nothing and changes
      // nothing, but the set is still applied below.
      if (guidColumn < 0) {
        guidColumn = query.FieldByName("GUID");
        for (int c = 0; c < query.FieldCount(); ++c) {
          const std::string upper = AnsiUpperCase(query.FieldName(c));
          if (upper == "ID" || upper == "GUID") continue;
          columns.push_back(c);
          std::string name = query.FieldName(c);
          // Column names are matched to the class's fields without regard to case, so the property
          // takes the field's spelling (a column CODE for a field Code becomes Code). Unmatched
          // columns keep their own name.
          for (const OXNObjectFieldDef& def : info ? info->FieldDefs() : std::vector<OXNObjectFieldDef>{}) {
            if (AnsiUpperCase(def.Name) == upper) {
              name = def.Name;
              break;
            }
          }
          names.push_back(std::move(name));
        }
      }
      // The GUID cell of the row gives the node's ID.
      const TGUID id = StringToGUID(query.AsString(guidColumn));
      // A NULL cell gives no value: the property keeps what it holds (a user's entry, or the default).
      std::vector<std::pair<const std::string*, Variant>> given;
      for (size_t i = 0; i < columns.size(); ++i)
        if (!query.IsNull(columns[i])) given.emplace_back(&names[i], query.AsVariant(columns[i]));
      // An existing node whose given values all match is skipped and not counted.
      if (TNode* held = nodeSet->GetIfExists(id)) {
        bool differs = false;
        for (const auto& [name, value] : given) {
          if (!SameValue(held->GetFieldValue(*name), value)) {
            differs = true;
            break;
          }
        }
        if (!differs) continue;
        // The node is edited, given every non-NULL value, and applied at once, one call per
        // changed node.
        TNode* node = nodeSet->BeginEdit(held);
        for (const auto& [name, value] : given) node->SetFieldValue(*name, value);
        nodeSet->ApplyUpdates(true);
      } else {
        // New nodes are not applied one by one; the final ApplyUpdates after the loop stores them.
        TNode* node = TNode::Create(nodeClass, nodeSet, &id);  // under the set's root node
        for (const auto& [name, value] : given) node->SetFieldValue(*name, value);
      }
      // Changed and new nodes are counted alike.
      ++changed;
    }
    nodeSet->ApplyUpdates(true);
  } catch (...) {
    // The definitions database is closed on failure as well, and the error passes on.
    app->CloseDefsDatabase();
    throw;
  }
  app->CloseDefsDatabase();
  return changed;
}

}  // namespace kv
