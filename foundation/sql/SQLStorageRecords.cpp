// SQLStorage: persisted records, their class registry, and object lists in a settings store.
#include "sql/SQLStorageRecords.h"

#include <map>

#include "core/ThreadSafety.h"
#include "core/Warnings.h"
#include "sql/SQLStorageParams.h"

namespace kv {

namespace {

// Guards the class registry; the KV_REQUIRES annotation on Classes() means every caller must hold
// this lock first.
TMutex gClassesLock;
// The function-local static is built on first use, so a class registered during another unit's
// static initialisation still finds the map. std::less<> lets FindSQLDBClass look up a string_view
// without building a std::string.
std::map<std::string, const TSQLDBClass*, std::less<>>& Classes() KV_REQUIRES(gClassesLock) {
  static std::map<std::string, const TSQLDBClass*, std::less<>> classes;
  return classes;
}

// Joins a store path and a child name with a backslash: path "Lists\Kids" and name "0" give
// "Lists\Kids\0".
std::string Child(std::string_view path, std::string_view name) {
  std::string out(path);
  out += '\\';
  out += name;
  return out;
}

}  // namespace

void RegisterSQLDBClass(const TSQLDBClass& cls) {
  TMutexLock lock(gClassesLock);
  // operator[] overwrites an existing entry, so the last class registered under a qualified name
  // wins.
  Classes()[cls.QualifiedName()] = &cls;
}

void UnregisterSQLDBClass(const TSQLDBClass& cls) {
  TMutexLock lock(gClassesLock);
  const auto it = Classes().find(cls.QualifiedName());
  // The entry is erased only while it still points at this descriptor, so unregistering a class
  // that a later registration replaced leaves the newer class in place.
  if (it != Classes().end() && it->second == &cls) Classes().erase(it);
}

const TSQLDBClass* FindSQLDBClass(std::string_view qualifiedName) {
  TMutexLock lock(gClassesLock);
  const auto it = Classes().find(qualifiedName);
  return it == Classes().end() ? nullptr : it->second;
}

const TSQLDBClass& TSQLDBObject::StaticClass() {
  // The base descriptor has no parent and no factory, so Create() returns nullptr for it and
  // LoadObjectList skips any record saved under "SQLStorage.TSQLDBObject".
  static const TSQLDBClass cls("SQLStorage", "TSQLDBObject", nullptr, nullptr);
  return cls;
}

void TSQLDBObject::Save(TSQLParamsOxnara& store, std::string_view path) const {
  // The class name is written whatever the property values are, so LoadObjectList can make the
  // record even when no property was stored.
  store.SetString(Child(path, "ClassName"), ClassType().QualifiedName());
  for (const TSQLDBProperty& p : ClassType().Properties()) {
    const Variant v = p.Get(*this);
    const std::string node = Child(path, p.Name);
    switch (p.Kind) {
      case TSQLDBPropKind::Boolean:
        // Values equal to the type's default (false, 0, empty text, 0.0) write no node. Load
        // leaves a property without a node as it is, so a freshly created record reads them back
        // as its own defaults.
        if (v.AsBoolean()) store.SetBoolean(node, true);
        break;
      case TSQLDBPropKind::Integer:
      // Both integer kinds are read through AsInt64 and stored with SetInteger.
      case TSQLDBPropKind::Int64:
        if (v.AsInt64() != 0) store.SetInteger(node, v.AsInt64());
        break;
      case TSQLDBPropKind::String:
        if (!v.AsString().empty()) store.SetString(node, v.AsString());
        break;
      case TSQLDBPropKind::Double:
        if (v.AsDouble() != 0) store.SetDouble(node, v.AsDouble());
        break;
      case TSQLDBPropKind::DateTime:
        // A date and time is held as a double, so a zero date is skipped like a zero double.
        if (v.AsDouble() != 0) store.SetDateTime(node, v.AsDouble());
        break;
    }
  }
}

void TSQLDBObject::Load(TSQLParamsOxnara& store, std::string_view path) {
  for (const TSQLDBProperty& p : ClassType().Properties()) {
    // GetNodeNotCreate keeps loading from adding nodes to the store; an absent node or an empty
    // result leaves the property unchanged.
    std::optional<TSQLQuery> q = store.GetNodeNotCreate(Child(path, p.Name));
    if (!q || q->Eof()) continue;
    Variant value;
    // The VT column chooses which value column is read: a node whose VT is sptInteger takes its
    // value from IV, one whose VT is sptString from SV.
    switch (q->AsInt64(q->FieldByName("VT"))) {
      case sptString: value = Variant(q->AsString(q->FieldByName("SV"))); break;
      case sptInteger: value = Variant(q->AsInt64(q->FieldByName("IV"))); break;
      case sptBoolean: value = Variant(q->AsInt64(q->FieldByName("BV")) != 0); break;
      case sptDouble: value = Variant(q->AsDouble(q->FieldByName("DV"))); break;
      case sptDateTime: value = Variant(q->AsDouble(q->FieldByName("DTV"))); break;
      // This continue goes on to the next property without calling Set, because a switch does not
      // capture continue.
      default: continue;
    }
    // The statement is reset before Set runs, and Set raises when a text cannot be converted to
    // the property's kind.
    q->Close();
    p.Set(*this, value);
  }
}

// ---------------------------------------------------------------------------------------------------
// Object lists

void TSQLParamsOxnara::SaveObjectList(std::string_view path, const TSQLDBObjectList& list) {
  // The saves and the deletions share one savepoint; if anything throws before Commit, the
  // transaction's destructor rolls all of them back.
  TSQLTransaction transaction(Database());
  for (size_t i = 0; i < list.size(); ++i) list[i]->Save(*this, Child(path, std::to_string(i)));
  // Children beyond the list (or not named by an index) would come back on the next load.
  std::vector<int64_t> stale;
  if (std::optional<TSQLQuery> children = GetNodes(path)) {
    const int idColumn = children->FieldByName("ID"), nameColumn = children->FieldByName("Name");
    for (bool row = !children->Eof(); row; row = children->Next()) {
      const std::string name = children->AsString(nameColumn);
      bool kept = false;
      // A child is kept only when its name is exactly the decimal index of a list element. With
      // two elements, "0" and "1" are kept, while "2" and "01" are marked stale.
      for (size_t i = 0; i < list.size() && !kept; ++i) kept = name == std::to_string(i);
      if (!kept) stale.push_back(children->AsInt64(idColumn));
    }
  }
  // The IDs are deleted only after the child query has gone out of scope, so no row is removed
  // while that query is still stepping over the children.
  for (int64_t id : stale) Delete(id, false);
  transaction.Commit();
}

void TSQLParamsOxnara::LoadObjectList(std::string_view path, TSQLDBObjectList& list) {
  // The list is emptied first, so after a failure it holds only the records loaded before it.
  list.clear();
  std::vector<std::string> names;
  if (std::optional<TSQLQuery> children = GetNodes(path)) {
    const int nameColumn = children->FieldByName("Name");
    // Every name is collected and the query ends before any child is read, because each Load runs
    // its own queries against the store.
    for (bool row = !children->Eof(); row; row = children->Next()) names.push_back(children->AsString(nameColumn));
  }
  for (const std::string& name : names) {
    const std::string childPath = Child(path, name);
    const std::string className = AsString(Child(childPath, "ClassName"));
    const TSQLDBClass* cls = FindSQLDBClass(className);
    // An unregistered class name and a registered class without a factory both leave obj empty.
    std::unique_ptr<TSQLDBObject> obj = cls ? cls->Create() : nullptr;
    if (!obj) {
      // An unknown record is reported and skipped instead of failing the whole load, so the list
      // follows the order in which GetNodes returned the children that could be made.
      Warning("Zapisany obiekt \"" + childPath + "\" nieznanej klasy \"" + className + "\" został pominięty.");
      continue;
    }
    obj->Load(*this, childPath);
    list.push_back(std::move(obj));
  }
}

}  // namespace kv
