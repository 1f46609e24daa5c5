// Object pools: taking and giving back, growth, reset, the kinds' checks, the report of objects not given
// back, the borrow guard and concurrent use.
#include "engine/ObjectPool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/OXNExcept.h"

namespace kv {
namespace {

using ::testing::HasSubstr;

// A pooled object that counts how many were made and notices two holders at once.
struct TProbe {
  // Counts every TProbe constructed, pooled or not. SetUp zeroes it before each test, so a test
  // can tell objects filled at construction from ones made on demand.
  static inline std::atomic<int> Made{0};
  TProbe() { ++Made; }
  std::vector<int> Items;
  // A holder sets this while it uses the object. The concurrent test uses exchange on it to catch
  // a second holder.
  std::atomic<bool> InUse{false};
  // The tests expect Items to be empty after each give-back, and Clear is the member that empties
  // it.
  void Clear() { Items.clear(); }
};

// Fill(capacity) makes the objects up front, so Made equals capacity right after construction. The
// name passed to the base is the pool class named in the leak report.
class TProbePool final : public TObjectPoolOf<TProbe> {
 public:
  explicit TProbePool(int capacity, bool threadSafe = true) : TObjectPoolOf("TProbePool", threadSafe) {
    Fill(capacity);
  }
};

class ObjectPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { TProbe::Made = 0; }
  // The leak-report test sets the global DebuggerPresent to true. Resetting it here keeps later
  // tests from having the report passed to the warning handler.
  void TearDown() override {
    DebuggerPresent = false;
  }
};

TEST_F(ObjectPoolTest, HandsOutItsObjectsBeforeMakingOneAndGrowsTheArray) {
  TProbePool pool(4);
  EXPECT_EQ(TProbe::Made, 4);
  EXPECT_EQ(pool.Count(), 4);
  EXPECT_EQ(pool.Length(), 4);

  std::set<TProbe*> taken;
  for (int i = 0; i < 4; ++i) taken.insert(pool.Get());
  EXPECT_EQ(taken.size(), 4u);
  EXPECT_EQ(TProbe::Made, 4);

  // No free object is left, so Get makes a fifth one and grows the array. These checks and the
  // empty-pool test both fit a new length of twice the old plus two: 4 gives 10, and 0 gives 2.
  TProbe* fifth = pool.Get("Test.Fifth");
  EXPECT_FALSE(taken.count(fifth));
  EXPECT_EQ(TProbe::Made, 5);
  EXPECT_EQ(pool.Count(), 5);
  EXPECT_EQ(pool.Length(), 10);
  EXPECT_EQ(pool.OutCount(), 5);

  for (TProbe* p : taken) pool.Release(p);
  pool.Release(fifth);
  EXPECT_EQ(pool.OutCount(), 0);
}

TEST_F(ObjectPoolTest, EmptyPoolMakesOnDemand) {
  TProbePool pool(0);
  EXPECT_EQ(pool.Length(), 0);
  TProbe* p = pool.Get();
  EXPECT_EQ(pool.Count(), 1);
  EXPECT_EQ(pool.Length(), 2);
  pool.Release(p);
}

TEST_F(ObjectPoolTest, GivenBackObjectIsResetAndTakenFirst) {
  TProbePool pool(3);
  TProbe* a = pool.Get();
  TProbe* b = pool.Get();
  TProbe* c = pool.Get();
  b->Items = {1, 2, 3};
  pool.Release(b);
  // The first free entry in array order is the one just given back.
  TProbe* again = pool.Get();
  EXPECT_EQ(again, b);
  EXPECT_TRUE(again->Items.empty());
  for (TProbe* p : {a, again, c}) pool.Release(p);
}

TEST_F(ObjectPoolTest, GetTakesTheFreeObjectsInArrayOrderWhateverOrderTheyCameBackIn) {
  TProbePool pool(2);
  std::vector<TProbe*> taken;
  for (int i = 0; i < 7; ++i) taken.push_back(pool.Get());  // two filled, five made as the array grew
  // They are given back in the order 5, 1, 6, 3, which leaves 0, 2 and 4 out. The repeated
  // give-back of 1 leaves OutCount at 7 - 4 = 3.
  for (int i : {5, 1, 6, 3}) pool.Release(taken[static_cast<size_t>(i)]);
  pool.Release(taken[1]);  // a second give-back does not make it free twice
  EXPECT_EQ(pool.OutCount(), 3);
  // Get takes the free ones in array order, so they come out as 1, 3, 5, 6 rather than in the
  // order they came back.
  for (int i : {1, 3, 5, 6}) EXPECT_EQ(pool.Get(), taken[static_cast<size_t>(i)]);
  // All seven are out again, so this Get makes an eighth object.
  TProbe* made = pool.Get();
  EXPECT_EQ(pool.Count(), 8);
  pool.Release(taken[0]);
  EXPECT_EQ(pool.Get(), taken[0]);
  for (TProbe* p : taken) pool.Release(p);
  pool.Release(made);
  EXPECT_EQ(pool.OutCount(), 0);
}

// Thousands out at once (some filled, most made on demand, so the pool's index of its objects grows many
// times): each is known when it comes back in any order, a foreign one still is not, and a second give-back
// still changes nothing.
TEST_F(ObjectPoolTest, ThousandsOutAtOnceAreEachKnownWhenGivenBack) {
  TProbePool pool(100);
  constexpr size_t kOut = 5000;
  std::vector<TProbe*> taken;
  for (size_t i = 0; i < kOut; ++i) taken.push_back(pool.Get());
  EXPECT_EQ(std::set<TProbe*>(taken.begin(), taken.end()).size(), kOut);
  // The test makes this probe, not the pool, so giving it back must leave OutCount unchanged.
  TProbe foreign;
  pool.Release(&foreign);
  EXPECT_EQ(pool.OutCount(), static_cast<int>(kOut));
  // Every 7th first, then the rest: far from the order they were made in.
  for (size_t i = 0; i < kOut; i += 7) taken[i]->Items = {1};
  for (size_t i = 0; i < kOut; i += 7) pool.Release(taken[i]);
  for (size_t i = 0; i < kOut; i += 7) pool.Release(taken[i]);
  // There are (5000 + 6) / 7 = 715 multiples of 7 below 5000, so 4285 objects stay out.
  EXPECT_EQ(pool.OutCount(), static_cast<int>(kOut - (kOut + 6) / 7));
  // Counts down from 4999 to 0, giving the rest back in the reverse of the order they were made.
  for (size_t i = kOut; i-- > 0;)
    if (i % 7 != 0) pool.Release(taken[i]);
  EXPECT_EQ(pool.OutCount(), 0);
  // 100 were filled and 4900 made on demand. The foreign probe is not counted.
  EXPECT_EQ(pool.Count(), static_cast<int>(kOut));
  for (size_t i = 0; i < kOut; i += 7) EXPECT_TRUE(taken[i]->Items.empty());
  // Taken again in array order, the order they were first handed out in.
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(pool.Get(), taken[i]);
  for (size_t i = 0; i < 10; ++i) pool.Release(taken[i]);
}

TEST_F(ObjectPoolTest, ReleaseOfNoneForeignOrFreeObjectChangesNothing) {
  TProbePool pool(2);
  TProbe* a = pool.Get("Test.A");
  TProbe* b = pool.Get("Test.B");
  TProbe foreign;
  pool.Release(nullptr);
  pool.Release(&foreign);
  EXPECT_EQ(pool.OutCount(), 2);

  pool.Release(a);
  a->Items = {7};  // a free object is not reset again by a second give-back
  pool.Release(a);
  // Items is still {7}, so the second give-back of a free object did not reset it.
  EXPECT_EQ(a->Items, std::vector<int>{7});
  EXPECT_EQ(pool.OutCount(), 1);
  pool.Release(b);
}

TEST_F(ObjectPoolTest, DestroyReportsObjectsStillOutWithTheirTakers) {
  std::vector<std::pair<std::string, std::string>> shown;
  const TScopedInstall<TPoolWarningHandler> handler = InstallPoolWarningHandler(
      [&](const std::string& title, const std::string& text) { shown.emplace_back(title, text); });
  {
    TProbePool pool(3);
    // This one is taken with a taker name and never given back, so its report line carries "owner:
    // TNodeList.Read".
    pool.Get("TNodeList.Read");
    TProbe* back = pool.Get("Test.GivenBack");
    // This one is taken without a name, so its report line has no owner part.
    pool.Get();
    pool.Release(back);
  }
  // The report has one line per object still out, each ending "; \r\n". The object that was given
  // back is not listed.
  const std::string expected =
      "TObjectPool.Destroy: object not released, pool class: TProbePool, owner: TNodeList.Read; \r\n"
      "TObjectPool.Destroy: object not released, pool class: TProbePool; \r\n";
  EXPECT_EQ(LastLeakReport(), expected);
  EXPECT_TRUE(shown.empty()) << "no debugger: no warning";

  // With a debugger present, the report also goes to the warning handler with the title "Error".
  DebuggerPresent = true;
  {
    TProbePool pool(1);
    pool.Get("Test.Debugged");
  }
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, "Error");
  EXPECT_THAT(shown[0].second, HasSubstr("owner: Test.Debugged; \r\n"));

  { TProbePool clean(2); }
  EXPECT_EQ(LastLeakReport(), "");
  EXPECT_EQ(shown.size(), 1u) << "nothing to report, nothing shown";
}

TEST_F(ObjectPoolTest, BorrowGivesBackOnEveryPath) {
  TProbePool pool(1);
  TProbe* seen = nullptr;
  try {
    // The borrow takes an object when it is constructed and gives it back when it goes out of
    // scope, here while the exception unwinds. The empty Items on seen afterwards shows the object
    // was reset.
    TPoolBorrow probe(pool, "Test.Throwing");
    seen = probe.get();
    probe->Items.push_back(1);
    EXPECT_EQ(pool.OutCount(), 1);
    throw std::runtime_error("fails half-way");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(pool.OutCount(), 0);
  EXPECT_TRUE(seen->Items.empty());

  TPoolBorrow outer(pool, "Test.Outer");
  {
    // Moving hands the object to moved and leaves outer holding nothing. Only moved gives it back,
    // at the end of this inner scope.
    TPoolBorrow moved = std::move(outer);
    EXPECT_EQ(outer.get(), nullptr);
    EXPECT_EQ(pool.OutCount(), 1);
  }
  EXPECT_EQ(pool.OutCount(), 0);
}

TEST_F(ObjectPoolTest, SharedObjectGoesBackWithItsLastHolder) {
  TProbePool pool(1);
  // The object stays out while any copy holds it, so resetting the first copy does not give it
  // back.
  auto first = SharedFromPool(pool, "Test.Shared");
  {
    auto copy = first;
    first.reset();
    EXPECT_EQ(pool.OutCount(), 1);
  }
  EXPECT_EQ(pool.OutCount(), 0);
}

TEST_F(ObjectPoolTest, ConcurrentTakersNeverShareAnObject) {
  TProbePool pool(2);
  constexpr int kThreads = 8;
  constexpr int kRounds = 5000;
  // Counts every round in which an object was held by two threads at once or came out without
  // being reset.
  std::atomic<int> shared{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        TProbe* p = pool.Get("Test.Concurrent");
        // exchange returns the old flag, so true means another thread holds this object right now.
        if (p->InUse.exchange(true)) ++shared;
        p->Items.push_back(i);
        if (p->Items.size() != 1) ++shared;  // not reset, or someone else's
        p->InUse = false;
        pool.Release(p);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(shared, 0);
  EXPECT_EQ(pool.OutCount(), 0);
  // Each thread holds at most one object at a time, so the test expects no more than kThreads
  // objects to have been made.
  EXPECT_LE(pool.Count(), kThreads);
}

TGUID MakeID(uint32_t d1) {
  // The ID is value-initialised, so every field but D1 is zero, and different d1 values give
  // different IDs.
  TGUID id{};
  id.D1 = d1;
  return id;
}

TEST_F(ObjectPoolTest, GUIDCollectionPoolsHandOutTheirModeAndRefuseTheOther) {
  TGUIDCollectionPool arrays(8);
  TGUIDCollectionPool256 buckets(4);

  TGUIDCollection* a = arrays.Get("Test.Array");
  EXPECT_FALSE(a->UseBuckets());
  EXPECT_EQ(a->Pool(), &arrays);
  TGUIDCollection* b = buckets.Get("Test.Bucket");
  EXPECT_TRUE(b->UseBuckets());
  EXPECT_EQ(b->BucketCount(), 256u);
  EXPECT_EQ(b->Pool(), &buckets);

  // Releasing into the wrong pool throws. The OutCount checks after both refusals show that
  // neither pool took the object back.
  try {
    arrays.Release(b);
    FAIL() << "a bucket collection went into the array pool";
  } catch (const OXNException& e) {
    EXPECT_STREQ(e.what(),
                 "TGUIDCollectionPool.Release: can't release bucket GUID collection to non bucket GUID collection "
                 "pool.");
  }
  try {
    buckets.Release(a);
    FAIL() << "an array collection went into the bucket pool";
  } catch (const OXNException& e) {
    EXPECT_STREQ(e.what(),
                 "TGUIDCollectionPool256.Release: can't release non bucket GUID collection to bucket GUID collection "
                 "pool.");
  }
  EXPECT_EQ(arrays.OutCount(), 1);
  EXPECT_EQ(buckets.OutCount(), 1);

  a->Add(MakeID(1));
  b->Add(MakeID(2));
  // Both collections come back through their own pools, and the next Get returns the same object
  // emptied.
  arrays.Release(a);
  buckets.Release(b);
  EXPECT_EQ(arrays.Get(), a);
  EXPECT_EQ(a->Count(), 0);
  EXPECT_EQ(buckets.Get(), b);
  EXPECT_EQ(b->Count(), 0);
  arrays.Release(a);
  buckets.Release(b);
}

TEST_F(ObjectPoolTest, VIDCollectionPoolRefusesABucketCollection) {
  TVIDCollectionPool pool(4);
  TVIDCollection* v = pool.Get();
  EXPECT_FALSE(v->UseBuckets());
  // Collections from this pool are in array mode and thread-safe, and Release empties them.
  EXPECT_TRUE(v->ThreadSafe());
  v->Add(MakeID(1), 3);
  pool.Release(v);
  EXPECT_EQ(v->Count(), 0);

  // The message expected below shows that the pool treats this collection as being in bucket mode.
  TVIDCollection bucketed(true, false, 4, 4);
  try {
    pool.Release(&bucketed);
    FAIL();
  } catch (const OXNException& e) {
    EXPECT_STREQ(e.what(), "TVIDCollectionPool.Release: collection is in bucket mode!");
  }
}

TEST_F(ObjectPoolTest, PooledGUIDCollectionIsFreedOnlyByItsPool) {
  {
    TGUIDCollectionPool pool(1);
    TGUIDCollection* c = pool.Get("Test.FreedDirectly");
    try {
      // Freeing a pooled collection directly throws and leaves it out of the pool. Giving it back
      // afterwards lets the pool free it on destruction without a leak report.
      TGUIDCollection::Free(c);
      FAIL() << "a pooled collection was freed by its taker";
    } catch (const OXNException& e) {
      EXPECT_STREQ(e.what(), "TGUIDCollection.Destroy: destroying not by pool !!!");
    }
    pool.Release(c);
  }  // the pool frees it without complaint
  EXPECT_EQ(LastLeakReport(), "");
}

TEST_F(ObjectPoolTest, ListKindsComeBackEmpty) {
  TVXAnsiStringListPool strings(4);
  TVXAnsiStringList* s = strings.Get();
  s->Add("a");
  strings.Release(s);
  EXPECT_EQ(s->Count(), 0);

  TListsPool lists(4);
  TList* l = lists.Get();
  // The list stores its own pointer like any element; only its emptiness after the give-back is
  // checked.
  l->push_back(l);
  lists.Release(l);
  EXPECT_TRUE(l->empty());

  TNodeAssociationPool assocs(2);
  // A borrowed association comes out with 256 buckets and no entries.
  TPoolBorrow a(assocs, "Test.Assoc");
  EXPECT_EQ(a->BucketCount(), 256);
  EXPECT_EQ(a->Count(), 0);
}

}  // namespace
}  // namespace kv
