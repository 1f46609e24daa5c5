// The base of every window that shows data of an open database (message box, node editors, look-up
// windows, ...): bound to one database through IDBOwned, so it closes when that database closes; listed in
// the process-wide OXNFormsList; shown modeless, truly modal (the call waits) or semi-modal (the owner is
// disabled and the call returns at once); optionally freed when it closes. GUI thread only.
//
// Closing: every close (the user, close(), DatabaseClosed, the application) runs closeEvent, which the
// close query (CloseQuery) may refuse; an accepted close re-enables a semi-modal owner, runs DoClosed and,
// for an auto-free window, unbinds it and deletes it later (deleteLater: the caller of a truly modal show
// still reads its result).
#pragma once

#include <QEventLoop>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

#include "nodesets/DBTree.h"
#include "core/Registration.h"
#include "core/ScopedInstall.h"

namespace kv {

class OXNForm : public QWidget, public IDBOwned {
 public:
  // AOwner nullptr: the active window at this moment. TopLevel: a window of its own rather than one owned
  // by (kept above) its owner.
  OXNForm(TBaseDBTree* dbo, QWidget* aOwner, bool autoFree, bool topLevel);
  ~OXNForm() override;
  OXNForm(const OXNForm&) = delete;
  OXNForm& operator=(const OXNForm&) = delete;

  // IDBOwned.
  TBaseDBTree* GetDBOwner() override { return FDBOwner; }
  void SetDBOwner(TBaseDBTree* tree) override;
  // The database closes: records it, ForceClose and DBFailure := Failure, closes the window.
  void DatabaseClosed(bool failure) override;

  TBaseDBTree* DBOwner() const { return FDBOwner; }
  void SetAutoFree(bool value) { FAutoFree = value; }
  bool AutoFree() const { return FAutoFree; }
  void SetForceClose(bool value) { FForceClose = value; }
  bool ForceClose() const { return FForceClose; }
  void SetDBFailure(bool value) { FDBFailure = value; }
  bool DBFailure() const { return FDBFailure; }
  bool DBClosed() const { return FDBClosed; }
  bool SemiModal() const { return FSemiModal; }
  // When a semi-modal window closes its owner is enabled and, unless this is set, activated.
  void SetSemiModalDoNotSetFocusOnOwner(bool value) { FSemiModalDoNotSetFocusOnOwner = value; }
  bool SemiModalDoNotSetFocusOnOwner() const { return FSemiModalDoNotSetFocusOnOwner; }
  QWidget* OwnerForm() const { return FOwnerForm; }
  // Moves the window to the middle of its owner (halves rounded to the nearest, ties to even), then back
  // inside the screen's work area (its right and bottom edges, then the left and top ones at 0). Without
  // an owner the window stays where it is. The node editor and the look-up window are placed so.
  void CenterOverOwner();

  // DoBeforeShow, then shown modeless.
  void Show();
  // ForceTrueModal: the call waits until the window closes and answers ModalResult. Otherwise semi-modal:
  // the owner is disabled, the window shown modeless and 0 answered at once.
  int ShowModal(bool forceTrueModal);
  // ShowModal (ForceTrueModal) when Modal, else Show and 0.
  virtual int ShowForm(bool modal, bool forceTrueModal);
  // Asked before the program closes or switches its database.
  virtual bool CanBeClosed(bool dontAskUser);

  // The result a truly modal show answers; setting it does not close the window.
  int ModalResult() const { return FModalResult; }
  void SetModalResult(int value) { FModalResult = value; }

  // The window shown truly modal at this moment, or nullptr (the application's ModalForm).
  static OXNForm* ModalForm();

  // What runs a truly modal show in place of the event loop: tests install a script that answers for the
  // user (it may click buttons or close the window); a null hook stands for the event loop. The hook's
  // return value is ignored; ModalResult is answered. Installed for the scope's life.
  using TModalHook = std::function<void(OXNForm& form)>;
  [[nodiscard]] static TScopedInstall<TModalHook> InstallModalHook(TModalHook hook);

 protected:
  virtual void DoBeforeShow() {}
  virtual void DoClosed() {}
  // Whether the window may close now (the close query); the base agrees.
  virtual bool CloseQuery() { return true; }
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormClose();

  bool FAutoFree = false;
  bool FTopLevel = false;
  bool FDBClosed = false;
  bool FDBFailure = false;
  bool FSemiModal = false;
  bool FSemiModalDoNotSetFocusOnOwner = false;
  QPointer<QWidget> FOwnerForm;
  TBaseDBTree* FDBOwner = nullptr;
  TRegistration FDBRegistration;
  bool FForceClose = false;
  int FModalResult = 0;
  bool FInModalLoop = false;
  QEventLoop* FModalLoop = nullptr;
};

// The forms of the process, in construction order; does not own them. GUI thread only.
class OXNFormsList {
 public:
  void Add(OXNForm* form) { FItems.push_back(form); }
  // A form no longer listed: nothing.
  void Remove(OXNForm* form);
  int IndexOf(const OXNForm* form) const;
  OXNForm* First() const { return FItems.empty() ? nullptr : FItems.front(); }
  OXNForm* Last() const { return FItems.empty() ? nullptr : FItems.back(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  OXNForm* operator[](int index) const { return FItems.at(static_cast<size_t>(index)); }
  void Clear() { FItems.clear(); }

 private:
  std::vector<OXNForm*> FItems;
};

// The one list of the process.
OXNFormsList& GetOXNFormsList();

// The top-left corner of Window moved only left and up into the work area: when its right (bottom) edge
// lies beyond the area's width (height), left (up) by the overflow. A window larger than the area ends at
// a negative position; the callers that keep windows at 0 or beyond clamp the result.
QPoint MovedLeftAndUpIntoWorkArea(const QRect& window, const QRect& workArea);

// The work area of the screen Window is on (the primary screen's while it is on none).
QRect WorkAreaOf(const QWidget& window);
// The frame the window manager puts around Window: its own once shown, a nominal title bar and border before.
QMargins WindowFrameOf(const QWidget& window);
// Window given Size (its own size when Size is empty), cut to the work area of its screen with its frame,
// and moved so that it ends inside the area, its left and top edges not before the area's (FitToWorkArea).
// The one rule by which windows restore a stored size, keep themselves on the screen when they are shown
// or activated, and grow to their content.
void FitIntoWorkArea(QWidget& window, QSize size = {});
// Window moved to the middle of Over (halves rounded to the nearest, ties to even), then fitted into the
// work area; without Over, to the middle of the work area. Message boxes and dialogs are placed so.
void CenterOver(QWidget& window, const QWidget* over);

}  // namespace kv
