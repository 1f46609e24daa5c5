// SQLStorage, the schema model: tables, columns and indexes declared in code (the target schema) or read
// from a file, with the change flags that comparing the two sets. TSSQLConn (sql/SQLStorage.h) owns both
// schemas, compares them and brings the file to the declared one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Object.h"
#include "core/Variant.h"

namespace kv {

class TSSQLConn;

// Column types, with the SQL type name written in CREATE TABLE and recognised when a file is read.
enum TSFieldType : uint8_t {
  sftString = 0,    // NVARCHAR
  sftInteger = 1,   // INTEGER
  sftSmallInt = 2,  // SMALLINT
  sftInt64 = 3,     // BIGINT
  sftText = 4,      // TEXT
  sftDouble = 5,    // DOUBLE
  sftDate = 6,      // DATE
  sftTime = 7,      // TIME
  sftDateTime = 8,  // DATETIME
  sftBoolean = 9,   // BOOLEAN
  sftGUID = 10,     // uniqueidentifier
  sftBLOB = 11,     // BLOB
};
const char* SQLTypeName(TSFieldType type);
// The type whose SQL name is exactly Name (case-sensitive); any other text, such as a name with a length
// in brackets, counts as sftString.
TSFieldType SQLTypeFromName(std::string_view name);

// One column. The builders return the column itself, so a declaration reads as one line:
//   t.AddStringField("Name", 1000).CanNotBeNull();
class TSQLFieldDef : public TObject {
 public:
  TSQLFieldDef(std::string name, TSFieldType type) : FFieldType(type), FFieldName(std::move(name)) {}

  TSFieldType DataType() const { return FFieldType; }
  const std::string& Name() const { return FFieldName; }

  TSQLFieldDef& applyDefaultLen() { return setLen(0); }
  TSQLFieldDef& applyMaxLen() { return setLen(-1); }
  TSQLFieldDef& CanBeNull() { FNotNull = false; return *this; }
  TSQLFieldDef& CanNotBeNull() { FNotNull = true; return *this; }
  TSQLFieldDef& hasDefault(Variant value) { FDefaultValue = std::move(value); return *this; }
  // The value that rows already in the table get when the column is added to it.
  TSQLFieldDef& hasDefaultIfNew(Variant value) { FDefaultValueIfNew = std::move(value); return *this; }
  TSQLFieldDef& isPrimaryKey() { FPrimaryKey = true; return *this; }
  TSQLFieldDef& noDefault() { FDefaultValue = Variant(); return *this; }
  TSQLFieldDef& setLen(int length) { FMaxLen = length; return *this; }

  // The column as CREATE TABLE writes it.
  std::string ColumnSQL() const;

  TSFieldType FFieldType;
  std::string FFieldName;
  bool FPrimaryKey = false;
  bool FNotNull = true;
  Variant FDefaultValue;       // empty: no DEFAULT clause
  Variant FDefaultValueIfNew;  // empty: rows already there keep the column's default
  bool FIsNew = false;
  bool FIsDeleted = false;
  bool FFieldTypeChanged = false;
  int FMaxLen = 0;  // 0 the default length, -1 the maximum; not written for SQLite
  bool FFieldLenChanged = false;
};

class TSQLIndexFieldDef : public TObject {
 public:
  explicit TSQLIndexFieldDef(std::string name) : FFieldName(std::move(name)) {}
  std::string FFieldName;
  bool FIsDeleted = false;
  bool FIsNew = false;
};

class TSQLIndexDef : public TObject {
 public:
  explicit TSQLIndexDef(std::string name) : FIndexName(std::move(name)) {}

  TSQLIndexDef& AddFieldDef(std::string fieldName);
  // The field of that exact name; nullptr when absent.
  TSQLIndexFieldDef* GetFieldDef(std::string_view fieldName) const;
  const std::string& Name() const { return FIndexName; }
  int FieldCount() const { return static_cast<int>(FFieldDefs.size()); }
  const TSQLIndexFieldDef& Field(int index) const { return *FFieldDefs[static_cast<size_t>(index)]; }

  std::vector<std::unique_ptr<TSQLIndexFieldDef>> FFieldDefs;
  bool FUnique = false;
  std::string FIndexName;
  bool FIsDeleted = false;
  bool FIsNew = false;
  bool FFieldsChanged = false;
};

// One table. Setting one of the five field flags sets FieldsChanged; FieldsChanged or IndexesChanged
// sets Changed.
class TSQLTableDef : public TObject {
 public:
  TSQLTableDef(std::string name, TSSQLConn* database) : FTableName(std::move(name)), FDatabase(database) {}

  const std::string& Name() const { return FTableName; }
  TSSQLConn* Database() const { return FDatabase; }

  TSQLFieldDef& AddFieldDef(std::string name, TSFieldType type);  // not a key, not null
  TSQLFieldDef& AddStringField(std::string name, int length) { return AddFieldDef(std::move(name), sftString).setLen(length); }
  TSQLFieldDef& AddIntegerField(std::string name) { return AddFieldDef(std::move(name), sftInteger); }
  TSQLFieldDef& AddSmallIntField(std::string name) { return AddFieldDef(std::move(name), sftSmallInt); }
  TSQLFieldDef& AddInt64Field(std::string name) { return AddFieldDef(std::move(name), sftInt64); }
  TSQLFieldDef& AddTextField(std::string name) { return AddFieldDef(std::move(name), sftText); }
  TSQLFieldDef& AddDoubleField(std::string name) { return AddFieldDef(std::move(name), sftDouble); }
  TSQLFieldDef& AddDateField(std::string name) { return AddFieldDef(std::move(name), sftDate); }
  TSQLFieldDef& AddTimeField(std::string name) { return AddFieldDef(std::move(name), sftTime); }
  TSQLFieldDef& AddDateTimeField(std::string name) { return AddFieldDef(std::move(name), sftDateTime); }
  TSQLFieldDef& AddBooleanField(std::string name) { return AddFieldDef(std::move(name), sftBoolean); }
  TSQLFieldDef& AddGUIDField(std::string name) { return AddFieldDef(std::move(name), sftGUID); }
  TSQLFieldDef& AddBLOBField(std::string name) { return AddFieldDef(std::move(name), sftBLOB); }
  // The column "ID": a 64-bit integer primary key, not null (INTEGER PRIMARY KEY AUTOINCREMENT).
  TSQLFieldDef& AddPrimaryKeyField();
  TSQLIndexDef& AddIndexDef(std::string name);

  // By exact name; nullptr when absent.
  TSQLFieldDef* GetFieldDef(std::string_view name) const;
  TSQLIndexDef* GetIndexDef(std::string_view name) const;
  int FieldCount() const { return static_cast<int>(FFieldDefs.size()); }
  int IndexCount() const { return static_cast<int>(FIndexDefs.size()); }
  TSQLFieldDef& Field(int index) const { return *FFieldDefs[static_cast<size_t>(index)]; }
  TSQLIndexDef& Index(int index) const { return *FIndexDefs[static_cast<size_t>(index)]; }

  // The statements that make the table and its indexes in an empty file.
  std::string CreateTableSQL() const;
  std::string CreateIndexSQL(const TSQLIndexDef& index) const;

  // ---- Change flags ------------------------------------------------------------------------------------
  bool IsNew() const { return FIsNew; }
  bool IsDeleted() const { return FIsDeleted; }
  bool FieldsAdded() const { return FFieldsAdded; }
  bool FieldsDeleted() const { return FFieldsDeleted; }
  bool FieldsRenamed() const { return FFieldsRenamed; }
  bool FieldsLenChanged() const { return FFieldsLenChanged; }
  bool FieldsTypeChanged() const { return FFieldsTypeChanged; }
  bool FieldsChanged() const { return FFieldsChanged; }
  bool IndexesChanged() const { return FIndexesChanged; }
  bool Changed() const { return FChanged; }
  void SetIsNew(bool v) { FIsNew = v; }
  void SetIsDeleted(bool v) { FIsDeleted = v; }
  void SetFieldsAdded(bool v) { FFieldsAdded = v; if (v) SetFieldsChanged(true); }
  void SetFieldsDeleted(bool v) { FFieldsDeleted = v; if (v) SetFieldsChanged(true); }
  void SetFieldsRenamed(bool v) { FFieldsRenamed = v; if (v) SetFieldsChanged(true); }
  void SetFieldsLenChanged(bool v) { FFieldsLenChanged = v; if (v) SetFieldsChanged(true); }
  void SetFieldsTypeChanged(bool v) { FFieldsTypeChanged = v; if (v) SetFieldsChanged(true); }
  void SetFieldsChanged(bool v) { FFieldsChanged = v; if (v) FChanged = true; }
  void SetIndexesChanged(bool v) { FIndexesChanged = v; if (v) FChanged = true; }
  // Clears the flags of the table, its columns and its indexes (before a new comparison).
  void ClearChangeFlags();

  std::string FTableName;
  std::vector<std::unique_ptr<TSQLFieldDef>> FFieldDefs;
  std::vector<std::unique_ptr<TSQLIndexDef>> FIndexDefs;
  std::vector<std::string> FOldTableNames;

 private:
  TSSQLConn* FDatabase;
  bool FIsDeleted = false;
  bool FFieldsChanged = false;
  bool FIsNew = false;
  bool FFieldsAdded = false;
  bool FFieldsDeleted = false;
  bool FFieldsRenamed = false;
  bool FFieldsLenChanged = false;
  bool FFieldsTypeChanged = false;
  bool FChanged = false;
  bool FIndexesChanged = false;
};

}  // namespace kv
