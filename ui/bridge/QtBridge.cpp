// The bridge between the program and Qt Widgets (QtBridge.h).
#include "bridge/QtBridge.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QUrl>

#include <exception>
#include <utility>

#include "core/Exceptions.h"
#include "core/Warnings.h"
#include "dbforms/InfoFrm.h"
#include "vx/VXLibSystem.h"
#include "windows/core/HelpTopics.h"

namespace kv::UIBridge {

namespace {

// Function-local statics, built on first use whatever the static initialisation order. An empty
// handler means the built-in behaviour applies.
TErrorHandler& ErrorHandler() {
  static TErrorHandler handler;
  return handler;
}

THelpHandler& HelpHandler() {
  static THelpHandler handler;
  return handler;
}

THelpPageOpener& HelpPageOpener() {
  static THelpPageOpener opener;
  return opener;
}

// Fallback used when no error handler is installed. The message is HTML-escaped before it reaches
// ShowInfo, and the box shows a stop icon with a single OK button.
void StandardErrorBox(QWidget* where, const std::string& message) {
  ShowInfo(nullptr, where, "Błąd", HtmlEscape(message), {btOK}, pctStop, true);
}

}  // namespace

// Must be called inside a catch handler: the bare throw rethrows the exception being handled, and
// with none active the program terminates. Exceptions not derived from std::exception get a fixed
// text.
std::string CurrentExceptionText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Nieznany błąd.";
  }
}

// Returns true when fn finishes. Any exception it throws is shown at where through ShowError and
// turned into false.
bool Guarded(QWidget* where, const std::function<void()>& fn) noexcept {
  try {
    fn();
    return true;
  } catch (...) {
    ShowError(where, CurrentExceptionText());
    return false;
  }
}

namespace {
// Swaps the new handler in and returns the one it replaced; TScopedInstall is given this function
// together with the handler.
TErrorHandler ExchangeErrorHandler(TErrorHandler handler) noexcept {
  return std::exchange(ErrorHandler(), std::move(handler));
}
}  // namespace

TScopedInstall<TErrorHandler> InstallErrorHandler(TErrorHandler handler) {
  return TScopedInstall<TErrorHandler>(&ExchangeErrorHandler, std::move(handler));
}

// An installed handler replaces the standard box entirely.
void ShowError(QWidget* where, const std::string& message) noexcept {
  try {
    if (ErrorHandler())
      ErrorHandler()(where, message);
    else
      StandardErrorBox(where, message);
  } catch (...) {
    // The error box itself failed (no database window could be made): the message goes to the warnings
    // channel, the one place left to tell.
    try {
      Warning("ShowError", message);
    } catch (...) {
      // The warnings channel failed as well (out of memory): a noexcept function can do no more.
    }
  }
}

// Moves focus past count eligible widgets along the focus chain. A null widget, or a count of zero
// or less, does nothing.
void MoveFocus(QWidget* from, int count, bool forward) {
  if (from == nullptr || count <= 0) return;
  QWidget* window = from->window();
  QWidget* w = from;
  for (int i = 0; i < count; ++i) {
    QWidget* start = w;
    // Skips widgets that lack tab focus, are hidden or disabled, lie outside from's window, or
    // have a focus proxy. The walk stops on returning to where this step began, so a window with
    // no eligible widget cannot loop forever.
    do {
      w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
    } while (w != start && !(w->focusPolicy() & Qt::TabFocus && w->isVisibleTo(window) && w->isEnabled() &&
                             window->isAncestorOf(w) && w->focusProxy() == nullptr));
  }
  // If the walk ends back on from, focus is left unchanged.
  if (w != from) w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

// QApplication stacks override cursors, so each object pops only the cursor it pushed and nested
// wait cursors unwind in order.
TWaitCursor::TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
TWaitCursor::~TWaitCursor() { QApplication::restoreOverrideCursor(); }

TStatusPanels::TStatusPanels(QWidget* parent) : QStatusBar(parent) {
  setSizeGripEnabled(false);
  // Panels 0 and 1 are fixed 24×20 icon cells. Panel 2 gets stretch 1 and takes the remaining
  // width.
  for (int i = 0; i < 3; ++i) {
    FPanels[i] = new QLabel(this);
    FPanels[i]->setFrameShape(QFrame::Panel);
    FPanels[i]->setFrameShadow(QFrame::Sunken);
    if (i < 2) {
      FPanels[i]->setFixedSize(24, 20);
      FPanels[i]->setAlignment(Qt::AlignCenter);
      addWidget(FPanels[i]);
    } else {
      FPanels[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      addWidget(FPanels[i], 1);
    }
  }
}

void TStatusPanels::SetImage(int panel, int imageIndex) {
  // The index is kept beside the label because the pixmap cannot give it back. A negative index
  // clears the icon.
  FImages[panel] = imageIndex;
  FPanels[panel]->setPixmap(imageIndex < 0 ? QPixmap() : StatusImage(imageIndex));
}

int TStatusPanels::ImageIndex(int panel) const { return FImages[panel]; }
void TStatusPanels::SetHint(int panel, const std::string& hint) { FPanels[panel]->setToolTip(Q(hint)); }
std::string TStatusPanels::Hint(int panel) const { return S(FPanels[panel]->toolTip()); }
void TStatusPanels::SetText(int panel, const std::string& text) {
  // Plain text, so a status text that looks like HTML is shown as written.
  FPanels[panel]->setTextFormat(Qt::PlainText);
  FPanels[panel]->setText(Q(text));
}
std::string TStatusPanels::Text(int panel) const { return S(FPanels[panel]->text()); }
void TStatusPanels::SetAlignment(int panel, Qt::Alignment alignment) {
  // Vertical centring is always added, so callers pass only the horizontal part.
  FPanels[panel]->setAlignment(alignment | Qt::AlignVCenter);
}

QPixmap TStatusPanels::StatusImage(int imageIndex) {
  // 15 a node in edit (pencil), 22 unlocked (open padlock), 23 locked by this window (green padlock),
  // 24 no node in edit (grey pencil), 25 locked elsewhere (red padlock); any other: an empty frame.
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  auto padlock = [&p](QColor body, bool open) {
    p.setPen(QPen(QColor(80, 80, 80), 1.6));
    p.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree, so 0 to 180 × 16 draws the upper half of the shackle.
    // An open padlock's arc sits higher and its right leg is left off.
    p.drawArc(QRectF(4, open ? 0.5 : 2, 8, 9), 0, 180 * 16);
    p.drawLine(QPointF(4, open ? 5 : 6.5), QPointF(4, 8));
    if (!open) p.drawLine(QPointF(12, 6.5), QPointF(12, 8));
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    // The body is painted last, covering the lower ends of the shackle.
    p.drawRoundedRect(QRectF(2, 8, 12, 7.5), 1.5, 1.5);
  };
  auto pencil = [&p](QColor color) {
    p.setPen(QPen(color, 3, Qt::SolidLine, Qt::FlatCap));
    // A thick flat-capped diagonal forms the body, then a thin dark stroke forms the tip at the
    // lower left.
    p.drawLine(QPointF(3.5, 12.5), QPointF(12.5, 3.5));
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.drawLine(QPointF(2, 14), QPointF(3.5, 12.5));
  };
  switch (imageIndex) {
    case 15: pencil(QColor(230, 160, 20)); break;
    case 22: padlock(QColor(150, 150, 150), true); break;
    case 23: padlock(QColor(40, 160, 60), false); break;
    case 24: pencil(QColor(175, 175, 175)); break;
    case 25: padlock(QColor(200, 40, 40), false); break;
    default: p.setPen(QColor(160, 160, 160)); p.drawRect(2, 2, 11, 11); break;
  }
  return pixmap;
}

namespace {
// The same swap as for the error handler, here for the help handler and the page opener.
THelpHandler ExchangeHelpHandler(THelpHandler handler) noexcept {
  return std::exchange(HelpHandler(), std::move(handler));
}

THelpPageOpener ExchangeHelpPageOpener(THelpPageOpener opener) noexcept {
  return std::exchange(HelpPageOpener(), std::move(opener));
}
}  // namespace

TScopedInstall<THelpHandler> InstallHelpHandler(THelpHandler handler) {
  return TScopedInstall<THelpHandler>(&ExchangeHelpHandler, std::move(handler));
}

TScopedInstall<THelpPageOpener> InstallHelpPageOpener(THelpPageOpener opener) {
  return TScopedInstall<THelpPageOpener>(&ExchangeHelpPageOpener, std::move(opener));
}

// An installed help handler receives the context, and nothing else is done. Otherwise the topic's
// page in the program folder is opened, and a missing page is silently skipped.
void ShowHelp(int helpContext) {
  if (HelpHandler()) {
    HelpHandler()(helpContext);
    return;
  }
  const QString page = Q(VXLib::ProgramFolder() + HelpPageFile(helpContext));
  if (!QFileInfo::exists(page)) return;
  const QUrl url = QUrl::fromLocalFile(page);
  // An installed opener receives the URL instead of QDesktopServices.
  if (HelpPageOpener()) {
    HelpPageOpener()(url);
  } else {
    QDesktopServices::openUrl(url);
  }
}

// A null widget gives null instead of being dereferenced.
QWidget* OwningWindow(QWidget* w) { return w != nullptr ? w->window() : nullptr; }

}  // namespace kv::UIBridge
