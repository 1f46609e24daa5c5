// The node editor's editing session without a window: which contexts one save applies and which it unlocks,
// lent sets left to their caller, undo and cancel, a refused apply, validation and the question before
// closing (answered by a scripted prompt), and an edit delayed by another editor's lock. The documents of
// "Styczeń" in the fixture database are edited through a fake edit box bound like the window's controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/OXNFailures.h"
#include "nodesets/DBTree.h"
#include "nodesets/DBTreeBackends.h"
#include "nodesets/DataLinks.h"
#include "nodesets/NodeEditSession.h"
#include "nodesets/NodeSet.h"
#include "nodesets/tests/NodeSetFixture.h"

namespace kv {
namespace {

using test::FixtureID;
using test::TFixtureDoc;

// Each editor is built from a counting node cache, a host that records its steps, a scripted
// prompt and a fake bound edit box. The tests drive the session through BeginEdit, typing, Save,
// CancelEdit, CancelUpdates, CanBeClosed and DatabaseClosed. They then check the cache's apply
// count, the Nazwa the cache stores, the local lock list and the host's recorded steps. Links and
// nodes are handed to the session before BeginEdit, as Open and the multi-context test do.
// Table-driven tests cancel each case's session at its end, so kDoc is unlocked before the next
// case opens it again.
const TGUID kDoc = FixtureID(30001);  // "m1" in "Styczeń", Nazwa "styczeń"
// Serves as the second writable context, "drugi", in the multi-context save test.
const TGUID kOtherDoc = FixtureID(30002);

// A node cache that counts its applies and refuses them on demand.
class TCountingTree : public TServerDBTree {
 public:
  using TServerDBTree::TServerDBTree;
  // When set, XApplyUpdates throws before counting or calling the base, so a refused apply leaves
  // Applies unchanged and never reaches the cache.
  bool Fail = false;
  // Counts only applies that reached the base cache; tests compare it before and after a save
  // because earlier cases share the same cache.
  int Applies = 0;
  OXNMessage* XApplyUpdates(TDataPacket& packet, bool unlock) override {
    if (Fail) throw OXNUpdateFailedException("TBaseDBTree.ApplyUpdates");
    ++Applies;
    return TServerDBTree::XApplyUpdates(packet, unlock);
  }
};

// The editor above the session: records its steps and notices; ValidateData answers as set.
class TFakeHost : public INodeEditHost {
 public:
  // Must be set before ValidateData can fail, since the failing branch calls SetCriticalError on
  // it; TEditor wires it in its constructor.
  TNodeEditSession* Session = nullptr;
  bool Valid = true;
  bool Critical = false;
  std::vector<std::string> Steps;

  void OpenNodeSetsOnce() override {}
  // On failure it writes the message the prompt will show and tells the session whether the error
  // is critical, which decides whether the user may save past it.
  bool ValidateData(std::string& msg) override {
    Steps.push_back("validate");
    if (Valid) return true;
    msg = "Brak nazwy.";
    Session->SetCriticalError(Critical);
    return false;
  }
  void DoBeforeSave() override { Steps.push_back("before save"); }
  void DoBeforeApplyUpdates() override { Steps.push_back("before apply"); }
  void DoAfterApplyUpdates() override { Steps.push_back("after apply"); }
  void DoAfterBeginEdit() override { Steps.push_back("begun"); }
  void UpdateEditState() override { Steps.push_back("state"); }
  // Any notice other than begun or ended is recorded as "notice unlocked", the step the lock-wait
  // test looks for.
  void ShowNotice(TNodeEditNotice notice) override {
    Steps.push_back(notice == TNodeEditNotice::enEditBegun   ? "notice begun"
                    : notice == TNodeEditNotice::enEditEnded ? "notice ended"
                                                             : "notice unlocked");
  }
  void NoticeFailed(std::exception_ptr) override { Steps.push_back("notice failed"); }

  // Answers whether the step was ever recorded, regardless of its order or how often it occurred.
  bool Did(const std::string& step) const { return std::find(Steps.begin(), Steps.end(), step) != Steps.end(); }
};

// The user: answers from a script (none left: the box is closed without a button) and remembers the questions.
class TScriptedPrompt : public INodeEditPrompt {
 public:
  struct TAsked {
    std::string Header;
    std::string Text;
    TEditQuestion Question;
  };
  std::deque<TEditAnswer> Answers;
  std::vector<TAsked> Asked;

  // Every question is recorded before answering, so tests can check header, text and kind even
  // when the script is empty and eaNone comes back.
  TEditAnswer Ask(const std::string& header, const std::string& text, TEditQuestion question) override {
    Asked.push_back({header, text, question});
    if (Answers.empty()) return TEditAnswer::eaNone;
    const TEditAnswer answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
};

// An edit box bound to "Nazwa" of the context "", writing through its link as the window's controls do.
class TFakeEdit : public IOXNDataControl {
 public:
  // The link is given this control and only a property name; which node it writes to is settled by
  // the session the link is handed to.
  TFakeEdit() : Link(this) { Link.SetPropName("Nazwa"); }
  bool GetReadOnly() override { return false; }
  void SetReadOnly(bool) override {}
  void SetEnabled(bool) override {}
  // The write is wrapped in BeginUpdate and EndUpdate and goes through the node BeginEdit returns,
  // which is what makes the session report Modified afterwards.
  void Type(const std::string& text) {
    Link.BeginUpdate();
    Link.BeginEdit()->SetAsAnsiString("Nazwa", text);
    Link.EndUpdate();
  }
  OXNFieldDataLink Link;
};

// One editor: its host, prompt, edit box and session.
struct TEditor {
  // Session is declared after Host, Prompt and Edit, so those members are already constructed when
  // it takes the host and prompt; the back pointer and the link are wired only afterwards.
  explicit TEditor(TBaseDBTree* tree) : Session(tree, Host, Prompt) {
    Host.Session = &Session;
    Session.SetLinks({&Edit.Link});
  }
  TFakeHost Host;
  TScriptedPrompt Prompt;
  TFakeEdit Edit;
  TNodeEditSession Session;
};

class NodeEditSessionTest : public test::NodeSetFixture {
 protected:
  // The fixture's usual tree is closed and the same database is reopened in a TCountingTree;
  // FCounting keeps a non-owning pointer to the object FTree now owns.
  void SetUp() override {
    NodeSetFixture::SetUp();
    CloseTree();
    auto tree = std::make_unique<TCountingTree>(FDir.string());
    tree->OpenLocalDatabase(FPath);
    FCounting = tree.get();
    FTree = std::move(tree);
  }

  // Each call returns a new, independent set over the same children, so a test can hold a lent set
  // and a read-only set at once.
  std::unique_ptr<TNodeSet> January() { return TNodeSet::CreateChildren(FTree.get(), FixtureID(5)); }
  // Reads the value held by the cache, not the session's copy, so it changes only after an apply.
  std::string Stored(const TGUID& id) { return dynamic_cast<TFixtureDoc*>(FTree->GetNode(id))->FNazwa; }
  // True when any entry in the cache's local lock list carries the id.
  bool Locked(const TGUID& id) const {
    const auto& locks = FTree->LockedNodes();
    return std::any_of(locks.begin(), locks.end(), [&](const TLocalLock& l) { return l.ID == id; });
  }
  // An editor of kDoc in a set of its own (Lent nullptr) or in the lent set.
  std::unique_ptr<TEditor> Open(TNodeSet* lent, bool autoApply = true) {
    // kDoc is added as context "", the one the fake edit box writes to, and editing begins at
    // once; if another session holds the lock, BeginEdit leaves this one waiting instead.
    auto editor = std::make_unique<TEditor>(FTree.get());
    editor->Session.SetAutoApplyUpdates(autoApply);
    editor->Session.AddNode("", kDoc, false, lent);
    editor->Session.BeginEdit();
    return editor;
  }

  TCountingTree* FCounting = nullptr;
};

// One row per save: whether kDoc sits in the lent January set, the session's auto-apply flag, the
// argument to Save, and the expected outcomes.
struct TSaveCase {
  const char* Name;
  bool Lent;
  bool AutoApply;
  bool Unlock;
  bool Applied;   // the session's save stored the change
  bool LockKept;  // the node is still locked after the save
};

TEST_F(NodeEditSessionTest, ASaveAppliesTheSetsItMadeAndLentOnesOnlyWithAutoApplyAndUnlocksAsAsked) {
  // Example, last row: lent, no auto apply, Unlock true gives no apply, erNoEdit, the old Nazwa
  // still stored, the lock kept and the link closing.
  const TSaveCase cases[] = {
      {"own set, keeping the lock", false, true, false, true, true},
      {"own set, unlocking", false, true, true, true, false},
      {"own set, even without auto apply", false, false, true, true, false},
      {"lent set with auto apply", true, true, true, true, false},
      {"lent set the caller applies, keeping the lock", true, false, false, false, true},
      {"lent set the caller applies, unlocking: left to the caller", true, false, true, false, true},
  };
  int n = 0;
  for (const TSaveCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A distinct text per case ("zapis 1", "zapis 2", ...) keeps an earlier case's stored value
    // from satisfying Stored(kDoc) == text.
    const std::string text = "zapis " + std::to_string(++n);
    auto january = January();
    auto editor = Open(c.Lent ? january.get() : nullptr, c.AutoApply);
    TNodeEditSession& session = editor->Session;
    EXPECT_TRUE(session.Editing());
    EXPECT_TRUE(Locked(kDoc));
    editor->Edit.Type(text);
    EXPECT_TRUE(session.Modified());
    // Snapshot taken because previous cases already applied on the same cache.
    const int applies = FCounting->Applies;
    EXPECT_TRUE(session.Save(c.Unlock));
    EXPECT_EQ(FCounting->Applies - applies, c.Applied ? 1 : 0);
    EXPECT_EQ(session.EditResult(), c.Applied ? erChanged : erNoEdit);
    EXPECT_EQ(Stored(kDoc) == text, c.Applied);
    EXPECT_EQ(Locked(kDoc), c.LockKept);
    EXPECT_EQ(editor->Edit.Link.Closing(), c.Unlock);
    // Only the last row reaches this branch: the session unlocked its links but left the lent
    // set's change and lock pending.
    if (!c.Applied && c.Unlock) {
      // No cancel of the session touches what it left to the caller, whose apply stores it and unlocks.
      session.CancelUpdates(true);
      january->ApplyUpdates(true);
      EXPECT_EQ(Stored(kDoc), text);
      EXPECT_FALSE(Locked(kDoc));
    }
    // Releases whatever the session still holds before the next case; a lent set's remaining lock
    // is released by its own CancelUpdates.
    session.CancelUpdates(true);
    editor.reset();
    if (c.Lent) january->CancelUpdates(true);
    EXPECT_FALSE(Locked(kDoc));
  }
}

TEST_F(NodeEditSessionTest, OneSaveAppliesEveryModifiedWritableContextTogetherAndLeavesReadOnlyOnesAlone) {
  auto january = January();
  auto readOnly = January();
  TEditor editor(FTree.get());
  // Three contexts: a read-only set, kDoc in a set the session makes, and kOtherDoc in the lent
  // january set; only the last two lock a node.
  editor.Session.AddNodeSet("Styczeń", readOnly.get(), true);
  editor.Session.AddNode("", kDoc, false, nullptr);
  editor.Session.AddNode("drugi", kOtherDoc, false, january.get());
  editor.Session.BeginEdit();
  EXPECT_EQ(FTree->LockedNodes().size(), 2u);  // the read-only set locks nothing
  editor.Edit.Type("pierwszy");
  editor.Session.GetNode("drugi")->SetAnsiString("Nazwa", "drugi");
  EXPECT_TRUE(editor.Session.Save(true));
  // Two modified contexts in two different sets, yet one apply stores both.
  EXPECT_EQ(FCounting->Applies, 1);
  EXPECT_EQ(Stored(kDoc), "pierwszy");
  EXPECT_EQ(Stored(kOtherDoc), "drugi");
  EXPECT_TRUE(FTree->LockedNodes().empty());
  std::vector<std::string> steps;  // the editor's own steps, without the sets' notices
  // rfind at position 0 acts as a prefix test, dropping every "notice ..." step.
  for (const std::string& step : editor.Host.Steps)
    if (step.rfind("notice", 0) != 0) steps.push_back(step);
  EXPECT_EQ(steps, (std::vector<std::string>{"state", "begun", "validate", "before save", "before apply",
                                             "after apply"}));
  // Nothing modified: nothing applied, and the save still succeeds.
  editor.Session.BeginEdit();
  EXPECT_TRUE(editor.Session.Save(true));
  EXPECT_EQ(FCounting->Applies, 1);
}

TEST_F(NodeEditSessionTest, UndoRestoresTheNodeAndCancelDiscardsAndUnlocks) {
  auto editor = Open(nullptr);
  TNodeEditSession& session = editor->Session;
  editor->Edit.Type("cofnięty");
  // CancelEdit only undoes the changes: the session's copy returns to the fixture value and the
  // lock stays.
  session.CancelEdit();
  EXPECT_EQ(session.GetNode("")->GetAsAnsiString("Nazwa", 0), "styczeń");
  EXPECT_FALSE(session.Modified());
  EXPECT_TRUE(Locked(kDoc));  // undo keeps the edit open

  editor->Edit.Type("porzucony");
  // CancelUpdates, by contrast, ends the edit and unlocks, and no apply ever reached the cache.
  session.CancelUpdates(true);
  EXPECT_FALSE(session.Editing());
  EXPECT_FALSE(session.Modified());
  EXPECT_FALSE(Locked(kDoc));
  EXPECT_EQ(session.EditResult(), erNoEdit);
  EXPECT_EQ(Stored(kDoc), "styczeń");
  EXPECT_EQ(FCounting->Applies, 0);
}

TEST_F(NodeEditSessionTest, ARefusedApplyRaisesToTheCallerAndKeepsTheEditOpen) {
  auto editor = Open(nullptr);
  TNodeEditSession& session = editor->Session;
  editor->Edit.Type("odrzucony");
  FCounting->Fail = true;
  // The counting tree throws before it counts, so the failure surfaces from Save to this caller.
  EXPECT_THROW(session.Save(true), OXNUpdateFailedException);
  // The after-apply hook still ran even though the apply threw.
  EXPECT_TRUE(editor->Host.Did("after apply"));
  EXPECT_EQ(session.EditResult(), erNoEdit);
  EXPECT_TRUE(session.Modified());
  EXPECT_TRUE(session.Editing());
  EXPECT_TRUE(Locked(kDoc));
  // The link was reopened, so the control can write again and the retry below stores the same
  // text.
  EXPECT_FALSE(editor->Edit.Link.Closing());  // the control writes again
  EXPECT_TRUE(editor->Edit.Link.CanUpdate());

  FCounting->Fail = false;
  EXPECT_TRUE(session.Save(true));
  EXPECT_EQ(session.EditResult(), erChanged);
  EXPECT_EQ(Stored(kDoc), "odrzucony");
  EXPECT_FALSE(Locked(kDoc));
}

struct TValidationCase {
  const char* Name;
  bool Critical;
  TEditAnswer Answer;
  TEditQuestion Question;
  bool Saved;
};

// Each case's name is also the text typed, so Stored(kDoc) == c.Name shows whether that case's
// save stored anything.
TEST_F(NodeEditSessionTest, AValidationErrorAsksAndOnlyANonCriticalOneCanBeSavedPast) {
  const TValidationCase cases[] = {
      {"critical", true, TEditAnswer::eaOK, TEditQuestion::eqOK, false},
      {"the user stops", false, TEditAnswer::eaNo, TEditQuestion::eqYesNo, false},
      {"the user saves all the same", false, TEditAnswer::eaYes, TEditQuestion::eqYesNo, true},
  };
  for (const TValidationCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto editor = Open(nullptr);
    editor->Host.Valid = false;
    editor->Host.Critical = c.Critical;
    editor->Prompt.Answers = {c.Answer};
    editor->Edit.Type(c.Name);
    // Example: a critical error is offered only OK with the bare message and Save returns false; a
    // non-critical one appends the question, and only eaYes stores the change.
    EXPECT_EQ(editor->Session.Save(true), c.Saved);
    ASSERT_EQ(editor->Prompt.Asked.size(), 1u);
    EXPECT_EQ(editor->Prompt.Asked[0].Header, "Błąd kontroli danych");
    EXPECT_EQ(editor->Prompt.Asked[0].Text,
              c.Critical ? "Brak nazwy." : "Brak nazwy.<br><br>Czy chcesz zapisać zmiany?");
    EXPECT_EQ(editor->Prompt.Asked[0].Question, c.Question);
    EXPECT_EQ(Stored(kDoc) == c.Name, c.Saved);
    EXPECT_EQ(editor->Host.Did("before save"), c.Saved);
    // A save refused at validation keeps the lock, so each case cancels before the next one opens
    // kDoc.
    EXPECT_EQ(Locked(kDoc), !c.Saved);
    editor->Session.CancelUpdates(true);
  }
}

// Question is the exact text of the prompt expected from CanBeClosed(false); Stored, Result and
// LockKept describe the state after that call.
struct TCloseCase {
  const char* Name;
  bool Change;
  bool New;
  TEditAnswer Answer;
  const char* Question;  // nullptr: none asked
  bool Closes;
  bool Stored;
  TEditResult Result;
  bool LockKept;
};

TEST_F(NodeEditSessionTest, ClosingWithChangesAsksThroughThePromptAndFollowsTheAnswer) {
  const char* changed = "Obiekt został zmieniony, czy zapisać zmiany przed zamknięciem?";
  // Example, "box closed": the prompt returns eaNone, so CanBeClosed reports true but nothing is
  // stored, the result stays erNoEdit and the lock is kept.
  const TCloseCase cases[] = {
      {"unchanged", false, false, TEditAnswer::eaNone, nullptr, true, false, erNoEdit, false},
      {"cancel", true, false, TEditAnswer::eaCancel, changed, false, false, erNoEdit, true},
      {"yes", true, false, TEditAnswer::eaYes, changed, true, true, erChanged, false},
      {"no", true, false, TEditAnswer::eaNo, changed, true, false, erCancel, false},
      {"box closed", true, false, TEditAnswer::eaNone, changed, true, false, erNoEdit, true},
      {"new and changed", true, true, TEditAnswer::eaNo, "Czy zapisać nowy obiekt przed zamknięciem?", true, false,
       erCancel, false},
      {"new, unchanged", false, true, TEditAnswer::eaYes,
       "Nowy obiekt nie był edytowany, czy zapisać go przed zamknięciem?", true, false, erNoEdit, false},
  };
  for (const TCloseCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto editor = Open(nullptr);
    TNodeEditSession& session = editor->Session;
    session.SetNew(c.New);
    if (c.Change) editor->Edit.Type(c.Name);
    // The silent check never prompts, and it allows closing only when the node is neither changed
    // nor new.
    EXPECT_EQ(session.CanBeClosed(true), !c.Change && !c.New);  // the silent check asks nothing
    EXPECT_TRUE(editor->Prompt.Asked.empty());
    editor->Prompt.Answers = {c.Answer};
    // The script holds exactly one answer, consumed by the only question asked.
    EXPECT_EQ(session.CanBeClosed(false), c.Closes);
    if (c.Question == nullptr) {
      EXPECT_TRUE(editor->Prompt.Asked.empty());
    } else {
      ASSERT_EQ(editor->Prompt.Asked.size(), 1u);
      EXPECT_EQ(editor->Prompt.Asked[0].Header, "Zamykanie edytora");
      EXPECT_EQ(editor->Prompt.Asked[0].Text, c.Question);
      EXPECT_EQ(editor->Prompt.Asked[0].Question, TEditQuestion::eqCancelYesNo);
    }
    EXPECT_EQ(Stored(kDoc) == c.Name, c.Stored);
    EXPECT_EQ(session.EditResult(), c.Result);
    EXPECT_EQ(Locked(kDoc), c.LockKept);
    session.CancelUpdates(true);
  }
}

TEST_F(NodeEditSessionTest, AnEditLockedByAnotherEditorWaitsAndBeginsWhenTheNodeIsUnlocked) {
  auto first = Open(nullptr);
  // The second editor opens the same kDoc while the first holds its lock.
  auto second = Open(nullptr);
  EXPECT_FALSE(second->Session.Editing());
  EXPECT_TRUE(second->Session.EditDelayedAfterLockFailure());
  // While waiting, its control is read-only and the host has not been told the edit began.
  EXPECT_TRUE(second->Edit.Link.ReadOnly());
  const TNodeEditState waiting = second->Session.EditState();
  EXPECT_FALSE(waiting.Editing);
  EXPECT_EQ(waiting.LockHint, "Obiekt zablokowany przez Ciebie w innym oknie programu");
  EXPECT_FALSE(second->Host.Did("begun"));

  // Cancelling the first editor unlocks kDoc, and the waiting session is notified, begins editing
  // and makes its control writable.
  first->Session.CancelUpdates(true);
  EXPECT_TRUE(second->Host.Did("notice unlocked"));
  EXPECT_TRUE(second->Session.Editing());
  EXPECT_FALSE(second->Session.EditDelayedAfterLockFailure());
  EXPECT_FALSE(second->Edit.Link.ReadOnly());
  EXPECT_TRUE(second->Host.Did("begun"));
  const TNodeEditState editing = second->Session.EditState();
  EXPECT_TRUE(editing.Editing);
  EXPECT_EQ(editing.LockHint, "");
  second->Edit.Type("drugi edytor");
  EXPECT_TRUE(second->Session.Save(true));
  EXPECT_EQ(Stored(kDoc), "drugi edytor");
}

TEST_F(NodeEditSessionTest, AfterTheDatabaseClosedTheSessionCancelsWithoutReachingIt) {
  auto editor = Open(nullptr);
  editor->Edit.Type("porzucony");
  // The session ends with erCancel, unbinds its links and applies nothing.
  editor->Session.DatabaseClosed();
  EXPECT_EQ(editor->Session.EditResult(), erCancel);
  EXPECT_FALSE(editor->Session.Editing());
  EXPECT_EQ(editor->Edit.Link.NodeSet(), nullptr);  // the link is unbound
  EXPECT_EQ(FCounting->Applies, 0);
  // Clear removes every context, leaving no node sets.
  editor->Session.Clear();
  EXPECT_EQ(editor->Session.NodeSetsCount(), 0);
}

}  // namespace
}  // namespace kv
