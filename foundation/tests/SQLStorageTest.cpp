// SQLStorage: the connection and its schema update, the settings store's typed values and paths,
// persisted records and object lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/AppHost.h"
#include "core/Warnings.h"
#include "sql/SQLStorageParams.h"
#include "sql/SQLStorageRecords.h"
#include "vx/VXLib.h"

namespace kv {
namespace {
namespace fs = std::filesystem;

// A temporary data folder for one test.
class TempDataFolder {
 public:
  // Builds a folder name from the process id and a per-process counter, so each test in one run
  // and runs in parallel processes get different folders. For example, process 4321 making its
  // third folder gets kv_sql_4321_3. The folder is emptied first, so files left behind by an
  // earlier process that had the same id and counter cannot show up as existing rows.
  TempDataFolder() {
    FPath = fs::temp_directory_path() / ("kv_sql_" + std::to_string(::getpid()) + "_" + std::to_string(++gCount));
    fs::remove_all(FPath);
    fs::create_directories(FPath);
    // While FOverride lives, the data-folder lookup resolves to this folder, so stores opened
    // without an explicit folder (TSQLParamsOxnara("cfg"), SettingsDB) create their files here.
    FOverride = VXLib::InstallFolderOverride(VXLib::TFolderKind::DataFolder, Folder());
  }
  // Frees the shared settings database before anything else, so a later test makes it anew inside
  // its own folder instead of reusing one that points at a deleted path. Only then is the override
  // dropped and the folder removed.
  ~TempDataFolder() {
    VXLib::FreeSettingsDB();
    FOverride.Reset();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    fs::remove_all(FPath, ec);
  }
  // Has a trailing slash because callers append file names directly, e.g. Folder() + "kdb.db".
  std::string Folder() const { return FPath.string() + "/"; }

 private:
  // Shared by every instance in the process; it is pre-incremented, so the first folder gets
  // suffix 1.
  static inline int gCount = 0;
  fs::path FPath;
  TScopedInstall<std::string> FOverride;
};

// Lists every stored CREATE statement in a stable order so a whole schema can be compared with one
// EXPECT_EQ. "table" sorts after "index", so DESC puts tables first, and rows with NULL sql
// (automatic indexes) are left out.
std::vector<std::string> SchemaSQL(TSSQLConn& conn) {
  std::vector<std::string> out;
  TSQLQuery q = conn.Select("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY type DESC, name");
  // Eof is tested once for the first row, and after that Next reports whether another row was
  // read.
  for (bool row = !q.Eof(); row; row = q.Next()) out.push_back(q.AsString(0));
  return out;
}

int64_t SchemaVersion(TSSQLConn& conn) { return conn.Select("PRAGMA schema_version").AsInt64(0); }

// ---------------------------------------------------------------------------------------------------
// Connection and schema

// A table "T" in three versions; FailAt makes the schema statement that contains it raise.
class TTestConn : public TSSQLConn {
 public:
  // Initialize runs in this constructor's body, after FVersion and FFailAt are set, so the
  // DefineSchema and SchemaStatement overrides see this test's version and fault.
  TTestConn(const std::string& folder, int version, std::string failAt = {})
      : TSSQLConn("test", false, "", folder), FVersion(version), FFailAt(std::move(failAt)) {
    Initialize();
  }
  // Every schema statement the connection issued while opening. It is empty when the file already
  // matched the declared schema.
  std::vector<std::string> FStatements;

 protected:
  // Version 1 has A and nullable B. Version 2 drops B and adds C (7 for existing rows) with index
  // IDX_C. Version 3 also adds nullable D. Going from 1 to 2 removes a column, which forces a
  // rebuild of T.
  void DefineSchema() override {
    TSQLTableDef& t = AddTargetTableDef("T");
    t.AddPrimaryKeyField();
    t.AddStringField("A", 100);
    if (FVersion == 1) t.AddIntegerField("B").CanBeNull();
    if (FVersion >= 2) t.AddIntegerField("C").hasDefaultIfNew(7);
    if (FVersion == 3) t.AddTextField("D").CanBeNull();
    t.AddIndexDef("IDX_A").AddFieldDef("A");
    if (FVersion >= 2) t.AddIndexDef("IDX_C").AddFieldDef("C");
  }
  void SchemaStatement(const std::string& sql) override {
    FStatements.push_back(sql);
    // The fault is raised after the statement is recorded, so FStatements shows how far the update
    // got.
    if (!FFailAt.empty() && sql.find(FFailAt) != std::string::npos) throw ESQLError("injected fault", 0);
  }

 private:
  int FVersion;
  std::string FFailAt;
};

TEST(SQLStorage, SettingsStoreCreatesTheExactDeclaredSchemaAndReopeningChangesNothing) {
  TempDataFolder dir;
  int64_t version = 0;
  {
    // No folder argument, so the file lands in the overridden data folder as cfg.db.
    TSQLParamsOxnara store("cfg");
    EXPECT_EQ(store.FullFileName(), dir.Folder() + "cfg.db");
    // This is SchemaSQL's order: the tables first (cfg, then the sqlite_sequence that
    // AUTOINCREMENT creates), then the indexes by name, with IDX_PARENT_NAME as the two-column
    // index.
    const std::vector<std::string> expected = {
        "CREATE TABLE cfg (ID INTEGER PRIMARY KEY AUTOINCREMENT, ParentID BIGINT NOT NULL, Name NVARCHAR NOT NULL, "
        "Path NVARCHAR NOT NULL, VT SMALLINT NOT NULL, SV NVARCHAR, IV BIGINT, BV BOOLEAN, DV DOUBLE, DTV DATETIME, "
        "BLV BLOB)",
        "CREATE TABLE sqlite_sequence(name,seq)",
        "CREATE INDEX IDX_NAME ON cfg (Name)",
        "CREATE INDEX IDX_PARENT_NAME ON cfg (ParentID, Name)",
        "CREATE INDEX IDX_PATH ON cfg (Path)",
        "CREATE INDEX IDX_ParentID ON cfg (ParentID)",
        "CREATE INDEX IDX_VT ON cfg (VT)",
    };
    EXPECT_EQ(SchemaSQL(store), expected);
    EXPECT_EQ(store.Select("PRAGMA synchronous").AsInt64(0), 0);
    // A written row makes the second open meet an existing, non-empty file.
    store.SetInteger("a\\b", 1);
    // Read after the row write; inserting rows leaves schema_version alone, so any later
    // difference would come from a schema statement.
    version = SchemaVersion(store);
  }
  TSQLParamsOxnara again("cfg");
  EXPECT_EQ(SchemaVersion(again), version);
  EXPECT_EQ(again.AsInteger("a\\b"), 1);
}

// A store file made before the look-up index: a child found by its parent and name reads one index entry
// instead of every row of that name.
TEST(SQLStorage, AnOlderSettingsFileGainsTheLookUpIndexAndKeepsItsRows) {
  TempDataFolder dir;
  {
    // Built with a bare SQLite connection, so the file has every column but lacks IDX_PARENT_NAME,
    // as an older file would.
    TSQLiteDatabase old(dir.Folder() + "kdb.db");
    // Row 1 is a top-level integer node "7" (VT 2, value 7); row 2 is its string child "Opis" (VT
    // 1).
    old.Exec(
        "CREATE TABLE cfg (ID INTEGER PRIMARY KEY AUTOINCREMENT, ParentID BIGINT NOT NULL, Name NVARCHAR NOT NULL, "
        "Path NVARCHAR NOT NULL, VT SMALLINT NOT NULL, SV NVARCHAR, IV BIGINT, BV BOOLEAN, DV DOUBLE, DTV DATETIME, "
        "BLV BLOB);"
        "CREATE INDEX IDX_ParentID ON cfg (ParentID); CREATE INDEX IDX_VT ON cfg (VT);"
        "CREATE INDEX IDX_NAME ON cfg (Name); CREATE INDEX IDX_PATH ON cfg (Path);"
        "INSERT INTO cfg (ID, ParentID, Name, Path, VT, IV) VALUES (1, 0, '7', '7', 2, 7);"
        "INSERT INTO cfg (ID, ParentID, Name, Path, VT, SV) VALUES (2, 1, 'Opis', '7\\Opis', 1, 'stary');");
  }
  // Opening this file through the store must add the missing index and keep both rows readable.
  TSQLParamsOxnara store("kdb", dir.Folder());
  EXPECT_EQ(store.AsString("7\\Opis"), "stary");
  EXPECT_EQ(store.AsInteger("7"), 7);
  // Column 3 of each EXPLAIN QUERY PLAN row is SQLite's detail text, which names the index used
  // and its constrained columns.
  const auto plan = [&](const std::string& sql) {
    std::string out;
    TSQLQuery q = store.Select("EXPLAIN QUERY PLAN " + sql);
    for (bool row = !q.Eof(); row; row = q.Next()) out += q.AsString(3) + "\n";
    return out;
  };
  EXPECT_NE(plan("SELECT ID FROM cfg WHERE ParentID=1 AND Name='Opis' ORDER BY ID LIMIT 1")
                .find("INDEX IDX_PARENT_NAME (ParentID=? AND Name=?)"),
            std::string::npos);
}

// A store that must not lose its values refuses a file whose "cfg" was dropped or whose columns differ,
// naming the file and leaving it as it was; a new file, and a file lacking only an index, open as usual.
TEST(SQLStorage, AStoreThatKeepsItsValuesRefusesADamagedFileAndChangesNothing) {
  struct TCase {
    const char* Name;
    const char* Damage;  // SQL run on a store holding one value
    // An empty Error means the damage is tolerated and the reopened store must still read the
    // value.
    const char* Error;   // what follows the file's name; empty: the file opens
  };
  const TCase cases[] = {
      {"dropped table", "DROP TABLE cfg", " jest uszkodzony: brak tabeli \"cfg\". Nie zmieniono w nim niczego."},
      {"renamed column", "ALTER TABLE cfg RENAME COLUMN IV TO IV2",
       " jest uszkodzony: tabela \"cfg\" ma inne kolumny niż powinna, brak: \"IV\", nieznane: \"IV2\". Nie "
       "zmieniono w nim niczego."},
      {"dropped column", "ALTER TABLE cfg DROP COLUMN DTV",
       " jest uszkodzony: tabela \"cfg\" ma inne kolumny niż powinna, brak: \"DTV\". Nie zmieniono w nim "
       "niczego."},
      {"dropped index", "DROP INDEX IDX_PARENT_NAME", ""},
  };
  // Each case gets a fresh folder, so damage from one case never reaches the next.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDataFolder dir;
    {
      TSQLParamsOxnara store("kdb", dir.Folder(), TSchemaChanges::scRefuseLoss);
      store.SetInteger("7", 7);
      // The damage goes through the store's own connection and is in the file when the store is
      // destroyed.
      store.Execute(c.Damage);
    }
    // A separate raw connection captures the whole damaged schema text before the refusing open,
    // so any change made by that open would show.
    TSQLiteDatabase before(dir.Folder() + "kdb.db");
    TSQLQuery schema(before, "SELECT group_concat(sql, ';') FROM sqlite_master");
    schema.Open();
    const std::string damaged = schema.AsString(0);
    schema.Close();
    // If construction succeeds, the case must be one with no expected error. A refusal for the
    // dropped index would land in the catch and fail against the empty Error.
    try {
      TSQLParamsOxnara store("kdb", dir.Folder(), TSchemaChanges::scRefuseLoss);
      EXPECT_STREQ(c.Error, "");
      EXPECT_EQ(store.AsInteger("7"), 7);
    } catch (const ESQLSchemaDamaged& e) {
      // The message starts with the quoted full file path, followed by the case's text listing
      // missing and unknown columns.
      EXPECT_EQ(e.what(), "Plik \"" + dir.Folder() + "kdb.db\"" + c.Error);
      // Re-running the same query on the raw connection after the refused store is gone confirms
      // that the schema text is byte-for-byte unchanged.
      schema.Open();
      EXPECT_EQ(schema.AsString(0), damaged);
    }
  }
  // A new file gets its schema.
  TempDataFolder dir;
  // A new file has nothing to lose, so scRefuseLoss still lets its schema be created.
  TSQLParamsOxnara fresh("kdb", dir.Folder(), TSchemaChanges::scRefuseLoss);
  fresh.SetInteger("1", 1);
  EXPECT_EQ(fresh.AsInteger("1"), 1);
}

TEST(SQLStorage, ChangedTableIsRebuiltKeepingRowsAndEveryDeclaredIndex) {
  TempDataFolder dir;
  {
    TTestConn v1(dir.Folder(), 1);
    v1.Execute("INSERT INTO T (A, B) VALUES (?, ?)", "x", 1);
    // The apostrophe checks that values are copied as data during the rebuild, not pasted into SQL
    // text.
    v1.Execute("INSERT INTO T (A, B) VALUES (?, ?)", "y'z", 2);
  }
  // A copy table left behind by an earlier rebuild does not stop the next one.
  {
    TTestConn v1(dir.Folder(), 1);
    // A leftover T_COPY, made as an earlier interrupted rebuild could leave it.
    v1.Execute("CREATE TABLE T_COPY (X INTEGER)");
  }
  TTestConn v2(dir.Folder(), 2);
  // Each row reads as ID, A and C run together: "1x7" is ID 1, A "x", C 7. So C got its default
  // for rows that predate it, and B's values are gone.
  EXPECT_EQ(v2.Select("SELECT group_concat(ID || A || C, ';') FROM T ORDER BY ID").AsString(0), "1x7;2y'z7");
  EXPECT_EQ(v2.Select("SELECT count(*) FROM sqlite_master WHERE name='T_COPY'").AsInt64(0), 0);
  EXPECT_EQ(v2.Select("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE "
                      "type='index' ORDER BY name)")
                .AsString(0),
            "IDX_A,IDX_C");
  ASSERT_NE(v2.GetTableDef("T"), nullptr);
  // Three fields: ID, A and C.
  EXPECT_EQ(v2.GetTableDef("T")->FieldCount(), 3);
  // New rows still number on from the old ones.
  v2.Execute("INSERT INTO T (A, C) VALUES ('n', 1)");
  // The two old rows used IDs 1 and 2, so 3 shows the AUTOINCREMENT counter survived the copy into
  // the new table.
  EXPECT_EQ(v2.Select("SELECT max(ID) FROM T").AsInt64(0), 3);
  // A second rebuild of the same table works too.
  TTestConn v3(dir.Folder(), 3);
  EXPECT_EQ(v3.Select("SELECT count(*) FROM T").AsInt64(0), 3);
  EXPECT_EQ(v3.GetTableDef("T")->FieldCount(), 4);
}

TEST(SQLStorage, FaultHalfWayThroughARebuildLeavesTheFileAsItWas) {
  TempDataFolder dir;
  std::vector<std::string> before;
  {
    TTestConn v1(dir.Folder(), 1);
    v1.Execute("INSERT INTO T (A, B) VALUES ('x', 1)");
    before = SchemaSQL(v1);
  }
  // Each statement names a different stage of the rebuild: copying the rows, dropping the copy
  // table, and recreating an index.
  for (const char* step : {"INSERT INTO T", "DROP TABLE T_COPY", "CREATE INDEX IDX_C"}) {
    SCOPED_TRACE(step);
    EXPECT_THROW(TTestConn(dir.Folder(), 2, step), ESQLError);
    // Reopening at version 1 issues no schema statements, which proves the file still matches
    // version 1 exactly after the failed update.
    TTestConn v1(dir.Folder(), 1);
    EXPECT_TRUE(v1.FStatements.empty());
    EXPECT_EQ(SchemaSQL(v1), before);
    EXPECT_EQ(v1.Select("SELECT A || B FROM T").AsString(0), "x1");
  }
}

TEST(SQLStorage, TypeNamesAreReadExactlyAndALengthCountsAsString) {
  TempDataFolder dir;
  {
    TSQLiteDatabase db(dir.Folder() + "test.db");
    // Written by hand with a length in the type name and without column B.
    db.Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT, A NVARCHAR(1000) NOT NULL);"
            "CREATE INDEX IDX_A ON T (A)");
  }
  // Opening at version 1 only has to add B, since A and the index already match.
  TTestConn v1(dir.Folder(), 1);
  // Only the missing column B was added; the string column A, read as NVARCHAR(1000), was kept.
  ASSERT_NE(v1.GetTableDef("T"), nullptr);
  EXPECT_EQ(v1.GetTableDef("T")->GetFieldDef("A")->DataType(), sftString);
  EXPECT_EQ(v1.GetTableDef("T")->GetFieldDef("ID")->DataType(), sftInt64);
  EXPECT_TRUE(v1.GetTableDef("T")->GetFieldDef("ID")->FPrimaryKey);
  // Type names are matched as written: lowercase "integer" is not taken for the integer type and
  // falls back to string.
  EXPECT_EQ(SQLTypeFromName("integer"), sftString);
  EXPECT_EQ(SQLTypeFromName("uniqueidentifier"), sftGUID);
  // A second open finds nothing to change and issues no statements.
  TTestConn again(dir.Folder(), 1);
  EXPECT_TRUE(again.FStatements.empty());
}

TEST(SQLStorage, ValToSQLGivesDisplayLiterals) {
  // The second argument quotes even numbers (7 gives '7'), strings always get quotes with inner
  // quotes doubled, and a boolean yields an empty string.
  EXPECT_EQ(TSSQLConn::ValToSQL(Variant(1.5), false), "1.5");
  EXPECT_EQ(TSSQLConn::ValToSQL(Variant("O'Neil"), true), "'O''Neil'");
  EXPECT_EQ(TSSQLConn::ValToSQL(Variant("O'Neil"), false), "'O''Neil'");
  EXPECT_EQ(TSSQLConn::ValToSQL(Variant(true), false), "");
  EXPECT_EQ(TSSQLConn::ValToSQL(Variant(int64_t{-42}), false), "-42");
  EXPECT_EQ(TSSQLConn::ValToSQL(Variant(7), true), "'7'");
}

TEST(SQLStorage, FolderFollowsTheLocalizationAndServerIsRefused) {
  TempDataFolder dir;
  struct App : IOXNApp {
    std::string Path;
    std::string LocalStoragePath() const override { return Path; }
  } app;
  app.Path = dir.Folder() + "tree/";
  fs::create_directories(app.Path);
  // DefineSchema is empty, so these connections only exercise where the file goes.
  struct Conn : TSSQLConn {
    using TSSQLConn::TSSQLConn;
    void DefineSchema() override {}
  };
  {
    // With no application installed, dlDBTreePath falls back to the data folder.
    Conn c("x", false, "", TDatabaseLocalization::dlDBTreePath);
    // Database() opens, and so creates, the file.
    c.Database();
    EXPECT_EQ(c.FullFileName(), dir.Folder() + "x.db");  // no application object: the data folder
    EXPECT_TRUE(fs::exists(dir.Folder() + "x.db"));
  }
  TScopedInstall<IOXNApp*> installed = InstallOXNApp(&app);
  Conn inTree("x", false, "", TDatabaseLocalization::dlDBTreePath);
  inTree.Database();
  // The override is removed before the check, so the name tested is the one resolved while the
  // application was installed.
  installed.Reset();
  EXPECT_EQ(inTree.FullFileName(), app.Path + "x.db");
  // Asking for the server location raises Exception with that message rather than opening a file.
  Conn server("x", false, "", TDatabaseLocalization::dlServer);
  try {
    server.Database();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Błędna lokalizacja bazy danych");
  }
  Conn encrypted("x", true, "secret", TDatabaseLocalization::dlCommonDocumentsFolder);
  // Opening with encryption and a password raises ESQLError.
  EXPECT_THROW(encrypted.Database(), ESQLError);
}

TEST(SQLStorage, TransactionsCommitRollBackAndRefuseWritesWhenReadOnly) {
  TempDataFolder dir;
  TSQLParamsOxnara store("kdb");
  store.StartTransaction();
  EXPECT_TRUE(store.InTransaction());
  store.SetInteger("a", 1);
  store.Rollback();
  EXPECT_FALSE(store.InTransaction());
  EXPECT_FALSE(store.Exists("a"));
  store.StartTransaction();
  store.SetInteger("a", 2);
  // CommitRetaining makes "a" = 2 durable but keeps a transaction open; RollbackRetaining then
  // undoes only "b".
  store.CommitRetaining();
  EXPECT_TRUE(store.InTransaction());
  store.SetInteger("b", 3);
  store.RollbackRetaining();
  store.Commit();
  EXPECT_EQ(store.AsInteger("a"), 2);
  EXPECT_FALSE(store.Exists("b"));
  // Inside a read-only transaction reads work but SetInteger raises; after Rollback, writes work
  // again.
  store.StartTransaction(TIsolationLevel::ilReadCommitted, true);
  EXPECT_EQ(store.AsInteger("a"), 2);
  EXPECT_THROW(store.SetInteger("a", 4), ESQLError);
  store.Rollback();
  store.SetInteger("a", 4);
  EXPECT_EQ(store.AsInteger("a"), 4);
  // A closed connection opens the file again on its next use.
  store.CloseDatabase();
  EXPECT_FALSE(store.Connected());
  EXPECT_EQ(store.AsInteger("a"), 4);
  EXPECT_EQ(store.Select("PRAGMA synchronous").AsInt64(0), 0);
}

TEST(SQLStorage, ClosedNotificationGoesToTheLastRegisteredFirst) {
  TempDataFolder dir;
  struct Owned : ISDBOwned {
    std::vector<std::string>* Log;
    std::string Name;
    TSSQLConn* Owner = nullptr;
    TRegistration Registration;
    // "!" marks an unexpected close and "." an expected one, so the log shows which flag was sent.
    void DatabaseClosed(bool unexpected) override { Log->push_back(Name + (unexpected ? "!" : ".")); }
    void ClearDBOwner() override {
      Log->push_back(Name + " cleared");
      Owner = nullptr;
    }
  };
  std::vector<std::string> log;
  Owned a{}, b{}, c{};
  a.Log = b.Log = c.Log = &log;
  a.Name = "a", b.Name = "b", c.Name = "c";
  {
    TSQLParamsOxnara store("kdb");
    for (Owned* o : {&a, &b, &c}) {
      // Each registration returns a handle that unregisters on Reset.
      o->Registration = store.AddDBOwned(o);
      o->Owner = &store;
    }
    // Adding an object already present keeps one entry in its first place and hands that entry to
    // the new handle.
    TRegistration again = store.AddDBOwned(&a);  // once only, in its place
    EXPECT_EQ(store.DBOwnedCount(), 3);
    EXPECT_EQ(store.GetDBOwned(0), &a);
    // The older handle no longer owns the entry, so resetting it removes nothing.
    a.Registration.Reset();  // the entry belongs to the later handle now
    EXPECT_EQ(store.DBOwnedCount(), 3);
    a.Registration = std::move(again);
    b.Registration.Reset();  // the handle unregisters
    EXPECT_EQ(store.DBOwnedCount(), 2);
    // Objects are notified newest first (c, then a), each told the database closed and then
    // cleared, and the list ends up empty.
    store.SendDBClosedNotification(true);
    EXPECT_EQ(log, (std::vector<std::string>{"c!", "c cleared", "a!", "a cleared"}));
    EXPECT_EQ(store.DBOwnedCount(), 0);
    log.clear();
    // Registered after the notification, so b is still listed when the store is destroyed.
    b.Registration = store.AddDBOwned(&b);
  }
  // A connection that goes first leaves no registered object pointing at it, and its handles do nothing.
  EXPECT_EQ(log, std::vector<std::string>{"b cleared"});
  // Once the connection is gone, the handle knows its list is dead, and Reset does nothing.
  EXPECT_FALSE(b.Registration.ListAlive());
  b.Registration.Reset();
}

// ---------------------------------------------------------------------------------------------------
// The settings store

TEST(SQLStorage, TypedValuesReadBackOnlyAsTheirOwnType) {
  TempDataFolder dir;
  TSQLParamsOxnara s("cfg");
  s.SetString("v\\s", "Łódź");
  // 2^40 needs more than 32 bits, so the stored integer is 64-bit.
  s.SetInteger("v\\i", int64_t{1} << 40);
  s.SetBoolean("v\\b", true);
  s.SetDouble("v\\d", 2.5);
  s.SetDateTime("v\\t", 45000.75);
  TMemoryStream blob("\x01\x00\x02", 3);
  // The stream's position does not limit what is stored: all 3 bytes are saved.
  blob.SetPosition(2);  // the whole stream is stored, whatever its position
  s.SetBLOB("v\\x", blob);

  EXPECT_EQ(s.GetString("v\\s"), "Łódź");
  EXPECT_EQ(s.GetInteger("v\\i"), int64_t{1} << 40);
  EXPECT_TRUE(s.GetBoolean("v\\b"));
  EXPECT_EQ(s.GetDouble("v\\d"), 2.5);
  EXPECT_EQ(s.GetDateTime("v\\t"), 45000.75);
  EXPECT_EQ(s.GetBLOB("v\\x")->Bytes(), (std::vector<uint8_t>{1, 0, 2}));
  // A returned BLOB is rewound to position 0.
  EXPECT_EQ(s.GetBLOB("v\\x")->Position(), 0);
  // Another type gives the default (the value is not converted).
  EXPECT_EQ(s.GetString("v\\i", "def"), "def");
  EXPECT_EQ(s.GetInteger("v\\s", 9), 9);
  EXPECT_FALSE(s.GetBoolean("v\\d"));
  EXPECT_EQ(s.GetDouble("v\\t", -1), -1);
  EXPECT_EQ(s.GetDateTime("v\\d"), 0);
  // A typed read of another type gives an empty stream, not a null pointer.
  EXPECT_EQ(s.GetBLOB("v\\s")->Size(), 0);
  EXPECT_EQ(s.GetNodeType("v\\i"), sptInteger);
  EXPECT_EQ(s.GetNodeType("v\\x"), sptBLOB);
  EXPECT_EQ(s.GetNodeType("v\\new"), sptNone);
  // The As forms read the same and create nothing.
  EXPECT_EQ(s.AsString("v\\s"), "Łódź");
  EXPECT_EQ(s.AsInteger("v\\i"), int64_t{1} << 40);
  EXPECT_EQ(s.AsBLOB("v\\x")->Size(), 3);
  // A missing intermediate node gives the default without creating anything.
  EXPECT_EQ(s.AsDouble("v\\missing\\deeper", 3.5), 3.5);
  EXPECT_FALSE(s.Exists("v\\missing"));
}

TEST(SQLStorage, GetCreatesTheMissingPathAndAsDoesNot) {
  TempDataFolder dir;
  TSQLParamsOxnara s("cfg");
  // An As read of a missing path returns the default and writes no row.
  EXPECT_EQ(s.AsString("Form1\\Caption", "x"), "x");
  EXPECT_EQ(s.Select("SELECT count(*) FROM cfg").AsInt64(0), 0);
  // A Get read creates Form1 (ParentID 0) and its child Caption, stores the full backslash path in
  // Path, and leaves VT at 0.
  EXPECT_EQ(s.GetString("Form1\\Caption", "x"), "x");
  TSQLQuery q = s.Select("SELECT ID, ParentID, Name, Path, VT FROM cfg ORDER BY ID");
  const int64_t form1 = q.AsInt64(0);
  EXPECT_EQ(q.AsInt64(1), 0);
  EXPECT_EQ(q.AsString(2), "Form1");
  EXPECT_EQ(q.AsString(3), "Form1");
  ASSERT_TRUE(q.Next());
  EXPECT_EQ(q.AsInt64(1), form1);
  EXPECT_EQ(q.AsString(2), "Caption");
  EXPECT_EQ(q.AsString(3), "Form1\\Caption");
  EXPECT_EQ(q.AsInt64(4), 0);
  EXPECT_FALSE(q.Next());
}

TEST(SQLStorage, PathRules) {
  TempDataFolder dir;
  TSQLParamsOxnara s("cfg");
  s.SetString(" A \\ B ", "ab");
  EXPECT_EQ(s.AsString("A\\B"), "ab");
  // Leading, doubled and trailing separators are skipped, so this resolves to the same node.
  EXPECT_EQ(s.AsString("\\\\A\\\\B\\"), "ab");
  EXPECT_EQ(s.Select("SELECT Path FROM cfg WHERE Name='B'").AsString(0), "A\\B");
  // The empty path is the root: Exists says yes, but As reads give the default.
  EXPECT_TRUE(s.Exists(""));
  EXPECT_TRUE(s.Exists("A"));
  EXPECT_FALSE(s.Exists("a"));  // names are case-sensitive
  EXPECT_EQ(s.AsString("", "d"), "d");
  // A path with no real component raises for Get, Set and GetNodeType.
  EXPECT_THROW(s.GetString(" \\ "), ESettingsPathError);
  EXPECT_THROW(s.SetInteger("", 1), ESettingsPathError);
  EXPECT_THROW(s.GetNodeType("\\"), ESettingsPathError);
  // Quotes and SQL in names are only data.
  s.SetString("O'Neil\\x' OR '1'='1", "q");
  EXPECT_EQ(s.AsString("O'Neil\\x' OR '1'='1"), "q");
  EXPECT_EQ(s.AsString("O'Neil\\x"), "");
}

// Matching the first component among all rows made "Width" resolve to "Form1\Width", so one window's
// setting overwrote another's.
TEST(SQLStorage, FirstComponentIsLookedUpAmongFirstLevelRowsOnly) {
  TempDataFolder dir;
  TSQLParamsOxnara s("cfg");
  s.SetInteger("Form1\\Width", 300);
  // Form1\Width exists, but a top-level "Width" must not match it.
  EXPECT_EQ(s.AsInteger("Width", -1), -1);
  s.SetInteger("Width", 500);
  EXPECT_EQ(s.AsInteger("Form1\\Width"), 300);
  EXPECT_EQ(s.AsInteger("Width"), 500);
  // The top-level node's ParentID is 0.
  EXPECT_EQ(s.Select("SELECT ParentID FROM cfg WHERE Path='Width'").AsInt64(0), 0);
}

TEST(SQLStorage, SetWritesOnlyWhatChanged) {
  TempDataFolder dir;
  TSQLParamsOxnara s("cfg");
  s.SetInteger("n", 5);
  // TotalChanges counts rows changed on the connection, so no change means the second SetInteger
  // wrote nothing.
  const int64_t changes = s.Database().TotalChanges();
  s.SetInteger("n", 5);
  EXPECT_EQ(s.Database().TotalChanges(), changes);
  // The same number stored as a text is rewritten with the integer type; the text column keeps its text.
  s.SetString("m", "5");
  // The row now holds 5 in IV but is still typed as a string.
  s.Execute("UPDATE cfg SET IV=5 WHERE Path='m'");
  // The value matches but the type differs, so the row is rewritten as an integer; SV keeps its
  // "5".
  s.SetInteger("m", 5);
  TSQLQuery q = s.Select("SELECT VT, SV, IV FROM cfg WHERE Path='m'");
  EXPECT_EQ(q.AsInt64(0), sptInteger);
  EXPECT_EQ(q.AsString(1), "5");
  EXPECT_EQ(s.AsString("m", "none"), "none");
}

TEST(SQLStorage, IfNotEmptySettersDeleteTheSubtreeForEmptyValues) {
  TempDataFolder dir;
  TSQLParamsOxnara s("cfg");
  // Each setter treats "", 0, false, 0.0 or 0.0 as empty, and an empty value deletes the node.
  const std::vector<std::pair<const char*, std::function<void(const std::string&, bool)>>> setters = {
      {"string", [&](const std::string& p, bool e) { s.SetStringIfNotEmpty(p, e ? "" : "x"); }},
      {"integer", [&](const std::string& p, bool e) { s.SetIntegerIfNotEmpty(p, e ? 0 : 3); }},
      {"boolean", [&](const std::string& p, bool e) { s.SetBooleanIfNotEmpty(p, !e); }},
      {"double", [&](const std::string& p, bool e) { s.SetDoubleIfNotEmpty(p, e ? 0.0 : 1.5); }},
      {"datetime", [&](const std::string& p, bool e) { s.SetDateTimeIfNotEmpty(p, e ? 0.0 : 2.0); }},
  };
  for (const auto& [name, set] : setters) {
    SCOPED_TRACE(name);
    set("P\\n", false);
    // A grandchild checks that the whole subtree goes, and a sibling that nothing else goes.
    s.SetInteger("P\\n\\child\\deeper", 1);
    s.SetInteger("P\\other", 1);
    EXPECT_NE(s.GetNodeType("P\\n"), sptNone);
    set("P\\n", true);
    EXPECT_FALSE(s.Exists("P\\n"));
    EXPECT_TRUE(s.Exists("P\\other"));
    set("P\\gone", true);  // a missing node stays missing
    EXPECT_FALSE(s.Exists("P\\gone"));
  }
  // Only P and P\other remain after all five setters.
  EXPECT_EQ(s.Select("SELECT count(*) FROM cfg").AsInt64(0), 2);
}

TEST(SQLStorage, DeleteAndNodeQueries) {
  TempDataFolder dir;
  TSQLParamsOxnara s("cfg");
  for (const char* p : {"R\\a\\x", "R\\a\\y", "R\\b", "S"}) s.SetInteger(p, 1);
  // GetNodes returns only direct children (a and b, not x or y), and an empty optional for a
  // missing node.
  std::optional<TSQLQuery> children = s.GetNodes("R");
  ASSERT_TRUE(children);
  std::string names;
  for (bool row = !children->Eof(); row; row = children->Next()) names += children->AsString(children->FieldByName("Name"));
  EXPECT_EQ(names, "ab");
  EXPECT_FALSE(s.GetNodes("Q"));
  // GetNodeNotCreate leaves a missing node missing, while GetNode creates it.
  EXPECT_FALSE(s.GetNodeNotCreate("R\\c"));
  TSQLQuery node = s.GetNode("R\\c");
  EXPECT_EQ(node.AsString(node.FieldByName("Path")), "R\\c");
  // true keeps R\a itself and removes only what lies below it.
  s.Delete("R\\a", true);
  EXPECT_TRUE(s.Exists("R\\a"));
  EXPECT_FALSE(s.Exists("R\\a\\x"));
  // false removes R with its whole subtree, including R\c made by GetNode.
  s.Delete("R", false);
  EXPECT_FALSE(s.Exists("R"));
  s.Delete("nothing", false);
  // Deleting a missing node changes nothing, so only S is left.
  EXPECT_EQ(s.Select("SELECT count(*) FROM cfg").AsInt64(0), 1);
}

TEST(SQLStorage, ChangesPastTheStoreAreNoticed) {
  TempDataFolder dir;
  TSQLParamsOxnara s("cfg");
  s.SetInteger("A\\B", 1);
  // Rows removed behind the store's back: the remembered path is looked up again.
  s.Execute("DELETE FROM cfg");
  s.SetInteger("A\\B", 2);
  EXPECT_EQ(s.AsInteger("A\\B"), 2);
  // A rolled-back transaction takes its rows back, and their numbers are given out again.
  s.StartTransaction();
  s.SetInteger("X\\Y", 3);
  // Rollback returns the row IDs, so Z can reuse an ID that X or X\Y had; the remembered X must
  // not resolve to Z.
  s.Rollback();
  s.SetInteger("Z", 4);
  EXPECT_EQ(s.AsInteger("X\\Y", -1), -1);
  EXPECT_FALSE(s.Exists("X"));
  EXPECT_EQ(s.AsInteger("Z"), 4);
  // Another connection to the same file.
  {
    TSQLiteDatabase other(s.FullFileName());
    // A separate connection renames Z's row, so the store must not keep reaching it under its old
    // path.
    other.Exec("UPDATE cfg SET Path='moved', Name='moved' WHERE Path='Z'");
  }
  EXPECT_FALSE(s.Exists("Z"));
  s.SetInteger("Z", 5);
  EXPECT_EQ(s.AsInteger("moved"), 4);
  EXPECT_EQ(s.AsInteger("Z"), 5);
}

// Rows are found by the walk of ParentID and Name; a Path text that differs from the walk (as another
// program writes it) made every Get, As and Set of the node raise "zniknął".
TEST(SQLStorage, RowsAreFoundByTheWalkWhateverTheirStoredPathText) {
  TempDataFolder dir;
  TSQLParamsOxnara s("cfg");
  s.SetInteger("Init", 1);  // makes the table
  // Deleting the root without keeping it empties the table, so the hand-made rows below start
  // clean.
  s.Delete("", false);
  s.Execute("INSERT INTO cfg (ID, ParentID, Name, Path, VT) VALUES (1, 0, 'Form1', 'Form1', 0)");
  s.Execute("INSERT INTO cfg (ID, ParentID, Name, Path, VT, IV) VALUES (2, 1, 'Width', 'Form1\\Width', 2, 640)");
  // Row 3's stored Path "Width\X" differs from the path found by walking ParentID and Name,
  // "Form1\Width\X".
  s.Execute("INSERT INTO cfg (ID, ParentID, Name, Path, VT, IV) VALUES (3, 2, 'X', 'Width\\X', 2, 5)");
  const std::string x = "Form1\\Width\\X";
  const std::vector<std::pair<const char*, std::function<void(TSQLParamsOxnara&)>>> steps = {
      {"As", [&](TSQLParamsOxnara& c) { EXPECT_EQ(c.AsInteger(x, -1), 5); }},
      {"Get", [&](TSQLParamsOxnara& c) { EXPECT_EQ(c.GetInteger(x, -1), 5); }},
      {"node type", [&](TSQLParamsOxnara& c) { EXPECT_EQ(c.GetNodeType(x), sptInteger); }},
      {"exists", [&](TSQLParamsOxnara& c) { EXPECT_TRUE(c.Exists(x)); }},
      {"node above", [&](TSQLParamsOxnara& c) { EXPECT_EQ(c.GetInteger("Form1\\Width"), 640); }},
      {"Set", [&](TSQLParamsOxnara& c) { c.SetInteger(x, 7); EXPECT_EQ(c.AsInteger(x), 7); c.SetInteger(x, 5); }},
      {"Set of another type", [&](TSQLParamsOxnara& c) {
         c.SetString(x, "t");
         EXPECT_EQ(c.GetString(x), "t");
         c.SetInteger(x, 5);
       }},
      {"blob", [&](TSQLParamsOxnara& c) {
         TMemoryStream blob("ab", 2);
         c.SetBLOB(x, blob);
         EXPECT_EQ(c.AsBLOB(x)->Size(), 2);
         c.SetInteger(x, 5);
       }},
      {"child of the node", [&](TSQLParamsOxnara& c) {
         c.SetInteger(x + "\\Y", 9);
         EXPECT_EQ(c.AsInteger(x + "\\Y"), 9);
       }},
  };
  // Each step on a store that walks the path (nothing remembered), then again from the remembered path.
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    TSQLParamsOxnara fresh("cfg");
    step(fresh);
    step(fresh);
    step(s);
    step(s);
  }
  // No row was added for the node: the walk found row 3.
  EXPECT_EQ(s.Select("SELECT count(*) FROM cfg WHERE Name='X'").AsInt64(0), 1);
  // Rows 1 to 3 plus the child Y are all that exist.
  EXPECT_EQ(s.Select("SELECT count(*) FROM cfg").AsInt64(0), 4);
  // A remembered node whose row above was renamed past the store is not found any more.
  {
    TSQLiteDatabase other(s.FullFileName());
    // Renaming row 2 makes the remembered path stale, so the old path gives the default and the
    // new path reaches row 3.
    other.Exec("UPDATE cfg SET Name='Height' WHERE ID=2");
  }
  EXPECT_EQ(s.AsString(x, "gone"), "gone");
  EXPECT_FALSE(s.Exists(x));
  EXPECT_EQ(s.AsInteger("Form1\\Height\\X"), 5);
}

TEST(SQLStorage, SettingsDBIsMadeOnFirstUseInTheDataFolder) {
  TempDataFolder dir;
  // Made on first use and returned as the same object afterwards.
  TSettingsDatabase& db = VXLib::SettingsDB();
  EXPECT_EQ(&db, &VXLib::SettingsDB());
  EXPECT_EQ(db.FullFileName(), dir.Folder() + "cfg.db");
  EXPECT_EQ(VXLib::SettingsDBFile(), db.FullFileName());  // the file start-up names when it cannot open it
  db.SetString("Okno\\Tytul", "Kalvor");
  // After FreeSettingsDB, the next SettingsDB call makes a new instance that reads the value back
  // from the file.
  VXLib::FreeSettingsDB();
  EXPECT_EQ(VXLib::SettingsDB().AsString("Okno\\Tytul"), "Kalvor");
}

// ---------------------------------------------------------------------------------------------------
// Records and object lists

class TTestDziecko : public TSQLDBObject {
  // The third argument appears in the stored class name as its prefix: "TestUnit.TTestDziecko".
  SQLDB_CLASS(TTestDziecko, TSQLDBObject, "TestUnit")
 public:
  std::string FImie;
  bool FNiepelnosprawne = false;
  int32_t FMiesiace = 0;
  int64_t FKwota = 0;
  double FUlga = 0;
  TDateTime FDataUrodzenia = 0;
  // Each Member ties a stored property name to a field; DataUrodzenia is marked as a date-time
  // rather than left as a plain double.
  static void DeclareProperties(TSQLDBProperties<TTestDziecko>& p) {
    p.Member("Imie", &TTestDziecko::FImie);
    p.Member("Niepelnosprawne", &TTestDziecko::FNiepelnosprawne);
    p.Member("Miesiace", &TTestDziecko::FMiesiace);
    p.Member("Kwota", &TTestDziecko::FKwota);
    p.Member("Ulga", &TTestDziecko::FUlga);
    p.Member("DataUrodzenia", &TTestDziecko::FDataUrodzenia).AsDateTime();
  }
};

class TTestStudent : public TTestDziecko {
  SQLDB_CLASS(TTestStudent, TTestDziecko, "TestUnit")
 public:
  std::string GetSzkola() const { return FSzkola; }
  void SetSzkola(std::string v) { FSzkola = std::move(v); }
  static void DeclareProperties(TSQLDBProperties<TTestStudent>& p) {
    // Declares a property through a getter and setter instead of a field; the parent's properties
    // come before it.
    p.Property("Szkola", &TTestStudent::GetSzkola, &TTestStudent::SetSzkola);
  }

 private:
  std::string FSzkola;
};

// FDir is built with the fixture, before SetUp, so each test's stores and class registrations work
// inside its own data folder.
class SQLDBRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registration lets a list load create objects from their stored ClassName, and TearDown
    // undoes it.
    RegisterSQLDBClass(TTestDziecko::StaticClass());
    RegisterSQLDBClass(TTestStudent::StaticClass());
  }
  void TearDown() override {
    UnregisterSQLDBClass(TTestDziecko::StaticClass());
    UnregisterSQLDBClass(TTestStudent::StaticClass());
  }
  TempDataFolder FDir;
};

TEST_F(SQLDBRecords, RecordsRoundTripAndEmptyValuesWriteOnlyTheClassName) {
  TSQLParamsOxnara s("kdb");
  TTestDziecko empty;
  // Default values are not written, so an empty object leaves just the node and its ClassName.
  empty.Save(s, "E");
  EXPECT_EQ(s.Select("SELECT group_concat(Path, ',') FROM cfg").AsString(0), "E,E\\ClassName");
  EXPECT_EQ(s.AsString("E\\ClassName"), "TestUnit.TTestDziecko");

  TTestStudent d;
  d.FImie = "Zoë Łucja";
  d.FNiepelnosprawne = true;
  d.FMiesiace = 12;
  d.FKwota = -5000000000;
  d.FUlga = 1112.04;
  d.FDataUrodzenia = 40000.5;
  d.SetSzkola("SP 1");
  d.Save(s, "R");
  TTestStudent back;
  // 99 is set first so the check shows the loaded value overwrote it.
  back.FMiesiace = 99;
  back.Load(s, "R");
  EXPECT_EQ(back.FImie, d.FImie);
  EXPECT_TRUE(back.FNiepelnosprawne);
  EXPECT_EQ(back.FMiesiace, 12);
  EXPECT_EQ(back.FKwota, d.FKwota);
  EXPECT_EQ(back.FUlga, d.FUlga);
  EXPECT_EQ(back.FDataUrodzenia, d.FDataUrodzenia);
  EXPECT_EQ(back.GetSzkola(), "SP 1");
  EXPECT_EQ(TTestStudent::StaticClass().Properties().front().Name, "Imie");  // the parent's first
  // Properties without a node keep their value.
  TTestStudent keep;
  keep.FMiesiace = 7;
  // E holds only ClassName, so Load leaves FMiesiace at 7.
  keep.Load(s, "E");
  EXPECT_EQ(keep.FMiesiace, 7);
}

// Saving a shorter list left the records beyond it in the store, and the next load brought them back.
TEST_F(SQLDBRecords, SavingAShorterListDropsTheStaleRecords) {
  TSQLParamsOxnara s("kdb");
  TSQLDBObjectList list;
  for (const char* name : {"Ala", "Ola", "Ela"}) {
    auto d = std::make_unique<TTestStudent>();
    d->FImie = name;
    list.push_back(std::move(d));
  }
  // Each element is saved under its index (Dzieci\0, \1, \2) with its own ClassName.
  s.SaveObjectList("Dzieci", list);
  TSQLDBObjectList loaded;
  s.LoadObjectList("Dzieci", loaded);
  ASSERT_EQ(loaded.size(), 3u);
  // The loaded element's class is rebuilt from ClassName as TTestStudent, not the base class.
  EXPECT_EQ(&loaded[1]->ClassType(), &TTestStudent::StaticClass());
  EXPECT_EQ(static_cast<TTestStudent&>(*loaded[2]).FImie, "Ela");

  list.resize(1);
  // Saving one element removes Dzieci\1 and Dzieci\2, so the next load yields one.
  s.SaveObjectList("Dzieci", list);
  s.LoadObjectList("Dzieci", loaded);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(static_cast<TTestStudent&>(*loaded[0]).FImie, "Ala");
  EXPECT_FALSE(s.Exists("Dzieci\\1"));
}

TEST_F(SQLDBRecords, UnknownStoredClassIsSkippedWithAWarning) {
  TSQLParamsOxnara s("kdb");
  // L\0 is valid; L\1 names an unregistered class; L\2 has no ClassName; L\3 has only a class, so
  // it loads with default values.
  s.SetString("L\\0\\ClassName", "TestUnit.TTestDziecko");
  s.SetString("L\\0\\Imie", "Jan");
  s.SetString("L\\1\\ClassName", "Other.TNotARecord");
  s.SetString("L\\2\\Imie", "no class");
  s.SetString("L\\3\\ClassName", "TestUnit.TTestDziecko");
  std::vector<std::string> warnings;
  // Collects warnings instead of the default handler, and Reset restores it before the checks.
  TScopedInstall<TWarningHandler> handler = InstallWarningHandler([&](const std::string& w) { warnings.push_back(w); });
  TSQLDBObjectList loaded;
  s.LoadObjectList("L", loaded);
  handler.Reset();
  // L\1 and L\2 are skipped, each with one warning, which leaves two objects.
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(static_cast<TTestDziecko&>(*loaded[0]).FImie, "Jan");
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("Other.TNotARecord"), std::string::npos);
  // Loading a missing list clears the two objects left over from the previous load.
  s.LoadObjectList("Missing", loaded);
  EXPECT_TRUE(loaded.empty());
}

}  // namespace
}  // namespace kv
