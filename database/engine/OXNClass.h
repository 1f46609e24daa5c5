// The reflection layer of persistent classes: OXNClass (one per class: name, parent, factory, hooks and
// the ordered list of published properties, inherited first) and OXNPropInfo (one per property: name,
// declared type name, member position or accessors, setter and stored flags, storage key, caption and
// default declared beside it). The class registry (OXNClassInfo) builds field definitions from it; the
// object model reads and writes properties through it.
//
// Declaring a persistent class (see ARCHITECTURE.md):
//   class TOsoba : public TNode {
//     OXN_CLASS(TOsoba, TNode)
//    public:
//     std::string FNazwisko;
//     int32_t FWiek = 0;
//     static void DeclareProperties(OXNProperties<TOsoba>& p) {
//       p.Member("Nazwisko", &TOsoba::FNazwisko).Alias("N").Desc("Nazwisko:Dane osobowe:Nazwiska");
//       p.Member("Wiek", &TOsoba::FWiek).Default(18);
//     }
//   };
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/Currency.h"
#include "core/Variant.h"

namespace kv {

class OXNObject;
class OXNField;
class OXNClass;
class OXNClassInfo;
class IDBTree;
class TDataPacket;

// How a property's value is held, as the accessors see it.
enum class TPropValueKind : uint8_t { Int32, UInt32, Int16, UInt16, Bool, Enum16, Int64, Double, Currency, String,
                                      Object, Variant };

struct OXNPropInfo {
  std::string Name;
  std::string TypeName;       // the property type's name as declared ("Integer", "TDate", "OXNAppModel")
  int Index = -1;             // position in the class's property list, inherited first
  TPropValueKind ValueKind = TPropValueKind::Int32;
  ptrdiff_t MemberOffset = -1;  // byte position of the plain member the getter reads; -1 for an accessor
  bool HasSetter = false;
  bool Stored = true;
  bool HasIndexSpecifier = false;
  const OXNClass* DeclaringClass = nullptr;

  // Accessors of the value kind (the others stay empty). Ordinals and Int64 as int64_t; Double, dates
  // and Currency as double (Currency in units); texts UTF-8; object-valued properties give their field.
  std::function<int64_t(const OXNObject&)> GetOrd;
  std::function<void(OXNObject&, int64_t)> SetOrd;
  std::function<double(const OXNObject&)> GetFloat;
  std::function<void(OXNObject&, double)> SetFloat;
  std::function<std::string(const OXNObject&)> GetStr;
  std::function<void(OXNObject&, const std::string&)> SetStr;
  std::function<OXNField*(const OXNObject&)> GetObject;        // field objects (collections, buffers ...)
  std::function<OXNObject*(const OXNObject&)> GetEmbedded;     // embedded objects (code 35)
  std::function<Variant(const OXNObject&)> GetVar;
  std::function<void(OXNObject&, const Variant&)> SetVar;

  // Declared beside the property; the class hooks apply them when the class is registered.
  std::optional<std::string> DeclAlias;   // storage key
  std::optional<std::string> DeclDesc;    // "caption[:category[:auto-complete set]]"
  std::optional<Variant> DeclDefault;
};

using TClassHook = void (*)(OXNClassInfo&);

// One persistent class: the equivalent of a class reference with its published-property list.
class OXNClass {
 public:
  using TFactory = OXNObject* (*)(IDBTree*);
  using TDeclare = void (*)(std::vector<std::unique_ptr<OXNPropInfo>>&, const OXNClass&);

  OXNClass(std::string name, const OXNClass* parent, TFactory factory, TDeclare declare, TClassHook aliases,
           TClassHook defaults, TClassHook notificationPaths, bool skipInheritedAliases,
           bool extraDataHooks = true, const OXNClass& (*refreshContentOwner)() = nullptr);
  OXNClass(const OXNClass&) = delete;
  OXNClass& operator=(const OXNClass&) = delete;

  const std::string& ClassName() const { return FName; }
  const OXNClass* Parent() const { return FParent; }
  bool InheritsFrom(const OXNClass& base) const;
  // A new object of the class in Tree; raises OXNException for a class without a public factory.
  OXNObject* NewInstance(IDBTree* tree = nullptr) const;
  bool CanCreate() const { return FFactory != nullptr; }
  // Whether the class (or an ancestor below OXNObject) overrides SaveExtraData or LoadExtraData: its
  // records may carry more than the base data and the published properties. True for a class not made by
  // Make, which cannot tell.
  bool HasExtraDataHooks() const { return FExtraDataHooks; }
  // The class whose RefreshContent the class's objects run (null when not known).
  const OXNClass* RefreshContentOwner() const { return FRefreshContentOwner ? &FRefreshContentOwner() : nullptr; }

  // Every published property, inherited ones first, each class's in declaration order.
  const std::vector<const OXNPropInfo*>& Properties() const;
  // The properties this class declares itself.
  const std::vector<std::unique_ptr<OXNPropInfo>>& OwnProperties() const;

  // Runs the class hooks on a class entry being built: aliases, then defaults, then notification
  // paths; each step runs the parent's first (unless the class skips inherited aliases), then the
  // class's own hook, then applies what the class declared beside its properties.
  void RunHooks(OXNClassInfo& info) const;

  template <typename C>
  static OXNClass Make(const char* name);

 private:
  void BuildProperties() const;
  void RunAliases(OXNClassInfo& info) const;
  void RunDefaults(OXNClassInfo& info) const;
  void RunNotificationPaths(OXNClassInfo& info) const;

  std::string FName;
  const OXNClass* FParent;
  TFactory FFactory;
  TDeclare FDeclare;
  TClassHook FDefineAliases, FDefineDefaults, FDefineNotificationPaths;
  bool FSkipInheritedAliases;
  bool FExtraDataHooks;
  const OXNClass& (*FRefreshContentOwner)();  // the declaring class's StaticClass
  mutable std::once_flag FBuilt;
  mutable std::vector<std::unique_ptr<OXNPropInfo>> FOwn;
  mutable std::vector<const OXNPropInfo*> FAll;
};

// C ClassInheritsFrom: true when Cls is Base or descends from it.
inline bool ClassInheritsFrom(const OXNClass& base, const OXNClass& cls) { return cls.InheritsFrom(base); }

// ---- property declaration ------------------------------------------------------------------------

namespace detail {

// The byte position of a data member inside its class. Data member pointers hold that offset in the
// Itanium C++ ABI, which is the ABI of every compiler we build with.
template <typename C, typename T>
ptrdiff_t MemberOffset(T C::*member) {
  static_assert(sizeof(member) == sizeof(ptrdiff_t), "data member pointers must be plain offsets");
  ptrdiff_t offset;
  std::memcpy(&offset, &member, sizeof offset);
  return offset;
}

template <typename T>
struct PropTraits;  // ValueKind and default type name of a member or accessor type
template <> struct PropTraits<int32_t> { static constexpr auto Kind = TPropValueKind::Int32; static constexpr const char* Name = "Integer"; };
template <> struct PropTraits<uint32_t> { static constexpr auto Kind = TPropValueKind::UInt32; static constexpr const char* Name = "Cardinal"; };
template <> struct PropTraits<int16_t> { static constexpr auto Kind = TPropValueKind::Int16; static constexpr const char* Name = "SmallInt"; };
template <> struct PropTraits<uint16_t> { static constexpr auto Kind = TPropValueKind::UInt16; static constexpr const char* Name = "Word"; };
template <> struct PropTraits<bool> { static constexpr auto Kind = TPropValueKind::Bool; static constexpr const char* Name = "Boolean"; };
template <> struct PropTraits<int64_t> { static constexpr auto Kind = TPropValueKind::Int64; static constexpr const char* Name = "Int64"; };
template <> struct PropTraits<double> { static constexpr auto Kind = TPropValueKind::Double; static constexpr const char* Name = "Double"; };
template <> struct PropTraits<Currency> { static constexpr auto Kind = TPropValueKind::Currency; static constexpr const char* Name = "Currency"; };
template <> struct PropTraits<std::string> { static constexpr auto Kind = TPropValueKind::String; static constexpr const char* Name = "AnsiString"; };
template <> struct PropTraits<Variant> { static constexpr auto Kind = TPropValueKind::Variant; static constexpr const char* Name = "Variant"; };

template <typename T>
constexpr bool IsEnum16 = std::is_enum_v<T> && sizeof(T) == 2;

// Field objects (collections, parameter blocks, node references ...) name their registered type.
template <typename T>
concept FieldObject = std::is_base_of_v<OXNField, T> && requires { T::kTypeName; };

// Embedded objects (OXNProp and its kinds) are persistent objects stored inside their owner's record.
template <typename T>
concept EmbeddedObject = std::is_base_of_v<OXNObject, T> && requires { T::kTypeName; };

template <typename T>
constexpr TPropValueKind KindOf() {
  if constexpr (IsEnum16<T>) return TPropValueKind::Enum16;
  else if constexpr (FieldObject<T> || EmbeddedObject<T>) return TPropValueKind::Object;
  else return PropTraits<T>::Kind;
}
template <typename T>
const char* DefaultTypeName() {
  if constexpr (IsEnum16<T>) return "";  // enumerations name their type with As()
  else if constexpr (FieldObject<T> || EmbeddedObject<T>) return T::kTypeName;
  else return PropTraits<T>::Name;
}

// The standard setter: begin the edit, assign, report the change (defined in OXNObject.h).
void StandardSetterBegin(OXNObject& obj);
void StandardSetterEnd(OXNObject& obj, const std::string& name);

// Installs the accessors of kind T on Info from a getter G(const C&) -> T and an optional setter S(C&, T).
template <typename C, typename T, typename G, typename S>
void InstallAccessors(OXNPropInfo& info, G get, S set, bool hasSetter);

}  // namespace detail

// The declaration of one property, returned by OXNProperties so that storage key, caption, default and
// flags stand beside it: p.Member("Kwota", &T::FKwota).Alias("K").Desc("Kwota:Dane").Default(0.0);
class OXNPropDecl {
 public:
  explicit OXNPropDecl(OXNPropInfo& info) : FInfo(info) {}
  // The declared type name when the member's C++ type does not tell it ("TDate", "TTime", "TDateTime",
  // an enumeration's registered name).
  OXNPropDecl& As(std::string typeName) { FInfo.TypeName = std::move(typeName); return *this; }
  OXNPropDecl& Alias(std::string key) { FInfo.DeclAlias = std::move(key); return *this; }
  OXNPropDecl& Desc(std::string desc) { FInfo.DeclDesc = std::move(desc); return *this; }
  OXNPropDecl& Default(int32_t v) { FInfo.DeclDefault = Variant(v); return *this; }
  OXNPropDecl& Default(uint16_t v) { FInfo.DeclDefault = Variant(v); return *this; }
  OXNPropDecl& Default(bool v) { FInfo.DeclDefault = Variant(v); return *this; }
  OXNPropDecl& Default(double v) { FInfo.DeclDefault = Variant(v); return *this; }
  OXNPropDecl& Default(const char* v) { FInfo.DeclDefault = Variant(v); return *this; }
  OXNPropDecl& Default(std::string v) { FInfo.DeclDefault = Variant(std::move(v)); return *this; }
  // Declared not stored: with a setter the property is calculated.
  OXNPropDecl& NotStored() { FInfo.Stored = false; return *this; }
  // No setter: the property can be read only.
  OXNPropDecl& ReadOnly();

 private:
  OXNPropInfo& FInfo;
};

// The builder a class's DeclareProperties receives.
template <typename C>
class OXNProperties {
 public:
  OXNProperties(std::vector<std::unique_ptr<OXNPropInfo>>& list, const OXNClass& cls) : FList(list), FClass(cls) {}

  // A property that reads and writes a plain member; the standard setter begins the edit, assigns and
  // reports the change. Field objects (collections ...) are read-only references to the member.
  template <typename T>
  OXNPropDecl Member(std::string name, T C::*member) {
    OXNPropInfo& info = New(std::move(name), detail::DefaultTypeName<T>(), detail::KindOf<T>());
    info.MemberOffset = detail::MemberOffset(member);
    if constexpr (detail::FieldObject<T>) {
      info.GetObject = [member](const OXNObject& o) -> OXNField* {
        return &(const_cast<C&>(static_cast<const C&>(o)).*member);
      };
      info.HasSetter = false;
    } else if constexpr (detail::EmbeddedObject<T>) {
      info.GetEmbedded = [member](const OXNObject& o) -> OXNObject* {
        return &(const_cast<C&>(static_cast<const C&>(o)).*member);
      };
      info.HasSetter = false;
    } else {
      const std::string* propName = &info.Name;
      detail::InstallAccessors<C, T>(
          info, [member](const C& o) { return o.*member; },
          [member, propName](C& o, const T& v) {
            detail::StandardSetterBegin(o);
            o.*member = v;
            detail::StandardSetterEnd(o, *propName);
          },
          true);
    }
    return OXNPropDecl(info);
  }

  // Element Index of an array member: a family of properties generated in a loop. Elements that are
  // field objects (node references ...) are read-only references to the element, as single members.
  template <typename T, size_t N>
  OXNPropDecl Member(std::string name, T (C::*array)[N], size_t index) {
    OXNPropInfo& info = New(std::move(name), detail::DefaultTypeName<T>(), detail::KindOf<T>());
    info.MemberOffset = detail::MemberOffset(array) + static_cast<ptrdiff_t>(index * sizeof(T));
    if constexpr (detail::FieldObject<T>) {
      info.GetObject = [array, index](const OXNObject& o) -> OXNField* {
        return &(const_cast<C&>(static_cast<const C&>(o)).*array)[index];
      };
      info.HasSetter = false;
      return OXNPropDecl(info);
    } else {
      const std::string* propName = &info.Name;
      detail::InstallAccessors<C, T>(
          info, [array, index](const C& o) { return (o.*array)[index]; },
          [array, index, propName](C& o, const T& v) {
            detail::StandardSetterBegin(o);
            (o.*array)[index] = v;
            detail::StandardSetterEnd(o, *propName);
          },
          true);
      return OXNPropDecl(info);
    }
  }

  // A plain member read directly, written through the class's own setter.
  template <typename T, typename V>
  OXNPropDecl Member(std::string name, T C::*member, void (C::*setter)(V)) {
    OXNPropInfo& info = New(std::move(name), detail::DefaultTypeName<T>(), detail::KindOf<T>());
    info.MemberOffset = detail::MemberOffset(member);
    detail::InstallAccessors<C, T>(
        info, [member](const C& o) { return o.*member; }, [setter](C& o, const T& v) { (o.*setter)(v); }, true);
    return OXNPropDecl(info);
  }

  // A property read and (optionally) written through accessors.
  template <typename T, typename V = T>
  OXNPropDecl Property(std::string name, T (C::*getter)() const, void (C::*setter)(V) = nullptr) {
    using U = std::remove_cvref_t<T>;
    OXNPropInfo& info = New(std::move(name), detail::DefaultTypeName<U>(), detail::KindOf<U>());
    detail::InstallAccessors<C, U>(
        info, [getter](const C& o) { return U((o.*getter)()); },
        [setter](C& o, const U& v) { (o.*setter)(v); }, setter != nullptr);
    return OXNPropDecl(info);
  }

  // A property with an index specifier: one accessor pair serves a family (Kwota1..Kwota12).
  template <typename T, typename V = T>
  OXNPropDecl Indexed(std::string name, int index, T (C::*getter)(int) const, void (C::*setter)(int, V) = nullptr) {
    using U = std::remove_cvref_t<T>;
    OXNPropInfo& info = New(std::move(name), detail::DefaultTypeName<U>(), detail::KindOf<U>());
    info.HasIndexSpecifier = true;
    detail::InstallAccessors<C, U>(
        info, [getter, index](const C& o) { return U((o.*getter)(index)); },
        [setter, index](C& o, const U& v) { (o.*setter)(index, v); }, setter != nullptr);
    return OXNPropDecl(info);
  }

 private:
  OXNPropInfo& New(std::string name, const char* typeName, TPropValueKind kind) {
    auto info = std::make_unique<OXNPropInfo>();
    info->Name = std::move(name);
    info->TypeName = typeName;
    info->ValueKind = kind;
    info->DeclaringClass = &FClass;
    FList.push_back(std::move(info));
    return *FList.back();
  }

  std::vector<std::unique_ptr<OXNPropInfo>>& FList;
  const OXNClass& FClass;
};

namespace detail {

template <typename C, typename T, typename G, typename S>
void InstallAccessors(OXNPropInfo& info, G get, S set, bool hasSetter) {
  info.HasSetter = hasSetter;
  auto self = [](const OXNObject& o) -> const C& { return static_cast<const C&>(o); };
  auto mut = [](OXNObject& o) -> C& { return static_cast<C&>(o); };
  if constexpr (std::is_same_v<T, std::string>) {
    info.GetStr = [get, self](const OXNObject& o) { return get(self(o)); };
    if (hasSetter) info.SetStr = [set, mut](OXNObject& o, const std::string& v) { set(mut(o), v); };
  } else if constexpr (std::is_same_v<T, double>) {
    info.GetFloat = [get, self](const OXNObject& o) { return get(self(o)); };
    if (hasSetter) info.SetFloat = [set, mut](OXNObject& o, double v) { set(mut(o), v); };
  } else if constexpr (std::is_same_v<T, Currency>) {
    info.GetFloat = [get, self](const OXNObject& o) { return get(self(o)).ToDouble(); };
    if (hasSetter) info.SetFloat = [set, mut](OXNObject& o, double v) { set(mut(o), Currency::FromDouble(v)); };
  } else if constexpr (std::is_same_v<T, Variant>) {
    info.GetVar = [get, self](const OXNObject& o) { return get(self(o)); };
    if (hasSetter) info.SetVar = [set, mut](OXNObject& o, const Variant& v) { set(mut(o), v); };
  } else if constexpr (std::is_enum_v<T>) {
    info.GetOrd = [get, self](const OXNObject& o) { return static_cast<int64_t>(get(self(o))); };
    if (hasSetter) info.SetOrd = [set, mut](OXNObject& o, int64_t v) { set(mut(o), static_cast<T>(v)); };
  } else {
    static_assert(std::is_integral_v<T>, "unsupported property type");
    info.GetOrd = [get, self](const OXNObject& o) { return static_cast<int64_t>(get(self(o))); };
    if (hasSetter) info.SetOrd = [set, mut](OXNObject& o, int64_t v) { set(mut(o), static_cast<T>(v)); };
  }
}

// The class's own hook, or none when the class only inherits its parent's.
template <typename C, typename P>
TClassHook OwnHook(TClassHook mine, TClassHook parents) {
  return mine == parents ? nullptr : mine;
}

// The types of OXNObject's own extra-data hooks, as &C::SaveExtraData names them when no class overrides them.
using TBaseSaveExtraData = void (OXNObject::*)(TDataPacket&, bool);
using TBaseLoadExtraData = void (OXNObject::*)(TDataPacket&);

// The StaticClass of the class that declares the member function a pointer to member names (a function,
// not the class itself: a class's own descriptor is being made while this runs).
template <typename X, typename R, typename... A>
auto DeclaringClass(R (X::*)(A...)) -> const OXNClass& (*)() {
  return &X::StaticClass;
}

}  // namespace detail

template <typename C>
OXNClass OXNClass::Make(const char* name) {
  using P = typename C::inherited;
  TFactory factory = nullptr;
  if constexpr (!std::is_abstract_v<C> && std::is_constructible_v<C, IDBTree*>)
    factory = [](IDBTree* tree) -> OXNObject* { return new C(tree); };
  TDeclare declare = nullptr;
  if constexpr (requires(OXNProperties<C>& p) { C::DeclareProperties(p); })
    declare = [](std::vector<std::unique_ptr<OXNPropInfo>>& list, const OXNClass& cls) {
      OXNProperties<C> p(list, cls);
      C::DeclareProperties(p);
    };
  bool skip = false;
  // The flag of the class itself: a descendant of a skipping class inherits the static member, not the skip.
  if constexpr (requires { C::kSkipInheritedAliases; }) {
    if constexpr (requires { P::kSkipInheritedAliases; })
      skip = &C::kSkipInheritedAliases != &P::kSkipInheritedAliases && C::kSkipInheritedAliases;
    else
      skip = C::kSkipInheritedAliases;
  }
  return OXNClass(name, &P::StaticClass(), factory, declare,
                  detail::OwnHook<C, P>(&C::DefineAliases, &P::DefineAliases),
                  detail::OwnHook<C, P>(&C::DefineDefaults, &P::DefineDefaults),
                  detail::OwnHook<C, P>(&C::DefineNotificationPaths, &P::DefineNotificationPaths), skip,
                  !std::is_same_v<decltype(&C::SaveExtraData), detail::TBaseSaveExtraData> ||
                      !std::is_same_v<decltype(&C::LoadExtraData), detail::TBaseLoadExtraData>,
                  detail::DeclaringClass(&C::RefreshContent));
}

}  // namespace kv

// Declares a persistent class C deriving from P: its class descriptor, its virtual class look-up and the
// standard constructor C(Tree). A class declares its properties in a static DeclareProperties
// (OXNProperties<C>&), and may give static DefineAliases / DefineDefaults / DefineNotificationPaths
// (OXNClassInfo&) hooks of its own; `static constexpr bool kSkipInheritedAliases = true;` makes the
// class leave its inherited fields without storage keys.
#define OXN_CLASS_NOCTOR(C, P)                                                        \
 public:                                                                              \
  using inherited = P;                                                                \
  static const ::kv::OXNClass& StaticClass() {                                        \
    static const ::kv::OXNClass cls = ::kv::OXNClass::Make<C>(#C);                    \
    return cls;                                                                       \
  }                                                                                   \
  const ::kv::OXNClass& ClassType() const override { return StaticClass(); }          \
  size_t InstanceSize() const override { return sizeof(C); }                          \
                                                                                      \
 private:

#define OXN_CLASS(C, P)                                                                         \
  OXN_CLASS_NOCTOR(C, P)                                                                        \
 public:                                                                                        \
  explicit C(::kv::IDBTree* tree = nullptr, const ::kv::OXNClass& cls = StaticClass())      \
      : P(tree, cls) {}                                                                         \
                                                                                                \
 private:
