// TStorageTree: opening and creating the page file, the redo log, reading pages, the update's page
// bookkeeping (allocation, lists, records), commit, save, recovery, the saver thread and backup.
//
// The page file goes through TStorageFile and the OS cache rather than TCachedFile. Carried on TCachedFile
// (64 KiB blocks, no dirty areas, a 128 MiB bound, buffered), bench/storage_bench with 1M nodes took 30.0 s
// to insert instead of about 12 s, and loaded 100,000 random nodes in 4.6 s cold and 1.9 s warm instead of
// 3.6 s and 0.3 s: a file several times the bound evicts a block at almost every miss (a dirty victim
// costing a write and a sync: 29,792 syncs in place of 40), and each save writes back whole blocks for
// the scattered pages it changed (2.5 KB of page-file writes a node against 0.9 KB). With dirty areas and
// 4 KiB blocks it was slower still (300k nodes: 32 s to insert, against 2.7 s). Readers would also wait
// behind the flush's exclusive lock during the sync.
#include "storage/StorageTree.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

#include "core/Streams.h"
#include "engine/DataPacket.h"
#include "storage/StorageFile.h"
#include "storage/StorageIO.h"
#include "storage/VXFiles.h"

namespace kv {

namespace {

constexpr const char* kOpenError = "TStorageTree.Create: database open error.";

// The names a stray log is set aside under: <log>.1 to <log>.<this>, the first free one.
constexpr int kStrayLogNames = 1000;

// A database's identity as the refusals show it.
std::string IdentityText(uint64_t identity) {
  char text[20];
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(identity));
  return text;
}

// A random identity for a new database (never 0, which stands for none).
uint64_t NewDatabaseIdentity() {
  std::random_device device;
  uint64_t identity = 0;
  while (identity == 0) identity = uint64_t{device()} << 32 | device();
  return identity;
}

// The largest single write the storage hands to the OS. One pwrite of a whole save (tens or hundreds of MB:
// the log's images, a long run of new record pages) is many times slower than the same bytes in 1 MiB
// pieces on current Linux (the page cache builds large folios for it), while 1 MiB pieces copy at memory
// speed; the number of syscalls this adds is negligible.
constexpr size_t kMaxWriteChunk = size_t(1) << 20;

// Splits every write of the files it opens into pieces of at most kMaxWriteChunk, in order. A write is
// not atomic either way, so the durability order (write, then sync) is unchanged: a failure or a crash
// in the middle leaves a partly written range, as a failed single write may.
class TChunkedWriteIO : public IStorageIO {
 public:
  explicit TChunkedWriteIO(IStorageIO& base) : FBase(base) {}

  int Open(const std::string& fileName, uint32_t flags, std::unique_ptr<IStorageFile>* file,
           bool* created) override {
    std::unique_ptr<IStorageFile> base;
    int code = FBase.Open(fileName, flags, &base, created);
    if (code == 0) *file = std::make_unique<TFile>(std::move(base));
    return code;
  }
  int SyncDirectory(const std::string& dirName) override { return FBase.SyncDirectory(dirName); }
  int DeleteFile(const std::string& fileName) override { return FBase.DeleteFile(fileName); }
  int RenameFile(const std::string& fromName, const std::string& toName) override {
    return FBase.RenameFile(fromName, toName);
  }
  int GetVolumeInfo(const std::string& path, TStorageVolumeInfo* info) override {
    return FBase.GetVolumeInfo(path, info);
  }

 private:
  class TFile : public IStorageFile {
   public:
    explicit TFile(std::unique_ptr<IStorageFile> base) : FFile(std::move(base)) {}
    int PRead(void* buffer, size_t size, uint64_t offset, size_t* got) override {
      return FFile->PRead(buffer, size, offset, got);
    }
    int PWrite(const void* buffer, size_t size, uint64_t offset) override {
      const auto* p = static_cast<const uint8_t*>(buffer);
      for (size_t done = 0; done < size;) {
        size_t n = std::min(kMaxWriteChunk, size - done);
        if (int code = FFile->PWrite(p + done, n, offset + done); code != 0) return code;
        done += n;
      }
      return 0;
    }
    int Sync(bool dataOnly) override { return FFile->Sync(dataOnly); }
    int Truncate(uint64_t size) override { return FFile->Truncate(size); }
    int GetSize(uint64_t* size) override { return FFile->GetSize(size); }
    bool IsUnbuffered() const override { return FFile->IsUnbuffered(); }
    const std::string& FileName() const override { return FFile->FileName(); }

   private:
    std::unique_ptr<IStorageFile> FFile;
  };

  IStorageIO& FBase;
};

}  // namespace

// ---- Opening and closing -----------------------------------------------------------------------------------

TStorageTree::TStorageTree(std::string databaseName, const std::string& databasePath, IStorageHost* host,
                           IStorageIO* io)
    : TBaseStorageTree(std::move(databaseName), databasePath, host),
      FChunkedIO(std::make_unique<TChunkedWriteIO>(io != nullptr ? *io : GetPosixStorageIO())),
      FIO(FChunkedIO.get()) {
  std::filesystem::path base(databasePath);
  FNodesFileName = std::filesystem::path(base).replace_extension(".oxn").string();
  FLogFileName = std::filesystem::path(base).replace_extension(".log").string();
  try {
    FNodesFile = std::make_unique<TStorageFile>(*FIO, FNodesFileName, true, kStorageBlockSize);
    TMutexLock save(FSaveCS);
    OpenLog();
    FLogMemoryUsed = FLogFile->GetMemoryUsed();
    // Only a file this open created is a new database. An existing file of 0 bytes is damage (a database
    // cut short), not a new one: taking it for new would end the database without a word. A new file
    // gets the database's name only once its pages are synced (TStorageFile::Publish), and a creation
    // that fails removes the file it began, so a failed or killed creation is not left behind as one.
    if (FNodesFile->NewFile()) {
      CreateNewFile();
    } else {
      Recover();
    }
  } catch (const OXNDatabaseInUseException&) {
    throw;
  } catch (const std::exception& e) {
    AbandonOpen();
    // The open's one error text, with the cause after it: the damage error names the file and the page,
    // the log's the file and the offset, an I/O error the file and the system's reason.
    throw OXNException(std::string(kOpenError) + " " + e.what());
  }
  FOpened = true;
  StartSaver();
}

TStorageTree::~TStorageTree() {
  StopSaver();
  bool saved = false;
  if (FOpened) {
    try {
      Save();
      saved = true;
    } catch (const std::exception&) {
      // A destructor cannot raise: Save has told the host (when there is one), the pages it could not
      // write are lost with this process unless the log holds them, and a pending log stays for the next
      // open to replay (invariant 2).
    }
    try {
      Checkpoint();
      TMutexLock save(FSaveCS);
      saved = saved && !FLogFile->GetUnwrittenTransaction();
    } catch (const std::exception&) {
      // Told to the host as Save's failure is; the log keeps the generation for the next open.
      saved = false;
    }
  }
  FLogFile.reset();
  FNodesFile.reset();
  // A log that still holds a transaction is kept: the next open replays it.
  if (saved) FIO->DeleteFile(FLogFileName);
}

void TStorageTree::AbandonOpen() {
  // A refused open leaves the files as it found them: a log it created goes (while the page file's
  // ownership lock is still held, so that no other opener has taken the log meanwhile), and so does a
  // page file it began.
  {
    TMutexLock save(FSaveCS);
    if (FLogFile != nullptr && FLogFile->GetNewLogFile()) {
      FLogFile.reset();
      FIO->DeleteFile(FLogFileName);
    }
  }
  if (FNodesFile != nullptr && FNodesFile->NewFile()) {
    const bool unpublished = FNodesFile->Unpublished();
    FNodesFile.reset();
    FIO->DeleteFile(unpublished ? TStorageFile::CreationName(FNodesFileName) : FNodesFileName);
  }
}

void TStorageTree::OpenLog() {
  // A log beside a page file this open creates was not written for this database (one dropped or deleted
  // by hand left it): a transaction or generation pending in it, or a damaged log, is set aside under a
  // name of its own, and the new database begins a log of its own rather than replay or continue
  // another's. A log that holds nothing pending is kept: its salts only raise the new generations'.
  if (FNodesFile->NewFile()) {
    bool stray = false;
    try {
      FLogFile = std::make_unique<TLogFile>(FLogFileName, FIO);
      stray = FLogFile->GetUnwrittenTransaction();
    } catch (const EStorageCorrupt&) {
      stray = true;
    }
    if (!stray) return;
    FLogFile.reset();
    SetStrayLogAside();
  }
  FLogFile = std::make_unique<TLogFile>(FLogFileName, FIO);
}

void TStorageTree::SetStrayLogAside() {
  const std::filesystem::path folder = std::filesystem::path(FLogFileName).parent_path();
  for (int n = 1;; ++n) {
    const std::string aside = FLogFileName + "." + std::to_string(n);
    int code = FIO->RenameFile(FLogFileName, aside);
    if (code == EEXIST && n < kStrayLogNames) continue;
    if (code == 0) code = FIO->SyncDirectory(folder.empty() ? "." : folder.string());
    if (code != 0) {
      throw EStorageIOError("TStorageTree: nie można odłożyć dziennika \"" + FLogFileName + "\" jako \"" + aside +
                                "\": " + StorageErrorText(code),
                            FLogFileName, -1, code);
    }
    Warning("TStorageTree.Create", "dziennik \"" + FLogFileName + "\" nie należy do nowej bazy danych \"" +
                                       FNodesFileName + "\"; odłożono go jako \"" + aside + "\"");
    return;
  }
}

void TStorageTree::CreateNewFile() {
  FCreated = true;
  std::vector<TStoragePage> pages(kFirstDataPage);
  TBootPage boot;
  pages[0].SetPageType(ptBoot);
  pages[0].SetDataLen(sizeof(TBootPage));
  std::memcpy(pages[0].Data(), &boot, sizeof(boot));
  // The database's identity from its creation on (invariant 2): a log it writes names it.
  FPageFileMark = TCheckpointMark{0, 0, NewDatabaseIdentity()};
  pages[0].SetCheckpointMark(FPageFileMark);
  for (uint32_t n = 1; n <= kDirectoryRoots; ++n) {
    pages[n].SetPageNumber(n);
    pages[n].SetPageType(ptDirLeaf);
  }
  pages[kDeletedPagesPage].SetPageNumber(kDeletedPagesPage);
  pages[kDeletedPagesPage].SetPageType(ptFreeList);
  pages[kRootNodesPage].SetPageNumber(kRootNodesPage);
  pages[kRootNodesPage].SetPageType(ptGUIDList);
  FNodesFile->Write(0, pages.data(), pages.size() * kStoragePageSize);
  FNodesFile->Sync();
  FNodesFile->Publish();
  FFirstFreePage = kFirstDataPage;
  LoadLists();
  FListsCurrent = true;
  FLogFile->RaiseSalt(0);  // past the salts of a log left beside the new file (invariant F4)
}

void TStorageTree::ReadBootPage() {
  TStoragePage page;
  {
    TReadGuard dirty(FDirtyPagesCS);
    ReadPage(0, page);
  }
  TBootPage boot;
  std::memcpy(&boot, page.Data(), sizeof(boot));
  if (page.PageType() != ptBoot || page.DataLen() != sizeof(TBootPage) || boot.DBVersion != 1 ||
      boot.RootCatLen != kDirectoryRoots || boot.DeletedPagesPageNumber != kDeletedPagesPage ||
      boot.RootNodesPageNumber != kRootNodesPage || boot.FirstFreePage < kFirstDataPage) {
    Damaged(0, "nieprawidłowa strona rozruchowa");
  }
  FFirstFreePage = boot.FirstFreePage;
  FFirstFreePageChanged = false;
  LoadLists();
  FListsCurrent = true;
}

void TStorageTree::CheckFileLength() {
  // Every page below FirstFreePage has been written by the save that counted it (the boot page goes in
  // the same save), so a shorter file has lost pages: refused at the open, before any update is accepted
  // or a save grows the file to the claimed count. It runs after the boot page and the lists are read
  // (their walks are bounded by the pages that exist), so a looped list is told as such. The length is
  // the one the recovery's replay leaves (it writes the pages the log holds and grows the file to whole
  // blocks), judged before the replay writes anything.
  uint64_t size = FNodesFile->Size();
  {
    TReadGuard dirty(FDirtyPagesCS);
    if (!FLoggedPages.Empty()) {
      uint32_t top = 0;
      for (const auto& entry : FLoggedPages) top = std::max(top, entry.Number);
      size = std::max<uint64_t>(size, (uint64_t(top) + 1) * kStoragePageSize);
      size = (size + kStorageBlockSize - 1) / kStorageBlockSize * kStorageBlockSize;
    }
  }
  const uint64_t needed = uint64_t(FFirstFreePage.load()) * kStoragePageSize;
  if (size < needed) {
    Damaged(0, "plik jest za krótki: ma " + std::to_string(size) + " bajtów, a strona rozruchowa podaje " +
                   std::to_string(FFirstFreePage.load()) + " stron, czyli " + std::to_string(needed) + " bajtów");
  }
}

void TStorageTree::Recover() {
  // Invariant 2: everything the open can check is checked before it writes (the page file's mark, whether
  // the log belongs beside it, the log's pages, the boot page, the lists and the length as the replay
  // leaves them), so an open that is refused leaves both files as it found them.
  if (FNodesFile->Size() == 0) Damaged(0, "plik ma 0 bajtów, a powinien zawierać bazę danych");
  TStoragePage boot;
  FNodesFile->Read(0, boot.Bytes.data(), kStoragePageSize);
  // A page 0 that is no boot page is refused below (ReadBootPage) unless the log brings one: its mark is
  // not known, and the log is judged as beside a file of an earlier version.
  const bool markKnown = boot.PageType() == ptBoot;
  if (markKnown && !boot.ReadCheckpointMark(FPageFileMark))
    Damaged(0, "znacznik punktu kontrolnego nie zgadza się ze swoją sumą kontrolną");
  const bool pending = FLogFile->GetUnwrittenTransaction();
  bool held = false;
  if (pending) {
    // A save writes pages below FirstFreePage, which were in the file before it or are new, one image
    // each: so every page number lies within the file (or the boot page's bound) plus the number of images.
    uint32_t bootFirstFree = 0;
    if (markKnown) std::memcpy(&bootFirstFree, boot.Data() + 16, sizeof(bootFirstFree));
    const uint64_t base = std::max<uint64_t>(FNodesFile->Size() / kStoragePageSize, bootFirstFree);
    if (FLogFile->GenerationOpen()) {
      held = markKnown && PageFileHoldsGeneration();
      LoadFrames(base, held, bootFirstFree);
    } else {
      const uint64_t images = FLogFile->LogDataLen() / kStoragePageSize;
      const uint64_t limit = base + images;
      FLogFile->CheckPageImages(kStoragePageSize, uint32_t(std::min<uint64_t>(limit, UINT32_MAX)));
      CheckLogImages(FLogFile->LogData(), FLogFile->LogDataLen(), FLogFile->DataOffset());
      TWriteGuard dirty(FDirtyPagesCS);
      TStoragePage image;
      for (size_t pos = 0; pos < FLogFile->LogDataLen(); pos += kStoragePageSize) {
        std::memcpy(image.Bytes.data(), FLogFile->LogData() + pos, kStoragePageSize);
        FLoggedPages.Put(image.PageNumber(), image);
      }
    }
  }
  // The database as the replay leaves it, read through the log's pages (FLoggedPages) over the file.
  ReadBootPage();
  CheckFileLength();
  if (FPageFileMark.Database == 0) {
    // A file of an earlier version takes the identity the log names, or a new one, with its next mark.
    const TCheckpointMark* logBase = FLogFile->GenerationBase();
    FPageFileMark.Database = logBase != nullptr && logBase->Database != 0 ? logBase->Database : NewDatabaseIdentity();
  }
  // Only now the writes: the log's pages with the generation's mark (or, for the earlier forms, the mark
  // the page file holds), the page file synced, the log committed.
  if (held) {
    FLogFile->CommitTransaction();  // nothing to replay: the page file holds more than the frames left
  } else if (pending) {
    const TCheckpointMark mark = GenerationMark();
    WriteLoggedPages(FLogFile->GenerationOpen() ? &mark : nullptr);
  }
  // The generations begun from now on lie above the page file's (invariant 2).
  FLogFile->RaiseSalt(FPageFileMark.Salt);
}

std::string TStorageTree::FilesText() const {
  return "TStorageTree: dziennik \"" + FLogFileName + "\" i plik \"" + FNodesFileName + "\" ";
}

void TStorageTree::RefuseLog(const std::string& why) const {
  throw EStorageCorrupt(FilesText() + why + ".", FLogFileName, kLogHeaderSize);
}

bool TStorageTree::PageFileHoldsGeneration() const {
  const uint64_t salt = FLogFile->GenerationSalt();
  const TCheckpointMark* base = FLogFile->GenerationBase();  // nullptr: a log of form 3, which names none
  const TCheckpointMark& mark = FPageFileMark;
  if (base != nullptr && base->Database != 0 && mark.Database != 0 && base->Database != mark.Database) {
    RefuseLog("nie należą do jednej bazy danych: dziennik prowadzi baza " + IdentityText(base->Database) +
              ", a plik należy do bazy " + IdentityText(mark.Database));
  }
  if (mark.Salt != 0 && salt < mark.Salt) {
    // Salts only grow, and the log says pending only for a generation after the page file's checkpoint
    // or for that very one: an older log was not written beside this page file (copied at another time).
    RefuseLog("nie zostały zapisane razem: dziennik zawiera pokolenie " + std::to_string(salt) +
              ", starsze niż pokolenie " + std::to_string(mark.Salt) + ", którego punkt kontrolny zawiera plik");
  }
  // The checkpoint's frames pass in full (replayed again, writing what the page file holds), or more of
  // them (a commit that failed, then more saves: replayed); fewer: the next generation's first frame has
  // begun to overwrite them, which it does only after the checkpoint's page file sync returned.
  if (mark.Salt != 0 && salt == mark.Salt) return FLogFile->GenerationFrames() < mark.Frames;
  // A later generation continues the checkpoint its header names: the page file must hold that one (its
  // boot page is written first by the generation's own checkpoint, so it holds either).
  if (base != nullptr && (base->Salt != mark.Salt || base->Frames != mark.Frames)) {
    RefuseLog("nie zostały zapisane razem: pokolenie " + std::to_string(salt) +
              " w dzienniku zaczęło się od punktu kontrolnego pokolenia " + std::to_string(base->Salt) + " (" +
              std::to_string(base->Frames) + " ramek), a plik zawiera " +
              (mark.Salt == 0 ? std::string("stan sprzed wszystkich pokoleń")
                              : "punkt kontrolny pokolenia " + std::to_string(mark.Salt) + " (" +
                                    std::to_string(mark.Frames) + " ramek)"));
  }
  return false;
}

TCheckpointMark TStorageTree::GenerationMark() const {
  return TCheckpointMark{FLogFile->GenerationSalt(), FLogFile->GenerationFrames(), FPageFileMark.Database};
}

void TStorageTree::LoadFrames(uint64_t pageLimitBase, bool held, uint32_t heldFirstFree) {
  // Every frame decoded and checked as a transaction of the earlier forms is (a page once a frame, the
  // fixed pages' kinds, the data lengths), the page numbers against the file plus all the frames'
  // images; then the latest image of each page goes to FLoggedPages for the replay.
  // A frame's entry of changes applies them to the page's latest image in the frames before it.
  std::vector<uint8_t> images;
  std::vector<uint64_t> offsets;
  std::vector<size_t> frameStarts;
  std::unordered_map<uint32_t, size_t> latest;  // page number -> index of its latest image
  auto numberAt = [&](size_t i) {
    uint32_t number;
    std::memcpy(&number, images.data() + i * kStoragePageSize, sizeof(number));
    return number;
  };
  const TLogPageBase baseOf = [&](uint32_t number) -> const uint8_t* {
    const auto it = latest.find(number);
    return it != latest.end() ? images.data() + it->second * kStoragePageSize : nullptr;
  };
  for (size_t frame = 0; frame < FLogFile->FrameCount(); ++frame) {
    const size_t first = offsets.size();
    frameStarts.push_back(first);
    FLogFile->FrameImages(frame, kStoragePageSize, images, offsets, baseOf);
    for (size_t i = first; i < offsets.size(); ++i) latest[numberAt(i)] = i;
  }
  frameStarts.push_back(offsets.size());
  if (held) {
    // The page file holds the whole generation by its mark: its checkpoint wrote every page the frames
    // name, each carrying its own number, below the FirstFreePage of the boot page it wrote. A page that
    // is not there means the page file lost the checkpoint's pages (the mark reached the disk, they did
    // not) as the log lost its later frames: neither file holds those saves, and the open is refused
    // rather than go on without them.
    for (const auto& [number, index] : latest) {
      TStoragePage page;
      FNodesFile->Read(uint64_t(number) * kStoragePageSize, page.Bytes.data(), kStoragePageSize);
      if (number < heldFirstFree && page.PageNumber() == number && (number != 0 || page.PageType() == ptBoot)) continue;
      RefuseLog("nie zostały zapisane razem: znacznik pliku podaje, że plik zawiera całe pokolenie " +
                std::to_string(FLogFile->GenerationSalt()) + " (" + std::to_string(FPageFileMark.Frames) +
                " ramek, w dzienniku " + std::to_string(FLogFile->GenerationFrames()) + "), lecz brak w nim strony " +
                std::to_string(number) + ", którą to pokolenie zapisało: zapisy tego pokolenia zginęły");
    }
    return;
  }
  const uint64_t limit = pageLimitBase + offsets.size();
  for (size_t i = 0; i < offsets.size(); ++i) {
    const uint32_t number = numberAt(i);
    if (number >= limit) {
      throw EStorageCorrupt("TLogFile: damaged log file \"" + FLogFileName + "\" at offset " +
                                std::to_string(offsets[i]) + ": page number " + std::to_string(number) +
                                " out of range (limit " + std::to_string(limit) + ")",
                            FLogFileName, offsets[i]);
    }
  }
  for (size_t frame = 0; frame + 1 < frameStarts.size(); ++frame) {
    const size_t first = frameStarts[frame], end = frameStarts[frame + 1];
    CheckLogImages(images.data() + first * kStoragePageSize, (end - first) * kStoragePageSize, 0,
                   offsets.data() + first);
  }
  TWriteGuard dirty(FDirtyPagesCS);
  FLoggedPages.Reserve(latest.size());
  TStoragePage page;
  for (const auto& [number, index] : latest) {
    std::memcpy(page.Bytes.data(), images.data() + index * kStoragePageSize, kStoragePageSize);
    FLoggedPages.Put(number, page);
  }
}

void TStorageTree::CheckLogImages(const uint8_t* data, size_t len, uint32_t dataOffset,
                                  const uint64_t* offsets) const {
  std::vector<uint32_t> seen;
  seen.reserve(len / kStoragePageSize);
  for (size_t pos = 0; pos < len; pos += kStoragePageSize) {
    TStoragePage image;
    std::memcpy(image.Bytes.data(), data + pos, kStoragePageSize);
    const uint32_t n = image.PageNumber();
    const uint16_t type = image.PageType();
    // The fixed pages keep their kinds for the life of the file (docs/formats/page-file.md); boot pages
    // stand at 0 only.
    bool fits = n == 0                  ? type == ptBoot
                : n <= kDirectoryRoots  ? type == ptDirIndex || type == ptDirLeaf
                : n == kDeletedPagesPage ? type == ptFreeList
                : n == kRootNodesPage    ? type == ptGUIDList
                                         : type == ptDirIndex || type == ptDirLeaf || type == ptNodeRecord ||
                                               type == ptGUIDList || type == ptFreeList;
    std::string what;
    if (!fits) {
      what = "page " + std::to_string(n) + " of type " + std::to_string(type) + " cannot stand there";
    } else if (image.DataLen() > kStoragePageDataSize) {
      what = "page " + std::to_string(n) + " has data length " + std::to_string(image.DataLen());
    }
    seen.push_back(n);
    if (what.empty()) continue;
    const uint64_t offset = offsets != nullptr ? offsets[pos / kStoragePageSize] : dataOffset + pos;
    throw EStorageCorrupt("TLogFile: damaged log file \"" + FLogFileName + "\" at offset " +
                              std::to_string(offset) + ": " + what,
                          FLogFileName, offset);
  }
  std::sort(seen.begin(), seen.end());
  auto twice = std::adjacent_find(seen.begin(), seen.end());
  if (twice != seen.end()) {
    const uint64_t offset = offsets != nullptr ? offsets[0] : dataOffset;
    const std::string where = offsets != nullptr ? " in the frame at offset " + std::to_string(offset) : "";
    throw EStorageCorrupt("TLogFile: damaged log file \"" + FLogFileName + "\": page " + std::to_string(*twice) +
                              " stands twice" + where,
                          FLogFileName, offset);
  }
}

void TStorageTree::ReplayLog(const uint8_t* data, size_t len, const TCheckpointMark* mark) {
  if (len % kStoragePageSize != 0) throw OXNException("TPageSet.LoadPages: Invalid data len.");
  auto numberAt = [&](size_t pos) {
    uint32_t number;
    std::memcpy(&number, data + pos, sizeof(number));
    return number;
  };
  // The boot page goes out by itself, first, carrying the mark (invariant 2): the generation's, under
  // the same sync as its pages, or, for a transaction of the earlier forms, the one the page file holds.
  // The images come sorted, so a boot page among them is the first.
  const bool bootAmong = len != 0 && numberAt(0) == 0;
  const bool writeBoot = bootAmong || mark != nullptr;
  const size_t start = bootAmong ? kStoragePageSize : 0;
  TStoragePage boot;
  if (bootAmong) {
    std::memcpy(boot.Bytes.data(), data, kStoragePageSize);
  } else if (writeBoot) {
    FNodesFile->Read(0, boot.Bytes.data(), kStoragePageSize);
  }
  if (writeBoot) boot.SetCheckpointMark(mark != nullptr ? *mark : FPageFileMark);
  // Invariant 9: readers that missed before this point keep nothing they read from now on.
  for (TCleanShard& shard : FCleanShards) {
    TMutexLock clean(shard.CS);
    ++shard.Generation;
  }
  try {
    if (writeBoot) FNodesFile->Write(0, boot.Bytes.data(), kStoragePageSize);
    // Runs of ascending page numbers go out in one write, and so do two runs apart by at most
    // kReplayGapPages pages that the clean pages all hold: those go along as the clean pages hold them,
    // which is exactly what the file holds there (invariant 9), so the file gains nothing but this save's
    // images, in the same order of writes and syncs. A save of records scattered between directory pages
    // then costs a few writes rather than one for every record.
    std::vector<uint8_t> run;
    for (size_t pos = start; pos < len;) {
      const uint32_t first = numberAt(pos);
      size_t end = pos + kStoragePageSize;
      uint32_t next = first + 1;
      for (; end < len && numberAt(end) == next; end += kStoragePageSize) ++next;
      if (end >= len || numberAt(end) <= next || numberAt(end) - next > kReplayGapPages) {
        FNodesFile->Write(uint64_t(first) * kStoragePageSize, data + pos, end - pos);
        pos = end;
        continue;
      }
      run.assign(data + pos, data + end);
      while (end < len && run.size() < kReplayWriteBytes) {
        const uint32_t number = numberAt(end);
        if (number != next) {
          if (number < next || number - next > kReplayGapPages) break;
          const size_t before = run.size();
          run.resize(before + size_t(number - next) * kStoragePageSize);
          if (!CopyCleanPages(next, number, run.data() + before)) {
            run.resize(before);
            break;
          }
          next = number;
        }
        run.insert(run.end(), data + end, data + end + kStoragePageSize);
        end += kStoragePageSize;
        ++next;
      }
      FNodesFile->Write(uint64_t(first) * kStoragePageSize, run.data(), run.size());
      pos = end;
    }
    FNodesFile->Sync();
  } catch (...) {
    // Some pages may have reached the file: what the set holds of them is not known to match it.
    DropCleanPages();
    throw;
  }
  if (mark != nullptr) FPageFileMark = *mark;
  for (TCleanShard& shard : FCleanShards) {
    TMutexLock clean(shard.CS);
    ++shard.Generation;
  }
  // Shard by shard, each one's images in the order they come, under one hold of its lock; the boot page
  // as it was written.
  std::array<std::vector<const uint8_t*>, kCleanShards> byShard;
  if (writeBoot) byShard[0].push_back(boot.Bytes.data());
  for (size_t pos = start; pos < len; pos += kStoragePageSize) byShard[numberAt(pos) % kCleanShards].push_back(data + pos);
  for (size_t index = 0; index < kCleanShards; ++index) {
    if (byShard[index].empty()) continue;
    TCleanShard& shard = FCleanShards[index];
    TMutexLock clean(shard.CS);
    for (const uint8_t* bytes : byShard[index]) {
      TStoragePage image;
      std::memcpy(image.Bytes.data(), bytes, kStoragePageSize);
      if (KeepsClean(image.PageType(), shard.Pages.Size())) {
        shard.Pages.Put(image.PageNumber(), image);
      } else {
        shard.Pages.Erase(image.PageNumber());
      }
    }
  }
  FLogFile->CommitTransaction();
}

// ---- Reading pages -----------------------------------------------------------------------------------------

bool TStorageTree::InUpdate() const {
  return FUpdateInProgress.load() && FUpdatingThread == std::this_thread::get_id();
}

std::string TStorageTree::DamageText(uint32_t pageNumber, const std::string& what) const {
  return "TStorageTree: plik " + FNodesFileName + " jest uszkodzony (strona " + std::to_string(pageNumber) +
         "): " + what + ".";
}

void TStorageTree::Damaged(uint32_t pageNumber, const std::string& what) const {
  throw EStorageCorrupt(DamageText(pageNumber, what), FNodesFileName, uint64_t(pageNumber) * kStoragePageSize);
}

std::string TStorageTree::PageInUse(uint32_t pageNumber) {
  TStoragePage page;
  {
    TReadGuard dirty(FDirtyPagesCS);
    ReadPage(pageNumber, page);
  }
  switch (page.PageType()) {
    case ptBoot:
    case ptDirIndex:
    case ptDirLeaf:
    case ptFreeList:
      return "strona typu " + std::to_string(page.PageType());
    case ptNodeRecord: {
      if (page.DataLen() < kNodeHeaderSize + 1 || page.DataLen() > kStoragePageDataSize) return "";
      TStoredNodeHeader header = TStoredNodeHeader::Read(page.Data());
      if (header.ID.IsEmpty() || GetNodeDirEntry(header.ID).PageNumber != pageNumber) return "";
      return "rekord węzła " + GUIDToString(header.ID);
    }
    default:
      return "";
  }
}

void TStorageTree::ReadPage(uint32_t pageNumber, TStoragePage& page) {
  if (InUpdate()) {
    const TStoragePage* found = FDirLog.Find(pageNumber);
    if (found != nullptr || (found = FLog.Find(pageNumber)) != nullptr) {
      page = *found;
      return;
    }
  }
  uint64_t generation;
  const TStoragePage* found = FDirtyPages.Find(pageNumber);
  if (found != nullptr || (found = FLoggedPages.Find(pageNumber)) != nullptr) {
    page = *found;
    return;
  }
  TCleanShard& shard = CleanShard(pageNumber);
  {
    TMutexLock clean(shard.CS);
    found = shard.Pages.Find(pageNumber);
    if (found != nullptr) {
      page = *found;
      return;
    }
    generation = shard.Generation;
  }
  FNodesFile->Read(uint64_t(pageNumber) * kStoragePageSize, page.Bytes.data(), kStoragePageSize);
  // A damaged page (another number) is not kept: every read of it reports the damage again.
  if (!KeepsClean(page.PageType(), 0) || page.PageNumber() != pageNumber) return;
  TMutexLock clean(shard.CS);
  if (shard.Generation != generation) return;  // a replay began meanwhile: the image may be older
  if (shard.Pages.Size() >= kCleanPagesLimit) {
    shard.Pages.Clear();
    ++shard.Generation;
  }
  if (KeepsClean(page.PageType(), shard.Pages.Size()) && shard.Pages.Find(pageNumber) == nullptr)
    shard.Pages.Put(pageNumber, page);
}

void TStorageTree::PrefetchPage(uint32_t pageNumber, bool placesOnly) {
  TCleanShard& shard = CleanShard(pageNumber);
  if (placesOnly) {
    FDirtyPages.PrefetchSlot(pageNumber);
    FLoggedPages.PrefetchSlot(pageNumber);
    TMutexLock clean(shard.CS);
    shard.Pages.PrefetchSlot(pageNumber);
    return;
  }
  if (FDirtyPages.Prefetch(pageNumber) || FLoggedPages.Prefetch(pageNumber)) return;
  TMutexLock clean(shard.CS);
  shard.Pages.Prefetch(pageNumber);
}

bool TStorageTree::CopyCleanPages(uint32_t first, uint32_t end, uint8_t* out) {
  for (uint32_t number = first; number != end; ++number, out += kStoragePageSize) {
    TCleanShard& shard = CleanShard(number);
    TMutexLock clean(shard.CS);
    const TStoragePage* page = shard.Pages.Find(number);
    if (page == nullptr || page->PageNumber() != number) return false;
    std::memcpy(out, page->Bytes.data(), kStoragePageSize);
  }
  return true;
}

bool TStorageTree::KeepsClean(uint16_t type, size_t size) {
  if (size >= kCleanPagesLimit) return false;
  if (type == ptNodeRecord) return size < kCleanRecordsBound;
  return type == ptBoot || type == ptDirIndex || type == ptDirLeaf || type == ptGUIDList || type == ptFreeList;
}

void TStorageTree::DropCleanPages() {
  for (TCleanShard& shard : FCleanShards) {
    TMutexLock clean(shard.CS);
    shard.Pages.Clear();
    ++shard.Generation;
  }
}

void TStorageTree::ReadCheckedPage(uint32_t pageNumber, TStoragePage& page, uint16_t type1, uint16_t type2) {
  TReadGuard dirty(FDirtyPagesCS);
  ReadCheckedPageHeld(pageNumber, page, type1, type2);
}

void TStorageTree::ReadCheckedPageHeld(uint32_t pageNumber, TStoragePage& page, uint16_t type1, uint16_t type2) {
  if (pageNumber == 0 || pageNumber >= FFirstFreePage) Damaged(pageNumber, "numer strony poza plikiem");
  ReadPage(pageNumber, page);
  if (page.PageNumber() != pageNumber) Damaged(pageNumber, "strona nosi inny numer");
  if (page.DataLen() > kStoragePageDataSize) Damaged(pageNumber, "nieprawidłowa długość danych");
  if (type1 != 0 && page.PageType() != type1 && (type2 == 0 || page.PageType() != type2)) {
    Damaged(pageNumber, "nieoczekiwany typ strony " + std::to_string(page.PageType()));
  }
}

uint64_t TStorageTree::ChainBoundHeld() {
  // A chain without a loop visits each page once, and every page it can visit lies in the file or in the
  // working sets: that bounds it even where a damaged boot page claims billions of pages.
  uint64_t existing = FNodesFile->Size() / kStoragePageSize + FDirtyPages.Size() + FLoggedPages.Size();
  if (InUpdate()) existing += FLog.Size() + FDirLog.Size();
  return std::min<uint64_t>(FFirstFreePage, existing);
}

uint64_t TStorageTree::ChainBound() {
  TReadGuard dirty(FDirtyPagesCS);
  return ChainBoundHeld();
}

std::vector<uint8_t> TStorageTree::ReadChain(uint32_t firstPage, uint16_t pageType) {
  // One read lock over the whole chain, so that a commit cannot land between its pages.
  TReadGuard guard(FDirtyPagesCS);
  return ReadChainHeld(firstPage, pageType);
}

std::vector<uint8_t> TStorageTree::ReadChainHeld(uint32_t firstPage, uint16_t pageType) {
  std::vector<uint8_t> data;
  TStoragePage page;
  const uint64_t limit = ChainBoundHeld();
  uint32_t number = firstPage;
  for (uint64_t steps = 0; number != 0; ++steps) {
    if (steps > limit) Damaged(firstPage, "łańcuch stron zapętlony");
    ReadCheckedPageHeld(number, page, pageType);
    data.insert(data.end(), page.Data(), page.Data() + page.DataLen());
    number = page.NextPage();
  }
  return data;
}

// ---- Lists -------------------------------------------------------------------------------------------------

void TStorageTree::LoadLists() {
  std::vector<uint8_t> data = ReadChain(kDeletedPagesPage, ptFreeList);
  if (data.size() % sizeof(uint32_t) != 0) Damaged(kDeletedPagesPage, "nieprawidłowa długość listy");
  FDeletedPages.resize(data.size() / sizeof(uint32_t));
  if (!data.empty()) std::memcpy(FDeletedPages.data(), data.data(), data.size());
  for (uint32_t n : FDeletedPages) {
    if (n < kFirstDataPage || n >= FFirstFreePage) Damaged(kDeletedPagesPage, "wolna strona poza plikiem");
  }
  data = ReadChain(kRootNodesPage, ptGUIDList);
  if (data.size() % sizeof(TGUID) != 0) Damaged(kRootNodesPage, "nieprawidłowa długość listy");
  FRootNodes.resize(data.size() / sizeof(TGUID));
  if (!data.empty()) std::memcpy(static_cast<void*>(FRootNodes.data()), data.data(), data.size());
  FDeletedPagesChanged = false;
  FRootNodesChanged = false;
}

std::vector<TGUID> TStorageTree::RootNodes() {
  // The list and the directory under one hold of both, so that no commit falls between them.
  TReadGuard dir(FDirPagesCS);
  TReadGuard dirty(FDirtyPagesCS);
  std::vector<uint8_t> data = ReadChain(kRootNodesPage, ptGUIDList);
  if (data.size() % sizeof(TGUID) != 0) Damaged(kRootNodesPage, "nieprawidłowa długość listy");
  std::vector<TGUID> ids(data.size() / sizeof(TGUID));
  if (!ids.empty()) std::memcpy(static_cast<void*>(ids.data()), data.data(), ids.size() * sizeof(TGUID));
  for (const TGUID& id : ids) {
    if (!Exists(id)) Damaged(kRootNodesPage, "korzeń " + GUIDToString(id) + " nie prowadzi do węzła");
  }
  return ids;
}

std::vector<uint32_t> TStorageTree::DeletedPages() {
  std::vector<uint8_t> data = ReadChain(kDeletedPagesPage, ptFreeList);
  std::vector<uint32_t> pages(data.size() / sizeof(uint32_t));
  if (!pages.empty()) std::memcpy(pages.data(), data.data(), pages.size() * sizeof(uint32_t));
  return pages;
}

// ---- The update's end -------------------------------------------------------------------------------------

void TStorageTree::UpdateEnded() {
  FUpdatePagesCount = 0;
  FUpdateInProgress = false;
  FApplyUpdatesCS.unlock();
  ++FUpdatesEnded;
  // Only a saver that found a save due during the update waits for this. Taking its mutex orders the
  // wake-up after its check of the condition, so the wake-up is not lost.
  if (FSaverWaitsForUpdate.load()) {
    { TMutexLock lock(FSaverMutex); }
    FSaverCV.notify_all();
  }
}

// ---- Saving ------------------------------------------------------------------------------------------------

size_t TStorageTree::DirtyPagesCount() {
  TReadGuard guard(FDirtyPagesCS);
  return FDirtyPages.Size();
}

size_t TStorageTree::LoggedPagesCount() {
  TReadGuard guard(FDirtyPagesCS);
  return FLoggedPages.Size();
}

void TStorageTree::SaveFailedWith(const std::exception& e) {
  FSaveFailed = true;
  if (FServerTree != nullptr) FServerTree->SaveStateChanged(e.what());
}

void TStorageTree::Save() {
  TMutexLock save(FSaveCS);
  try {
    SaveLocked();
    if (FSaveFailed.exchange(false) && FServerTree != nullptr) FServerTree->SaveStateChanged(std::string());
  } catch (const std::exception& e) {
    SaveFailedWith(e);
    throw;
  }
}

void TStorageTree::Checkpoint() {
  TMutexLock save(FSaveCS);
  CheckpointOrFail();
}

void TStorageTree::CheckpointOrFail() {
  try {
    CheckpointLocked();
  } catch (const std::exception& e) {
    SaveFailedWith(e);
    throw;
  }
}

void TStorageTree::SaveLocked() {
  // A transaction left pending by a failed save is finished first: its data must not be overwritten
  // while the log still says it is to be replayed (TLogFile refuses that too).
  if (FLogFile->GetUnwrittenTransaction() && !FLogFile->GenerationOpen()) {
    ReplayLog(FPendingLogData.data(), FPendingLogData.size());
    FPendingLogData.clear();
  }
  const uint64_t bound = FCheckpointBytes.load();
  // A snapshot of the committed pages; commits may go on while the snapshot is written. The images are
  // made in the buffer a failed replay is retried from, which keeps its room from save to save, so a save
  // neither allocates them anew nor copies them again.
  TPageImages& images = FPendingLogData;
  std::vector<uint32_t> numbers;  // of the images, ascending
  std::vector<uint32_t> placeOf;  // the place among them of the table's entry I at the snapshot
  uint64_t snapshotCommits;
  // Each image's page as the open generation's frames hold it (nullptr where they do not): its frame
  // entry may then be the changes to it. FLoggedPages changes only under FSaveCS, held here, so the
  // addresses stay good after the read hold.
  std::vector<const uint8_t*> bases;
  const bool generationOpen = FLogFile->GenerationOpen();
  {
    TReadGuard guard(FDirtyPagesCS);
    snapshotCommits = FDirtyCommits;
    images.clear();
    if (!FDirtyPages.Empty()) {
      // Straight from the table's array, not through its index: a second's pages are far more than the
      // processor's caches hold.
      std::vector<std::pair<uint32_t, uint32_t>> byNumber;  // page number, entry
      byNumber.reserve(FDirtyPages.Size());
      uint32_t index = 0;
      for (const auto& entry : FDirtyPages) byNumber.emplace_back(entry.Number, index++);
      // Often in order already: the pages of an update of many records come in the order of the records.
      if (!std::is_sorted(byNumber.begin(), byNumber.end())) std::sort(byNumber.begin(), byNumber.end());
      images.resize(byNumber.size() * kStoragePageSize);
      numbers.reserve(byNumber.size());
      placeOf.resize(byNumber.size());
      const auto first = FDirtyPages.begin();
      for (size_t i = 0; i < byNumber.size(); ++i) {
        std::memcpy(images.data() + i * kStoragePageSize, first[byNumber[i].second].Page.Bytes.data(),
                    kStoragePageSize);
        numbers.push_back(byNumber[i].first);
        placeOf[byNumber[i].second] = uint32_t(i);
      }
      if (generationOpen && !FLoggedPages.Empty()) {
        bases.resize(numbers.size());
        constexpr size_t kAhead = 16;  // the index's places a few look-ups ahead are fetched meanwhile
        for (size_t i = 0; i < numbers.size(); ++i) {
          if (i + kAhead < numbers.size()) FLoggedPages.PrefetchSlot(numbers[i + kAhead]);
          const TStoragePage* logged = FLoggedPages.Find(numbers[i]);
          bases[i] = logged != nullptr ? logged->Bytes.data() : nullptr;
        }
      }
    }
  }
  // The pages whose image in FDirtyPages is still the one written leave it. The images are sorted by page
  // number. EraseIf asks entry by entry in the table's order, which stays the snapshot's unless commits
  // moved entries meanwhile: an entry found at its snapshot index with the same number has its image at
  // the place noted, any other is sought. The lambda reads the images through a plain pointer: it runs
  // here, under FSaveCS, which the analysis cannot see inside it.
  const uint8_t* const imageBytes = images.data();
  size_t asked = 0;
  auto written = [&](const TStoragePageTable::TEntry& entry) {
    const size_t at = asked++;
    size_t place;
    if (at < placeOf.size() && numbers[placeOf[at]] == entry.Number) {
      place = placeOf[at];
    } else {
      auto it = std::lower_bound(numbers.begin(), numbers.end(), entry.Number);
      if (it == numbers.end() || *it != entry.Number) return false;
      place = size_t(it - numbers.begin());
    }
    return std::memcmp(entry.Page.Bytes.data(), imageBytes + place * kStoragePageSize, kStoragePageSize) == 0;
  };
  // With no salt left for a new generation (invariant F4), the saves take the checked form too.
  if ((bound == 0 || !FLogFile->CanBeginGeneration()) && !FLogFile->GenerationOpen()) {
    if (images.empty()) return;
    // Invariant 2, bound 0: the data and the header saying pending durable together (one sync, the
    // header checked against the data at open), then the page file synced, then committed (VXFiles.h,
    // invariant 0).
    FLogFile->WriteCheckedTransaction(images.data(), static_cast<uint32_t>(images.size()));
    FLogMemoryUsed = FLogFile->GetMemoryUsed();
    ReplayLog(images.data(), images.size());
    // Pages a newer commit changed meanwhile stay dirty.
    TWriteGuard guard(FDirtyPagesCS);
    FDirtyPages.EraseIf(written);
    images.clear();  // the transaction is committed: nothing is left to retry
    return;
  }
  if (!images.empty()) {
    bool loggedEmpty;
    {
      TReadGuard guard(FDirtyPagesCS);
      loggedEmpty = FLoggedPages.Empty();
    }
    // Invariant 2: one frame, one sync. The frame's head is filled in by the log.
    FFrame.assign(kLogFrameHeaderSize, 0);
    EncodeLogPages(images.data(), numbers.size(), kStoragePageSize, FFrame, bases.empty() ? nullptr : bases.data());
    FLogFile->AppendFrame(FFrame.data(), FFrame.size(), FPageFileMark);
    FLogMemoryUsed = FLogFile->GetMemoryUsed();
    // Invariant 5: every image the frame holds goes to FLoggedPages; a page a newer commit changed
    // meanwhile keeps that image in FDirtyPages.
    auto logged = [&] {
      TWriteGuard guard(FDirtyPagesCS);
      if (FDirtyCommits == snapshotCommits) {
        // No commit since the snapshot: the unsaved pages are the frame's images. The smaller table goes
        // into the larger, and the tables trade places when the unsaved one was the larger (the emptied
        // one keeps its room): a save of the same pages as the last one then probes them, not copies them.
        if (FDirtyPages.Size() >= FLoggedPages.Size()) {
          FDirtyPages.Reserve(FDirtyPages.Size() + FLoggedPages.Size());
          for (const auto& entry : FLoggedPages)
            if (FDirtyPages.Find(entry.Number) == nullptr) FDirtyPages.Put(entry.Number, entry.Page);
          std::swap(FDirtyPages, FLoggedPages);
        } else {
          FLoggedPages.Reserve(FLoggedPages.Size() + FDirtyPages.Size());
          for (const auto& entry : FDirtyPages) FLoggedPages.Put(entry.Number, entry.Page);
        }
        FDirtyPages.Clear();
        return;
      }
      FDirtyPages.EraseIf(written);
      FLoggedPages.Reserve(FLoggedPages.Size() + numbers.size());
      TStoragePage page;
      for (size_t i = 0; i < numbers.size(); ++i) {
        std::memcpy(page.Bytes.data(), imageBytes + i * kStoragePageSize, kStoragePageSize);
        FLoggedPages.Put(numbers[i], page);
      }
    };
    if (loggedEmpty && FLogFile->GenerationBytes() >= bound) {
      // A frame that begins a generation and passes the bound alone (a save of many pages): its images,
      // sorted as they are, are the checkpoint's, so they go to the page file straight away rather than
      // through FLoggedPages.
      try {
        const TCheckpointMark mark = GenerationMark();
        ReplayLog(images.data(), images.size(), &mark);
      } catch (...) {
        logged();  // the log holds them: the next save's checkpoint writes them
        FCheckpointDue = true;
        images.clear();
        throw;
      }
      TWriteGuard guard(FDirtyPagesCS);
      FDirtyPages.EraseIf(written);
      images.clear();
      FCheckpointDue = false;
      return;
    }
    logged();
  }
  images.clear();
  // The bound holds for the log's bytes and for the images kept in memory alike: frames of changes can
  // name many more pages than their bytes would hold whole.
  size_t loggedBytes;
  {
    TReadGuard guard(FDirtyPagesCS);
    loggedBytes = FLoggedPages.Size() * kStoragePageSize;
  }
  if (FLogFile->GenerationOpen() &&
      (FCheckpointDue || FLogFile->GenerationBytes() >= bound || loggedBytes >= bound))
    CheckpointLocked();
}

void TStorageTree::CheckpointLocked() {
  if (!FLogFile->GenerationOpen()) return;
  FCheckpointDue = true;
  const TCheckpointMark mark = GenerationMark();
  WriteLoggedPages(&mark);
  FCheckpointDue = false;
}

void TStorageTree::WriteLoggedPages(const TCheckpointMark* mark) {
  // The pages the log holds, in page order, through the replay (runs of pages, gaps from the clean
  // pages, the clean pages updated): FLoggedPages changes only under FSaveCS, which this holds, so the
  // snapshot is all of it until the end. The buffer is the one the saves use (no transaction of the
  // earlier forms is pending while a generation is open, and at open no save has run).
  TPageImages& images = FPendingLogData;
  {
    TReadGuard guard(FDirtyPagesCS);
    std::vector<std::pair<uint32_t, const TStoragePage*>> byNumber;
    byNumber.reserve(FLoggedPages.Size());
    for (const auto& entry : FLoggedPages) byNumber.emplace_back(entry.Number, &entry.Page);
    std::sort(byNumber.begin(), byNumber.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    images.resize(byNumber.size() * kStoragePageSize);
    for (size_t i = 0; i < byNumber.size(); ++i)
      std::memcpy(images.data() + i * kStoragePageSize, byNumber[i].second->Bytes.data(), kStoragePageSize);
  }
  try {
    ReplayLog(images.data(), images.size(), mark);
  } catch (...) {
    images.clear();
    throw;
  }
  images.clear();
  FLogMemoryUsed = FLogFile->GetMemoryUsed();
  TWriteGuard guard(FDirtyPagesCS);
  FLoggedPages.Clear();
}

void TStorageTree::CreateBackup(const std::string& fileName) {
  // The saver skips its ticks meanwhile rather than queue behind the backup on FSaveCS.
  FBackupInProgress = true;
  struct TBackupEnd {
    std::atomic<bool>& Flag;
    ~TBackupEnd() { Flag = false; }
  } backupEnd{FBackupInProgress};
  TMutexLock save(FSaveCS);
  CheckpointOrFail();  // the backup reads the page file
  TFileStream file(fileName, TFileMode::fmCreate);
  TZCompressionStream zip(file, 1);
  std::vector<uint8_t> piece(kStorageBlockSize);
  uint64_t size = FNodesFile->Size();
  for (uint64_t pos = 0; pos < size; pos += piece.size()) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), size - pos));
    FNodesFile->Read(pos, piece.data(), n);
    zip.Write(piece.data(), n);
  }
  zip.Finish();
}

// ---- The saver ---------------------------------------------------------------------------------------------

void TStorageTree::StartSaver() {
  {
    TMutexLock lock(FSaverMutex);
    FSaverStop = false;
  }
  FSaverThread = std::thread([this] { SaverLoop(); });
}

void TStorageTree::StopSaver() {
  {
    TMutexLock lock(FSaverMutex);
    FSaverStop = true;
  }
  FSaverCV.notify_all();
  if (FSaverThread.joinable()) FSaverThread.join();
}

void TStorageTree::SetSaveInterval(uint32_t ms) {
  {
    TMutexLock lock(FSaverMutex);
    FSaveInterval = ms;
  }
  FSaverCV.notify_all();
}

void TStorageTree::SaverLoop() {
  // Ticks of kSaverTick add up the time since the last save; once that time has reached the interval, a
  // save runs when neither an update nor a backup is in progress (after the update that is in progress,
  // at the next tick after a backup), so updates that follow each other closely are saved together, at
  // most once an interval. The waits are loops on the mutex the analysis sees held.
  TMutexLock lock(FSaverMutex);
  uint32_t sinceSave = 0;
  while (!FSaverStop) {
    if (FSaveInterval == 0) {
      while (!FSaverStop && FSaveInterval == 0) FSaverCV.wait(lock.Native());
      sinceSave = 0;
      continue;
    }
    // A wake-up that stops saving (interval 0) ends the tick: a save already waiting does not run.
    const auto tickEnd = std::chrono::steady_clock::now() + kSaverTick;
    while (!FSaverStop && FSaveInterval != 0 &&
           FSaverCV.wait_until(lock.Native(), tickEnd) != std::cv_status::timeout) {
    }
    if (FSaverStop) break;
    if (FSaveInterval == 0) continue;
    sinceSave += uint32_t(kSaverTick.count());
    if (sinceSave < FSaveInterval || FBackupInProgress.load()) continue;
    if (FUpdateInProgress.load()) {
      // Waiting for the end of this very update rather than for a tick that falls between two updates:
      // updates that follow each other without a pause would otherwise put the save off for as long as
      // they go on, with every page they commit unsaved. The save runs beside the next update, as saves
      // do (it writes committed pages only).
      const uint64_t ended = FUpdatesEnded.load();
      FSaverWaitsForUpdate = true;
      const auto waitEnd = std::chrono::steady_clock::now() + kSaverTick;
      while (!FSaverStop && FUpdatesEnded.load() == ended && FUpdateInProgress.load() &&
             FSaverCV.wait_until(lock.Native(), waitEnd) != std::cv_status::timeout) {
      }
      FSaverWaitsForUpdate = false;
      if (FSaverStop) break;
      if (FSaveInterval == 0) continue;
      if (FUpdatesEnded.load() == ended && FUpdateInProgress.load()) continue;  // a long update: wait on
    }
    sinceSave = 0;
    lock.Unlock();
    try {
      Save();
      FSaveWarning.Clear();
    } catch (const std::exception& e) {
      // Save reported it to the host and keeps the pages dirty; the next interval retries (invariant 5).
      // The warnings channel hears of each failure once, not at every retry.
      FSaveWarning.Report("TStorageTree.Save", FNodesFileName + ": " + e.what());
    }
    lock.Lock();
  }
}

}  // namespace kv
