// The page file's page as TStorageTree handles it (TStoragePage, the page constants, the boot page) and
// TStoragePageTable, the storage's working sets of pages by page number (the update's pages, the unsaved
// pages, the kept clean pages; StorageTree.h). The table keeps its pages in one array and finds them
// through an open-addressed index: a look-up costs one probe of the index and one read of the page, an
// insert allocates nothing once the table has grown, and emptying a set keeps its room for the next update.
// Not thread-safe: the storage guards each set with its own lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace kv {

inline constexpr uint32_t kStoragePageSize = 256;
inline constexpr uint32_t kStoragePageDataSize = 244;
inline constexpr uint32_t kStoragePageHeaderSize = 12;
inline constexpr uint32_t kDirectoryRoots = 256;
inline constexpr uint32_t kDirectoryEntriesPerPage = 12;
inline constexpr uint32_t kDirectoryEntrySize = 20;
inline constexpr uint32_t kDirectoryIndexSlots = 32;
inline constexpr uint32_t kDirectoryMaxLevel = 5;
inline constexpr uint32_t kDeletedPagesPage = 257;
inline constexpr uint32_t kRootNodesPage = 258;
inline constexpr uint32_t kFirstDataPage = 259;
inline constexpr uint32_t kStorageBlockSize = 65536;  // the file grows in whole blocks

// Page types.
inline constexpr uint16_t ptBoot = 1;
inline constexpr uint16_t ptDirIndex = 2;
inline constexpr uint16_t ptDirLeaf = 3;
inline constexpr uint16_t ptNodeRecord = 4;
inline constexpr uint16_t ptGUIDList = 6;
inline constexpr uint16_t ptFreeList = 1000;  // also "keep the types" in the write operations

#pragma pack(push, 1)
struct TBootPage {
  int32_t DBVersion = 1;
  uint32_t RootCatLen = kDirectoryRoots;
  uint32_t DeletedPagesPageNumber = kDeletedPagesPage;
  uint32_t RootNodesPageNumber = kRootNodesPage;
  uint32_t FirstFreePage = kFirstDataPage;
};
#pragma pack(pop)
static_assert(sizeof(TBootPage) == 20);

// The page file's checkpoint mark: the generation of the redo log whose pages the page file holds and
// the database's identity, written into the boot page behind its 20 bytes of data (outside its DataLen,
// which stays 20) with a check value over them, by every replay that writes the page file
// (TStorageTree::ReplayLog) and by the creation of the file; read at open to tell which pending
// generation a log beside it may replay and whether the log is this database's at all
// (docs/formats/page-file.md, redo-log.md). A generation's log records the mark the page file held when
// the generation began (its base).
struct TCheckpointMark {
  uint64_t Salt = 0;      // the generation's salt; 0: none recorded (a new file, or one of an earlier version)
  uint32_t Frames = 0;    // the number of its frames the checkpoint wrote
  uint64_t Database = 0;  // a random number the database takes at its creation; 0: none recorded
  bool operator==(const TCheckpointMark&) const = default;
};
inline constexpr size_t kCheckpointMarkOffset = 32;  // in the boot page: its header (12) and data (20)
inline constexpr size_t kCheckpointMarkSize = 28;    // salt, frames, database, then the 8-byte check value

// One 256-byte page with its 12-byte header (PageNumber, PageType, DataLen, NextPage).
struct TStoragePage {
  std::array<uint8_t, kStoragePageSize> Bytes{};

  uint32_t PageNumber() const { return Get<uint32_t>(0); }
  uint16_t PageType() const { return Get<uint16_t>(4); }
  uint16_t DataLen() const { return Get<uint16_t>(6); }
  uint32_t NextPage() const { return Get<uint32_t>(8); }
  void SetPageNumber(uint32_t v) { Set<uint32_t>(0, v); }
  void SetPageType(uint16_t v) { Set<uint16_t>(4, v); }
  void SetDataLen(uint16_t v) { Set<uint16_t>(6, v); }
  void SetNextPage(uint32_t v) { Set<uint32_t>(8, v); }
  uint8_t* Data() { return Bytes.data() + kStoragePageHeaderSize; }
  const uint8_t* Data() const { return Bytes.data() + kStoragePageHeaderSize; }

  // The boot page's checkpoint mark (page 0 only). False when it carries an identity or a check value
  // and the check value does not match: a damaged mark, which is never to be trusted. A mark with
  // neither (none, or salt and count alone as the version before the check value wrote them) is read
  // as it stands.
  bool ReadCheckpointMark(TCheckpointMark& mark) const;
  // Writes Mark with its check value; a mark of all zeros is written as no mark (all bytes zero).
  void SetCheckpointMark(const TCheckpointMark& mark);

  template <typename T>
  T Get(size_t offset) const {
    T v;
    std::memcpy(&v, Bytes.data() + offset, sizeof(T));
    return v;
  }
  template <typename T>
  void Set(size_t offset, T v) {
    std::memcpy(Bytes.data() + offset, &v, sizeof(T));
  }
};


// An allocator whose new elements are left uninitialised: a buffer of page images that is resized and
// then filled whole (a save's snapshot, megabytes at a time) is not cleared first.
template <class T>
struct TUninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = TUninitialisedAllocator<U>;
  };
  TUninitialisedAllocator() = default;
  template <class U>
  TUninitialisedAllocator(const TUninitialisedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... TArgs>
  void construct(U* p, TArgs&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<TArgs>(args)...);
  }
};
using TPageImages = std::vector<uint8_t, TUninitialisedAllocator<uint8_t>>;

class TStoragePageTable {
 public:
  struct TEntry {
    uint32_t Number;
    TStoragePage Page;
  };

  // The page numbered Number, nullptr when absent. Valid until the next Put, Erase or Clear.
  TStoragePage* Find(uint32_t number) {
    uint32_t index = IndexOf(number);
    return index != kNone ? &FEntries[index].Page : nullptr;
  }
  const TStoragePage* Find(uint32_t number) const {
    uint32_t index = IndexOf(number);
    return index != kNone ? &FEntries[index].Page : nullptr;
  }
  // Asks the processor to fetch page Number's entry ahead of its Find; false when the table does not hold
  // it. A walk over many scattered pages then waits for memory once for several of them, not once for each.
  bool Prefetch(uint32_t number) const {
    const uint32_t index = IndexOf(number);
    if (index == kNone) return false;
    const auto* bytes = reinterpret_cast<const char*>(&FEntries[index]);
    for (size_t offset = 0; offset < sizeof(TEntry); offset += 64) __builtin_prefetch(bytes + offset);
    __builtin_prefetch(bytes + sizeof(TEntry) - 1);
    return true;
  }
  // The step before: the place in the index where a Find or Put of page Number begins, so that the
  // Prefetch (or Put) some steps later finds it at hand.
  void PrefetchSlot(uint32_t number) const {
    if (!FSlots.empty()) __builtin_prefetch(&FSlots[Home(number)]);
  }
  // Stores Page as page Number, replacing the one there.
  void Put(uint32_t number, const TStoragePage& page);
  // False when Number is absent. The last entry moves into the freed place (iteration order changes).
  bool Erase(uint32_t number);
  // Erases every entry Drop answers true for (called once an entry, in iteration order), in one pass.
  template <typename TPredicate>
  size_t EraseIf(TPredicate drop) {
    size_t kept = 0;
    for (size_t i = 0; i < FEntries.size(); ++i) {
      if (drop(static_cast<const TEntry&>(FEntries[i]))) continue;
      if (kept != i) FEntries[kept] = FEntries[i];
      ++kept;
    }
    size_t erased = FEntries.size() - kept;
    if (erased != 0) {
      FEntries.resize(kept);
      Rehash(FSlots.size());
    }
    return erased;
  }
  // Empties the table, keeping its room.
  void Clear();
  // Makes room for Count pages without growing again.
  void Reserve(size_t count);

  size_t Size() const { return FEntries.size(); }
  bool Empty() const { return FEntries.empty(); }
  // The entries in no particular order.
  std::vector<TEntry>::iterator begin() { return FEntries.begin(); }
  std::vector<TEntry>::iterator end() { return FEntries.end(); }
  std::vector<TEntry>::const_iterator begin() const { return FEntries.begin(); }
  std::vector<TEntry>::const_iterator end() const { return FEntries.end(); }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  // A slot of the index: the page number and its entry's index plus one (0: the slot is free).
  struct TSlot {
    uint32_t Number;
    uint32_t Entry;
  };

  size_t Home(uint32_t number) const {
    // Fibonacci hashing: neighbouring page numbers land far apart, so runs of them do not cluster.
    return size_t((uint64_t(number) * 0x9E3779B97F4A7C15ull) >> FShift);
  }
  uint32_t IndexOf(uint32_t number) const;
  size_t SlotOf(uint32_t number) const;  // the slot holding Number; SIZE_MAX when absent
  void Rehash(size_t slotCount);

  std::vector<TEntry> FEntries;
  std::vector<TSlot> FSlots;  // a power of two, at most half full
  size_t FMask = 0;
  uint32_t FShift = 64;
};

}  // namespace kv
