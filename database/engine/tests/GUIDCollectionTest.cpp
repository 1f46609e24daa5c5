// The ID collections: array and bucket modes, duplicates and the remove rules, the refusals of bucket
// mode, growth, enumeration order, loading and copying out, large collections, locking, and the edit
// bracket of a collection that is an object's property.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/GUIDCollection.h"
#include "engine/MemBuffer.h"
#include "engine/OXNExcept.h"
#include "engine/ObjectPool.h"
#include "engine/tests/RegistryFixture.h"

namespace kv {
namespace {

// A GUID with the given D1 (which picks the bucket) and a tag that tells GUIDs of one bucket apart.
TGUID G(uint32_t d1, uint8_t tag = 0) {
  // Only D1, D2 and D4[7] are set. The tests expect the bucket to be the low BitsPerBucket bits of
  // D1: with 8 bits, 0x101 goes to bucket 1.
  TGUID g;
  g.D1 = d1;
  g.D2 = 0x1234;
  g.D4[7] = tag;
  return g;
}

// The walk uses the collection's own cursor through GetFirst and GetNext until null, so two walks
// of one collection cannot run interleaved.
std::vector<TGUID> Enumerate(TGUIDCollection& c) {
  std::vector<TGUID> out;
  for (TGUID* g = c.GetFirst(); g; g = c.GetNext()) out.push_back(*g);
  return out;
}

// Two 64-bit draws fill the 16 bytes of each GUID. A fixed seed makes every set repeatable, and
// sets from other seeds serve as absent IDs.
std::vector<TGUID> RandomGUIDs(size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::vector<TGUID> out(n);
  for (TGUID& g : out) {
    const uint64_t words[2] = {rng(), rng()};
    g = TGUID::FromBytes(reinterpret_cast<const uint8_t*>(words));
  }
  return out;
}

// The test fails when f returns normally; otherwise the message must match the text exactly.
void ExpectRaises(const std::function<void()>& f, const std::string& text) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected: " << text;
  } catch (const OXNException& e) {
    EXPECT_EQ(e.Message(), text);
  }
}

TEST(GUIDCollectionTest, MadeStateFollowsTheConstructor) {
  struct Case {
    uint8_t bits;
    uint32_t buckets;
  };
  // The bucket count is 2^bits, and 0 bits gives a single bucket. The third constructor argument
  // is each bucket's starting room.
  for (Case c : {Case{0, 1}, Case{8, 256}, Case{10, 1024}, Case{16, 65536}}) {
    TGUIDCollection col(true, false, 3, c.bits);
    EXPECT_EQ(col.BucketCount(), c.buckets);
    EXPECT_EQ(col.BucketRoom(c.buckets - 1), 3u);
    EXPECT_EQ(col.Count(), 0);
  }
  // A collection built for an owner uses array mode, no locking, 4 bits and room 10.
  TGUIDCollection property(static_cast<OXNObject*>(nullptr));  // a property's collection
  EXPECT_FALSE(property.UseBuckets());
  EXPECT_FALSE(property.ThreadSafe());
  EXPECT_EQ(property.BitsPerBucket(), 4);
  EXPECT_EQ(property.Room(), 10u);
  // With 10 bits and locking on, the collection has 1024 buckets.
  TVIDCollection server(true, true, 10, 10);  // a client's loaded nodes on the server
  EXPECT_TRUE(server.ThreadSafe());
  EXPECT_EQ(server.BucketCount(), 1024u);
}

TEST(GUIDCollectionTest, ArrayModeKeepsOrderAndDuplicatesAndRemovesOneCopyPerCall) {
  // In array mode, Add returns the new item's index and keeps duplicates.
  TGUIDCollection c(false, false, 10, 4);
  EXPECT_EQ(c.Add(G(1)), 0);
  EXPECT_EQ(c.Add(G(2)), 1);
  EXPECT_EQ(c.Add(G(1)), 2);  // a second copy
  EXPECT_EQ(c.Add(G(3)), 3);
  EXPECT_EQ(c.Count(), 4);
  EXPECT_EQ(*c.Get(1), G(2));
  // The search runs from the end, so it finds the copy at index 2, not the one at index 0.
  EXPECT_EQ(c.GetIndex(G(1)), 2);  // searched from the last item
  EXPECT_EQ(c.GetIndex(G(9)), -1);

  // One copy goes per call. The remaining order G(2), G(1), G(3) shows the copy at index 0 was
  // taken out and the later items shifted down.
  c.Remove(G(1));
  EXPECT_TRUE(c.Exists(G(1)));
  EXPECT_EQ(c.Count(), 3);
  EXPECT_EQ(Enumerate(c), (std::vector<TGUID>{G(2), G(1), G(3)}));
  c.Remove(G(1));
  EXPECT_FALSE(c.Exists(G(1)));
  c.Remove(G(1));  // absent: nothing
  EXPECT_EQ(Enumerate(c), (std::vector<TGUID>{G(2), G(3)}));
  // GetTable gives the packed items in order.
  ASSERT_EQ(c.GetTable().size(), 2u);
  EXPECT_EQ(c.GetTable()[1], G(3));
}

TEST(GUIDCollectionTest, BucketModeHashesByD1AndEnumeratesBucketZeroFirst) {
  // In bucket mode, Add always returns 0, because items have no index.
  TGUIDCollection c(true, false, 1, 8);  // 256 buckets, mask 0xFF
  EXPECT_EQ(c.Add(G(0x101, 1)), 0);      // bucket 1
  EXPECT_EQ(c.Add(G(0xFF, 2)), 0);       // bucket 255
  EXPECT_EQ(c.Add(G(0x200, 3)), 0);      // bucket 0
  EXPECT_EQ(c.Add(G(0x001, 4)), 0);      // bucket 1
  EXPECT_EQ(c.Add(G(0x001, 4)), 0);      // duplicate, bucket 1
  EXPECT_EQ(c.Count(), 5);
  // The walk goes from bucket 0 upward, keeping insertion order within a bucket. Bucket 0 holds
  // 0x200, bucket 1 holds 0x101 and then 0x001 twice, and bucket 255 holds 0xFF.
  EXPECT_EQ(Enumerate(c),
            (std::vector<TGUID>{G(0x200, 3), G(0x101, 1), G(0x001, 4), G(0x001, 4), G(0xFF, 2)}));
  // Once past the end, GetNext keeps returning null.
  EXPECT_EQ(c.GetNext(), nullptr);  // stays at the end
  EXPECT_EQ(c.ToVector(), Enumerate(c));

  // The test uses the same D1 with another tag, so Exists compares the whole GUID, not just the
  // bucket.
  EXPECT_FALSE(c.Exists(G(0x101, 4)));  // same bucket, different GUID
  // For plain GUIDs, bucket mode also removes only one copy per call.
  c.Remove(G(0x001, 4));
  EXPECT_TRUE(c.Exists(G(0x001, 4)));
  c.Remove(G(0x001, 4));
  EXPECT_FALSE(c.Exists(G(0x001, 4)));
  c.Remove(G(0x101, 1));
  EXPECT_EQ(Enumerate(c), (std::vector<TGUID>{G(0x200, 3), G(0xFF, 2)}));
  EXPECT_EQ(c.Count(), 2);
}

// Every index or table operation raises in bucket mode. The message text depends on the class and
// the method, and GetArray raises with GetTable's text.
TEST(GUIDCollectionTest, BucketModeRefusesIndexAndTableOperations) {
  TGUIDCollection g(true, false, 4, 4);
  TVIDCollection v(true, false, 4, 4);
  TSIDCollection s(true, false, 4, 4);
  g.Add(G(1));
  v.Add(G(1), 1);
  s.Add(G(1), "a");
  std::vector<TGUID> out;
  // The Load calls are refused before they read these bytes.
  const uint8_t bytes[32] = {};
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { g.GetIndex(G(1)); }, "TGUIDCollection.GetIndex: can't calculate index in bucket mode."},
      {[&] { g.GetTable(); }, "TGUIDCollection.GetTable: collection is in bucket mode."},
      {[&] { g.GetArray(out); }, "TGUIDCollection.GetTable: collection is in bucket mode."},
      {[&] { g.Load(bytes, 32); }, "TGUIDCollection.Load: collection is in bucket list mode."},
      {[&] { g.Load(std::span<const TGUID>()); }, "TGUIDCollection.Load: collection is in bucket list mode."},
      {[&] { g.Get(0); }, "TGUIDCollection.Get: collection is in bucket list mode."},
      {[&] { v.Get(0); }, "TVIDCollection.Get: collection is in bucket list mode."},
      {[&] { v.GetIndex(G(1)); }, "TVIDCollection.GetIndex: can't calculate index in bucket mode."},
      {[&] { v.GetTable(); }, "TVIDCollection.GetTable: collection is in bucket list mode."},
      {[&] { v.Load(bytes, 20); }, "TVIDCollection.Load: collection is in bucket list mode."},
      {[&] { s.Get(0); }, "TSIDCollection.Get: collection is in bucket list mode."},
      {[&] { s.GetIndex(G(1)); }, "TSIDCollection.GetIndex: can't calculate index in bucket mode."},
      {[&] { s.GetTable(); }, "TSIDCollection.GetTable: collection is in bucket list mode."},
  };
  for (const auto& [f, text] : cases) ExpectRaises(f, text);
  EXPECT_EQ(g.Count(), 1);  // a refused Load changed nothing
}

TEST(GUIDCollectionTest, GetOutsideTheItemsRaisesTheRangeText) {
  TGUIDCollection g(false, false, 10, 4);
  TVIDCollection v;
  TSIDCollection s;
  g.Add(G(1));
  v.Add(G(1), 1);
  s.Add(G(1), "a");
  // An index equal to Count, one past it, or a negative one all raise the same range text.
  for (int32_t index : {1, 2, -1}) {
    ExpectRaises([&] { g.Get(index); }, "TGUIDCollection.Get: indeks poza zakresem.");
    ExpectRaises([&] { v.Get(index); }, "TVIDCollection.Get: indeks poza zakresem.");
    ExpectRaises([&] { s.Get(index); }, "TSIDCollection.Get: indeks poza zakresem.");
  }
  EXPECT_EQ(g.Get(0)->D1, 1u);
  EXPECT_EQ(v.Get(0)->Version, 1u);
  EXPECT_EQ(s.Get(0)->Str, "a");
}

TEST(GUIDCollectionTest, RoomGrowsWhenFullAndClearResetsIt) {
  // A room of 0 is replaced by 10. Growth comes when an Add finds the room full: 10 becomes 10*2+1
  // = 21 on the 11th Add, and 21 becomes 43 on the 22nd.
  TGUIDCollection a(false, false, 0, 4);
  EXPECT_EQ(a.Room(), 10u);
  for (uint32_t i = 0; i < 10; ++i) a.Add(G(i));
  EXPECT_EQ(a.Room(), 10u);
  a.Add(G(10));
  EXPECT_EQ(a.Room(), 21u);  // length * 2 + 1
  for (uint32_t i = 11; i < 22; ++i) a.Add(G(i));
  EXPECT_EQ(a.Room(), 43u);
  // Clear also brings the array room back to 10.
  a.Clear();
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(a.Room(), 10u);

  // Here 2 bits give 4 buckets of room 3. All four GUIDs have D1 0, so they fill bucket 0, and the
  // 4th Add grows it to 3*2+2 = 8.
  TGUIDCollection b(true, false, 3, 2);  // 4 buckets of room 3
  for (uint8_t i = 0; i < 4; ++i) b.Add(G(0, i));
  EXPECT_EQ(b.BucketRoom(0), 8u);  // length * 2 + 2
  EXPECT_EQ(b.BucketRoom(1), 3u);
  b.Clear();
  EXPECT_EQ(b.Count(), 0);
  // Clear in bucket mode empties every bucket but keeps the room each one has grown to.
  EXPECT_EQ(b.BucketRoom(0), 8u);  // buckets keep their room
  EXPECT_EQ(b.GetFirst(), nullptr);
}

// The parameter is true for bucket mode and false for array mode.
class GUIDCollectionLargeTest : public ::testing::TestWithParam<bool> {};

// Counts and positions are 32-bit: far more than 65,535 items, in both modes.
TEST_P(GUIDCollectionLargeTest, HoldsTwoHundredThousandItems) {
  const bool buckets = GetParam();
  constexpr size_t kCount = 200000;
  const std::vector<TGUID> ids = RandomGUIDs(kCount, 7);
  const std::vector<TGUID> absent = RandomGUIDs(100, 8);
  // 10 bits give 1024 buckets, each starting with room 16.
  TGUIDCollection c(buckets, false, 16, 10);
  // Add returns the position i in array mode and 0 in bucket mode.
  for (size_t i = 0; i < kCount; ++i) EXPECT_EQ(c.Add(ids[i]), buckets ? 0 : static_cast<int32_t>(i));
  EXPECT_EQ(c.Count(), static_cast<int32_t>(kCount));

  const std::vector<TGUID> all = Enumerate(c);
  ASSERT_EQ(all.size(), kCount);
  if (buckets) {
    for (const TGUID& g : ids) ASSERT_TRUE(c.Exists(g));
    // Bucket order is not insertion order, so both lists are sorted before the comparison.
    std::vector<TGUID> sortedIn = ids, sortedOut = all;
    std::sort(sortedIn.begin(), sortedIn.end(), GuidLess());
    std::sort(sortedOut.begin(), sortedOut.end(), GuidLess());
    EXPECT_EQ(sortedIn, sortedOut);
    // Each item's bucket, D1 & 1023, is never lower than the bucket of the item before it.
    for (size_t i = 1; i < all.size(); ++i) ASSERT_LE(all[i - 1].D1 & 1023u, all[i].D1 & 1023u);
    // Removing every even-indexed ID leaves exactly the odd-indexed ones.
    for (size_t i = 0; i < kCount; i += 2) c.Remove(ids[i]);
    EXPECT_EQ(c.Count(), static_cast<int32_t>(kCount / 2));
    for (size_t i = 0; i < kCount; ++i) ASSERT_EQ(c.Exists(ids[i]), i % 2 == 1);
  } else {
    EXPECT_EQ(all, ids);
    // These indices sit on both sides of the 16-bit limit, 65535 and 65536.
    for (size_t i : {size_t{0}, size_t{65535}, size_t{65536}, kCount - 1}) {
      EXPECT_EQ(*c.Get(static_cast<int32_t>(i)), ids[i]);
      EXPECT_EQ(c.GetIndex(ids[i]), static_cast<int32_t>(i));
    }
    // Removing index 70000 shifts later items down one place, so Get(70000) then returns
    // ids[70001].
    c.Remove(ids[kCount - 1]);
    c.Remove(ids[70000]);
    EXPECT_EQ(c.Count(), static_cast<int32_t>(kCount - 2));
    EXPECT_EQ(*c.Get(70000), ids[70001]);
    EXPECT_FALSE(c.Exists(ids[kCount - 1]));
  }
  for (const TGUID& g : absent) EXPECT_FALSE(c.Exists(g));
}

// The parameter names the instances Array and Buckets.
INSTANTIATE_TEST_SUITE_P(BothModes, GUIDCollectionLargeTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Buckets" : "Array"; });

TEST(GUIDCollectionTest, LoadGetArrayAndBytesRoundTrip) {
  const std::vector<TGUID> ids = RandomGUIDs(5, 3);
  TGUIDCollection a(false, false, 10, 4);
  // Load replaces the whole contents with the given span.
  a.Load(ids);
  // GetArray overwrites the vector rather than appending, so the G(99) placed in it is gone.
  std::vector<TGUID> out{G(99)};
  a.GetArray(out);
  EXPECT_EQ(out, ids);

  // AppendTo adds 16 raw bytes per GUID after the bytes already there, matching the GUIDs'
  // in-memory layout.
  std::vector<uint8_t> bytes{0xAA};  // appended after what is there
  a.AppendTo(bytes);
  ASSERT_EQ(bytes.size(), 1u + 5 * 16);
  EXPECT_EQ(std::memcmp(bytes.data() + 1, ids.data(), 80), 0);

  TGUIDCollection b(false, false, 10, 4);
  b.Add(G(1));
  // Reading starts at offset 1, which is unaligned. 87 bytes give 5 whole GUIDs (80 bytes), the 7
  // left over are dropped, and the earlier G(1) is replaced.
  b.Load(bytes.data() + 1, 80 + 7);  // unaligned, and a partial GUID at the end is left out
  EXPECT_EQ(b.Count(), 5);
  EXPECT_EQ(b.ToVector(), ids);
  // A null pointer with length 0 empties the collection.
  b.Load(nullptr, 0);
  EXPECT_EQ(b.Count(), 0);

  // Through a byte buffer: all of it (-1, or a length past its data), or its first bytes.
  TMemBuffer buffer;
  buffer.Append("x", 1);
  // GetMemBuffer also appends: 1 byte of "x" plus 80 bytes makes 81.
  a.GetMemBuffer(buffer);
  ASSERT_EQ(buffer.DataLen(), 81u);
  TMemBuffer image;
  image.Append(buffer.Data() + 1, 80);
  // A length of -1, or one past the data, loads all 80 bytes; a length of 40 loads the first two
  // GUIDs.
  for (int64_t len : {int64_t{-1}, int64_t{1000}}) {
    b.Load(image, len);
    EXPECT_EQ(b.ToVector(), ids);
  }
  b.Load(image, 40);
  EXPECT_EQ(b.ToVector(), (std::vector<TGUID>{ids[0], ids[1]}));

  // Bucket mode copies out in enumeration order.
  TGUIDCollection c(true, false, 2, 2);
  for (const TGUID& g : {G(3, 1), G(0, 2), G(1, 3), G(0, 4)}) c.Add(g);
  std::vector<uint8_t> cb;
  c.AppendTo(cb);
  TGUIDCollection d(false, false, 10, 4);
  d.Load(cb.data(), cb.size());
  EXPECT_EQ(d.ToVector(), (std::vector<TGUID>{G(0, 2), G(0, 4), G(1, 3), G(3, 1)}));
}

TEST(GUIDCollectionTest, AppendAddsEveryItemOfTheOther) {
  TGUIDCollection target(false, false, 10, 4);
  target.Add(G(1));
  TGUIDCollection arrayOther(false, false, 10, 4);
  arrayOther.Add(G(2));
  arrayOther.Add(G(1));
  // With 1 bit, G(4) lands in bucket 0 and G(5) in bucket 1, so they are appended as G(4) then
  // G(5).
  TGUIDCollection bucketOther(true, true, 1, 1);
  bucketOther.Add(G(5));
  bucketOther.Add(G(4));
  target.Append(arrayOther);
  target.Append(bucketOther);
  EXPECT_EQ(target.ToVector(), (std::vector<TGUID>{G(1), G(2), G(1), G(4), G(5)}));
  // Appending a collection to itself adds each of its 5 items just once, giving 10.
  target.Append(target);  // its own items, once
  EXPECT_EQ(target.Count(), 10);

  // v2 has 3 bits, so G(1) and G(9) both land in bucket 1 and keep insertion order.
  TVIDCollection v1, v2(true, true, 2, 3);
  v2.Add(G(1), 1);
  v2.Add(G(9), 2);
  v1.Append(v2);
  EXPECT_EQ(v1.ToVector(), (std::vector<TVID>{{G(1), 1}, {G(9), 2}}));
  TSIDCollection s1(true, false, 2, 3), s2;
  s2.Add(G(1), "x");
  s1.Append(s2);
  EXPECT_TRUE(s1.Exists(G(1), "x"));
}

TEST(GUIDCollectionTest, VIDRemoveRulesAndKeysThatIgnoreTheVersion) {
  TVIDCollection arr;
  arr.Add(G(1), 1);
  arr.Add(G(2), 7);
  arr.Add(G(1), 2);
  // The version is not compared, only the ID.
  EXPECT_TRUE(arr.Exists(TVID{G(1), 3}));  // the version is not compared
  // Get by ID returns the last item with that ID.
  EXPECT_EQ(arr.Get(G(1))->Version, 2u);   // the last item with the ID
  EXPECT_EQ(arr.Get(G(5)), nullptr);
  EXPECT_EQ(arr.GetIndex(G(2)), 1);
  // In array mode, Remove with a TVID takes out only the item whose version also matches.
  arr.Remove(TVID{G(1), 2});  // array mode: only that version
  EXPECT_EQ(arr.ToVector(), (std::vector<TVID>{{G(1), 1}, {G(2), 7}}));
  arr.Add(G(1), 2);
  arr.Remove(G(1));  // by ID: every version
  EXPECT_EQ(arr.ToVector(), (std::vector<TVID>{{G(2), 7}}));

  // 4 bits give 16 buckets, so G(17) shares bucket 1 with G(1).
  TVIDCollection buckets(true, false, 2, 4);
  buckets.Add(G(1), 1);
  buckets.Add(G(1), 2);
  buckets.Add(G(17), 1);  // same bucket, other ID
  buckets.Remove(TVID{G(1), 2});  // bucket mode: every item with the ID
  EXPECT_FALSE(buckets.Exists(G(1)));
  EXPECT_EQ(buckets.Count(), 1);
  EXPECT_TRUE(buckets.Exists(G(17)));

  // Loading reads packed 20-byte records.
  std::vector<uint8_t> raw(2 * 20 + 3);
  const TVID recs[2] = {{G(4), 40}, {G(5), 50}};
  std::memcpy(raw.data() + 1, recs, 40);
  arr.Load(raw.data() + 1, 42);
  ASSERT_EQ(arr.Count(), 2);
  EXPECT_EQ(arr.Get(1)->Version, 50u);
  EXPECT_EQ(arr.Get(0)->ID, G(4));
  EXPECT_EQ(arr.GetTable().size(), 2u);
  TMemBuffer buffer;
  buffer.Append(recs, 40);
  // A length of 20 loads only the first record, replacing the two loaded before.
  arr.Load(buffer, 20);
  ASSERT_EQ(arr.Count(), 1);
  EXPECT_EQ(arr.Get(0)->Version, 40u);
  ExpectRaises([&] { buckets.Load(buffer); }, "TVIDCollection.Load: collection is in bucket list mode.");
}

TEST(GUIDCollectionTest, SIDRulesCompareTheTextOnlyWhereAsked) {
  for (bool buckets : {false, true}) {
    TSIDCollection s(buckets, false, 2, 4);
    s.Add(G(1), "Treść");
    s.Add(G(1), "B");
    s.Add(G(2), "Treść");
    // Exists with a TSID matches by ID alone. Exists with an ID and a text compares the text
    // case-sensitively, so "treść" does not match.
    EXPECT_TRUE(s.Exists(TSID{G(1), "other"}));  // by ID
    EXPECT_TRUE(s.Exists(G(1), "Treść"));
    EXPECT_FALSE(s.Exists(G(1), "treść"));
    // Get by ID returns the last item added with that ID.
    EXPECT_EQ(s.Get(G(1))->Str, "B");
    s.Remove(TSID{G(1), "B"});
    // Bucket mode removes every item with the ID; array mode only the one with that text.
    EXPECT_EQ(s.Exists(G(1)), !buckets);
    EXPECT_EQ(s.Count(), buckets ? 1 : 2);
    s.Add(G(1), "C");
    // An empty text removes every item with the ID in either mode.
    s.Remove(TSID{G(1), ""});  // an empty text: every item with the ID in either mode
    EXPECT_FALSE(s.Exists(G(1)));
    s.Remove(G(2));
    EXPECT_EQ(s.Count(), 0);
  }
}

TEST(GUIDCollectionTest, EnumerationSkipsItemsRemovedBehindTheCursor) {
  // 1 bit gives 2 buckets: the G(0, …) items go to bucket 0 and G(1, 3) to bucket 1.
  TVIDCollection v(true, false, 2, 1);  // 2 buckets
  v.Add(G(0, 1), 1);
  v.Add(G(0, 2), 2);
  v.Add(G(1, 3), 3);
  ASSERT_NE(v.GetFirst(), nullptr);
  ASSERT_NE(v.GetNext(), nullptr);  // cursor past both items of bucket 0
  // Removing an item the cursor has already passed does not disturb it, and the next call reaches
  // the bucket 1 item.
  v.Remove(G(0, 1));
  TVID* next = v.GetNext();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->Version, 3u);
  EXPECT_EQ(v.GetNext(), nullptr);
}

TEST(GUIDCollectionTest, ThreadSafeCollectionServesSeveralThreads) {
  // Each thread keeps its even-indexed items, so 4 × 2500 remain in the end.
  TVIDCollection loaded(true, true, 10, 10);  // as the server keeps a client's loaded nodes
  constexpr int kThreads = 4, kPerThread = 5000;
  std::vector<std::future<void>> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.push_back(std::async(std::launch::async, [&, t] {
      const std::vector<TGUID> ids = RandomGUIDs(kPerThread, 100 + t);
      for (int i = 0; i < kPerThread; ++i) {
        loaded.Add(ids[i], static_cast<uint32_t>(i));
        if (!loaded.Exists(ids[i])) ADD_FAILURE() << "lost item";
        if (i % 2) loaded.Remove(ids[i]);
        // i is even here, so the item just added was kept and a walk cannot come back empty.
        if (i % 1000 == 0) {
          int seen = 0;
          for (TVID* v = loaded.GetFirst(); v; v = loaded.GetNext()) ++seen;
          if (seen == 0) ADD_FAILURE() << "empty enumeration";
        }
      }
    }));
  for (auto& w : workers) w.get();
  EXPECT_EQ(loaded.Count(), kThreads * kPerThread / 2);

  // A caller walking the table brackets it with the read lock; the lock is re-entrant for it.
  TGUIDCollection ids(false, true, 10, 4);
  ids.Add(G(1));
  // The read lock is held while Exists and GetTable take it again, which works because the lock is
  // re-entrant.
  ids.BeginRead();
  EXPECT_TRUE(ids.Exists(G(1)));
  EXPECT_EQ(ids.GetTable().size(), 1u);
  EXPECT_NE(ids.GetFirst(), nullptr);  // the enumeration's write lock is an upgrade here
  ids.EndRead();
  ids.SetThreadSafe(false);
  EXPECT_FALSE(ids.ThreadSafe());
  ids.SetThreadSafe(true);
  // BeginWrite returns true here because no other thread writes this collection.
  EXPECT_TRUE(ids.BeginWrite());
  ids.EndWrite();
}

// ---- the collection as a property ---------------------------------------------------------------------

class TCollectionOwner : public OXNObject {
  OXN_CLASS(TCollectionOwner, OXNObject)

 public:
  // Each collection is built with this object as its owner, so its edits reach BeginEdit and
  // FieldChanged.
  TGUIDCollection FIDs{this};
  TNodeRefCollection FRefs{this};
  std::vector<std::string> Log;

  // BeginEdit logs "edit" when saveBlobs is true and "edit without blobs" otherwise.
  void BeginEdit(bool saveBlobs) override { Log.push_back(saveBlobs ? "edit" : "edit without blobs"); }
  void FieldChanged(const std::string& name) override { Log.push_back("changed " + name); }

  // These names are the ones FieldChanged receives.
  static void DeclareProperties(OXNProperties<TCollectionOwner>& p) {
    p.Member("IDs", &TCollectionOwner::FIDs);
    p.Member("Refs", &TCollectionOwner::FRefs);
  }
};

class GUIDCollectionOwnerTest : public test::RegistryTest {};

TEST_F(GUIDCollectionOwnerTest, EveryChangeButClearIsAnEditOfTheOwnersProperty) {
  TCollectionOwner owner;
  EXPECT_STREQ(TNodeRefCollection::kTypeName, "TNodeRefCollection");
  const std::vector<TGUID> two{G(1), G(2)};
  // 32 zero bytes load as two whole GUIDs.
  std::vector<uint8_t> bytes(32);
  TGUIDCollection other;
  other.Add(G(3));

  struct Case {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> log;
  };
  // Every change except Clear logs BeginEdit(true) and then FieldChanged with the property name.
  const std::vector<std::string> edit{"edit", "changed IDs"};
  const Case cases[] = {
      {"Add", [&] { owner.FIDs.Add(G(1)); }, edit},
      {"Append", [&] { owner.FIDs.Append(other); }, edit},
      {"Load bytes", [&] { owner.FIDs.Load(bytes.data(), bytes.size()); }, edit},
      {"Load array", [&] { owner.FIDs.Load(two); }, edit},
      {"Remove", [&] { owner.FIDs.Remove(G(1)); }, edit},
      {"Clear", [&] { owner.FIDs.Clear(); }, {}},
      {"node references", [&] { owner.FRefs.Add(G(7)); }, {"edit", "changed Refs"}},
  };
  // The cases run in order on one owner, and the log is cleared before each. After Clear, FIDs is
  // empty, while FRefs keeps the single reference added by the last case.
  for (const Case& c : cases) {
    owner.Log.clear();
    c.change();
    EXPECT_EQ(owner.Log, c.log) << c.what;
  }
  EXPECT_EQ(owner.FRefs.Count(), 1);
  EXPECT_EQ(owner.FIDs.Count(), 0);
}

TEST(GUIDCollectionTest, FreeRefusesAPooledCollectionOutsideItsPoolsDestruction) {
  // Freeing null does nothing, and a collection not taken from a pool is freed.
  TGUIDCollection::Free(nullptr);
  TGUIDCollection::Free(new TGUIDCollection(true, true, 1, 2));  // not pooled: freed
  TGUIDCollectionPool pool(1, true);
  TGUIDCollection* pooled = pool.Get("GUIDCollectionTest");
  // Freeing a pooled collection directly raises, and the collection stays the pool's.
  ExpectRaises([&] { TGUIDCollection::Free(pooled); }, "TGUIDCollection.Destroy: destroying not by pool !!!");
  // Giving it back means the pool frees it when the pool is destroyed, with nothing reported as
  // not released.
  pool.Release(pooled);  // still the pool's, which frees it when destroyed
}

}  // namespace
}  // namespace kv
