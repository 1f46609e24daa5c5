/*
 * Checks the dialog's OK and Cancel choices through an IStoragePathPrompt and records what
 * changed. Shown must run before each display so stale change flags are cleared. Ok compares the
 * typed values with the stored ones before overwriting them. ApplyStoragePathChoice then reads
 * those flags and the two values afterwards and writes them to the settings only when something
 * changed.
 */
#include "windows/core/LocalStoragePathCore.h"

#include <filesystem>
#include <system_error>

namespace kv {

// All five boxes pair a caption, text, icon and button set; the prompt decides how they look.
const TStoragePathBox kStoragePathCreateFolder = {"Brak katalogu", "Wpisany katalog nie istnieje, czy mam go utworzyć?",
                                                  TStoragePathIcon::Question, TStoragePathButtons::YesNoCancel};
const TStoragePathBox kStoragePathCreateFailed = {"Błąd", "Wystąpił błąd podczas tworzenia katalogu.",
                                                  TStoragePathIcon::Error, TStoragePathButtons::OK};
const TStoragePathBox kStoragePathMissing = {"Błędna ścieżka", "Wpisana ścieżka nie istnieje.",
                                             TStoragePathIcon::Error, TStoragePathButtons::OK};
const TStoragePathBox kStoragePathQuitQuestion = {
    "Nie wybrano ścieżki",
    "Wskazanie ścieżki do katalogu w którym będą przechowywane dane programu jest wymagane do jego uruchomienia, "
    "czy chcesz wyjść z programu?",
    TStoragePathIcon::Warning, TStoragePathButtons::YesNoDefaultNo};
const TStoragePathBox kStoragePathRestartNotice = {
    "Informacja", "Zmiana ścieżki do lokalnej bazy danych odniesie skutek po ponownym uruchomieniu programu.",
    TStoragePathIcon::Information, TStoragePathButtons::OK};

namespace {

bool FolderExists(const std::string& path) {
  std::error_code error;
  // The error_code overload returns false on a failure instead of throwing, and an empty path is
  // rejected without touching the filesystem.
  return !path.empty() && std::filesystem::is_directory(std::filesystem::u8path(path), error);
}

}  // namespace

void TLocalStoragePathCore::Shown() {
  Changed = false;
  LocalStoragePathChanged = false;
  UseCustomStoragePathChanged = false;
}

bool TLocalStoragePathCore::Ok(const std::string& typedPath, bool useCustom) {
  // The flag must be computed before the field is overwritten; e.g. stored false and typed true
  // gives a change.
  UseCustomStoragePathChanged = useCustom != UseCustomStoragePath;
  UseCustomStoragePath = useCustom;
  if (useCustom) {
    if (!FolderExists(typedPath)) {
      // Asked only when CreateDirIfNeeded is off; No and Cancel both leave the dialog open with
      // nothing stored.
      if (!CreateDirIfNeeded && FPrompt.Show(kStoragePathCreateFolder) != TStoragePathAnswer::Yes) return false;
      try {
        // Creates every missing parent too; its filesystem_error on failure derives from
        // std::exception and is caught below.
        std::filesystem::create_directories(std::filesystem::u8path(typedPath));
      } catch (const std::exception&) {
        FPrompt.Show(kStoragePathCreateFailed);
        return false;
      }
    }
    // A second check covers a path that exists but is not a folder, where creation reports no
    // error yet nothing usable exists.
    if (!FolderExists(typedPath)) {
      FPrompt.Show(kStoragePathMissing);
      return false;
    }
    LocalStoragePathChanged = typedPath != LocalStoragePath;
    LocalStoragePath = typedPath;
  } else {
    // With the box off the text is stored as typed, with no existence check.
    LocalStoragePath = typedPath;
  }
  // E.g. the same check-box state with a new folder gives Changed true through
  // LocalStoragePathChanged alone.
  Changed = UseCustomStoragePathChanged || LocalStoragePathChanged;
  return true;
}

bool TLocalStoragePathCore::Cancel() {
  // Outside a critical start the dialog closes at once; otherwise only an explicit Yes ends it.
  if (!CriticalToContinue) return true;
  return FPrompt.Show(kStoragePathQuitQuestion) == TStoragePathAnswer::Yes;
}

bool ApplyStoragePathChoice(bool closedWithOk, const TLocalStoragePathCore& dialog, IStoragePathSettings& settings,
                            IStoragePathPrompt& prompt) {
  // A dialog left with Cancel, or one whose values match the stored ones, writes nothing and shows
  // no restart notice.
  if (!closedWithOk || !dialog.Changed) return false;
  settings.SetStoragePath(dialog.LocalStoragePath, dialog.UseCustomStoragePath);
  prompt.Show(kStoragePathRestartNotice);
  return true;
}

}  // namespace kv
