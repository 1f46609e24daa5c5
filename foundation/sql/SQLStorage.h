// SQLStorage: TSSQLConn, the connection to one of the program's small SQLite files. It places the file in
// one of the program's folders, runs statements and queries with bound parameters, handles transactions,
// tells registered windows when the database closes, and on opening brings the file's tables to the schema
// that a subclass declares in code. The settings store (sql/SQLStorageParams.h) is its subclass; the
// annual PIT wizard runs its queries through the store's connection and registers its SQL edit windows.
//
// Opening (Initialize, called last by the most derived constructor):
//   1. the file (name + ".db" in the folder the localization names) is opened, SQLite creating it;
//   2. DefineSchema fills the target schema, the file's schema is read;
//   3. UpdateSchema compares each target table with the file's, in one transaction, and applies the
//      changes; a failure leaves the file as it was and raises from the constructor. A connection that
//      keeps its rows (scRefuseLoss) refuses, with ESQLSchemaDamaged, a file whose schema lost a declared
//      table or whose table's columns differ from the declared ones, where rebuilding would drop rows'
//      values without a word;
//   4. the file's schema is read again.
// The file stays open until CloseDatabase (the next use opens it again) or destruction.
//
// Not thread-safe: the GUI thread uses a connection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Object.h"
#include "core/Registration.h"
#include "sql/SQLStorageSchema.h"
#include "sql/SQLite.h"

namespace kv {

enum class TDatabaseType { dtSQLite = 0, dtSQLServer = 1 };

// The folder of the file.
enum class TDatabaseLocalization {
  dlExePath = 0,                // the program folder
  dlCommonAppdataFolder = 1,    // VXLib::AppCommonDataFolder
  dlCommonDocumentsFolder = 2,  // the data folder, VXLib::AppDocumentsFolder
  dlUserDocumentsFolder = 3,    // VXLib::AppPersonalFolder
  dlDBTreePath = 4,             // the application's local storage path (the data folder without one)
  dlServer = 5,                 // refused: "Błędna lokalizacja bazy danych"
  dlCustomPath = 6,             // the folder given to the constructor
};

enum class TIsolationLevel { ilReadCommitted, ilRepeatableRead, ilSerializable };

// What the schema update does with a file whose tables differ from the declared ones: bring them to it,
// rebuilding a table through a copy of the columns both have (scApply), or, for a file whose values must
// not be lost, refuse a missing table in a file that had a schema and a table whose columns differ
// (scRefuseLoss; index changes are still made).
enum class TSchemaChanges { scApply, scRefuseLoss };

// A file the schema update refused (TSchemaChanges::scRefuseLoss): the message names the file and what is
// wrong with it; the file is left as it was.
class ESQLSchemaDamaged : public ESQLError {
 public:
  using ESQLError::ESQLError;
};

// An object tied to a connection (the wizard's SQL edit windows). The connection tells it that the
// database closed, then clears its owner and unregisters it; the object holds the TRegistration that
// AddDBOwned returns, which unregisters it when the object goes first. A connection destroyed with objects
// registered clears their owner; their handles then do nothing.
class ISDBOwned {
 public:
  virtual ~ISDBOwned() = default;
  virtual void DatabaseClosed(bool unexpected) = 0;
  virtual void ClearDBOwner() = 0;
};

class TSSQLConn : public TObject {
 public:
  // The file DBName + ".db" in the folder Localization names. Encryption is not available: UseEncryption
  // raises ESQLError (no part of the program asks for it).
  TSSQLConn(std::string dbName, bool useEncryption, std::string password, TDatabaseLocalization localization);
  // The same in the given folder (dlCustomPath).
  TSSQLConn(std::string dbName, bool useEncryption, std::string password, std::string databasePath);
  // Clears the owner of every object still registered (without the closed notification) and closes.
  ~TSSQLConn() override;
  TSSQLConn(const TSSQLConn&) = delete;
  TSSQLConn& operator=(const TSSQLConn&) = delete;

  // ---- Statements --------------------------------------------------------------------------------------
  // Runs statements without parameters.
  void Execute(std::string_view sql);
  // Runs one statement with its parameters bound in order; returns the rows it changed.
  template <typename... T>
  int64_t Execute(std::string_view sql, const T&... params) {
    TSQLQuery q(Database(), sql);
    q.BindAll(params...);
    return q.Execute();
  }
  // A prepared statement (not run yet).
  TSQLQuery Prepare(std::string_view sql) { return TSQLQuery(Database(), sql); }
  // A query run with its parameters and standing on its first row.
  template <typename... T>
  TSQLQuery Select(std::string_view sql, const T&... params) {
    TSQLQuery q(Database(), sql);
    q.BindAll(params...);
    q.Open();
    return q;
  }

  // ---- Transactions ------------------------------------------------------------------------------------
  // SQLite's transactions are serialisable whatever the level; a read-only transaction refuses writes
  // until it ends.
  void StartTransaction();
  void StartTransaction(TIsolationLevel isolationLevel, bool readOnly);
  void Commit();
  void CommitRetaining();  // commits and begins a new transaction
  void Rollback();
  void RollbackRetaining();  // rolls back and begins a new transaction
  bool InTransaction();

  // ---- The file ----------------------------------------------------------------------------------------
  // The open database, opened on first use.
  TSQLiteDatabase& Database();
  bool Connected() const { return FDatabase != nullptr; }
  void CloseDatabase();
  const std::string& FilePath() const { return FFilePath; }  // with a final "/"
  const std::string& FileName() const { return FFileName; }
  std::string FullFileName() const { return FFilePath + FFileName; }
  TDatabaseType DataBaseType() const { return FDataBaseType; }

  // ---- Schema ------------------------------------------------------------------------------------------
  TSQLTableDef& AddTableDef(std::string tableName);
  TSQLTableDef& AddTargetTableDef(std::string tableName);
  TSQLTableDef* GetTableDef(std::string_view tableName) const;
  TSQLTableDef* GetTargetTableDef(std::string_view tableName) const;
  const std::vector<std::unique_ptr<TSQLTableDef>>& TableDefs() const { return FTableDefs; }
  const std::vector<std::unique_ptr<TSQLTableDef>>& TargetTableDefs() const { return FTargetTableDefs; }
  // Reads the file's schema into TableDefs.
  void ReadSchema();
  // Compares and applies every target table in one transaction, then reads the file's schema again.
  void UpdateSchema();

  // The SQL literal of a value, for showing only (statements take values as bound parameters): with
  // ForceString the value's text in single quotes; otherwise integers as their text, texts quoted,
  // floating values with a decimal point; other kinds give the empty text. Inner quotes are doubled.
  static std::string ValToSQL(const Variant& value, bool forceString);

  // ---- Registered objects ------------------------------------------------------------------------------
  // Registers Obj once (nullptr: an empty handle); registering again keeps the place, and the entry then
  // belongs to the new handle (the earlier one does nothing).
  TRegistration AddDBOwned(ISDBOwned* obj);
  void RemoveDBOwned(ISDBOwned* obj);
  ISDBOwned* GetDBOwned(int index) const { return FSDBChilds.At(static_cast<size_t>(index)); }
  int DBOwnedCount() const { return static_cast<int>(FSDBChilds.Size()); }
  void ClearDBOwnedList() { FSDBChilds.Clear(); }
  // Tells every registered object, the last registered first, that the database closed, clears its
  // owner and unregisters it.
  void SendDBClosedNotification(bool unexpected);

 protected:
  // The target tables of the file (AddTargetTableDef).
  virtual void DefineSchema() = 0;
  // Set by a subclass's constructor before Initialize.
  void SetSchemaChanges(TSchemaChanges changes) { FSchemaChanges = changes; }
  // Called before each statement of the schema update runs (with the statement's text; a value it
  // binds is not shown); a test overrides it to record the statements or to fail half-way.
  virtual void SchemaStatement(const std::string& sql) { (void)sql; }
  // Opens the file and brings it to the declared schema. The most derived constructor calls it last, so
  // that its overrides are in force.
  void Initialize();
  // Called when the file is opened and before it is closed (a subclass prepares and drops statements).
  virtual void DatabaseOpened() {}
  virtual void DatabaseClosing() {}

 private:
  void OpenDatabase();
  void CompareTable(TSQLTableDef& target, TSQLTableDef* existing);
  // Raises ESQLSchemaDamaged when the change would lose what the file holds (scRefuseLoss).
  void RefuseLoss(const TSQLTableDef& target, const TSQLTableDef* existing, bool hadSchema) const;
  void ApplyTable(TSQLTableDef& target, TSQLTableDef* existing);
  void SchemaSQL(const std::string& sql);
  void SchemaSQL(const std::string& sql, const Variant& param);

  std::vector<std::unique_ptr<TSQLTableDef>> FTableDefs;
  std::vector<std::unique_ptr<TSQLTableDef>> FTargetTableDefs;
  TDatabaseType FDataBaseType = TDatabaseType::dtSQLite;
  std::unique_ptr<TSQLiteDatabase> FDatabase;
  std::string FDBName;
  TDatabaseLocalization FLocalization;
  std::string FFilePath;
  std::string FFileName;
  bool FUseEncryption;
  std::string FPassword;
  TRegistry<ISDBOwned*> FSDBChilds;  // not owned
  bool FReadOnlyTransaction = false;
  TSchemaChanges FSchemaChanges = TSchemaChanges::scApply;
};

}  // namespace kv
