// The thin layer over the SQLite C library: database, statements, transactions.
#include "sql/SQLite.h"

#include <sqlite3.h>

#include <utility>

#include "core/Text.h"

namespace kv {

// ---------------------------------------------------------------------------------------------------
// TSQLiteDatabase

TSQLiteDatabase::TSQLiteDatabase(const std::string& fileName, bool readOnly) : FFileName(fileName) {
  // A read-only open leaves out SQLITE_OPEN_CREATE, so a missing file makes the open fail instead
  // of creating an empty database.
  const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  const int rc = sqlite3_open_v2(fileName.c_str(), &FDB, flags, nullptr);
  if (rc != SQLITE_OK) {
    // When the open fails but a handle was returned, that handle holds the specific error text;
    // otherwise the generic text for the code is used.
    std::string message = FDB ? sqlite3_errmsg(FDB) : sqlite3_errstr(rc);
    // The handle has to be closed even after a failed open; sqlite3_close_v2 accepts nullptr.
    sqlite3_close_v2(FDB);
    FDB = nullptr;
    throw ESQLError("Cannot open database \"" + fileName + "\": " + message, rc);
  }
  // With extended result codes, the codes carried by ESQLError give more detail than the primary
  // codes.
  sqlite3_extended_result_codes(FDB, 1);
  // A statement waits up to 5000 ms for a lock that another connection holds before it fails with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(FDB, 5000);
}

TSQLiteDatabase::~TSQLiteDatabase() {
  // close_v2 finalises lazily: statements still alive keep the handle until they go.
  sqlite3_close_v2(FDB);
}

// This reads the connection's most recent error, so it must run before any other call on the same
// connection replaces that error.
void TSQLiteDatabase::RaiseError(int code, std::string_view context) const {
  std::string message = sqlite3_errmsg(FDB);
  if (!context.empty()) message = std::string(context) + ": " + message;
  throw ESQLError(std::move(message), code);
}

void TSQLiteDatabase::Exec(std::string_view sql) {
  const std::string text(sql);
  char* error = nullptr;
  // sqlite3_exec runs each statement in the text in turn and stops at the first error. The error
  // text is allocated by SQLite and is freed with sqlite3_free.
  const int rc = sqlite3_exec(FDB, text.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string message = error ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    throw ESQLError(std::move(message), rc);
  }
}

int64_t TSQLiteDatabase::LastInsertRowID() const { return sqlite3_last_insert_rowid(FDB); }
int64_t TSQLiteDatabase::Changes() const { return sqlite3_changes64(FDB); }
int64_t TSQLiteDatabase::TotalChanges() const { return sqlite3_total_changes64(FDB); }
// Autocommit is off while a BEGIN or a savepoint is open, and that is when this returns true.
bool TSQLiteDatabase::InTransaction() const { return sqlite3_get_autocommit(FDB) == 0; }

uint32_t TSQLiteDatabase::DataVersion() const {
  unsigned int version = 0;
  // The value changes whenever the file's content changes, so two readings show whether the file
  // was written in between. The return code is ignored, and a failed call leaves 0.
  sqlite3_file_control(FDB, "main", SQLITE_FCNTL_DATA_VERSION, &version);
  return version;
}

// ---------------------------------------------------------------------------------------------------
// TSQLQuery

TSQLQuery::TSQLQuery(const TSQLiteDatabase& db, std::string_view sql, bool persistent) : FDB(&db) {
  const char* tail = nullptr;
  // Passing the size lets SQLite read text that has no terminating zero. Only the first statement
  // is prepared, and the rest of the text (tail) is ignored.
  const int rc = sqlite3_prepare_v3(db.Handle(), sql.data(), static_cast<int>(sql.size()),
                                    persistent ? SQLITE_PREPARE_PERSISTENT : 0, &FStmt, &tail);
  if (rc != SQLITE_OK) db.RaiseError(rc, "");
  // Text holding only whitespace or comments prepares without error but gives no statement.
  if (!FStmt) throw ESQLError("Empty SQL statement", SQLITE_MISUSE);
}

// sqlite3_finalize accepts nullptr, so destroying a moved-from query does nothing.
TSQLQuery::~TSQLQuery() { sqlite3_finalize(FStmt); }

TSQLQuery::TSQLQuery(TSQLQuery&& other) noexcept
    : FStmt(std::exchange(other.FStmt, nullptr)),
      FDB(other.FDB),
      FHasRow(std::exchange(other.FHasRow, false)),
      FRunning(std::exchange(other.FRunning, false)) {}

TSQLQuery& TSQLQuery::operator=(TSQLQuery&& other) noexcept {
  if (this != &other) {
    // The statement this query already holds is finalised before the other query's statement is
    // taken over.
    sqlite3_finalize(FStmt);
    FStmt = std::exchange(other.FStmt, nullptr);
    FDB = other.FDB;
    FHasRow = std::exchange(other.FHasRow, false);
    FRunning = std::exchange(other.FRunning, false);
  }
  return *this;
}

std::string TSQLQuery::SQL() const { return FStmt ? sqlite3_sql(FStmt) : ""; }

void TSQLQuery::Check(int rc, const char* context) const {
  if (rc != SQLITE_OK) FDB->RaiseError(rc, context);
}

TSQLQuery& TSQLQuery::BindNull(int index) {
  // Each binder first resets a statement that has stepped, because SQLite refuses to bind to a
  // statement in the middle of running. Parameter indexes start at 1.
  Close();
  Check(sqlite3_bind_null(FStmt, index), "bind");
  return *this;
}

TSQLQuery& TSQLQuery::Bind(int index, int64_t value) {
  Close();
  Check(sqlite3_bind_int64(FStmt, index, value), "bind");
  return *this;
}

TSQLQuery& TSQLQuery::Bind(int index, double value) {
  Close();
  Check(sqlite3_bind_double(FStmt, index, value), "bind");
  return *this;
}

TSQLQuery& TSQLQuery::Bind(int index, std::string_view text) {
  Close();
  // SQLITE_TRANSIENT makes SQLite copy the text, so the viewed buffer may go away as soon as the
  // call returns.
  Check(sqlite3_bind_text64(FStmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8), "bind");
  return *this;
}

TSQLQuery& TSQLQuery::BindBlob(int index, const void* data, size_t size) {
  Close();
  // A zero-length blob is still a blob, not NULL.
  static const char kNothing = 0;
  Check(sqlite3_bind_blob64(FStmt, index, size ? data : &kNothing, size, SQLITE_TRANSIENT), "bind");
  return *this;
}

TSQLQuery& TSQLQuery::Bind(int index, const Variant& value) {
  // The order of the tests decides how a value is bound: an empty or null value binds NULL, and a
  // currency value is bound as its raw integer instead of being converted to a double.
  if (value.IsEmptyOrNull()) return BindNull(index);
  if (value.IsString()) return Bind(index, value.AsString());
  if (value.VType() == varCurrency) return Bind(index, value.RawInt());
  if (value.IsFloat()) return Bind(index, value.AsDouble());
  if (value.VType() == varBoolean) return Bind(index, value.AsBoolean());
  return Bind(index, value.AsInt64());
}

bool TSQLQuery::Step() {
  const int rc = sqlite3_step(FStmt);
  FRunning = true;
  // After SQLITE_ROW the row can be read through the As* accessors until the next Step or Close.
  if (rc == SQLITE_ROW) return FHasRow = true;
  FHasRow = false;
  if (rc == SQLITE_DONE) return false;
  // The error text belongs to the connection; reset the statement after reading it.
  std::string message = sqlite3_errmsg(FDB->Handle());
  // The reset returns the statement to its start so that it can run again after the exception;
  // clearing FRunning stops Close from resetting it a second time.
  sqlite3_reset(FStmt);
  FRunning = false;
  throw ESQLError(std::move(message), rc);
}

int64_t TSQLQuery::Execute() {
  Close();
  while (Step()) {
  }
  // After SQLITE_DONE the statement is reset so that it can run again with new bindings.
  Close();
  return FDB->Changes();
}

bool TSQLQuery::Open() {
  Close();
  return Step();
}

bool TSQLQuery::Next() {
  // Once the rows have run out or Close has run, this returns false without stepping, so calling
  // Next past the end never starts the statement again.
  if (!FHasRow) return false;
  return Step();
}

void TSQLQuery::Close() {
  // Only a statement that has stepped is reset; the bound values stay in place.
  if (FRunning) {
    sqlite3_reset(FStmt);
    FRunning = false;
  }
  FHasRow = false;
}

int TSQLQuery::FieldCount() const { return sqlite3_column_count(FStmt); }

std::string TSQLQuery::FieldName(int column) const {
  const char* name = sqlite3_column_name(FStmt, column);
  return name ? name : "";
}

// Names are compared case-insensitively over ASCII; the first matching column wins, and -1 means
// none matched.
int TSQLQuery::FieldIndex(std::string_view name) const {
  const int n = FieldCount();
  for (int i = 0; i < n; ++i)
    if (SameTextAscii(FieldName(i), name)) return i;
  return -1;
}

int TSQLQuery::FieldByName(std::string_view name) const {
  const int i = FieldIndex(name);
  if (i < 0) throw ESQLError("Field '" + std::string(name) + "' not found", SQLITE_RANGE);
  return i;
}

void TSQLQuery::CheckColumn(int column) const {
  // Each accessor needs a current row and a column index from 0 to FieldCount()-1.
  if (!FHasRow) throw ESQLError("No current row", SQLITE_MISUSE);
  if (column < 0 || column >= FieldCount())
    throw ESQLError("Column index out of range (" + std::to_string(column) + ")", SQLITE_RANGE);
}

bool TSQLQuery::IsNull(int column) const {
  CheckColumn(column);
  return sqlite3_column_type(FStmt, column) == SQLITE_NULL;
}

int64_t TSQLQuery::AsInt64(int column) const {
  CheckColumn(column);
  return sqlite3_column_int64(FStmt, column);
}

double TSQLQuery::AsDouble(int column) const {
  CheckColumn(column);
  return sqlite3_column_double(FStmt, column);
}

std::string TSQLQuery::AsString(int column) const {
  CheckColumn(column);
  // The text is fetched before its length, so sqlite3_column_bytes returns the UTF-8 length. Using
  // that length keeps embedded zero bytes, and a NULL column gives an empty string.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, column));
  const int size = sqlite3_column_bytes(FStmt, column);
  return text ? std::string(text, static_cast<size_t>(size)) : std::string();
}

std::vector<uint8_t> TSQLQuery::AsBlob(int column) const {
  CheckColumn(column);
  const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(FStmt, column));
  const int size = sqlite3_column_bytes(FStmt, column);
  // An empty blob yields a null data pointer, which gives an empty vector.
  return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
}

Variant TSQLQuery::AsVariant(int column) const {
  CheckColumn(column);
  switch (sqlite3_column_type(FStmt, column)) {
    case SQLITE_INTEGER: return Variant(static_cast<int64_t>(sqlite3_column_int64(FStmt, column)));
    case SQLITE_FLOAT: return Variant(sqlite3_column_double(FStmt, column));
    case SQLITE_TEXT: return Variant(AsString(column));
    case SQLITE_BLOB: {
      const std::vector<uint8_t> bytes = AsBlob(column);
      // The blob's bytes become an AnsiString variant, byte for byte.
      return Variant::AnsiString(std::string(bytes.begin(), bytes.end()));
    }
    default: return Variant::Null();
  }
}

// ---------------------------------------------------------------------------------------------------
// TSQLTransaction

TSQLTransaction::TSQLTransaction(TSQLiteDatabase& db) : FDB(db) { FDB.Exec("SAVEPOINT kv_tx"); }

TSQLTransaction::~TSQLTransaction() {
  // After Commit, nothing is undone. Otherwise the changes made since the savepoint are rolled
  // back and the savepoint is released, and the result is ignored because a destructor must not
  // throw.
  if (!FActive) return;
  // A failed statement may have ended the whole transaction already; then there is nothing to undo.
  sqlite3_exec(FDB.Handle(), "ROLLBACK TO kv_tx; RELEASE kv_tx", nullptr, nullptr, nullptr);
}

void TSQLTransaction::Commit() {
  // If RELEASE throws, FActive stays true and the destructor still rolls back the changes.
  FDB.Exec("RELEASE kv_tx");
  FActive = false;
}

}  // namespace kv
