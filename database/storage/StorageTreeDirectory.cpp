// TStorageTree: the GUID directory. 256 roots chosen by the ID's first byte; index pages of 32 slots at
// levels 1-4 chosen by the next 5-bit groups of the ID's first 32-bit field; leaves of 12 entries, split
// into index pages when full above level 5 and chained through NextPage at level 5.
#include <algorithm>
#include <cstring>
#include <vector>

#include "storage/StorageTree.h"

namespace kv {

namespace {

uint32_t RootPageOf(const TGUID& id) { return (id.D1 & 255) + 1; }
uint32_t SlotOf(const TGUID& id, uint32_t level) { return (id.D1 >> (8 + 5 * (level - 1))) & 31; }

uint32_t IndexSlot(const TStoragePage& page, uint32_t slot) { return page.Get<uint32_t>(kStoragePageHeaderSize + slot * 4); }
void SetIndexSlot(TStoragePage& page, uint32_t slot, uint32_t value) {
  page.Set<uint32_t>(kStoragePageHeaderSize + slot * 4, value);
}

size_t EntryOffset(int index) { return kStoragePageHeaderSize + size_t(index) * kDirectoryEntrySize; }
TGUID EntryID(const TStoragePage& page, int index) { return TGUID::FromBytes(page.Bytes.data() + EntryOffset(index)); }
uint32_t EntryPage(const TStoragePage& page, int index) { return page.Get<uint32_t>(EntryOffset(index) + 16); }
// A free entry is all zero (a removed entry is zeroed); an entry made but not yet given its record page
// keeps its ID, so that two new entries of one update never share a slot.
bool EntryFree(const TStoragePage& page, int index) {
  return EntryPage(page, index) == 0 && EntryID(page, index).IsEmpty();
}

struct TRawEntry {
  uint8_t Bytes[kDirectoryEntrySize];
};

}  // namespace

bool TStorageTree::Exists(const TGUID& id) {
  if (id.IsEmpty()) return false;
  TReadGuard guard(FDirPagesCS);
  TReadGuard dirty(FDirtyPagesCS);
  return FindRecordPage(id) != 0;
}

uint32_t TStorageTree::FindRecordPage(const TGUID& id) {
  if (id.IsEmpty()) return 0;
  // Invariant 11: the kept pages are the committed directory's; the updating thread's view is that one
  // until its update writes a directory page.
  const bool committedView = SeesCommittedDirectory();
  if (committedView) {
    if (const uint32_t page = FRecordPages.Find(id); page != 0) return page;
  }
  const uint32_t page = FindDirEntry(id).PageNumber;
  if (committedView && page != 0) FRecordPages.Put(id, page);
  return page;
}

bool TStorageTree::FindInLeafChain(uint32_t leafPage, const TGUID& id, TDirEntry& entry) {
  TStoragePage page;
  uint64_t steps = 0;
  const uint64_t limit = ChainBoundHeld();
  for (uint32_t n = leafPage; n != 0; n = page.NextPage()) {
    if (++steps > limit) Damaged(leafPage, "łańcuch stron zapętlony");
    ReadCheckedPageHeld(n, page, 0);
    if (page.PageType() != ptDirLeaf) throw OXNException("TStorageTree.GetNodeDirEntry: invalid dir page type !!!");
    for (int i = 0; i < int(kDirectoryEntriesPerPage); ++i) {
      if (EntryID(page, i) == id) {
        entry.PageNumber = EntryPage(page, i);
        entry.LeafPage = n;
        entry.EntryIndex = i;
        return true;
      }
    }
  }
  return false;
}

TDirEntry TStorageTree::GetNodeDirEntry(const TGUID& id) {
  if (id.IsEmpty()) return TDirEntry{id};
  TReadGuard guard(FDirPagesCS);
  TReadGuard dirty(FDirtyPagesCS);  // once for the walk, not once a page
  return FindDirEntry(id);
}

TDirEntry TStorageTree::FindDirEntry(const TGUID& id) {
  TDirEntry entry;
  entry.ID = id;
  if (id.IsEmpty()) return entry;
  uint32_t number = RootPageOf(id);
  TStoragePage page;
  for (uint32_t level = 1;; ++level) {
    ReadCheckedPageHeld(number, page, 0);
    if (page.PageType() == ptDirIndex) {
      if (level >= kDirectoryMaxLevel) throw OXNException("TStorageTree.GetNodeDirEntry: poziom 6 !!!");
      number = IndexSlot(page, SlotOf(id, level));
      if (number == 0) return entry;
      continue;
    }
    if (page.PageType() != ptDirLeaf) throw OXNException("TStorageTree.GetNodeDirEntry: invalid dir page type !!!");
    if (!FindInLeafChain(number, id, entry)) entry.PageNumber = 0;
    return entry;
  }
}

// ---- The update's directory steps ----------------------------------------------------------------------------

bool TStorageUpdate::PutInLeaf(TStoragePage& leaf, const TGUID& id, int* index) {
  for (int i = 0; i < int(kDirectoryEntriesPerPage); ++i) {
    if (!EntryFree(leaf, i)) continue;
    auto bytes = id.Bytes();
    std::memcpy(leaf.Bytes.data() + EntryOffset(i), bytes.data(), 16);
    leaf.Set<uint32_t>(EntryOffset(i) + 16, 0);
    leaf.SetDataLen(std::max<uint16_t>(leaf.DataLen(), uint16_t((i + 1) * kDirectoryEntrySize)));
    if (index != nullptr) *index = i;
    return true;
  }
  return false;
}
uint32_t TStorageUpdate::NewLeaf(const TGUID* ids, size_t count) {
  TStoragePage leaf;
  leaf.SetPageNumber(AllocPageNumber());
  leaf.SetPageType(ptDirLeaf);
  for (size_t i = 0; i < count; ++i) PutInLeaf(leaf, ids[i]);
  WriteUpdatePage(leaf, true);
  return leaf.PageNumber();
}
void TStorageUpdate::SplitLeaf(TStoragePage& leaf, uint32_t level) {
  // The leaf keeps its number and becomes an index page; its entries move one level down, by slot.
  std::vector<TRawEntry> bySlot[kDirectoryIndexSlots];
  for (int i = 0; i < int(kDirectoryEntriesPerPage); ++i) {
    if (EntryFree(leaf, i)) continue;
    TRawEntry raw;
    std::memcpy(raw.Bytes, leaf.Bytes.data() + EntryOffset(i), kDirectoryEntrySize);
    bySlot[SlotOf(EntryID(leaf, i), level)].push_back(raw);
  }
  uint32_t number = leaf.PageNumber();
  leaf = TStoragePage();
  leaf.SetPageNumber(number);
  leaf.SetPageType(ptDirIndex);
  leaf.SetDataLen(kDirectoryIndexSlots * 4);
  for (uint32_t slot = 0; slot < kDirectoryIndexSlots; ++slot) {
    if (bySlot[slot].empty()) continue;
    TStoragePage child;
    child.SetPageNumber(AllocPageNumber());
    child.SetPageType(ptDirLeaf);
    child.SetDataLen(uint16_t(bySlot[slot].size() * kDirectoryEntrySize));
    for (size_t i = 0; i < bySlot[slot].size(); ++i) {
      std::memcpy(child.Bytes.data() + EntryOffset(int(i)), bySlot[slot][i].Bytes, kDirectoryEntrySize);
    }
    WriteUpdatePage(child, true);
    SetIndexSlot(leaf, slot, child.PageNumber());
  }
  WriteUpdatePage(leaf, true);
}
void TStorageUpdate::NewDirEntry(const TGUID& id) {
  // Each pass either places the entry or splits one full leaf; a split moves the full leaf one level
  // down, so at most four splits precede the placement.
  for (int pass = 0; pass <= int(kDirectoryMaxLevel); ++pass) {
    uint32_t number = RootPageOf(id);
    TStoragePage page;
    for (uint32_t level = 1;; ++level) {
      FTree.ReadCheckedPage(number, page, 0);
      if (page.PageType() == ptDirIndex) {
        if (level >= kDirectoryMaxLevel) throw OXNException("TStorageTree.NewDirEntry: level 6 !!!");
        uint32_t slot = SlotOf(id, level);
        uint32_t child = IndexSlot(page, slot);
        if (child == 0) {
          uint32_t leaf = NewLeaf(&id, 1);
          SetIndexSlot(page, slot, leaf);
          WriteUpdatePage(page, true);
          FTree.FNewEntryHint = TStorageTree::TNewEntryHint{id, leaf, 0, true};
          return;
        }
        number = child;
        continue;
      }
      if (page.PageType() != ptDirLeaf) throw OXNException("TStorageTree.NewDirEntry: invalid dir page type !!!");
      // The first free entry of the leaf or of its chain.
      TStoragePage last;
      uint64_t steps = 0;
      const uint64_t limit = FTree.ChainBound();
      for (uint32_t n = number; n != 0; n = last.NextPage()) {
        if (++steps > limit) FTree.Damaged(number, "łańcuch stron zapętlony");
        FTree.ReadCheckedPage(n, last, ptDirLeaf);
        int index = 0;
        if (PutInLeaf(last, id, &index)) {
          WriteUpdatePage(last, true);
          FTree.FNewEntryHint = TStorageTree::TNewEntryHint{id, n, index, true};
          return;
        }
      }
      if (level == kDirectoryMaxLevel) {
        uint32_t leaf = NewLeaf(&id, 1);
        last.SetNextPage(leaf);
        WriteUpdatePage(last, true);
        FTree.FNewEntryHint = TStorageTree::TNewEntryHint{id, leaf, 0, true};
        return;
      }
      SplitLeaf(page, level);
      break;  // place it from the root again
    }
  }
  throw OXNException("TStorageTree.NewDirEntry: level 6 !!!");
}
void TStorageUpdate::UpdateDirEntry(const TGUID& id, uint32_t pageNumber) {
  // The entry NewDirEntry has just made is filled in without walking the directory again; the leaf is
  // read and the entry checked, so a hint that no longer holds costs only the walk it saves.
  if (FTree.FNewEntryHint.Valid && FTree.FNewEntryHint.ID == id) {
    FTree.FNewEntryHint.Valid = false;
    TStoragePage leaf;
    FTree.ReadCheckedPage(FTree.FNewEntryHint.Leaf, leaf, 0);
    if (leaf.PageType() == ptDirLeaf && EntryID(leaf, FTree.FNewEntryHint.Index) == id) {
      leaf.Set<uint32_t>(EntryOffset(FTree.FNewEntryHint.Index) + 16, pageNumber);
      WriteUpdatePage(leaf, true);
      return;
    }
  }
  TDirEntry entry = FTree.GetNodeDirEntry(id);
  if (entry.EntryIndex < 0) throw OXNException("TStorageTree.UpdateDirEntry: entry not found.");
  TStoragePage leaf;
  FTree.ReadCheckedPage(entry.LeafPage, leaf, ptDirLeaf);
  leaf.Set<uint32_t>(EntryOffset(entry.EntryIndex) + 16, pageNumber);
  WriteUpdatePage(leaf, true);
}
void TStorageUpdate::RemoveDirEntry(const TGUID& id) {
  TDirEntry entry = FTree.GetNodeDirEntry(id);
  if (entry.EntryIndex < 0) throw OXNException("TStorageTree.RemoveDirEntry: entry not found.");
  TStoragePage leaf;
  FTree.ReadCheckedPage(entry.LeafPage, leaf, ptDirLeaf);
  std::memset(leaf.Bytes.data() + EntryOffset(entry.EntryIndex), 0, kDirectoryEntrySize);
  WriteUpdatePage(leaf, true);
  FRemovedEntries.push_back(id);
}

}  // namespace kv
