// SQLStorage: TSQLDBObject, a record that saves its published properties under a path of a settings store
// and loads them back, and the registry of record classes by which object lists are loaded. The annual PIT
// wizard's income, child and relief records derive from it.
//
// A record class names itself, its unit and its parent, and declares its properties one line each:
//
//   class TPITDziecko : public TSQLDBObject {
//     SQLDB_CLASS(TPITDziecko, TSQLDBObject, "PITData")
//    public:
//     std::string FImie;
//     TDateTime FDataUrodzenia = 0;
//     static void DeclareProperties(TSQLDBProperties<TPITDziecko>& p) {
//       p.Member("Imie", &TPITDziecko::FImie);
//       p.Member("DataUrodzenia", &TPITDziecko::FDataUrodzenia).AsDateTime();
//     }
//   };
//   // at start-up: RegisterSQLDBClass(TPITDziecko::StaticClass());
//
// The class is stored by its qualified name, "PITData.TPITDziecko". Properties of the parent come first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/DateUtils.h"
#include "core/Object.h"
#include "core/Variant.h"

namespace kv {

class TSQLParamsOxnara;
class TSQLDBObject;

// The kinds of property a record saves; other kinds are not stored.
enum class TSQLDBPropKind : uint8_t { Boolean, Integer, Int64, String, Double, DateTime };

struct TSQLDBProperty {
  std::string Name;
  TSQLDBPropKind Kind;
  std::function<Variant(const TSQLDBObject&)> Get;
  // Converts the value to the property's kind (the variant conversions, which raise on a bad text).
  std::function<void(TSQLDBObject&, const Variant&)> Set;
};

// The class descriptor of a record class.
class TSQLDBClass {
 public:
  using TFactory = std::unique_ptr<TSQLDBObject> (*)();
  TSQLDBClass(std::string unitName, std::string className, const TSQLDBClass* parent, TFactory factory)
      : FQualifiedName(unitName.empty() ? className : unitName + "." + className),
        FClassName(std::move(className)),
        FParent(parent),
        FFactory(factory) {}

  const std::string& QualifiedName() const { return FQualifiedName; }
  const std::string& ClassName() const { return FClassName; }
  const TSQLDBClass* Parent() const { return FParent; }
  std::unique_ptr<TSQLDBObject> Create() const { return FFactory ? FFactory() : nullptr; }
  // Every property, the parent's first.
  const std::vector<TSQLDBProperty>& Properties() const { return FProperties; }
  std::vector<TSQLDBProperty>& MutableProperties() { return FProperties; }

 private:
  std::string FQualifiedName;
  std::string FClassName;
  const TSQLDBClass* FParent;
  TFactory FFactory;
  std::vector<TSQLDBProperty> FProperties;
};

// The declaration of a class's properties (DeclareProperties).
template <typename C>
class TSQLDBProperties {
 public:
  explicit TSQLDBProperties(TSQLDBClass& cls) : FClass(cls) {}

  class TDeclared {
   public:
    explicit TDeclared(TSQLDBProperty& p) : FProp(p) {}
    // A double property that holds a date and time.
    TDeclared& AsDateTime() {
      FProp.Kind = TSQLDBPropKind::DateTime;
      return *this;
    }

   private:
    TSQLDBProperty& FProp;
  };

  template <typename M, typename B>
  TDeclared Member(std::string name, M B::*member) {
    static_assert(std::is_base_of_v<B, C>);
    TSQLDBProperty p{std::move(name), KindOf<M>(), nullptr, nullptr};
    p.Get = [member](const TSQLDBObject& o) { return Variant(static_cast<const C&>(o).*member); };
    p.Set = [member](TSQLDBObject& o, const Variant& v) { static_cast<C&>(o).*member = FromVariant<M>(v); };
    FClass.MutableProperties().push_back(std::move(p));
    return TDeclared(FClass.MutableProperties().back());
  }

  // A property read and written through the class's accessors.
  template <typename M>
  TDeclared Property(std::string name, M (C::*getter)() const, void (C::*setter)(M)) {
    TSQLDBProperty p{std::move(name), KindOf<M>(), nullptr, nullptr};
    p.Get = [getter](const TSQLDBObject& o) { return Variant((static_cast<const C&>(o).*getter)()); };
    p.Set = [setter](TSQLDBObject& o, const Variant& v) { (static_cast<C&>(o).*setter)(FromVariant<M>(v)); };
    FClass.MutableProperties().push_back(std::move(p));
    return TDeclared(FClass.MutableProperties().back());
  }

  // One element of an array member ("Leki1" ... "Leki12" over a double[12]).
  template <typename M, size_t N, typename B>
  TDeclared Element(std::string name, M (B::*array)[N], size_t index) {
    static_assert(std::is_base_of_v<B, C>);
    TSQLDBProperty p{std::move(name), KindOf<M>(), nullptr, nullptr};
    p.Get = [array, index](const TSQLDBObject& o) { return Variant((static_cast<const C&>(o).*array)[index]); };
    p.Set = [array, index](TSQLDBObject& o, const Variant& v) {
      (static_cast<C&>(o).*array)[index] = FromVariant<M>(v);
    };
    FClass.MutableProperties().push_back(std::move(p));
    return TDeclared(FClass.MutableProperties().back());
  }

  // A property with its own reader and writer (a computed value that is stored but whose writer ignores it).
  template <typename M>
  TDeclared Custom(std::string name, std::function<M(const C&)> get, std::function<void(C&, M)> set) {
    TSQLDBProperty p{std::move(name), KindOf<M>(), nullptr, nullptr};
    p.Get = [get](const TSQLDBObject& o) { return Variant(get(static_cast<const C&>(o))); };
    p.Set = [set](TSQLDBObject& o, const Variant& v) { set(static_cast<C&>(o), FromVariant<M>(v)); };
    FClass.MutableProperties().push_back(std::move(p));
    return TDeclared(FClass.MutableProperties().back());
  }

 private:
  template <typename M>
  static constexpr TSQLDBPropKind KindOf() {
    if constexpr (std::is_same_v<M, bool>) return TSQLDBPropKind::Boolean;
    else if constexpr (std::is_same_v<M, int32_t>) return TSQLDBPropKind::Integer;
    else if constexpr (std::is_same_v<M, int64_t>) return TSQLDBPropKind::Int64;
    else if constexpr (std::is_same_v<M, std::string>) return TSQLDBPropKind::String;
    else {
      static_assert(std::is_same_v<M, double>, "a record property is bool, int32_t, int64_t, std::string or double");
      return TSQLDBPropKind::Double;
    }
  }
  template <typename M>
  static M FromVariant(const Variant& v) {
    if constexpr (std::is_same_v<M, bool>) return v.AsBoolean();
    else if constexpr (std::is_same_v<M, int32_t>) return v.AsInteger();
    else if constexpr (std::is_same_v<M, int64_t>) return v.AsInt64();
    else if constexpr (std::is_same_v<M, std::string>) return v.AsString();
    else return v.AsDouble();
  }

  TSQLDBClass& FClass;
};

// The base of the persisted records. The base itself declares no property.
class TSQLDBObject : public TObject {
 public:
  static const TSQLDBClass& StaticClass();
  virtual const TSQLDBClass& ClassType() const { return StaticClass(); }

  // Sets Path + "\ClassName" to the qualified class name, then each property that is true, not 0 or not
  // empty under Path + "\" + its name. Deletes nothing: a caller that wants a cleared value gone deletes
  // the record's children first.
  virtual void Save(TSQLParamsOxnara& store, std::string_view path) const;
  // Each property whose node exists takes the node's value (string, integer, Boolean, double, date and
  // time); other nodes and missing ones leave the property as it is.
  virtual void Load(TSQLParamsOxnara& store, std::string_view path);
};

// Registers a record class, so that object lists can make it from its qualified name. Registering a name
// again replaces the earlier class.
void RegisterSQLDBClass(const TSQLDBClass& cls);
void UnregisterSQLDBClass(const TSQLDBClass& cls);
// The class of that qualified name, nullptr when none is registered.
const TSQLDBClass* FindSQLDBClass(std::string_view qualifiedName);

// Inside a record class: its descriptor (built once, the parent's properties first) and ClassType.
#define SQLDB_CLASS(ClassName_, Parent_, UnitName_)                                                        \
 public:                                                                                                  \
  static const ::kv::TSQLDBClass& StaticClass() {                                                         \
    static const ::kv::TSQLDBClass cls = [] {                                                             \
      ::kv::TSQLDBClass c(UnitName_, #ClassName_, &Parent_::StaticClass(),                                \
                          []() -> std::unique_ptr<::kv::TSQLDBObject> { return std::make_unique<ClassName_>(); }); \
      c.MutableProperties() = Parent_::StaticClass().Properties();                                        \
      ::kv::TSQLDBProperties<ClassName_> p(c);                                                            \
      ClassName_::DeclareProperties(p);                                                                   \
      return c;                                                                                           \
    }();                                                                                                  \
    return cls;                                                                                           \
  }                                                                                                       \
  const ::kv::TSQLDBClass& ClassType() const override { return StaticClass(); }                           \
                                                                                                          \
 private:

}  // namespace kv
