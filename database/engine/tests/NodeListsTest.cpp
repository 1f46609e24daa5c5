// Tests of the node lists: the hashed node index, the child list (plain and thread-safe), the
// association map and the pointer stack.
#include "engine/NodeLists.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Exceptions.h"
#include "engine/EngineTick.h"
#include "engine/Node.h"
#include "engine/OXNExcept.h"
#include "engine/tests/RegistryFixture.h"

namespace kv {
namespace {

// Runs Call and fails the test if nothing is thrown; an E is caught and its Message compared,
// while other exception types propagate.
template <typename E, typename F>
void ExpectRaises(F&& Call, const std::string& Message) {
  try {
    Call();
    ADD_FAILURE() << "expected: " << Message;
  } catch (const E& e) {
    EXPECT_EQ(e.Message(), Message);
  }
}

// Hands out nodes (on fresh registries) whose D1, and so bucket, the test chooses.
class NodeListsFixture : public test::RegistryTest {
 protected:
  // Nodes are freed before the registry is torn down, and EngineTick, which some tests set, goes
  // back to 0.
  void TearDown() override {
    FNodes.clear();
    EngineTick.store(0);
    test::RegistryTest::TearDown();
  }

  // The fixture owns every node it makes; overwriting D1 lets a test pick the node's bucket while
  // the rest of the GUID stays unique.
  TNode* MakeNode(uint32_t D1) {
    FNodes.push_back(std::make_unique<TNode>());
    TGUID id = NewGuid();
    id.D1 = D1;
    FNodes.back()->SetID(id);
    return FNodes.back().get();
  }

  static TGUID GuidWithD1(uint32_t D1) {
    TGUID id = NewGuid();
    id.D1 = D1;
    return id;
  }

  // Walks the list with its own cursor, GetFirst then GetNext until nullptr.
  static std::vector<TNode*> Enumerate(const TBucketNodeList& List) {
    std::vector<TNode*> result;
    TNodeEnum cursor;
    for (TNode* n = List.GetFirst(cursor); n != nullptr; n = List.GetNext(cursor)) result.push_back(n);
    return result;
  }

  std::vector<std::unique_ptr<TNode>> FNodes;
};

// ---------------------------------------------------------------------------------------------------------
// TBucketNodeList

using TBucketNodeListTest = NodeListsFixture;

TEST_F(TBucketNodeListTest, LookUpTouchesTheNodeFound) {
  // 8 buckets: D1 1 and 9 both give 1 & 7 = 1, so a and b share a bucket.
  TBucketNodeList list(nullptr, 16, 8);
  TNode* a = MakeNode(1);
  TNode* b = MakeNode(9);  // same bucket as a
  list.AddNode(a, 7);
  list.AddNode(b, 8);
  EXPECT_EQ(list.Count(), 2);

  EngineTick.store(42);
  // A lookup stamps the found node with the current EngineTick, 42 for b, and leaves a at 0;
  // Exists stamps a with 43 the same way.
  EXPECT_EQ(list.GetNode(b->ID()), b);
  EXPECT_EQ(b->LastAccessTime(), 42);
  EXPECT_EQ(a->LastAccessTime(), 0);

  EngineTick.store(43);
  EXPECT_TRUE(list.Exists(a->ID()));
  EXPECT_EQ(a->LastAccessTime(), 43);

  // Matching D1 is not enough: a different GUID in the same bucket is not found.
  EXPECT_EQ(list.GetNode(GuidWithD1(1)), nullptr);
  EXPECT_FALSE(list.Exists(GuidWithD1(9)));
}

TEST_F(TBucketNodeListTest, BucketIsD1AndMaskAndEnumerationGoesBucketByBucket) {
  // With 4 buckets the bucket is D1 & 3: 5 & 3 = 1, 0x80000001 & 3 = 1 and 0x10000000 & 3 = 0.
  TBucketNodeList list(nullptr, 1, 4);
  TNode* n2 = MakeNode(2);
  TNode* n5 = MakeNode(5);
  TNode* nHigh = MakeNode(0x80000001u);
  TNode* n1 = MakeNode(1);
  TNode* n3 = MakeNode(3);
  TNode* n0 = MakeNode(0x10000000u);
  for (TNode* n : {n2, n5, nHigh, n1, n3, n0}) list.AddNode(n);

  // Bucket 0: n0; bucket 1: n5, nHigh, n1 in insertion order; bucket 2: n2; bucket 3: n3.
  EXPECT_EQ(Enumerate(list), (std::vector<TNode*>{n0, n5, nHigh, n1, n2, n3}));
}

TEST_F(TBucketNodeListTest, DuplicatesAndRemovalKeepOrder) {
  // With 2 buckets the even D1s 0, 2, 4 and 6 all land in bucket 0, one chain in insertion order.
  TBucketNodeList list(nullptr, 1, 2);
  TNode* a = MakeNode(0);
  TNode* b = MakeNode(2);
  TNode* c = MakeNode(4);
  TNode* d = MakeNode(6);
  list.AddNode(a, 1);
  list.AddNode(b, 2);
  list.AddNode(c, 3);
  list.AddNode(b, 4);  // a second entry, not refused
  list.AddNode(d, 5);
  EXPECT_EQ(list.Count(), 5);
  EXPECT_EQ(list.GetNodeData(b->ID()), 2u);  // the first entry answers

  // Removing by node drops b's first entry (data 2); the second entry stays in place and now
  // answers with 4.
  list.Remove(b);
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(Enumerate(list), (std::vector<TNode*>{a, c, b, d}));
  EXPECT_EQ(list.GetNodeData(b->ID()), 4u);

  list.Remove(b->ID());
  // A GUID in the same bucket that is not held leaves the list unchanged.
  list.Remove(GuidWithD1(0));  // not held: nothing
  EXPECT_EQ(Enumerate(list), (std::vector<TNode*>{a, c, d}));
  EXPECT_FALSE(list.Exists(b->ID()));
  EXPECT_EQ(list.Count(), 3);
}

// Many entries double the buckets; duplicates keep their order, data words and removal still answer.
TEST_F(TBucketNodeListTest, BucketsGrowWithTheEntriesAndKeepDuplicateOrder) {
  TBucketNodeList list(nullptr, 1, 4);
  std::vector<TNode*> nodes;
  // The multiplier wraps in 32 bits and spreads D1 over many buckets.
  for (uint32_t i = 0; i < 5000; ++i) nodes.push_back(MakeNode(i * 2654435761u));
  TNode* twice = nodes[17];
  list.AddNode(twice, 1);  // first entry of a duplicated ID, before every growth
  for (size_t i = 0; i < nodes.size(); ++i) list.AddNode(nodes[i], static_cast<uint32_t>(i + 100));
  EXPECT_EQ(list.Count(), 5001);
  // The bucket count must have grown to at least 512 and stay a power of two, which x & (x - 1) ==
  // 0 checks.
  EXPECT_GE(list.BucketCount(), 512);
  EXPECT_EQ(list.BucketCount() & (list.BucketCount() - 1), 0);
  EXPECT_EQ(list.GetNodeData(twice->ID()), 1u);  // the first entry still answers
  for (size_t i = 0; i < nodes.size(); i += 97) EXPECT_EQ(list.GetNode(nodes[i]->ID()), nodes[i]);
  EXPECT_EQ(Enumerate(list).size(), 5001u);

  list.Remove(twice);
  // After the first entry goes, the growth-era entry of nodes[17] answers: 17 + 100 = 117.
  EXPECT_EQ(list.GetNodeData(twice->ID()), 117u);
  EXPECT_EQ(list.Count(), 5000);
}

TEST_F(TBucketNodeListTest, NodeDataAndUpdateRef) {
  TBucketNodeList list(nullptr, 16, 256);
  TNode* a = MakeNode(10);
  list.AddNode(a, 5);
  // The full 32-bit word is stored and returned unchanged.
  list.SetNodeData(a->ID(), 0xFFFFFFFFu);
  EXPECT_EQ(list.GetNodeData(a->ID()), 0xFFFFFFFFu);

  // A fresh copy of the same node replaces the cached one; the data word stays.
  TNode* copy = MakeNode(0);
  copy->SetID(a->ID());
  // UpdateRef swaps the node pointer of the entry holding a and keeps its data word.
  list.UpdateRef(a, copy);
  EXPECT_EQ(list.GetNode(a->ID()), copy);
  EXPECT_EQ(list.GetNodeData(a->ID()), 0xFFFFFFFFu);
  // A new node with another ID is not held, so nothing changes.
  list.UpdateRef(MakeNode(10), a);  // not held: nothing
  EXPECT_EQ(list.GetNode(a->ID()), copy);
  EXPECT_EQ(list.Count(), 1);

  const TGUID absent = GuidWithD1(10);
  // Data reads and writes of an absent ID raise, unlike GetNode and Exists, which answer nullptr
  // and false.
  ExpectRaises<OXNException>([&] { list.GetNodeData(absent); }, "TBucketNodeList.GetNodeData: node not found");
  ExpectRaises<OXNException>([&] { list.SetNodeData(absent, 1); }, "TBucketNodeList.SetNodeData: node not found");
}

TEST_F(TBucketNodeListTest, EnumerationsNest) {
  TBucketNodeList list(nullptr, 1, 4);
  std::vector<TNode*> nodes;
  for (uint32_t d1 : {0u, 1u, 5u, 3u, 8u}) {
    nodes.push_back(MakeNode(d1));
    list.AddNode(nodes.back());
  }
  int pairs = 0;
  TNodeEnum outer;
  // Each loop has its own cursor, so the nested walk does not disturb the outer one: 5 × 5 = 25
  // pairs.
  for (TNode* x = list.GetFirst(outer); x != nullptr; x = list.GetNext(outer)) {
    TNodeEnum inner;
    for (TNode* y = list.GetFirst(inner); y != nullptr; y = list.GetNext(inner)) ++pairs;
  }
  EXPECT_EQ(pairs, 25);
}

TEST_F(TBucketNodeListTest, ClearEmptiesAndTheListIsUsableAgain) {
  TBucketNodeList list(nullptr, 2, 2);
  TNode* a = MakeNode(0);
  for (int i = 0; i < 5; ++i) list.AddNode(MakeNode(static_cast<uint32_t>(i)));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(Enumerate(list).empty());
  // After Clear the list takes entries again and enumerates only them.
  list.AddNode(a);
  EXPECT_EQ(Enumerate(list), std::vector<TNode*>{a});
}

// More entries than a 16-bit count holds, all in one bucket.
TEST_F(TBucketNodeListTest, HoldsMoreThan65535EntriesInOneBucket) {
  const int n = 70000;
  // A single bucket holding one D1 keeps every entry in one chain; entry 65536's data word reads
  // back as 65536, past any 16-bit count.
  TBucketNodeList list(nullptr, 16, 1);
  std::vector<TNode*> nodes;
  nodes.reserve(n);
  for (int i = 0; i < n; ++i) {
    nodes.push_back(MakeNode(64));  // one D1: one bucket however the list grows
    list.AddNode(nodes.back(), static_cast<uint32_t>(i));
  }
  EXPECT_EQ(list.Count(), n);
  EXPECT_EQ(list.GetNode(nodes[n - 1]->ID()), nodes[n - 1]);
  EXPECT_EQ(list.GetNodeData(nodes[65536]->ID()), 65536u);

  // Removing one entry keeps the order of all the others.
  list.Remove(nodes[100]);
  nodes.erase(nodes.begin() + 100);
  EXPECT_EQ(list.Count(), n - 1);
  EXPECT_EQ(Enumerate(list), nodes);
}

// ---------------------------------------------------------------------------------------------------------
// TNodeList, plain and thread-safe

class TNodeListTest : public NodeListsFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(TNodeListTest, ChildrenInOrder) {
  TNode* parent = MakeNode(0);
  TNodeList list(parent, GetParam(), 2);
  TNode* a = MakeNode(1);
  TNode* b = MakeNode(2);
  const TGUID unloaded = GuidWithD1(3);
  list.AddNode(a);
  // An entry made from an ID alone has no node: GetNode answers nullptr for it, by index and by
  // ID, instead of raising.
  list.AddNode(unloaded);
  list.AddNode(b);
  list.AddNode(a);  // a second entry of a

  EXPECT_EQ(list.Parent(), parent);
  EXPECT_EQ(list.ThreadSafe(), GetParam());
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.GetNode(0), a);
  EXPECT_EQ(list.GetNode(1), nullptr);
  EXPECT_EQ(list.GetNode(unloaded), nullptr);
  EXPECT_EQ(list.GetNode(b->ID()), b);
  TNodeRef ref = list.GetNodeRef(1);
  EXPECT_EQ(ref.ID, unloaded);
  EXPECT_EQ(ref.Ref, nullptr);
  EXPECT_EQ(list.GetNodeRef(b->ID()).Ref, b);

  // Searched from the end: the last entry of a.
  EXPECT_EQ(list.GetIndex(a), 3);
  EXPECT_EQ(list.GetIndex(unloaded), 1);
  EXPECT_EQ(list.GetIndex(GuidWithD1(1)), -1);

  // Deleting by index shifts the later entries down by one.
  list.DeleteNode(0);
  EXPECT_EQ(list.GetNodeRef(0).ID, unloaded);
  // DeleteNode(b) removes the node's entry; the unheld GUID below removes nothing, leaving
  // unloaded and a.
  list.DeleteNode(b);
  list.DeleteNode(GuidWithD1(7));  // not held: nothing
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetNodeRef(0).ID, unloaded);
  EXPECT_EQ(list.GetNode(1), a);
  list.DeleteNode(unloaded);
  // After the deletions the single entry of a sits at index 0.
  EXPECT_EQ(list.GetIndex(a), 0);

  // DeleteAll empties the list, which then takes new entries from index 0.
  list.DeleteAll();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.GetIndex(a), -1);
  list.AddNode(b);
  EXPECT_EQ(list.GetNode(0), b);
}

TEST_P(TNodeListTest, AbsentIDRaises) {
  TNodeList list(nullptr, GetParam());
  list.AddNode(MakeNode(1));
  const TGUID absent = GuidWithD1(1);
  ExpectRaises<OXNException>([&] { list.GetNode(absent); }, "TNodeList.GetNode: node not fount.");
  ExpectRaises<OXNException>([&] { list.GetNodeRef(absent); }, "TNodeList.GetNodeRef: node not fount.");
  // The lock is free again after the raise.
  list.AddNode(absent);
  EXPECT_EQ(list.GetIndex(absent), 1);
}

TEST_P(TNodeListTest, HoldsMoreThan65535Entries) {
  const int n = 70000;
  TNodeList list(nullptr, GetParam());
  std::vector<TGUID> ids;
  ids.reserve(n);
  for (int i = 0; i < n; ++i) {
    ids.push_back(GuidWithD1(static_cast<uint32_t>(i)));
    list.AddNode(ids.back());
  }
  ASSERT_EQ(list.Count(), n);
  EXPECT_EQ(list.GetIndex(ids[0]), 0);
  EXPECT_EQ(list.GetIndex(ids[n - 1]), n - 1);
  // Deleting index 65535 shifts the later IDs down: that index then holds ids[65536], and the last
  // index n - 2 holds ids[n - 1].
  list.DeleteNode(65535);
  EXPECT_EQ(list.Count(), n - 1);
  EXPECT_EQ(list.GetNodeRef(65535).ID, ids[65536]);
  EXPECT_EQ(list.GetNodeRef(n - 2).ID, ids[n - 1]);
  EXPECT_EQ(list.GetIndex(ids[65535]), -1);
}

// Runs each TNodeList test twice, with ThreadSafe false and true, named Plain and ThreadSafe.
INSTANTIATE_TEST_SUITE_P(PlainAndThreadSafe, TNodeListTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "ThreadSafe" : "Plain");
                         });

// A reader copying the first entry while a writer keeps appending (moving the entries to larger room)
// and deleting the first one always gets an entry whose ID and node belong together.
using TNodeListConcurrencyTest = NodeListsFixture;

// Each round adds node i twice and deletes index 0, a net gain of one, so the count grows from 1
// to 1 + 999 = 1000.
TEST_F(TNodeListConcurrencyTest, GetNodeRefIsACopyUnderAConcurrentWriter) {
  const int n = 1000;
  std::vector<TNode*> nodes;
  for (int i = 0; i < n; ++i) nodes.push_back(MakeNode(static_cast<uint32_t>(i)));
  TNodeList list(nullptr, true);
  list.AddNode(nodes[0]);

  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    while (!done.load()) {
      TNodeRef ref = list.GetNodeRef(0);  // the writer never lets the list go empty
      // A copy is torn if it has no node or its node's ID differs from the entry's ID.
      if (ref.Ref == nullptr || !(ref.Ref->ID() == ref.ID)) torn.fetch_add(1);
      reads.fetch_add(1);
    }
  });
  while (reads.load() == 0) std::this_thread::yield();  // the reader is running before the writer starts
  for (int i = 1; i < n; ++i) {
    list.AddNode(nodes[static_cast<size_t>(i)]);
    list.AddNode(nodes[static_cast<size_t>(i)]);
    list.DeleteNode(0);
    // Yields every 64 rounds so the reader gets time between writes.
    if (i % 64 == 0) std::this_thread::yield();
  }
  done.store(true);
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(list.Count(), n);
}

// ---------------------------------------------------------------------------------------------------------
// TNodeAssociationList

using TNodeAssociationListTest = NodeListsFixture;

TEST_F(TNodeAssociationListTest, MapsNodesToValues) {
  // 3 buckets, the bucket being unsigned D1 mod 3: 0xFFFFFFFF mod 3 = 0, 0x80000000 mod 3 = 2, 3
  // mod 3 = 0.
  TNodeAssociationList list(3, 2);
  TObject set1, set2, set3;
  TNode* a = MakeNode(0xFFFFFFFFu);  // unsigned D1: bucket 0
  TNode* b = MakeNode(0x80000000u);  // bucket 2
  TNode* c = MakeNode(3);            // bucket 0, after a
  list.AddNode(a, &set1);
  list.AddNode(b, &set2);
  list.AddNode(c, &set1);
  list.AddNode(a, &set3);  // a second entry, not refused
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.BucketCount(), 3);

  EXPECT_TRUE(list.Exists(b->ID()));
  EXPECT_EQ(list.GetAssociatedValue(a->ID()), &set1);  // the first entry answers
  EXPECT_EQ(list.GetAssociatedValue(b->ID()), &set2);

  // The update changes the held entry's value; an unheld ID is ignored.
  list.UpdateAsssociatedValue(b->ID(), &set3);
  list.UpdateAsssociatedValue(GuidWithD1(5), &set3);  // not held: nothing
  EXPECT_EQ(list.GetAssociatedValue(b->ID()), &set3);

  // Removing by node drops a's first entry, so its second entry, &set3, now answers; removing by
  // ID then drops the rest.
  list.Remove(a);
  EXPECT_EQ(list.GetAssociatedValue(a->ID()), &set3);
  EXPECT_EQ(list.GetAssociatedValue(c->ID()), &set1);
  list.Remove(a->ID());
  EXPECT_FALSE(list.Exists(a->ID()));
  EXPECT_EQ(list.Count(), 2);
  ExpectRaises<OXNException>([&] { list.GetAssociatedValue(a->ID()); },
                             "TNodeAssociationList.GetAssociatedValue: ID not found.");

  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(list.Exists(c->ID()));
}

TEST_F(TNodeAssociationListTest, BucketsMadeWithoutRoomStillGrow) {
  // One bucket with 0 as its second argument still takes all five entries.
  TNodeAssociationList list(1, 0);
  TObject value;
  std::vector<TNode*> nodes;
  for (uint32_t i = 0; i < 5; ++i) {
    nodes.push_back(MakeNode(i));
    list.AddNode(nodes.back(), &value);
  }
  EXPECT_EQ(list.Count(), 5);
  for (TNode* n : nodes) EXPECT_EQ(list.GetAssociatedValue(n->ID()), &value);
}

// ---------------------------------------------------------------------------------------------------------
// TVXPStack

TEST(TVXPStackTest, StackWithRandomAccess) {
  int a = 0, b = 0, c = 0;
  TVXPStack stack;
  // Push returns the pointer it was given.
  EXPECT_EQ(stack.Push(&a), &a);
  stack.Push(&b);
  stack.Push(&c);
  stack.Push(&b);
  EXPECT_EQ(stack.Count(), 4);
  EXPECT_EQ(stack.Peek(), &b);
  EXPECT_EQ(stack.GetItem(0), &a);
  // The index is searched from the bottom, so b's first entry at 1 answers; a pointer that is not
  // held gives -1.
  EXPECT_EQ(stack.GetItemIndex(&b), 1);
  EXPECT_EQ(stack.GetItemIndex(nullptr), -1);

  // Removing b takes its lowest entry, leaving a, c, b.
  stack.RemoveItem(&b);  // the first from the bottom
  EXPECT_EQ(stack.GetItem(1), &c);
  EXPECT_EQ(stack.Pop(), &b);
  EXPECT_EQ(stack.Pop(), &c);
  EXPECT_EQ(stack.Count(), 1);
  // c was already popped, so nothing is removed.
  stack.RemoveItem(&c);  // not held: nothing
  stack.Clear();
  EXPECT_EQ(stack.Count(), 0);
}

TEST(TVXPStackTest, EmptyAndOutOfRangeRaiseListErrors) {
  TVXPStack stack;
  // Pop and Peek on an empty stack raise with index -1, that is Count - 1.
  ExpectRaises<EListError>([&] { stack.Pop(); }, "List index out of bounds (-1)");
  ExpectRaises<EListError>([&] { stack.Peek(); }, "List index out of bounds (-1)");
  int a = 0;
  stack.Push(&a);
  // One item means index 1 is out of range.
  ExpectRaises<EListError>([&] { stack.GetItem(1); }, "List index out of bounds (1)");
}

}  // namespace
}  // namespace kv
