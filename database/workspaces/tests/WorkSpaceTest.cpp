// TWorkSpace: states and texts, the section's hooks, node sets, applying, published workspaces handed out
// by the node cache, notices and sub-workspaces of nodes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/Warnings.h"
#include "engine/GUIDCollection.h"
#include "engine/OXNExcept.h"
#include "engine/OXNFailures.h"
#include "engine/OXNMessage.h"
#include "nodesets/NodeSetFilters.h"
#include "nodesets/NodeSetNotifier.h"
#include "storage/StorageTree.h"
#include "workspaces/WorkSpace.h"
#include "workspaces/tests/WorkSpaceFixture.h"

namespace kv::test {
namespace {

// A section over the books: the firms and the addresses, with hooks that record what they see.
class TBooksSpace : public TWorkSpace {
  // The false flag marks the class as parent-bound, as with TPerParentSpace, whose tree look-up
  // without a parent raises "workspace is object binded", while the true flag of
  // TWholeDatabaseSpace gives one root workspace for any parent.
  KV_WORKSPACE_CLASS(TBooksSpace, false)

 public:
  // The publish flag goes to the base unchanged; the tests build this class unpublished, directly
  // on the books tree.
  TBooksSpace(TBaseDBTree* tree, const std::string& name, bool publish = false) : TWorkSpace(tree, name, publish) {}
  // Makes a sub-workspace of another workspace: changes of its sets also reach the owner's
  // DoAfterSubSpaceChange and DoSubSpaceReCalc with a non-null space, which log as "sub …".
  TBooksSpace(TWorkSpace* owner, const std::string& name) : TWorkSpace(owner, name) {}
  // Makes a workspace owned by one node of ownerSet; DoCalcNewNode builds these, and the tests
  // expect both OwnerID and ParentID to equal the node's ID.
  TBooksSpace(TWorkSpace* owner, const TGUID& ownerID, TNodeSet* ownerSet) : TWorkSpace(owner, ownerID, ownerSet) {}

  // Each hook appends one fixed text here, and the tests match whole entries such as "calc 2" or
  // "sub after Firmy 1", so the wording must stay as it is.
  std::vector<std::string> Log;
  // State() as seen inside each operation hook; the tests compare it with State() after the call
  // to show the state lasts only for the call.
  std::vector<TWorkSpaceState> States;
  // When set, Operation throws after it has logged, so a test can check that a failing hook still
  // leaves the workspace idle.
  bool Fail = false;
  // Passed as the last argument when the "Firmy" set is made; when true, a sub-workspace is built
  // for every firm through DoCalcNewNode.
  bool MakeNodeSpaces = false;

 protected:
  // Parameterless Open lands here: a root workspace with no node sets of its own.
  void DoOpen() override { Log.push_back("open"); }
  // Only kFirmy gets node sets, "Firmy" first and "Adresy" second, so GetNodeSet(1) is "Adresy";
  // any other parent opens with no sets but still logs.
  void DoOpen(const TGUID& parentID) override {
    if (parentID == kFirmy) {
      // Children of kFirmy restricted to TBookFirma; the last flag decides whether the set carries
      // per-node sub-workspaces.
      CreateChildrenNodeSet(parentID, "Firmy", &TBookFirma::StaticClass(), false, MakeNodeSpaces);
      CreateChildrenNodeSet(kAdresy, "Adresy");
    }
    Log.push_back("open on parent");
  }
  // Both AddNew overloads end here; the test with no hook for the parent overload shows its text
  // is "TWorkSpace.DoAddNew", the fallback's.
  void DoAddNew(const OXNClass*, TNode*) override { Operation("add"); }
  void DoDelete(const TGUIDCollection&, const OXNClass*) override { Operation("delete"); }
  void DoEdit(const TGUID*, const OXNClass*) override {
    // Non-empty starting values make the check strict: "valid" is logged only if Validate returns
    // true and has cleared both strings.
    std::string title = "x", desc = "y";
    // The entry goes in before Operation logs "edit", which is why the test reads it at Log.size()
    // - 2.
    Log.push_back(Validate(title, desc) && title.empty() && desc.empty() ? "valid" : "invalid");
    Operation("edit");
  }
  // Called once for each new node of a set made with node spaces; for BookID(2), D1 is 2, so it
  // logs "calc 2".
  void DoCalcNewNode(TNodeSet* nodeSet, const TGUID& nodeID) override {
    Log.push_back("calc " + std::to_string(nodeID.D1));
    // The new workspace is owned by the node and attached to it, so GetNodeWorkSpace later finds
    // it under the same set and ID.
    SetNodeWorkSpace(nodeSet, nodeID, MakeNodeSpace<TBooksSpace>(this, nodeID, nodeSet));
  }
  void DoAfterSubSpaceChange(TWorkSpace* space, TNodeSet*, const std::vector<TGUID>& nodes,
                             const std::string& name) override {
    // A null space means the change came from one of this workspace's own sets; applying one
    // edited firm in a sub-workspace logs "own after Firmy 1" there and "sub after Firmy 1" in its
    // owner.
    Log.push_back(std::string(space ? "sub " : "own ") + "after " + name + " " + std::to_string(nodes.size()));
  }
  void DoSubSpaceReCalc(TWorkSpace* space, TNodeSet*, const std::string& name) override {
    // Same "own"/"sub" split as above, for a recalculation such as a content refilter.
    Log.push_back(std::string(space ? "sub " : "own ") + "recalc " + name);
  }
  void DoAfterNodeSpaceChange(TWorkSpace*, const TGUID& ownerID, const std::vector<TGUID>&, const std::string& name,
                              TNodeSet*, TNodeSet*) override {
    // Logs the owning node by D1, so a change under BookID(2) reads "node 2 after …".
    Log.push_back("node " + std::to_string(ownerID.D1) + " after " + name);
  }
  void DoNodeSpaceReCalc(TWorkSpace*, const TGUID& ownerID, const std::string&, TNodeSet*, TNodeSet*) override {
    // The tests look for "node 2 recalc" as the sign that a node-owned workspace's recalculation
    // reached this workspace.
    Log.push_back("node " + std::to_string(ownerID.D1) + " recalc");
  }
  void DoNodeSpaceChanged(TWorkSpace*, const TGUID& ownerID, TNodeSet*) override {
    Log.push_back("node " + std::to_string(ownerID.D1) + " changed");
  }

 private:
  // Shared by the add, delete and edit hooks: it records the state first and only then throws when
  // Fail is set, so States is filled even for a failing call.
  void Operation(const char* name) {
    States.push_back(State());
    Log.push_back(name);
    if (Fail) throw OXNException(std::string(name) + " failed");
  }
};

// Only opening is supported: every other hook is the base's.
class TBareSpace : public TWorkSpace {
  // Only the parameterless DoOpen is overridden, so Open(kFirmy) and every operation fall to the
  // base hooks and raise EWSMethodUnsupported.
  KV_WORKSPACE_CLASS(TBareSpace, false)

 public:
  TBareSpace(TBaseDBTree* tree, const std::string& name) : TWorkSpace(tree, name) {}

 protected:
  // Empty on purpose: Open() must succeed so that the operations afterwards reach their
  // unsupported hooks instead of the closed-workspace check.
  void DoOpen() override {}
};

// Published workspaces the node cache hands out: one per parent node, and one for the whole database.
class TPerParentSpace : public TWorkSpace {
  KV_WORKSPACE_CLASS(TPerParentSpace, false)

 public:
  // Published: the test that builds one with make_unique gets the same object back from
  // tree.GetWorkSpace, with its reference count raised to 2.
  TPerParentSpace(TBaseDBTree* tree, const std::string& name) : TWorkSpace(tree, name, true) {}

 protected:
  // Has only the parent overload, so the tree can make it only for a given parent ID.
  void DoOpen(const TGUID& parentID) override { CreateChildrenNodeSet(parentID, "Dzieci"); }
};

class TWholeDatabaseSpace : public TWorkSpace {
  // The true flag makes the tree hand out one root workspace whatever parent is asked for; its
  // ParentID is GUID_NULL.
  KV_WORKSPACE_CLASS(TWholeDatabaseSpace, true)

 public:
  TWholeDatabaseSpace(TBaseDBTree* tree, const std::string& name) : TWorkSpace(tree, name, true) {}

 protected:
  // Same root set as TMasterSpace of the fixture.
  void DoOpen() override { CreateRootsNodeSet("Korzenie"); }
};

// A books tree whose database refuses every update.
class TRefusingBooks : public TServerDBTree {
 public:
  using TServerDBTree::TServerDBTree;
  // Sends nothing to the database and answers every update with an error reply; the tests expect
  // the tree to report a "TBaseDBTree.ApplyUpdates:" failure to the UI and to cancel the set's
  // changes.
  OXNMessage* XApplyUpdates(TDataPacket&, bool) override {
    FReply = TStorageTree::CreateErrorReply(OXNReply::UpdateFailed, "TStorageTree.ApplyUpdates",
                                            "Aktualizacja nie udała się.");
    // The pointer stays valid because FReply keeps the reply until the next call or until the tree
    // goes.
    return FReply.get();
  }
  // Owns the most recent error reply handed out by XApplyUpdates.
  OXNMessagePtr FReply;
};

// Turns the outcome of an operation into a comparable string: the text of E, "other: " plus the
// text of any other std::exception, or "nothing raised", so a wrong exception type fails the
// comparison instead of escaping the test.
template <class E>
std::string RaisedText(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const E& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("other: ") + e.what();
  }
  return "nothing raised";
}

class WorkSpaceTest : public WorkSpaceFixture {};

TEST_F(WorkSpaceTest, EveryOperationOfAClosedWorkspaceRaisesItsText) {
  // Never opened, so every call below meets the closed-workspace check first.
  TBooksSpace space(&OpenBooks(), "books");
  TGUIDCollection ids;
  const TGUID id = BookID(1);
  // Each row pairs an entry point with the exact EWSException text it must raise; the node and
  // collection overloads differ in the texts of OpenNode and Properties.
  const struct {
    std::function<void()> Operation;
    const char* Text;
  } cases[] = {
      {[&] { space.Edit(nullptr); }, "TWorkSpace.Edit: workspace closed."},
      {[&] { space.Edit(&id, nullptr); }, "TWorkSpace.Edit: workspace closed."},
      {[&] { space.Edit(ids, nullptr); }, "TWorkSpace.Edit: workspace closed."},
      {[&] { space.AddNew(nullptr, nullptr); }, "TWorkSpace.AddNew: workspace closed."},
      {[&] { space.AddNew(nullptr, nullptr, nullptr); }, "TWorkSpace.AddNew: workspace closed."},
      {[&] { space.Delete(nullptr); }, "TWorkSpace.Delete: workspace closed."},
      {[&] { space.Delete(&id, nullptr); }, "TWorkSpace.Delete: workspace closed."},
      {[&] { space.Delete(ids, nullptr); }, "TWorkSpace.Delete: workspace closed."},
      {[&] { space.OpenNode(nullptr); }, "TWorkSpace.OpenNode: workspace closed."},
      {[&] { space.OpenNode(&id, nullptr); }, "TWorkSpace.OpenNode(NodeID: PGUID): workspace closed."},
      {[&] { space.OpenNodes(ids, nullptr); }, "TWorkSpace.OpenNodes: workspace closed."},
      {[&] { space.Properties(nullptr); }, "TWorkSpace.Properties: workspace closed."},
      {[&] { space.Properties(&id, nullptr); }, "TWorkSpace.Properties(NodeID: PGUID): workspace closed."},
      {[&] { space.Properties(ids, nullptr); }, "TWorkSpace.Properties(NodeIDs: TGUIDCollection): workspace closed."},
      {[&] { space.CustomOperation(7, nullptr); }, "TWorkSpace.CustomOperation: workspace closed."},
      {[&] { space.CustomOperation(&id, 7, nullptr); }, "TWorkSpace.CustomOperation: workspace closed."},
      {[&] { space.CustomOperation(ids, 7, nullptr); }, "TWorkSpace.CustomOperation: workspace closed."},
      {[&] { space.Print(true, false); }, "TWorkSpace.Print: workspace closed."},
      {[&] { space.Print("r", true, false); }, "TWorkSpace.Print: workspace closed."},
      {[&] { space.PrintNode(&id, true, false, nullptr); }, "TWorkSpace.PrintNode: workspace closed."},
      {[&] { space.PrintNode("r", &id, true, false, nullptr); }, "TWorkSpace.PrintNode: workspace closed."},
      {[&] { space.PrintNodes(ids, true, false, nullptr); }, "TWorkSpace.PrintNodes: workspace closed."},
      {[&] { space.PrintNodes("r", ids, true, false, nullptr); }, "TWorkSpace.PrintNodes: workspace closed."},
      {[&] { (void)space.ApplyUpdates(""); }, "TWorkSpace.ApplyUpdates: workspace closed."},
      {[&] { (void)space.ApplyUpdates(static_cast<TNodeSet*>(nullptr)); }, "TWorkSpace.ApplyUpdates: workspace closed."},
      {[&] { space.IsRootWorkpace(); }, "TWorkSpace.IsRootWorkpace: workspace closed."},
      {[&] { space.SameParent(id); }, "TWorkSpace.SameParent: workspace closed."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RaisedText<EWSException>(c.Operation), c.Text);
    // A refused call on a closed workspace must not leave an operation state behind.
    EXPECT_EQ(space.State(), wssIdle);
  }
  // The same workspace opens, closes and opens again.
  space.Open();
  // Parameterless Open makes a root workspace, whose space ID is empty.
  EXPECT_TRUE(space.Opened());
  EXPECT_TRUE(space.IsRootWorkpace());
  EXPECT_EQ(space.SpaceID(), "");
  space.Close();
  // After Close the workspace raises again, which shows Close leaves it reusable rather than
  // broken.
  EXPECT_EQ(RaisedText<EWSException>([&] { space.Edit(nullptr); }), "TWorkSpace.Edit: workspace closed.");
  space.Open(kFirmy);
  EXPECT_FALSE(space.IsRootWorkpace());
  EXPECT_TRUE(space.SameParent(kFirmy));
  // Opened on a parent, the space ID is that parent's GUID string; the tree's look-up by string
  // uses the same form.
  EXPECT_EQ(space.SpaceID(), GUIDToString(kFirmy));
  // Exactly two entries: the refused calls and Close logged nothing.
  EXPECT_EQ(space.Log, (std::vector<std::string>{"open", "open on parent"}));
}

TEST_F(WorkSpaceTest, UnsupportedOperationsRaiseTheirHooksTextAndLeaveTheStateIdle) {
  TBareSpace space(&OpenBooks(), "bare");
  // The parent overload is missing, so the hook's own name is the text; the workspace stays closed
  // and Open() below still works.
  EXPECT_EQ(RaisedText<EWSMethodUnsupported>([&] { space.Open(kFirmy); }), "TWorkSpace.DoOpen(ParentID: PGUID)");
  space.Open();
  TGUIDCollection ids;
  const TGUID id = BookID(1);
  const struct {
    std::function<void()> Operation;
    const char* Text;
  } cases[] = {
      {[&] { space.Edit(nullptr); }, "TWorkSpace.DoEdit"},
      {[&] { space.Edit(&id, nullptr); }, "TWorkSpace.DoEdit(NodeID: PGUID)"},
      {[&] { space.Edit(ids, nullptr); }, "TWorkSpace.DoEdit(NodeIDs: TGUIDCollection)"},
      {[&] { space.AddNew(nullptr, nullptr); }, "TWorkSpace.DoAddNew"},
      {[&] { space.AddNew(nullptr, nullptr, nullptr); }, "TWorkSpace.DoAddNew"},  // the fallback's text
      {[&] { space.Delete(nullptr); }, "TWorkSpace.DoDelete"},
      {[&] { space.Delete(&id, nullptr); }, "TWorkSpace.Delete(NodeID: PGUID)"},
      {[&] { space.Delete(ids, nullptr); }, "TWorkSpace.Delete(NodeIDs: TGUIDCollection)"},
      {[&] { space.OpenNode(nullptr); }, "TWorkSpace.DoOpenNode"},
      {[&] { space.OpenNode(&id, nullptr); }, "TWorkSpace.DoOpenNode(NodeID: PGUID)"},
      {[&] { space.OpenNodes(ids, nullptr); }, "TWorkSpace.DoOpenNodes"},
      {[&] { space.Properties(nullptr); }, "TWorkSpace.DoProperties"},
      {[&] { space.Properties(&id, nullptr); }, "TWorkSpace.DoProperties(NodeID: PGUID)"},
      {[&] { space.Properties(ids, nullptr); }, "TWorkSpace.DoProperties(NodeIDs: TGUIDCollection)"},
      {[&] { space.CustomOperation(1, nullptr); }, "TWorkSpace.DoCustomOperation"},
      {[&] { space.CustomOperation(&id, 1, nullptr); }, "TWorkSpace.DoCustomOperation(NodeID: PGUID)"},
      {[&] { space.CustomOperation(ids, 1, nullptr); }, "TWorkSpace.DoCustomOperation(NodeIDs: TGUIDCollection)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RaisedText<EWSMethodUnsupported>(c.Operation), c.Text);
    // The state is set for the call and restored even when the hook raises.
    EXPECT_EQ(space.State(), wssIdle);
  }
  // Printing does nothing by default; the tree view's questions have their neutral answers.
  space.Print(true, false);
  TGUID found;
  EXPECT_FALSE(space.IncrementalSearch(found, "x"));
  EXPECT_EQ(space.GetStateIconIndex(), -1);
  EXPECT_TRUE(space.CanShowTemplateItem("x"));
  EXPECT_FALSE(space.CanHandle(nullptr, 1));
}

TEST_F(WorkSpaceTest, OperationsHoldTheirStateForTheCallOnlyAndAddNewUnderAParentFallsBack) {
  TBooksSpace space(&OpenBooks(), "books");
  space.Open();
  // The three-argument AddNew under a null parent still reaches DoAddNew.
  space.AddNew(nullptr, &TBookFirma::StaticClass(), nullptr);
  EXPECT_EQ(space.Log.back(), "add");
  EXPECT_EQ(space.States.back(), wssAdding);
  EXPECT_EQ(space.State(), wssIdle);
  space.Fail = true;
  // With Fail set, the hook's own exception reaches the caller unchanged, and the state is still
  // restored.
  EXPECT_EQ(RaisedText<OXNException>([&] { space.AddNew(nullptr, nullptr, nullptr); }), "add failed");
  EXPECT_EQ(space.States.back(), wssAdding);
  EXPECT_EQ(space.State(), wssIdle);
  // Validate answers true only while an operation runs.
  const TGUID id = BookID(1);
  // Fail is still set, so Edit throws after its hook has logged "valid" and "edit".
  EXPECT_THROW(space.Edit(&id, nullptr), OXNException);
  EXPECT_EQ(space.States.back(), wssEditing);
  EXPECT_EQ(space.Log[space.Log.size() - 2], "valid");
  std::string title, desc;
  // Outside an operation, Validate raises instead of answering false.
  EXPECT_EQ(RaisedText<EWSException>([&] { space.Validate(title, desc); }), "TWorkSpace.Validate");
  TGUIDCollection ids;
  // An empty collection still runs the delete hook in the deleting state.
  EXPECT_THROW(space.Delete(ids, nullptr), OXNException);
  EXPECT_EQ(space.States.back(), wssDeleting);
  EXPECT_EQ(space.State(), wssIdle);
}

TEST_F(WorkSpaceTest, NodeSetsAreFoundByNameFreedAtCloseAndLeftAliveWhenRemoved) {
  TServerDBTree& tree = OpenBooks();
  // The tree counts every node set made on it, so this baseline shows which sets the workspace
  // leaves behind.
  const int setsBefore = tree.NodeSetsCount();
  TBooksSpace space(&tree, "books");
  space.Open(kFirmy);
  ASSERT_EQ(space.NodeSetCount(), 2);
  TNodeSet* firmy = space.GetNodeSet("Firmy");
  EXPECT_EQ(firmy->Count(), 3);
  // Each set's notifier points back to its workspace, which is how the change hooks reach it.
  EXPECT_EQ(firmy->Notifier().WorkSpace(), &space);
  EXPECT_EQ(space.GetNodeSet(1), space.GetNodeSet("Adresy"));
  EXPECT_EQ(space.GetNodeSetName(firmy), "Firmy");
  EXPECT_EQ(space.GetNodeSetName(nullptr), "");
  // Index and name errors have distinct texts; the name look-up is case-sensitive, so "firmy" is
  // not found.
  EXPECT_EQ(RaisedText<OXNException>([&] { space.GetNodeSet(2); }), "TWorkSpace.GetNodeSet: indeks poza zakresem.");
  EXPECT_EQ(RaisedText<OXNException>([&] { space.GetNodeSet("firmy"); }), "TWorkSpace.GetNodeSet: nodeset not found.");
  EXPECT_EQ(RaisedText<OXNException>([&] { space.RemoveNodeSet(5); }),
            "TWorkSpace.RemoveNodeSet: indeks poza zakresem.");
  EXPECT_EQ(RaisedText<OXNException>([&] { space.RemoveNodeSet("Nic"); }), "TWorkSpace.RemoveNodeSet: nodeset not found.");

  // RemoveNodeSet hands the set out with ownership and detaches its notifier, so the workspace no
  // longer hears or frees it.
  std::unique_ptr<TNodeSet> removed = space.RemoveNodeSet("Adresy");
  EXPECT_EQ(space.NodeSetCount(), 1);
  EXPECT_FALSE(space.OwnsNodeSet(removed.get()));
  EXPECT_EQ(removed->Notifier().WorkSpace(), nullptr);
  EXPECT_EQ(RaisedText<EWSException>([&] { space.GetNodeSetName(removed.get()); }),
            "TWorkSpace.GetNodeSetName: nodeset not found");
  // Close frees every set still owned; the removed one survives and keeps its two addresses.
  space.Close();
  EXPECT_EQ(space.NodeSetCount(), 0);
  EXPECT_EQ(tree.NodeSetsCount(), setsBefore + 1);  // only the removed set is left
  EXPECT_EQ(removed->Count(), 2);
  removed.reset();
  // Freeing the removed set takes it off the tree's list, back to the baseline.
  EXPECT_EQ(tree.NodeSetsCount(), setsBefore);

  // A set freed by someone else leaves the list.
  space.Open(kFirmy);
  // Index 0 was "Firmy", so after it is removed and freed, "Adresy" moves to index 0.
  delete space.RemoveNodeSet(0).release();
  EXPECT_EQ(space.GetNodeSet(0)->Name(), "Adresy");
  // Every descendant of a class, below the roots.
  TNodeSet* all = space.CreateAllChildrenNodeSet(kFirmy, "Wszystkie", &TBookFirma::StaticClass());
  EXPECT_EQ(all->Count(), 3);
  EXPECT_EQ(space.GetNodeSet("Wszystkie"), all);
}

TEST_F(WorkSpaceTest, ApplyUpdatesAppliesTheNamedSetsTogetherAndChecksEveryNameFirst) {
  TServerDBTree& tree = OpenBooks();
  {
    TBooksSpace space(&tree, "books");
    space.Open(kFirmy);
    TNodeSet* firmy = space.GetNodeSet("Firmy");
    TNodeSet* adresy = space.GetNodeSet("Adresy");
    firmy->BeginEdit(BookID(1))->SetFieldValue("Nazwa", Variant(std::string("Nowa nazwa")));
    adresy->BeginEdit(BookID(11))->SetFieldValue("Nazwisko", Variant(std::string("Nowak")));

    // Every name is looked up before anything is sent, so the unknown "Nic" leaves both sets still
    // modified.
    EXPECT_EQ(RaisedText<OXNException>([&] { (void)space.ApplyUpdates("Firmy,Nic"); }),
              "TWorkSpace.GetNodeSet: nodeset not found.");
    // The list is split on commas only, so " Adresy" with its leading space is not found.
    EXPECT_EQ(RaisedText<OXNException>([&] { (void)space.ApplyUpdates("Firmy, Adresy"); }),
              "TWorkSpace.GetNodeSet: nodeset not found.");  // pieces are not trimmed
    EXPECT_TRUE(firmy->Modified());
    EXPECT_TRUE(adresy->Modified());

    // Both sets go in one call and both lose their changes.
    EXPECT_TRUE(space.ApplyUpdates("Firmy,Adresy"));
    EXPECT_FALSE(firmy->Modified());
    EXPECT_FALSE(adresy->Modified());
    EXPECT_TRUE(tree.LockedNodes().empty());  // applied with unlocking
    EXPECT_TRUE(UI().UpdateFailures.empty());
  }
  // Reopening the file shows both edits reached the database and were not only held in the sets.
  FBooks.reset();
  TServerDBTree& again = OpenBooks();
  EXPECT_EQ(static_cast<TBookFirma*>(again.GetNode(BookID(1)))->FNazwa, "Nowa nazwa");
  EXPECT_EQ(static_cast<TBookAdres*>(again.GetNode(BookID(11)))->FNazwisko, "Nowak");
}

TEST_F(WorkSpaceTest, AFailedApplyIsShownAndReportedToTheCaller) {
  // Creates and fills books.oxn, then closes it so the refusing tree can open the same file.
  OpenBooks();
  FBooks.reset();
  TRefusingBooks tree(FDir.string());
  tree.OpenLocalDatabase((FDir / "books.oxn").string());
  TBooksSpace space(&tree, "books");
  space.Open(kFirmy);
  TNodeSet* firmy = space.GetNodeSet("Firmy");
  firmy->BeginEdit(BookID(2))->SetFieldValue("Nazwa", Variant(std::string("odrzucona")));
  // A refused update returns false rather than raising, and is shown once through the fake UI.
  EXPECT_FALSE(space.ApplyUpdates(""));
  ASSERT_EQ(UI().UpdateFailures.size(), 1u);
  // rfind from position 0 checks that the text starts with the tree's prefix.
  EXPECT_EQ(UI().UpdateFailures[0].rfind("TBaseDBTree.ApplyUpdates:", 0), 0u) << UI().UpdateFailures[0];
  EXPECT_FALSE(firmy->Modified());  // the tree cancelled the changes
  firmy->BeginEdit(BookID(2))->SetFieldValue("Nazwa", Variant(std::string("znowu")));
  // The overload taking a set fails and reports in the same way.
  EXPECT_FALSE(space.ApplyUpdates(firmy));
  EXPECT_EQ(UI().UpdateFailures.size(), 2u);
  // Nothing to send is a success.
  EXPECT_TRUE(space.ApplyUpdates("Adresy"));
}

TEST_F(WorkSpaceTest, PublishedWorkspacesAreHandedOutByTheTreeAndFreedAtTheLastRelease) {
  TServerDBTree& tree = OpenBooks();
  const TWorkSpaceClass& perParent = TPerParentSpace::StaticSpaceClass();
  // The first look-up makes and opens the workspace; its single reference belongs to the returned
  // handle.
  TWorkSpaceRef first = tree.GetWorkSpace(perParent, kFirmy);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->Opened());
  EXPECT_EQ(first->RefCount(), 1);
  // Same class and parent give the same workspace and one more reference.
  TWorkSpaceRef firstAgain = tree.GetWorkSpace(perParent, kFirmy);
  EXPECT_EQ(firstAgain.Get(), first.Get());
  EXPECT_EQ(first->RefCount(), 2);
  TWorkSpaceRef other = tree.GetWorkSpace(perParent, kAdresy);
  EXPECT_NE(other.Get(), first.Get());
  // The string form finds the registered workspace by its space ID, the parent's GUID string.
  TWorkSpaceRef otherByID = tree.GetWorkSpace(perParent, GUIDToString(kAdresy));  // by space ID
  EXPECT_EQ(otherByID.Get(), other.Get());
  // A look-up by space ID only finds: with no registered workspace of the class, it returns an
  // empty handle instead of making one.
  EXPECT_FALSE(tree.GetWorkSpace(TWholeDatabaseSpace::StaticSpaceClass(), std::string()));  // none of the class
  EXPECT_EQ(tree.GetSpaceByParent(kAdresy), other.Get());
  EXPECT_EQ(tree.WorkSpacesCount(), 2);
  // A parent-bound class cannot be looked up without a parent.
  EXPECT_EQ(RaisedText<EWSException>([&] { (void)tree.GetWorkSpace(perParent); }),
            "TBaseDBTree.GetWorkSpace: workspace is object binded.");
  EXPECT_NE(first.As<TPerParentSpace>(), nullptr);
  // As<T> answers null when the workspace is not of T.
  EXPECT_EQ(first.As<TWholeDatabaseSpace>(), nullptr);

  // Each handle gives its reference back when it goes; the last one frees the workspace.
  firstAgain.Reset();
  EXPECT_FALSE(firstAgain);
  EXPECT_EQ(first->RefCount(), 1);
  EXPECT_EQ(tree.WorkSpacesCount(), 2);
  {
    // The moved-from handle becomes empty and the count stays 1; leaving the block gives the last
    // reference back, so the tree keeps only the other workspace.
    TWorkSpaceRef moved = std::move(first);  // the reference moves with the handle
    EXPECT_FALSE(first);
    EXPECT_EQ(moved->RefCount(), 1);
  }
  EXPECT_EQ(tree.WorkSpacesCount(), 1);
  // Before this, other and otherByID held one reference each (2); other gives its own back and
  // takes otherByID's, so 1 remains.
  other = std::move(otherByID);  // assigning gives the held reference back
  EXPECT_EQ(other->RefCount(), 1);
  other.Reset();
  EXPECT_EQ(tree.WorkSpacesCount(), 0);

  // A database-bound class: one root workspace for every parent.
  const TWorkSpaceClass& whole = TWholeDatabaseSpace::StaticSpaceClass();
  TWorkSpaceRef root = tree.GetWorkSpace(whole, kFirmy);
  // A database-bound workspace ignores the parent asked for.
  EXPECT_EQ(root->ParentID(), GUID_NULL);
  TWorkSpaceRef rootAgain = tree.GetWorkSpace(whole);
  EXPECT_EQ(rootAgain.Get(), root.Get());
  EXPECT_EQ(root->RefCount(), 2);
  // A new one beside it is made only on request.
  TWorkSpaceRef second = tree.OpenNewWorkSpace(whole, nullptr);
  EXPECT_NE(second.Get(), root.Get());
  EXPECT_EQ(second->RefCount(), 1);
  EXPECT_EQ(tree.WorkSpacesCount(), 2);
  // The tree frees what is still registered when it closes; the handles then give nothing back.
  FBooks.reset();
}

TEST_F(WorkSpaceTest, ReleasingTooOftenRaises) {
  TServerDBTree& tree = OpenBooks();
  // Made on the stack, not through the tree, so only its maker holds the first reference.
  TWholeDatabaseSpace space(&tree, "");
  EXPECT_EQ(space.RefCount(), 1);  // its maker's
  space.AddRef();
  space.Release();
  // 1 + 1 − 1 − 1 leaves 0; the next Release would make it −1 and raises instead.
  space.Release();
  EXPECT_EQ(RaisedText<EWSException>([&] { space.Release(); }), "TWorkSpace.Release: RefCount is negative !!!");
}

// A class that does not publish itself, counting its living workspaces; its close may fail.
class TPrivateSpace : public TWorkSpace {
  KV_WORKSPACE_CLASS(TPrivateSpace, false)

 public:
  // Living counts made minus destroyed over the whole run, so each test must end with its
  // workspaces gone for the counts below to hold.
  TPrivateSpace(TBaseDBTree* tree, const std::string& name) : TWorkSpace(tree, name) { ++Living; }
  ~TPrivateSpace() override { --Living; }
  static inline int Living = 0;
  bool FailClose = false;

 protected:
  // Only the parent overload, enough for GetWorkSpace with kFirmy to open it.
  void DoOpen(const TGUID&) override {}
  void DoClose() override {
    // Lets Destroy's handling of a failing close be checked.
    if (FailClose) throw OXNException("TPrivateSpace.DoClose: failed.");
  }
};

TEST_F(WorkSpaceTest, AWorkspaceTheTreeDoesNotKeepIsTheHandlesAndGoesWithIt) {
  TServerDBTree& tree = OpenBooks();
  {
    TWorkSpaceRef space = tree.GetWorkSpace(TPrivateSpace::StaticSpaceClass(), kFirmy);
    ASSERT_TRUE(space);
    EXPECT_TRUE(space->Opened());
    EXPECT_EQ(TPrivateSpace::Living, 1);
    // Unpublished workspaces are not registered with the tree, so its count stays 0.
    EXPECT_EQ(tree.WorkSpacesCount(), 0);
    // Not kept: every look-up makes another.
    TWorkSpaceRef another = tree.GetWorkSpace(TPrivateSpace::StaticSpaceClass(), kFirmy);
    EXPECT_NE(another.Get(), space.Get());
    EXPECT_EQ(TPrivateSpace::Living, 2);
  }
  // Leaving the block freed both, since their handles were their only owners.
  EXPECT_EQ(TPrivateSpace::Living, 0);
  // A handle that outlives the tree still frees its own workspace.
  TWorkSpaceRef late = tree.GetWorkSpace(TPrivateSpace::StaticSpaceClass(), kFirmy);
  FBooks.reset();
  // Closing the tree leaves an unregistered workspace alone; only its handle frees it.
  EXPECT_EQ(TPrivateSpace::Living, 1);
  late.Reset();
  EXPECT_EQ(TPrivateSpace::Living, 0);
}

TEST_F(WorkSpaceTest, DestroyHandsAReferencedWorkspaceToItsTreeAndNeverRaises) {
  TServerDBTree& tree = OpenBooks();
  std::vector<std::string> warnings;
  // Warnings go into the local vector while capture is installed.
  TScopedInstall<TWarningHandler> capture = InstallWarningHandler([&](const std::string& w) { warnings.push_back(w); });

  // Made by the caller and still referenced through the tree: it stays open until the last handle goes.
  auto made = std::make_unique<TPerParentSpace>(&tree, "");
  made->Open(kFirmy);
  TWorkSpaceRef handle = tree.GetWorkSpace(TPerParentSpace::StaticSpaceClass(), kFirmy);
  ASSERT_EQ(handle.Get(), made.get());
  // The maker's reference plus the handle's.
  EXPECT_EQ(handle->RefCount(), 2);
  // Destroy gives back the maker's reference and leaves the workspace to the tree, open, while the
  // handle still refers to it.
  TWorkSpace::Destroy(std::move(made));
  EXPECT_TRUE(handle->Opened());
  EXPECT_EQ(handle->RefCount(), 1);
  EXPECT_EQ(tree.WorkSpacesCount(), 1);
  handle.Reset();
  EXPECT_EQ(tree.WorkSpacesCount(), 0);

  // Referenced by its maker alone: closed and freed at once.
  auto alone = std::make_unique<TPerParentSpace>(&tree, "");
  alone->Open(kFirmy);
  // Only the maker referred to it, so Destroy closes and frees it at once.
  TWorkSpace::Destroy(std::move(alone));
  EXPECT_EQ(tree.WorkSpacesCount(), 0);

  // A close that fails is reported, and the workspace is freed all the same.
  auto failing = std::make_unique<TPrivateSpace>(&tree, "prywatny");
  failing->Open(kFirmy);
  failing->FailClose = true;
  // DoClose throws, yet Destroy does not raise: it warns with "TWorkSpace.Destroy: ", the
  // workspace's name and the exception text, and frees it all the same.
  TWorkSpace::Destroy(std::move(failing));
  EXPECT_EQ(TPrivateSpace::Living, 0);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "TWorkSpace.Destroy: prywatny: TPrivateSpace.DoClose: failed.");
  capture.Reset();
}

TEST_F(WorkSpaceTest, ChangesOfItsSetsReachTheWorkspaceAndTheWorkspaceThatMadeIt) {
  TServerDBTree& tree = OpenBooks();
  TBooksSpace owner(&tree, "owner");
  owner.Open();
  // A sub-workspace of owner: its set changes are reported to both.
  TBooksSpace sub(&owner, "sub");
  sub.Open(kFirmy);
  TNodeSet* firmy = sub.GetNodeSet("Firmy");
  firmy->BeginEdit(BookID(1))->SetFieldValue("Nazwa", Variant(std::string("Zmieniona")));
  ASSERT_TRUE(sub.ApplyUpdates("Firmy"));
  // The trailing 1 is the number of nodes in the applied change.
  EXPECT_NE(std::find(sub.Log.begin(), sub.Log.end(), "own after Firmy 1"), sub.Log.end());
  EXPECT_NE(std::find(owner.Log.begin(), owner.Log.end(), "sub after Firmy 1"), owner.Log.end());
  // A refilter recalculates both.
  firmy->Filters().SetContentFilter("Nazwa = 'Firma 2'");
  EXPECT_EQ(firmy->Count(), 1);
  EXPECT_EQ(sub.Log.back(), "own recalc Firmy");
  EXPECT_EQ(owner.Log.back(), "sub recalc Firmy");
  // A closed owner hears nothing.
  owner.Close();
  // After Close the owner's log must not grow when the sub's set changes again.
  const size_t heard = owner.Log.size();
  firmy->Filters().ResetContentFilter();
  EXPECT_EQ(owner.Log.size(), heard);
}

TEST_F(WorkSpaceTest, SubWorkspacesOfNodesAreMadeAndFreedWithTheNodes) {
  TServerDBTree& tree = OpenBooks();
  TBooksSpace space(&tree, "books");
  space.MakeNodeSpaces = true;
  space.Open(kFirmy);
  TNodeSet* firmy = space.GetNodeSet("Firmy");
  // Asking for node spaces makes the notifier own the per-node workspaces and the set clone all
  // its nodes.
  EXPECT_TRUE(firmy->Notifier().OwnsSubSpaces());
  EXPECT_TRUE(firmy->CloneAllNodes());
  // Loading the set made the sub-workspaces of its three firms.
  for (uint32_t i = 1; i <= 3; ++i) {
    // Each firm loaded with the set got its own node-owned workspace through DoCalcNewNode.
    TWorkSpace* nodeSpace = space.GetNodeWorkSpace(firmy, BookID(i));
    ASSERT_NE(nodeSpace, nullptr) << i;
    EXPECT_TRUE(nodeSpace->IsNodeOwned());
    EXPECT_EQ(nodeSpace->OwnerID(), BookID(i));
    EXPECT_EQ(nodeSpace->ParentID(), BookID(i));
  }
  // A node-owned workspace's recalculation reaches its owner as a node-space notice.
  EXPECT_NE(std::find(space.Log.begin(), space.Log.end(), "node 2 recalc"), space.Log.end());

  // A new firm gets one when it is applied; a deleted one loses its own.
  TNode* fresh = TNode::Create(TBookFirma::StaticClass(), firmy, nullptr);
  const TGUID freshID = fresh->ID();
  ASSERT_TRUE(space.ApplyUpdates("Firmy"));
  EXPECT_NE(space.GetNodeWorkSpace(firmy, freshID), nullptr);
  firmy->Delete(BookID(3));
  // Applying the deletion frees the deleted firm's workspace and keeps the others.
  ASSERT_TRUE(space.ApplyUpdates("Firmy"));
  EXPECT_EQ(space.GetNodeWorkSpace(firmy, BookID(3)), nullptr);
  EXPECT_NE(space.GetNodeWorkSpace(firmy, BookID(1)), nullptr);
  space.Close();
  // Close frees the remaining node workspaces along with the set's notifier state.
  EXPECT_EQ(space.GetNodeWorkSpace(firmy, BookID(1)), nullptr);
  (void)tree;
}

}  // namespace
}  // namespace kv::test
