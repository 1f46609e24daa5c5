// AutoUpdate: the update engine TAutoupdate. It fetches the signed manifest (with its fallback
// addresses; manifest and signature of capped size), compares it with the installed files, downloads the
// chosen files with their size, hash and deadline checked, unpacks and dates them, and hands the whole
// release to the updater, with the files it makes obsolete, to install in one piece; it shows the
// updater's result. Nothing of the program folder is changed by the engine itself; a refused or abandoned
// release is cleared from the download folder. The HTTP client, the user's questions, the archive
// unpacker and the process launcher are injected, so the engine runs headless in tests. A background check
// (and download) runs on a thread of its own and reports on the GUI thread through the injected
// dispatcher. Used by the application object and the update window.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/update/AUFile.h"
#include "app/update/UpdateRules.h"

namespace kv {

inline constexpr const char* kUpdateErrorCaption = "Błąd komunikacyjny";
inline constexpr const char* kManifestRetryText =
    "Wystąpił błąd w czasie pobierania informacji o dostępnych aktualizacjach. Czy masz połączenie z "
    "Internetem? \r\nJeśli połączenie z Internetem jest aktywne to najczęściej przyczyną takiego błędu jest "
    "zablokowanie komunikacji przez antywirus lub firewall.\r\nCzy ponowić próbę?";
inline constexpr const char* kUpdaterMissingError =
    "Nie znaleziono pliku aktualizatora (Ulvendor). Zainstaluj ponownie program.";
// An awaited updater that ended with a failure: its own message, or its exit status.
class EUpdaterFailed : public Exception {
 public:
  using Exception::Exception;
};
inline constexpr const char* kUpdaterStatusText = "Aktualizator zakończył pracę z kodem błędu ";
// The refusal of a download folder that is not a folder of this user (a link, another owner).
inline constexpr const char* kDownloadFolderError = "Folder pobierania aktualizacji nie należy do użytkownika: ";
// The line in front of a failure's cause beneath the texts of the questions and the update window.
inline constexpr const char* kCauseText = "Przyczyna: ";
// The question before a running download is abandoned (warning icon, Yes/No, No the default).
inline constexpr const char* kAbortCaption = "Przerwanie aktualizacji";
inline constexpr const char* kAbortText = "Czy chcesz przerwać pobieranie aktualizacji?";
// The updater's file in the program folder.
inline constexpr const char* kUpdaterFileName = "Ulvendor";

// The retry questions: the texts above with the failure's cause beneath them (none when cause is empty).
std::string ManifestRetryText(const std::string& cause);
std::string FileRetryText(const std::string& name7z, const std::string& cause = {});

// bytes / 1024 with two decimals and the program's decimal comma ("12,50").
std::string SizeKB(int64_t bytes);

// The local time of a file's last write as a TDateTime (0 when the file does not exist), and the
// setting of it from one.
TDateTime FileLocalDate(const std::string& fileName);
void SetFileLocalDate(const std::string& fileName, TDateTime localDate);

// One file of the release as seen against the installed copy.
struct TRemoteFile {
  std::string Name;    // installed name: the manifest's name without ".7z"
  std::string Name7z;  // the manifest's name, as on the server
  bool Is7zipped = false;
  std::string Path;
  std::string Description;
  bool Obsolete = false;
  bool NeedRestart = false;
  TDateTime RemoteDate = 0;
  TDateTime LocalDate = 0;
  int32_t Size = 0;
  std::string Sha256;
  // The manifest's parameter "Executable", when the entry has one.
  std::optional<bool> Executable;
  bool IsNewer = false;
  bool DoUpdate = false;
  bool DoOptionalUpdate = false;
  bool Selected() const { return DoUpdate || DoOptionalUpdate; }
};

// Queues a call to run later on the GUI thread (the program's event loop; a hand-pumped queue in tests).
// It must not run the call before it returns.
using TGuiDispatcher = std::function<void(std::function<void()>)>;

// What a start of the updater came to.
struct TUpdaterRun {
  bool Started = false;
  // It ended within the wait, with this exit status (128 + the signal's number when a signal ended it).
  bool Ended = false;
  int ExitStatus = 0;
};

// The transfer deadline of a file: a floor plus the time of its size at a slow rate.
struct TTransferLimits {
  int64_t FloorMs = 60000;
  int64_t BytesPerSecond = 32 * 1024;
  int64_t DeadlineMs(int64_t size) const { return FloorMs + size * 1000 / BytesPerSecond; }
};

// The engine's surroundings.
struct TAutoupdateServices {
  // A fresh HTTP client for each fetch.
  std::function<std::unique_ptr<TUpdateHttpClient>()> NewClient;
  // The Retry/Cancel question with the error icon: true for Retry.
  std::function<bool(const std::string& caption, const std::string& text)> AskRetry;
  // Unpacks archive into folder; it must yield exactly one regular file named expectedName of at most
  // maxSize bytes.
  std::function<void(const std::string& archive, const std::string& folder, const std::string& expectedName,
                     int64_t maxSize)>
      Unpack;
  // Starts the updater at path with arguments, waiting up to 40 s when wait.
  std::function<TUpdaterRun(const std::string& path, const std::vector<std::string>& arguments, bool wait)> Launch;
  TTransferLimits Limits;
  // Called before each step of a download and of handing a release over (tests end the process there).
  std::function<void()> Step;
  // Where the background work reports its end; without it no background work starts.
  TGuiDispatcher Dispatch;
};

class TAutoupdate {
 public:
  // publicKeyHex: the update key of the settings (64 hex digits); an empty key refuses every manifest.
  TAutoupdate(TAutoupdateServices services, std::string localPath, std::string downloadFolder,
              std::string publicKeyHex);
  ~TAutoupdate();
  TAutoupdate(const TAutoupdate&) = delete;
  TAutoupdate& operator=(const TAutoupdate&) = delete;

  // The base addresses; the setter adds a trailing "/".
  void SetUrl(const std::string& url);
  const std::string& Url() const { return FUrl; }
  std::string Url2, Url3;
  // Where a fetched manifest is saved ("update.ucf" in the data folder); empty: not saved.
  std::string ManifestCopy;
  // Fires after the manifest was saved to ManifestCopy, on the thread that fetched it (the background
  // thread for a background check): its handler may only swap an immutable snapshot of it in.
  std::function<void()> OnManifestSaved;

  void Clear();
  // Fetches, checks and compares the manifest. False on an abort, or after a failure that was not retried.
  bool OpenUpdateServer(bool silent);
  bool UpdateAvailable(bool ignoreOptional) const;
  bool FilesSelected() const;
  void GetUpdateSize(int& count, int64_t& bytes) const;
  // GetUpdateSize into TotalFilesToUpdate and TotalBytesToUpdate; the bytes as SizeKB.
  void CalcUpdateSize() { GetUpdateSize(TotalFilesToUpdate, TotalBytesToUpdate); }
  std::string TotalBytesToUpdateKB() const { return SizeKB(TotalBytesToUpdate); }
  // Downloads the selected files and applies them. False on an abort, a cancelled failure, a release
  // refused while it was applied or a failed install (LastError says why); the download folder is then
  // cleared. A selection of nothing downloads and changes nothing.
  bool PerformUpdate(bool silent);
  // Checks and unpacks every download, dates and marks it, writes the release's remove list (its obsolete
  // files and stale archives of the program folder) and, when no file needs a restart, runs the updater
  // and waits for it. Raises with the cause when the release is refused or the updater failed.
  bool ApplyUpdate();
  // Clears the download folder and sets Aborted.
  void CancelUpdate();
  // The cause of the last failure of OpenUpdateServer or PerformUpdate (empty after a success).
  std::string LastError;
  // Requests an abort from any thread: a running fetch fails at once.
  void AbortUpdate() noexcept;
  bool RestartNeeded() const;
  // Starts the updater with NeedsRestart set, without waiting; false when no selected file needs it.
  bool PerformRestart(bool restartMe, const std::string& serviceName);
  // Starts the updater; raises kUpdaterMissingError when it does not start and, when it was awaited and
  // ended with a failure, EUpdaterFailed with its message (from its result file).
  bool InvokeUPDRUN(bool restartMe, bool needsRestart, const std::string& serviceName, bool wait);

  // Background work, started from the GUI thread. ThreadedUpdateCheck runs OpenUpdateServer silently;
  // ThreadedUpdate also downloads and applies every modified file (PerformUpdate, silently). Its end comes
  // on the GUI thread through the dispatcher: after a check OnThreadedUpdateCheckDone; after a download
  // OnThreadedUpdateNeedRestart (when it completed and a file needs a restart), then OnThreadedUpdateDone.
  // The engine's lists and counters belong to the background thread until then. Raises when background
  // work runs already or no dispatcher was given. The progress events do not fire in the background.
  void ThreadedUpdateCheck();
  void ThreadedUpdate();
  // True from the start of background work until its end reached the GUI thread.
  bool ThreadedCheckInProgress() const { return FThread.joinable(); }
  std::function<void()> OnThreadedUpdateCheckDone, OnThreadedUpdateNeedRestart, OnThreadedUpdateDone;

  const TAUFile& Manifest() const { return FManifest; }
  std::vector<TRemoteFile>& RemoteFiles() { return FRemoteFiles; }
  std::vector<TRemoteFile>& ModifiedFiles() { return FModifiedFiles; }
  const std::vector<std::string>& ObsoleteFiles() const { return FObsoleteFiles; }
  std::string DownloadPath(const std::string& path, const std::string& name) const;
  std::string LocalFilePath(const std::string& path, const std::string& name) const;
  const std::string& DownloadFolder() const { return FDownloadFolder; }

  bool Opened = false;
  bool Aborted = false;
  bool UpdateDone = false;
  std::string Description, WhatIsNew, Ver, EULA;
  // Progress: files and bytes of the selected downloads.
  int FilesLoaded = 0, FilesRemaining = 0, TotalFilesToUpdate = 0;
  int64_t BytesLoaded = 0, BytesRemaining = 0, TotalBytesToUpdate = 0;
  std::string CurrentFile;
  int64_t CurrentFileSize = 0;
  int64_t CurrentFileDownloaded = 0;
  // OnFileDownload fires as bytes arrive, after the progress counters moved.
  std::function<void()> OnConnecting, OnFileLoadingBegin, OnFileDownload, OnFileLoadingEnd;

 private:
  void FetchManifest(const std::string& baseUrl);
  std::vector<uint8_t> Fetch(const std::string& url, int64_t maxBytes);
  void Compare();
  void DownloadOne(const TRemoteFile& file);
  // Makes the download folder (0700) when it is missing; raises when it is not a folder of this user.
  void PrepareDownloadFolder() const;
  void ClearDownloadFolder() noexcept;
  // The fetched manifest's newest entry is older than that of the saved copy (a replayed release).
  bool OlderThanManifestCopy() const;
  void Step() const;
  // A silent failure of background work is logged with its cause.
  void LogFailure(bool silent) const;
  // An abort was asked for, or the engine is going.
  bool Aborting() const { return FAbortUpdate || FStopping; }
  void Fire(const std::function<void()>& event) const;
  void StartBackground(bool update);
  void EndBackground(bool update, bool needRestart);

  TAutoupdateServices FServices;
  std::string FLocalPath, FDownloadFolder, FPublicKey, FUrl;
  TAUFile FManifest;
  std::vector<TRemoteFile> FRemoteFiles, FModifiedFiles;
  std::vector<std::string> FObsoleteFiles;
  std::atomic<bool> FAbortUpdate{false};
  std::mutex FClientLock;
  TUpdateHttpClient* FClient = nullptr;  // the running fetch's client, under FClientLock
  // Set once by the destructor: every fetch fails and the background thread reports nothing.
  std::atomic<bool> FStopping{false};
  // Set while background work runs (written on the GUI thread before the thread starts and after it
  // was joined).
  bool FBackground = false;
  std::thread FThread;
  // False once the engine is gone: a report still queued on the GUI thread then does nothing.
  std::shared_ptr<std::atomic<bool>> FAlive = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace kv
