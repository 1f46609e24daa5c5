// UpdateRules: the update engine's decisions that need neither network nor windows: whether a server
// file is newer than the installed one, which manifest paths are safe, where a file is downloaded and
// installed, its server address, the SHA-256 and Ed25519 checks of what was downloaded, and the
// updater's command line. Used by the update engine (AutoUpdate) and its tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/update/AUFile.h"
#include "core/DateUtils.h"

namespace kv {

// The refusal of a manifest whose signature or paths do not hold.
inline constexpr const char* kUCFSignatureError = "Podpis pliku UCF jest nieprawidłowy.";
inline constexpr const char* kUCFPathError = "Plik UCF zawiera niedozwoloną ścieżkę: ";
// The failure of one download whose size or hash is wrong (the retry/cancel question follows).
inline constexpr const char* kFileTooShortError = "Plik za krótki";
inline constexpr const char* kHashMismatchError = "Suma kontrolna SHA-256 pobranego pliku jest nieprawidłowa.";
inline constexpr const char* kFileTooLargeError = "Pobierany plik jest większy niż podaje plik UCF.";
inline constexpr const char* kHashParam = "SHA256";
// The entry's mark of a program ("-1") or of a plain file ("0"), read as a Boolean.
inline constexpr const char* kExecutableParam = "Executable";

// An archive of the manifest unpacks to at most kUnpackRatio times its size, and never less than
// kMinUnpackCap bytes are allowed.
inline constexpr int64_t kUnpackRatio = 64;
inline constexpr int64_t kMinUnpackCap = 1 << 20;
int64_t MaxUnpackedSize(int64_t archiveSize);

// The mode of a file of the release as downloaded: 0755 for a program, else 0644. A program is what the
// entry's "Executable" mark says; without the mark, the program's two executables in the program folder
// itself ("kvmain" and the updater). The updater gives a file that replaces another that file's mode.
unsigned FileModeOf(const std::string& folder, const std::string& name, const std::optional<bool>& executable);

// The text with its control characters written as \xHH, for a message (a zero byte never cuts it short).
std::string PrintableText(const std::string& text);

// A server file is newer when it is later than the local one, by at least a whole minute, and not by
// 3,599 to 3,601 whole seconds (a time-zone hour). localDate 0 means no local file.
bool IsNewerFile(TDateTime localDate, TDateTime remoteDate);

// Whether text is a safe relative path of the manifest: plain components separated by backslashes (a
// trailing one allowed when isFolder), none empty, "." or "..", no slash, colon or control character.
// The empty folder is the program folder itself.
bool IsSafeRelativePath(const std::string& text, bool isFolder);
// Raises EUCFError kUCFPathError + the path when one entry's folder or name, or one path of the
// obsolete list, is unsafe: one bad entry refuses the whole manifest.
void CheckManifestPaths(const TAUFile& file);
// The comma list of obsolete files, split (empty parts dropped).
std::vector<std::string> SplitObsoleteFiles(const std::string& list);

// root + folder (backslashes become '/') + name, for a manifest folder and name already checked safe.
// Raises EUCFError when an existing component on the way below root is a symbolic link: links are
// never followed.
std::string JoinInside(const std::string& root, const std::string& folder, const std::string& name);
// The server address: baseUrl ending in "/" + the folder's segments and the name, each percent-encoded.
std::string RemoteAddress(const std::string& baseUrl, const std::string& folder, const std::string& name);
std::string PercentEncode(const std::string& segment);

// The SHA-256 of a file as 64 lower-case hex digits; raises EFOpenError when it cannot be read.
std::string FileSha256(const std::string& fileName);
// Whether the downloaded file has the entry's size and the hash of its "SHA256" parameter (a missing
// hash fails).
bool DownloadMatches(const TAUItem& item, const std::string& fileName);
// Whether signature (64 bytes) is an Ed25519 signature of data by the key given as 64 hex digits (the
// setting that holds the update key). A malformed key or signature answers false.
bool VerifyManifestSignature(const std::vector<uint8_t>& data, const std::vector<uint8_t>& signature,
                             const std::string& publicKeyHex);

// The updater's arguments: this process's id, the running program's path, RestartMe and NeedsRestart as
// -1 or 0, the download folder ending in '/', the service name or "NO_SERVICE". Each is one argument of
// the process (no shell, no quoting).
std::vector<std::string> UpdaterArguments(int64_t processId, const std::string& programPath, bool restartMe,
                                          bool needsRestart, const std::string& downloadFolder,
                                          const std::string& serviceName);

}  // namespace kv
