// The thin layer between the program's code and Qt Widgets that every window of the ui library uses: the
// exception barrier around each Qt entry point (a throwing slot shows the error box and the program goes
// on), focus moves by a number of controls, the wait cursor, the editor's status panels and help pages.
// GUI thread only.
#pragma once

#include <QLabel>
#include <QStatusBar>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <string>

#include "core/ScopedInstall.h"
#include "core/Text.h"

namespace kv::UIBridge {

// Runs Fn; an exception that leaves it is shown (ShowError) and goes no further. Answers whether Fn ended
// normally. Every event handler and slot of the library runs its work through it.
bool Guarded(QWidget* where, const std::function<void()>& fn) noexcept;
// The text of the exception being handled (inside a catch block).
std::string CurrentExceptionText();

// Shows an error that reached an entry point. The program's handler shows the message box "Błąd"; tests
// install their own for the scope's life (a null handler stands for the standard one). The handler must
// not throw.
using TErrorHandler = std::function<void(QWidget* where, const std::string& message)>;
[[nodiscard]] TScopedInstall<TErrorHandler> InstallErrorHandler(TErrorHandler handler);
void ShowError(QWidget* where, const std::string& message) noexcept;

// Moves the focus Count controls forward (or back) in the tab order of From's window, as Count presses of
// Tab (Shift+Tab) would. Count 0 moves nothing.
void MoveFocus(QWidget* from, int count, bool forward);

// The wait cursor for the life of the object (nested ones stack).
class TWaitCursor {
 public:
  TWaitCursor();
  ~TWaitCursor();
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// The status bar of a database window: two 24-pixel image panels and a text panel. Images are the
// program's status image numbers (ImageIndex, -1 none); a panel's hint is its tool tip.
class TStatusPanels : public QStatusBar {
 public:
  explicit TStatusPanels(QWidget* parent = nullptr);
  int PanelCount() const { return 3; }
  void SetImage(int panel, int imageIndex);
  int ImageIndex(int panel) const;
  void SetHint(int panel, const std::string& hint);
  std::string Hint(int panel) const;
  void SetText(int panel, const std::string& text);
  std::string Text(int panel) const;
  void SetAlignment(int panel, Qt::Alignment alignment);
  // The picture of a status image (drawn, so no image files are needed).
  static QPixmap StatusImage(int imageIndex);

 private:
  QLabel* FPanels[3];
  int FImages[3] = {-1, -1, -1};
};

// Opens the help page of a help context. The standard handler opens the context's page of the program
// folder's "help" (windows/core/HelpTopics.h: the index for a context without a page of its own) in the
// desktop's browser; tests install their own for the scope's life (a null handler stands for the standard
// one).
using THelpHandler = std::function<void(int helpContext)>;
[[nodiscard]] TScopedInstall<THelpHandler> InstallHelpHandler(THelpHandler handler);
void ShowHelp(int helpContext);
// Where the standard handler hands the page it found (a local file's address): the desktop's browser, or
// what a test installs for the scope's life.
using THelpPageOpener = std::function<void(const QUrl& page)>;
[[nodiscard]] TScopedInstall<THelpPageOpener> InstallHelpPageOpener(THelpPageOpener opener);

// Text and widgets.
inline QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
inline std::string S(const QString& text) { return text.toUtf8().toStdString(); }
// Data shown inside rich text: every markup character becomes an entity.
using kv::HtmlEscape;  // core/Text.h
// The nearest window (top-level widget) of W and its parents, or nullptr.
QWidget* OwningWindow(QWidget* w);

}  // namespace kv::UIBridge
