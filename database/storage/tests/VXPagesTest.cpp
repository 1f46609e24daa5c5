// Tests of pages and page sets: page layout, value streams over pages, value lists growing and shrinking,
// node records over pages, chains through a page store in memory (sound and damaged), and the pools.
#include "storage/VXPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "core/Text.h"
#include "engine/DataPacket.h"
#include "engine/Engine.h"
#include "engine/GUIDCollection.h"
#include "engine/MemBuffer.h"
#include "engine/OXNParams.h"
#include "engine/tests/RegistryFixture.h"
#include "storage/StoragePools.h"

namespace kv {
namespace {

using test::ErrorOf;

// A page file in memory: pages 0 .. Limit - 1, as the storage's file cache would give them.
class TFakePageStore : public TPageReader, public TPageWriter {
 public:
  // Each of the Limit pages starts as a default TPage. Reads counts every ReadPage call. ReadPage
  // and WritePage go through vector::at, so a page number at or past the limit throws
  // std::out_of_range instead of touching memory.
  explicit TFakePageStore(uint32_t limit) : FPages(limit) {}
  uint32_t PageLimit() const override { return uint32_t(FPages.size()); }
  void ReadPage(uint32_t number, uint8_t* page) override {
    ++Reads;
    std::memcpy(page, FPages.at(number).Page(), kPageSize);
  }
  void WritePage(uint32_t number, const uint8_t* page) override { FPages.at(number).Load(page); }
  TPage& At(uint32_t number) { return FPages.at(number); }
  int Reads = 0;

 private:
  std::vector<TPage> FPages;
};

// Builds a distinct GUID from n: D1 holds n whole, D2 holds n * 7 and the last byte of D4 holds
// n's low byte. For example, G(3) has D1 = 3, D2 = 21 and D4[7] = 3, so values compare equal only
// for equal n.
TGUID G(uint32_t n) {
  TGUID g;
  g.D1 = n;
  g.D2 = uint16_t(n * 7);
  g.D4[7] = uint8_t(n);
  return g;
}

// Gives the pages of a set consecutive numbers from First.
void Number(TPageSet& set, uint32_t first) {
  // For example, first 700 on a five-page set gives pages 700, 701, 702, 703 and 704, in index
  // order.
  for (int i = 0; i < set.PagesCount(); ++i) set.SetPageNumber(i, first + uint32_t(i));
}

// ---- Pages ---------------------------------------------------------------------------------------------------

TEST(VXPagesTest, PageHeaderFieldsLieAtTheirOffsets) {
  TPage page;
  // A new page is all zero bytes, so every header field starts at 0.
  EXPECT_TRUE(std::all_of(page.Page(), page.Page() + kPageSize, [](uint8_t b) { return b == 0; }));
  page.SetPageNumber(0x01020304);
  page.SetPageType(6);
  page.SetDataLen(244);
  page.SetNextPage(0xA0B0C0D0);
  page.PageData()[243] = 0x5A;
  // The header is little-endian: number in bytes 0-3, type in bytes 4-5, DataLen in bytes 6-7 and
  // NextPage in bytes 8-11. Data starts at byte 12, so PageData()[243] is byte 255, the last byte
  // of the 256-byte page.
  const uint8_t expected[12] = {4, 3, 2, 1, 6, 0, 244, 0, 0xD0, 0xC0, 0xB0, 0xA0};
  EXPECT_EQ(std::memcmp(page.Page(), expected, 12), 0);
  EXPECT_EQ(page.Page()[255], 0x5A);
  EXPECT_EQ(page.PageHeader().NextPage, 0xA0B0C0D0u);

  // ClearPageData resets type and data but keeps the page number. Clear(true) also resets the
  // number.
  page.ClearPageData();
  EXPECT_EQ(page.PageNumber(), 0x01020304u);
  EXPECT_EQ(page.PageType(), 0);
  EXPECT_EQ(page.Page()[255], 0);
  page.Clear(true);
  EXPECT_EQ(page.PageNumber(), 0u);
  // 0xFFFFFFFF * 256 needs more than 32 bits, so the offset must be computed in 64 bits.
  EXPECT_EQ(PageOffset(0xFFFFFFFFu), 0xFFFFFFFFull * 256);  // past 4 GiB, no wrap
}

// ---- Value streams -------------------------------------------------------------------------------------------

TEST(VXPagesTest, UpdatePageSetDataSplitsAt244Bytes) {
  struct Case {
    size_t Len;
    int Pages;
    uint16_t LastDataLen;
  };
  // Each page holds at most 244 data bytes. For example, 1000 bytes fill four pages (976 bytes),
  // and the fifth page gets 24. 245 bytes leave 1 byte on a second page, and 0 bytes give no pages
  // at all.
  for (const Case& c : {Case{0, 0, 0}, Case{1, 1, 1}, Case{244, 1, 244}, Case{245, 2, 1}, Case{1000, 5, 24}}) {
    SCOPED_TRACE(c.Len);
    std::vector<uint8_t> data(c.Len);
    for (size_t i = 0; i < c.Len; ++i) data[i] = uint8_t(i * 31 + 7);
    TPageSet set(ptKeepType);
    EXPECT_EQ(set.UpdatePageSetData(data.data(), data.size(), ptNodePage), c.Pages);
    ASSERT_EQ(set.PagesCount(), c.Pages);
    // Modified is set by every update, even one that writes no pages.
    EXPECT_TRUE(set.Modified());
    if (c.Pages) {
      EXPECT_EQ(set.DataLen(c.Pages - 1), c.LastDataLen);
      EXPECT_EQ(set.PageType(0), ptNodePage);
    }
    std::vector<uint8_t> back;
    set.PageSetData(back);
    EXPECT_EQ(back, data);
    EXPECT_EQ(set.GetPageSetDataLen(), c.Len);
  }
}

TEST(VXPagesTest, ShorterStreamLeavesOnlyThePagesNeededAndKeepsNumbers) {
  std::vector<uint8_t> long_(1000, 0xAB), short_(300, 0xCD);
  TPageSet set(ptGUIDListPage);
  // 1000 bytes take 5 pages. With ptKeepType, the set's own ptGUIDListPage is used for pages it
  // creates.
  set.UpdatePageSetData(long_.data(), long_.size(), ptKeepType);
  ASSERT_EQ(set.PagesCount(), 5);
  EXPECT_EQ(set.PageType(4), ptGUIDListPage);  // new pages carry the set's type
  Number(set, 700);
  set.SetPageType(0, ptNodePage);
  // 300 bytes need 244 + 56, so only pages 0 and 1 remain. Their numbers and their types stay as
  // they were.
  EXPECT_EQ(set.UpdatePageSetData(short_.data(), short_.size(), ptKeepType), 2);
  EXPECT_EQ(set.PagesCount(), 2);
  EXPECT_EQ(set.PageNumber(0), 700u);
  EXPECT_EQ(set.PageNumber(1), 701u);
  EXPECT_EQ(set.PageType(0), ptNodePage);  // 1000 keeps the types
  EXPECT_EQ(set.DataLen(1), 56);
  // Growing again gives fresh pages, not the dropped ones' numbers.
  set.UpdatePageSetData(long_.data(), long_.size(), ptKeepType);
  // Page 2 is newly created, so its number is 0 until one is assigned.
  EXPECT_EQ(set.PageNumber(2), 0u);
  EXPECT_EQ(set.DataLen(2), 244);
}

// ---- Page runs -----------------------------------------------------------------------------------------------

TEST(VXPagesTest, UpdatePageAppendsUnknownNumbersAndReplacesKnownOnes) {
  // The same checks run on a plain set and on one built with (256, 16), whose lookups by number
  // must give the same answers.
  for (bool buckets : {false, true}) {
    SCOPED_TRACE(buckets);
    auto set = buckets ? std::make_unique<TPageSet>(256, 16, ptKeepType) : std::make_unique<TPageSet>(ptKeepType);
    TPage page;
    for (uint32_t n = 1; n <= 600; ++n) {  // several per bucket: buckets grow past their 16 items
      // The 600 numbers are distinct, 256 apart, and are appended in order, so number n * 256 + 3
      // sits at index n - 1.
      page.SetPageNumber(n * 256 + 3);
      page.PageData()[0] = uint8_t(n);
      set->UpdatePage(page);
    }
    ASSERT_EQ(set->PagesCount(), 600);
    page.SetPageNumber(300 * 256 + 3);
    page.PageData()[0] = 0xEE;
    // A number already present replaces that page in place, so the count stays 600 and index 299
    // now holds 0xEE.
    set->UpdatePage(page);
    EXPECT_EQ(set->PagesCount(), 600);
    EXPECT_EQ(set->FindPage(300 * 256 + 3), 299);
    EXPECT_EQ(set->PageData(299)[0], 0xEE);
    EXPECT_EQ(set->FindPage(12345), -1);

    TPage out;
    set->GetPageByNumber(600 * 256 + 3, out);
    EXPECT_EQ(out.PageData()[0], uint8_t(600));
    EXPECT_EQ(ErrorOf([&] { set->GetPageByNumber(12345, out); }), "TPageSet.GetPageByNumber: Page not found.");
    // Valid indexes are 0 to 599, so 600 is out of range.
    EXPECT_EQ(ErrorOf([&] { set->GetPage(600, out); }), "TPageSet.GetPage: Page indeks poza zakresem.");

    TPageSet merged(64, 16, ptKeepType);
    // The second merge finds every number already present and only replaces pages, so merged still
    // has 600 pages.
    merged.UpdatePages(*set);
    merged.UpdatePages(*set);
    EXPECT_EQ(merged.PagesCount(), 600);
    // An explicit number overrides the header's.
    set->UpdatePage(page.Page(), 5 * 256 + 3);
    EXPECT_EQ(set->PageData(4)[0], 0xEE);
  }
}

TEST(VXPagesTest, BucketIndexFollowsRenumberedAndDroppedPages) {
  TPageSet set(256, 16, ptKeepType);
  // SetCount(3) makes three pages, and Number gives them 10, 11 and 12.
  set.SetCount(3);
  Number(set, 10);
  EXPECT_EQ(set.FindPage(11), 1);
  // Renumbering must remove the old number from the lookup and add the new one.
  set.SetPageNumber(1, 99);
  EXPECT_EQ(set.FindPage(11), -1);
  EXPECT_EQ(set.FindPage(99), 1);
  // Shrinking to one page drops index 1, so number 99 is no longer found.
  set.SetCount(1);
  EXPECT_EQ(set.FindPage(99), -1);  // dropped
  set.Clear();
  EXPECT_EQ(set.FindPage(10), -1);

  // Pages that move down or arrive whole stay findable.
  std::vector<uint8_t> raw(4 * kPageSize);
  // The first byte of each raw page is the low byte of its number, so the four pages are numbered
  // 20 to 23.
  for (int i = 0; i < 4; ++i) raw[size_t(i) * kPageSize] = uint8_t(20 + i);
  set.LoadPages(raw.data(), raw.size());
  EXPECT_EQ(set.FindPage(22), 2);
  // Deleting index 0 moves every later page down one, and the lookup must follow: 22 moves from 2
  // to 1.
  set.DeletePage(0);
  EXPECT_EQ(set.FindPage(22), 1);
  EXPECT_EQ(set.FindPage(20), -1);
  TPage page;
  page.SetPageNumber(23);
  // 23 is already present at index 2, so this replaces it rather than appending.
  set.UpdatePage(page);
  EXPECT_EQ(set.PagesCount(), 3);
}

TEST(VXPagesTest, LoadPagesDeleteAndRemoveEmptyPages) {
  TPageSet set(ptKeepType);
  std::vector<uint8_t> raw(300);
  // 300 bytes are not a whole number of 256-byte pages, so they are refused.
  EXPECT_EQ(ErrorOf([&] { set.LoadPages(raw.data(), raw.size()); }), "TPageSet.LoadPages: Invalid data len.");
  raw.assign(3 * kPageSize, 0);
  for (int i = 0; i < 3; ++i) {
    raw[i * kPageSize] = uint8_t(i + 1);        // page number
    // Byte 6 is the low byte of DataLen, so the middle page (number 2) holds no data.
    raw[i * kPageSize + 6] = i == 1 ? 0 : 10;   // DataLen
  }
  set.LoadPages(raw.data(), raw.size());
  ASSERT_EQ(set.PagesCount(), 3);
  // Only the page whose DataLen is 0 goes. Page 3 then moves to index 1.
  set.RemoveEmptyPages();
  ASSERT_EQ(set.PagesCount(), 2);
  EXPECT_EQ(set.PageNumber(1), 3u);
  set.DeletePage(0);
  ASSERT_EQ(set.PagesCount(), 1);
  EXPECT_EQ(set.PageNumber(0), 3u);
  EXPECT_EQ(set.FindPage(3), 0);
}

// ---- Value lists ---------------------------------------------------------------------------------------------

TEST(VXPagesTest, GUIDListFillsFifteenAPageAndRemovalMovesValuesBack) {
  TGUIDPageSet list;
  // A GUID takes 16 bytes, and 15 * 16 = 240 fits in 244 while 16 * 16 = 256 does not.
  EXPECT_EQ(list.ValuesPerPage(), 15);
  for (uint32_t i = 1; i <= 15; ++i) list.AddValue(G(i));
  EXPECT_EQ(list.PagesCount(), 1);
  EXPECT_EQ(list.DataLen(0), 240);
  EXPECT_EQ(list.PageType(0), ptGUIDListPage);
  list.AddValue(G(16));
  ASSERT_EQ(list.PagesCount(), 2);
  EXPECT_EQ(list.DataLen(1), 16);

  // Removing the first value shifts each later value back one place: G(16) moves from page 1 to
  // slot 14 of page 0.
  list.RemoveValue(G(1));
  EXPECT_EQ(list.PagesCount(), 2);  // the emptied page stays
  EXPECT_EQ(list.DataLen(0), 240);
  EXPECT_EQ(list.DataLen(1), 0);
  EXPECT_EQ(list.GetValue(14), G(16));
  EXPECT_EQ(list.GetValue(0), G(2));
  EXPECT_EQ(list.ValuesCount(), 15);
  EXPECT_EQ(list.GetValueIndex(G(1)), -1);
  EXPECT_TRUE(list.Exists(G(9)));
}

// Random adds and removals over many pages, checked against a plain vector after each step.
TEST(VXPagesTest, ValueListsGrowAndShrinkLikeAVector) {
  // The fixed seed makes the run repeatable. The first 1500 steps only add, which spreads the
  // values over many pages. After that, about one step in three removes, by value or by index.
  std::mt19937 rng(5);
  TCardinalPageSet list;
  std::vector<uint32_t> model;
  for (int step = 0; step < 4000; ++step) {
    const bool add = model.empty() || rng() % 3 != 0 || step < 1500;
    if (add) {
      const uint32_t v = rng();
      list.AddValue(v);
      model.push_back(v);
    } else if (rng() % 2) {
      const size_t at = rng() % model.size();
      // Random values may repeat. The model also erases the first element equal to the value, so
      // both remove the same position.
      list.RemoveValue(model[at]);  // the first equal value goes, as in the model
      model.erase(std::find(model.begin(), model.end(), model[at]));
    } else {
      const size_t at = rng() % model.size();
      list.RemoveValueAt(int(at));
      model.erase(model.begin() + long(at));
    }
    // A full comparison runs every 97 steps and after the last step.
    if (step % 97 == 0 || step == 3999) {
      ASSERT_EQ(list.ValuesCount(), int(model.size()));
      for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(list.GetValue(int(i)), model[i]) << "step " << step;
    }
  }
  // Every page but the last one holding values is full, and what follows holds nothing.
  const int used = (int(model.size()) + 60) / 61;
  for (int p = 0; p < list.PagesCount(); ++p) {
    const int expected = p < used - 1 ? 244 : p == used - 1 ? int(model.size() - size_t(p) * 61) * 4 : 0;
    EXPECT_EQ(list.DataLen(p), expected) << p;
  }
  // After ClearValues, the next value must start again at page 0, slot 0.
  list.ClearValues();
  EXPECT_EQ(list.ValuesCount(), 0);
  list.AddValue(7u);
  EXPECT_EQ(list.GetValue(0), 7u);
  EXPECT_EQ(list.DataLen(0), 4);
}

TEST(VXPagesTest, ListAsStackAndItsErrors) {
  TCardinalPageSet stack;
  EXPECT_EQ(ErrorOf([&] { stack.Peek(); }), "TRecordPageSet.Peek: Stack is empty.");
  EXPECT_EQ(ErrorOf([&] { stack.Pop(); }), "TRecordPageSet.Pop: Stack is empty.");
  EXPECT_EQ(ErrorOf([&] { stack.GetPageValue(0, 0); }), "TRecordPageSet.GetValue: pages collection is empty.");
  // At 61 values a page, page 0 holds 1 to 61 and page 1 holds 62 to 100. Push adds at the end,
  // and Pop and Peek take from the end.
  for (uint32_t i = 1; i <= 100; ++i) stack.Push(i);
  EXPECT_EQ(stack.Peek(), 100u);
  EXPECT_EQ(stack.Pop(), 100u);
  EXPECT_EQ(stack.Pop(), 99u);
  EXPECT_EQ(stack.ValuesCount(), 98);
  // Slot 0 of page 1 is value 62, the 62nd value pushed.
  EXPECT_EQ(*reinterpret_cast<const uint32_t*>(stack.GetPageValue(1, 0)), 62u);
  // After two pops, valid indexes are 0 to 97, so 98 and -1 are both refused.
  EXPECT_EQ(ErrorOf([&] { stack.GetValue(98); }), "TRecordPageSet.GetValue: indeks poza zakresem.");
  EXPECT_EQ(ErrorOf([&] { stack.GetValue(-1); }), "TRecordPageSet.GetValue: indeks poza zakresem.");
  EXPECT_EQ(ErrorOf([&] { stack.RemoveValue(5000u); }), "TRecordPageSet.RemoveValue: Value not found.");
  // Removing 62 shifts the rest back, so index 61 now holds 63.
  stack.RemovePageValue(1, 0);
  EXPECT_EQ(stack.GetValue(61), 63u);
}

// ---- Chains --------------------------------------------------------------------------------------------------

TEST(VXPagesTest, EachKindRoundTripsThroughTheFile) {
  TFakePageStore store(2000);

  TGUIDPageSet guids;
  // 1000 / 15 rounds up to 67 pages, numbered 300 to 366 below.
  for (uint32_t i = 0; i < 1000; ++i) guids.AddValue(G(i));  // 67 pages
  Number(guids, 300);
  // SaveChain links each page to the next in set order. The last page gets NextPage 0, and the
  // save clears Modified.
  guids.SaveChain(store);
  EXPECT_FALSE(guids.Modified());
  EXPECT_EQ(store.At(300).NextPage(), 301u);
  EXPECT_EQ(store.At(366).NextPage(), 0u);
  TGUIDPageSet guidsBack;
  guidsBack.LoadChain(store, 300);
  EXPECT_EQ(guidsBack.ToVector(), guids.ToVector());
  EXPECT_FALSE(guidsBack.Modified());

  TCardinalPageSet cardinals;
  for (uint32_t i = 0; i < 200; ++i) cardinals.AddValue(i * 3);
  Number(cardinals, 1000);
  // The first four bytes of a page are its number, so this swaps numbers 1000 and 1003. The set's
  // order becomes 1003, 1001, 1002, 1000, and the chain must be loaded from 1003.
  std::swap(*reinterpret_cast<uint32_t*>(cardinals.Page(0)), *reinterpret_cast<uint32_t*>(cardinals.Page(3)));
  cardinals.SaveChain(store);  // chain order, not number order
  TCardinalPageSet cardinalsBack;
  // 200 values at 61 a page fill four pages. The last value is 199 * 3 = 597.
  cardinalsBack.LoadChain(store, 1003);
  ASSERT_EQ(cardinalsBack.ValuesCount(), 200);
  EXPECT_EQ(cardinalsBack.GetValue(199), 597u);

  TPageSet plain(ptKeepType);
  std::vector<uint8_t> bytes(600, 0x11);
  // 600 bytes give three pages (244, 244, 112) typed ptDirLeafPage.
  plain.UpdatePageSetData(bytes.data(), bytes.size(), ptDirLeafPage);
  Number(plain, 1500);
  plain.SaveChain(store);
  TPageSet plainBack(ptKeepType);
  plainBack.LoadChain(store, 1500);
  std::vector<uint8_t> back;
  plainBack.PageSetData(back);
  EXPECT_EQ(back, bytes);

  TPageSet unnumbered(ptKeepType);
  unnumbered.NewPage();
  // A page still numbered 0 cannot be saved, because 0 ends a chain.
  EXPECT_EQ(ErrorOf([&] { unnumbered.SaveChain(store); }), "TPageSet.SaveChain: page 0 has no page number.");
  TPageSet empty(ptKeepType);
  // Starting at page 0 loads nothing and leaves the set empty.
  empty.LoadChain(store, 0);
  EXPECT_EQ(empty.PagesCount(), 0);
}

// A chain of GUID list pages 10 -> 11 -> 12 that each test damages in one way.
class VXPagesDamagedChainTest : public ::testing::Test {
 protected:
  // 40 GUIDs at 15 a page give pages 10, 11 and 12 holding 15, 15 and 10 values. The store has 20
  // pages, so page 20 is the first one out of range.
  void SetUp() override {
    TGUIDPageSet list;
    for (uint32_t i = 0; i < 40; ++i) list.AddValue(G(i));
    Number(list, 10);
    list.SaveChain(FStore);
  }
  std::string Load() {
    TGUIDPageSet list;
    // The list starts with one value, so a failed load can be seen to have emptied it.
    list.AddValue(G(77));
    const std::string error = ErrorOf([&] { list.LoadChain(FStore, 10); });
    // A damaged chain leaves nothing behind to be written back.
    if (error != "no error") {
      EXPECT_EQ(list.PagesCount(), 0);
    }
    return error;
  }
  TFakePageStore FStore{20};
};

TEST_F(VXPagesDamagedChainTest, EachDamageNamesItsPage) {
  EXPECT_EQ(Load(), "no error");
  struct Case {
    const char* Name;
    std::function<void(TFakePageStore&)> Damage;
    std::string Error;
  };
  const Case cases[] = {
      {"loop", [](TFakePageStore& s) { s.At(12).SetNextPage(10); },
       "TGUIDPageSet.LoadChain: page 12: the chain loops back to page 10."},
      {"self loop", [](TFakePageStore& s) { s.At(11).SetNextPage(11); },
       "TGUIDPageSet.LoadChain: page 11: the chain loops back to page 11."},
      {"past the end", [](TFakePageStore& s) { s.At(11).SetNextPage(20); },
       "TGUIDPageSet.LoadChain: page 11: link to page 20 past the end of the file (20 pages)."},
      {"huge link", [](TFakePageStore& s) { s.At(10).SetNextPage(0xFFFFFFFF); },
       "TGUIDPageSet.LoadChain: page 10: link to page 4294967295 past the end of the file (20 pages)."},
      {"data length", [](TFakePageStore& s) { s.At(11).SetDataLen(250); },
       "TGUIDPageSet.LoadChain: page 11: data length 250 is over 244."},
      {"partial value", [](TFakePageStore& s) { s.At(12).SetDataLen(17); },
       "TGUIDPageSet.LoadChain: page 12: data length 17 is not a whole number of 16-byte values."},
      {"gap", [](TFakePageStore& s) { s.At(11).SetDataLen(32); },
       "TGUIDPageSet.LoadChain: page 12: values after a page that is not full."},
      {"type", [](TFakePageStore& s) { s.At(11).SetPageType(ptNodePage); },
       "TGUIDPageSet.LoadChain: page 11: page type 4, expected 6."},
      {"misplaced", [](TFakePageStore& s) { s.At(12).SetPageNumber(5); },
       "TGUIDPageSet.LoadChain: page 12: its header gives page number 5."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // SetUp runs again before each damage, so SaveChain rewrites pages 10 to 12 whole and each
    // case starts from the sound chain.
    SetUp();
    c.Damage(FStore);
    // Each message names the page where the damage is found. For example, the gap case shortens
    // page 11 to 32 bytes (2 values), and the error shows at page 12, which still holds values.
    EXPECT_EQ(Load(), c.Error);
  }
  // The first page itself out of range.
  EXPECT_EQ(ErrorOf([&] {
              TGUIDPageSet list;
              // The start page is checked like a link, so 25 in a 20-page file is reported against
              // itself.
              list.LoadChain(FStore, 25);
            }),
            "TGUIDPageSet.LoadChain: page 25: link to page 25 past the end of the file (20 pages).");
}

// ---- Node records --------------------------------------------------------------------------------------------

// One node record built by a packet, with a byte-buffer field sized so the record takes Len bytes.
std::vector<uint8_t> Record(size_t len, const TGUID& id, std::string_view key = "K") {
  TDataPacket packet;
  packet.BeginNode(id, key);
  packet.GetCurrentNode()->ClassID = 77;
  packet.GetCurrentNode()->Version = 3;
  packet.GetCurrentNode()->Parent = G(900);
  // The record's head is the node header plus the key in ANSI with a terminating byte. The byte
  // buffer gets what is left after that head and its own 6-byte field header, so len must be at
  // least head + 6.
  const size_t head = kNodeHeaderSize + Utf8ToAnsi(key).size() + 1;
  const size_t fieldHeader = 1 + 4 + 1;  // type, size, one-byte name
  std::vector<uint8_t> data(len - head - fieldHeader, 0x42);
  packet.WriteMemBuffer("b", data.data(), data.size());
  packet.EndNode();
  const uint8_t* bytes = packet.Data();
  // The packet's own header is skipped, so only the node record is returned.
  return std::vector<uint8_t>(bytes + kDataPacketHeaderSize, bytes + packet.BufferLen());
}

TEST(VXPagesTest, NodeRecordOf244BytesTakesOnePageAnd245Two) {
  for (size_t len : {size_t(244), size_t(245), size_t(2000)}) {
    SCOPED_TRACE(len);
    // The key is not ASCII, so the head's size depends on its ANSI conversion, not its UTF-8
    // length.
    const std::vector<uint8_t> record = Record(len, G(5), "Żółw");
    ASSERT_EQ(record.size(), len);
    TNodePages pages;
    pages.UpdateNode(record);
    // Rounding up at 244 a page: 244 takes 1 page, 245 takes 2, and 2000 takes 9.
    EXPECT_EQ(pages.PagesCount(), int((len + 243) / 244));
    // For 2000, eight full pages hold 1952 bytes, leaving 48 on the last page.
    EXPECT_EQ(pages.DataLen(pages.PagesCount() - 1), len == 245 ? 1 : len % 244 == 0 ? 244 : len % 244);
    EXPECT_EQ(pages.PageType(0), ptNodePage);
    EXPECT_EQ(pages.NodeDataLen(), len);
    EXPECT_EQ(std::memcmp(pages.Node(), record.data(), len), 0);
    EXPECT_EQ(pages.ID(), G(5));
    EXPECT_EQ(pages.Parent(), G(900));
    EXPECT_EQ(pages.Key(), "Żółw");
    EXPECT_EQ(pages.ClassID(), 77);
    EXPECT_EQ(pages.VersionID(), 3u);
    EXPECT_EQ(pages.NodeHeaderVersion(), 1);
    EXPECT_EQ(pages.FieldsCount(), 1u);
    ASSERT_NE(pages.Field("b"), nullptr);
    // The first byte of a field is its type tag. The name lookup and index 0 give the same
    // pointer, because there is only one field.
    EXPECT_EQ(pages.Field("b")[0], ftMemBuffer);
    EXPECT_EQ(pages.Field("b"), pages.Field(0));
    EXPECT_EQ(pages.Field("c"), nullptr);
    // Index 1 is refused because the record has one field.
    EXPECT_EQ(ErrorOf([&] { pages.Field(1); }), "TNodePages.FindField: podany indeks jest zbyt duży.");

    // The page numbers of the lists go into the first page and into the joined copy alike.
    pages.SetChildrenPage(4711);
    pages.SetReferencingNodesPage(815);
    EXPECT_EQ(pages.ChildrenPage(), 4711u);
    EXPECT_EQ(uint32_t(pages.NodeHeader()->ReferencingNodesPage), 815u);
    std::vector<uint8_t> joined;
    pages.PageSetData(joined);
    EXPECT_EQ(uint32_t(reinterpret_cast<const OXNNodeHeader*>(joined.data())->ChildrenPage), 4711u);
  }
}

TEST(VXPagesTest, NodeRecordThroughTheFileAndItsDamage) {
  TFakePageStore store(100);
  // 700 bytes give three pages of 244, 244 and 212 bytes, numbered 40 to 42.
  const std::vector<uint8_t> record = Record(700, G(8));
  TNodePages pages;
  pages.UpdateNode(record);
  Number(pages, 40);
  pages.SaveChain(store);
  TNodePages back;
  back.LoadChain(store, 40);
  EXPECT_EQ(back.ID(), G(8));
  EXPECT_EQ(back.NodeDataLen(), 700u);

  // The pages now hold 699 bytes while the header on page 40 still says 700, so the error names
  // page 40.
  store.At(42).SetDataLen(211);  // the record's length no longer matches
  EXPECT_EQ(ErrorOf([&] { back.LoadChain(store, 40); }),
            "TNodePages.LoadChain: page 40: node record length 700 differs from the chain's 699 bytes.");
  store.At(42).SetDataLen(212);
  // Page 42 is restored first, so only page 41 is short: 200 bytes on a page before the last.
  store.At(41).SetDataLen(200);
  EXPECT_EQ(ErrorOf([&] { back.LoadChain(store, 40); }),
            "TNodePages.LoadChain: page 41: data length 200 in a page before the record's last.");
}

TEST(VXPagesTest, DamagedFieldListIsRefusedNotOverrun) {
  std::vector<uint8_t> record = Record(300, G(1));
  TNodePages pages;
  // The header claims a million fields while the record holds one. The lookup must stop at the
  // record's end and report the offset it reached.
  reinterpret_cast<OXNNodeHeader*>(record.data())->FieldsCount = 1000000;
  pages.UpdateNode(record);
  EXPECT_NE(ErrorOf([&] { pages.Field("b"); }).find("TNodePages.Field: field at offset 80"), std::string::npos);
  record = Record(300, G(1));
  // Byte 80 is the first field's type tag, and the bytes after it are its size. Raising one size
  // byte to 0xFF makes the buffer claim more bytes than the record has.
  record[80 + 1] = 0xFF;  // the byte buffer's size runs past the record
  pages.UpdateNode(record);
  EXPECT_NE(ErrorOf([&] { pages.Field(0); }).find("past the end of the record"), std::string::npos);
  // The 200 bytes given are fewer than the 300 the header's DataLen states, so the update is
  // refused.
  EXPECT_EQ(ErrorOf([&] { pages.UpdateNode(std::span<const uint8_t>(record.data(), 200)); }),
            "TNodePages.UpdateNode: DataLen 300 does not fit the 200 bytes given.");
}

TEST(VXPagesTest, NodeReferencesAndFieldsGoIntoPackets) {
  TGUIDCollection many;
  for (uint32_t i = 0; i < 70000; ++i) many.Add(G(i));  // beyond a 16-bit item count
  TGUIDCollection few;
  few.Add(G(100001));
  few.Add(G(100002));

  TDataPacket source;
  source.BeginNode(G(1), "N");
  source.WriteNodeRef("Kontrahent", G(100000));
  source.WriteInteger("i", 5);
  source.WriteNodeRefCollection("Few", few);
  source.WriteBLOB("Skan", "blob-bytes", true, 10);
  source.BeginEmbeddedObject("Adres");
  source.WriteNodeRef("Gmina", G(200000));  // inside an embedded object: not collected
  source.EndEmbeddedObject();
  source.WriteNodeRefCollection("Many", many);
  source.EndNode();
  const uint8_t* bytes = source.Data();
  TNodePages pages;
  pages.UpdateNode(std::span<const uint8_t>(bytes + kDataPacketHeaderSize, source.BufferLen() - kDataPacketHeaderSize));

  TGUIDCollection refs;
  refs.Add(G(1));
  // The G(1) added first is gone. 70003 counts the one single reference, the two in Few and the
  // 70000 in Many, and the reference inside the embedded object is left out.
  pages.GetAllNodeRefs(refs);
  ASSERT_EQ(refs.Count(), 70003);
  EXPECT_EQ(*refs.Get(0), G(100000));
  EXPECT_EQ(*refs.Get(2), G(100002));
  EXPECT_EQ(*refs.Get(70002), G(69999));

  // All fields, then without BLOBs, then only the BLOBs the connection has.
  struct Case {
    bool SkipBLOBs;
    TLoadedBlobPredicate Loaded;
    uint32_t Fields;
    bool HasBlob;
  };
  const TLoadedBlobPredicate none = [](const TGUID&, std::string_view) { return false; };
  const TLoadedBlobPredicate scan = [](const TGUID& id, std::string_view n) { return id == G(1) && n == "Skan"; };
  // The node has six fields: Kontrahent, i, Few, Skan, Adres and Many. An empty predicate keeps
  // the BLOB. A predicate returning false drops it, like SkipBLOBs does. The scan predicate keeps
  // it only for node G(1) and field Skan.
  const Case cases[] = {{false, {}, 6, true}, {true, {}, 5, false}, {false, none, 5, false}, {false, scan, 6, true}};
  for (const Case& c : cases) {
    TDataPacket target;
    target.BeginNode(G(1), "N");
    pages.WriteNodeFields(target, c.SkipBLOBs, c.Loaded);
    target.EndNode();
    ASSERT_NE(target.OpenFirstNode(), nullptr);
    EXPECT_EQ(uint32_t(target.OpenedNode()->FieldsCount), c.Fields);
    EXPECT_EQ(target.FieldExists("Skan"), c.HasBlob);
    bool found = false;
    EXPECT_EQ(target.ReadInteger("i", found), 5);
    TGUIDCollection back;
    target.ReadNodeRefCollection("Many", back, found);
    EXPECT_EQ(back.Count(), 70000);
    // The embedded object and the reference inside it are written in every case, whatever is done
    // with the BLOB.
    EXPECT_EQ(target.OpenEmbeddedObject("Adres") >= 0, true);
    EXPECT_EQ(target.ReadNodeRef("Gmina", found), G(200000));
  }
}

// ---- Packets, collections, parameter blocks -------------------------------------------------------------------

TEST(VXPagesTest, GUIDListsTravelInPacketsCollectionsAndParameterBlocks) {
  TGUIDPageSet children;
  for (uint32_t i = 0; i < 40; ++i) children.AddValue(G(i));

  TDataPacket packet;
  packet.BeginNode(G(1000), "P");
  WriteChildren(packet, children);
  packet.EndNode();
  packet.OpenFirstNode();
  TGUIDCollection fromPacket;
  ASSERT_TRUE(packet.ReadChildren(fromPacket));
  EXPECT_EQ(fromPacket.ToVector(), children.ToVector());

  TGUIDCollection collection;
  collection.Add(G(999));
  // Append keeps G(999) and adds the 40 values after it, while Load replaces the collection's
  // contents.
  Append(collection, children);
  EXPECT_EQ(collection.Count(), 41);
  EXPECT_EQ(*collection.Get(40), G(39));
  Load(collection, children);
  EXPECT_EQ(collection.ToVector(), children.ToVector());

  OXNParams params;
  OXN::AddPageSet(params, "Children", children);
  // The image is the values packed together, 16 bytes each: 640 bytes for 40.
  EXPECT_EQ(params.GetPageSetImage("Children").size(), 40u * 16);
  TGUIDPageSet back;
  back.AddValue(G(5000));
  // The list's earlier G(5000) is replaced by the 40 values read back.
  OXN::GetPageSet(params, "Children", back);
  EXPECT_EQ(back.ToVector(), children.ToVector());
  EXPECT_EQ(back.DataLen(0), 240);  // whole values a page, not a 244-byte split

  TPageSet plain(ptKeepType);
  std::vector<uint8_t> bytes(500, 3);
  plain.UpdatePageSetData(bytes.data(), bytes.size(), ptKeepType);
  OXN::AddPageSet(params, "Plain", plain);
  TPageSet plainBack(ptKeepType);
  OXN::GetPageSet(params, "Plain", plainBack);
  // A plain set goes back split at 244 bytes: 500 bytes give 244, 244 and 12.
  EXPECT_EQ(plainBack.PagesCount(), 3);
  EXPECT_EQ(plainBack.GetPageSetDataLen(), 500u);
}

// ---- Pools ---------------------------------------------------------------------------------------------------

TEST(VXPagesTest, PoolsHandOutResetPagesAndSets) {
  // Each of the four pools starts with 8 objects while the engine runs.
  TEngineScope engine(TEngineOptions{std::chrono::hours(1)});
  EXPECT_EQ(NodePagesPool().Count(), 8);
  EXPECT_EQ(PageSetsPool().Count(), 8);
  EXPECT_EQ(PagesPool().Count(), 8);
  EXPECT_EQ(GUIDPageSetsPool().Count(), 8);

  TPage* page = PagesPool().Get("Test");
  page->SetPageNumber(9);
  page->PageData()[5] = 1;
  PagesPool().Release(page);
  // Release resets the page, and the next Get hands back the same object, zeroed.
  EXPECT_EQ(PagesPool().Get("Test"), page);
  EXPECT_EQ(page->PageNumber(), 0u);
  EXPECT_EQ(page->PageData()[5], 0);
  PagesPool().Release(page);

  TGUIDPageSet* list = GUIDPageSetsPool().Get("Test");
  for (uint32_t i = 0; i < 20; ++i) list->AddValue(G(i));
  GUIDPageSetsPool().Release(list);
  EXPECT_EQ(GUIDPageSetsPool().Get("Test"), list);
  // A released list comes back with no values and no pages.
  EXPECT_EQ(list->ValuesCount(), 0);
  EXPECT_EQ(list->PagesCount(), 0);
  list->AddValue(G(1));
  EXPECT_EQ(list->DataLen(0), 16);  // the zeroed buffer holds no stale values
  GUIDPageSetsPool().Release(list);

  TPageSet* set = PageSetsPool().Get("Test");
  EXPECT_EQ(set->DefaultPageType(), ptKeepType);
  PageSetsPool().Release(set);
  TNodePages* node = NodePagesPool().Get("Test");
  node->UpdateNode(Record(500, G(3)));
  NodePagesPool().Release(node);
  // A released node record comes back with no pages.
  EXPECT_EQ(NodePagesPool().Get("Test")->PagesCount(), 0);
  NodePagesPool().Release(node);
}

TEST(VXPagesTest, PoolsAreFreedInShutDownOrder) {
  StartEngine(TEngineOptions{std::chrono::hours(1)});
  GUIDPageSetsPool().Get("A");
  NodePagesPool().Get("B");
  PagesPool().Get("C");
  StopEngine();
  // Every object not released when the engine stops is reported with its pool's class and the
  // owner name given to Get. The pools appear in the order they are destroyed (node, page, GUID
  // list), not the order the objects were taken.
  EXPECT_EQ(EngineLeakReport(),
            "TObjectPool.Destroy: object not released, pool class: TNodePagesPool, owner: B; \r\n"
            "TObjectPool.Destroy: object not released, pool class: TPagesPool, owner: C; \r\n"
            "TObjectPool.Destroy: object not released, pool class: TGUIDPageSetsPool, owner: A; \r\n");
}

}  // namespace
}  // namespace kv
