// SDBEditCore: the edit protocol of the SQL record windows without a display. TSDBRow is one row of one
// table of an SQLite connection as a window edits it (the main query): opened by ID or appended and posted
// at once, its columns read and written by name, stored and deleted with bound values only (the table and
// column names are quoted identifiers; the columns are the table's own). TSDBEditCore runs the protocol:
// load an existing or a new row (or, without a connection, the subclass's own data), track changes outside
// loading, validate with the overridable or critical warning, store with the modification and creation
// stamps, revert, cancel a new row, and the close question with its button flows. The record windows
// (pitwizard/SDBEditFrm.h) derive from it and answer its questions with message boxes; tests script them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Variant.h"

namespace kv {
class TSSQLConn;
}

namespace kv::pit {

class TSDBRow {
 public:
  enum class TState { Browse, Edit, Insert };

  // The table must exist on the connection ("Nie odnaleziono tabeli ..." otherwise).
  TSDBRow(TSSQLConn& conn, std::string tableName);

  // Reads the row of that ID (a missing row leaves every column null).
  void Open(int64_t id);
  // Starts a new row: every column null, the state Insert.
  void Append();
  // Starts changing the current row: the state Edit.
  void StartEdit();
  // Writes the pending row: Insert adds it and takes the ID the table gave it, Edit updates it by ID.
  void Post();
  // Drops the pending changes and reads the row again (a pending new row is forgotten).
  void Cancel();
  // Deletes the current row from the table.
  void Delete();

  bool HasColumn(const std::string& name) const;
  // Reads or writes a column (Unknown column: ESQLError "Field 'X' not found").
  const Variant& Value(const std::string& name) const;
  void SetValue(const std::string& name, Variant value);
  int64_t ID() const { return FID; }
  TState State() const { return FState; }
  const std::string& TableName() const { return FTable; }

 private:
  std::string Quoted(const std::string& identifier) const;
  const std::string& Column(const std::string& name) const;

  TSSQLConn& FConn;
  std::string FTable;
  std::vector<std::string> FColumns;
  std::map<std::string, Variant> FValues;
  int64_t FID = 0;
  TState FState = TState::Browse;
};

// The answers a record window's questions get (the box closed otherwise: None).
enum class TSDBAnswer { Yes, No, Cancel, None };

class TSDBEditCore {
 public:
  using TProc = std::function<void()>;

  // Conn nullptr: every SQL step is skipped and the subclass keeps its data itself.
  explicit TSDBEditCore(TSSQLConn* conn) : FConn(conn) {}
  virtual ~TSDBEditCore();
  TSDBEditCore(const TSDBEditCore&) = delete;
  TSDBEditCore& operator=(const TSDBEditCore&) = delete;

  // Keep the callbacks, take the row (Edit) or the parent of a new one (EditNew) and load.
  void EditRow(int64_t rowID, TProc onSaveProc = {}, TProc onCloseProc = {});
  void EditNewRow(int64_t parentRowID, TProc onSaveProc = {}, TProc onCloseProc = {});

  // LoadData: in the loading bracket (Loading, then Modified cleared whatever happens); with a connection
  // a new row is appended, given its defaults (InitNewRow) and posted at once, an existing one opened
  // ("Nie zdefiniowano nazwy tabeli." without a table name); without one only InitNewRow for a new row;
  // then AfterLoadData and LoadControls.
  void LoadData();
  // Validates (a failed check: a critical one refuses, another asks whether to store anyway), then
  // BeforeSave, StoreControls with the stamps "ModifiedDate" and, for a new row, "CreatedDate" where the
  // table has them, DataSaved, the save callback (its error is reported, the save counts), AfterSave.
  bool SaveData();
  void RevertChanges();
  void CancelNewRow();
  // The base close question, only when NeedSave: "Czy zapisać zmiany?" Yes / No / Cancel.
  bool CloseQuery();
  // A control changed: outside loading the data are modified.
  void Changed();
  // The close callback, once the window closed.
  void Closed() {
    if (FOnCloseProc) FOnCloseProc();
  }

  TSSQLConn* Connection() const { return FConn; }
  TSDBRow* Row() const { return FRow.get(); }
  int64_t RowID() const { return FRowID; }
  int64_t ParentRowID() const { return FParentRowID; }
  bool IsNew() const { return FIsNew; }
  bool Loading() const { return FLoading; }
  // Modified or the row pending.
  virtual bool GetModified() const;
  virtual bool GetNeedSave() const { return FIsNew || GetModified(); }
  bool CriticalError() const { return FCriticalError; }
  void SetCriticalError(bool value) { FCriticalError = value; }
  // The show handler: Modified cleared, then AfterShow.
  void Shown();
  void SetModified(bool value) { FModified = value; }
  bool ModifiedFlag() const { return FModified; }

 protected:
  virtual std::string GetTableName() const { return {}; }
  virtual void InitNewRow() {}
  virtual void AfterLoadData() {}
  virtual void LoadControls() {}
  virtual void StoreControls() {}
  virtual void RevertData() {}
  virtual void BeforeCancelNewRow() {}
  virtual void BeforeSave() {}
  virtual void DataSaved() {}
  virtual void AfterSave() {}
  virtual void AfterShow() {}
  virtual bool Validate(std::string& msg) {
    msg.clear();
    return true;
  }
  // The question boxes: Buttons "OK" (critical), "YesNo" or "YesNoCancel".
  virtual TSDBAnswer Ask(const std::string& header, const std::string& text, const std::string& buttons) = 0;
  // An error of the save callback: shown to the user.
  virtual void ReportError(const std::exception& e) = 0;
  // The clock of the stamps (tests fix it).
  virtual double Now() const;

 private:
  // The loading bracket of LoadData and RevertChanges: Loading while it lives, then Loading and Modified
  // cleared whatever happens.
  class TLoadingBracket;

  void OpenMainQuery();

  TSSQLConn* FConn;
  std::unique_ptr<TSDBRow> FRow;
  int64_t FRowID = 0, FParentRowID = 0;
  bool FIsNew = false, FModified = false, FLoading = false, FCriticalError = false;
  TProc FOnSaveProc, FOnCloseProc;
};

// The base's texts.
inline constexpr const char* kSDBNoTableName = "Nie zdefiniowano nazwy tabeli.";
inline constexpr const char* kSDBSaveQuestion = "Czy zapisać zmiany?";
inline constexpr const char* kSDBValidationHeader = "Błąd kontroli danych";

}  // namespace kv::pit
