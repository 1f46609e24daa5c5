// AUFile: the update manifest "update.ucf" (TAUFile) and its entries (TAUItem): every file of a release
// with its folder, date, size, restart need and parameters (among them "Obsolete" and "SHA256"), the
// release texts, the binary format both read and write, and the web load through an injected HTTP
// client. Used by the update engine (AutoUpdate.h) and by the application object's local manifest.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/DateUtils.h"
#include "core/Exceptions.h"
#include "core/Streams.h"

namespace kv {

// The manifest's own errors: its two messages, and the refusal of an entry with an unsafe path.
class EUCFError : public Exception {
 public:
  using Exception::Exception;
};

inline constexpr const char* kUCFFormatError = "Błędny format pliku UCF.";
inline constexpr const char* kUCFDamagedError = "Błąd podczas odczytu pliku UCF, plik uszkodzony.";

// One GET of the update server. The program's client speaks HTTPS with certificate checks; tests use a
// fake or a loopback server. Abort may be called from any thread and makes a running Get raise.
class TUpdateHttpClient {
 public:
  virtual ~TUpdateHttpClient() = default;
  // Fetches url into dest (appending at its position). Raises an Exception on any failure or abort.
  virtual void Get(const std::string& url, TStream& dest) = 0;
  virtual void Abort() noexcept = 0;

  // Called by Get as bytes arrive, with the bytes of this GET so far (set by the caller before Get).
  std::function<void(int64_t bytesSoFar)> OnWork;
  // The whole transfer's deadline in milliseconds, connecting included (set by the caller; 0: none).
  int64_t DeadlineMs = 0;
};

// The largest "update.ucf" and "update.ucf.sig" a fetch takes.
inline constexpr int64_t kMaxManifestBytes = 16 << 20;
inline constexpr int64_t kMaxSignatureBytes = 64;

// A stream that passes at most Cap bytes on to Dest: a write beyond them writes nothing and raises
// EStreamTooLarge, which ends a running GET (a body longer than it may be is never stored).
class EStreamTooLarge : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class TCappedStream : public TStream {
 public:
  TCappedStream(TStream& dest, int64_t cap, std::string tooLarge)
      : FDest(dest), FCap(cap), FTooLarge(std::move(tooLarge)) {}
  size_t Read(void* buffer, size_t count) override { return FDest.Read(buffer, count); }
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FDest.Seek(offset, origin); }

 private:
  TStream& FDest;
  int64_t FCap;
  int64_t FWritten = 0;
  std::string FTooLarge;
};

// One file of the release. Texts are UTF-8 in memory, code page 1250 in the file.
class TAUItem {
 public:
  bool NeedRestart = false;
  std::string FileName;
  std::string Path;  // relative folder, backslashes as separators, empty for the program folder
  std::string Description;
  TDateTime ModificationDate = 0;  // local time
  int32_t Size = 0;
  bool Found = false;  // working mark, not stored
  // The parameter lines "name=value" in file order.
  std::vector<std::string> Params;

  void Load(TStream& stream);
  void Save(TStream& stream) const;

  // The value of the named parameter, or def when the name is absent.
  std::string GetParam(const std::string& name, const std::string& def = "") const;
  // Appends the name when absent, then sets its value.
  void SetParam(const std::string& name, const std::string& value);
  bool ParamExists(const std::string& name) const;
  // Removes the named line; raises EListError when the name is absent.
  void DeleteParam(const std::string& name);

  // A parameter read as a Boolean: a number (zero false) or True/False in any case; any other text raises
  // EConvertError; absent gives def.
  bool BoolParam(const std::string& name, bool def) const;
  // Parameter "Obsolete": written -1 / 0; read as BoolParam; absent means false.
  bool Obsolete() const;
  void SetObsolete(bool value);

 private:
  int FindParam(const std::string& name) const;
};

class TAUFile {
 public:
  TAUFile() = default;
  TAUFile(const TAUFile&) = delete;
  TAUFile& operator=(const TAUFile&) = delete;

  // The release texts.
  std::string Desc, EULA, ObsoleteFiles, Ver, WhatsNew;
  // The last web load was aborted.
  std::atomic<bool> Aborted{false};

  void Clear() { FFiles.clear(); }
  TAUItem& GetNewFile();
  void AddFile(std::unique_ptr<TAUItem> item);
  // The first entry whose Path and FileName equal path and name exactly; a trailing backslash is added
  // to each non-empty path before comparing. Null when none.
  TAUItem* GetFile(const std::string& path, const std::string& name) const;
  // The same for a relative path name ("forms\\PIT37.oxr"), split at its last backslash.
  TAUItem* GetFile(const std::string& pathName) const;
  TAUItem& GetFile(int index) const { return *FFiles.at(static_cast<size_t>(index)); }
  TAUItem* GetFileByNameOnly(const std::string& name) const;
  bool FileExists(const std::string& path, const std::string& name) const { return GetFile(path, name); }
  bool FileExists(const std::string& pathName) const { return GetFile(pathName); }
  int FileCount() const { return static_cast<int>(FFiles.size()); }

  // Read or write the format at the stream's position. Load raises kUCFFormatError for a version other
  // than 1 (the manifest unchanged) and kUCFDamagedError for a damaged or short body (no entries left).
  void Load(TStream& stream);
  void Save(TStream& stream) const;
  void LoadFromFile(const std::string& fileName);
  // Writes a temporary file beside fileName and renames it over, so a reader never sees half a file.
  void SaveToFile(const std::string& fileName) const;

  // Fetches url through client (at most kMaxManifestBytes) and loads it. An HTTP failure or an abort
  // raises; Aborted tells them apart.
  void LoadFromWeb(const std::string& url, TUpdateHttpClient& client);
  // Sets Aborted and aborts the running web load, if any.
  void AbortLoading() noexcept;
  // Removes every entry whose Found is false.
  void RemoveDeletedFiles();

 private:
  std::vector<std::unique_ptr<TAUItem>> FFiles;
  std::mutex FClientLock;
  TUpdateHttpClient* FClient = nullptr;  // the running web load's client, under FClientLock
};

}  // namespace kv
