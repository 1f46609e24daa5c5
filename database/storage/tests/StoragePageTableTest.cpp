// Tests of TStoragePageTable, the storage's page sets by number: random puts, overwrites and erases agree
// with a reference map, also across growth, erases inside long probe runs and reuse after Clear.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "storage/StoragePageTable.h"

namespace kv {
namespace {

TStoragePage PageOf(uint32_t number, uint8_t fill) {
  TStoragePage page;
  page.SetPageNumber(number);
  page.Bytes[100] = fill;
  return page;
}

void ExpectSame(const TStoragePageTable& table, const std::map<uint32_t, uint8_t>& reference) {
  ASSERT_EQ(table.Size(), reference.size());
  for (auto [number, fill] : reference) {
    const TStoragePage* page = table.Find(number);
    ASSERT_NE(page, nullptr) << number;
    EXPECT_EQ(page->Bytes[100], fill) << number;
  }
  size_t seen = 0;
  for (const auto& [number, page] : table) {
    ASSERT_EQ(reference.count(number), 1u) << number;
    EXPECT_EQ(page.PageNumber(), number);
    ++seen;
  }
  EXPECT_EQ(seen, reference.size());
}

TEST(StoragePageTableTest, AgreesWithAMapThroughPutsOverwritesErasesAndClear) {
  // Dense runs of numbers (as the storage allocates them) and numbers far apart, with many erases, so
  // that probe runs are long and erased slots lie inside them.
  struct TCase {
    const char* Name;
    uint32_t Range;
    uint32_t Step;
  };
  for (TCase c : {TCase{"dense", 3000, 1}, TCase{"sparse", 3000, 7919}, TCase{"colliding", 64, 1u << 20}}) {
    SCOPED_TRACE(c.Name);
    std::mt19937 rng(11);
    TStoragePageTable table;
    std::map<uint32_t, uint8_t> reference;
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < 20000; ++i) {
        uint32_t number = 259 + (rng() % c.Range) * c.Step;
        uint8_t fill = uint8_t(rng());
        if (rng() % 3 == 0) {
          EXPECT_EQ(table.Erase(number), reference.erase(number) == 1);
        } else {
          table.Put(number, PageOf(number, fill));
          reference[number] = fill;
        }
      }
      ExpectSame(table, reference);
      EXPECT_EQ(table.Find(1), nullptr);
      // Erasing in one pass: the odd fills go, and the index finds the rest.
      size_t odd = std::erase_if(reference, [](const auto& e) { return e.second % 2 == 1; });
      EXPECT_EQ(table.EraseIf([](const TStoragePageTable::TEntry& e) { return e.Page.Bytes[100] % 2 == 1; }), odd);
      ExpectSame(table, reference);
      table.Clear();
      reference.clear();
      EXPECT_TRUE(table.Empty());
      EXPECT_EQ(table.Find(259), nullptr);
    }
  }
}

TEST(StoragePageTableTest, ReserveKeepsTheEntriesAndAnEmptyTableFindsNothing) {
  TStoragePageTable table;
  EXPECT_EQ(table.Find(0), nullptr);
  EXPECT_FALSE(table.Erase(0));
  table.Put(0, PageOf(0, 1));
  table.Put(4000000000u, PageOf(4000000000u, 2));
  table.Reserve(100000);
  ExpectSame(table, {{0, 1}, {4000000000u, 2}});
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// A clear of a few pages in a large index empties their own slots only; whatever the pages' places in
// their probe runs (colliding numbers chain up), the emptied index finds nothing and serves afresh.
TEST(StoragePageTableTest, AClearOfAFewPagesInALargeIndexLeavesItEmpty) {
  for (const uint32_t step : {1u, 1u << 20}) {
    SCOPED_TRACE(step);
    TStoragePageTable table;
    for (uint32_t n = 0; n < 5000; ++n) table.Put(259 + n, PageOf(259 + n, 1));
    table.Clear();
    std::mt19937 rng(step);
    std::map<uint32_t, uint8_t> reference;
    for (int round = 0; round < 200; ++round) {
      for (int i = 0; i < 1 + round % 7; ++i) {
        const uint32_t number = 259 + (rng() % 40) * step;
        table.Put(number, PageOf(number, uint8_t(round)));
        reference[number] = uint8_t(round);
      }
      ExpectSame(table, reference);
      table.Clear();
      reference.clear();
      for (uint32_t k = 0; k < 40; ++k) ASSERT_EQ(table.Find(259 + k * step), nullptr) << round;
    }
    // Filled again past the few: every slot it probes is empty.
    for (uint32_t n = 0; n < 3000; ++n) table.Put(259 + n * step, PageOf(259 + n * step, 2));
    for (uint32_t n = 0; n < 3000; ++n) reference[259 + n * step] = 2;
    ExpectSame(table, reference);
  }
}

}  // namespace
}  // namespace kv
