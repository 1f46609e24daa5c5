// The program's registrations (ProgramRegistration.h).
#include "app/core/ProgramRegistration.h"

#include <memory>
#include <utility>

#include "aggregation/AggregatorRegistry.h"
#include "builders/DeclarationBuilders.h"
#include "catalogue/FormReports.h"
#include "filled/FormBuilder.h"
#include "lists/ListSpaces.h"
#include "node/FormNode.h"
#include "reports/model/ArchiveNodes.h"
#include "workspaces/ServerSpaces.h"

namespace kv {

TDomainRegistration::TDomainRegistration(OXNFormReports& catalogue, TWindowClassRegistrar registerWindowClass)
    : FCatalogue(catalogue), FRegisterWindowClass(std::move(registerWindowClass)) {}

void TDomainRegistration::AddCategory(const std::string& parentName, const std::string& name,
                                      const std::string& description) {
  // An empty parent name goes straight to the root. Otherwise the whole name is looked up first.
  TReportCategory* parent = parentName.empty() ? nullptr : FCatalogue.GetCategory(parentName);
  if (parent == nullptr && !parentName.empty()) {
    // If the whole name is unknown, only the part after the last "/" or "\" is tried. For example,
    // "Raporty\PIT" is retried as "PIT". A name without a separator skips this retry.
    const size_t slash = parentName.find_last_of("\\/");
    if (slash != std::string::npos) parent = FCatalogue.GetCategory(parentName.substr(slash + 1));
  }
  // An unknown parent falls back to the root, so a category is never dropped.
  if (parent == nullptr) parent = &FCatalogue.RootCategory();
  parent->AddChild(std::make_unique<TReportCategory>(name, description));
}

void TDomainRegistration::ScanReports() { FCatalogue.ScanReports(); }

void TDomainRegistration::RegisterWindowClass(const std::string& className) {
  // An empty registrar makes this a no-op, so the windowing side may pass none.
  if (FRegisterWindowClass) FRegisterWindowClass(className);
}

TProgramRegistration::TProgramRegistration(OXNFormReports& catalogue,
                                           TDomainRegistration::TWindowClassRegistrar registerWindowClass)
    : FCatalogue(InstallFormReports(&catalogue)) {
  // The host is a local and lives only for the constructor's run. The window-class maker is moved
  // into it.
  TDomainRegistration registration(catalogue, std::move(registerWindowClass));
  RegisterDBTypes(&registration);
  RegisterFormNodeClass();
  RegisterArchiveNodeClasses();
  // The years' and months' figures and the structure-of-sales split come from the real aggregators.
  FAggregators = InstallAggregators();
  // The builders are registered after the aggregators are installed.
  RegisterDeclarationBuilders(FormBuilders());
  // Every database connected in the model with several databases opens the domain's root workspace.
  FRootWorkSpaceClass = TWSDatabase::InstallRootWorkSpaceClass(&TWSRoot::StaticSpaceClass());
}

}  // namespace kv
