// Class descriptors: the ordered property list and the class hooks.
#include "engine/OXNClass.h"

#include "engine/OXNClassInfo.h"
#include "engine/OXNExcept.h"
#include "engine/OXNObject.h"

namespace kv {

OXNClass::OXNClass(std::string name, const OXNClass* parent, TFactory factory, TDeclare declare, TClassHook aliases,
                   TClassHook defaults, TClassHook notificationPaths, bool skipInheritedAliases,
                   bool extraDataHooks, const OXNClass& (*refreshContentOwner)())
    : FName(std::move(name)),
      FParent(parent),
      FFactory(factory),
      FDeclare(declare),
      FDefineAliases(aliases),
      FDefineDefaults(defaults),
      FDefineNotificationPaths(notificationPaths),
      FSkipInheritedAliases(skipInheritedAliases),
      FExtraDataHooks(extraDataHooks),
      FRefreshContentOwner(refreshContentOwner) {}

// The walk starts at the class itself, so a class counts as inheriting from itself. It then
// follows FParent up to the root and matches descriptors by address.
bool OXNClass::InheritsFrom(const OXNClass& base) const {
  for (const OXNClass* c = this; c; c = c->FParent)
    if (c == &base) return true;
  return false;
}

OXNObject* OXNClass::NewInstance(IDBTree* tree) const {
  // Make gives a class a factory only when it is concrete and constructible from an IDBTree
  // pointer, so abstract classes end up here.
  if (!FFactory) throw OXNException("OXNClass.NewInstance: klasa " + FName + " nie może mieć instancji.");
  return FFactory(tree);
}

void OXNClass::BuildProperties() const {
  // std::call_once makes concurrent first callers build the lists exactly once. The declare hook
  // fills FOwn, then FAll starts as a copy of the parent's full list (building the parent first),
  // and own properties are appended after it.
  std::call_once(FBuilt, [this] {
    if (FDeclare) FDeclare(FOwn, *this);
    if (FParent) FAll = FParent->Properties();
    for (auto& p : FOwn) {
      // Index is the position in the full list. With a parent of 3 properties, the class's first
      // own property gets 3.
      p->Index = static_cast<int>(FAll.size());
      FAll.push_back(p.get());
    }
  });
}

const std::vector<const OXNPropInfo*>& OXNClass::Properties() const {
  BuildProperties();
  return FAll;
}

const std::vector<std::unique_ptr<OXNPropInfo>>& OXNClass::OwnProperties() const {
  BuildProperties();
  return FOwn;
}

void OXNClass::RunAliases(OXNClassInfo& info) const {
  // Inherited aliases are added before the class's own. With the skip flag set, inherited fields
  // get no storage key from the ancestors.
  if (FParent && !FSkipInheritedAliases) FParent->RunAliases(info);
  if (FDefineAliases) FDefineAliases(info);
  for (const auto& p : OwnProperties()) {
    if (p->DeclAlias) {
      if (p->DeclDesc) info.AddAliasAndDesc(p->Name, *p->DeclAlias, *p->DeclDesc);
      else info.AddAlias(p->Name, *p->DeclAlias);
    } else if (p->DeclDesc) {
      info.AddAliasAndDesc(p->Name, "", *p->DeclDesc);
    }
  }
}

void OXNClass::RunDefaults(OXNClassInfo& info) const {
  if (FParent) FParent->RunDefaults(info);
  if (FDefineDefaults) FDefineDefaults(info);
  for (const auto& p : OwnProperties()) {
    if (!p->DeclDefault) continue;
    const Variant& v = *p->DeclDefault;
    // The default's variant type picks the setter. A Word default goes through AsInteger and is
    // cut to 16 bits, and every type not listed is stored as its string form.
    switch (v.VType()) {
      case varInteger: info.SetDefValInteger(p->Name, v.AsInteger()); break;
      case varWord: info.SetDefValWord(p->Name, static_cast<uint16_t>(v.AsInteger())); break;
      case varBoolean: info.SetDefValBoolean(p->Name, v.AsBoolean()); break;
      case varDouble: info.SetDefValDouble(p->Name, v.AsDouble()); break;
      default: info.SetDefValString(p->Name, v.AsString()); break;
    }
  }
}

void OXNClass::RunNotificationPaths(OXNClassInfo& info) const {
  if (FParent) FParent->RunNotificationPaths(info);
  if (FDefineNotificationPaths) FDefineNotificationPaths(info);
}

void OXNClass::RunHooks(OXNClassInfo& info) const {
  RunAliases(info);
  RunDefaults(info);
  RunNotificationPaths(info);
}

OXNPropDecl& OXNPropDecl::ReadOnly() {
  // Getters stay. With HasSetter false, the class entry marks the field read-only and leaves it
  // unsaved unless it is an object-valued member.
  FInfo.HasSetter = false;
  FInfo.SetOrd = nullptr;
  FInfo.SetFloat = nullptr;
  FInfo.SetStr = nullptr;
  FInfo.SetVar = nullptr;
  return *this;
}

}  // namespace kv
