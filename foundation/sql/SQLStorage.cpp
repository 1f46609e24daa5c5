// SQLStorage: the connection, its folders and transactions, the schema model's statements, and bringing a
// file to the declared schema.
#include "sql/SQLStorage.h"

#include <algorithm>

#include "core/AppHost.h"
#include "core/Formats.h"
#include "vx/VXLibSystem.h"

namespace kv {

// ---------------------------------------------------------------------------------------------------
// Schema model

namespace {

// Indexed by the TSFieldType value, so the order must follow the enum from 0 up to sftBLOB.
constexpr const char* kTypeNames[] = {"NVARCHAR", "INTEGER", "SMALLINT", "BIGINT",  "TEXT",             "DOUBLE",
                                      "DATE",     "TIME",    "DATETIME", "BOOLEAN", "uniqueidentifier", "BLOB"};

// Single quotes are doubled: it's becomes 'it''s'.
std::string QuoteText(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// An identifier read from a file, quoted so that it names exactly that object.
std::string QuoteIdentifier(std::string_view name) {
  // Double quotes are doubled: a"b becomes "a""b".
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr clamps at the end of the text, so a prefix longer than the text compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

const char* SQLTypeName(TSFieldType type) {
  // A value past sftBLOB gets the name of sftString.
  return type <= sftBLOB ? kTypeNames[type] : kTypeNames[sftString];
}

TSFieldType SQLTypeFromName(std::string_view name) {
  // The match is exact and case-sensitive, so a column typed "varchar" or "INT" in the file reads
  // as sftString.
  for (uint8_t t = 0; t <= sftBLOB; ++t)
    if (name == kTypeNames[t]) return static_cast<TSFieldType>(t);
  return sftString;
}

std::string TSQLFieldDef::ColumnSQL() const {
  // A primary key ignores its declared type and NOT NULL: AddPrimaryKeyField gives "ID INTEGER
  // PRIMARY KEY AUTOINCREMENT".
  if (FPrimaryKey) return FFieldName + " INTEGER PRIMARY KEY AUTOINCREMENT";
  std::string sql = FFieldName + " " + SQLTypeName(FFieldType);
  if (FNotNull) sql += " NOT NULL";
  // The default comes from the declared schema (code), never from data.
  if (!FDefaultValue.IsEmptyOrNull()) sql += " DEFAULT " + TSSQLConn::ValToSQL(FDefaultValue, false);
  return sql;
}

TSQLIndexDef& TSQLIndexDef::AddFieldDef(std::string fieldName) {
  FFieldDefs.push_back(std::make_unique<TSQLIndexFieldDef>(std::move(fieldName)));
  return *this;
}

TSQLIndexFieldDef* TSQLIndexDef::GetFieldDef(std::string_view fieldName) const {
  for (const auto& f : FFieldDefs)
    if (f->FFieldName == fieldName) return f.get();
  return nullptr;
}

TSQLFieldDef& TSQLTableDef::AddFieldDef(std::string name, TSFieldType type) {
  FFieldDefs.push_back(std::make_unique<TSQLFieldDef>(std::move(name), type));
  return *FFieldDefs.back();
}

TSQLFieldDef& TSQLTableDef::AddPrimaryKeyField() { return AddFieldDef("ID", sftInt64).isPrimaryKey().CanNotBeNull(); }

TSQLIndexDef& TSQLTableDef::AddIndexDef(std::string name) {
  FIndexDefs.push_back(std::make_unique<TSQLIndexDef>(std::move(name)));
  return *FIndexDefs.back();
}

TSQLFieldDef* TSQLTableDef::GetFieldDef(std::string_view name) const {
  for (const auto& f : FFieldDefs)
    if (f->FFieldName == name) return f.get();
  return nullptr;
}

TSQLIndexDef* TSQLTableDef::GetIndexDef(std::string_view name) const {
  for (const auto& i : FIndexDefs)
    if (i->FIndexName == name) return i.get();
  return nullptr;
}

void TSQLTableDef::ClearChangeFlags() {
  FIsDeleted = FFieldsChanged = FIsNew = FFieldsAdded = FFieldsDeleted = FFieldsRenamed = false;
  FFieldsLenChanged = FFieldsTypeChanged = FChanged = FIndexesChanged = false;
  for (auto& f : FFieldDefs) f->FIsNew = f->FIsDeleted = f->FFieldTypeChanged = f->FFieldLenChanged = false;
  for (auto& i : FIndexDefs) i->FIsNew = i->FIsDeleted = i->FFieldsChanged = false;
}

std::string TSQLTableDef::CreateTableSQL() const {
  // Names go in unquoted. For example: CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT, NAME
  // NVARCHAR NOT NULL).
  std::string sql = "CREATE TABLE " + FTableName + " (";
  for (size_t i = 0; i < FFieldDefs.size(); ++i) {
    if (i) sql += ", ";
    sql += FFieldDefs[i]->ColumnSQL();
  }
  return sql + ")";
}

std::string TSQLTableDef::CreateIndexSQL(const TSQLIndexDef& index) const {
  std::string sql = "CREATE INDEX " + index.FIndexName + " ON " + FTableName + " (";
  for (size_t i = 0; i < index.FFieldDefs.size(); ++i) {
    if (i) sql += ", ";
    sql += index.FFieldDefs[i]->FFieldName;
  }
  return sql + ")";
}

// ---------------------------------------------------------------------------------------------------
// TSSQLConn: life, folders, statements, transactions

TSSQLConn::TSSQLConn(std::string dbName, bool useEncryption, std::string password,
                     TDatabaseLocalization localization)
    : FDBName(std::move(dbName)),
      FLocalization(localization),
      FUseEncryption(useEncryption),
      FPassword(std::move(password)) {}

// After delegating, the given folder is kept, because OpenDatabase leaves FFilePath alone for
// dlCustomPath.
TSSQLConn::TSSQLConn(std::string dbName, bool useEncryption, std::string password, std::string databasePath)
    : TSSQLConn(std::move(dbName), useEncryption, std::move(password), TDatabaseLocalization::dlCustomPath) {
  FFilePath = std::move(databasePath);
}

TSSQLConn::~TSSQLConn() {
  const std::vector<ISDBOwned*> owned = FSDBChilds.Items();
  // The registry is emptied before the owners are cleared, so an object that unregisters while its
  // owner is cleared finds nothing left to remove.
  FSDBChilds.Clear();
  for (ISDBOwned* obj : owned) obj->ClearDBOwner();
  try {
    // Inside the destructor, the virtual DatabaseClosing that CloseDatabase calls is TSSQLConn's
    // own, not a subclass override.
    CloseDatabase();
  } catch (...) {
    // Closing finalises statements and the handle; nothing it reports can be acted on here.
  }
}

void TSSQLConn::Initialize() {
  Database();
  DefineSchema();
  ReadSchema();
  UpdateSchema();
}

void TSSQLConn::OpenDatabase() {
  // The folder is worked out again on every open; dlCommonDocumentsFolder falls to the default
  // branch.
  switch (FLocalization) {
    case TDatabaseLocalization::dlServer:
      throw Exception("Błędna lokalizacja bazy danych");
    case TDatabaseLocalization::dlExePath: FFilePath = VXLib::ProgramFolder(); break;
    case TDatabaseLocalization::dlCommonAppdataFolder: FFilePath = VXLib::AppCommonDataFolder(); break;
    case TDatabaseLocalization::dlUserDocumentsFolder: FFilePath = VXLib::AppPersonalFolder(); break;
    case TDatabaseLocalization::dlDBTreePath:
      FFilePath = OXNApp() ? OXNApp()->LocalStoragePath() : VXLib::AppDocumentsFolder();
      break;
    case TDatabaseLocalization::dlCustomPath: break;
    default: FFilePath = VXLib::AppDocumentsFolder(); break;
  }
  // An empty folder stays empty, so the file name is taken relative to the working directory.
  if (!FFilePath.empty() && FFilePath.back() != '/') FFilePath += '/';
  FFileName = FDBName + ".db";
  // Debian's SQLite has no encryption: a caller asking for it must not get a plain file silently.
  if (FUseEncryption) throw ESQLError("Szyfrowanie bazy danych SQLite nie jest dostępne.", 0);
  // FDatabase is set before DatabaseOpened, so a subclass that calls Database() there gets this
  // handle instead of opening again.
  FDatabase = std::make_unique<TSQLiteDatabase>(FFilePath + FFileName);
  DatabaseOpened();
}

TSQLiteDatabase& TSSQLConn::Database() {
  // Opens lazily; after CloseDatabase, the next call opens the file again.
  if (!FDatabase) OpenDatabase();
  return *FDatabase;
}

void TSSQLConn::CloseDatabase() {
  if (!FDatabase) return;
  // Called while the handle still lives, so a subclass can finalise its statements first.
  DatabaseClosing();
  FDatabase.reset();
  // query_only belongs to the connection that was just released, so the flag goes with it.
  FReadOnlyTransaction = false;
}

void TSSQLConn::Execute(std::string_view sql) { Database().Exec(sql); }

void TSSQLConn::StartTransaction() { Database().Exec("BEGIN"); }

// The isolation level is ignored. query_only is set before BEGIN, and if BEGIN raises it is lifted
// again before the error is rethrown.
void TSSQLConn::StartTransaction(TIsolationLevel, bool readOnly) {
  if (readOnly) {
    Database().Exec("PRAGMA query_only = 1");
    FReadOnlyTransaction = true;
  }
  try {
    Database().Exec("BEGIN");
  } catch (...) {
    if (readOnly) {
      Database().Exec("PRAGMA query_only = 0");
      FReadOnlyTransaction = false;
    }
    throw;
  }
}

void TSSQLConn::Commit() {
  Database().Exec("COMMIT");
  // query_only is lifted only after COMMIT succeeds; if COMMIT raises, the connection stays
  // read-only until Rollback.
  if (FReadOnlyTransaction) {
    Database().Exec("PRAGMA query_only = 0");
    FReadOnlyTransaction = false;
  }
}

void TSSQLConn::Rollback() {
  Database().Exec("ROLLBACK");
  if (FReadOnlyTransaction) {
    Database().Exec("PRAGMA query_only = 0");
    FReadOnlyTransaction = false;
  }
}

// FReadOnlyTransaction and query_only are left as they are, so the new transaction is read-only
// when the old one was.
void TSSQLConn::CommitRetaining() {
  Database().Exec("COMMIT");
  Database().Exec("BEGIN");
}

void TSSQLConn::RollbackRetaining() {
  Database().Exec("ROLLBACK");
  Database().Exec("BEGIN");
}

bool TSSQLConn::InTransaction() { return Database().InTransaction(); }

// Examples: 42 gives 42; O'Neil gives 'O''Neil'; a double 1,5 printed with a comma separator gives
// 1.5; dates, booleans, null and empty give "". With forceString, null gives ''.
std::string TSSQLConn::ValToSQL(const Variant& value, bool forceString) {
  if (forceString) return QuoteText(VarToStr(value));
  switch (value.VType()) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64: case varUInt64:
      return value.AsString();
    case varString: case varUString: case varOleStr:
      return QuoteText(value.AsString());
    case varSingle: case varDouble: case varCurrency: {
      std::string text = value.VType() == varCurrency ? CurrToStr(value.AsCurrency()) : FloatToStr(value.AsDouble());
      std::replace(text.begin(), text.end(), ',', '.');
      return text;
    }
    default:
      return "";
  }
}

// ---------------------------------------------------------------------------------------------------
// Registered objects

TRegistration TSSQLConn::AddDBOwned(ISDBOwned* obj) {
  // A null object gives an empty handle and registers nothing.
  if (!obj) return {};
  const int index = FSDBChilds.FindIf([obj](const ISDBOwned* o) { return o == obj; });
  // An object already registered keeps its index, so the order of notification does not change.
  return index >= 0 ? FSDBChilds.Renew(static_cast<size_t>(index), obj) : FSDBChilds.Add(obj);
}

void TSSQLConn::RemoveDBOwned(ISDBOwned* obj) {
  FSDBChilds.EraseIf([obj](const ISDBOwned* o) { return o == obj; });
}

void TSSQLConn::SendDBClosedNotification(bool unexpected) {
  // An object may unregister itself (or another) while it is told; each is told once, if still there.
  const std::vector<ISDBOwned*> snapshot = FSDBChilds.Items();
  // The list is walked from the end over a snapshot, and each object is looked up again, so one
  // removed by an earlier callback is skipped.
  for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
    ISDBOwned* obj = *it;
    if (FSDBChilds.FindIf([obj](const ISDBOwned* o) { return o == obj; }) < 0) continue;
    obj->DatabaseClosed(unexpected);
    obj->ClearDBOwner();
    // The object is unregistered only after it has been told and its owner has been cleared.
    RemoveDBOwned(obj);
  }
}

// ---------------------------------------------------------------------------------------------------
// Schema: reading, comparing, applying

TSQLTableDef& TSSQLConn::AddTableDef(std::string tableName) {
  FTableDefs.push_back(std::make_unique<TSQLTableDef>(std::move(tableName), this));
  return *FTableDefs.back();
}

TSQLTableDef& TSSQLConn::AddTargetTableDef(std::string tableName) {
  FTargetTableDefs.push_back(std::make_unique<TSQLTableDef>(std::move(tableName), this));
  return *FTargetTableDefs.back();
}

TSQLTableDef* TSSQLConn::GetTableDef(std::string_view tableName) const {
  for (const auto& t : FTableDefs)
    if (t->FTableName == tableName) return t.get();
  return nullptr;
}

TSQLTableDef* TSSQLConn::GetTargetTableDef(std::string_view tableName) const {
  for (const auto& t : FTargetTableDefs)
    if (t->FTableName == tableName) return t.get();
  return nullptr;
}

void TSSQLConn::ReadSchema() {
  // Every TSQLTableDef pointer taken earlier from GetTableDef is destroyed here.
  FTableDefs.clear();
  TSQLiteDatabase& db = Database();
  // Names read from the file reach SQL only as bound arguments of the pragma functions.
  TSQLQuery tables(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
  // These queries are prepared once, then rebound and reopened for each table and index.
  TSQLQuery columns(db, "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?)");
  TSQLQuery indexes(db, "SELECT name, \"unique\", origin FROM pragma_index_list(?)");
  TSQLQuery indexColumns(db, "SELECT name FROM pragma_index_info(?) ORDER BY seqno");
  for (bool row = tables.Open(); row; row = tables.Next()) {
    const std::string name = tables.AsString(0);
    // Skips SQLite's internal tables, such as sqlite_sequence, which AUTOINCREMENT creates.
    if (StartsWith(name, "sqlite_")) continue;
    TSQLTableDef& table = AddTableDef(name);
    columns.Bind(1, name);
    for (bool c = columns.Open(); c; c = columns.Next()) {
      TSQLFieldDef& f = table.AddFieldDef(columns.AsString(0), SQLTypeFromName(columns.AsString(1)));
      f.FNotNull = columns.AsInt64(2) == 1;
      // Only the column flagged pk = 1 becomes a primary key. Its type is set to sftInt64 because
      // its SQL type INTEGER would read as sftInteger, while AddPrimaryKeyField declares sftInt64;
      // without this, CompareTable would report a type change.
      if (columns.AsInt64(3) == 1) {
        f.FPrimaryKey = true;
        f.FFieldType = sftInt64;
      }
    }
    indexes.Bind(1, name);
    for (bool i = indexes.Open(); i; i = indexes.Next()) {
      // Indexes SQLite keeps for UNIQUE and PRIMARY KEY constraints are part of the table, not declared.
      if (indexes.AsString(2) != "c") continue;
      TSQLIndexDef& index = table.AddIndexDef(indexes.AsString(0));
      index.FUnique = indexes.AsInt64(1) == 1;
      indexColumns.Bind(1, index.FIndexName);
      for (bool c = indexColumns.Open(); c; c = indexColumns.Next()) index.AddFieldDef(indexColumns.AsString(0));
    }
  }
}

void TSSQLConn::CompareTable(TSQLTableDef& t, TSQLTableDef* e) {
  // Flags on the existing definition's fields and indexes are set below too; they are fresh
  // because ReadSchema builds those definitions anew.
  t.ClearChangeFlags();
  if (!e) {
    t.SetIsNew(true);
    for (auto& index : t.FIndexDefs) index->FIsNew = true;
    return;
  }
  for (auto& f : t.FFieldDefs) {
    TSQLFieldDef* ef = e->GetFieldDef(f->FFieldName);
    if (!ef) {
      f->FIsNew = true;
      t.SetFieldsAdded(true);
    } else if (ef->FFieldType != f->FFieldType) {
      // The type change is marked on both definitions.
      f->FFieldTypeChanged = ef->FFieldTypeChanged = true;
      t.SetFieldsTypeChanged(true);
    }
  }
  for (auto& ef : e->FFieldDefs) {
    if (!t.GetFieldDef(ef->FFieldName)) {
      ef->FIsDeleted = true;
      t.SetFieldsDeleted(true);
    }
  }
  for (auto& index : t.FIndexDefs) {
    TSQLIndexDef* ei = e->GetIndexDef(index->FIndexName);
    if (!ei) {
      index->FIsNew = true;
      t.SetIndexesChanged(true);
      continue;
    }
    bool differ = false;
    // Only column names count: (A,B) and (B,A) compare equal, and FUnique is not compared.
    for (auto& f : index->FFieldDefs) differ = differ || !ei->GetFieldDef(f->FFieldName);
    for (auto& f : ei->FFieldDefs) differ = differ || !index->GetFieldDef(f->FFieldName);
    if (differ) {
      index->FFieldsChanged = true;
      t.SetIndexesChanged(true);
    }
  }
  for (auto& ei : e->FIndexDefs) {
    if (!t.GetIndexDef(ei->FIndexName)) {
      ei->FIsDeleted = true;
      t.SetIndexesChanged(true);
    }
  }
}

void TSSQLConn::SchemaSQL(const std::string& sql) {
  // The hook runs first, so an override that raises stops the update before the statement runs.
  SchemaStatement(sql);
  Database().Exec(sql);
}

void TSSQLConn::SchemaSQL(const std::string& sql, const Variant& param) {
  SchemaStatement(sql);
  TSQLQuery q(Database(), sql);
  q.Bind(1, param);
  q.Execute();
}

void TSSQLConn::ApplyTable(TSQLTableDef& t, TSQLTableDef* e) {
  const std::string& name = t.FTableName;
  if (t.IsNew() || !e) {
    // A new table gets every declared index as well.
    SchemaSQL(t.CreateTableSQL());
    for (auto& index : t.FIndexDefs) SchemaSQL(t.CreateIndexSQL(*index));
    return;
  }
  if (t.FieldsChanged()) {
    // Rebuild through a copy: the copy goes at the end, taking the old indexes with it, and every
    // declared index is made on the new table. A copy left by an earlier failed rebuild goes first.
    const std::string copy = name + "_COPY";
    // Drops any copy left over, renames the table to the copy, and creates the declared table
    // under the original name.
    SchemaSQL("DROP TABLE IF EXISTS " + copy);
    SchemaSQL("ALTER TABLE " + name + " RENAME TO " + copy);
    SchemaSQL(t.CreateTableSQL());
    std::string columns;
    for (auto& ef : e->FFieldDefs) {
      // Only columns that the file has and the schema still declares are copied. A column whose
      // type changed is copied as it stands.
      if (!t.GetFieldDef(ef->FFieldName)) continue;
      if (!columns.empty()) columns += ",";
      columns += ef->FFieldName;  // the same name as the declared column
    }
    // Columns added with a value for the rows already there take it in the copy, as a bound value.
    std::vector<const TSQLFieldDef*> filled;
    for (auto& f : t.FFieldDefs)
      if (f->FIsNew && !f->FDefaultValueIfNew.IsEmptyOrNull()) filled.push_back(f.get());
    // With no shared columns and nothing to fill, no rows are copied, and the old rows go with the
    // copy.
    if (!columns.empty() || !filled.empty()) {
      std::string targets = columns, sources = columns;
      for (const TSQLFieldDef* f : filled) {
        if (!targets.empty()) targets += ",";
        if (!sources.empty()) sources += ",";
        targets += f->FFieldName;
        sources += "?";
      }
      const std::string sql = "INSERT INTO " + name + " (" + targets + ") SELECT " + sources + " FROM " + copy;
      SchemaStatement(sql);
      TSQLQuery q(Database(), sql);
      int i = 0;
      for (const TSQLFieldDef* f : filled) q.Bind(++i, f->FDefaultValueIfNew);
      q.Execute();
    }
    // Indexes are made only after the copy is dropped: the old indexes, with the same names, still
    // belong to the copy until then, and index names are unique in the file.
    SchemaSQL("DROP TABLE " + copy);
    for (auto& index : t.FIndexDefs) SchemaSQL(t.CreateIndexSQL(*index));
    return;
  }
  // When no fields changed, only index work is left. Deleted indexes are dropped with their names
  // quoted, since those names come from the file.
  for (auto& ei : e->FIndexDefs)
    if (ei->FIsDeleted) SchemaSQL("DROP INDEX " + QuoteIdentifier(ei->FIndexName));
  for (auto& index : t.FIndexDefs) {
    // An index whose columns changed is dropped and then made again as new.
    if (index->FFieldsChanged) {
      SchemaSQL("DROP INDEX " + index->FIndexName);
      index->FIsNew = true;
    }
    if (index->FIsNew) SchemaSQL(t.CreateIndexSQL(*index));
  }
}

// SQLite's result code for a damaged file (SQLITE_CORRUPT), the code a refused file's error carries.
constexpr int kCorrupt = 11;

// A missing table is refused only when the file had a schema, so a new file gets its tables made.
// A type change alone is not refused. The message reads, for example: tabela "T" ma inne kolumny
// niż powinna, brak: "QTY".
void TSSQLConn::RefuseLoss(const TSQLTableDef& t, const TSQLTableDef* e, bool hadSchema) const {
  std::string wrong;
  if (!e) {
    if (hadSchema) wrong = "brak tabeli \"" + t.FTableName + "\"";
  } else if (t.FieldsAdded() || t.FieldsDeleted()) {
    std::string missing, extra;
    for (const auto& f : t.FFieldDefs)
      if (f->FIsNew) missing += (missing.empty() ? "\"" : ", \"") + f->FFieldName + "\"";
    for (const auto& f : e->FFieldDefs)
      if (f->FIsDeleted) extra += (extra.empty() ? "\"" : ", \"") + f->FFieldName + "\"";
    wrong = "tabela \"" + t.FTableName + "\" ma inne kolumny niż powinna";
    if (!missing.empty()) wrong += ", brak: " + missing;
    if (!extra.empty()) wrong += ", nieznane: " + extra;
  }
  if (!wrong.empty())
    throw ESQLSchemaDamaged(
        "Plik \"" + FullFileName() + "\" jest uszkodzony: " + wrong + ". Nie zmieniono w nim niczego.", kCorrupt);
}

void TSSQLConn::UpdateSchema() {
  // Any type other than SQLite returns without touching the file.
  if (FDataBaseType != TDatabaseType::dtSQLite) return;
  {
    // Any raise from comparing, refusing or applying skips Commit.
    TSQLTransaction transaction(Database());
    // A file that never had a table has schema version 0; one whose tables were dropped keeps a higher one.
    bool hadSchema = false;
    if (FSchemaChanges == TSchemaChanges::scRefuseLoss) {
      // SQLite increments schema_version on every schema change, so it stays nonzero after all
      // tables are dropped.
      TSQLQuery version(Database(), "PRAGMA schema_version");
      hadSchema = version.Open() && version.AsInt64(0) != 0;
    }
    // Only declared tables are visited; tables in the file that the schema does not declare are
    // left alone.
    for (auto& t : FTargetTableDefs) {
      TSQLTableDef* e = GetTableDef(t->FTableName);
      CompareTable(*t, e);
      if (FSchemaChanges == TSchemaChanges::scRefuseLoss) RefuseLoss(*t, e, hadSchema);
      if (t->IsNew() || t->Changed()) ApplyTable(*t, e);
    }
    transaction.Commit();
  }
  // Reads the file again so that TableDefs matches what was applied and no change flags remain
  // from the comparison.
  ReadSchema();
}

}  // namespace kv
