// SQLStorage: TSQLParamsOxnara, a hierarchical store of typed values in one SQLite file, addressed by paths
// whose components are separated by "\" ("Form1\Grid\Width"). The program settings (TSettingsDatabase,
// "cfg.db", reached through VXLib::SettingsDB) keep the windows' sizes, column layouts, tree states and
// print settings in it; the annual PIT wizard keeps its answers in "kdb.db". Records derived from
// TSQLDBObject (sql/SQLStorageRecords.h) save their properties under a path of a store.
//
// The table "cfg" holds one row per node: ID, ParentID (0 at the first level), Name (the component),
// Path (the trimmed components joined by "\"), VT (the value type) and one column per value type; only the
// column VT names holds the node's value (docs/formats/settings-db.md).
//
// Paths: components are trimmed of blanks and empty ones dropped (" A \ B " is "A\B"). The first
// component is looked up among the first-level rows, each further one among the children of the node
// before it; of several rows with one name under one parent the lowest ID counts. Only ParentID and Name
// lead to a node: the stored Path text is written with a new row and never read, so a file whose Path texts
// differ from the walk (written by another program) reads and writes alike. The Get, Set and
// GetNodeType operations raise ESettingsPathError for a path without a component.
//
// Each operation commits by itself unless the caller began a transaction; a Set that creates its path
// commits the new rows and the value together. Resolved paths are remembered; a remembered node is
// checked against the store whenever it is used (the names on the way from its row up to the first level
// must still be the path's components), so changes made past the store (other connections, rolled-back
// transactions, renamed or deleted rows) are noticed.
//
// Not thread-safe: the GUI thread uses a store.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/DateUtils.h"
#include "core/Streams.h"
#include "sql/SQLStorage.h"

namespace kv {

class TSQLDBObject;
using TSQLDBObjectList = std::vector<std::unique_ptr<TSQLDBObject>>;

// A Get, Set or GetNodeType with a path that has no component.
class ESettingsPathError : public Exception {
 public:
  using Exception::Exception;
};

// The value type of a node (column VT).
enum TSQLParamType : int16_t {
  sptNone = 0,
  sptString = 1,
  sptInteger = 2,  // 64-bit
  sptBoolean = 3,
  sptDouble = 4,
  sptDateTime = 5,
  sptBLOB = 6,
};

class TSQLParamsOxnara : public TSSQLConn {
 public:
  // Opens or creates DataBaseName + ".db" in the data folder and brings "cfg" to its schema; the file
  // is not synchronised to disk after writes ("PRAGMA synchronous = 0").
  explicit TSQLParamsOxnara(std::string dataBaseName);
  // The same in the given folder (with or without a final "/"); with scRefuseLoss a file whose "cfg" was
  // dropped or lost columns is refused (ESQLSchemaDamaged) instead of being brought to the schema.
  TSQLParamsOxnara(std::string dataBaseName, std::string folder,
                   TSchemaChanges changes = TSchemaChanges::scApply);
  ~TSQLParamsOxnara() override;

  // ---- Reading: the value when the node's type is the one asked for, otherwise the default -------------
  // Get... creates a missing path (rows of type 0); As... creates nothing.
  std::string GetString(std::string_view path, std::string_view defaultValue = {});
  int64_t GetInteger(std::string_view path, int64_t defaultValue = 0);
  bool GetBoolean(std::string_view path, bool defaultValue = false);
  double GetDouble(std::string_view path, double defaultValue = 0);
  TDateTime GetDateTime(std::string_view path, TDateTime defaultValue = 0);
  // A new stream holding the blob (empty unless the node's type is sptBLOB), positioned at 0.
  std::unique_ptr<TMemoryStream> GetBLOB(std::string_view path);
  std::string AsString(std::string_view path, std::string_view defaultValue = {});
  int64_t AsInteger(std::string_view path, int64_t defaultValue = 0);
  bool AsBoolean(std::string_view path, bool defaultValue = false);
  double AsDouble(std::string_view path, double defaultValue = 0);
  TDateTime AsDateTime(std::string_view path, TDateTime defaultValue = 0);
  std::unique_ptr<TMemoryStream> AsBLOB(std::string_view path);
  // The node's type (the path created when missing).
  TSQLParamType GetNodeType(std::string_view path);

  // ---- Writing -----------------------------------------------------------------------------------------
  // Creates the path when missing; writes the value and its type unless both are already stored.
  void SetString(std::string_view path, std::string_view value);
  void SetInteger(std::string_view path, int64_t value);
  void SetBoolean(std::string_view path, bool value);
  void SetDouble(std::string_view path, double value);
  void SetDateTime(std::string_view path, TDateTime value);
  // Stores the whole stream (from position 0), always.
  void SetBLOB(std::string_view path, TStream& stream);
  // An empty text, 0, false or 0.0 deletes the node with its subtree (when it exists); any other value
  // is set as above.
  void SetStringIfNotEmpty(std::string_view path, std::string_view value);
  void SetIntegerIfNotEmpty(std::string_view path, int64_t value);
  void SetBooleanIfNotEmpty(std::string_view path, bool value);
  void SetDoubleIfNotEmpty(std::string_view path, double value);
  void SetDateTimeIfNotEmpty(std::string_view path, TDateTime value);

  // ---- Structure ---------------------------------------------------------------------------------------
  // True when every component exists (a path without components exists).
  bool Exists(std::string_view path);
  // Deletes the node's subtree, and the node itself unless OnlyChildren; nothing when the path is missing.
  // A path without components names the level above the first: it deletes every node.
  void Delete(std::string_view path, bool onlyChildren = false);
  void Delete(int64_t id, bool onlyChildren);
  // A query standing on the node's row ("SELECT * FROM cfg"), the path created when missing.
  TSQLQuery GetNode(std::string_view path);
  // The same, or none when a component is missing.
  std::optional<TSQLQuery> GetNodeNotCreate(std::string_view path);
  // A query over the rows whose parent is ID, in ID order.
  TSQLQuery GetNodes(int64_t id);
  // A query over the children of the node at Path; none when the path is missing.
  std::optional<TSQLQuery> GetNodes(std::string_view path);

  // ---- Records -----------------------------------------------------------------------------------------
  // Saves each record under Path + "\" + its index (0, 1, ...) and deletes the stored children of Path
  // that the list no longer has.
  void SaveObjectList(std::string_view path, const TSQLDBObjectList& list);
  // Clears List and adds one record for each child of Path (in ID order), made from the class named by
  // the child's "ClassName" among the registered record classes; a child whose class is unknown is
  // skipped with a warning.
  void LoadObjectList(std::string_view path, TSQLDBObjectList& list);

 protected:
  void DefineSchema() override;
  void DatabaseOpened() override;
  void DatabaseClosing() override;

 private:
  struct TPath {
    std::vector<std::string> Components;
    std::string Joined;  // the components joined by "\" (the column Path)
  };
  // The statements that read and write one value type.
  struct TValueStatements {
    TSQLQuery Read;       // VT and the column, by ID
    TSQLQuery Write;      // the column, by ID, when VT is the type and the value differs
    TSQLQuery WriteType;  // the column and VT, by ID, when VT is another type
  };

  void PrepareStatements();
  static TPath SplitPath(std::string_view path);
  static const TPath& Required(const TPath& path);
  // The node's ID, or -1 when a component is missing and Create is false. Rows made on the way are
  // inserted inside Transaction, which it begins.
  int64_t Resolve(const TPath& path, bool create, std::optional<TSQLTransaction>& transaction);
  int64_t Walk(const TPath& path, size_t first, int64_t parent, bool create,
               std::optional<TSQLTransaction>& transaction);
  // Whether the row ID is still reached by the walk of Joined: its names up to the first level are the
  // components (a remembered node's check).
  bool RowIs(int64_t id, const std::string& joined);
  void Forget() { FPathCache.clear(); }
  void Remember(const std::string& joined, int64_t id);

  // Reads the node's value column of type T: true with the query on the row when the node has type T.
  bool ReadValue(const TPath& path, bool create, TSQLParamType type);
  template <typename V>
  void WriteValue(const TPath& path, TSQLParamType type, const V& value);
  void WriteBlob(const TPath& path, const std::vector<uint8_t>& bytes);
  std::unique_ptr<TMemoryStream> ReadBlob(std::string_view path, bool create);
  void DeleteIfExists(std::string_view path);

  TValueStatements FValues[7];  // by TSQLParamType; [0] unused
  TSQLQuery FFindChild;
  TSQLQuery FInsert;
  TSQLQuery FRowIs;
  TSQLQuery FNodeType;
  TSQLQuery FWriteBlob;
  std::unordered_map<std::string, int64_t> FPathCache;
};

// The program settings ("cfg" in the data folder); one instance for the process (VXLib::SettingsDB).
class TSettingsDatabase : public TSQLParamsOxnara {
 public:
  using TSQLParamsOxnara::TSQLParamsOxnara;
};

}  // namespace kv
