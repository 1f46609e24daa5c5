// TSDBForm and TSDBEditForm: the windows that belong to an SQLite connection (TSSQLConn) rather than to an
// object database. TSDBForm is an OXNForm (its modeless, truly modal and semi-modal show, auto-free and
// close query) bound to the connection through ISDBOwned, so it closes when the connection closes, and
// listed in the process-wide TSDBFormsList; it moves itself left and up into the work area before it is
// shown. TSDBEditForm adds the edit protocol of one row (pitwizard/core/SDBEditCore.h), which also works
// with no connection: the annual PIT wizard window (PITCreatorFrm.h) is such a window.
#pragma once

#include <vector>

#include "core/Registration.h"
#include "dbforms/OXNFrm.h"
#include "pitwizard/core/SDBEditCore.h"
#include "sql/SQLStorage.h"

namespace kv::pit {

class TSDBForm : public OXNForm, public ISDBOwned {
 public:
  // Conn nullptr: a window without a connection. AOwner nullptr: the active window.
  TSDBForm(TSSQLConn* conn, QWidget* aOwner, bool autoFree, bool topLevel);
  ~TSDBForm() override;

  // The connection (the database windows' DBOwner names the object database): unregisters from the old
  // one and registers with the new one.
  TSSQLConn* SQLOwner() const { return FSQLOwner; }
  void SetSQLOwner(TSSQLConn* conn);
  // ISDBOwned, and the object database's notice: DBClosed, DBFailure and ForceClose := Failure, closed.
  void DatabaseClosed(bool failure) override;
  void ClearDBOwner() override;
  bool SQLClosed() const { return FSQLClosed; }

  // When the right (bottom) edge lies beyond the work area's width (height), the window moves left (up)
  // by the overflow; only left and up, so a window larger than the work area ends at a negative position.
  virtual void FitToWorkArea();

 protected:
  void DoBeforeShow() override { FitToWorkArea(); }

 private:
  TSSQLConn* FSQLOwner = nullptr;
  TRegistration FSQLRegistration;
  bool FSQLClosed = false;
};

// The SQL windows of the process, in construction order; does not own them. GUI thread only.
class TSDBFormsList {
 public:
  void Add(TSDBForm* form) { FItems.push_back(form); }
  void Remove(TSDBForm* form);
  int IndexOf(const TSDBForm* form) const;
  TSDBForm* First() const { return FItems.empty() ? nullptr : FItems.front(); }
  TSDBForm* Last() const { return FItems.empty() ? nullptr : FItems.back(); }
  int Count() const { return static_cast<int>(FItems.size()); }

 private:
  std::vector<TSDBForm*> FItems;
};
TSDBFormsList& GetSDBFormsList();

class TSDBEditForm : public TSDBForm, public TSDBEditCore {
 public:
  TSDBEditForm(TSSQLConn* conn, QWidget* aOwner, bool autoFree, bool topLevel)
      : TSDBForm(conn, aOwner, autoFree, topLevel), TSDBEditCore(conn) {}

  // Loads the row (Edit) or a new row under the parent (EditNew) and answers the window, for ShowModal.
  TSDBEditForm& Edit(int64_t rowID, TProc onSaveProc = {}, TProc onCloseProc = {}) {
    EditRow(rowID, std::move(onSaveProc), std::move(onCloseProc));
    return *this;
  }
  TSDBEditForm& EditNew(int64_t parentRowID, TProc onSaveProc = {}, TProc onCloseProc = {}) {
    EditNewRow(parentRowID, std::move(onSaveProc), std::move(onCloseProc));
    return *this;
  }

  // The capabilities a host may ask of a record window; the base gives them no behaviour.
  bool SupportTools = false, SupportPrinting = false, SupportPrintingPreview = false,
       SupportPaymentPrinting = false, SupportCalculating = false, SupportOptions = false;

 protected:
  // The close question: the record protocol's, unless a subclass asks its own.
  virtual bool FormCloseQuery() { return TSDBEditCore::CloseQuery(); }
  virtual void FormClosed() {}
  bool CloseQuery() override;
  void DoClosed() override;
  void showEvent(QShowEvent* event) override;
  TSDBAnswer Ask(const std::string& header, const std::string& text, const std::string& buttons) override;
  void ReportError(const std::exception& e) override;
};

}  // namespace kv::pit
