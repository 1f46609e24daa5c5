// UpdateSchedule: the application object's update rules that need no windows: when a scheduled update
// check is due (the settings node's update mode and the time of the last check), and the local copy of
// the update manifest ("update.ucf" in the data folder) with the look-ups the program makes on it. The
// application object (DBApp) and the form catalogue's obsolete marks use them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/update/AUFile.h"
#include "catalogue/FormReports.h"
#include "core/DateUtils.h"
#include "server/ServerClasses.h"

namespace kv {

// The information box of a check asked for while a background check runs.
inline constexpr const char* kBackgroundCheckCaption = "Zaplanowana aktualizacja w tle";
inline constexpr const char* kBackgroundCheckText =
    "Dostępność aktualizacji jest sprawdzana w tle, \r\njeżeli aktualizacja będzie dostępna zostaniesz o tym "
    "za chwilę powiadomiony.";
// The box shown when a restart is needed but a window may not close.
inline constexpr const char* kAutoRestartCaption = "Automatyczny restart";
inline constexpr const char* kAutoRestartText =
    "Program nie może być automatycznie zrestartowany, \r\nzamknij program po zakończeniu pracy w otwartych "
    "oknach.";
// The question after a background download whose files need a restart.
inline constexpr const char* kRestartQuestionCaption = "Automatyczna aktualizacja";
inline constexpr const char* kRestartQuestionText =
    "Zakończono pobieranie najnowszej wersji programu, \r\naby zakończyć aktualizację niezbędne jest ponowne "
    "jego uruchomienie.\r\nCzy zrestartować program teraz?";

// Whether a scheduled check is due: by the whole days (2, 3 days), weeks or months of 30.4375 days
// between the last check and now (either order), counted in whole milliseconds. Every run checks in
// acEveryRun; acManual and an unknown mode never.
bool AutoUpdateCheckDue(TAutoUpdateMode mode, TDateTime lastCheck, TDateTime now);

// The local copy of the update manifest. Open replaces it by a fresh, immutable load; look-ups read the
// snapshot taken when they start, so a reload (also from another thread) never changes a manifest that
// is being read. The form catalogue asks it which definitions are obsolete.
class TLocalUpdateManifest : public IUpdateManifest {
 public:
  // Loads fileName when it exists; a missing or unreadable file leaves no manifest (silently).
  void Open(const std::string& fileName);
  void Close();
  bool Available() const { return Snapshot() != nullptr; }
  // The current manifest (nullptr without one); it stays valid while held.
  std::shared_ptr<const TAUFile> Snapshot() const;

  int FileCount() const;
  // Copies of entries: the first of the file name alone, the one of folder and name, or the one at index;
  // none without a manifest or a match.
  std::optional<TAUItem> FileInfo(const std::string& fileName) const;
  std::optional<TAUItem> FileInfo(const std::string& path, const std::string& fileName) const;
  std::optional<TAUItem> FileInfo(int index) const;
  // Whether the entry's file exists under programFolder (false without a manifest, for an index out of
  // range, or for a path through a symbolic link).
  bool FileInstalled(int index, const std::string& programFolder) const;
  // The first entry of the file name (without folder) is marked "Obsolete".
  bool FileObsolete(const std::string& fileName) const override;

 private:
  mutable std::mutex FLock;
  std::shared_ptr<const TAUFile> FFile;
};

// programFolder + the manifest folder (backslashes as '/', with a trailing '/' when not empty) + name.
std::string FullLocalPath(const std::string& programFolder, const std::string& path, const std::string& name);

}  // namespace kv
