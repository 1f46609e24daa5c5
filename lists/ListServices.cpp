// The installed list windows and the defaults that answer as if no window could be made.
#include "lists/ListServices.h"

#include <utility>

#include "filled/FormReportData.h"

namespace kv {

namespace {

class TNoListWindows : public IListWindows {
 public:
  void EditNew(const std::string&, TBaseDBTree&, TNode&, TNodeSet&, bool, bool, bool) override {}
  void Edit(const std::string&, TBaseDBTree&, const TGUID&, TNodeSet&, bool, bool) override {}
  bool DeleteNode(TBaseDBTree&, const std::string&, const TGUID&, TNodeSet&) override { return false; }
  void ShowInfoLocked(TBaseDBTree&, const TGUID&, bool) override {}
  std::string CreateNewForm(TBaseDBTree&, TNodeSet&, const std::string&) override { return {}; }
  // The form has no window to own it and is freed here.
  void EditForm(TBaseDBTree&, std::unique_ptr<OXNFormReportData>, const std::string&, const TGUID&, bool,
                bool) override {}
  std::unique_ptr<IPrintWindow> CreatePrintWindow(TBaseDBTree&) override { return nullptr; }
  void OpenPITWizard(TBaseDBTree&, TUdzialowiec*) override {}
  void EditText(TBaseDBTree&, const TGUID&, const TGUID&, bool) override {}
};

TNoListWindows gNoListWindows;
IListWindows* gListWindows = nullptr;

IListWindows* ExchangeListWindows(IListWindows* windows) noexcept { return std::exchange(gListWindows, windows); }

}  // namespace

TScopedInstall<IListWindows*> InstallListWindows(IListWindows* windows) {
  return TScopedInstall<IListWindows*>(&ExchangeListWindows, windows);
}
IListWindows& ListWindows() { return gListWindows ? *gListWindows : gNoListWindows; }

}  // namespace kv
