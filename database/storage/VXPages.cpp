// Pages and page sets: the page buffer, page runs with their number index, value lists over pages, node
// records over pages, and their chains in the page file.
#include "storage/VXPages.h"

#include <algorithm>
#include <unordered_set>

#include "core/Bytes.h"
#include "core/Text.h"
#include "engine/GUIDCollection.h"
#include "engine/MemBuffer.h"
#include "engine/OXNExcept.h"
#include "engine/OXNParams.h"

namespace kv {

namespace {


// Header field offsets inside a page.
constexpr size_t kNumberAt = 0, kTypeAt = 4, kDataLenAt = 6, kNextAt = 8;
// Offsets inside a node record header.
constexpr size_t kRecDataLenAt = 2, kRecIDAt = 6, kRecParentAt = 22, kRecFieldsOffsetAt = 38,
                 kRecFieldsCountAt = 40, kRecReferencingAt = 44, kRecChildrenAt = 48, kRecClassIDAt = 52,
                 kRecCreatedAt = 56, kRecModifiedAt = 64, kRecVersionAt = 72, kRecVersionAwareAt = 76;

// The fixed data size of a field code, 0 for sized codes and for texts.
uint8_t FixedSize(uint8_t t) {
  // Fixed codes carry exactly this many data bytes after their name. A 0 result makes ParseFields
  // treat the code as sized, with a 4-byte length, unless it is ftAnsiString, whose data runs to a
  // zero byte.
  switch (t) {
    case ftInteger: case ftCardinal: return 4;
    case ftDouble: case ftCurrency: case ftDateTime: case ftInt64: case ftDate: case ftTime: return 8;
    case ftBoolean: return 1;
    case ftNodeRef: case ftGUID: return 16;
    case ftVID: return 20;
    case ftWord: case ftSmallInt: case ftEnum: return 2;
    default: return 0;
  }
}
// ParseFields rejects any code outside these two ranges with OXNIllegalValTypeException before
// reading the field further.
bool ValidType(uint8_t t) { return (t >= 1 && t <= 15) || (t >= 20 && t <= 38); }

// Every error in this file goes through here, so callers see one exception type, apart from the
// illegal field code case in ParseFields.
[[noreturn]] void Raise(const std::string& text) { throw OXNException(text); }

}  // namespace

// ---- TPage ---------------------------------------------------------------------------------------------------

TPageHeader TPage::PageHeader() const {
  // Copies the header bytes out of the raw page into a struct value, so the result does not alias
  // the page buffer.
  TPageHeader h;
  std::memcpy(&h, FPage, sizeof h);
  return h;
}
uint32_t TPage::PageNumber() const { return Get32(FPage + kNumberAt); }
void TPage::SetPageNumber(uint32_t value) { Put32(FPage + kNumberAt, value); }
uint16_t TPage::PageType() const { return Get16(FPage + kTypeAt); }
void TPage::SetPageType(uint16_t value) { Put16(FPage + kTypeAt, value); }
uint16_t TPage::DataLen() const { return Get16(FPage + kDataLenAt); }
void TPage::SetDataLen(uint16_t value) { Put16(FPage + kDataLenAt, value); }
uint32_t TPage::NextPage() const { return Get32(FPage + kNextAt); }
void TPage::SetNextPage(uint32_t value) { Put32(FPage + kNextAt, value); }

// ---- TPageSet ------------------------------------------------------------------------------------------------

TPageSet::TPageSet(uint16_t defaultPageType) : FDefaultPageType(defaultPageType) {}

// Bucket counts below 1 become 1, so the modulo in AddBucketEntry and FindPage never divides by
// zero. FTotalBucketCount is only the planned entry total that GetMemoryUsed reports, not a live
// count.
TPageSet::TPageSet(int bucketCount, int itemsPerBucket, uint16_t defaultPageType)
    : FDefaultPageType(defaultPageType),
      FUseBuckets(true),
      FBucketCount(std::max(bucketCount, 1)),
      FTotalBucketCount(std::max(bucketCount, 1) * std::max(itemsPerBucket, 0)) {
  FBuckets.resize(size_t(FBucketCount));
  for (auto& bucket : FBuckets) bucket.reserve(size_t(std::max(itemsPerBucket, 0)));
}

TPageSet::~TPageSet() = default;

void TPageSet::Reserve(int count) {
  // Capacity is kept in whole pages: the needed size and the tripled size are both multiples of
  // kPageSize, so the tagging loop below lands on page starts.
  const size_t needed = size_t(count) * kPageSize;
  if (needed <= FPagesBufferLen) return;
  // The first growth takes exactly what is asked; later ones at least triple, so appending page by page
  // copies the buffer only a logarithmic number of times.
  const size_t capacity = FPagesBufferLen == 0 ? needed : std::max(FPagesBufferLen * 3, needed);
  // The new buffer replaces the old one, so any pointer from Page, PageData or GetValue taken
  // before a growth is left dangling.
  auto buffer = std::make_unique<uint8_t[]>(capacity);  // zeroed
  if (FPagesLen) std::memcpy(buffer.get(), FPages.get(), FPagesLen);
  // Only pages past the old capacity get the default type here; the first FPagesLen bytes were
  // copied from the old buffer.
  for (size_t at = FPagesBufferLen; at < capacity; at += kPageSize) {
    Put16(buffer.get() + at + kTypeAt, FDefaultPageType);
  }
  FPages = std::move(buffer);
  FPagesBufferLen = capacity;
}

void TPageSet::AddBucketEntry(uint32_t number, int index) {
  auto& bucket = FBuckets[number % uint32_t(FBucketCount)];
  // Grows by doubling plus two, so an empty bucket gets room for two entries and later pushes do
  // not reallocate each time.
  if (bucket.size() == bucket.capacity()) bucket.reserve(bucket.size() * 2 + 2);
  bucket.push_back({number, index});
}

int TPageSet::AddPage(const void* page) {
  // Reserve runs before the index is read, because it may move the buffer that the copy below
  // writes into.
  Reserve(FPagesCount + 1);
  const int index = FPagesCount;
  std::memcpy(FPages.get() + FPagesLen, page, kPageSize);
  ++FPagesCount;
  FPagesLen += kPageSize;
  // The page number is read from the copied header, so a page added with number 0 is indexed under
  // bucket 0 like an empty page.
  if (FUseBuckets) AddBucketEntry(PageNumber(index), index);
  FModified = true;
  PagesChanged();
  return index;
}

uint8_t* TPageSet::AddEmptyPage() {
  Reserve(FPagesCount + 1);
  uint8_t* page = FPages.get() + FPagesLen;
  std::memset(page, 0, kPageSize);
  Put16(page + kTypeAt, FDefaultPageType);
  ++FPagesCount;
  FPagesLen += kPageSize;
  // Indexed under number 0. Once SetPageNumber gives the page its number, it adds a fresh entry,
  // and FindPage skips this stale one.
  if (FUseBuckets) AddBucketEntry(0, FPagesCount - 1);
  FModified = true;
  PagesChanged();
  return page;
}

void TPageSet::NewPage() { AddEmptyPage(); }

void TPageSet::DeletePage(int index) {
  if (index < 0 || index >= FPagesCount) Raise("TPageSet.DeletePage: Page indeks poza zakresem.");
  uint8_t* at = Page(index);
  // Shifts every later page down one slot. For the last page the byte count is 0 and nothing
  // moves.
  std::memmove(at, at + kPageSize, FPagesLen - size_t(index + 1) * kPageSize);
  --FPagesCount;
  FPagesLen -= kPageSize;
  // The freed tail slot is reset to a blank page of the default type, matching what Reserve leaves
  // in unused capacity.
  std::memset(FPages.get() + FPagesLen, 0, kPageSize);
  Put16(FPages.get() + FPagesLen + kTypeAt, FDefaultPageType);
  // Every entry for a later page now holds an index one too high, so the whole index is rebuilt
  // rather than patched.
  if (FUseBuckets) RebuildBuckets();  // the later pages moved down
  FModified = true;
  PagesChanged();
}

void TPageSet::RebuildBuckets() {
  // The bucket vectors keep their capacity. Rebuilding leaves exactly one entry per held page,
  // which drops the stale entries that SetPageNumber and SetCount leave behind.
  for (auto& bucket : FBuckets) bucket.clear();
  for (int i = 0; i < FPagesCount; ++i) AddBucketEntry(PageNumber(i), i);
}

int TPageSet::FindPage(uint32_t number) const {
  if (FUseBuckets) {
    // An entry is trusted only while its page still carries that number: pages renumbered or dropped
    // since (SetPageNumber, SetCount) leave stale entries behind.
    for (const TPageRef& ref : FBuckets[number % uint32_t(FBucketCount)]) {
      // With two pages under one number, the entry met first in the bucket wins. Without buckets,
      // the lowest index wins.
      if (ref.Number == number && ref.Index < FPagesCount && PageNumber(ref.Index) == number) return ref.Index;
    }
    return -1;
  }
  // The unindexed path is a linear scan over every page header.
  for (int i = 0; i < FPagesCount; ++i) {
    if (PageNumber(i) == number) return i;
  }
  return -1;
}

void TPageSet::GetPage(int index, void* page) const {
  if (index < 0 || index >= FPagesCount) Raise("TPageSet.GetPage: Page indeks poza zakresem.");
  std::memcpy(page, Page(index), kPageSize);
}
void TPageSet::GetPage(int index, TPage& page) const { GetPage(index, page.Page()); }

void TPageSet::GetPageByNumber(uint32_t number, void* page) const {
  const int index = FindPage(number);
  if (index < 0) Raise("TPageSet.GetPageByNumber: Page not found.");
  GetPage(index, page);
}
void TPageSet::GetPageByNumber(uint32_t number, TPage& page) const { GetPageByNumber(number, page.Page()); }

void TPageSet::UpdatePage(const void* page, uint32_t number) {
  // Number 0 means the caller left the target to the page's own header. That header number is then
  // also what AddPage indexes if no page matches.
  if (number == 0) number = Get32(static_cast<const uint8_t*>(page) + kNumberAt);
  const int index = FindPage(number);
  if (index < 0) {
    AddPage(page);
    return;
  }
  // memmove rather than memcpy, because the source may itself be a page of this set.
  std::memmove(Page(index), page, kPageSize);
  FModified = true;
  PagesChanged();
}

void TPageSet::UpdatePages(const TPageSet& other) {
  // Merges by page number: pages of other with a matching number overwrite ours, and the rest are
  // appended in other's order.
  for (int i = 0; i < other.FPagesCount; ++i) UpdatePage(other.Page(i), 0);
}

void TPageSet::Clear(bool zeroMemory) {
  // Without zeroMemory the old bytes stay in the buffer past FPagesLen. Only the counts and the
  // index are reset, and the capacity is kept.
  if (zeroMemory && FPages) {
    std::memset(FPages.get(), 0, FPagesBufferLen);
    for (size_t at = 0; at < FPagesBufferLen; at += kPageSize) Put16(FPages.get() + at + kTypeAt, FDefaultPageType);
  }
  FPagesCount = 0;
  FPagesLen = 0;
  for (auto& bucket : FBuckets) bucket.clear();
  // A cleared set counts as unmodified, so a save check after Clear sees nothing to write.
  FModified = false;
  PagesChanged();
}

void TPageSet::LoadPages(const void* data, size_t len) {
  // The image must be whole pages with their headers. For example, 3 pages load and 2.5 pages
  // raise before anything is cleared.
  if (len % kPageSize != 0) Raise("TPageSet.LoadPages: Invalid data len.");
  Clear();
  const int count = int(len / kPageSize);
  Reserve(count);
  if (len) std::memcpy(FPages.get(), data, len);
  FPagesCount = count;
  FPagesLen = len;
  // Indexed too: a set that could not find the pages it holds would append duplicates on UpdatePage.
  if (FUseBuckets) RebuildBuckets();
  PagesChanged();
}

int TPageSet::UpdatePageSetData(const void* data, size_t len, uint16_t pageType) {
  // Rounds up to whole pages. For example, 500 bytes need 3 pages holding 244, 244 and 12 bytes,
  // and 0 bytes need none.
  const size_t needed = (len + kPageDataSize - 1) / kPageDataSize;
  // Keeps needed * kPageSize within int, since counts and SetCount take int.
  if (needed > size_t(INT32_MAX / int(kPageSize))) Raise("TPageSet.UpdatePageSetData: data too long.");
  // SetCount keeps the pages already present, with their numbers, and only adds or drops pages at
  // the end. A rewrite of a chain therefore keeps its page numbers where it can.
  SetCount(int(needed));
  const uint8_t* from = static_cast<const uint8_t*>(data);
  size_t left = len;
  for (int i = 0; i < int(needed); ++i) {
    const size_t part = std::min(left, kPageDataSize);
    uint8_t* page = Page(i);
    std::memcpy(page + kPageHeaderSize, from, part);
    // Zeroes the unused tail of a short last page, so no old bytes remain past DataLen.
    std::memset(page + kPageHeaderSize + part, 0, kPageDataSize - part);
    Put16(page + kDataLenAt, uint16_t(part));
    // ptKeepType leaves each page's type as it is, which for pages added by SetCount is the
    // default type.
    if (pageType != ptKeepType) Put16(page + kTypeAt, pageType);
    from += part;
    left -= part;
  }
  FModified = true;
  PagesChanged();
  return int(needed);
}

void TPageSet::PageSetData(std::vector<uint8_t>& bytes) const {
  bytes.clear();
  bytes.reserve(GetPageSetDataLen());
  for (int i = 0; i < FPagesCount; ++i) {
    const uint8_t* data = PageData(i);
    // Each page's length is clamped to 244, so a damaged header cannot make the copy read into the
    // next page's header.
    bytes.insert(bytes.end(), data, data + std::min<size_t>(DataLen(i), kPageDataSize));
  }
}

void TPageSet::PageSetData(TMemBuffer& buffer) const {
  std::vector<uint8_t> bytes;
  PageSetData(bytes);
  buffer.Clear();
  // The buffer is cleared either way, and Append is called only when there are bytes to append.
  if (!bytes.empty()) buffer.Append(bytes.data(), bytes.size());
}

size_t TPageSet::GetPageSetDataLen() const {
  size_t len = 0;
  // Uses the same clamping as PageSetData, so the reserve above matches the bytes produced.
  for (int i = 0; i < FPagesCount; ++i) len += std::min<size_t>(DataLen(i), kPageDataSize);
  return len;
}

void TPageSet::SetCount(int n) {
  // Negative counts act as 0. Shrinking only lowers the counts: the dropped pages' bytes and
  // bucket entries stay, and FindPage rejects those entries by index.
  if (n < 0) n = 0;
  if (n == FPagesCount) return;
  if (n > FPagesCount) {
    Reserve(n);
    for (int i = FPagesCount; i < n; ++i) {
      uint8_t* page = FPages.get() + size_t(i) * kPageSize;
      std::memset(page, 0, kPageSize);
      Put16(page + kTypeAt, FDefaultPageType);
      // New pages are indexed under number 0 until SetPageNumber gives them their own.
      if (FUseBuckets) AddBucketEntry(0, i);
    }
  }
  FPagesCount = n;
  FPagesLen = size_t(n) * kPageSize;
  FModified = true;
  PagesChanged();
}

void TPageSet::RemoveEmptyPages() {
  // Runs from the end, so deleting page i does not shift a page that has not been checked yet.
  for (int i = FPagesCount - 1; i >= 0; --i) {
    if (DataLen(i) == 0) DeletePage(i);
  }
}

TPageHeader TPageSet::PageHeader(int index) const {
  TPageHeader h;
  std::memcpy(&h, Page(index), sizeof h);
  return h;
}
uint32_t TPageSet::PageNumber(int index) const { return Get32(Page(index) + kNumberAt); }
void TPageSet::SetPageNumber(int index, uint32_t value) {
  Put32(Page(index) + kNumberAt, value);
  // Adds an entry but does not remove the entry for the old number, which FindPage then skips
  // because the header no longer matches.
  if (FUseBuckets) AddBucketEntry(value, index);
  FModified = true;
}
uint16_t TPageSet::PageType(int index) const { return Get16(Page(index) + kTypeAt); }
void TPageSet::SetPageType(int index, uint16_t value) {
  Put16(Page(index) + kTypeAt, value);
  FModified = true;
}
uint16_t TPageSet::DataLen(int index) const { return Get16(Page(index) + kDataLenAt); }
void TPageSet::SetDataLen(int index, uint16_t value) {
  Put16(Page(index) + kDataLenAt, value);
  FModified = true;
  PagesChanged();
}
uint32_t TPageSet::NextPage(int index) const { return Get32(Page(index) + kNextAt); }
void TPageSet::SetNextPage(int index, uint32_t value) {
  Put32(Page(index) + kNextAt, value);
  FModified = true;
}

void TPageSet::BeginRead() const {
  // With no lock object these calls do nothing. TRecordPageSet creates one in its constructor.
  if (FCS) FCS->BeginRead();
}
void TPageSet::EndRead() const {
  if (FCS) FCS->EndRead();
}
void TPageSet::BeginWrite() const {
  if (FCS) FCS->BeginWrite();
}
void TPageSet::EndWrite() const {
  if (FCS) FCS->EndWrite();
}

size_t TPageSet::GetMemoryUsed() const {
  // An estimate: it counts the whole buffer capacity and the planned bucket entries, not the
  // entries actually held.
  return sizeof(*this) + FPagesBufferLen + size_t(FTotalBucketCount) * sizeof(TPageRef);
}

void TPageSet::ChainDamaged(uint32_t page, const std::string& what) const {
  // Messages carry the subclass name and the page number, for example "TNodePages.LoadChain: page
  // 12: ...".
  Raise(std::string(ClassName()) + ".LoadChain: page " + std::to_string(page) + ": " + what + ".");
}

void TPageSet::LoadChain(TPageReader& reader, uint32_t firstPage) {
  try {
    ReadChain(reader, firstPage);
  } catch (...) {
    // On any failure the set is emptied, so a caller that catches and later saves writes no
    // half-read chain.
    Clear();  // never leave part of a damaged chain to be written back
    throw;
  }
}

void TPageSet::ReadChain(TPageReader& reader, uint32_t firstPage) {
  Clear();
  // Page numbers at or above this limit lie past the end of the file. Page 0 ends the chain, so it
  // can never be a member, and a firstPage of 0 loads an empty set.
  const uint32_t limit = reader.PageLimit();
  std::unordered_set<uint32_t> visited;
  uint32_t number = firstPage;
  uint32_t previous = 0;
  uint8_t page[kPageSize];
  while (number != 0) {
    // Each check names the page at fault: for a bad link that is the page holding it.
    if (number >= limit) {
      // previous is 0 only for the first page, where the bad number is firstPage itself.
      ChainDamaged(previous ? previous : number, "link to page " + std::to_string(number) +
                                                     " past the end of the file (" + std::to_string(limit) +
                                                     " pages)");
    }
    // Any page met twice is a cycle. Without this check the loop would never end and would append
    // pages forever.
    if (!visited.insert(number).second) {
      ChainDamaged(previous, "the chain loops back to page " + std::to_string(number));
    }
    reader.ReadPage(number, page);
    const uint32_t stored = Get32(page + kNumberAt);
    if (stored != number) ChainDamaged(number, "its header gives page number " + std::to_string(stored));
    const uint16_t type = Get16(page + kTypeAt);
    // ptKeepType as the default type turns off the type check for sets that hold mixed pages.
    if (FDefaultPageType != ptKeepType && type != FDefaultPageType) {
      ChainDamaged(number, "page type " + std::to_string(type) + ", expected " + std::to_string(FDefaultPageType));
    }
    const uint16_t dataLen = Get16(page + kDataLenAt);
    if (dataLen > kPageDataSize) ChainDamaged(number, "data length " + std::to_string(dataLen) + " is over 244");
    // Added with its stored number, so with buckets the set can find the page by number straight
    // away.
    AddPage(page);
    previous = number;
    number = Get32(page + kNextAt);
  }
  // Runs after the whole chain is in memory, so the subclass check sees every page's length.
  CheckChain(firstPage);
  // AddPage marked the set modified, but what was just read matches the file.
  FModified = false;
}

void TPageSet::SaveChain(TPageWriter& writer) {
  for (int i = 0; i < FPagesCount; ++i) {
    // All numbers are checked before anything is written, so a bad set leaves the file untouched.
    if (PageNumber(i) == 0) Raise("TPageSet.SaveChain: page " + std::to_string(i) + " has no page number.");
  }
  // The file order is the index order: each page links to the next index's page and the last links
  // to 0. Links stored in memory before this are overwritten.
  for (int i = 0; i < FPagesCount; ++i) Put32(Page(i) + kNextAt, i + 1 < FPagesCount ? PageNumber(i + 1) : 0);
  for (int i = 0; i < FPagesCount; ++i) writer.WritePage(PageNumber(i), Page(i));
  FModified = false;
}

// ---- TRecordPageSet ------------------------------------------------------------------------------------------

TRecordPageSet::TRecordPageSet(int valueSize, uint16_t defaultPageType)
    : TPageSet(defaultPageType), FValueSize(valueSize), FValuesPerPage(int(kPageDataSize) / valueSize) {
  // Value lists get a read/write lock, so BeginRead/BeginWrite on them are no longer no-ops.
  FCS = std::make_unique<TMRSWLock>(TMRSWPreference::Equal);
}

int TRecordPageSet::ValuesCount() const {
  // A negative FValuesCount means not yet counted. The count sums whole values per page, with each
  // length clamped to 244.
  if (FValuesCount < 0) {
    int count = 0;
    for (int i = 0; i < FPagesCount; ++i) count += std::min<int>(DataLen(i), int(kPageDataSize)) / FValueSize;
    FValuesCount = count;
  }
  return FValuesCount;
}

void TRecordPageSet::AddValue(const void* value) {
  const int count = ValuesCount();
  const int pageIndex = PageOf(count);
  // Positions fill pages in order. With 16-byte values, 15 fit a page, so value 15 starts page 1
  // and a new empty page is added first.
  if (pageIndex >= FPagesCount) AddEmptyPage();
  // The page pointer is taken after AddEmptyPage, which may have moved the buffer.
  uint8_t* page = Page(pageIndex);
  std::memcpy(page + kPageHeaderSize + OffsetOf(count), value, size_t(FValueSize));
  Put16(page + kDataLenAt, uint16_t(Get16(page + kDataLenAt) + FValueSize));
  FModified = true;
  // Sets the cache directly instead of recounting. AddEmptyPage does not change FValuesCount in
  // the code shown here.
  FValuesCount = count + 1;
}

const uint8_t* TRecordPageSet::GetValue(int index, void* out) const {
  if (index < 0 || index >= ValuesCount()) Raise("TRecordPageSet.GetValue: indeks poza zakresem.");
  // The returned pointer points into the page buffer and is valid only until the buffer next grows
  // or values move.
  const uint8_t* value = GetPageValue(PageOf(index), index % FValuesPerPage);
  if (out) std::memcpy(out, value, size_t(FValueSize));
  return value;
}

const uint8_t* TRecordPageSet::GetPageValue(int pageIndex, int slot) const {
  if (!FPages) Raise("TRecordPageSet.GetValue: pages collection is empty.");
  // Only checks that the slot exists on the page, not that it holds a value: slots past the page's
  // DataLen can be read.
  if (pageIndex < 0 || pageIndex >= FPagesCount || slot < 0 || slot >= FValuesPerPage) {
    Raise("TRecordPageSet.GetValue: indeks poza zakresem.");
  }
  return PageData(pageIndex) + size_t(slot) * size_t(FValueSize);
}

int TRecordPageSet::GetValueIndex(const void* value) const {
  const int count = ValuesCount();
  for (int i = 0; i < count; ++i) {
    // Linear byte comparison: with duplicates, the lowest position is returned.
    if (std::memcmp(PageData(PageOf(i)) + OffsetOf(i), value, size_t(FValueSize)) == 0) return i;
  }
  return -1;
}

void TRecordPageSet::RemoveValue(const void* value) {
  const int index = GetValueIndex(value);
  if (index < 0) Raise("TRecordPageSet.RemoveValue: Value not found.");
  RemoveValueAt(index);
}

void TRecordPageSet::RemovePageValue(int pageIndex, int slot) {
  if (slot < 0 || slot >= FValuesPerPage) Raise("TRecordPageSet.RemoveValue: Value not found.");
  // Turns (page, slot) back into a list position. A slot on a page that is not full counts against
  // later pages' positions only through RemoveValueAt's range check.
  RemoveValueAt(pageIndex * FValuesPerPage + slot);
}

void TRecordPageSet::RemoveValueAt(int index) {
  const int count = ValuesCount();
  if (index < 0 || index >= count) Raise("TRecordPageSet.RemoveValue: Value not found.");
  const size_t size = size_t(FValueSize);
  // Move the later values one slot forward, a page at a time: first within the page, then the first value
  // of the next page into the last slot of this one.
  int at = index;
  while (at < count - 1) {
    const int p = PageOf(at);
    // The last occupied slot on page p, capped at the list's last value.
    const int lastInPage = std::min(count - 1, (p + 1) * FValuesPerPage - 1);
    uint8_t* data = PageData(p);
    std::memmove(data + OffsetOf(at), data + OffsetOf(at) + size, size_t(lastInPage - at) * size);
    if (lastInPage < count - 1) {
      std::memcpy(data + OffsetOf(lastInPage), PageData(p + 1), size);
      at = lastInPage + 1;
    } else {
      at = count - 1;
    }
  }
  const int lastPage = PageOf(count - 1);
  uint8_t* page = Page(lastPage);
  // The freed slot is zeroed and its page's length drops by one value. A page emptied this way
  // stays in the set with DataLen 0.
  std::memset(page + kPageHeaderSize + OffsetOf(count - 1), 0, size);
  Put16(page + kDataLenAt, uint16_t(Get16(page + kDataLenAt) - FValueSize));
  FModified = true;
  FValuesCount = count - 1;
}

void TRecordPageSet::ClearValues() {
  // The pages and their numbers are kept, so the chain can be written back empty without new page
  // numbers.
  for (int i = 0; i < FPagesCount; ++i) Put16(Page(i) + kDataLenAt, 0);
  FModified = true;
  FValuesCount = 0;
}

const uint8_t* TRecordPageSet::Peek(void* out) const {
  const int count = ValuesCount();
  if (count == 0) Raise("TRecordPageSet.Peek: Stack is empty.");
  // The stack top is the last value, so Peek and Pop run in constant time. A removal from the
  // front shifts every page.
  return GetValue(count - 1, out);
}

// Pop copies the value out before RemoveValueAt zeroes its slot.
void TRecordPageSet::Pop(void* out) {
  const int count = ValuesCount();
  if (count == 0) Raise("TRecordPageSet.Pop: Stack is empty.");
  GetValue(count - 1, out);
  RemoveValueAt(count - 1);
}

void TRecordPageSet::CheckChain(uint32_t /*firstPage*/) const {
  // Values are found by position, so only the last page holding values may be partly filled.
  bool partialSeen = false;
  for (int i = 0; i < FPagesCount; ++i) {
    const int len = DataLen(i);
    if (len % FValueSize != 0) {
      ChainDamaged(PageNumber(i), "data length " + std::to_string(len) + " is not a whole number of " +
                                      std::to_string(FValueSize) + "-byte values");
    }
    // Example with 16-byte values: lengths 240, 240, 96, 0 pass, but 240, 96, 240 fail, because
    // positions would skip the gap.
    if (partialSeen && len != 0) ChainDamaged(PageNumber(i), "values after a page that is not full");
    if (len < FValuesPerPage * FValueSize) partialSeen = true;
  }
}

uint32_t TCardinalPageSet::GetValue(int index) const {
  // Each typed wrapper copies the value out of the page, so the result does not depend on the
  // buffer staying in place.
  uint32_t v;
  TRecordPageSet::GetValue(index, &v);
  return v;
}
uint32_t TCardinalPageSet::Peek() const {
  uint32_t v;
  TRecordPageSet::Peek(&v);
  return v;
}
uint32_t TCardinalPageSet::Pop() {
  uint32_t v;
  TRecordPageSet::Pop(&v);
  return v;
}

TGUID TGUIDPageSet::GetValue(int index) const {
  TGUID v;
  TRecordPageSet::GetValue(index, &v);
  return v;
}
TGUID TGUIDPageSet::Peek() const {
  TGUID v;
  TRecordPageSet::Peek(&v);
  return v;
}
TGUID TGUIDPageSet::Pop() {
  TGUID v;
  TRecordPageSet::Pop(&v);
  return v;
}
std::vector<TGUID> TGUIDPageSet::ToVector() const {
  const int count = ValuesCount();
  std::vector<TGUID> guids(static_cast<size_t>(count));
  // Copies the raw 16 bytes per value in list order, so the vector matches the list's positions.
  for (int i = 0; i < count; ++i) std::memcpy(&guids[size_t(i)], PageData(PageOf(i)) + OffsetOf(i), sizeof(TGUID));
  return guids;
}

// ---- TNodePages ----------------------------------------------------------------------------------------------

void TNodePages::PagesChanged() { FAllNodeDataAllocated = false; }

// A one-page record is read in place. A longer one is joined once into FAllNodeDataBuffer and
// reused until PagesChanged drops it, so any returned pointer is valid only until the next page
// change.
const uint8_t* TNodePages::Node() const {
  if (FPagesCount == 0) return nullptr;
  if (FPagesCount == 1) return PageData(0);
  if (!FAllNodeDataAllocated) {
    PageSetData(FAllNodeDataBuffer);
    FAllNodeDataAllocated = true;
  }
  return FAllNodeDataBuffer.data();
}

size_t TNodePages::NodeDataLen() const { return GetPageSetDataLen(); }

const uint8_t* TNodePages::HeaderBytes(const char* where) const {
  const uint8_t* node = Node();
  // Every header reader goes through this check, so a record shorter than the header raises,
  // naming the caller in where, instead of reading past its end.
  if (!node || NodeDataLen() < kNodeHeaderSize) {
    Raise(std::string("TNodePages.") + where + ": node record of " + std::to_string(NodeDataLen()) +
          " bytes is shorter than its header.");
  }
  return node;
}

const OXNNodeHeader* TNodePages::NodeHeader() const {
  return reinterpret_cast<const OXNNodeHeader*>(HeaderBytes("NodeHeader"));
}
TGUID TNodePages::ID() const { return TGUID::FromBytes(HeaderBytes("ID") + kRecIDAt); }
TGUID TNodePages::Parent() const { return TGUID::FromBytes(HeaderBytes("Parent") + kRecParentAt); }
int32_t TNodePages::ClassID() const { return int32_t(Get32(HeaderBytes("ClassID") + kRecClassIDAt)); }
double TNodePages::DateTimeCreated() const {
  double v;
  std::memcpy(&v, HeaderBytes("DateTimeCreated") + kRecCreatedAt, 8);
  return v;
}
double TNodePages::DateTimeLastModified() const {
  double v;
  std::memcpy(&v, HeaderBytes("DateTimeLastModified") + kRecModifiedAt, 8);
  return v;
}
uint32_t TNodePages::VersionID() const { return Get32(HeaderBytes("VersionID") + kRecVersionAt); }
bool TNodePages::VersionAware() const { return HeaderBytes("VersionAware")[kRecVersionAwareAt] != 0; }
// The header version is the first two bytes of the record.
uint16_t TNodePages::NodeHeaderVersion() const { return Get16(HeaderBytes("NodeHeaderVersion")); }
uint16_t TNodePages::FieldsOffset() const { return Get16(HeaderBytes("FieldsOffset") + kRecFieldsOffsetAt); }
uint32_t TNodePages::FieldsCount() const { return Get32(HeaderBytes("FieldsCount") + kRecFieldsCountAt); }
uint32_t TNodePages::ChildrenPage() const { return Get32(HeaderBytes("ChildrenPage") + kRecChildrenAt); }
uint32_t TNodePages::ReferencingNodesPage() const {
  return Get32(HeaderBytes("ReferencingNodesPage") + kRecReferencingAt);
}

std::string TNodePages::Key() const {
  const uint8_t* node = HeaderBytes("Key");
  // The key lies between the header and the fields, and is searched only up to FieldsOffset or the
  // data end, whichever comes first.
  const size_t end = std::min<size_t>(FieldsOffset(), NodeDataLen());
  const void* zero = end > kNodeHeaderSize ? std::memchr(node + kNodeHeaderSize, 0, end - kNodeHeaderSize) : nullptr;
  // A key with no zero byte before the fields counts as damage, so the key text never runs into
  // field bytes.
  if (!zero) Raise("TNodePages.Key: the key has no terminating zero byte.");
  const size_t len = static_cast<const uint8_t*>(zero) - (node + kNodeHeaderSize);
  return AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(node + kNodeHeaderSize), len));
}

const uint8_t* TNodePages::Fields() const {
  const uint16_t offset = FieldsOffset();
  // An offset equal to the length is allowed and yields a pointer to the record's end, where there
  // are no fields.
  if (offset > NodeDataLen()) Raise("TNodePages.Fields: FieldsOffset past the end of the record.");
  return Node() + offset;
}

void TNodePages::SetHeaderCardinal(size_t offset, uint32_t value) {
  // Called for its length check only: a record too short to hold the header raises here before any
  // write.
  HeaderBytes("SetHeader");
  // The header lies wholly in the first page (78 < 244); the joined copy, when there is one, follows.
  Put32(PageData(0) + offset, value);
  if (FAllNodeDataAllocated) Put32(FAllNodeDataBuffer.data() + offset, value);
  FModified = true;
}
void TNodePages::SetChildrenPage(uint32_t value) { SetHeaderCardinal(kRecChildrenAt, value); }
void TNodePages::SetReferencingNodesPage(uint32_t value) { SetHeaderCardinal(kRecReferencingAt, value); }

std::vector<TNodePages::TFieldSpan> TNodePages::ParseFields(const char* where) const {
  const uint8_t* node = HeaderBytes(where);
  const size_t len = NodeDataLen();
  // Parsing stops at the record's own DataLen or at the chain's data, whichever is shorter, so a
  // damaged DataLen cannot cause reads past the joined bytes.
  const size_t end = std::min<size_t>(Get32(node + kRecDataLenAt), len);
  const uint32_t count = Get32(node + kRecFieldsCountAt);
  auto damaged = [&](size_t pos, const std::string& what) {
    Raise(std::string("TNodePages.") + where + ": field at offset " + std::to_string(pos) + " " + what);
  };
  size_t pos = Get16(node + kRecFieldsOffsetAt);
  // Fields must start past the header. The + 1 leaves room for at least the key's terminating
  // zero.
  if (pos < kNodeHeaderSize + 1 || pos > end) damaged(pos, "lies outside the record.");
  // Every field takes at least two bytes, so a count beyond that is damage, not a reason to allocate.
  if (count > (end - pos) / 2) damaged(pos, "count " + std::to_string(count) + " does not fit the record.");
  std::vector<TFieldSpan> fields;
  fields.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    TFieldSpan f{};
    f.Pos = pos;
    if (pos >= end) damaged(pos, "lies past the end of the record.");
    f.ValType = node[pos];
    if (!ValidType(f.ValType)) throw OXNIllegalValTypeException(kIllegalValTypeText);
    size_t at = pos + 1;
    const uint8_t fixed = FixedSize(f.ValType);
    bool sized = !fixed && f.ValType != ftAnsiString;
    if (sized) {
      if (end - at < 4) damaged(pos, "has a cut size.");
      uint32_t size = Get32(node + at);
      at += 4;
      // A set top bit marks a 4-byte item block after the size, of which the low 16 bits are read
      // as the item count. The top bit is then cleared from the size.
      if (size & 0x80000000u) {
        if (end - at < 4) damaged(pos, "has cut item counts.");
        f.ItemCount = Get16(node + at);
        at += 4;
        size &= 0x7FFFFFFFu;
      }
      f.DataSize = size;
    }
    if (at >= end) damaged(pos, "has no name.");
    // A first byte with bit 7 set is a whole one-byte name. Otherwise the name runs to a zero
    // byte, which is skipped.
    if (node[at] & 0x80) {
      // The name views point into the node bytes, so each span is valid only as long as Node()'s
      // buffer.
      f.Name = std::string_view(reinterpret_cast<const char*>(node + at), 1);
      ++at;
    } else {
      const void* zero = std::memchr(node + at, 0, end - at);
      if (!zero) damaged(pos, "has an unterminated name.");
      const size_t n = static_cast<const uint8_t*>(zero) - (node + at);
      f.Name = std::string_view(reinterpret_cast<const char*>(node + at), n);
      at += n + 1;
    }
    f.DataPos = at;
    if (fixed) {
      f.DataSize = fixed;
    } else if (f.ValType == ftAnsiString) {
      const void* zero = at < end ? std::memchr(node + at, 0, end - at) : nullptr;
      if (!zero) damaged(pos, "has an unterminated text.");
      // A text's data size includes its terminating zero, so the next field starts right after it.
      f.DataSize = static_cast<const uint8_t*>(zero) - (node + at) + 1;
    }
    if (f.DataSize > end - at) damaged(pos, "has data past the end of the record.");
    // Each field starts where the previous one's data ends. There is no padding or index between
    // fields.
    pos = at + f.DataSize;
    fields.push_back(f);
  }
  return fields;
}

const uint8_t* TNodePages::Field(std::string_view name) const {
  std::string stored = Utf8ToAnsi(name);
  // A one-character name is stored as that byte with bit 7 set.
  if (stored.size() == 1) stored[0] = char(uint8_t(stored[0]) | 0x80);
  for (const TFieldSpan& f : ParseFields("Field")) {
    // The result points at the field's type byte, not its data, so callers read the type, size and
    // name themselves. An absent name returns nullptr.
    if (f.Name == stored) return Node() + f.Pos;
  }
  return nullptr;
}

const uint8_t* TNodePages::Field(int index) const {
  const auto fields = ParseFields("FindField");
  if (index < 0 || size_t(index) >= fields.size()) Raise("TNodePages.FindField: podany indeks jest zbyt duży.");
  return Node() + fields[size_t(index)].Pos;
}

void TNodePages::GetAllNodeRefs(TGUIDCollection& collection) const {
  collection.Clear();
  const uint8_t* node = Node();
  std::vector<TGUID> refs;
  for (const TFieldSpan& f : ParseFields("GetAllNodeRefs")) {
    if (f.ValType == ftNodeRef) {
      // References are gathered first and only added to the collection after the whole record has
      // parsed. A damaged record therefore raises with the collection left empty.
      refs.push_back(TGUID::FromBytes(node + f.DataPos));
    } else if (f.ValType == ftNodeRefCollection) {
      // Counted by the data size: a list of more than 65,535 references is stored without its 16-bit
      // item count, and a reference missed here would let its target be deleted.
      for (size_t at = 0; at + 16 <= f.DataSize; at += 16) refs.push_back(TGUID::FromBytes(node + f.DataPos + at));
    }
  }
  for (const TGUID& id : refs) collection.Add(id);
}

void TNodePages::UpdateNode(std::span<const uint8_t> record) {
  if (record.size() < kNodeHeaderSize) Raise("TNodePages.UpdateNode: node record shorter than its header.");
  const uint32_t len = Get32(record.data() + kRecDataLenAt);
  // Only the header's DataLen bytes are stored. Example: a 300-byte span with DataLen 290 fills
  // two pages, holding 244 and 46 bytes.
  if (len < kNodeHeaderSize || len > record.size()) {
    Raise("TNodePages.UpdateNode: DataLen " + std::to_string(len) + " does not fit the " +
          std::to_string(record.size()) + " bytes given.");
  }
  // Pages are retyped as node pages and the existing pages keep their numbers, as in
  // UpdatePageSetData.
  UpdatePageSetData(record.data(), len, ptNodePage);
}

void TNodePages::WriteNodeFields(TDataPacket& packet, bool skipBLOBs, const TLoadedBlobPredicate& hasLoadedBlob) const {
  const uint8_t* node = Node();
  const TGUID id = ID();
  for (const TFieldSpan& f : ParseFields("WriteNodeFields")) {
    const bool blob = f.ValType == ftBLOB || f.ValType == ftMemBuffer;
    if (blob) {
      // With skipBLOBs set, BLOB and memory-buffer fields are left out whatever the predicate
      // says.
      if (skipBLOBs) continue;
    }
    // One-byte names have bit 7 cleared and are not converted. Longer names go from Ansi to UTF-8.
    std::string name = (f.Name.size() == 1 && (uint8_t(f.Name[0]) & 0x80))
                           ? std::string(1, char(uint8_t(f.Name[0]) & 0x7F))
                           : AnsiToUtf8(f.Name);
    // Without a predicate every blob is written. With one, only blobs it reports as loaded for
    // this node and name are written.
    if (blob && hasLoadedBlob && !hasLoadedBlob(id, name)) continue;
    // The packet counts what it is given, so the node's FieldsCount comes out right when fields are left out.
    const uint16_t itemSize = f.ItemCount ? uint16_t(f.DataSize / f.ItemCount) : 0;
    packet.Write(name, f.ValType, node + f.DataPos, f.DataSize, f.ItemCount, itemSize);
  }
}

void TNodePages::CheckChain(uint32_t firstPage) const {
  // A record is written 244 bytes a page, so only the last page may be partly filled.
  for (int i = 0; i + 1 < FPagesCount; ++i) {
    if (DataLen(i) != kPageDataSize) {
      ChainDamaged(PageNumber(i), "data length " + std::to_string(DataLen(i)) + " in a page before the record's last");
    }
  }
  const size_t len = NodeDataLen();
  if (len < kNodeHeaderSize) ChainDamaged(firstPage, "node record of " + std::to_string(len) + " bytes");
  const uint32_t recordLen = Get32(Node() + kRecDataLenAt);
  // The header's own length must match what the chain holds, so a trailing or missing page shows
  // up when the chain is loaded, not when the fields are parsed.
  if (recordLen != len) {
    ChainDamaged(firstPage, "node record length " + std::to_string(recordLen) + " differs from the chain's " +
                                std::to_string(len) + " bytes");
  }
}

// ---- Packets, collections, parameter blocks -------------------------------------------------------------------

void WriteChildren(TDataPacket& packet, const TGUIDPageSet& children) {
  std::vector<uint8_t> bytes;
  // The field holds the GUIDs back to back, 16 bytes each, in list order, without page headers.
  children.PageSetData(bytes);
  packet.Write("_Children", ftChildren, bytes.data(), bytes.size());
}

void Append(TGUIDCollection& collection, const TGUIDPageSet& pageSet) {
  // Goes through a temporary collection, so the list is loaded in one step and then appended.
  TGUIDCollection values;
  values.Load(pageSet.ToVector());
  collection.Append(values);
}

void Load(TGUIDCollection& collection, const TGUIDPageSet& pageSet) { collection.Load(pageSet.ToVector()); }

namespace OXN {
void AddPageSet(OXNParams& params, std::string_view name, const TPageSet& pageSet) {
  std::vector<uint8_t> bytes;
  // Stores the data bytes only, without headers or page numbers.
  pageSet.PageSetData(bytes);
  params.AddPageSetImage(name, bytes.data(), bytes.size());
}

void GetPageSet(const OXNParams& params, std::string_view name, TPageSet& pageSet) {
  const std::span<const uint8_t> image = params.GetPageSetImage(name);
  // A value list packs whole values a page (15 GUIDs take 240 bytes), so it is refilled value by value;
  // a 244-byte split would cut values across pages.
  if (auto* list = dynamic_cast<TRecordPageSet*>(&pageSet)) {
    const size_t size = size_t(list->ValueSize());
    if (image.size() % size != 0) {
      Raise("OXNParams.GetPageSet: " + std::to_string(image.size()) + " bytes are not a whole number of values.");
    }
    list->Clear();
    // Goes through AddValue, so the lengths and the pages added come out exactly as if the list
    // had been built value by value.
    for (size_t at = 0; at < image.size(); at += size) list->AddValue(image.data() + at);
    return;
  }
  // Every other set is split 244 bytes a page, keeping its own default page type.
  pageSet.UpdatePageSetData(image.data(), image.size(), pageSet.DefaultPageType());
}
}  // namespace OXN

}  // namespace kv
