// Test helper of the storage tests: the power-cut model. A kill keeps the OS page cache, so it cannot show
// a missing sync; a power cut loses every write after a file's last sync, or keeps some of them, in any
// order, torn at the disk's sectors or the cache's pages. TPowerCutDisk is an in-memory file system behind
// IStorageIO that records each change the storage makes through it (creations, writes, truncations,
// syncs of files and of the folder, renames, deletions) beside marks the test sets (a save acknowledged),
// and rebuilds from that record the files a disk could hold after a power cut at any sync boundary.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/ThreadSafety.h"
#include "storage/StorageIO.h"

namespace kv::StoragePowerCut {

// What became of the writes after a file's last sync when the power went.
enum class TCutManner : uint8_t {
  Lost,              // none reached the disk
  Kept,              // all did (as a kill leaves them), the folder's entries too
  Torn512,           // each 512-byte sector holds what it held after some later write (or before them)
  Torn4096,          // the same by 4 KiB pages
  WithoutFirstPage,  // all did but the file's first 4 KiB, written back last
};
const char* MannerName(TCutManner manner);

class TPowerCutDisk : public IStorageIO {
 public:
  // Recording: a disk whose changes are recorded. A rebuilt disk records nothing.
  explicit TPowerCutDisk(bool recording = true) : FRecording(recording) {}
  ~TPowerCutDisk() override;

  // Sets a mark in the record; a cut sees the last mark set before it (-1 before any).
  void Mark(int64_t value);
  // Takes the N-th sync (1-based) of a file whose name ends with Suffix as never asked for: the storage
  // goes on as if the file were synced, the model as if it were not. For showing that the model catches
  // a missing sync.
  void DropSync(const std::string& suffix, int n);
  // The bytes of a file as this disk holds it (empty when there is none).
  std::vector<uint8_t> FileBytes(const std::string& name) const;
  // A hash of the names and bytes of every file: rebuilt disks alike need not be checked twice.
  size_t Fingerprint() const;

  // Calls Visit for every rebuilt disk: a cut before each sync of a file or of the folder in the record,
  // and at its end, once for each manner of Always and for one of InTurn (the next at each cut), with the
  // last mark set before the cut and a description of the cut. Seed chooses the torn sectors and pages.
  // Visit may use the disk as it likes.
  using TVisit = std::function<void(TPowerCutDisk& disk, int64_t lastMark, const std::string& cut)>;
  void ForEachCut(const std::vector<TCutManner>& always, const std::vector<TCutManner>& inTurn, uint32_t seed,
                  const TVisit& visit) const;

  int Open(const std::string& fileName, uint32_t flags, std::unique_ptr<IStorageFile>* file,
           bool* created) override;
  int SyncDirectory(const std::string& dirName) override;
  int DeleteFile(const std::string& fileName) override;
  int RenameFile(const std::string& fromName, const std::string& toName) override;
  int GetVolumeInfo(const std::string& path, TStorageVolumeInfo* info) override;

 private:
  class TFile;
  friend class TFile;
  struct TInode {
    std::vector<uint8_t> Data;
    int Owners = 0;  // exclusive opens
  };
  enum class TOpKind : uint8_t { Create, Write, Truncate, Sync, SyncDir, Rename, Delete, Mark };
  struct TOp {
    TOpKind Kind;
    int Inode = -1;
    uint64_t Offset = 0;  // a write's offset, a truncation's size, a mark's value
    std::vector<uint8_t> Data;
    std::string Name, To;
  };

  int PRead(int inode, void* buffer, size_t size, uint64_t offset, size_t* got);
  int PWrite(int inode, const void* buffer, size_t size, uint64_t offset);
  int Truncate(int inode, uint64_t size);
  int Sync(int inode);
  uint64_t Size(int inode);
  void Close(int inode, bool exclusive);
  void Record(TOp op) KV_REQUIRES(FMutex);
  std::string NameOf(int inode) const KV_REQUIRES(FMutex);

  const bool FRecording;
  mutable TMutex FMutex;
  std::map<std::string, int> FNames KV_GUARDED_BY(FMutex);
  std::vector<TInode> FInodes KV_GUARDED_BY(FMutex);
  std::vector<TOp> FOps KV_GUARDED_BY(FMutex);
  std::string FDropSuffix KV_GUARDED_BY(FMutex);
  int FDropAt KV_GUARDED_BY(FMutex) = 0;
  int FSuffixSyncs KV_GUARDED_BY(FMutex) = 0;
};

}  // namespace kv::StoragePowerCut
