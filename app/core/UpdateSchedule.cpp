/*
 * Decides whether a scheduled update check is due and keeps the local update manifest behind a
 * mutex-guarded shared pointer. Open parses a new manifest outside the lock and only swaps the
 * pointer under it. Each look-up first copies the pointer through Snapshot and then reads only
 * that copy, so a concurrent Open or Close cannot free a manifest that is being read.
 * FullLocalPath builds a path under the program folder from a manifest entry's folder and name.
 */
#include "app/core/UpdateSchedule.h"

#include <sys/stat.h>

#include <cmath>

#include "app/update/UpdateRules.h"

namespace kv {

namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kMsPerWeek = 604800000;
constexpr int64_t kMsPerMonth = 2629800000;  // 30.4375 days

// TDateTime is a day count held as a double; rounding to whole milliseconds turns exactly one day
// (1.0) into 86400000, so floating error cannot push a full day just under the boundary.
int64_t Milliseconds(TDateTime t) { return std::llround(t * static_cast<double>(kMsPerDay)); }

}  // namespace

bool AutoUpdateCheckDue(TAutoUpdateMode mode, TDateTime lastCheck, TDateTime now) {
  // The absolute value makes the order of the two times irrelevant, so a last check dated after
  // now still measures a span.
  const int64_t span = std::llabs(Milliseconds(now) - Milliseconds(lastCheck));
  switch (mode) {
    case TAutoUpdateMode::acEveryRun:
      return true;
    case TAutoUpdateMode::acAutomaticDaily:
      // Integer division counts only whole days: 23 h 59 min gives 0 (not due), 24 h gives 1
      // (due); the two-day case below needs at least 48 h.
      return span / kMsPerDay > 0;
    case TAutoUpdateMode::acAutomaticEveryTwoDays:
      return span / kMsPerDay > 1;
    case TAutoUpdateMode::acAutomaticEveryThreeDays:
      return span / kMsPerDay > 2;
    case TAutoUpdateMode::acAutomaticEveryWeek:
      return span / kMsPerWeek > 0;
    case TAutoUpdateMode::acAutomaticEveryMonth:
      return span / kMsPerMonth > 0;
    case TAutoUpdateMode::acManual:
      break;
  }
  // acManual and any value outside the listed cases reach this line and are never due.
  return false;
}

void TLocalUpdateManifest::Open(const std::string& fileName) {
  std::shared_ptr<TAUFile> file;
  struct stat st {};
  // Only an existing regular file is parsed; a missing path or a directory leaves file null, so
  // the swap below clears any previous manifest.
  if (::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    try {
      file = std::make_shared<TAUFile>();
      file->LoadFromFile(fileName);
    } catch (const std::exception&) {
      file.reset();  // an unreadable local manifest is dropped without a message
    }
  }
  // The parse runs before the lock is taken, so readers wait only for the pointer swap.
  std::lock_guard lock(FLock);
  FFile = std::move(file);
}

void TLocalUpdateManifest::Close() {
  std::lock_guard lock(FLock);
  FFile.reset();
}

std::shared_ptr<const TAUFile> TLocalUpdateManifest::Snapshot() const {
  std::lock_guard lock(FLock);
  return FFile;
}

int TLocalUpdateManifest::FileCount() const {
  // One snapshot per call keeps the count and every later read in this call on the same manifest,
  // even if Open runs meanwhile.
  const auto file = Snapshot();
  return file ? file->FileCount() : 0;
}

std::optional<TAUItem> TLocalUpdateManifest::FileInfo(const std::string& fileName) const {
  const auto file = Snapshot();
  const TAUItem* item = file ? file->GetFileByNameOnly(fileName) : nullptr;
  if (!item) return std::nullopt;
  return *item;
}

std::optional<TAUItem> TLocalUpdateManifest::FileInfo(const std::string& path, const std::string& fileName) const {
  const auto file = Snapshot();
  const TAUItem* item = file ? file->GetFile(path, fileName) : nullptr;
  if (!item) return std::nullopt;
  return *item;
}

std::optional<TAUItem> TLocalUpdateManifest::FileInfo(int index) const {
  const auto file = Snapshot();
  // The bounds are checked against the same snapshot that GetFile then reads.
  if (!file || index < 0 || index >= file->FileCount()) return std::nullopt;
  return file->GetFile(index);
}

bool TLocalUpdateManifest::FileInstalled(int index, const std::string& programFolder) const {
  const std::optional<TAUItem> item = FileInfo(index);
  if (!item) return false;
  try {
    const std::string path = JoinInside(programFolder, item->Path, item->FileName);
    struct stat st {};
    // lstat does not follow a link at the final name, so a link counts as present even when its
    // target is missing.
    return ::lstat(path.c_str(), &st) == 0;
  } catch (const std::exception&) {
    return false;  // an unsafe name or a path through a link is not an installed file
  }
}

bool TLocalUpdateManifest::FileObsolete(const std::string& fileName) const {
  try {
    const std::optional<TAUItem> item = FileInfo(fileName);
    return item && item->Obsolete();
  } catch (const std::exception&) {
    return false;  // an "Obsolete" value that is no Boolean marks nothing
  }
}

// Example: ("/opt/kv/", "forms\\", "PIT-37.oxr") gives "/opt/kv/forms/PIT-37.oxr"; programFolder
// is used as given, so it needs its own trailing '/'.
std::string FullLocalPath(const std::string& programFolder, const std::string& path, const std::string& name) {
  std::string result = programFolder;
  if (!path.empty()) {
    std::string folder = path;
    for (char& ch : folder)
      if (ch == '\\') ch = '/';
    result += folder;
    // result cannot be empty here because path is not empty; a folder "forms" gains its '/' here.
    if (result.back() != '/') result += '/';
  }
  return result + name;
}

}  // namespace kv
