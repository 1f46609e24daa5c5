// The registration of the bookkeeping domain with the database engine and the form catalogue
// (RegisterDBTypes): the node field types, the 27 enumerations with their Polish descriptions, every
// domain class with its fixed class id, the domain's categories of the form catalogue, the catalogue's scan
// and the look-up window classes. The program calls it once at start-up, after the engine has started and
// the form catalogue exists; tests call it after starting their engine.
//
// The domain sits below the form catalogue and the windows, so it reaches them through
// IDomainRegistrationHost, which the program (and tests, with a fake) implement.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

class OXNClass;

// What the registration asks of the layers above it.
class IDomainRegistrationHost {
 public:
  virtual ~IDomainRegistrationHost() = default;
  // Creates the category (Name, Description) and attaches it as the last child of the category named
  // ParentName; an empty ParentName is the catalogue's root category.
  virtual void AddCategory(const std::string& parentName, const std::string& name,
                           const std::string& description) = 0;
  // The catalogue's scan of the form definition files; runs after every category exists.
  virtual void ScanReports() = 0;
  // Makes a window class creatable by its name.
  virtual void RegisterWindowClass(const std::string& className) = 0;
};

// One value description of an enumeration, in the order of its choice lists.
struct TDomainEnumValue {
  uint16_t Value;
  const char* Desc;
  bool ShowInCombo;
};
struct TDomainEnum {
  const char* Name;
  std::vector<const char*> Identifiers;  // the constants, in ordinal order
  std::vector<TDomainEnumValue> Values;  // the descriptions, in registration order
};
// The 27 enumerations in registration order.
const std::vector<TDomainEnum>& DomainEnums();

// One class of the registration: its fixed id, its name and its descriptor. StaticClass is nullptr for a
// class that this library does not declare: the form-node classes (OXNFormNode and the classes derived from
// it, declared and registered by the forms library's RegisterFormNodeClass) and the archive and text nodes
// (registered by the report library); the registration skips it.
struct TDomainClass {
  int32_t ClassID;
  const char* Name;
  const OXNClass& (*StaticClass)();
};
// Every class id of the domain, in registration order.
const std::vector<TDomainClass>& DomainClasses();

// One category of the form catalogue: its full name (the codes joined by backslashes), its caption and its
// parent's full name (empty for a top-level category), in the order of creation (depth first).
struct TDomainCategory {
  std::string Name;
  std::string Description;
  std::string ParentName;
};
// The 157 categories.
const std::vector<TDomainCategory>& DomainCategories();

// The look-up window classes, in registration order.
const std::vector<const char*>& DomainLookUpForms();

// KV3DBClasses.RegisterDBTypes: field types "TKlient" and "TUrzadSkarbowy", the enumerations, the classes,
// the categories (through Host), the scan and the window classes. Host may be nullptr (no catalogue: the
// steps that need one are left out). A second registration in one engine run raises the class registry's
// duplicate error before it changes anything.
void RegisterDBTypes(IDomainRegistrationHost* host);

}  // namespace kv
