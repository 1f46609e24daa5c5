// The node editor's editing session (NodeEditSession.h).
#include "nodesets/NodeEditSession.h"

#include "engine/Node.h"
#include "engine/OXNFailures.h"
#include "nodesets/DBTree.h"
#include "nodesets/DataLinks.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetFilters.h"
#include "nodesets/NodeSetNotifier.h"

namespace kv {

namespace {

// Header of both validation prompts in Save: the OK-only one for a critical error and the yes/no
// one that lets the user save anyway.
constexpr const char* kValidationHeader = "Błąd kontroli danych";
// Header of the three-way question CanBeClosed asks when closing would lose a new or changed node.
constexpr const char* kClosingHeader = "Zamykanie edytora";

}  // namespace

// The tree makes the node sets the session owns and applies their updates; the host and the prompt
// are held by reference and must outlive the session.
TNodeEditSession::TNodeEditSession(TBaseDBTree* tree, INodeEditHost& host, INodeEditPrompt& prompt)
    : FTree(tree), FHost(host), FPrompt(prompt) {}

// Dropping the contexts here ends every observer registration before the session's references go,
// so no notice reaches a destroyed session.
TNodeEditSession::~TNodeEditSession() { DropContexts(); }

// ---- links ----------------------------------------------------------------------------------------------

void TNodeEditSession::BindLinks() {
  // Only links with AutoPrepare are bound; the others keep whatever node set they already have.
  // The read-only flag set here is provisional, since BeginEdit sets it again from the session's
  // flag too.
  for (OXNDataLink* link : FLinks) {
    if (!link->AutoPrepare()) continue;
    PNodeSetContext ctx = FindContext(link->NodeSetName());
    if (ctx == nullptr) continue;  // a link naming no context stays as it is
    link->SetNodeSet(ctx->NodeSet);
    link->SetReadOnly(ctx->ReadOnly);
  }
}

// Mirrors BindLinks: only auto-prepared links are detached, so the others keep their sets.
void TNodeEditSession::UnbindLinks() {
  for (OXNDataLink* link : FLinks)
    if (link->AutoPrepare()) link->SetNodeSet(nullptr);
}

// Every link is marked, not only the auto-prepared ones; Save clears the mark again when its apply
// fails.
void TNodeEditSession::MarkLinksClosing() {
  for (OXNDataLink* link : FLinks) link->SetClosing(true);
}

// ---- contexts -------------------------------------------------------------------------------------------

PNodeSetContext TNodeEditSession::Observe(std::unique_ptr<TNodeSetContext> ctx) {
  // Registers the session for the set's edit and lock notices; the handles live in the context, so
  // dropping the context unregisters them. The returned pointer stays valid until DropContexts,
  // because each context sits in its own allocation.
  ctx->EditObserver = ctx->NodeSet->Notifier().AddEditObserver(this);
  ctx->LocksObserver = ctx->NodeSet->Notifier().AddLocksObserver(this);
  FNodeSets.push_back(std::move(ctx));
  return FNodeSets.back().get();
}

// Without a set, the session makes its own (Created) holding just this node, filtered to the
// node's class with an empty expression. With a lent set, the set is only moved to the node.
PNodeSetContext TNodeEditSession::AddNode(const std::string& nodeSetName, const TGUID& nodeID, bool readOnly,
                                          TNodeSet* nodeSet) {
  auto ctx = std::make_unique<TNodeSetContext>();
  ctx->NodeSetName = nodeSetName;
  ctx->NodeID = nodeID;
  ctx->ReadOnly = readOnly;
  ctx->SingleNode = true;
  if (nodeSet == nullptr) {
    ctx->OwnedNodeSet = std::make_unique<TNodeSet>(FTree);
    ctx->NodeSet = ctx->OwnedNodeSet.get();
    ctx->Created = true;
    TNode* node = ctx->NodeSet->Add(nodeID);
    ctx->NodeSet->Filters().SetFilter(&node->ClassType(), "");
    ctx->NodeSet->Move(nodeID);
  } else {
    ctx->NodeSet = nodeSet;
    nodeSet->Move(nodeID);
  }
  return Observe(std::move(ctx));
}

// Resolves to the ID overload.
PNodeSetContext TNodeEditSession::AddNode(const std::string& nodeSetName, TNode* node, bool readOnly,
                                          TNodeSet* nodeSet) {
  return AddNode(nodeSetName, node->ID(), readOnly, nodeSet);
}

// The path is looked up in the tree, then handled as an ID.
PNodeSetContext TNodeEditSession::AddNode(const std::string& nodeSetName, const std::string& nodePath, bool readOnly,
                                          TNodeSet* nodeSet) {
  return AddNode(nodeSetName, FTree->GetNode(nodePath, false, false)->ID(), readOnly, nodeSet);
}

// A lent whole set: not Created, so Save applies it only when FAutoApplyUpdates is on, and
// ReleaseNodes leaves it alone.
PNodeSetContext TNodeEditSession::AddNodeSet(const std::string& nodeSetName, TNodeSet* nodeSet, bool readOnly) {
  auto ctx = std::make_unique<TNodeSetContext>();
  ctx->SingleNode = false;
  ctx->NodeSet = nodeSet;
  ctx->NodeSetName = nodeSetName;
  ctx->ReadOnly = readOnly;
  return Observe(std::move(ctx));
}

// An owned whole set: Created, so Save applies it whenever it was edited.
PNodeSetContext TNodeEditSession::AddOwnedNodeSet(const std::string& nodeSetName) {
  auto ctx = std::make_unique<TNodeSetContext>();
  ctx->SingleNode = false;
  ctx->OwnedNodeSet = std::make_unique<TNodeSet>(FTree);
  ctx->NodeSet = ctx->OwnedNodeSet.get();
  ctx->NodeSetName = nodeSetName;
  ctx->Created = true;
  return Observe(std::move(ctx));
}

// The first context with the name wins; a later context with the same name is reachable only by
// iteration.
PNodeSetContext TNodeEditSession::FindContext(const std::string& name) const {
  for (const auto& ctx : FNodeSets)
    if (ctx->NodeSetName == name) return ctx.get();
  return nullptr;
}

TNodeSet* TNodeEditSession::GetNodeSet(const std::string& name) const {
  PNodeSetContext ctx = FindContext(name);
  return ctx != nullptr ? ctx->NodeSet : nullptr;
}

// Whole-set contexts give nullptr, as does a node no longer in its set.
TNode* TNodeEditSession::GetNode(const std::string& name) const {
  PNodeSetContext ctx = FindContext(name);
  return ctx != nullptr && ctx->SingleNode ? ctx->NodeSet->GetIfExists(ctx->NodeID) : nullptr;
}

// Only the first context counts, and only when it holds a single node.
TNode* TNodeEditSession::FirstNode() const {
  if (FNodeSets.empty() || !FNodeSets.front()->SingleNode) return nullptr;
  return FNodeSets.front()->NodeSet->GetIfExists(FNodeSets.front()->NodeID);
}

// A single-node context matches by its ID; a whole-set context matches when the set holds the
// node.
bool TNodeEditSession::OwnsNode(const TGUID& nodeID) const {
  for (const auto& ctx : FNodeSets) {
    if (ctx->SingleNode ? ctx->NodeID == nodeID : ctx->NodeSet->GetIfExists(nodeID) != nullptr) return true;
  }
  return false;
}

void TNodeEditSession::DropContexts() {
  // The observer handles unregister; the sets the session made go with their contexts.
  FNodeSets.clear();
}

// ---- editing --------------------------------------------------------------------------------------------

void TNodeEditSession::BeginEdit() {
  // Links are bound before the host opens the sets, so the controls see the sets once they open.
  BindLinks();
  FHost.OpenNodeSetsOnce();
  // On a lock failure, contexts begun before the failing one stay Editing. A retry from
  // NodeUnlocked skips them, because contexts already Editing are passed over, and begins only the
  // rest.
  try {
    for (const auto& ctx : FNodeSets) {
      if (ctx->ReadOnly || ctx->Editing) continue;
      if (ctx->SingleNode) {
        // A node gone from its set is skipped and not marked Editing.
        if (ctx->NodeSet->GetIfExists(ctx->NodeID) == nullptr) continue;
        ctx->NodeSet->BeginEdit(ctx->NodeID);
      } else {
        ctx->NodeSet->BeginEditAll();
      }
      ctx->Editing = true;
      ctx->LeftToCaller = false;
    }
  } catch (const OXNLockFailedException&) {
    FEditDelayedAfterLockFailure = true;
    FEditing = false;
    for (OXNDataLink* link : FLinks) link->SetReadOnly(true);
    FHost.UpdateEditState();
    return;
  }
  // A session-wide read-only flag overrides each context's own flag for the links.
  FEditDelayedAfterLockFailure = false;
  FEditing = true;
  for (OXNDataLink* link : FLinks)
    if (PNodeSetContext ctx = FindContext(link->NodeSetName())) link->SetReadOnly(ctx->ReadOnly || FReadOnly);
  FHost.UpdateEditState();
  FHost.DoAfterBeginEdit();
}

bool TNodeEditSession::Save(bool unlock) {
  // Cleared before validation, so only a flag raised during this validation makes the failure
  // blocking.
  FCriticalError = false;
  std::string msg;
  if (!FHost.ValidateData(msg)) {
    if (FCriticalError) {
      FPrompt.Ask(kValidationHeader, msg, TEditQuestion::eqOK);
      return false;
    }
    if (FPrompt.Ask(kValidationHeader, msg + "<br><br>Czy chcesz zapisać zmiany?", TEditQuestion::eqYesNo) ==
        TEditAnswer::eaNo)
      return false;
  }
  FHost.DoBeforeSave();
  // Marked only when the save also ends the edit; the links then stop writing into the nodes.
  if (unlock) MarkLinksClosing();
  try {
    std::vector<TNodeSet*> apply;
    for (const auto& ctx : FNodeSets) {
      bool changed = false;
      if (ctx->SingleNode) {
        TNode* node = ctx->NodeSet->GetIfExists(ctx->NodeID);
        if (node == nullptr) {
          ctx->Unlock = unlock;
          continue;
        }
        // A pending field edit is posted first, so Modified reflects it.
        if (node->Editing()) node->Update();
        changed = node->Modified() || node->Editing();
      } else {
        changed = ctx->NodeSet->Modified();
      }
      // For example, an edited Created node goes to the apply. An edited lent set with
      // FAutoApplyUpdates off is left to the caller. An unchanged or read-only context is just
      // unlocked when unlock is asked.
      const bool edited = !ctx->ReadOnly && ctx->Editing && changed;
      if (edited && (ctx->Created || FAutoApplyUpdates)) {
        apply.push_back(ctx->NodeSet);
        ctx->Unlock = false;  // the apply unlocks
      } else if (edited) {
        // A lent set the caller applies itself: its locks and changes stay for that apply, which needs
        // them and releases them (unlocked here, the caller's apply would fail and the edits be lost).
        ctx->Unlock = false;
        ctx->LeftToCaller = unlock;
      } else {
        ctx->Unlock = unlock;
      }
    }
    if (!apply.empty()) {
      FHost.DoBeforeApplyUpdates();
      try {
        // One apply covers all collected sets. DoAfterApplyUpdates runs whether it succeeds or
        // throws.
        FTree->ApplyUpdates(apply, unlock);
      } catch (...) {
        FHost.DoAfterApplyUpdates();
        throw;
      }
      FHost.DoAfterApplyUpdates();
      // Only a successful apply changed the nodes.
      FEditResult = erChanged;
    }
  } catch (...) {
    // The edit stays open: the controls write again.
    for (OXNDataLink* link : FLinks) link->SetClosing(false);
    throw;
  }
  // Cleared after any successful save, also when nothing needed applying.
  FNew = false;
  // Without unlock, the contexts stay Editing and keep their locks.
  if (!unlock) return true;
  // Every context leaves editing, but only those marked Unlock are unlocked here; applied ones
  // were unlocked by the apply.
  for (const auto& ctx : FNodeSets) {
    ctx->Editing = false;
    if (!ctx->Unlock) continue;
    if (ctx->SingleNode)
      ctx->NodeSet->Unlock(ctx->NodeID);
    else
      ctx->NodeSet->UnlockAllNodes();
  }
  return true;
}

// Contexts left to the caller keep their changes for the caller's apply. After the database
// closed, the sets are not called, but the contexts still leave editing.
void TNodeEditSession::CancelUpdates(bool unlock) {
  for (const auto& ctx : FNodeSets) {
    if (ctx->LeftToCaller) continue;
    bool cancelled = false;
    if (ctx->SingleNode) {
      if (ctx->NodeSet->GetIfExists(ctx->NodeID) != nullptr) {
        if (!FDatabaseClosed) ctx->NodeSet->CancelUpdate(ctx->NodeID, unlock);
        cancelled = true;
      }
    } else if (!ctx->ReadOnly && ctx->Editing) {
      if (!FDatabaseClosed) ctx->NodeSet->CancelUpdates(unlock);
      cancelled = true;
    }
    // A cancel without unlock keeps the context Editing, so editing can go on.
    if ((cancelled && unlock) || FDatabaseClosed) ctx->Editing = false;
  }
  FEditing = false;
}

// Only single-node edits in progress are undone; whole-set contexts and the edit mode of the sets
// are untouched.
void TNodeEditSession::CancelEdit() {
  for (const auto& ctx : FNodeSets) {
    if (!ctx->SingleNode) continue;
    TNode* node = ctx->NodeSet->GetIfExists(ctx->NodeID);
    if (node != nullptr && node->Editing()) node->CancelUpdate();
  }
  // The controls show the restored values.
  for (OXNDataLink* link : FLinks)
    if (auto* single = dynamic_cast<OXNSingleNodeDataLink*>(link); single != nullptr && single->NodeSet() != nullptr)
      single->DoNodeUpdated();
}

// Unlike NodeEditInProgress, a single node also counts when it is modified but no longer in an
// edit.
bool TNodeEditSession::Modified() const {
  for (const auto& ctx : FNodeSets) {
    if (ctx->ReadOnly || !ctx->Editing) continue;
    if (ctx->SingleNode) {
      TNode* node = ctx->NodeSet->GetIfExists(ctx->NodeID);
      if (node != nullptr && (node->Modified() || node->Editing())) return true;
    } else if (ctx->NodeSet->Modified()) {
      return true;
    }
  }
  return false;
}

bool TNodeEditSession::NodeEditInProgress() const {
  for (const auto& ctx : FNodeSets) {
    if (ctx->ReadOnly || !ctx->Editing) continue;
    if (ctx->SingleNode) {
      TNode* node = ctx->NodeSet->GetIfExists(ctx->NodeID);
      if (node != nullptr && node->Editing()) return true;
    } else if (ctx->NodeSet->Modified()) {
      return true;
    }
  }
  return false;
}

// A session without contexts returns the default state.
TNodeEditState TNodeEditSession::EditState() const {
  TNodeEditState state;
  state.HasContexts = !FNodeSets.empty();
  if (!state.HasContexts) return state;
  state.Editing = FEditing;
  if (FEditing) {
    state.EditInProgress = NodeEditInProgress();
  } else {
    // The first writable node whose lock is held elsewhere: another window of this program or another user.
    auto lockOf = [&](TNodeSet* set, const TGUID& id) {
      // No lock details means no lock. A local lock held by this same set is the session's own and
      // is not reported.
      bool isLocal = false;
      TNodeSet* holder = nullptr;
      std::string user, computer;
      if (!set->GetLockDetails(id, isLocal, holder, user, computer)) return false;
      if (isLocal && holder == set) return false;
      state.LockHint = isLocal ? "Obiekt zablokowany przez Ciebie w innym oknie programu"
                               : "Obiekt zablokowany przez użytkownika " + user + " na komputerze " + computer;
      return true;
    };
    bool found = false;
    for (const auto& ctx : FNodeSets) {
      if (found) break;
      if (ctx->ReadOnly) continue;
      if (ctx->SingleNode) {
        found = lockOf(ctx->NodeSet, ctx->NodeID);
      } else {
        // A whole set is scanned over its visible nodes, stopping at the first lock held
        // elsewhere.
        for (int i = 0; i < ctx->NodeSet->Count() && !found; ++i)
          found = lockOf(ctx->NodeSet, ctx->NodeSet->GetVisibleNode(i)->ID());
      }
    }
  }
  state.Modified = Modified();
  return state;
}

// Turning read-only off restores each link's context flag; a link naming no context stays
// read-only.
void TNodeEditSession::SetReadOnly(bool value) {
  if (value == FReadOnly) return;
  FReadOnly = value;
  for (OXNDataLink* link : FLinks) {
    if (value) {
      link->SetReadOnly(true);
    } else if (PNodeSetContext ctx = FindContext(link->NodeSetName())) {
      link->SetReadOnly(ctx->ReadOnly);
    }
  }
}

// Only the single-node sets the session made hold a node it must release.
void TNodeEditSession::ReleaseNodes() {
  // After the database closed, the sets the session made go with their contexts, pending changes and all.
  if (FDatabaseClosed) return;
  for (const auto& ctx : FNodeSets)
    if (ctx->Created && ctx->SingleNode && ctx->NodeSet->GetIfExists(ctx->NodeID) != nullptr)
      ctx->NodeSet->Release(ctx->NodeID);
}

// Links are detached before the nodes are released and the contexts dropped, so no control is left
// pointing at a set about to go.
void TNodeEditSession::Clear() {
  FEditing = false;
  UnbindLinks();
  ReleaseNodes();
  DropContexts();
}

// ---- closing --------------------------------------------------------------------------------------------

bool TNodeEditSession::CanBeClosed(bool dontAskUser) {
  // Without asking, nothing is cancelled; the result only tells whether closing would lose a new
  // object or changes.
  if (dontAskUser) return !FNew && !Modified();
  if (!FNew && !Modified()) {
    MarkLinksClosing();
    CancelUpdates(true);
    return true;
  }
  // The question depends on whether the object is new and whether it was changed.
  const char* text = !FNew        ? "Obiekt został zmieniony, czy zapisać zmiany przed zamknięciem?"
                     : Modified() ? "Czy zapisać nowy obiekt przed zamknięciem?"
                                  : "Nowy obiekt nie był edytowany, czy zapisać go przed zamknięciem?";
  switch (FPrompt.Ask(kClosingHeader, text, TEditQuestion::eqCancelYesNo)) {
    case TEditAnswer::eaCancel:
      return false;
    case TEditAnswer::eaYes:
      // A refused validation keeps the editor open; an apply failure propagates to the caller.
      return Save(true);
    case TEditAnswer::eaNo:
      MarkLinksClosing();
      CancelUpdates(true);
      FEditResult = erCancel;
      return true;
    // Any other answer closes without cancelling.
    default:
      return true;
  }
}

void TNodeEditSession::DatabaseClosed() {
  // Set first, so CancelUpdates and later ReleaseNodes make no calls into the sets.
  FDatabaseClosed = true;
  UnbindLinks();
  CancelUpdates(true);
  FEditResult = erCancel;
}

// ---- notices of the contexts' sets ----------------------------------------------------------------------

void TNodeEditSession::EditBegun(const TGUID& nodeID) {
  try {
    // A failure while showing a notice goes to the host instead of back into the notifying set.
    if (OwnsNode(nodeID)) FHost.ShowNotice(TNodeEditNotice::enEditBegun);
  } catch (...) {
    FHost.NoticeFailed(std::current_exception());
  }
}

void TNodeEditSession::EditEnded(const TGUID& nodeID, bool) {
  try {
    // With no contexts left, only the host's edit state is refreshed.
    if (FNodeSets.empty()) {
      FHost.UpdateEditState();
      return;
    }
    if (OwnsNode(nodeID)) FHost.ShowNotice(TNodeEditNotice::enEditEnded);
  } catch (...) {
    FHost.NoticeFailed(std::current_exception());
  }
}

void TNodeEditSession::NodeUnlocked(const TGUID& nodeID, bool, const std::string&, const std::string&) {
  try {
    if (!OwnsNode(nodeID)) return;
    FHost.ShowNotice(TNodeEditNotice::enUnlocked);
    // An edit that failed on a lock is retried once one of the session's nodes is unlocked.
    if (FEditDelayedAfterLockFailure) BeginEdit();
  } catch (...) {
    FHost.NoticeFailed(std::current_exception());
  }
}

}  // namespace kv
