// The database window base (OXNFrm.h).
#include "dbforms/OXNFrm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

#include "bridge/QtBridge.h"
#include "windows/core/OXNViewFormCore.h"

namespace kv {

namespace {

// The truly modal form at this moment, kept in a function-local static. ShowModal saves the
// previous value and puts it back after its loop, so nested modal shows unwind to the outer form.
// The destructor clears it when the destroyed form is still the recorded one.
OXNForm*& CurrentModalForm() {
  static OXNForm* form = nullptr;
  return form;
}

// The installed modal hook. While it is empty, ShowModal runs its own event loop.
OXNForm::TModalHook& ModalHook() {
  static OXNForm::TModalHook hook;
  return hook;
}

// Puts in the new hook and answers the old one, so TScopedInstall can restore the previous hook
// when its scope ends.
OXNForm::TModalHook ExchangeModalHook(OXNForm::TModalHook hook) noexcept {
  return std::exchange(ModalHook(), std::move(hook));
}

}  // namespace

OXNFormsList& GetOXNFormsList() {
  static OXNFormsList list;
  return list;
}

// std::erase removes every occurrence of the pointer; a form that is not listed leaves the list
// unchanged.
void OXNFormsList::Remove(OXNForm* form) { std::erase(FItems, form); }

// Linear search from the front, answering -1 when the form is absent.
int OXNFormsList::IndexOf(const OXNForm* form) const {
  auto it = std::find(FItems.begin(), FItems.end(), form);
  return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

// FOwnerForm is the top-level window of aOwner, or the active window at construction when aOwner
// is null. Being a QPointer, it reads null once that window is destroyed. The form binds to its
// database before it is listed.
OXNForm::OXNForm(TBaseDBTree* dbo, QWidget* aOwner, bool autoFree, bool topLevel)
    : QWidget(nullptr),
      FAutoFree(autoFree),
      FTopLevel(topLevel),
      FOwnerForm(aOwner != nullptr ? aOwner->window() : QApplication::activeWindow()) {
  // An owned window stays above its owner (a transient Qt window); a top-level one stands by itself.
  if (!FTopLevel && FOwnerForm) {
    // A parent with Qt::Window gives a separate window that Qt keeps above its owner and deletes
    // together with it.
    setParent(FOwnerForm, Qt::Window);
  } else {
    setWindowFlags(Qt::Window);
  }
  // The tree registration is what later delivers DatabaseClosed to this form.
  SetDBOwner(dbo);
  GetOXNFormsList().Add(this);
}

// If the form is destroyed while a truly modal show waits, quitting the loop lets ShowModal
// return; ShowModal then finds self null and answers 0.
OXNForm::~OXNForm() {
  SetDBOwner(nullptr);
  GetOXNFormsList().Remove(this);
  if (CurrentModalForm() == this) CurrentModalForm() = nullptr;
  if (FModalLoop != nullptr) FModalLoop->quit();
}

void OXNForm::SetDBOwner(TBaseDBTree* tree) {
  // SetDBOwner(nullptr) only drops the binding; the destructor and FormClose use it that way.
  if (FDBOwner != nullptr) FDBRegistration = TRegistration();
  FDBOwner = tree;
  if (tree != nullptr) FDBRegistration = tree->AddDBOwned(this);
}

void OXNForm::DatabaseClosed(bool failure) {
  FDBClosed = true;
  FDBFailure = failure;
  FForceClose = failure;
  // close() runs closeEvent, so CloseQuery is still asked even though the database has closed.
  close();
}

// Example: owner at (100,50), 800x600, window 301x200. half(301) = nearbyint(150.5) = 150 (ties to
// even), so left = 100+400-150 = 350 and top = 50+300-100 = 250. The result is then pulled left
// and up into the area and clamped at 0.
void OXNForm::CenterOverOwner() {
  QWidget* owner = OwnerForm();
  if (owner == nullptr) return;
  // Halves round to the nearest integer, ties to even.
  auto half = [](int v) { return static_cast<int>(std::nearbyint(v / 2.0)); };
  int left = owner->x() + half(owner->width()) - half(width());
  int top = owner->y() + half(owner->height()) - half(height());
  // A window on no screen falls back to a fixed 1024x768 area.
  const QRect area = screen() != nullptr ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
  const QPoint fitted = MovedLeftAndUpIntoWorkArea(QRect(QPoint(left, top), size()), area);
  move(std::max(fitted.x(), 0), std::max(fitted.y(), 0));
}

// The primary screen is used while the window has no screen; the fixed rectangle is used when
// there is no screen at all.
QRect WorkAreaOf(const QWidget& window) {
  const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Before the window is shown it has no real frame, so the nominal one is used: a 4-pixel border
// and a 30-pixel title bar.
QMargins WindowFrameOf(const QWidget& window) {
  static constexpr QMargins kNominalFrame(4, 30, 4, 4);
  const QWindow* handle = window.windowHandle();
  return handle != nullptr && handle->isVisible() ? handle->frameMargins() : kNominalFrame;
}

// Example: client 400x300 with the nominal frame gives a 408x334 frame rectangle for
// FitToWorkArea. The fitted rectangle minus the frame is the new client size.
void FitIntoWorkArea(QWidget& window, QSize size) {
  if (size.isEmpty()) size = window.size();
  const QRect area = WorkAreaOf(window);
  const QMargins frame = WindowFrameOf(window);
  // The frame fits with the window: the rule works on the frame's rectangle.
  const TOXNRect fitted = FitToWorkArea({window.x(), window.y(), size.width() + frame.left() + frame.right(),
                                         size.height() + frame.top() + frame.bottom()},
                                        {area.x(), area.y(), area.width(), area.height()});
  // Clamping at 1 keeps a non-empty client even when the area is smaller than the frame.
  const QSize client(std::max(fitted.Width - frame.left() - frame.right(), 1),
                     std::max(fitted.Height - frame.top() - frame.bottom(), 1));
  // Resizing and moving only on change avoids needless resize and move events.
  if (client != window.size()) window.resize(client);
  // move() places the frame's top-left corner of a top-level window.
  if (QPoint(fitted.Left, fitted.Top) != window.pos()) window.move(fitted.Left, fitted.Top);
}

void CenterOver(QWidget& window, const QWidget* over) {
  // The form centres on Over's frame only while Over is visible; otherwise it centres on the work
  // area. Both halves use frame sizes, so the title bar is counted.
  const QRect target = over != nullptr && over->isVisible() ? over->frameGeometry() : WorkAreaOf(window);
  auto half = [](int v) { return static_cast<int>(std::nearbyint(v / 2.0)); };
  window.move(target.x() + half(target.width()) - half(window.frameGeometry().width()),
              target.y() + half(target.height()) - half(window.frameGeometry().height()));
  FitIntoWorkArea(window);
}

void OXNForm::Show() {
  // DoBeforeShow runs while the window is still hidden, so subclasses prepare it before it
  // appears.
  DoBeforeShow();
  show();
}

int OXNForm::ShowModal(bool forceTrueModal) {
  if (!forceTrueModal) {
    FSemiModal = true;
    // Semi-modal: the call returns 0 at once, and FormClose re-enables the owner later.
    if (FOwnerForm) {
      FOwnerForm->setEnabled(false);
      // An owned window is a child window of its owner, and Qt disables a disabled widget's child windows
      // too unless they are enabled explicitly: the window itself takes input while its owner waits.
      setEnabled(true);
    }
    Show();
    return 0;
  }
  // Saving and restoring the previous form keeps ModalForm right across nested modal shows.
  OXNForm* previous = CurrentModalForm();
  CurrentModalForm() = this;
  // The QPointer detects deletion during the loop (the destructor or a processed deleteLater), so
  // no member is touched afterwards.
  QPointer<OXNForm> self(this);
  try {
    DoBeforeShow();
    setWindowModality(Qt::ApplicationModal);
    FInModalLoop = true;
    show();
    // A hook runs in place of the loop. If it leaves the window open, the hide below closes the
    // show.
    if (ModalHook()) {
      ModalHook()(*this);
    } else if (isVisible()) {
      QEventLoop loop;
      FModalLoop = &loop;
      // Quit by FormClose or by the destructor.
      loop.exec(QEventLoop::DialogExec);
    }
  } catch (...) {
    CurrentModalForm() = previous;
    if (self) {
      FModalLoop = nullptr;
      FInModalLoop = false;
    }
    throw;
  }
  CurrentModalForm() = previous;
  // A form deleted during the show answers 0, because FModalResult is gone.
  if (!self) return 0;
  FModalLoop = nullptr;
  FInModalLoop = false;
  if (isVisible()) hide();  // a hook that answered without closing
  setWindowModality(Qt::NonModal);
  // Only an enabled owner is activated, for example not one that a semi-modal window still holds
  // disabled.
  if (FOwnerForm && FOwnerForm->isEnabled()) FOwnerForm->activateWindow();
  return FModalResult;
}

int OXNForm::ShowForm(bool modal, bool forceTrueModal) {
  if (modal) return ShowModal(forceTrueModal);
  Show();
  return 0;
}

// The base may always be closed.
bool OXNForm::CanBeClosed(bool) { return true; }

OXNForm* OXNForm::ModalForm() { return CurrentModalForm(); }

// The returned object restores the previous hook when it is destroyed, hence [[nodiscard]].
TScopedInstall<OXNForm::TModalHook> OXNForm::InstallModalHook(TModalHook hook) {
  return TScopedInstall<TModalHook>(&ExchangeModalHook, std::move(hook));
}

// Guarded catches anything CloseQuery throws. agreed then stays false, so the close is refused.
void OXNForm::closeEvent(QCloseEvent* event) {
  // A close query that raises keeps the window open; the error is shown.
  bool agreed = false;
  UIBridge::Guarded(this, [&] { agreed = CloseQuery(); });
  if (!agreed) {
    event->ignore();
    return;
  }
  event->accept();
  FormClose();
}

// The owner is re-enabled before DoClosed and before the loop quits. An auto-free form is unbound
// at once, but its deletion waits for the event loop, so closeEvent returns on a live object.
void OXNForm::FormClose() {
  if (FSemiModal && FOwnerForm) {
    FOwnerForm->setEnabled(true);
    if (!FSemiModalDoNotSetFocusOnOwner) FOwnerForm->activateWindow();
  }
  DoClosed();
  if (FModalLoop != nullptr) FModalLoop->quit();
  if (FAutoFree) {
    SetDBOwner(nullptr);
    deleteLater();
  }
  // Cleared last, so a later semi-modal show sets it afresh.
  FSemiModal = false;
}

// Only the right and bottom edges are tested, against the area's width and height; the area's
// origin is not used. Example: x 900, width 300, area width 1024 gives left 724. A window wider
// than the area gets a negative left.
QPoint MovedLeftAndUpIntoWorkArea(const QRect& window, const QRect& workArea) {
  int left = window.x(), top = window.y();
  if (left + window.width() > workArea.width()) left = workArea.width() - window.width();
  if (top + window.height() > workArea.height()) top = workArea.height() - window.height();
  return {left, top};
}

}  // namespace kv
