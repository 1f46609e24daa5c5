// The thin layer over the SQLite C library that the program's small SQL databases use: an open database
// file, prepared statements with bound parameters read row by row, and a transaction object that rolls
// back unless committed. SQLStorage (the connection with its declared schema, the settings store) is built
// on it; the annual PIT wizard runs its own queries through it.
//
// Values reach SQL only as bound parameters; the text of a statement comes from code.
// Not thread-safe: one thread uses a database and its statements at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Exceptions.h"
#include "core/Variant.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kv {

// An error of the SQLite library: the library's message, with the result code beside it.
class ESQLError : public Exception {
 public:
  ESQLError(std::string message, int code) : Exception(std::move(message)), FCode(code) {}
  int Code() const noexcept { return FCode; }

 private:
  int FCode;
};

// One open database file (created when missing, unless opened read-only). Waits up to 5 s for a lock
// another process holds.
class TSQLiteDatabase {
 public:
  // Raises ESQLError when it cannot be opened (read-only: also when the file is missing).
  explicit TSQLiteDatabase(const std::string& fileName, bool readOnly = false);
  ~TSQLiteDatabase();
  TSQLiteDatabase(const TSQLiteDatabase&) = delete;
  TSQLiteDatabase& operator=(const TSQLiteDatabase&) = delete;

  sqlite3* Handle() const { return FDB; }
  const std::string& FileName() const { return FFileName; }

  // Runs statements without parameters (several may be given, separated by ";").
  void Exec(std::string_view sql);
  int64_t LastInsertRowID() const;
  // Rows changed by the last statement, and by every statement since the file was opened.
  int64_t Changes() const;
  int64_t TotalChanges() const;
  bool InTransaction() const;
  // A number that changes whenever another connection commits a change to the file.
  uint32_t DataVersion() const;

  [[noreturn]] void RaiseError(int code, std::string_view context) const;

 private:
  sqlite3* FDB = nullptr;
  std::string FFileName;
};

// A prepared statement. Parameters are numbered from 1 (SQLite's "?" and "?N"); columns from 0. A bound
// value stays bound until it is bound again, so a statement can be run many times.
// Move-only; the statement is finalised when the object goes.
class TSQLQuery {
 public:
  TSQLQuery() = default;
  // Persistent statements are prepared for long use (the settings store keeps its own).
  TSQLQuery(const TSQLiteDatabase& db, std::string_view sql, bool persistent = false);
  ~TSQLQuery();
  TSQLQuery(TSQLQuery&& other) noexcept;
  TSQLQuery& operator=(TSQLQuery&& other) noexcept;
  TSQLQuery(const TSQLQuery&) = delete;
  TSQLQuery& operator=(const TSQLQuery&) = delete;

  bool Prepared() const { return FStmt != nullptr; }
  std::string SQL() const;

  // ---- Parameters --------------------------------------------------------------------------------------
  TSQLQuery& BindNull(int index);
  TSQLQuery& Bind(int index, int64_t value);
  TSQLQuery& Bind(int index, int32_t value) { return Bind(index, static_cast<int64_t>(value)); }
  TSQLQuery& Bind(int index, bool value) { return Bind(index, static_cast<int64_t>(value ? 1 : 0)); }
  TSQLQuery& Bind(int index, double value);
  TSQLQuery& Bind(int index, std::string_view text);
  TSQLQuery& Bind(int index, const char* text) { return Bind(index, std::string_view(text)); }
  TSQLQuery& Bind(int index, const std::string& text) { return Bind(index, std::string_view(text)); }
  TSQLQuery& BindBlob(int index, const void* data, size_t size);
  // Empty and null bind NULL; integers and booleans as integers, floating kinds (dates included) as
  // reals, currency as its scaled integer, texts as texts. Arrays raise EVariantTypeCastError.
  TSQLQuery& Bind(int index, const Variant& value);
  // Binds the values to parameters 1, 2, ... in order.
  template <typename... T>
  TSQLQuery& BindAll(const T&... values) {
    int i = 0;
    (Bind(++i, values), ...);
    return *this;
  }

  // ---- Running -----------------------------------------------------------------------------------------
  // Runs the statement to its end (any rows are passed over) and returns the rows it changed.
  int64_t Execute();
  // Runs the statement and stands on its first row; false (Eof) when there is none.
  bool Open();
  // Moves to the next row; false (Eof) when there is none.
  bool Next();
  bool Eof() const { return !FHasRow; }
  // Ends the current run (the bound values stay).
  void Close();

  // ---- The current row ---------------------------------------------------------------------------------
  int FieldCount() const;
  std::string FieldName(int column) const;
  // The column of that name (letters in any case), -1 when there is none.
  int FieldIndex(std::string_view name) const;
  bool IsNull(int column) const;
  int64_t AsInt64(int column) const;
  double AsDouble(int column) const;
  std::string AsString(int column) const;
  std::vector<uint8_t> AsBlob(int column) const;
  // Integer as Int64, real as Double, text as a text, NULL as Null, a blob as an 8-bit text of its bytes.
  Variant AsVariant(int column) const;
  // By column name; raises ESQLError "Field 'X' not found" for an unknown name.
  int FieldByName(std::string_view name) const;

 private:
  bool Step();
  void Check(int rc, const char* context) const;
  void CheckColumn(int column) const;

  sqlite3_stmt* FStmt = nullptr;
  const TSQLiteDatabase* FDB = nullptr;
  bool FHasRow = false;
  bool FRunning = false;
};

// A transaction for its scope: a savepoint, so it nests inside a transaction the caller began and begins
// one of its own otherwise. Commit makes it permanent (within the caller's transaction); the destructor
// rolls it back when it was not committed.
class TSQLTransaction {
 public:
  explicit TSQLTransaction(TSQLiteDatabase& db);
  ~TSQLTransaction();
  TSQLTransaction(const TSQLTransaction&) = delete;
  TSQLTransaction& operator=(const TSQLTransaction&) = delete;

  void Commit();
  bool Active() const { return FActive; }

 private:
  TSQLiteDatabase& FDB;
  bool FActive = true;
};

}  // namespace kv
