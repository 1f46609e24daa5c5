// TLocalStoragePathCore: the rules of the dialog "Ścieżka do lokalnych baz danych Kalvor XP"
// (windows/LocalStoragePathFrm.h) without a display: what "OK" and "Anuluj" do with the typed folder and
// the check box, the questions they ask through a prompt (the window's plain message boxes, the tests'
// script), and the explorer's step afterwards that hands a changed choice to the application's settings.
#pragma once

#include <string>

namespace kv {

enum class TStoragePathIcon { Information, Question, Warning, Error };
enum class TStoragePathButtons { OK, YesNoCancel, YesNoDefaultNo };
enum class TStoragePathAnswer { OK, Yes, No, Cancel };

// One message box of the dialog.
struct TStoragePathBox {
  const char* Caption;
  const char* Text;
  TStoragePathIcon Icon;
  TStoragePathButtons Buttons;
};

// The dialog's boxes.
extern const TStoragePathBox kStoragePathCreateFolder;   // "Brak katalogu"
extern const TStoragePathBox kStoragePathCreateFailed;   // "Błąd"
extern const TStoragePathBox kStoragePathMissing;        // "Błędna ścieżka"
extern const TStoragePathBox kStoragePathQuitQuestion;   // "Nie wybrano ścieżki"
extern const TStoragePathBox kStoragePathRestartNotice;  // "Informacja"

// Shows a box and answers the button pressed (OK for a box with that button only).
class IStoragePathPrompt {
 public:
  virtual ~IStoragePathPrompt() = default;
  virtual TStoragePathAnswer Show(const TStoragePathBox& box) = 0;
};

class TLocalStoragePathCore {
 public:
  explicit TLocalStoragePathCore(IStoragePathPrompt& prompt) : FPrompt(prompt) {}

  // Set by the caller before the dialog shows.
  std::string LocalStoragePath;
  bool UseCustomStoragePath = false;
  bool FirstRun = false;
  bool CriticalToContinue = false;
  bool CreateDirIfNeeded = false;
  // The results.
  bool Changed = false;
  bool LocalStoragePathChanged = false;
  bool UseCustomStoragePathChanged = false;

  // On show: the change flags are cleared; the edit shows LocalStoragePath, the check box
  // UseCustomStoragePath.
  void Shown();
  // "OK" with the typed folder and the check box: true when the dialog closes with OK. With the check box
  // on, a missing folder is created (at once with CreateDirIfNeeded, else when the user agrees); a folder
  // that still does not exist keeps the dialog open. With it off the text is taken unchecked.
  bool Ok(const std::string& typedPath, bool useCustom);
  // "Anuluj": true when the dialog closes (with CriticalToContinue only when the user agrees to leave
  // the program).
  bool Cancel();

 private:
  IStoragePathPrompt& FPrompt;
};

// Where the application keeps the choice (the program writes it to its settings).
class IStoragePathSettings {
 public:
  virtual ~IStoragePathSettings() = default;
  virtual std::string LocalStoragePath() const = 0;
  virtual bool UseCustomStoragePath() const = 0;
  virtual void SetStoragePath(const std::string& path, bool useCustom) = 0;
};

// The explorer's step after the dialog: when it ended with OK and Changed, the two values go to the
// settings and the user learns that the change takes effect after a restart. True when they went.
bool ApplyStoragePathChoice(bool closedWithOk, const TLocalStoragePathCore& dialog, IStoragePathSettings& settings,
                            IStoragePathPrompt& prompt);

}  // namespace kv
