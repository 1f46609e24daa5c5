// SQLStorage: the settings store, its path walk and typed values.
#include "sql/SQLStorageParams.h"

#include <algorithm>

#include "vx/VXAnsiStrings.h"

namespace kv {

namespace {

// The value column of each type, from code.
constexpr const char* kValueColumn[7] = {nullptr, "SV", "IV", "BV", "DV", "DTV", "BLV"};
// Remembered paths beyond this number are forgotten all at once.
constexpr size_t kPathCacheLimit = 65536;

}  // namespace

// The store is placed in the common documents folder; Initialize runs only once the base
// connection has been built with that location.
TSQLParamsOxnara::TSQLParamsOxnara(std::string dataBaseName)
    : TSSQLConn(std::move(dataBaseName), false, "", TDatabaseLocalization::dlCommonDocumentsFolder) {
  Initialize();
}

TSQLParamsOxnara::TSQLParamsOxnara(std::string dataBaseName, std::string folder, TSchemaChanges changes)
    : TSSQLConn(std::move(dataBaseName), false, "", std::move(folder)) {
  // The schema-change policy is set before Initialize, so the opening and the bringing of "cfg" to
  // its schema already follow it.
  SetSchemaChanges(changes);
  Initialize();
}

TSQLParamsOxnara::~TSQLParamsOxnara() { CloseDatabase(); }

void TSQLParamsOxnara::DefineSchema() {
  TSQLTableDef& t = AddTargetTableDef("cfg");
  t.AddPrimaryKeyField();
  t.AddInt64Field("ParentID");
  t.AddStringField("Name", 1000);
  t.AddStringField("Path", 1000);
  t.AddSmallIntField("VT");
  // The value columns are declared in the order of kValueColumn and TSQLParamType: SV is type 1,
  // IV 2, BV 3, DV 4, DTV 5 and BLV 6. They may be NULL, so a node of type 0 holds no value at
  // all.
  t.AddStringField("SV", 1000).CanBeNull();
  t.AddInt64Field("IV").CanBeNull();
  t.AddBooleanField("BV").CanBeNull();
  t.AddDoubleField("DV").CanBeNull();
  t.AddDateTimeField("DTV").CanBeNull();
  t.AddBLOBField("BLV").CanBeNull();
  t.AddIndexDef("IDX_ParentID").AddFieldDef("ParentID");
  t.AddIndexDef("IDX_VT").AddFieldDef("VT");
  t.AddIndexDef("IDX_NAME").AddFieldDef("Name");
  t.AddIndexDef("IDX_PATH").AddFieldDef("Path");
  // A child is looked up by its parent and name: without this index SQLite picks IDX_NAME and reads every
  // row of that name (in the PIT wizard's store, one per answer set). Files made before it gain it when
  // they are opened.
  t.AddIndexDef("IDX_PARENT_NAME").AddFieldDef("ParentID").AddFieldDef("Name");
}

void TSQLParamsOxnara::DatabaseOpened() { Execute("PRAGMA synchronous = 0"); }

// The statements are prepared on first use, once "cfg" exists.
void TSQLParamsOxnara::PrepareStatements() {
  const TSQLiteDatabase& db = Database();
  // Types 1 to 6 index both kValueColumn and FValues, so a new type has to extend both arrays and
  // the loop bound.
  for (int t = sptString; t <= sptBLOB; ++t) {
    const std::string col = kValueColumn[t], vt = std::to_string(t);
    // Read returns VT as well as the column, so a caller can tell a node of another type from a
    // node of this type.
    FValues[t].Read = TSQLQuery(db, "SELECT VT, " + col + " FROM cfg WHERE ID=?1", true);
    // Blobs get no Write or WriteType pair; FWriteBlob writes them without comparing.
    if (t == sptBLOB) continue;
    // A new value of the same type leaves VT, and so its index, untouched.
    FValues[t].Write = TSQLQuery(
        db, "UPDATE cfg SET " + col + "=?1 WHERE ID=?2 AND VT=" + vt + " AND " + col + " IS NOT ?1", true);
    // This changes 0 rows when VT already is this type, so it only takes over once Write has found
    // nothing to change. The other value columns are left as they are.
    FValues[t].WriteType = TSQLQuery(
        db, "UPDATE cfg SET " + col + "=?1, VT=" + vt + " WHERE ID=?2 AND VT IS NOT " + vt, true);
  }
  // There is no condition on the old value, so 0 changed rows can only mean that ID no longer
  // exists.
  FWriteBlob = TSQLQuery(db, "UPDATE cfg SET BLV=?1, VT=6 WHERE ID=?2", true);
  // ORDER BY ID LIMIT 1 makes the lowest ID win among duplicate names under one parent.
  FFindChild = TSQLQuery(db, "SELECT ID FROM cfg WHERE ParentID=?1 AND Name=?2 ORDER BY ID LIMIT 1", true);
  // New nodes start with VT 0 and no value, so reading a node that was just created gives the
  // default.
  FInsert = TSQLQuery(db, "INSERT INTO cfg (ParentID, Name, Path, VT) VALUES (?1, ?2, ?3, 0)", true);
  // The names met on the way from the row up to the first level, joined as a path is; the walk stops after
  // as many steps as the path has components, so parents that loop in a damaged file end it.
  FRowIs = TSQLQuery(db,
                     "WITH RECURSIVE up(parent, path, depth) AS (SELECT ParentID, Name, 1 FROM cfg WHERE ID=?1 "
                     "UNION ALL SELECT cfg.ParentID, cfg.Name || '\\' || up.path, up.depth + 1 FROM cfg "
                     "JOIN up ON cfg.ID=up.parent WHERE up.parent<>0 AND up.depth<?3) "
                     "SELECT 1 FROM up WHERE parent=0 AND depth=?3 AND path=?2",
                     true);
  FNodeType = TSQLQuery(db, "SELECT VT FROM cfg WHERE ID=?1", true);
}

// The statements are emptied so that Resolve, which checks FFindChild.Prepared(), prepares them
// again after a reopen. The cache is cleared because its IDs belong to the closed file.
void TSQLParamsOxnara::DatabaseClosing() {
  for (auto& v : FValues) v = TValueStatements();
  FWriteBlob = TSQLQuery();
  FFindChild = TSQLQuery();
  FInsert = TSQLQuery();
  FRowIs = TSQLQuery();
  FNodeType = TSQLQuery();
  Forget();
}

// ---------------------------------------------------------------------------------------------------
// Paths

TSQLParamsOxnara::TPath TSQLParamsOxnara::SplitPath(std::string_view path) {
  TPath p;
  VXAnsiStrings::SplitPath(path, "\\", p.Components);
  for (size_t i = 0; i < p.Components.size(); ++i) {
    if (i) p.Joined += '\\';
    p.Joined += p.Components[i];
  }
  return p;
}

const TSQLParamsOxnara::TPath& TSQLParamsOxnara::Required(const TPath& path) {
  // The reference passed in is returned, so Required(SplitPath(path)) can be handed on. The
  // temporary lives until the end of that full statement, so the reference must not be stored past
  // it.
  if (path.Components.empty()) throw ESettingsPathError("TSQLParamsOxnara: ścieżka nie zawiera nazwy węzła.");
  return path;
}

void TSQLParamsOxnara::Remember(const std::string& joined, int64_t id) {
  // At the limit the whole map is cleared rather than trimmed. Later lookups then walk from the
  // first level again and refill it.
  if (FPathCache.size() >= kPathCacheLimit) Forget();
  FPathCache[joined] = id;
}

bool TSQLParamsOxnara::RowIs(int64_t id, const std::string& joined) {
  // The depth is the number of components, so "A\B\C" gives 3. The query climbs at most that many
  // parents and accepts only a chain that reaches ParentID 0 exactly there.
  const auto depth = static_cast<int64_t>(std::count(joined.begin(), joined.end(), '\\') + 1);
  FRowIs.BindAll(id, joined, depth);
  const bool there = FRowIs.Open();
  FRowIs.Close();
  return there;
}

int64_t TSQLParamsOxnara::Walk(const TPath& path, size_t first, int64_t parent, bool create,
                               std::optional<TSQLTransaction>& transaction) {
  // The key for each step is the full prefix, so the components above the starting point are
  // joined first. With first=2 on "A\B\C", joined starts as "A\B".
  std::string joined;
  for (size_t i = 0; i < first; ++i) {
    if (i) joined += '\\';
    joined += path.Components[i];
  }
  int64_t id = parent;
  for (size_t i = first; i < path.Components.size(); ++i) {
    const std::string& name = path.Components[i];
    // A separator goes before every component except the very first of the path, whatever first
    // is.
    if (i) joined += '\\';
    joined += name;
    FFindChild.BindAll(id, name);
    if (FFindChild.Open()) {
      id = FFindChild.AsInt64(0);
      FFindChild.Close();
    } else {
      FFindChild.Close();
      // Without create, the first missing component ends the walk with -1. The rows found above it
      // stay remembered.
      if (!create) return -1;
      // The transaction is begun only at the first insert, and the caller commits it. A walk that
      // finds every row leaves the optional empty.
      if (!transaction) transaction.emplace(Database());
      FInsert.BindAll(id, name, joined);
      FInsert.Execute();
      id = Database().LastInsertRowID();
    }
    // Every step is remembered, whether it was found or inserted, so later paths that share a
    // prefix can start below it.
    Remember(joined, id);
  }
  return id;
}

int64_t TSQLParamsOxnara::Resolve(const TPath& path, bool create, std::optional<TSQLTransaction>& transaction) {
  // Preparing lazily puts the statements after the schema exists, and again after DatabaseClosing
  // has emptied them.
  if (!FFindChild.Prepared()) PrepareStatements();
  // An empty path stands for the level above the first, whose children have ParentID 0.
  if (path.Components.empty()) return 0;
  if (const auto it = FPathCache.find(path.Joined); it != FPathCache.end()) {
    // A cached ID is trusted only if its names up to the first level still spell the path.
    // Otherwise the whole cache is dropped and the walk starts from the top.
    if (RowIs(it->second, path.Joined)) return it->second;
    Forget();
    return Walk(path, 0, 0, create, transaction);
  }
  // Start below the longest remembered prefix that is still what it was.
  size_t first = path.Components.size() - 1;
  std::string prefix = path.Joined;
  while (first > 0) {
    // This removes the last component together with its separator, which is its size plus 1
    // characters.
    prefix.resize(prefix.size() - path.Components[first].size() - 1);
    if (const auto it = FPathCache.find(prefix); it != FPathCache.end()) {
      if (RowIs(it->second, prefix)) return Walk(path, first, it->second, create, transaction);
      // One stale prefix clears the cache, so shorter prefixes are not tried and the full walk
      // below runs.
      Forget();
      break;
    }
    --first;
  }
  return Walk(path, 0, 0, create, transaction);
}

// ---------------------------------------------------------------------------------------------------
// Values

bool TSQLParamsOxnara::ReadValue(const TPath& path, bool create, TSQLParamType type) {
  std::optional<TSQLTransaction> transaction;
  // There are at most two passes: a missing row clears the cache once and retries, and a second
  // miss throws.
  for (int attempt = 0;; ++attempt) {
    const int64_t id = Resolve(path, create, transaction);
    if (id < 0) return false;
    TSQLQuery& q = FValues[type].Read;
    q.BindAll(id);
    // On true the query is left open on the row, so the caller reads column 1 and closes it.
    if (q.Open()) {
      // The commit comes before the type check, so rows created here are kept even when the result
      // is the default.
      if (transaction) transaction->Commit();
      // A node of another type, or one whose column is NULL, reads as missing.
      if (q.AsInt64(0) == type && !q.IsNull(1)) return true;
      q.Close();
      return false;
    }
    // The remembered node went past the store: look the path up again.
    q.Close();
    Forget();
    if (attempt) throw ESQLError("TSQLParamsOxnara: węzeł \"" + path.Joined + "\" zniknął.", 0);
  }
}

template <typename V>
void TSQLParamsOxnara::WriteValue(const TPath& path, TSQLParamType type, const V& value) {
  std::optional<TSQLTransaction> transaction;
  for (int attempt = 0;; ++attempt) {
    const int64_t id = Resolve(path, true, transaction);
    TSQLQuery& q = FValues[type].Write;
    q.Bind(1, value).Bind(2, id);
    // One changed row means the type matched and the value differed, so nothing more is needed.
    if (q.Execute() > 0) break;
    TSQLQuery& qt = FValues[type].WriteType;
    qt.Bind(1, value).Bind(2, id);
    // No change is either the value already there or a remembered node that is gone.
    if (qt.Execute() > 0 || transaction || RowIs(id, path.Joined)) break;
    Forget();
    if (attempt) throw ESQLError("TSQLParamsOxnara: węzeł \"" + path.Joined + "\" zniknął.", 0);
  }
  // A single commit covers both the created rows and the value.
  if (transaction) transaction->Commit();
}

std::string TSQLParamsOxnara::GetString(std::string_view path, std::string_view defaultValue) {
  // Get throws ESettingsPathError on an empty path, while As returns the default for it.
  if (!ReadValue(Required(SplitPath(path)), true, sptString)) return std::string(defaultValue);
  TSQLQuery& q = FValues[sptString].Read;
  std::string value = q.AsString(1);
  q.Close();
  return value;
}

std::string TSQLParamsOxnara::AsString(std::string_view path, std::string_view defaultValue) {
  const TPath p = SplitPath(path);
  if (p.Components.empty() || !ReadValue(p, false, sptString)) return std::string(defaultValue);
  TSQLQuery& q = FValues[sptString].Read;
  std::string value = q.AsString(1);
  q.Close();
  return value;
}

// Each expansion defines a Get and As pair. Column names the TSQLQuery getter that reads column 1,
// and its result is cast to Type.
#define KV_SETTINGS_READERS(Name, Type, Code, Column)                                            \
  Type TSQLParamsOxnara::Get##Name(std::string_view path, Type defaultValue) {                   \
    if (!ReadValue(Required(SplitPath(path)), true, Code)) return defaultValue;                  \
    TSQLQuery& q = FValues[Code].Read;                                                            \
    const Type value = static_cast<Type>(q.Column(1));                                           \
    q.Close();                                                                                    \
    return value;                                                                                 \
  }                                                                                               \
  Type TSQLParamsOxnara::As##Name(std::string_view path, Type defaultValue) {                    \
    const TPath p = SplitPath(path);                                                              \
    if (p.Components.empty() || !ReadValue(p, false, Code)) return defaultValue;                  \
    TSQLQuery& q = FValues[Code].Read;                                                            \
    const Type value = static_cast<Type>(q.Column(1));                                           \
    q.Close();                                                                                    \
    return value;                                                                                 \
  }

KV_SETTINGS_READERS(Integer, int64_t, sptInteger, AsInt64)
KV_SETTINGS_READERS(Double, double, sptDouble, AsDouble)
KV_SETTINGS_READERS(DateTime, TDateTime, sptDateTime, AsDouble)
#undef KV_SETTINGS_READERS

bool TSQLParamsOxnara::GetBoolean(std::string_view path, bool defaultValue) {
  if (!ReadValue(Required(SplitPath(path)), true, sptBoolean)) return defaultValue;
  TSQLQuery& q = FValues[sptBoolean].Read;
  // The boolean is read as an integer, and any nonzero value counts as true.
  const bool value = q.AsInt64(1) != 0;
  q.Close();
  return value;
}

bool TSQLParamsOxnara::AsBoolean(std::string_view path, bool defaultValue) {
  const TPath p = SplitPath(path);
  if (p.Components.empty() || !ReadValue(p, false, sptBoolean)) return defaultValue;
  TSQLQuery& q = FValues[sptBoolean].Read;
  const bool value = q.AsInt64(1) != 0;
  q.Close();
  return value;
}

std::unique_ptr<TMemoryStream> TSQLParamsOxnara::ReadBlob(std::string_view path, bool create) {
  auto stream = std::make_unique<TMemoryStream>();
  const TPath p = SplitPath(path);
  // Only the creating form throws on an empty path; AsBLOB returns an empty stream for it.
  if (create) Required(p);
  if (!p.Components.empty() && ReadValue(p, create, sptBLOB)) {
    TSQLQuery& q = FValues[sptBLOB].Read;
    const std::vector<uint8_t> bytes = q.AsBlob(1);
    q.Close();
    // An empty blob writes nothing, and the stream is positioned at 0 either way.
    if (!bytes.empty()) stream->WriteBuffer(bytes.data(), bytes.size());
    stream->SetPosition(0);
  }
  return stream;
}

std::unique_ptr<TMemoryStream> TSQLParamsOxnara::GetBLOB(std::string_view path) { return ReadBlob(path, true); }
std::unique_ptr<TMemoryStream> TSQLParamsOxnara::AsBLOB(std::string_view path) { return ReadBlob(path, false); }

TSQLParamType TSQLParamsOxnara::GetNodeType(std::string_view path) {
  const TPath p = SplitPath(path);
  Required(p);
  std::optional<TSQLTransaction> transaction;
  for (int attempt = 0;; ++attempt) {
    const int64_t id = Resolve(p, true, transaction);
    FNodeType.BindAll(id);
    if (FNodeType.Open()) {
      // A freshly created node returns sptNone, which is type 0.
      const auto type = static_cast<TSQLParamType>(FNodeType.AsInt64(0));
      FNodeType.Close();
      if (transaction) transaction->Commit();
      return type;
    }
    FNodeType.Close();
    Forget();
    if (attempt) throw ESQLError("TSQLParamsOxnara: węzeł \"" + p.Joined + "\" zniknął.", 0);
  }
}

void TSQLParamsOxnara::SetString(std::string_view path, std::string_view value) {
  WriteValue(Required(SplitPath(path)), sptString, value);
}
void TSQLParamsOxnara::SetInteger(std::string_view path, int64_t value) {
  WriteValue(Required(SplitPath(path)), sptInteger, value);
}
void TSQLParamsOxnara::SetBoolean(std::string_view path, bool value) {
  WriteValue(Required(SplitPath(path)), sptBoolean, value);
}
void TSQLParamsOxnara::SetDouble(std::string_view path, double value) {
  WriteValue(Required(SplitPath(path)), sptDouble, value);
}
void TSQLParamsOxnara::SetDateTime(std::string_view path, TDateTime value) {
  WriteValue(Required(SplitPath(path)), sptDateTime, value);
}

// The retry follows the same scheme as WriteValue, but since the write is unconditional, 0 rows
// can only mean a vanished row.
void TSQLParamsOxnara::WriteBlob(const TPath& path, const std::vector<uint8_t>& bytes) {
  std::optional<TSQLTransaction> transaction;
  for (int attempt = 0;; ++attempt) {
    const int64_t id = Resolve(path, true, transaction);
    FWriteBlob.BindBlob(1, bytes.data(), bytes.size()).Bind(2, id);
    if (FWriteBlob.Execute() > 0) break;
    Forget();
    if (attempt) throw ESQLError("TSQLParamsOxnara: węzeł \"" + path.Joined + "\" zniknął.", 0);
  }
  if (transaction) transaction->Commit();
}

void TSQLParamsOxnara::SetBLOB(std::string_view path, TStream& stream) {
  const TPath p = SplitPath(path);
  Required(p);
  TMemoryStream bytes;
  // The source stream is rewound, so its current position is ignored. It is then copied in 16 KiB
  // chunks until Read returns 0.
  stream.SetPosition(0);
  char buffer[16384];
  for (size_t n; (n = stream.Read(buffer, sizeof buffer)) > 0;) bytes.WriteBuffer(buffer, n);
  WriteBlob(p, bytes.Bytes());
}

void TSQLParamsOxnara::DeleteIfExists(std::string_view path) {
  // The component check makes an empty path throw, since Delete on an empty path would remove
  // every node.
  Required(SplitPath(path));
  Delete(path, false);
}

void TSQLParamsOxnara::SetStringIfNotEmpty(std::string_view path, std::string_view value) {
  value.empty() ? DeleteIfExists(path) : SetString(path, value);
}
void TSQLParamsOxnara::SetIntegerIfNotEmpty(std::string_view path, int64_t value) {
  value == 0 ? DeleteIfExists(path) : SetInteger(path, value);
}
void TSQLParamsOxnara::SetBooleanIfNotEmpty(std::string_view path, bool value) {
  !value ? DeleteIfExists(path) : SetBoolean(path, value);
}
void TSQLParamsOxnara::SetDoubleIfNotEmpty(std::string_view path, double value) {
  // -0.0 also compares equal to 0, so it deletes the node as well.
  value == 0 ? DeleteIfExists(path) : SetDouble(path, value);
}
void TSQLParamsOxnara::SetDateTimeIfNotEmpty(std::string_view path, TDateTime value) {
  value == 0 ? DeleteIfExists(path) : SetDateTime(path, value);
}

// ---------------------------------------------------------------------------------------------------
// Structure

bool TSQLParamsOxnara::Exists(std::string_view path) {
  // Resolve without create never begins a transaction, so the optional stays empty.
  std::optional<TSQLTransaction> none;
  const TPath p = SplitPath(path);
  const int64_t id = Resolve(p, false, none);
  // 0 is the empty path, which exists; -1 means a component is missing.
  if (id <= 0) return id == 0;
  // A walk from a cached prefix is not checked against the store, so the result is verified here
  // and resolved once more from the top if it no longer matches.
  if (RowIs(id, p.Joined)) return true;
  Forget();
  return Resolve(p, false, none) >= 0;
}

void TSQLParamsOxnara::Delete(std::string_view path, bool onlyChildren) {
  std::optional<TSQLTransaction> none;
  const TPath p = SplitPath(path);
  int64_t id = Resolve(p, false, none);
  if (id > 0 && !RowIs(id, p.Joined)) {
    Forget();
    id = Resolve(p, false, none);
  }
  // For id 0 this deletes every subtree under the first level; for -1 it does nothing.
  if (id >= 0) Delete(id, onlyChildren);
}

void TSQLParamsOxnara::Delete(int64_t id, bool onlyChildren) {
  // The cache is cleared first because it may hold IDs from the subtree that is about to go.
  Forget();
  // Both deletes share one transaction, so the children and the node go together or not at all.
  TSQLTransaction transaction(Database());
  // The subtree, depth first in effect; UNION ends the walk even in a damaged file whose parents loop.
  Execute(
      "WITH RECURSIVE sub(id) AS (SELECT ID FROM cfg WHERE ParentID=?1 UNION "
      "SELECT cfg.ID FROM cfg JOIN sub ON cfg.ParentID=sub.id) "
      "DELETE FROM cfg WHERE ID IN (SELECT id FROM sub) AND ID<>?1",
      id);
  if (!onlyChildren) Execute("DELETE FROM cfg WHERE ID=?", id);
  transaction.Commit();
}

TSQLQuery TSQLParamsOxnara::GetNode(std::string_view path) {
  std::optional<TSQLTransaction> transaction;
  const TPath p = SplitPath(path);
  int64_t id = Resolve(p, true, transaction);
  // The check is skipped when rows were just created, since a freshly inserted chain cannot be
  // stale.
  if (id > 0 && !transaction && !RowIs(id, p.Joined)) {
    Forget();
    id = Resolve(p, true, transaction);
  }
  if (transaction) transaction->Commit();
  return Select("SELECT * FROM cfg WHERE ID=?", id);
}

std::optional<TSQLQuery> TSQLParamsOxnara::GetNodeNotCreate(std::string_view path) {
  // The second Resolve usually finds the path in the cache that Exists has just filled.
  if (!Exists(path)) return std::nullopt;
  std::optional<TSQLTransaction> none;
  return Select("SELECT * FROM cfg WHERE ID=?", Resolve(SplitPath(path), false, none));
}

TSQLQuery TSQLParamsOxnara::GetNodes(int64_t id) {
  // ID order is insertion order, which LoadObjectList relies on for the order of its records.
  return Select("SELECT * FROM cfg WHERE ParentID=? ORDER BY ID", id);
}

std::optional<TSQLQuery> TSQLParamsOxnara::GetNodes(std::string_view path) {
  if (!Exists(path)) return std::nullopt;
  std::optional<TSQLTransaction> none;
  return GetNodes(Resolve(SplitPath(path), false, none));
}

}  // namespace kv
