// The confirmed deletion: applied, a lock reported, a refusal reported and cancelled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/Pojazdy.h"
#include "windows/core/NodeDeleteCore.h"
#include "windows/core/tests/EditorsCoreFixture.h"

namespace kv {
namespace {

// Records every report the deletion shows as a short text in call order, so a test can compare the
// whole vector and prove exactly which report appeared and that only one did.
class TRecordingDeletePrompt : public INodeDeletePrompt {
 public:
  std::vector<std::string> Shown;
  void ShowLocked(const TGUID&) override { Shown.push_back("locked"); }
  void ShowUpdateFailed(const OXNUpdateFailedException&) override { Shown.push_back("update failed"); }
  void ShowDeleteError() override { Shown.push_back(kDeleteErrorText); }
};

class NodeDeleteCoreTest : public test::EditorsCoreTest {
 protected:
  void SetUp() override {
    EditorsCoreTest::SetUp();
    FCar = Stored<TSamochodOsobowy>(nullptr, [](TSamochodOsobowy& c) { c.FNazwa = "Skoda"; });
    // The set is created over the tree after the car is stored; each test deletes through this
    // set.
    FSet = TNodeSet::CreateRoots(FTree.get());
  }
  void TearDown() override {
    // The set was created from FTree.get(), so it is released before the base teardown runs.
    FSet.reset();
    EditorsCoreTest::TearDown();
  }
  bool Exists() { return FTree->Exists(FCar); }

  TGUID FCar;
  std::unique_ptr<TNodeSet> FSet;
  TRecordingDeletePrompt FPrompt;
};

TEST_F(NodeDeleteCoreTest, ConfirmedDeletionIsApplied) {
  EXPECT_EQ(DeleteConfirmedNode(*FTree, *FSet, FCar, FPrompt), TNodeDeleteResult::ndrDeleted);
  EXPECT_FALSE(Exists());
  // Not modified after success: the deletion was applied to the tree, not left waiting in the set.
  EXPECT_FALSE(FSet->Modified());
  EXPECT_FALSE(FTree->IsLocked(FCar));
  EXPECT_TRUE(FPrompt.Shown.empty());
}

TEST_F(NodeDeleteCoreTest, ANodeLockedElsewhereIsReportedAndKept) {
  auto other = TNodeSet::CreateRoots(FTree.get());
  // A second set holds the car in edit; that edit is the lock the deletion must report.
  other->BeginEdit(FCar);
  EXPECT_EQ(DeleteConfirmedNode(*FTree, *FSet, FCar, FPrompt), TNodeDeleteResult::ndrLocked);
  EXPECT_EQ(FPrompt.Shown, std::vector<std::string>{"locked"});
  // Releasing the other edit and finding the car still there shows the locked deletion removed
  // nothing.
  other->CancelUpdates(true);
  EXPECT_TRUE(Exists());
  EXPECT_FALSE(FSet->Modified());
}

// A refusal from below the tree left the deletion pending in the set: the set's next apply, made for
// another change, deleted the node unasked.
TEST_F(NodeDeleteCoreTest, ARefusedDeletionIsReportedAndNotLeftPending) {
  struct Case {
    bool Referenced;
    const char* Shown;
  };
  for (const Case c : {Case{false, kDeleteErrorText}, Case{true, "update failed"}}) {
    SCOPED_TRACE(c.Shown);
    FPrompt.Shown.clear();
    // The tree is made to refuse this car. Referenced picks which refusal is shown: false gives
    // the delete-error text, true the update-failed report.
    FTree->Fail = true;
    FTree->Referenced = c.Referenced;
    FTree->RefusedID = FCar;
    EXPECT_EQ(DeleteConfirmedNode(*FTree, *FSet, FCar, FPrompt), TNodeDeleteResult::ndrRefused);
    EXPECT_EQ(FPrompt.Shown, std::vector<std::string>{c.Shown});
    EXPECT_FALSE(FSet->Modified());
    EXPECT_FALSE(FTree->IsLocked(FCar));
    FTree->Fail = false;
    // With the failure off, an unrelated node is added and applied through the same set. If the
    // refused deletion were still pending, this apply would remove FCar too, and Exists would
    // fail.
    auto* added = TNode::New<TSamochodOsobowy>(*FSet, nullptr, "inny" + std::to_string(c.Referenced), nullptr);
    added->FNazwa = "Fiat";
    FSet->ApplyUpdates(true);
    EXPECT_TRUE(Exists());
  }
}

}  // namespace
}  // namespace kv
