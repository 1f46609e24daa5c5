// The list-carrying exceptions: their messages, and their pooled lists surviving the copies the language
// makes and going back to the pool with the last copy.
#include "engine/OXNFailures.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "engine/Engine.h"

namespace kv {
namespace {

// Value-initialization zeroes every part of the ID, so only D1 differs and IDs made from different
// numbers never collide.
TGUID MakeID(uint32_t d1) {
  TGUID id{};
  id.D1 = d1;
  return id;
}

// Appends IDs numbered 1 to count. A count of zero adds nothing, which is how a case leaves a list
// empty.
void AddIDs(TGUIDCollection& list, int count) {
  for (int i = 0; i < count; ++i) list.Add(MakeID(static_cast<uint32_t>(i + 1)));
}

class OXNFailuresTest : public ::testing::Test {
 protected:
  TEngineScope FEngine;
};

TEST_F(OXNFailuresTest, LockFailedMessageCountsTheNonEmptyLists) {
  struct Case {
    int Locked, Changed, Unknown;
    const char* Expected;
  };
  // The message has one sentence per non-empty list, always in the order locked, changed, unknown.
  // For example, {2, 0, 1} yields the locked and unknown sentences and omits the changed one.
  // All-empty lists leave only the header.
  const Case cases[] = {
      {0, 0, 0, "TNodeSet.Lock:Lock operation failed: "},
      {2, 0, 1,
       "TNodeSet.Lock:Lock operation failed: 2 węzłów zablokowanych przez U na C. 1 węzłów nie odnalezionych. "},
      {0, 3, 0, "TNodeSet.Lock:Lock operation failed: 3 węzłów zmienionych. "},
      {1, 12, 2,
       "TNodeSet.Lock:Lock operation failed: 1 węzłów zablokowanych przez U na C. 12 węzłów zmienionych. "
       "2 węzłów nie odnalezionych. "},
  };
  for (const Case& c : cases) {
    OXNLockFailedException e("TNodeSet.Lock");
    EXPECT_EQ(e.Message(), "TNodeSet.Lock:Lock operation failed: ");
    AddIDs(e.LockedNodes(), c.Locked);
    // ChangedNodes takes a second value with each ID. The message counts only the entries.
    for (int i = 0; i < c.Changed; ++i) e.ChangedNodes().Add(MakeID(static_cast<uint32_t>(i)), 7);
    AddIDs(e.UnknownNodes(), c.Unknown);
    e.SetUserName("U");
    e.SetSystemName("C");
    // Setting the names and filling the lists do not touch the text. Only UpdateMsg rebuilds it,
    // so the next check sees the counts.
    EXPECT_EQ(e.Message(), "TNodeSet.Lock:Lock operation failed: ") << "the names and lists only store";
    e.UpdateMsg();
    EXPECT_EQ(e.Message(), c.Expected);
  }
}

TEST_F(OXNFailuresTest, UpdateFailedMessageCountsAllButReferencingNodesNotDeleted) {
  const std::string head = "TNodeCache.ApplyUpdates:Aktualizacja nie została przeprowadzona: ";
  OXNUpdateFailedException none("TNodeCache.ApplyUpdates");
  EXPECT_EQ(none.Message(), head);

  // The filler runs before the message is built. Two referencing nodes still leave only the
  // header, because that list is never counted in the text.
  OXNUpdateFailedException referencing("TNodeCache.ApplyUpdates", [](OXNUpdateFailedException& e) {
    AddIDs(*e.List("ReferencingNodesNotDeleted"), 2);
  });
  EXPECT_EQ(referencing.ReferencingNodesNotDeleted().Count(), 2);
  EXPECT_EQ(referencing.Message(), head);

  OXNUpdateFailedException all("TNodeCache.ApplyUpdates", [](OXNUpdateFailedException& e) {
    int n = 1;
    // kListNames order gives the five lists 1 to 5 IDs. The fifth list,
    // ReferencingNodesNotDeleted, gets 5 IDs but does not appear in the message.
    for (const char* name : OXNUpdateFailedException::kListNames) AddIDs(*e.List(name), n++);
  });
  EXPECT_EQ(all.Message(), head +
                               "1 węzłów nie zablokowanych, 2 węzłów zablokowanych przez inny proces, "
                               "3 węzłów-dzieci zablokowanych przez inny proces, "
                               "4 węzłów referowanych z innych węzłów.");
  EXPECT_EQ(all.NodesNotLocked().Count(), 1);
  EXPECT_EQ(all.NodesLockedByAnotherProcess().Count(), 2);
  EXPECT_EQ(all.ChildrenToDeleteLocked().Count(), 3);
  EXPECT_EQ(all.NodesToDeleteReferenced().Count(), 4);
  EXPECT_EQ(all.ReferencingNodesNotDeleted().Count(), 5);
  // An unknown list name returns nullptr instead of raising.
  EXPECT_EQ(all.List("Unknown"), nullptr);
}

TEST_F(OXNFailuresTest, MessageHeaderRebuildsTheMessage) {
  OXNException plain("A.B: x");
  // On a plain exception, the header replaces the whole text.
  plain.SetMessageHeader("C.D: y");
  EXPECT_STREQ(plain.what(), "C.D: y");

  OXNLockFailedException lock("A.B");
  AddIDs(lock.UnknownNodes(), 1);
  // The header replaces the source before the colon, and the list sentence is rebuilt from the
  // current lists without calling UpdateMsg.
  lock.SetMessageHeader("C.D");
  EXPECT_EQ(lock.Message(), "C.D:Lock operation failed: 1 węzłów nie odnalezionych. ");
}

TEST_F(OXNFailuresTest, ListsSurviveCopiesAndGoBackWithTheLastOne) {
  // The test records the pool counts first, so it checks only what this test takes out.
  const int guidsOut = GUIDCollectionPool().OutCount();
  const int vidsOut = VIDCollectionPool().OutCount();
  std::exception_ptr kept;
  try {
    try {
      OXNLockFailedException e("TNodeSet.Lock");
      AddIDs(e.LockedNodes(), 2);
      e.UpdateMsg();
      throw e;  // the thrown object is a copy of e
    } catch (const OXNException& caught) {
      // kept holds a reference to the thrown object beyond both catch blocks, so its lists stay
      // out of the pool.
      kept = std::current_exception();
      throw;
    }
  } catch (const OXNLockFailedException& caught) {
    OXNLockFailedException copy = caught;
    EXPECT_EQ(&copy.LockedNodes(), &caught.LockedNodes()) << "copies share the lists";
    EXPECT_EQ(copy.LockedNodes().Count(), 2);
    // The user and system names were never set, so they appear as nothing between the words.
    EXPECT_EQ(copy.Message(), "TNodeSet.Lock:Lock operation failed: 2 węzłów zablokowanych przez  na . ");
  }
  // Two lists from the GUID pool (locked and unknown) and one from the VID pool (changed) remain
  // out while kept still references the exception.
  EXPECT_EQ(GUIDCollectionPool().OutCount(), guidsOut + 2) << "the exception still held keeps its lists";
  EXPECT_EQ(VIDCollectionPool().OutCount(), vidsOut + 1);
  // Dropping the last reference to the exception returns every list it took.
  kept = nullptr;
  EXPECT_EQ(GUIDCollectionPool().OutCount(), guidsOut);
  EXPECT_EQ(VIDCollectionPool().OutCount(), vidsOut);

  { OXNUpdateFailedException update("X.Y"); }
  // An update exception built and destroyed in a block gives back every GUID list it took.
  EXPECT_EQ(GUIDCollectionPool().OutCount(), guidsOut);
}

TEST_F(OXNFailuresTest, ListsComeBackEmptyToTheNextException) {
  {
    // first leaves three IDs in NodesNotLocked when its lists go back to the pool.
    OXNUpdateFailedException first("X.Y", [](OXNUpdateFailedException& e) { AddIDs(e.NodesNotLocked(), 3); });
  }
  OXNUpdateFailedException second("X.Y");
  // Every list handed to second is empty, so the earlier contents did not survive the trip through
  // the pool.
  for (const char* name : OXNUpdateFailedException::kListNames) EXPECT_EQ(second.List(name)->Count(), 0) << name;
}

}  // namespace
}  // namespace kv
