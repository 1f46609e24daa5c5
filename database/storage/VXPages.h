// VXPages: the 256-byte page of a page file (TPage, TPageHeader) and the in-memory sets of pages that the
// page-file storage reads, edits and writes back as a unit: TPageSet (any run of pages, optionally indexed
// by page number), the value lists TCardinalPageSet and TGUIDPageSet (fixed-size values packed over a
// chain of pages) and TNodePages (the pages of one stored node record). The storage tree, parameter blocks
// (type 32) and node packets (the children list) use them; most come from the pools (ObjectPool.h).
// The byte layout of pages, chains and lists is in docs/formats/pages.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Guid.h"
#include "engine/DataPacket.h"
#include "engine/MRSWLock.h"

namespace kv {

class OXNParams;
class TGUIDCollection;
class TMemBuffer;

inline constexpr size_t kPageSize = 256;
inline constexpr size_t kPageHeaderSize = 12;
inline constexpr size_t kPageDataSize = 244;

// Page types.
inline constexpr uint16_t ptBootPage = 1, ptDirIndexPage = 2, ptDirLeafPage = 3, ptNodePage = 4, ptGUIDListPage = 6,
                          ptDeletedPagesPage = 1000;
// 1000 also means "no particular type": writers given it keep the types the pages have.
inline constexpr uint16_t ptKeepType = 1000;

// Where page Number lies in the file. 64-bit: a page file may grow past 4 GiB.
inline constexpr uint64_t PageOffset(uint32_t number) { return uint64_t(number) * kPageSize; }

#pragma pack(push, 1)
struct TPageHeader {
  uint32_t PageNumber;  // the page's index in the file; 0 in a page not yet placed
  uint16_t PageType;
  uint16_t DataLen;     // 0 to 244
  uint32_t NextPage;    // the next page of the chain, 0 at the end
};
#pragma pack(pop)
static_assert(sizeof(TPageHeader) == kPageHeaderSize);

// The page file as the page sets see it. The storage adapts its file cache (and its sets of pages not yet
// saved) to it; tests use a page array in memory.
class TPageReader {
 public:
  virtual ~TPageReader() = default;
  // Pages 0 .. PageLimit() - 1 exist; a chain pointing at or past the limit is damaged.
  virtual uint32_t PageLimit() const = 0;
  // Copies page Number (256 bytes) into Page. REQUIRES: Number < PageLimit().
  virtual void ReadPage(uint32_t number, uint8_t* page) = 0;
};

class TPageWriter {
 public:
  virtual ~TPageWriter() = default;
  // Writes 256 bytes as page Number.
  virtual void WritePage(uint32_t number, const uint8_t* page) = 0;
};

// One page buffer of 256 bytes, zeroed at creation. Header fields are unaligned little-endian values.
class TPage {
 public:
  TPage() = default;

  void Load(const void* page) { std::memcpy(FPage, page, kPageSize); }
  uint8_t* Page() { return FPage; }
  const uint8_t* Page() const { return FPage; }
  uint8_t* PageData() { return FPage + kPageHeaderSize; }
  const uint8_t* PageData() const { return FPage + kPageHeaderSize; }
  TPageHeader PageHeader() const;

  uint32_t PageNumber() const;
  void SetPageNumber(uint32_t value);
  uint16_t PageType() const;
  void SetPageType(uint16_t value);
  uint16_t DataLen() const;
  void SetDataLen(uint16_t value);
  uint32_t NextPage() const;
  void SetNextPage(uint32_t value);

  // NewPage and Clear (true) zero all 256 bytes; ClearPageData zeroes bytes 4 to 255, keeping the number.
  void NewPage() { std::memset(FPage, 0, kPageSize); }
  void Clear(bool zeroMemory = true) {
    if (zeroMemory) NewPage();
  }
  void ClearPageData() { std::memset(FPage + 4, 0, kPageSize - 4); }

 private:
  uint8_t FPage[kPageSize] = {};
};

// A run of pages in one contiguous buffer, optionally indexed by page number (buckets). Page addresses
// handed out stay valid until the set grows or is cleared. Bytes changed through them bypass the set:
// a value list recounts, and node pages join their record again, only after a call of the set changed it.
// Not thread-safe: the record page sets carry a reader/writer lock (BeginRead ... EndWrite) that their
// sharers take; the storage guards its own sets.
//
// Damaged chains (LoadChain) raise OXNException "<Class>.LoadChain: page N: <what>." naming the page.
class TPageSet {
 public:
  explicit TPageSet(uint16_t defaultPageType = ptKeepType);
  // Buckets on: a page number maps to its index through bucket Number mod BucketCount.
  TPageSet(int bucketCount, int itemsPerBucket, uint16_t defaultPageType);
  virtual ~TPageSet();
  TPageSet(const TPageSet&) = delete;
  TPageSet& operator=(const TPageSet&) = delete;

  // ---- Pages
  // Appends a copy of the page (256 bytes); marks the set modified. Returns the new page's index.
  int AddPage(const void* page);
  int AddPage(const TPage& page) { return AddPage(page.Page()); }
  // Appends a zeroed page of the default type; AddEmptyPage returns its address.
  uint8_t* AddEmptyPage();
  void NewPage();
  // Removes the page, moving the later ones down (with buckets on, the index follows).
  void DeletePage(int index);
  // Index of the page numbered Number, -1 when none.
  int FindPage(uint32_t number) const;
  // Copies page Index out: "TPageSet.GetPage: Page indeks poza zakresem." outside the set.
  void GetPage(int index, TPage& page) const;
  void GetPage(int index, void* page) const;
  // "TPageSet.GetPageByNumber: Page not found." for a number not in the set.
  void GetPageByNumber(uint32_t number, TPage& page) const;
  void GetPageByNumber(uint32_t number, void* page) const;
  // Overwrites the page numbered Number (0: the number in the page's header), or appends it.
  void UpdatePage(const void* page, uint32_t number = 0);
  void UpdatePage(const TPage& page) { UpdatePage(page.Page(), 0); }
  // UpdatePage for each page of Other in its order.
  void UpdatePages(const TPageSet& other);
  // Empties the set and marks it clean (the buffer stays); ZeroMemory also zeroes it. A caller that empties
  // a list to store it empty marks it modified itself.
  void Clear(bool zeroMemory = false);
  // Empties the set and takes Len bytes of whole pages; "TPageSet.LoadPages: Invalid data len." when Len
  // is not a multiple of 256. With buckets on, the pages are indexed by their numbers.
  void LoadPages(const void* data, size_t len);
  // Stores a value stream into the pages, 244 bytes a page (see docs/formats/pages.md); the set ends with
  // exactly the pages needed. Type 1000 keeps the pages' types. Returns the number of pages.
  int UpdatePageSetData(const void* data, size_t len, uint16_t pageType);
  // The data parts of the pages, in order: Buffer is emptied first.
  void PageSetData(TMemBuffer& buffer) const;
  void PageSetData(std::vector<uint8_t>& bytes) const;
  size_t GetPageSetDataLen() const;
  // Grows (zeroed pages of the default type) or shrinks the set to N pages.
  void SetCount(int n);
  void RemoveEmptyPages();

  // ---- Chains in the page file. REQUIRES: the caller holds whatever lock guards the file's pages for
  // the whole call, so that a chain is read whole, never torn between two saves.
  // Empties the set and reads the chain from FirstPage (0: an empty chain), following NextPage to 0. Each
  // page is checked: its number against PageLimit, its header's own number, its type (when the set has
  // one), DataLen (at most 244) and loops; the kinds add their own checks. On damage the set is left
  // empty.
  void LoadChain(TPageReader& reader, uint32_t firstPage);
  // Links the pages in order through NextPage (the last with 0), writes each and marks the set clean.
  // Every page must have its number: "TPageSet.SaveChain: page N has no page number.".
  void SaveChain(TPageWriter& writer);

  // ---- State and per-page access
  int PagesCount() const { return FPagesCount; }
  bool Modified() const { return FModified; }
  void SetModified(bool value) { FModified = value; }
  uint16_t DefaultPageType() const { return FDefaultPageType; }
  bool UseBuckets() const { return FUseBuckets; }
  // All pages, PagesCount() * 256 bytes.
  uint8_t* Pages() { return FPages.get(); }
  const uint8_t* Pages() const { return FPages.get(); }
  // REQUIRES: 0 <= Index < PagesCount().
  uint8_t* Page(int index) { return FPages.get() + size_t(index) * kPageSize; }
  const uint8_t* Page(int index) const { return FPages.get() + size_t(index) * kPageSize; }
  uint8_t* PageData(int index) { return Page(index) + kPageHeaderSize; }
  const uint8_t* PageData(int index) const { return Page(index) + kPageHeaderSize; }
  TPageHeader PageHeader(int index) const;
  uint32_t PageNumber(int index) const;
  void SetPageNumber(int index, uint32_t value);
  uint16_t PageType(int index) const;
  void SetPageType(int index, uint16_t value);
  uint16_t DataLen(int index) const;
  void SetDataLen(int index, uint16_t value);
  uint32_t NextPage(int index) const;
  void SetNextPage(int index, uint32_t value);

  // The set's lock (record page sets only; the others are no-ops). The lock is optional, which the
  // analysis cannot follow.
  void BeginRead() const KV_NO_THREAD_SAFETY_ANALYSIS;
  void EndRead() const KV_NO_THREAD_SAFETY_ANALYSIS;
  void BeginWrite() const KV_NO_THREAD_SAFETY_ANALYSIS;
  void EndWrite() const KV_NO_THREAD_SAFETY_ANALYSIS;
  size_t GetMemoryUsed() const;

 protected:
  // Called whenever the pages change shape (added, removed, loaded, resized), so kinds drop what they
  // derived from them.
  virtual void PagesChanged() {}
  // A kind's checks of a chain just read (the set holds its pages); raise through ChainDamaged.
  virtual void CheckChain(uint32_t /*firstPage*/) const {}
  [[noreturn]] void ChainDamaged(uint32_t page, const std::string& what) const;
  virtual const char* ClassName() const { return "TPageSet"; }
  // Makes room for Count pages (growth rule in docs/formats/pages.md).
  void Reserve(int count);
  void AddBucketEntry(uint32_t number, int index);
  void RebuildBuckets();
  void ReadChain(TPageReader& reader, uint32_t firstPage);

  bool FModified = false;
  std::unique_ptr<uint8_t[]> FPages;
  size_t FPagesLen = 0;        // bytes in use
  size_t FPagesBufferLen = 0;  // capacity in bytes
  int FPagesCount = 0;
  uint16_t FDefaultPageType;
  std::unique_ptr<TMRSWLock> FCS;  // record page sets only
  bool FUseBuckets = false;
  int FBucketCount = 0;
  int FTotalBucketCount = 0;
  struct TPageRef {
    uint32_t Number;
    int Index;
  };
  std::vector<std::vector<TPageRef>> FBuckets;
};

// A list of fixed-size values packed over the pages: value i lies in page i div ValuesPerPage, slot
// i mod ValuesPerPage; every page but the last holding values is full (pages after it are empty).
class TRecordPageSet : public TPageSet {
 public:
  TRecordPageSet(int valueSize, uint16_t defaultPageType);

  int ValueSize() const { return FValueSize; }
  int ValuesPerPage() const { return FValuesPerPage; }
  // Appends a copy of ValueSize bytes (a page is added when the last one is full).
  void AddValue(const void* value);
  void Push(const void* value) { AddValue(value); }
  // The value's address in the set: "TRecordPageSet.GetValue: indeks poza zakresem." for an index outside
  // the list; Out (when given) receives a copy.
  const uint8_t* GetValue(int index, void* out = nullptr) const;
  // The value in a slot of a page: "TRecordPageSet.GetValue: pages collection is empty." when the set has
  // no page buffer. (Not an overload of GetValue: GetValue (index, 0) would silently pick it.)
  const uint8_t* GetPageValue(int pageIndex, int slot) const;
  int GetValueIndex(const void* value) const;
  bool Exists(const void* value) const { return GetValueIndex(value) >= 0; }
  // Removes the first equal value ("TRecordPageSet.RemoveValue: Value not found." when absent) or the
  // value at an index; later values move one place forward, an emptied page stays in the set.
  void RemoveValue(const void* value);
  void RemoveValueAt(int index);
  void RemovePageValue(int pageIndex, int slot);
  // Every page's DataLen 0.
  void ClearValues();
  int ValuesCount() const;
  // The last value; "TRecordPageSet.Peek: Stack is empty." / "TRecordPageSet.Pop: Stack is empty.".
  const uint8_t* Peek(void* out = nullptr) const;
  void Pop(void* out);

 protected:
  void PagesChanged() override { FValuesCount = -1; }
  void CheckChain(uint32_t firstPage) const override;
  const char* ClassName() const override { return "TRecordPageSet"; }
  // Page index and byte offset in its data of value Index.
  int PageOf(int index) const { return index / FValuesPerPage; }
  size_t OffsetOf(int index) const { return size_t(index % FValuesPerPage) * size_t(FValueSize); }

  int FValueSize;
  int FValuesPerPage;
  mutable int FValuesCount = -1;  // -1: not yet counted
};

// The free-page list: page numbers, 61 a page, default type 1000.
class TCardinalPageSet : public TRecordPageSet {
 public:
  TCardinalPageSet() : TRecordPageSet(4, ptKeepType) {}
  void AddValue(uint32_t value) { TRecordPageSet::AddValue(&value); }
  void Push(uint32_t value) { AddValue(value); }
  uint32_t GetValue(int index) const;
  int GetValueIndex(uint32_t value) const { return TRecordPageSet::GetValueIndex(&value); }
  bool Exists(uint32_t value) const { return GetValueIndex(value) >= 0; }
  void RemoveValue(uint32_t value) { TRecordPageSet::RemoveValue(&value); }
  uint32_t Peek() const;
  uint32_t Pop();

 protected:
  const char* ClassName() const override { return "TCardinalPageSet"; }
};

// GUID lists (root nodes, children, referring nodes): 15 a page, default type 6.
class TGUIDPageSet : public TRecordPageSet {
 public:
  TGUIDPageSet() : TRecordPageSet(16, ptGUIDListPage) {}
  void AddValue(const TGUID& value) { TRecordPageSet::AddValue(&value); }
  void Push(const TGUID& value) { AddValue(value); }
  TGUID GetValue(int index) const;
  int GetValueIndex(const TGUID& value) const { return TRecordPageSet::GetValueIndex(&value); }
  bool Exists(const TGUID& value) const { return GetValueIndex(value) >= 0; }
  void RemoveValue(const TGUID& value) { TRecordPageSet::RemoveValue(&value); }
  TGUID Peek() const;
  TGUID Pop();
  // Every value in order.
  std::vector<TGUID> ToVector() const;

 protected:
  const char* ClassName() const override { return "TGUIDPageSet"; }
};

// Decides whether a connection has loaded a node's BLOB (node ID, field name).
using TLoadedBlobPredicate = std::function<bool(const TGUID& id, std::string_view name)>;

// The pages of one stored node record (type 4): the record is the data parts of the pages in chain order,
// the same bytes as a node record of a node packet (docs/formats/node-packet.md). Header getters read the
// joined record; damage found in it raises OXNException "TNodePages.<op>: ...".
class TNodePages : public TPageSet {
 public:
  TNodePages() : TPageSet(ptNodePage) {}

  // The whole record: the first page's data when it has one page, else the pages joined in a private
  // buffer, valid until the pages change shape. nullptr for an empty set.
  const uint8_t* Node() const;
  // The record's length (the data of all pages).
  size_t NodeDataLen() const;
  // The header in place (unaligned: read its members through the pointer, never bind references to them).
  const OXNNodeHeader* NodeHeader() const;
  TGUID ID() const;
  TGUID Parent() const;
  std::string Key() const;  // UTF-8
  int32_t ClassID() const;
  double DateTimeCreated() const;
  double DateTimeLastModified() const;
  uint32_t VersionID() const;
  bool VersionAware() const;
  uint16_t NodeHeaderVersion() const;
  uint16_t FieldsOffset() const;
  uint32_t FieldsCount() const;
  const uint8_t* Fields() const;
  // The first field named Name (UTF-8), nullptr when absent; the address of its type byte.
  const uint8_t* Field(std::string_view name) const;
  // "TNodePages.FindField: podany indeks jest zbyt duży." for an index past the fields.
  const uint8_t* Field(int index) const;
  uint32_t ChildrenPage() const;
  void SetChildrenPage(uint32_t value);
  uint32_t ReferencingNodesPage() const;
  void SetReferencingNodesPage(uint32_t value);
  // Empties Collection and adds every node reference of the top-level fields in field order.
  void GetAllNodeRefs(TGUIDCollection& collection) const;
  // Stores a record (its DataLen from its header; Record holds at least that many bytes) into the pages.
  void UpdateNode(std::span<const uint8_t> record);
  // Appends the record's fields to the node being written in Packet. SkipBLOBs leaves out BLOB fields
  // (types 27 and 31); else, with HasLoadedBlob given, a BLOB field is kept only when it answers true. The
  // node's FieldsCount in the packet is corrected when fields were left out.
  void WriteNodeFields(TDataPacket& packet, bool skipBLOBs, const TLoadedBlobPredicate& hasLoadedBlob = {}) const;

 protected:
  void PagesChanged() override;
  void CheckChain(uint32_t firstPage) const override;
  const char* ClassName() const override { return "TNodePages"; }

 private:
  struct TFieldSpan {
    size_t Pos;       // of the type byte, in the record
    size_t DataPos;   // of the data
    size_t DataSize;
    uint8_t ValType;
    uint16_t ItemCount;
    std::string_view Name;  // code page 1250, in the record
  };
  // The top-level fields, checked against the record.
  std::vector<TFieldSpan> ParseFields(const char* where) const;
  const uint8_t* HeaderBytes(const char* where) const;
  void SetHeaderCardinal(size_t offset, uint32_t value);

  mutable std::vector<uint8_t> FAllNodeDataBuffer;
  mutable bool FAllNodeDataAllocated = false;
};

// The children list of a node as a "_Children" field (type 25) of the node being written in Packet.
void WriteChildren(TDataPacket& packet, const TGUIDPageSet& children);
// TGUIDCollection.Append and Load from a GUID page set: every value, in order (Load: array mode only).
void Append(TGUIDCollection& collection, const TGUIDPageSet& pageSet);
void Load(TGUIDCollection& collection, const TGUIDPageSet& pageSet);

namespace OXN {
// A page set as a parameter (type 32): its data parts. GetPageSet stores the value back with
// UpdatePageSetData (the set's default type).
void AddPageSet(OXNParams& params, std::string_view name, const TPageSet& pageSet);
void GetPageSet(const OXNParams& params, std::string_view name, TPageSet& pageSet);
}  // namespace OXN

}  // namespace kv
