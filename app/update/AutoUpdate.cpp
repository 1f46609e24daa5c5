#include "app/update/AutoUpdate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "core/Formats.h"
#include "core/Text.h"

namespace kv {

namespace {

constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 as a TDateTime

// The engine's own failure of one file, turned into the retry question.
class EDownloadError : public Exception {
 public:
  using Exception::Exception;
};

bool EndsWith7z(const std::string& name) {
  return name.size() > 3 && UpperCaseAscii(name.substr(name.size() - 3)) == ".7Z";
}

std::vector<uint8_t> Bytes(TMemoryStream& stream) { return stream.TakeBytes(); }

}  // namespace

std::string FileRetryText(const std::string& name7z) {
  return "Wystąpił błąd w czasie pobierania pliku \"" + name7z +
         "\"\r\nNajczęściej przyczyną takiego błędu jest zablokowanie pobierania pliku przez program "
         "antywirusowy lub firewall.\r\nCzy ponowić próbę?";
}

std::string SizeKB(int64_t bytes) { return FloatToStrF(static_cast<double>(bytes) / 1024.0, TFloatFormat::ffFixed, 15, 2); }

TDateTime FileLocalDate(const std::string& fileName) {
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) return 0;
  struct tm local {};
  const time_t seconds = st.st_mtim.tv_sec;
  localtime_r(&seconds, &local);
  // The local wall-clock time: the UTC seconds moved by the zone's offset at that moment.
  const double localSeconds = static_cast<double>(seconds) + static_cast<double>(local.tm_gmtoff) +
                              static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
  return kUnixEpochDays + localSeconds / 86400.0;
}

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
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(std::llround((localSeconds - whole) * 1000.0)) * 1000000L;
  if (times[0].tv_nsec >= 1000000000L) times[0].tv_nsec = times[1].tv_nsec = 999000000L;
  if (::utimensat(AT_FDCWD, fileName.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    throw EOSError("Cannot set the date of \"" + fileName + "\".", errno);
}

TAutoupdate::TAutoupdate(TAutoupdateServices services, std::string localPath, std::string downloadFolder,
                         std::string publicKeyHex)
    : FServices(std::move(services)),
      FLocalPath(std::move(localPath)),
      FDownloadFolder(std::move(downloadFolder)),
      FPublicKey(std::move(publicKeyHex)) {
  if (FDownloadFolder.empty() || FDownloadFolder.back() != '/') FDownloadFolder += '/';
  // The download folder belongs to this user alone.
  if (::mkdir(FDownloadFolder.c_str(), 0700) != 0 && errno != EEXIST)
    throw EOSError("Cannot create folder \"" + FDownloadFolder + "\".", errno);
  struct stat st {};
  if (::lstat(FDownloadFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    throw EOSError("The download folder \"" + FDownloadFolder + "\" is not this user's folder.", EPERM);
  ::chmod(FDownloadFolder.c_str(), 0700);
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
  if (!FBackground && event) event();
}

void TAutoupdate::ThreadedUpdateCheck() { StartBackground(false); }

void TAutoupdate::ThreadedUpdate() { StartBackground(true); }

void TAutoupdate::StartBackground(bool update) {
  if (FThread.joinable()) throw Exception("A background update check is running already.");
  if (!FServices.Dispatch) throw Exception("The update engine has no dispatcher for background work.");
  FBackground = true;
  std::shared_ptr<std::atomic<bool>> alive = FAlive;
  FThread = std::thread([this, update, alive] {
    try {
      OpenUpdateServer(true);
      if (update && !Aborting() && UpdateAvailable(false)) PerformUpdate(true);
    } catch (const std::exception&) {
      UpdateDone = false;  // a background failure is silent: no restart is offered
    }
    if (FStopping) return;
    const bool needRestart = update && UpdateDone && RestartNeeded();
    FServices.Dispatch([this, alive, update, needRestart] {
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

std::vector<uint8_t> TAutoupdate::Fetch(const std::string& url) {
  std::unique_ptr<TUpdateHttpClient> client = FServices.NewClient();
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
  TMemoryStream buffer;
  client->Get(url, buffer);
  return Bytes(buffer);
}

void TAutoupdate::FetchManifest(const std::string& baseUrl) {
  // The signature is checked over the exact bytes before anything of them is read.
  const std::vector<uint8_t> bytes = Fetch(baseUrl + "update.ucf");
  const std::vector<uint8_t> signature = Fetch(baseUrl + "update.ucf.sig");
  if (!VerifyManifestSignature(bytes, signature, FPublicKey)) throw EUCFError(kUCFSignatureError);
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
    file.Name = file.Is7zipped ? item.FileName.substr(0, item.FileName.size() - 3) : item.FileName;
    file.Path = item.Path;
    file.Description = item.Description;
    file.Obsolete = item.Obsolete();
    file.NeedRestart = item.NeedRestart;
    file.RemoteDate = item.ModificationDate;
    file.Size = item.Size;
    file.Sha256 = item.GetParam(kHashParam);
    file.LocalDate = FileLocalDate(LocalFilePath(file.Path, file.Name));
    if (IsNewerFile(file.LocalDate, file.RemoteDate)) {
      file.IsNewer = true;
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
      if (!ManifestCopy.empty() && FManifest.FileCount() > 0) {
        FManifest.SaveToFile(ManifestCopy);
        if (OnManifestSaved) OnManifestSaved();
      }
      return true;
    } catch (const std::exception&) {
      FRemoteFiles.clear();
      FModifiedFiles.clear();
      FObsoleteFiles.clear();
      if (Aborting()) return false;
      if (silent || !FServices.AskRetry || !FServices.AskRetry(kUpdateErrorCaption, kManifestRetryText))
        return false;
    }
  }
}

bool TAutoupdate::UpdateAvailable(bool ignoreOptional) const {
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

void TAutoupdate::DownloadOne(const TRemoteFile& file) {
  const std::string target = DownloadPath(file.Path, file.Name7z);
  std::filesystem::create_directories(std::filesystem::path(target).parent_path());
  std::error_code ignored;
  std::filesystem::remove(target, ignored);
  {
    std::unique_ptr<TUpdateHttpClient> client = FServices.NewClient();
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
    client->OnWork = [this, completed](int64_t bytesSoFar) {
      CurrentFileDownloaded = bytesSoFar;
      BytesLoaded = completed + bytesSoFar;
      BytesRemaining = TotalBytesToUpdate - BytesLoaded;
      Fire(OnFileDownload);
    };
    TFileStream out(target, TFileMode::fmCreate);
    client->Get(RemoteAddress(FUrl, file.Path, file.Name7z), out);
  }
  TAUItem check;
  check.Size = file.Size;
  check.SetParam(kHashParam, file.Sha256);
  if (!DownloadMatches(check, target)) throw EDownloadError(kFileTooShortError);
  SetFileLocalDate(target, file.RemoteDate);
}

bool TAutoupdate::PerformUpdate(bool silent) {
  FAbortUpdate = false;
  Aborted = UpdateDone = false;
  GetUpdateSize(TotalFilesToUpdate, TotalBytesToUpdate);
  if (TotalFilesToUpdate == 0) {
    if (!FObsoleteFiles.empty()) ApplyUpdate();
    return true;
  }
  FilesLoaded = 0;
  FilesRemaining = TotalFilesToUpdate;
  BytesLoaded = 0;
  BytesRemaining = TotalBytesToUpdate;
  Fire(OnConnecting);
  for (const TRemoteFile& file : FModifiedFiles) {
    if (!file.Selected()) continue;
    CurrentFile = file.Name7z;
    CurrentFileSize = file.Size;
    const int64_t completed = BytesLoaded;
    while (true) {
      BytesLoaded = completed;
      CurrentFileDownloaded = 0;
      try {
        DownloadOne(file);
        break;
      } catch (const std::exception&) {
        if (Aborting() || silent || !FServices.AskRetry ||
            !FServices.AskRetry(kUpdateErrorCaption, FileRetryText(file.Name7z))) {
          CancelUpdate();
          return false;
        }
      }
    }
    ++FilesLoaded;
    --FilesRemaining;
    BytesLoaded = completed + file.Size;
    BytesRemaining = TotalBytesToUpdate - BytesLoaded;
    if (Aborting()) {
      CancelUpdate();
      return false;
    }
    Fire(OnFileLoadingEnd);
  }
  ApplyUpdate();
  UpdateDone = true;
  return true;
}

bool TAutoupdate::ApplyUpdate() {
  for (const std::string& path : FObsoleteFiles) {
    try {
      const size_t slash = path.rfind('\\');
      const std::string target = slash == std::string::npos
                                     ? LocalFilePath("", path)
                                     : LocalFilePath(path.substr(0, slash + 1), path.substr(slash + 1));
      std::error_code ignored;
      std::filesystem::remove(target, ignored);
    } catch (const std::exception&) {
      // An obsolete path on a link or outside the folder is left alone.
    }
  }
  for (const TRemoteFile& file : FModifiedFiles) {
    if (!file.Selected()) continue;
    const std::string downloaded = DownloadPath(file.Path, file.Name7z);
    struct stat st {};
    if (::lstat(downloaded.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (file.Is7zipped) {
      if (!FServices.Unpack) throw Exception("No 7-Zip unpacker for \"" + file.Name7z + "\"");
      FServices.Unpack(downloaded, DownloadPath(file.Path, ""), file.Name);
      std::filesystem::remove(downloaded);
      const std::string unpacked = DownloadPath(file.Path, file.Name);
      struct stat plain {};
      if (::lstat(unpacked.c_str(), &plain) != 0 || !S_ISREG(plain.st_mode))
        throw Exception("The archive \"" + file.Name7z + "\" does not hold \"" + file.Name + "\"");
      SetFileLocalDate(DownloadPath(file.Path, file.Name), file.RemoteDate);
    }
  }
  if (!RestartNeeded()) InvokeUPDRUN(false, false, "", true);
  return true;
}

void TAutoupdate::CancelUpdate() {
  for (const TRemoteFile& file : FModifiedFiles) {
    if (!file.Selected()) continue;
    try {
      std::error_code ignored;
      std::filesystem::remove(DownloadPath(file.Path, file.Name7z), ignored);
    } catch (const std::exception&) {
      // A path on a link is not touched.
    }
  }
  Aborted = true;
}

void TAutoupdate::AbortUpdate() noexcept {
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
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string program = length > 0 ? std::string(self, static_cast<size_t>(length)) : std::string();
  const std::vector<std::string> arguments =
      UpdaterArguments(::getpid(), program, restartMe, needsRestart, FDownloadFolder, serviceName);
  const std::string updater = LocalFilePath("", kUpdaterFileName);
  if (!FServices.Launch || !FServices.Launch(updater, arguments, wait)) throw Exception(kUpdaterMissingError);
  return true;
}

}  // namespace kv
