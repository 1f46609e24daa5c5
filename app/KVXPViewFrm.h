// TKVXPViewForm: the program's main window, the explorer window every explorer window of the program is
// (the application object makes them): its tree of taxpayers and their annual PIT declarations
// (app/core/PITTree.h), the two HTML help panels with the program folder's pages "html/PITKrokPoKroku.html"
// and "html/Asystent_PIT.html", and the distributor's web-page action.
#pragma once

#include <functional>
#include <string>

#include "windows/OXNViewFrm.h"

class QAction;

namespace kv {

class TKVXPViewForm : public TOXNViewForm {
 public:
  explicit TKVXPViewForm(IOXNViewHost& host, QWidget* parent = nullptr);

  // "Strona WWW programu": opens the distributor's site.
  void actWebPageExecute();
  // Opens an address in the web browser (VXLib::OpenURL; tests replace it).
  std::function<void(const std::string&)> OpenUrl;

  QAction* actWebPage = nullptr;

 protected:
  void CreateTree() override;
  void showEvent(QShowEvent* event) override;

 private:
  bool FFormShown = false;
};

}  // namespace kv
