// What the program registers and installs below its windows, in start-up's order, before the application
// object exists: the form catalogue, the domain's classes with the catalogue as their registration host, the
// form-node and archive classes, the real aggregators behind the domain's interfaces, the declaration
// builders in FormBuilders(), and the domain's root workspace for every connected database. kvmain holds one
// TProgramRegistration for the program's run; the application object's tests start over one too. No Qt.
#pragma once

#include <functional>
#include <string>

#include "core/ScopedInstall.h"
#include "domain/DomainServices.h"
#include "domain/KV3DBClasses.h"

namespace kv {

class OXNFormReports;
class TWorkSpaceClass;

// The domain's registration host: categories go to the form catalogue (a parent named by a path is found
// by its last part; an unknown parent is the root), the scan to the catalogue, and the window classes the
// domain names to the windowing side's maker (none: they are not made by name).
class TDomainRegistration : public IDomainRegistrationHost {
 public:
  using TWindowClassRegistrar = std::function<void(const std::string& className)>;
  TDomainRegistration(OXNFormReports& catalogue, TWindowClassRegistrar registerWindowClass);
  void AddCategory(const std::string& parentName, const std::string& name, const std::string& description) override;
  void ScanReports() override;
  void RegisterWindowClass(const std::string& className) override;

 private:
  OXNFormReports& FCatalogue;
  TWindowClassRegistrar FRegisterWindowClass;
};

// The program's registrations for its run. REQUIRES: the engine is started (TEngineScope) and outlives it;
// once per engine (the domain refuses a second registration). The catalogue outlives it.
class TProgramRegistration {
 public:
  TProgramRegistration(OXNFormReports& catalogue, TDomainRegistration::TWindowClassRegistrar registerWindowClass);
  TProgramRegistration(const TProgramRegistration&) = delete;
  TProgramRegistration& operator=(const TProgramRegistration&) = delete;

 private:
  TScopedInstall<OXNFormReports*> FCatalogue;
  TScopedInstall<TDomainAggregators> FAggregators;
  TScopedInstall<const TWorkSpaceClass*> FRootWorkSpaceClass;
};

}  // namespace kv
