// The flat hash tables under node sets' look-ups: a long mixed run of inserts, renames and erases must agree
// with the standard containers at every step, also when keys crowd into a few neighbouring places.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "nodesets/FlatSet.h"

namespace kv {
namespace {

// Pointer keys as nodes have them: aligned, mostly from one run of memory, some far apart.
std::vector<const int*> MakeKeys(std::vector<int>& storage) {
  std::vector<const int*> keys;
  for (const int& item : storage) keys.push_back(&item);
  return keys;
}

TEST(FlatPointerMapTest, AgreesWithUnorderedMapThroughInsertsRenamesAndErases) {
  std::vector<int> storage(5000);
  const std::vector<const int*> keys = MakeKeys(storage);
  TFlatPointerMap<const int*, size_t> map;
  std::unordered_map<const int*, size_t> expected;
  std::mt19937 random(7);
  for (int step = 0; step < 60000; ++step) {
    const int* key = keys[random() % keys.size()];
    switch (random() % 4) {
      case 0:
      case 1:
        map.assign(key, static_cast<size_t>(step));
        expected[key] = static_cast<size_t>(step);
        break;
      case 2:
        EXPECT_EQ(map.erase(key), expected.erase(key));
        break;
      default: {  // a rename, as a replaced node takes the old one's position
        const int* other = keys[random() % keys.size()];
        if (expected.count(key) == 0 || expected.count(other) != 0) break;
        const size_t value = expected[key];
        map.erase(key);
        map.assign(other, value);
        expected.erase(key);
        expected[other] = value;
      }
    }
    if (step % 997 == 0) {
      for (const int* k : keys) {
        const size_t* found = map.find(k);
        const auto it = expected.find(k);
        ASSERT_EQ(found != nullptr, it != expected.end()) << "step " << step;
        if (found) {
          ASSERT_EQ(*found, it->second);
        }
      }
    }
  }
  map.clear();
  EXPECT_TRUE(map.empty());
  for (const int* k : keys) EXPECT_EQ(map.find(k), nullptr);
}

TEST(FlatSetTest, ReserveKeepsTheKeysAndRoomForMore) {
  TFlatSet<uint64_t> set;
  for (uint64_t i = 0; i < 100; ++i) set.insert(i * 64);
  for (uint64_t i = 0; i < 50; ++i) set.erase(i * 64);
  set.reserve(10000);
  EXPECT_EQ(set.size(), 50u);
  for (uint64_t i = 0; i < 100; ++i) EXPECT_EQ(set.count(i * 64), i < 50 ? 0u : 1u);
  for (uint64_t i = 100; i < 10000; ++i) EXPECT_TRUE(set.insert(i * 64));
  EXPECT_EQ(set.size(), 9950u);
  EXPECT_FALSE(set.insert(9999 * 64));
}

}  // namespace
}  // namespace kv
