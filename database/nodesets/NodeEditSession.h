// The editing session of a node editor: the named node-set contexts it edits (single nodes or whole sets,
// read-only or not, made by the session or lent by the caller), their locks, which sets one save applies
// and which it unlocks, undo and cancel, the modified state, and the question before closing with unsaved
// changes. The node editor window (ui/dbforms/NodeEditFrm.h) stands on it and only shows and forwards; the
// session reaches the window through INodeEditHost and the user through INodeEditPrompt, so it builds and
// is tested without Qt. GUI thread only.
//
// States and the calls that move between them:
//   constructed (no context, EditResult erNoEdit)
//     -> AddNode / AddNodeSet / AddOwnedNodeSet: contexts, not yet locked
//     -> BeginEdit: editing (every writable context locked, Editing()) or delayed (a lock failed: the links
//        are read-only until a node of the session is unlocked, when BeginEdit runs again)
//     -> Save: every modified writable context of a set the session made, and with AutoApplyUpdates of a
//        lent one, goes into one apply; EditResult becomes erChanged only when that apply succeeds. A failed
//        apply keeps every edit and lock and raises to the caller. With Unlock, the contexts that were not
//        applied are unlocked, except a modified lent set left to its caller (LeftToCaller): the caller's
//        own apply needs those locks, and no later cancel of the session touches it.
//     -> CancelUpdates: the edits are dropped (and with Unlock the locks go), sets left to the caller aside
//     -> CanBeClosed: unchanged closes (cancelling); changed or new asks (Cancel stays, Yes saves with
//        unlocking, No cancels with erCancel)
//     -> DatabaseClosed: erCancel, nothing more is sent to the closed database; Clear drops the contexts.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/Guid.h"
#include "core/Registration.h"
#include "nodesets/NodeSetObservers.h"

namespace kv {

class OXNDataLink;
class TBaseDBTree;
class TNode;
class TNodeSet;

// One named node-set context of the session.
struct TNodeSetContext {
  bool SingleNode = true;
  TGUID NodeID;
  TNodeSet* NodeSet = nullptr;
  std::string NodeSetName;
  bool ReadOnly = false;
  bool Created = false;
  bool Editing = false;
  bool Unlock = false;
  // A modified lent set that a save with unlocking left to the caller's apply: no cancel touches it.
  bool LeftToCaller = false;
  std::unique_ptr<TNodeSet> OwnedNodeSet;  // Created: the set itself
  TRegistration EditObserver;
  TRegistration LocksObserver;
};
using PNodeSetContext = TNodeSetContext*;

enum TEditResult { erNoEdit, erCancel, erChanged };

// The buttons of a question the session puts to the user, and the user's answer (eaNone: the box was
// closed without a button).
enum class TEditQuestion { eqOK, eqYesNo, eqCancelYesNo };
enum class TEditAnswer { eaNone, eaOK, eaCancel, eaYes, eaNo };

// The user as the session sees it. The window asks through its message box; tests answer from a script.
class INodeEditPrompt {
 public:
  virtual ~INodeEditPrompt() = default;
  // Shows Text (HTML) under Header with the question's buttons and returns the user's answer.
  virtual TEditAnswer Ask(const std::string& header, const std::string& text, TEditQuestion question) = 0;
};

// A notice the session passes on from its node sets for the editor to show.
enum class TNodeEditNotice {
  enEditBegun,  // a node of the session went into edit
  enEditEnded,  // a node of the session left its edit (Modified() tells whether anything is left to save)
  enUnlocked,   // a node of the session was unlocked
};

// What the session shows of its locks: the hint names who holds a lock that kept the session from editing
// (empty when the session edits, or no such lock was found).
struct TNodeEditState {
  bool HasContexts = false;
  bool Editing = false;
  bool EditInProgress = false;  // a node is in edit (Editing only)
  bool Modified = false;
  std::string LockHint;
};

// The editor above the session: its own steps around the edit cycle (overridden by each editor) and what it
// shows. The session calls none of them while it is made or destroyed; ShowNotice and NoticeFailed must not
// throw (they run inside a node set's notice).
class INodeEditHost {
 public:
  virtual ~INodeEditHost() = default;
  // Opens the editor's own node sets, once.
  virtual void OpenNodeSetsOnce() = 0;
  // False with a message when the data may not be saved as it is; the editor may mark the error critical
  // (SetCriticalError), when the save cannot go on at all.
  virtual bool ValidateData(std::string& msg) = 0;
  virtual void DoBeforeSave() = 0;
  virtual void DoBeforeApplyUpdates() = 0;
  // Also after a failed apply, before its exception goes on.
  virtual void DoAfterApplyUpdates() = 0;
  virtual void DoAfterBeginEdit() = 0;
  // The session's edit state changed as a whole (EditState()).
  virtual void UpdateEditState() = 0;
  virtual void ShowNotice(TNodeEditNotice notice) = 0;
  // An exception raised while the session reacted to a node set's notice (the notice cannot carry it).
  virtual void NoticeFailed(std::exception_ptr error) = 0;
};

class TNodeEditSession : public IEditObserver, public ILocksObserver {
 public:
  // REQUIRES: Tree, Host and Prompt outlive the session.
  TNodeEditSession(TBaseDBTree* tree, INodeEditHost& host, INodeEditPrompt& prompt);
  ~TNodeEditSession() override;
  TNodeEditSession(const TNodeEditSession&) = delete;
  TNodeEditSession& operator=(const TNodeEditSession&) = delete;

  TBaseDBTree* Tree() const { return FTree; }

  // ---- the data links of the editor's controls (not owned) ------------------------------------------------
  void SetLinks(std::vector<OXNDataLink*> links) { FLinks = std::move(links); }
  const std::vector<OXNDataLink*>& Links() const { return FLinks; }
  // Every link that prepares itself is bound to the context it names (a link naming none stays as it is).
  void BindLinks();
  void UnbindLinks();
  void MarkLinksClosing();

  // ---- contexts -----------------------------------------------------------------------------------------
  // A single-node context: without a node set the session makes one on its database and loads the node into
  // it; with one, the node becomes its current node.
  PNodeSetContext AddNode(const std::string& nodeSetName, const TGUID& nodeID, bool readOnly, TNodeSet* nodeSet);
  PNodeSetContext AddNode(const std::string& nodeSetName, TNode* node, bool readOnly, TNodeSet* nodeSet);
  PNodeSetContext AddNode(const std::string& nodeSetName, const std::string& nodePath, bool readOnly,
                          TNodeSet* nodeSet);
  // A whole-set context on a set lent by the caller.
  PNodeSetContext AddNodeSet(const std::string& nodeSetName, TNodeSet* nodeSet, bool readOnly);
  // A whole-set context on a new empty node set of the session's database, which the session owns.
  PNodeSetContext AddOwnedNodeSet(const std::string& nodeSetName);
  int NodeSetsCount() const { return static_cast<int>(FNodeSets.size()); }
  PNodeSetContext Context(int index) const { return FNodeSets.at(static_cast<size_t>(index)).get(); }
  // By name (exact; the first wins), nullptr when none.
  PNodeSetContext FindContext(const std::string& name) const;
  TNodeSet* GetNodeSet(const std::string& name) const;
  TNode* GetNode(const std::string& name) const;
  TNode* FirstNode() const;
  // Whether the node is one of the session's: the node of a single-node context or a node of a whole set.
  bool OwnsNode(const TGUID& nodeID) const;
  // Drops every context: the observer registrations go, the sets the session made go with them.
  void DropContexts();

  // ---- editing ------------------------------------------------------------------------------------------
  void BeginEdit();
  // Validates (asking the user past a non-critical error), updates the nodes and applies every qualifying
  // set in one apply. False when validation stopped the save; raises when the apply fails.
  bool Save(bool unlock);
  void CancelUpdates(bool unlock);
  // Undo: the single nodes in edit get their stored values back and the links show them.
  void CancelEdit();
  bool Modified() const;
  bool NodeEditInProgress() const;
  bool CanEdit() const { return !FNodeSets.empty(); }
  bool Editing() const { return FEditing; }
  bool EditDelayedAfterLockFailure() const { return FEditDelayedAfterLockFailure; }
  TNodeEditState EditState() const;
  // The nodes of the single-node contexts the session made leave their sets (not after the database closed).
  void ReleaseNodes();
  // Editing stops (no edit is cancelled), the links are unbound, the nodes released and the contexts dropped.
  void Clear();
  // DontAskUser: true exactly when the node is neither new nor modified. Otherwise unchanged closes at once
  // and changed asks (see the state notes).
  bool CanBeClosed(bool dontAskUser);
  // The database closed under the session: the links are unbound, the edits dropped without a word to the
  // database, and the result is erCancel.
  void DatabaseClosed();
  bool DatabaseWasClosed() const { return FDatabaseClosed; }

  bool ReadOnly() const { return FReadOnly; }
  // The links of every context go read-only, or back to their context's own setting.
  void SetReadOnly(bool value);
  bool AutoApplyUpdates() const { return FAutoApplyUpdates; }
  void SetAutoApplyUpdates(bool value) { FAutoApplyUpdates = value; }
  bool New() const { return FNew; }
  void SetNew(bool value) { FNew = value; }
  TNode* NewNode() const { return FNewNode; }
  void SetNewNode(TNode* node) { FNewNode = node; }
  bool CriticalError() const { return FCriticalError; }
  void SetCriticalError(bool value) { FCriticalError = value; }
  TEditResult EditResult() const { return FEditResult; }

  // IEditObserver, ILocksObserver: the notices of the contexts' sets.
  void EditBegun(const TGUID& nodeID) override;
  void EditEnded(const TGUID& nodeID, bool cancelled) override;
  void NodeLocked(const TGUID&, bool, const std::string&, const std::string&, TNodeSet*) override {}
  void NodeUnlocked(const TGUID& nodeID, bool wasLocal, const std::string& userName,
                    const std::string& systemName) override;
  bool HandleLockError(const TGUID&, TNodeSet*, const std::string&, const std::string&, OXNLockFailReason) override {
    return false;
  }

 private:
  PNodeSetContext Observe(std::unique_ptr<TNodeSetContext> ctx);

  TBaseDBTree* FTree;
  INodeEditHost& FHost;
  INodeEditPrompt& FPrompt;
  std::vector<std::unique_ptr<TNodeSetContext>> FNodeSets;
  std::vector<OXNDataLink*> FLinks;
  bool FAutoApplyUpdates = true;
  bool FNew = false;
  bool FReadOnly = false;
  TNode* FNewNode = nullptr;
  bool FCriticalError = false;
  bool FDatabaseClosed = false;
  bool FEditing = false;
  bool FEditDelayedAfterLockFailure = false;
  TEditResult FEditResult = erNoEdit;
};

}  // namespace kv
