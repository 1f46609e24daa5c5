// The power-cut model of StoragePowerCut.h: the recording in-memory file system and the rebuilt disks.
#include "storage/tests/StoragePowerCut.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string_view>

namespace kv::StoragePowerCut {

// Implements an in-memory file system that holds each file's bytes by inode and, while recording,
// appends every create, write, truncate, sync, folder sync, rename, delete and mark to one ordered
// record. TFile forwards each storage call to the disk, where every operation runs under FMutex.
// ForEachCut replays that record once. Before each sync, before each folder sync and at the end,
// it builds fresh non-recording disks showing what a power cut there could leave under each
// manner, and hands each to a visitor with the last mark and a description built with MannerName.
// DropSync makes one chosen sync go unrecorded, so its changes stay pending in the replay.
const char* MannerName(TCutManner manner) {
  switch (manner) {
    case TCutManner::Lost:
      return "later writes lost";
    case TCutManner::Kept:
      return "later writes kept";
    case TCutManner::Torn512:
      return "torn at 512 B";
    case TCutManner::Torn4096:
      return "torn at 4 KiB";
    case TCutManner::WithoutFirstPage:
      return "later writes kept but the first 4 KiB";
  }
  return "?";
}

// ---- The file system --------------------------------------------------------------------------------------

class TPowerCutDisk::TFile : public IStorageFile {
 public:
  TFile(TPowerCutDisk& disk, int inode, bool exclusive, std::string name)
      : FDisk(disk), FInode(inode), FExclusive(exclusive), FName(std::move(name)) {}
  // Only an exclusive handle gives back the ownership that Open counted for it.
  ~TFile() override { FDisk.Close(FInode, FExclusive); }
  int PRead(void* buffer, size_t size, uint64_t offset, size_t* got) override {
    return FDisk.PRead(FInode, buffer, size, offset, got);
  }
  int PWrite(const void* buffer, size_t size, uint64_t offset) override {
    return FDisk.PWrite(FInode, buffer, size, offset);
  }
  // dataOnly is ignored: every sync records the same Sync entry, which makes all of that inode's
  // pending changes durable in the replay.
  int Sync(bool /*dataOnly*/) override { return FDisk.Sync(FInode); }
  int Truncate(uint64_t size) override { return FDisk.Truncate(FInode, size); }
  int GetSize(uint64_t* size) override {
    *size = FDisk.Size(FInode);
    return 0;
  }
  bool IsUnbuffered() const override { return false; }
  const std::string& FileName() const override { return FName; }

 private:
  TPowerCutDisk& FDisk;
  const int FInode;
  const bool FExclusive;
  const std::string FName;
};

TPowerCutDisk::~TPowerCutDisk() = default;

// Callers already hold FMutex. Disks built by ForEachCut pass false, so their own writes add
// nothing to any record.
void TPowerCutDisk::Record(TOp op) {
  if (FRecording) FOps.push_back(std::move(op));
}

// Searches the current names linearly. An inode whose name was deleted keeps its data but yields
// "(deleted)".
std::string TPowerCutDisk::NameOf(int inode) const {
  for (const auto& [name, at] : FNames)
    if (at == inode) return name;
  return "(deleted)";
}

void TPowerCutDisk::Mark(int64_t value) {
  TMutexLock lock(FMutex);
  // The value travels in Offset as unsigned and is cast back in ForEachCut. Each cut reports the
  // last mark recorded before it, or -1 if there is none.
  Record(TOp{TOpKind::Mark, -1, uint64_t(value), {}, {}, {}});
}

void TPowerCutDisk::DropSync(const std::string& suffix, int n) {
  TMutexLock lock(FMutex);
  FDropSuffix = suffix;
  FDropAt = n;
  // The counter is incremented before comparing, so n counts matching syncs from 1. With n = 2,
  // the first sync is recorded, the second is dropped and the third is recorded again; n = 0 never
  // matches.
  FSuffixSyncs = 0;
}

std::vector<uint8_t> TPowerCutDisk::FileBytes(const std::string& name) const {
  TMutexLock lock(FMutex);
  const auto it = FNames.find(name);
  // A missing name gives an empty vector, the same as an empty file.
  return it == FNames.end() ? std::vector<uint8_t>{} : FInodes[size_t(it->second)].Data;
}

size_t TPowerCutDisk::Fingerprint() const {
  TMutexLock lock(FMutex);
  size_t hash = 0;
  // Names are visited in map order, and each name's hash and content hash are mixed in turn. Equal
  // names and bytes therefore give an equal value, and inodes left without a name do not count.
  for (const auto& [name, inode] : FNames) {
    const std::vector<uint8_t>& data = FInodes[size_t(inode)].Data;
    for (size_t part : {std::hash<std::string>{}(name),
                        std::hash<std::string_view>{}(
                            std::string_view(reinterpret_cast<const char*>(data.data()), data.size()))})
      hash = (hash ^ part) * 0x100000001B3ull;
  }
  return hash;
}

int TPowerCutDisk::Open(const std::string& fileName, uint32_t flags, std::unique_ptr<IStorageFile>* file,
                        bool* created) {
  TMutexLock lock(FMutex);
  // Both outputs are set before any early return, so a failed open leaves them defined.
  file->reset();
  *created = false;
  auto it = FNames.find(fileName);
  int inode;
  if (it != FNames.end()) {
    inode = it->second;
  } else {
    // Inodes are never reused: a new file takes the next index of FInodes.
    if ((flags & kStorageOpenCreate) == 0) return ENOENT;
    inode = int(FInodes.size());
    FInodes.emplace_back();
    FNames[fileName] = inode;
    *created = true;
    Record(TOp{TOpKind::Create, inode, 0, {}, fileName, {}});
  }
  const bool exclusive = (flags & kStorageOpenExclusive) != 0;
  if (exclusive) {
    // Only exclusive opens are counted, so a second exclusive open fails while shared opens always
    // succeed. A file just created stays created and recorded even when this refusal follows.
    if (FInodes[size_t(inode)].Owners > 0) return kStorageErrInUse;
    ++FInodes[size_t(inode)].Owners;
  }
  *file = std::make_unique<TFile>(*this, inode, exclusive, fileName);
  return 0;
}

void TPowerCutDisk::Close(int inode, bool exclusive) {
  TMutexLock lock(FMutex);
  if (exclusive) --FInodes[size_t(inode)].Owners;
}

int TPowerCutDisk::PRead(int inode, void* buffer, size_t size, uint64_t offset, size_t* got) {
  TMutexLock lock(FMutex);
  const std::vector<uint8_t>& data = FInodes[size_t(inode)].Data;
  *got = offset >= data.size() ? 0 : size_t(std::min<uint64_t>(size, data.size() - offset));
  if (*got != 0) std::memcpy(buffer, data.data() + offset, *got);
  return 0;
}

int TPowerCutDisk::PWrite(int inode, const void* buffer, size_t size, uint64_t offset) {
  TMutexLock lock(FMutex);
  std::vector<uint8_t>& data = FInodes[size_t(inode)].Data;
  // Writing past the end zero-fills the gap: 4 bytes at offset 20 of a 10-byte file leave bytes 10
  // to 19 at zero and a size of 24.
  if (data.size() < offset + size) data.resize(offset + size, 0);
  std::memcpy(data.data() + offset, buffer, size);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  // The record keeps its own copy of the bytes, so replay does not see later writes to the same
  // place.
  Record(TOp{TOpKind::Write, inode, offset, std::vector<uint8_t>(bytes, bytes + size), {}, {}});
  return 0;
}

int TPowerCutDisk::Truncate(int inode, uint64_t size) {
  TMutexLock lock(FMutex);
  FInodes[size_t(inode)].Data.resize(size, 0);
  Record(TOp{TOpKind::Truncate, inode, size, {}, {}, {}});
  return 0;
}

int TPowerCutDisk::Sync(int inode) {
  TMutexLock lock(FMutex);
  if (!FDropSuffix.empty()) {
    const std::string name = NameOf(inode);
    if (name.size() >= FDropSuffix.size() &&
        name.compare(name.size() - FDropSuffix.size(), FDropSuffix.size(), FDropSuffix) == 0 &&
        ++FSuffixSyncs == FDropAt) {
      // The skipped entry leaves the file's changes pending in the replay, so cuts still treat
      // them as not durable.
      return 0;  // the storage believes it synced
    }
  }
  Record(TOp{TOpKind::Sync, inode, 0, {}, {}, {}});
  return 0;
}

uint64_t TPowerCutDisk::Size(int inode) {
  TMutexLock lock(FMutex);
  return FInodes[size_t(inode)].Data.size();
}

int TPowerCutDisk::SyncDirectory(const std::string& /*dirName*/) {
  TMutexLock lock(FMutex);
  // One folder holds every name, so a folder sync makes the whole current name table durable.
  Record(TOp{TOpKind::SyncDir, -1, 0, {}, {}, {}});
  return 0;
}

int TPowerCutDisk::DeleteFile(const std::string& fileName) {
  TMutexLock lock(FMutex);
  // Only the name goes; the inode's data and any open TFile on it remain.
  if (FNames.erase(fileName) == 0) return ENOENT;
  Record(TOp{TOpKind::Delete, -1, 0, {}, fileName, {}});
  return 0;
}

int TPowerCutDisk::RenameFile(const std::string& fromName, const std::string& toName) {
  TMutexLock lock(FMutex);
  const auto from = FNames.find(fromName);
  if (from == FNames.end()) return ENOENT;
  // An existing target is refused rather than replaced.
  if (FNames.count(toName) != 0) return EEXIST;
  const int inode = from->second;
  FNames.erase(from);
  FNames[toName] = inode;
  Record(TOp{TOpKind::Rename, inode, 0, {}, fromName, toName});
  return 0;
}

int TPowerCutDisk::GetVolumeInfo(const std::string& /*path*/, TStorageVolumeInfo* info) {
  *info = TStorageVolumeInfo{};
  return 0;
}

// ---- The rebuilt disks ------------------------------------------------------------------------------------

namespace {

// A truncate resizes to offset, zero-filling when it grows; a write behaves like PWrite.
void ApplyChange(std::vector<uint8_t>& data, uint64_t offset, const std::vector<uint8_t>& bytes, bool truncate) {
  if (truncate) {
    data.resize(offset, 0);
    return;
  }
  if (data.size() < offset + bytes.size()) data.resize(offset + bytes.size(), 0);
  std::memcpy(data.data() + offset, bytes.data(), bytes.size());
}

}  // namespace

void TPowerCutDisk::ForEachCut(const std::vector<TCutManner>& always, const std::vector<TCutManner>& inTurn,
                               uint32_t seed, const TVisit& visit) const {
  TMutexLock lock(FMutex);
  const TOp* const ops = FOps.data();  // the record, for the lambdas below (they run under this hold)
  // Walking the record once: each file's content as its last sync made it durable, with the changes
  // since (their places in the record), and the folder's entries now and as its last sync left them.
  struct TFileState {
    std::vector<uint8_t> Durable;
    std::vector<size_t> Pending;
  };
  // Indexed by inode. names follows the live table, and durableNames stays empty until the first
  // folder sync, so files never covered by one vanish in every manner but Kept.
  std::vector<TFileState> files(FInodes.size());
  std::map<std::string, int> names, durableNames;
  int64_t mark = -1;
  std::mt19937 rng(seed);
  auto change = [&](std::vector<uint8_t>& data, size_t at) {
    const TOp& op = ops[at];
    ApplyChange(data, op.Offset, op.Data, op.Kind == TOpKind::Truncate);
  };
  // A file as the manner leaves it.
  auto rebuild = [&](const TFileState& file, TCutManner manner) {
    std::vector<uint8_t> data = file.Durable;
    if (manner == TCutManner::Lost) return data;
    if (manner == TCutManner::Kept || manner == TCutManner::WithoutFirstPage) {
      for (size_t at : file.Pending) change(data, at);
      // The first 4096 bytes return to their durable content, with zero beyond the durable length.
      // If 1000 durable bytes grew to 8000, bytes 1000 to 4095 become zero.
      if (manner == TCutManner::WithoutFirstPage) {
        for (size_t b = 0; b < std::min<size_t>(4096, data.size()); ++b)
          data[b] = b < file.Durable.size() ? file.Durable[b] : 0;
      }
      return data;
    }
    // Torn: every granule a change touched holds what it held after one of the changes (0: none), each
    // chosen at random; the length is that after one of them too.
    const size_t granule = manner == TCutManner::Torn512 ? 512 : 4096;
    // Version 0 is the durable content and version v follows pending change v.
    const size_t versions = file.Pending.size() + 1;
    std::vector<size_t> lengths = {data.size()};
    size_t longest = data.size();
    std::vector<bool> touched;
    for (size_t at : file.Pending) {
      const TOp& op = ops[at];
      const size_t before = lengths.back();
      size_t first, end, after;
      // A truncate touches the span between the old and new lengths, whether it shrinks or grows
      // the file.
      if (op.Kind == TOpKind::Truncate) {
        after = size_t(op.Offset);
        first = std::min(before, after);
        end = std::max(before, after);
      } else {
        first = size_t(op.Offset);
        end = first + op.Data.size();
        after = std::max(before, end);
      }
      lengths.push_back(after);
      longest = std::max(longest, after);
      if (touched.size() < (end + granule - 1) / granule) touched.resize((end + granule - 1) / granule, false);
      // With granule 512, a 100-byte write at 1000 gives first 1000 and end 1100, so granules 1
      // and 2 are touched.
      for (size_t g = first / granule; g * granule < end; ++g) touched[g] = true;
    }
    std::vector<std::vector<size_t>> byVersion(versions);
    for (size_t g = 0; g < touched.size(); ++g)
      if (touched[g]) byVersion[rng() % versions].push_back(g);
    std::vector<uint8_t> result = data;
    result.resize(longest, 0);
    // Changes are applied in order. After change v, the granules given version v copy the bytes at
    // that point, and bytes past the current length are zero.
    for (size_t v = 1; v < versions; ++v) {
      change(data, file.Pending[v - 1]);
      for (size_t g : byVersion[v]) {
        const size_t from = g * granule, to = std::min(from + granule, longest);
        for (size_t b = from; b < to; ++b) result[b] = b < data.size() ? data[b] : 0;
      }
    }
    // The final length is picked at random separately from the granules, so it can cut off bytes
    // that were just chosen.
    result.resize(lengths[rng() % versions]);
    return result;
  };
  auto nameOf = [&](int inode) {
    for (const auto& [name, at] : names)
      if (at == inode) return name;
    return std::string("a deleted file");
  };
  size_t turn = 0;
  // One extra pass, with i equal to the record's size, yields the cut at the end of the record.
  for (size_t i = 0; i <= FOps.size(); ++i) {
    const bool end = i == FOps.size();
    // The cut comes before the sync entry is applied, so that sync's changes are still pending in
    // it.
    if (end || FOps[i].Kind == TOpKind::Sync || FOps[i].Kind == TOpKind::SyncDir) {
      std::vector<TCutManner> manners = always;
      // The rotated manner advances once per cut point. With always {Lost} and inTurn {Torn512,
      // Kept}, the cuts get Lost with Torn512, Lost with Kept, then Lost with Torn512 again.
      if (!inTurn.empty()) manners.push_back(inTurn[turn++ % inTurn.size()]);
      const std::string what = end                                  ? "the end of the record"
                               : FOps[i].Kind == TOpKind::SyncDir ? "a sync of the folder"
                                                                  : "a sync of " + nameOf(FOps[i].Inode);
      for (TCutManner manner : manners) {
        TPowerCutDisk disk(false);
        {
          TMutexLock diskLock(disk.FMutex);
          // Each name gets a fresh inode with no owners. Kept uses the live names, while the other
          // manners use those of the last folder sync.
          for (const auto& [name, inode] : manner == TCutManner::Kept ? names : durableNames) {
            disk.FNames[name] = int(disk.FInodes.size());
            disk.FInodes.push_back(TInode{rebuild(files[size_t(inode)], manner), 0});
          }
        }
        visit(disk, mark,
              "power cut before " + what + " (record entry " + std::to_string(i) + "), " + MannerName(manner));
      }
    }
    if (end) break;
    const TOp& op = FOps[i];
    switch (op.Kind) {
      case TOpKind::Create:
        names[op.Name] = op.Inode;
        break;
      case TOpKind::Write:
      case TOpKind::Truncate:
        // A change stays pending until the next recorded sync of its own inode.
        files[size_t(op.Inode)].Pending.push_back(i);
        break;
      case TOpKind::Sync: {
        TFileState& file = files[size_t(op.Inode)];
        for (size_t at : file.Pending) change(file.Durable, at);
        file.Pending.clear();
        break;
      }
      case TOpKind::SyncDir:
        // A snapshot is taken; later renames and deletes change only names until the next folder
        // sync.
        durableNames = names;
        break;
      case TOpKind::Rename:
        names.erase(op.Name);
        names[op.To] = op.Inode;
        break;
      case TOpKind::Delete:
        names.erase(op.Name);
        break;
      case TOpKind::Mark:
        mark = int64_t(op.Offset);
        break;
    }
  }
}

}  // namespace kv::StoragePowerCut
