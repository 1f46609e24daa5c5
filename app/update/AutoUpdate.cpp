/*
 * Runs the update engine: fetching and checking the signed manifest, comparing it with the local
 * files, downloading the chosen files and handing the release to the external updater.
 * OpenUpdateServer gets the manifest through FetchManifest, falling back to Url2 and Url3, then
 * Compare fills FRemoteFiles and FModifiedFiles, which UpdateAvailable, GetUpdateSize and
 * RestartNeeded read. PerformUpdate downloads each selected file through DownloadOne with retries,
 * then ApplyUpdate unpacks the archives, writes the removal list and may launch the updater;
 * PerformRestart launches it later when a file needs a restart. Each HTTP client is published
 * under FClientLock so AbortUpdate can stop it from another thread. StartBackground runs the check
 * or the update on a thread and reports back through the dispatcher.
 */
#include "app/update/AutoUpdate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "app/update/InstallJournal.h"
#include "core/Formats.h"
#include "core/Text.h"
#include "core/Warnings.h"

namespace kv {

namespace {

constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 as a TDateTime

// The engine's own failure of one file, turned into the retry question.
class EDownloadError : public Exception {
 public:
  using Exception::Exception;
};

// A case-insensitive ".7z" suffix with at least one character before it: "a.7Z" counts, ".7z"
// alone does not.
bool EndsWith7z(const std::string& name) {
  return name.size() > 3 && UpperCaseAscii(name.substr(name.size() - 3)) == ".7Z";
}

std::vector<uint8_t> Bytes(TMemoryStream& stream) { return stream.TakeBytes(); }

}  // namespace

namespace {

std::string WithCause(std::string text, const std::string& cause) {
  if (!cause.empty()) text += "\r\n\r\n" + std::string(kCauseText) + PrintableText(cause);
  return text;
}

// The newest date of the manifest's entries (0 for none).
TDateTime NewestDate(const TAUFile& manifest) {
  TDateTime newest = 0;
  for (int i = 0; i < manifest.FileCount(); ++i) newest = std::max(newest, manifest.GetFile(i).ModificationDate);
  return newest;
}

}  // namespace

std::string ManifestRetryText(const std::string& cause) { return WithCause(kManifestRetryText, cause); }

std::string FileRetryText(const std::string& name7z, const std::string& cause) {
  return WithCause("Wystąpił błąd w czasie pobierania pliku \"" + name7z +
                       "\"\r\nNajczęściej przyczyną takiego błędu jest zablokowanie pobierania pliku przez program "
                       "antywirusowy lub firewall.\r\nCzy ponowić próbę?",
                   cause);
}

// Bytes shown as kilobytes with two decimals: 1536 gives 1.50.
std::string SizeKB(int64_t bytes) { return FloatToStrF(static_cast<double>(bytes) / 1024.0, TFloatFormat::ffFixed, 15, 2); }

TDateTime FileLocalDate(const std::string& fileName) {
  struct stat st {};
  // Returns 0 when the file cannot be stat'ed, which Compare treats as no local copy.
  if (::stat(fileName.c_str(), &st) != 0) return 0;
  struct tm local {};
  const time_t seconds = st.st_mtim.tv_sec;
  localtime_r(&seconds, &local);
  // The local wall-clock time: the UTC seconds moved by the zone's offset at that moment.
  const double localSeconds = static_cast<double>(seconds) + static_cast<double>(local.tm_gmtoff) +
                              static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
  // Example: with tm_gmtoff 3600, a file modified at Unix second 0 gives 25569 + 3600/86400, about
  // 25569.0417.
  return kUnixEpochDays + localSeconds / 86400.0;
}

// The inverse of FileLocalDate. gmtime_r only splits the local seconds into fields; mktime then
// reads those fields as local time, applying the zone offset backwards.
void SetFileLocalDate(const std::string& fileName, TDateTime localDate) {
  const double localSeconds = (localDate - kUnixEpochDays) * 86400.0;
  const double whole = std::floor(localSeconds);
  // Resolve the wall-clock time through the zone rules (mktime decides daylight saving itself).
  const time_t asIfUtc = static_cast<time_t>(whole);
  struct tm parts {};
  gmtime_r(&asIfUtc, &parts);
  parts.tm_isdst = -1;
  const time_t utc = mktime(&parts);
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = utc;
  // The fraction is rounded to whole milliseconds and scaled to nanoseconds. A value such as
  // 0.9996 s rounds to 1000 ms, which tv_nsec cannot hold, so it is clamped to 999 ms.
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(std::llround((localSeconds - whole) * 1000.0)) * 1000000L;
  if (times[0].tv_nsec >= 1000000000L) times[0].tv_nsec = times[1].tv_nsec = 999000000L;
  // With AT_SYMLINK_NOFOLLOW a link gets its own date set; its target is left alone.
  if (::utimensat(AT_FDCWD, fileName.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    throw EOSError("Cannot set the date of \"" + fileName + "\".", errno);
}

TAutoupdate::TAutoupdate(TAutoupdateServices services, std::string localPath, std::string downloadFolder,
                         std::string publicKeyHex)
    : FServices(std::move(services)),
      FLocalPath(std::move(localPath)),
      FDownloadFolder(std::move(downloadFolder)),
      FPublicKey(std::move(publicKeyHex)) {
  // The trailing slash lets DownloadPath join inside the folder; PrepareDownloadFolder strips it
  // again.
  if (FDownloadFolder.empty() || FDownloadFolder.back() != '/') FDownloadFolder += '/';
  PrepareDownloadFolder();
}

void TAutoupdate::PrepareDownloadFolder() const {
  // The download folder belongs to this user alone; it is looked at itself, never through a link.
  const std::string folder = FDownloadFolder.substr(0, FDownloadFolder.size() - 1);
  // An existing folder is accepted here, and lstat then requires it to be a real directory owned
  // by the effective user rather than a link.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw EOSError("Nie można utworzyć folderu pobierania aktualizacji \"" + folder + "\": " + std::strerror(errno),
                   errno);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    throw EOSError(kDownloadFolderError + PrintableText(folder), EPERM);
  ::chmod(folder.c_str(), 0700);
}

TAutoupdate::~TAutoupdate() {
  *FAlive = false;
  OnThreadedUpdateCheckDone = OnThreadedUpdateNeedRestart = OnThreadedUpdateDone = nullptr;
  FStopping = true;
  AbortUpdate();
  // The background thread never waits for the GUI thread (its report is queued), so this ends.
  if (FThread.joinable()) FThread.join();
}

void TAutoupdate::Fire(const std::function<void()>& event) const {
  // Events are skipped during a background run, so no handler runs off the GUI thread.
  if (!FBackground && event) event();
}

void TAutoupdate::ThreadedUpdateCheck() { StartBackground(false); }

void TAutoupdate::ThreadedUpdate() { StartBackground(true); }

void TAutoupdate::StartBackground(bool update) {
  // FThread stays joinable until EndBackground joins it, so a second start before the report
  // arrives throws.
  if (FThread.joinable()) throw Exception("A background update check is running already.");
  if (!FServices.Dispatch) throw Exception("The update engine has no dispatcher for background work.");
  FBackground = true;
  // The thread and its report hold their own copy of the flag pointer, so the flag outlives the
  // engine.
  std::shared_ptr<std::atomic<bool>> alive = FAlive;
  FThread = std::thread([this, update, alive] {
    try {
      OpenUpdateServer(true);
      // A background update downloads only after a successful open, and optional files count as
      // available here.
      if (update && !Aborting() && UpdateAvailable(false)) PerformUpdate(true);
    } catch (const std::exception&) {
      UpdateDone = false;  // a background failure is silent: no restart is offered
    }
    if (FStopping) return;
    const bool needRestart = update && UpdateDone && RestartNeeded();
    FServices.Dispatch([this, alive, update, needRestart] {
      // The report runs wherever Dispatch sends it; the alive flag skips it when the engine has
      // since been destroyed.
      if (*alive) EndBackground(update, needRestart);
    });
  });
}

void TAutoupdate::EndBackground(bool update, bool needRestart) {
  // The thread queued this report as its last step: the join is brief.
  if (FThread.joinable()) FThread.join();
  FBackground = false;
  if (!update) {
    if (OnThreadedUpdateCheckDone) OnThreadedUpdateCheckDone();
    return;
  }
  if (needRestart && OnThreadedUpdateNeedRestart) OnThreadedUpdateNeedRestart();
  if (OnThreadedUpdateDone) OnThreadedUpdateDone();
}

void TAutoupdate::SetUrl(const std::string& url) {
  FUrl = url;
  if (FUrl.empty() || FUrl.back() != '/') FUrl += '/';
}

void TAutoupdate::Clear() {
  FRemoteFiles.clear();
  FModifiedFiles.clear();
  FObsoleteFiles.clear();
  FManifest.Clear();
  Opened = Aborted = UpdateDone = false;
}

std::string TAutoupdate::DownloadPath(const std::string& path, const std::string& name) const {
  return JoinInside(FDownloadFolder, path, name);
}

std::string TAutoupdate::LocalFilePath(const std::string& path, const std::string& name) const {
  return JoinInside(FLocalPath, path, name);
}

void TAutoupdate::Step() const {
  if (FServices.Step) FServices.Step();
}

void TAutoupdate::LogFailure(bool silent) const {
  if (silent && !LastError.empty()) Warning("TAutoupdate", LastError);
}

void TAutoupdate::ClearDownloadFolder() noexcept {
  std::error_code ec;
  // The error_code forms make a missing or unreadable folder end the loop quietly, as noexcept
  // requires.
  for (std::filesystem::directory_iterator it(FDownloadFolder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    std::filesystem::remove_all(it->path(), ignored);  // a link is removed, never followed
  }
}

std::vector<uint8_t> TAutoupdate::Fetch(const std::string& url, int64_t maxBytes) {
  std::unique_ptr<TUpdateHttpClient> client = FServices.NewClient();
  // A fresh client is used for each request, with a deadline that Limits derives from the byte
  // budget.
  client->DeadlineMs = FServices.Limits.DeadlineMs(maxBytes);
  {
    std::lock_guard lock(FClientLock);
    FClient = client.get();
  }
  struct TRelease {
    TAutoupdate& Engine;
    ~TRelease() {
      std::lock_guard lock(Engine.FClientLock);
      Engine.FClient = nullptr;
    }
  } release{*this};
  // The check comes after the client is published, so an AbortUpdate is either seen here or
  // reaches client->Abort during Get.
  if (Aborting()) throw EDownloadError("aborted");
  TMemoryStream buffer;
  TCappedStream capped(buffer, maxBytes, "Odpowiedź serwera jest za duża (ponad " + std::to_string(maxBytes) + " B)");
  client->Get(url, capped);
  return Bytes(buffer);
}

void TAutoupdate::FetchManifest(const std::string& baseUrl) {
  // The signature is checked over the exact bytes before anything of them is read.
  const std::vector<uint8_t> bytes = Fetch(baseUrl + "update.ucf", kMaxManifestBytes);
  const std::vector<uint8_t> signature = Fetch(baseUrl + "update.ucf.sig", kMaxSignatureBytes);
  if (!VerifyManifestSignature(bytes, signature, FPublicKey)) {
    Warning("TAutoupdate", std::string(kUCFSignatureError) + " (" + baseUrl + "update.ucf)");
    throw EUCFError(kUCFSignatureError);
  }
  // Parsing and the path checks run on a separate manifest, so a failure leaves FManifest as it
  // was.
  TAUFile loaded;
  TMemoryStream in(bytes);
  loaded.Load(in);
  CheckManifestPaths(loaded);
  FManifest.Clear();
  FManifest.Desc = loaded.Desc;
  FManifest.EULA = loaded.EULA;
  FManifest.ObsoleteFiles = loaded.ObsoleteFiles;
  FManifest.Ver = loaded.Ver;
  FManifest.WhatsNew = loaded.WhatsNew;
  for (int i = 0; i < loaded.FileCount(); ++i) FManifest.AddFile(std::make_unique<TAUItem>(loaded.GetFile(i)));
}

void TAutoupdate::Compare() {
  // FObsoleteFiles is replaced only when the manifest names any; OpenUpdateServer's Clear has
  // already emptied it.
  if (!FManifest.ObsoleteFiles.empty()) FObsoleteFiles = SplitObsoleteFiles(FManifest.ObsoleteFiles);
  WhatIsNew = FManifest.WhatsNew;
  Description = FManifest.Desc;
  Ver = FManifest.Ver;
  EULA = FManifest.EULA;
  for (int i = 0; i < FManifest.FileCount(); ++i) {
    const TAUItem& item = FManifest.GetFile(i);
    TRemoteFile file;
    file.Name7z = item.FileName;
    file.Is7zipped = EndsWith7z(item.FileName);
    // "lib.so.7z" gives Name "lib.so", while Name7z keeps the archive name used for the download.
    file.Name = file.Is7zipped ? item.FileName.substr(0, item.FileName.size() - 3) : item.FileName;
    file.Path = item.Path;
    file.Description = item.Description;
    file.Obsolete = item.Obsolete();
    file.NeedRestart = item.NeedRestart;
    file.RemoteDate = item.ModificationDate;
    file.Size = item.Size;
    file.Sha256 = item.GetParam(kHashParam);
    // Executable keeps its default unless the parameter is present. Non-boolean text raises
    // EConvertError, which fails the whole open.
    if (item.ParamExists(kExecutableParam)) file.Executable = item.BoolParam(kExecutableParam, false);
    file.LocalDate = FileLocalDate(LocalFilePath(file.Path, file.Name));
    if (IsNewerFile(file.LocalDate, file.RemoteDate)) {
      file.IsNewer = true;
      // An obsolete file with no local copy (LocalDate 0) is not updated by default; one that is
      // present is.
      file.DoUpdate = !file.Obsolete || file.LocalDate != 0;
      file.DoOptionalUpdate = false;
      FModifiedFiles.push_back(file);
    }
    FRemoteFiles.push_back(std::move(file));
  }
}

bool TAutoupdate::OpenUpdateServer(bool silent) {
  Clear();
  FAbortUpdate = false;
  while (true) {
    try {
      try {
        FetchManifest(FUrl);
      } catch (const std::exception&) {
        // An abort skips the fallbacks. Otherwise Url2 and then Url3 are tried, empty ones
        // skipped, and the last error is kept to rethrow.
        if (Aborting()) throw;
        std::exception_ptr last = std::current_exception();
        bool done = false;
        for (std::string* fallback : {&Url2, &Url3}) {
          if (fallback->empty()) continue;
          std::string base = *fallback;
          if (base.back() != '/') base += '/';
          try {
            FetchManifest(base);
            *fallback = FUrl;
            FUrl = base;
            done = true;
            break;
          } catch (const std::exception&) {
            if (Aborting()) throw;
            last = std::current_exception();
          }
        }
        if (!done) std::rethrow_exception(last);
      }
      Compare();
      Opened = true;
      LastError.clear();
      // The local copy is written only when the fetched manifest has entries and its newest entry
      // is not older than the copy's newest. Fetched 45000 against a copy at 45010 keeps the copy.
      if (!ManifestCopy.empty() && FManifest.FileCount() > 0 && !OlderThanManifestCopy()) {
        FManifest.SaveToFile(ManifestCopy);
        if (OnManifestSaved) OnManifestSaved();
      }
      return true;
    } catch (const std::exception& e) {
      // Compare may have partly filled the lists; clearing them leaves nothing to update after a
      // failed open.
      FRemoteFiles.clear();
      FModifiedFiles.clear();
      FObsoleteFiles.clear();
      LastError = e.what();
      if (Aborting()) return false;
      LogFailure(silent);
      // The whole open, fallbacks included, repeats only while AskRetry answers yes; a silent open
      // never asks.
      if (silent || !FServices.AskRetry || !FServices.AskRetry(kUpdateErrorCaption, ManifestRetryText(LastError)))
        return false;
    }
  }
}

bool TAutoupdate::UpdateAvailable(bool ignoreOptional) const {
  // With ignoreOptional, only files marked DoUpdate count.
  if (!ignoreOptional) return !FModifiedFiles.empty();
  for (const TRemoteFile& f : FModifiedFiles)
    if (f.DoUpdate) return true;
  return false;
}

bool TAutoupdate::FilesSelected() const {
  for (const TRemoteFile& f : FModifiedFiles)
    if (f.Selected()) return true;
  return false;
}

void TAutoupdate::GetUpdateSize(int& count, int64_t& bytes) const {
  count = 0;
  bytes = 0;
  for (const TRemoteFile& f : FModifiedFiles)
    if (f.Selected()) {
      ++count;
      bytes += f.Size;
    }
}

bool TAutoupdate::RestartNeeded() const {
  for (const TRemoteFile& f : FModifiedFiles)
    if (f.Selected() && f.NeedRestart) return true;
  return false;
}

bool TAutoupdate::OlderThanManifestCopy() const {
  struct stat st {};
  // A missing copy, or one that is not a regular file, gives false, so the copy is written.
  if (::lstat(ManifestCopy.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  try {
    TAUFile local;
    local.LoadFromFile(ManifestCopy);
    return NewestDate(FManifest) < NewestDate(local);
  } catch (const std::exception&) {
    return false;  // an unreadable copy is replaced
  }
}

void TAutoupdate::DownloadOne(const TRemoteFile& file) {
  const std::string target = DownloadPath(file.Path, file.Name7z);
  Step();
  std::filesystem::create_directories(std::filesystem::path(target).parent_path());
  std::error_code ignored;
  // A partial file from an earlier attempt is removed, so fmCreate starts the download empty.
  std::filesystem::remove(target, ignored);
  {
    std::unique_ptr<TUpdateHttpClient> client = FServices.NewClient();
    client->DeadlineMs = FServices.Limits.DeadlineMs(file.Size);
    {
      std::lock_guard lock(FClientLock);
      FClient = client.get();
    }
    struct TRelease {
      TAutoupdate& Engine;
      ~TRelease() {
        std::lock_guard lock(Engine.FClientLock);
        Engine.FClient = nullptr;
      }
    } release{*this};
    if (Aborting()) throw EDownloadError("aborted");
    Fire(OnFileLoadingBegin);
    const int64_t completed = BytesLoaded;
    // The callback adds this file's bytes to those of the earlier files, so a retry restarts the
    // progress from the same base.
    client->OnWork = [this, completed](int64_t bytesSoFar) {
      CurrentFileDownloaded = bytesSoFar;
      BytesLoaded = completed + bytesSoFar;
      BytesRemaining = TotalBytesToUpdate - BytesLoaded;
      Fire(OnFileDownload);
      Step();
    };
    TFileStream out(target, TFileMode::fmCreate);
    // A body longer than the manifest says is cut off at once, never stored.
    TCappedStream capped(out, file.Size, kFileTooLargeError);
    client->Get(RemoteAddress(FUrl, file.Path, file.Name7z), capped);
  }
  struct stat st {};
  // The cap stops a longer body and this check catches a shorter one, so the size must equal the
  // manifest's Size exactly.
  if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != file.Size)
    throw EDownloadError(kFileTooShortError);
  // The hash is checked through DownloadMatches, using a scratch item that holds only the size and
  // the SHA256 parameter.
  TAUItem check;
  check.Size = file.Size;
  check.SetParam(kHashParam, file.Sha256);
  if (!DownloadMatches(check, target)) throw EDownloadError(kHashMismatchError);
  Step();
  SetFileLocalDate(target, file.RemoteDate);
  // Only a plain file gets its mode here; an archive's content gets its date and mode after
  // unpacking in ApplyUpdate.
  if (!file.Is7zipped && ::chmod(target.c_str(), FileModeOf(file.Path, file.Name, file.Executable)) != 0)
    throw EOSError("Nie można ustawić praw pliku \"" + target + "\": " + std::strerror(errno), errno);
}

bool TAutoupdate::PerformUpdate(bool silent) {
  FAbortUpdate = false;
  Aborted = UpdateDone = false;
  LastError.clear();
  GetUpdateSize(TotalFilesToUpdate, TotalBytesToUpdate);
  // Obsolete files are removed only by installing the release that names them.
  if (TotalFilesToUpdate == 0) return true;
  // What an abandoned release left never joins this one.
  try {
    PrepareDownloadFolder();
  } catch (const std::exception& e) {
    LastError = e.what();
    LogFailure(silent);
    return false;
  }
  ClearDownloadFolder();
  FilesLoaded = 0;
  FilesRemaining = TotalFilesToUpdate;
  BytesLoaded = 0;
  BytesRemaining = TotalBytesToUpdate;
  Fire(OnConnecting);
  for (const TRemoteFile& file : FModifiedFiles) {
    if (!file.Selected()) continue;
    CurrentFile = file.Name7z;
    CurrentFileSize = file.Size;
    // Each retry resets BytesLoaded to this saved value, undoing the progress of the failed
    // attempt.
    const int64_t completed = BytesLoaded;
    while (true) {
      BytesLoaded = completed;
      CurrentFileDownloaded = 0;
      try {
        DownloadOne(file);
        break;
      } catch (const std::exception& e) {
        if (Aborting()) {
          CancelUpdate();
          return false;
        }
        LastError = "\"" + file.Name7z + "\": " + e.what();
        if (silent || !FServices.AskRetry ||
            !FServices.AskRetry(kUpdateErrorCaption, FileRetryText(file.Name7z, e.what()))) {
          LogFailure(silent);
          CancelUpdate();
          return false;
        }
      }
    }
    ++FilesLoaded;
    --FilesRemaining;
    // After success the count moves on by exactly file.Size, whatever the callbacks reported.
    BytesLoaded = completed + file.Size;
    BytesRemaining = TotalBytesToUpdate - BytesLoaded;
    if (Aborting()) {
      CancelUpdate();
      return false;
    }
    Fire(OnFileLoadingEnd);
  }
  LastError.clear();
  try {
    ApplyUpdate();
  } catch (const std::exception& e) {
    // A release refused while it was applied, or an install that failed: none of it is kept.
    LastError = e.what();
    LogFailure(silent);
    ClearDownloadFolder();
    return false;
  }
  UpdateDone = true;
  return true;
}

bool TAutoupdate::ApplyUpdate() {
  // Every file of the release is there and unpacked before anything is handed over.
  std::vector<std::string> removals;
  for (const TRemoteFile& file : FModifiedFiles) {
    if (!file.Selected()) continue;
    const std::string downloaded = DownloadPath(file.Path, file.Name7z);
    struct stat st {};
    if (::lstat(downloaded.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      throw Exception("Brak pobranego pliku \"" + file.Name7z + "\".");
    if (!file.Is7zipped) continue;
    if (!FServices.Unpack) throw Exception("No 7-Zip unpacker for \"" + file.Name7z + "\"");
    Step();
    // MaxUnpackedSize of the archive's size bounds the extracted file. The archive is then
    // deleted, and the unpacked file must exist as a regular file.
    FServices.Unpack(downloaded, DownloadPath(file.Path, ""), file.Name, MaxUnpackedSize(file.Size));
    Step();
    std::filesystem::remove(downloaded);
    const std::string unpacked = DownloadPath(file.Path, file.Name);
    struct stat plain {};
    if (::lstat(unpacked.c_str(), &plain) != 0 || !S_ISREG(plain.st_mode))
      throw Exception("Archiwum \"" + file.Name7z + "\" nie zawiera pliku \"" + file.Name + "\".");
    SetFileLocalDate(unpacked, file.RemoteDate);
    if (file.Executable && ::chmod(unpacked.c_str(), FileModeOf(file.Path, file.Name, file.Executable)) != 0)
      throw EOSError("Nie można ustawić praw pliku \"" + unpacked + "\": " + std::strerror(errno), errno);
    // A file of the archive's own name in the program folder goes with the install.
    struct stat stale {};
    const std::string local = LocalFilePath(file.Path, file.Name7z);
    // The stale archive is listed in the manifest's backslash form: Path "forms" and "a.oxr.7z"
    // give "forms\\a.oxr.7z".
    if (::lstat(local.c_str(), &stale) == 0 && S_ISREG(stale.st_mode))
      removals.push_back((file.Path.empty() || file.Path.back() == '\\' ? file.Path : file.Path + '\\') + file.Name7z);
  }
  for (const std::string& path : FObsoleteFiles) removals.push_back(path);
  Step();
  // Stale archives and the manifest's obsolete list are written as one list into the download
  // folder.
  WriteRemoveList(FDownloadFolder, removals);
  Step();
  // When no selected file needs a restart, the updater runs at once and is waited for; otherwise
  // PerformRestart launches it later.
  if (!RestartNeeded()) InvokeUPDRUN(false, false, "", true);
  return true;
}

void TAutoupdate::CancelUpdate() {
  ClearDownloadFolder();
  Aborted = true;
}

void TAutoupdate::AbortUpdate() noexcept {
  // The flag is set even when no client is running. The lock keeps a published client from being
  // released while Abort runs.
  FAbortUpdate = true;
  std::lock_guard lock(FClientLock);
  if (FClient) FClient->Abort();
}

bool TAutoupdate::PerformRestart(bool restartMe, const std::string& serviceName) {
  if (!RestartNeeded()) return false;
  return InvokeUPDRUN(restartMe, true, serviceName, false);
}

bool TAutoupdate::InvokeUPDRUN(bool restartMe, bool needsRestart, const std::string& serviceName, bool wait) {
  char self[4096];
  // readlink does not terminate the buffer, so its length builds the string; a failure gives an
  // empty program path.
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string program = length > 0 ? std::string(self, static_cast<size_t>(length)) : std::string();
  const std::vector<std::string> arguments =
      UpdaterArguments(::getpid(), program, restartMe, needsRestart, FDownloadFolder, serviceName);
  const std::string updater = LocalFilePath("", kUpdaterFileName);
  TakeUpdaterResult(FDownloadFolder);  // an earlier run's result is not this one's
  const TUpdaterRun run = FServices.Launch ? FServices.Launch(updater, arguments, wait) : TUpdaterRun{};
  if (!run.Started) throw Exception(kUpdaterMissingError);
  // Only a waited run that ended is judged: a nonzero status raises with the updater's own message
  // when it left one, otherwise with the status text.
  if (wait && run.Ended) {
    const TUpdaterResult result = TakeUpdaterResult(FDownloadFolder);
    if (run.ExitStatus != 0)
      throw EUpdaterFailed(result.Found && !result.Message.empty()
                               ? result.Message
                               : kUpdaterStatusText + std::to_string(run.ExitStatus) + ".");
  }
  return true;
}

}  // namespace kv
