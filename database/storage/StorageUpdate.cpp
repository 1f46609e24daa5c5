// TStorageUpdate: the update in progress as a transaction. Beginning and ending it, committing its pages,
// and its page bookkeeping: allocation and freeing, the root-node and free-page lists, record chains and
// GUID lists. The directory's steps are in StorageTreeDirectory.cpp, applying an update packet in
// StorageTreeUpdate.cpp.
#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/DataPacket.h"
#include "storage/StorageTree.h"

namespace kv {

// ---- Beginning and ending ----------------------------------------------------------------------------------

TStorageUpdate TStorageTree::BeginUpdate() {
  FApplyUpdatesCS.lock();
  if (FSaveFailed.load()) {
    FApplyUpdatesCS.unlock();
    throw OXNException("TStorageTree.BeginUpdate: zapis bazy danych nie powiódł się, zmiany są wstrzymane.");
  }
  FUpdatingThread = std::this_thread::get_id();
  FUpdateInProgress = true;
  FNewEntryHint.Valid = false;
  FLog.Clear();
  FDirLog.Clear();
  FUpdatePagesCount = 0;
  try {
    // After a commit the lists in memory are the ones it wrote: only a discard makes them read again.
    if (!FListsCurrent) ReadBootPage();
  } catch (...) {
    // The update never began: the lock goes back and the error passes on.
    FUpdateInProgress = false;
    FApplyUpdatesCS.unlock();
    throw;
  }
  return TStorageUpdate(*this);
}

TStorageUpdate::~TStorageUpdate() {
  if (!FEnded) Discard();
}

void TStorageUpdate::Commit() {
  try {
    WriteChangedLists();
    TMutexLock transaction(FTree.FApplyTransactionCS);
    TWriteGuard dir(FTree.FDirPagesCS);
    TWriteGuard dirty(FTree.FDirtyPagesCS);
    // The smaller of the unsaved pages and the update's pages goes into the larger, and the tables swap
    // when the update's was the larger: after a save the unsaved set is empty and an update of thousands
    // of records becomes the unsaved set whole, not page by page. An unsaved page the update also wrote
    // is not taken over. Room for every page comes first, so that the merge itself never grows a table
    // and nothing is merged when it fails.
    TStoragePageTable& dirtyPages = FTree.FDirtyPages;
    TStoragePageTable& log = FTree.FLog;
    const size_t total = dirtyPages.Size() + FTree.FDirLog.Size() + log.Size();
    if (dirtyPages.Size() < log.Size()) {
      log.Reserve(total);
      for (auto& [number, page] : dirtyPages) {
        if (log.Find(number) == nullptr) log.Put(number, page);
      }
      std::swap(dirtyPages, log);
    } else {
      dirtyPages.Reserve(total);
      // The unsaved pages an update rewrites lie scattered: each one's place is fetched a few pages ahead.
      constexpr size_t kPrefetchAhead = 8;
      const auto first = log.begin();
      const size_t count = log.Size();
      for (size_t i = 0; i < count; ++i) {
        if (i + kPrefetchAhead < count) {
          const uint32_t ahead = first[static_cast<ptrdiff_t>(i + kPrefetchAhead)].Number;
          if (!dirtyPages.Prefetch(ahead)) dirtyPages.PrefetchSlot(ahead);
        }
        const auto& entry = first[static_cast<ptrdiff_t>(i)];
        dirtyPages.Put(entry.Number, entry.Page);
      }
    }
    // A page is in one of the update's two sets only, so the directory's pages go in last either way.
    for (auto& [number, page] : FTree.FDirLog) dirtyPages.Put(number, page);
    ++FTree.FDirtyCommits;
    // Invariant 11: the records written keep their versions where they are kept, and the IDs whose
    // entries went lead nowhere from now on.
    for (const TWrittenRecord& written : FWrittenRecords)
      FTree.FRecordPages.Rewritten(written.ID, written.FirstPage, written.Whole ? &written.Version : nullptr);
    for (const TGUID& id : FRemovedEntries) FTree.FRecordPages.Erase(id);
  } catch (...) {
    // Nothing was merged (the merge allocates before it stores): the update is dropped whole.
    Discard();
    throw;
  }
  FTree.FLog.Clear();
  FTree.FDirLog.Clear();
  FEnded = true;
  FTree.UpdateEnded();
}

void TStorageUpdate::Discard() {
  if (FEnded) return;
  FEnded = true;
  FTree.FListTails.clear();
  FTree.FLog.Clear();
  FTree.FDirLog.Clear();
  // The lists and FFirstFreePage in memory may hold the update's changes: take them back from the
  // committed pages.
  FTree.FUpdateInProgress = false;
  FTree.FListsCurrent = false;
  try {
    FTree.ReadBootPage();
  } catch (const std::exception&) {
    // A discard never fails (it runs in destructors): the next BeginUpdate reads the boot page and the
    // lists again before anything uses them, and reports the damage then.
  }
  FTree.UpdateEnded();
}

// ---- Pages, lists and records ------------------------------------------------------------------------------

uint32_t TStorageUpdate::WriteList(uint32_t firstPage, const uint8_t* values, size_t len, uint16_t pageType,
                             bool freeEmptied, bool fromFirstFreePage) {
  FTree.FListTails.clear();
  const size_t valueSize = pageType == ptGUIDList ? sizeof(TGUID) : sizeof(uint32_t);
  const size_t perPage = kStoragePageDataSize / valueSize * valueSize;
  std::vector<uint32_t> numbers;
  std::vector<TStoragePage> oldPages;
  ReadChainForRewrite(firstPage, pageType, numbers, oldPages);
  size_t needed = std::max<size_t>(1, (len + perPage - 1) / perPage);
  while (numbers.size() < needed) {
    if (fromFirstFreePage) {
      numbers.push_back(FTree.FFirstFreePage++);
      FTree.FFirstFreePageChanged = true;
    } else {
      numbers.push_back(AllocPageNumber());
    }
  }
  if (freeEmptied) {
    for (size_t i = needed; i < numbers.size(); ++i) FreePage(numbers[i]);
  } else {
    // A list that must not free its own pages (the free-page list) keeps the pages it empties in its
    // chain, with no data, for the next time it grows.
    needed = numbers.size();
  }
  for (size_t i = 0; i < needed; ++i) {
    TStoragePage out;
    size_t pos = i * perPage;
    size_t chunk = pos < len ? std::min(perPage, len - pos) : 0;
    out.SetPageNumber(numbers[i]);
    out.SetPageType(pageType);
    out.SetDataLen(static_cast<uint16_t>(chunk));
    out.SetNextPage(i + 1 < needed ? numbers[i + 1] : 0);
    if (chunk != 0) std::memcpy(out.Data(), values + pos, chunk);
    // Appending to a long list changes its last page only: the others are not written again.
    if (i < oldPages.size() && oldPages[i].Bytes == out.Bytes) continue;
    WriteUpdatePage(out, false);
  }
  return numbers[0];
}

uint32_t TStorageUpdate::WriteGUIDList(uint32_t firstPage, const std::vector<TGUID>& ids) {
  if (ids.empty()) {
    FreeChain(firstPage);
    return 0;
  }
  return WriteList(firstPage, reinterpret_cast<const uint8_t*>(ids.data()), ids.size() * sizeof(TGUID), ptGUIDList,
                   true, false);
}

bool TStorageUpdate::AppendGUIDList(uint32_t firstPage, const std::vector<TGUID>& ids) {
  const size_t perPage = kStoragePageDataSize / sizeof(TGUID) * sizeof(TGUID);
  TStoragePage page;
  bool known = false;
  if (auto tail = FTree.FListTails.find(firstPage); tail != FTree.FListTails.end()) {
    FTree.ReadCheckedPage(tail->second, page, ptGUIDList);
    known = page.NextPage() == 0 && page.DataLen() % sizeof(TGUID) == 0 && page.DataLen() <= perPage;
  }
  uint64_t steps = 0;
  const uint64_t limit = known ? 0 : FTree.ChainBound();
  for (uint32_t n = firstPage; !known; n = page.NextPage()) {
    if (++steps > limit) FTree.Damaged(firstPage, "łańcuch stron zapętlony");
    FTree.ReadCheckedPage(n, page, ptGUIDList);
    if (page.DataLen() % sizeof(TGUID) != 0 || page.DataLen() > perPage) return false;
    if (page.NextPage() == 0) break;
    if (page.DataLen() != perPage) return false;
  }
  const auto* values = reinterpret_cast<const uint8_t*>(ids.data());
  const size_t len = ids.size() * sizeof(TGUID);
  // Nothing is written before every new page number is taken, as WriteList does.
  std::vector<uint32_t> numbers;
  size_t room = perPage - page.DataLen();
  if (len > room) {
    for (size_t extra = (len - room + perPage - 1) / perPage; extra != 0; --extra) numbers.push_back(AllocPageNumber());
  }
  size_t pos = 0;
  for (size_t i = 0;; ++i) {
    size_t n = std::min(perPage - page.DataLen(), len - pos);
    std::memcpy(page.Data() + page.DataLen(), values + pos, n);
    pos += n;
    page.SetDataLen(static_cast<uint16_t>(page.DataLen() + n));
    // The bytes past the data are zero, as in a page WriteList builds.
    std::memset(page.Data() + page.DataLen(), 0, kStoragePageDataSize - page.DataLen());
    page.SetNextPage(i < numbers.size() ? numbers[i] : 0);
    WriteUpdatePage(page, false);
    if (i == numbers.size()) break;
    page = TStoragePage();
    page.SetPageNumber(numbers[i]);
    page.SetPageType(ptGUIDList);
  }
  FTree.FListTails[firstPage] = page.PageNumber();
  return true;
}

void TStorageUpdate::WriteChangedLists() {
  // The root-node list first: its emptied pages go to the free-page list, and its new pages may come
  // from it. The free-page list takes its own new pages from FFirstFreePage only.
  if (FTree.FRootNodesChanged) {
    WriteList(kRootNodesPage, reinterpret_cast<const uint8_t*>(FTree.FRootNodes.data()), FTree.FRootNodes.size() * sizeof(TGUID),
              ptGUIDList, true, false);
    FTree.FRootNodesChanged = false;
  }
  if (FTree.FDeletedPagesChanged) {
    WriteList(kDeletedPagesPage, reinterpret_cast<const uint8_t*>(FTree.FDeletedPages.data()),
              FTree.FDeletedPages.size() * sizeof(uint32_t), ptFreeList, false, true);
    FTree.FDeletedPagesChanged = false;
  }
  if (FTree.FFirstFreePageChanged) {
    TStoragePage boot;
    boot.SetPageType(ptBoot);
    boot.SetDataLen(sizeof(TBootPage));
    TBootPage data;
    data.FirstFreePage = FTree.FFirstFreePage;
    std::memcpy(boot.Data(), &data, sizeof(data));
    WriteUpdatePage(boot, false);
    FTree.FFirstFreePageChanged = false;
  }
}

void TStorageUpdate::WriteUpdatePage(const TStoragePage& page, bool directory) {
  (directory ? FTree.FDirLog : FTree.FLog).Put(page.PageNumber(), page);
  // A page is in one of the two sets only.
  (directory ? FTree.FLog : FTree.FDirLog).Erase(page.PageNumber());
  // Only GetMemoryUsed reads it, as an estimate: a relaxed store, not a fence for every page written.
  FTree.FUpdatePagesCount.store(FTree.FLog.Size() + FTree.FDirLog.Size(), std::memory_order_relaxed);
}

uint32_t TStorageUpdate::AllocPageNumber() {
  while (!FTree.FDeletedPages.empty()) {
    uint32_t n = FTree.FDeletedPages.back();
    FTree.FDeletedPages.pop_back();
    FTree.FDeletedPagesChanged = true;
    // A free-page list entry that names a page in use is damage: reusing the page would overwrite what
    // uses it. The entry goes, the page is left alone, and the host hears of it.
    std::string user = FTree.PageInUse(n);
    if (user.empty()) return n;
    FTree.Host().DamageFound(FTree.DamageText(kDeletedPagesPage, "wolna strona " + std::to_string(n) +
                                                                     " jest w użyciu (" + user + ")"));
  }
  if (FTree.FFirstFreePage == UINT32_MAX) throw OXNException("TStorageTree.AllocPage: plik bazy danych jest pełny.");
  FTree.FFirstFreePageChanged = true;
  return FTree.FFirstFreePage++;
}

void TStorageUpdate::FreePage(uint32_t pageNumber) {
  FTree.FListTails.clear();
  FTree.FDeletedPages.push_back(pageNumber);
  FTree.FDeletedPagesChanged = true;
}

void TStorageUpdate::AddRootNode(const TGUID& id) {
  FTree.FRootNodes.push_back(id);
  FTree.FRootNodesChanged = true;
}

bool TStorageUpdate::RemoveRootNode(const TGUID& id) {
  auto it = std::find(FTree.FRootNodes.begin(), FTree.FRootNodes.end(), id);
  if (it == FTree.FRootNodes.end()) return false;
  FTree.FRootNodes.erase(it);
  FTree.FRootNodesChanged = true;
  return true;
}

uint32_t TStorageUpdate::WriteRecord(uint32_t firstPage, const uint8_t* record, size_t len) {
  std::vector<uint32_t> numbers;
  std::vector<TStoragePage> oldPages;
  ReadChainForRewrite(firstPage, ptNodeRecord, numbers, oldPages);
  return WriteRecordOver(numbers, oldPages, record, len);
}

void TStorageUpdate::ReadRecordForRewrite(const TGUID& id, uint32_t firstPage, std::vector<uint32_t>& numbers,
                                          std::vector<TStoragePage>& pages, std::vector<uint8_t>& record) {
  TReadGuard guard(FTree.FDirtyPagesCS);
  ReadRecordForRewriteHeld(id, firstPage, numbers, pages, record);
}

void TStorageUpdate::ReadRecordForRewriteHeld(const TGUID& id, uint32_t firstPage, std::vector<uint32_t>& numbers,
                                              std::vector<TStoragePage>& pages, std::vector<uint8_t>& record) {
  ReadChainForRewriteHeld(firstPage, ptNodeRecord, numbers, pages);
  record.clear();
  for (const TStoragePage& page : pages) record.insert(record.end(), page.Data(), page.Data() + page.DataLen());
  FTree.CheckRecord(id, firstPage, record);
}

uint32_t TStorageUpdate::WriteRecordOver(std::vector<uint32_t>& numbers, const std::vector<TStoragePage>& oldPages,
                                       const uint8_t* record, size_t len) {
  size_t needed = std::max<size_t>(1, (len + kStoragePageDataSize - 1) / kStoragePageDataSize);
  while (numbers.size() < needed) numbers.push_back(AllocPageNumber());
  for (size_t i = needed; i < numbers.size(); ++i) FreePage(numbers[i]);
  for (size_t i = 0; i < needed; ++i) {
    TStoragePage out;
    size_t pos = i * kStoragePageDataSize;
    size_t chunk = pos < len ? std::min<size_t>(kStoragePageDataSize, len - pos) : 0;
    out.SetPageNumber(numbers[i]);
    out.SetPageType(ptNodeRecord);
    out.SetDataLen(static_cast<uint16_t>(chunk));
    out.SetNextPage(i + 1 < needed ? numbers[i + 1] : 0);
    if (chunk != 0) std::memcpy(out.Data(), record + pos, chunk);
    if (i < oldPages.size() && oldPages[i].Bytes == out.Bytes) continue;
    WriteUpdatePage(out, false);
  }
  // Invariant 11: the record written, under the ID its header names; the ID the page's record named
  // before, when another (or the record written names none), is forgotten. A version is kept only after
  // a record named its ID at that page, so no other kept entry can hold this page.
  TGUID id;
  if (len >= kNodeHeaderSize) {
    const TStoredNodeHeader header = TStoredNodeHeader::Read(record);
    id = header.ID;
    FWrittenRecords.push_back(TWrittenRecord{id, numbers[0], TStorageTree::RecordPassesChecks(record, len),
                                             TRecordPages::TVersion{header.Version, header.VersionAware != 0}});
  }
  if (!oldPages.empty() && oldPages[0].DataLen() >= kNodeHeaderSize) {
    const TGUID before = TStoredNodeHeader::Read(oldPages[0].Data()).ID;
    if (!(before == id)) FRemovedEntries.push_back(before);
  }
  return numbers[0];
}

void TStorageUpdate::ReadChainForRewrite(uint32_t firstPage, uint16_t pageType, std::vector<uint32_t>& numbers,
                                       std::vector<TStoragePage>& pages) {
  TReadGuard guard(FTree.FDirtyPagesCS);  // once for the chain, not once a page
  ReadChainForRewriteHeld(firstPage, pageType, numbers, pages);
}

void TStorageUpdate::ReadChainForRewriteHeld(uint32_t firstPage, uint16_t pageType, std::vector<uint32_t>& numbers,
                                           std::vector<TStoragePage>& pages) {
  TStoragePage page;
  const uint64_t limit = FTree.ChainBoundHeld();
  for (uint32_t n = firstPage; n != 0; n = page.NextPage()) {
    if (numbers.size() > limit) FTree.Damaged(firstPage, "łańcuch stron zapętlony");
    FTree.ReadCheckedPageHeld(n, page, pageType);
    numbers.push_back(n);
    pages.push_back(page);
  }
}

void TStorageUpdate::FreeChain(uint32_t firstPage) {
  TStoragePage page;
  uint64_t steps = 0;
  const uint64_t limit = FTree.ChainBound();
  for (uint32_t n = firstPage; n != 0; n = page.NextPage()) {
    if (++steps > limit) FTree.Damaged(firstPage, "łańcuch stron zapętlony");
    FTree.ReadCheckedPage(n, page, 0);
    FreePage(n);
  }
}

}  // namespace kv
