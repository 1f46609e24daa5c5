// The record windows' edit protocol (SDBEditCore.h).
#include "pitwizard/core/SDBEditCore.h"

#include <algorithm>
#include <cctype>

#include "core/Clock.h"
#include "sql/SQLStorage.h"

namespace kv::pit {

// ---- TSDBRow ----------------------------------------------------------------------------------------------

TSDBRow::TSDBRow(TSSQLConn& conn, std::string tableName) : FConn(conn), FTable(std::move(tableName)) {
  // Binds the table name rather than splicing it in; cid order keeps the columns in the order the
  // table declares them, and an empty result means there is no such table.
  TSQLQuery q = FConn.Select("SELECT name FROM pragma_table_info(?) ORDER BY cid", FTable);
  for (; !q.Eof(); q.Next()) FColumns.push_back(q.AsString(0));
  if (FColumns.empty()) throw ESQLError("Nie odnaleziono tabeli \"" + FTable + "\".", 0);
  // Every column gets a key at once, so Value can read any column before the first Open.
  for (const std::string& c : FColumns) FValues[c] = Variant::Null();
}

std::string TSDBRow::Quoted(const std::string& identifier) const {
  std::string q = "\"";
  // Doubles each embedded quote; for example a"b becomes "a""b".
  for (char c : identifier) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// Compares ASCII letters without regard to case and returns the table's own spelling, so
// "modifieddate" resolves to "ModifiedDate" and the FValues keys keep that one spelling.
const std::string& TSDBRow::Column(const std::string& name) const {
  for (const std::string& c : FColumns)
    if (c.size() == name.size() && std::equal(c.begin(), c.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return c;
  throw ESQLError("Field '" + name + "' not found", 0);
}

// Uses the ESQLError that Column throws as the answer, so an unknown name gives false.
bool TSDBRow::HasColumn(const std::string& name) const {
  try {
    Column(name);
    return true;
  } catch (const ESQLError&) {
    return false;
  }
}

// Column returns only names that the constructor entered in FValues, so the at() lookup finds the
// key.
const Variant& TSDBRow::Value(const std::string& name) const { return FValues.at(Column(name)); }
void TSDBRow::SetValue(const std::string& name, Variant value) { FValues[Column(name)] = std::move(value); }

// Clears every value before reading, so a missing ID leaves all columns null while the state is
// still Browse and FID holds the requested ID.
void TSDBRow::Open(int64_t id) {
  FID = id;
  FState = TState::Browse;
  for (auto& [column, value] : FValues) value = Variant::Null();
  TSQLQuery q = FConn.Select("SELECT * FROM " + Quoted(FTable) + " WHERE ID=?", id);
  if (q.Eof()) return;
  for (int i = 0; i < q.FieldCount(); ++i) FValues[q.FieldName(i)] = q.AsVariant(i);
}

void TSDBRow::Append() {
  for (auto& [column, value] : FValues) value = Variant::Null();
  FState = TState::Insert;
}

void TSDBRow::StartEdit() {
  if (FState == TState::Browse) FState = TState::Edit;
}

// A row in Browse has nothing pending, so nothing is written.
void TSDBRow::Post() {
  if (FState == TState::Browse) return;
  std::vector<std::string> columns;
  for (const std::string& c : FColumns)
    if (!(FState == TState::Insert && (c == "ID" || FValues[c].IsNull()))) columns.push_back(c);
  TSQLQuery q;
  if (FState == TState::Insert) {
    std::string names, marks;
    for (const std::string& c : columns) {
      names += (names.empty() ? "" : ", ") + Quoted(c);
      marks += marks.empty() ? "?" : ", ?";
    }
    // When nothing is set, the insert names no columns and the table's defaults fill the row.
    q = FConn.Prepare(columns.empty() ? "INSERT INTO " + Quoted(FTable) + " DEFAULT VALUES"
                                      : "INSERT INTO " + Quoted(FTable) + " (" + names + ") VALUES (" + marks + ")");
  } else {
    std::string sets;
    for (const std::string& c : columns) sets += (sets.empty() ? "" : ", ") + Quoted(c) + "=?";
    // The constructor refuses a table without columns, so the SET list is never empty.
    q = FConn.Prepare("UPDATE " + Quoted(FTable) + " SET " + sets + " WHERE ID=?");
  }
  int i = 0;
  // Parameters are numbered from 1 in column order; for an update the ID is bound last, for the
  // WHERE.
  for (const std::string& c : columns) q.Bind(++i, FValues[c]);
  if (FState == TState::Edit) q.Bind(++i, FID);
  q.Execute();
  if (FState == TState::Insert) FID = FConn.Database().LastInsertRowID();
  // Reading back shows the values the table filled in and returns the row to Browse.
  Open(FID);
}

// A pending new row is only blanked; FID keeps its earlier value and nothing is read.
void TSDBRow::Cancel() {
  if (FState == TState::Insert) {
    Append();
    FState = TState::Browse;
    return;
  }
  Open(FID);
}

// Deletes by the current FID, then leaves a blank row in Browse with ID 0.
void TSDBRow::Delete() {
  FConn.Execute("DELETE FROM " + Quoted(FTable) + " WHERE ID=?", FID);
  Append();
  FState = TState::Browse;
  FID = 0;
}

// ---- TSDBEditCore -----------------------------------------------------------------------------------------

TSDBEditCore::~TSDBEditCore() = default;

double TSDBEditCore::Now() const { return kv::Now(); }

void TSDBEditCore::EditRow(int64_t rowID, TProc onSaveProc, TProc onCloseProc) {
  FOnSaveProc = std::move(onSaveProc);
  FOnCloseProc = std::move(onCloseProc);
  FRowID = rowID;
  FParentRowID = 0;
  FIsNew = false;
  LoadData();
}

// A new row starts with ID 0; LoadData assigns the real one after the first post.
void TSDBEditCore::EditNewRow(int64_t parentRowID, TProc onSaveProc, TProc onCloseProc) {
  FOnSaveProc = std::move(onSaveProc);
  FOnCloseProc = std::move(onCloseProc);
  FRowID = 0;
  FParentRowID = parentRowID;
  FIsNew = true;
  LoadData();
}

void TSDBEditCore::OpenMainQuery() {
  // The row is made once, so the table name read on the first call stays for the core's life.
  if (FRow) return;
  const std::string table = GetTableName();
  if (table.empty()) throw Exception(kSDBNoTableName);
  FRow = std::make_unique<TSDBRow>(*FConn, table);
}

// Being a scope guard, its destructor clears Loading and Modified even when loading throws.
class TSDBEditCore::TLoadingBracket {
 public:
  explicit TLoadingBracket(TSDBEditCore& core) : FCore(core) { FCore.FLoading = true; }
  ~TLoadingBracket() {
    FCore.FLoading = false;
    FCore.FModified = false;
  }
  TLoadingBracket(const TLoadingBracket&) = delete;
  TLoadingBracket& operator=(const TLoadingBracket&) = delete;

 private:
  TSDBEditCore& FCore;
};

void TSDBEditCore::LoadData() {
  TLoadingBracket bracket(*this);
  if (FConn != nullptr) {
    OpenMainQuery();
    // The new row is inserted before the user edits anything, which is why CancelNewRow must
    // delete it later.
    if (FIsNew) {
      FRow->Append();
      InitNewRow();
      FRow->Post();
      FRowID = FRow->ID();
    } else {
      FRow->Open(FRowID);
    }
  } else if (FIsNew) {
    InitNewRow();
  }
  // Both run inside the bracket, so Changed calls they cause do not mark the data modified.
  AfterLoadData();
  LoadControls();
}

bool TSDBEditCore::SaveData() {
  // Cleared first so that Validate alone decides whether this failure is critical.
  FCriticalError = false;
  std::string msg;
  if (!Validate(msg)) {
    if (FCriticalError) {
      Ask(kSDBValidationHeader, msg, "OK");
      return false;
    }
    // Only the answer No stops the save; Yes, Cancel or a closed box (None) go on to store.
    if (Ask(kSDBValidationHeader, msg + "<br><br>Czy chcesz zapisać zmiany?", "YesNo") == TSDBAnswer::No) return false;
  }
  BeforeSave();
  // The row is already in the table, a new one included, so StartEdit moves it to Edit and Post
  // updates it.
  if (FConn != nullptr) FRow->StartEdit();
  StoreControls();
  if (FConn != nullptr) {
    const double now = Now();
    if (FRow->HasColumn("ModifiedDate")) FRow->SetValue("ModifiedDate", now);
    // While FIsNew holds, CreatedDate is written by this update, because LoadData's insert did not
    // stamp it.
    if (FIsNew && FRow->HasColumn("CreatedDate")) FRow->SetValue("CreatedDate", now);
    FRow->Post();
  }
  FModified = false;
  DataSaved();
  // The row is stored; an error of the save callback is shown to the user, not dropped.
  if (FOnSaveProc) {
    try {
      FOnSaveProc();
    } catch (const std::exception& e) {
      ReportError(e);
    }
  }
  AfterSave();
  FIsNew = false;
  return true;
}

void TSDBEditCore::RevertChanges() {
  TLoadingBracket bracket(*this);
  if (FConn != nullptr && FRow) FRow->Cancel();
  RevertData();
  LoadControls();
}

// Cancel first drops the pending edits, then Delete removes the row that LoadData inserted, using
// its ID.
void TSDBEditCore::CancelNewRow() {
  BeforeCancelNewRow();
  if (FConn != nullptr && FRow) {
    FRow->Cancel();
    FRow->Delete();
  }
}

bool TSDBEditCore::GetModified() const {
  // A row in Edit or Insert counts as modified even when no control reported a change.
  return (FRow && FRow->State() != TSDBRow::TState::Browse) || FModified;
}

void TSDBEditCore::Changed() {
  if (!FLoading) FModified = true;
}

void TSDBEditCore::Shown() {
  FModified = false;
  AfterShow();
}

// Yes returns SaveData's result, so a refused validation keeps the window open; No deletes a new
// row or reverts an existing one; Cancel or a closed box keeps it open.
bool TSDBEditCore::CloseQuery() {
  if (!GetNeedSave()) return true;
  switch (Ask("Pytanie", kSDBSaveQuestion, "YesNoCancel")) {
    case TSDBAnswer::Yes:
      return SaveData();
    case TSDBAnswer::No:
      if (FIsNew) CancelNewRow();
      else RevertChanges();
      return true;
    default:
      return false;
  }
}

}  // namespace kv::pit
