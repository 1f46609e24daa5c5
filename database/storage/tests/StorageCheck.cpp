// The page-ownership check of StorageCheck.h, over the file's bytes.
#include "storage/tests/StorageCheck.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "storage/StoragePageTable.h"

namespace kv::StorageCheck {

namespace {

// Walks every structure that owns pages (directory, free-page list and its entries, root-node
// list, node records with their children and referrer lists) and records the one owner of each
// page. Any page below FirstFreePage that is owned twice, named out of range, or owned by nothing
// is reported.
class TOwnership {
 public:
  explicit TOwnership(std::vector<uint8_t> file) : FFile(std::move(file)) {}

  std::string Run() {
    // The fixed pages must all exist before the boot page and the list heads can be read.
    if (FFile.size() < kFirstDataPage * kStoragePageSize) return "file shorter than its fixed pages\n";
    TStoragePage boot = Page(0);
    std::memcpy(&FFirstFree, boot.Data() + 16, 4);
    // The walk still runs after this problem. Claim's range check then catches pages that are
    // named past the end.
    if (uint64_t(FFirstFree) * kStoragePageSize > FFile.size()) Problem("FirstFreePage past the end of the file");
    // One owner slot per page number below FirstFreePage. Slot 0 is never filled, because Claim
    // rejects 0.
    FOwners.assign(FFirstFree, std::string());
    for (uint32_t root = 1; root <= kDirectoryRoots; ++root) Directory(root, 1);
    std::vector<uint8_t> freeList = Chain(kDeletedPagesPage, "the free-page list", ptFreeList);
    // The free list's data is a packed run of 4-byte page numbers. A trailing part of fewer than 4
    // bytes is ignored.
    for (size_t i = 0; i + 4 <= freeList.size(); i += 4) {
      uint32_t n;
      std::memcpy(&n, freeList.data() + i, 4);
      Claim(n, "the free-page list's entries");
    }
    Chain(kRootNodesPage, "the root-node list", ptGUIDList);
    for (const auto& [id, first] : FRecords) {
      // Record chains are walked only after the whole directory has been read, so FRecords is
      // complete.
      std::vector<uint8_t> record = Chain(first, "record of " + id, ptNodeRecord);
      // The record must reach past the referrer page number (bytes 44 to 47) and the children page
      // number (bytes 48 to 51).
      if (record.size() < 56) {
        Problem("record of " + id + " is too short");
        continue;
      }
      uint32_t referrers, children;
      std::memcpy(&referrers, record.data() + 44, 4);
      std::memcpy(&children, record.data() + 48, 4);
      if (children != 0) Chain(children, "children of " + id, ptGUIDList);
      if (referrers != 0) Chain(referrers, "referrers of " + id, ptGUIDList);
    }
    for (uint32_t n = 1; n < FFirstFree; ++n) {
      if (FOwners[n].empty()) Problem("page " + std::to_string(n) + " belongs to nothing");
    }
    return FProblems.str();
  }

 private:
  TStoragePage Page(uint32_t n) const {
    TStoragePage page;
    // A page that lies even partly past the end of the file is not copied. The default-constructed
    // TStoragePage is returned.
    if ((uint64_t(n) + 1) * kStoragePageSize <= FFile.size()) {
      std::memcpy(page.Bytes.data(), FFile.data() + uint64_t(n) * kStoragePageSize, kStoragePageSize);
    }
    return page;
  }
  void Problem(const std::string& text) {
    // Every problem is counted, but only the first 20 are written to the report.
    if (++FCount <= 20) FProblems << text << '\n';
  }
  // Returns false for page 0, for a page at or past FirstFreePage, or for a page that is already
  // owned. Chain and Directory then stop following that link, and this also ends a looped chain.
  bool Claim(uint32_t n, const std::string& owner) {
    if (n == 0 || n >= FFirstFree) {
      Problem(owner + " names page " + std::to_string(n) + ", outside the file's pages");
      return false;
    }
    if (!FOwners[n].empty()) {
      Problem("page " + std::to_string(n) + " belongs to " + FOwners[n] + " and to " + owner);
      return false;
    }
    FOwners[n] = owner;
    return true;
  }
  std::vector<uint8_t> Chain(uint32_t first, const std::string& owner, uint16_t type) {
    std::vector<uint8_t> data;
    for (uint32_t n = first; n != 0;) {
      if (!Claim(n, owner)) break;
      TStoragePage page = Page(n);
      if (page.PageType() != type) Problem(owner + ": page " + std::to_string(n) + " has type " + std::to_string(page.PageType()));
      // DataLen is clamped to the page's data size, so a damaged length cannot read past the page.
      data.insert(data.end(), page.Data(), page.Data() + std::min<uint16_t>(page.DataLen(), kStoragePageDataSize));
      n = page.NextPage();
    }
    return data;
  }
  void Directory(uint32_t n, int level) {
    if (!Claim(n, "the directory")) return;
    TStoragePage page = Page(n);
    if (page.PageType() == ptDirIndex) {
      // On an index page every non-zero slot is a child directory page, walked recursively.
      for (uint32_t slot = 0; slot < kDirectoryIndexSlots; ++slot) {
        uint32_t child = page.Get<uint32_t>(kStoragePageHeaderSize + slot * 4);
        if (child != 0) Directory(child, level + 1);
      }
      return;
    }
    for (;;) {
      if (page.PageType() != ptDirLeaf) {
        Problem("directory page " + std::to_string(n) + " has type " + std::to_string(page.PageType()));
        return;
      }
      for (uint32_t i = 0; i < kDirectoryEntriesPerPage; ++i) {
        size_t offset = kStoragePageHeaderSize + i * kDirectoryEntrySize;
        // Each leaf entry holds a 16-byte ID followed by the first page of its record. An entry
        // with first page 0 is empty.
        uint32_t first = page.Get<uint32_t>(offset + 16);
        if (first == 0) continue;
        std::ostringstream id;
        for (int b = 0; b < 16; ++b) id << std::hex << int(page.Bytes[offset + b]);
        FRecords.emplace_back(id.str(), first);
      }
      n = page.NextPage();
      if (n == 0 || !Claim(n, "the directory")) return;
      page = Page(n);
    }
  }

  std::vector<uint8_t> FFile;
  uint32_t FFirstFree = 0;
  std::vector<std::string> FOwners;
  std::vector<std::pair<std::string, uint32_t>> FRecords;
  std::ostringstream FProblems;
  int FCount = 0;
};

}  // namespace

std::string CheckPageOwnership(const std::string& pageFileName) {
  std::ifstream in(pageFileName, std::ios::binary);
  if (!in) return "cannot read " + pageFileName + "\n";
  // The whole file is read into memory, then checked the same way as a byte vector.
  return CheckPageOwnership(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
}

std::string CheckPageOwnership(std::vector<uint8_t> pageFile) { return TOwnership(std::move(pageFile)).Run(); }

}  // namespace kv::StorageCheck
