// The program's main window (KVXPViewFrm.h).
#include "app/KVXPViewFrm.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QStyle>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>

#include "app/core/PITTree.h"
#include "app/core/VXCustomization.h"
#include "bridge/QtBridge.h"
#include "explorer/OXNStringTree.h"
#include "explorer/core/OXNTreeCore.h"
#include "vx/VXLib.h"

namespace kv {

namespace {

void LoadPage(QTextBrowser* browser, const std::string& path) {
  // Without a browser, or when the file is missing, the browser is left unchanged rather than
  // showing an error page.
  if (browser == nullptr) return;
  const QString file = QString::fromStdString(path);
  if (QFileInfo::exists(file)) browser->setSource(QUrl::fromLocalFile(file));
}

}  // namespace

TKVXPViewForm::TKVXPViewForm(IOXNViewHost& host, QWidget* parent) : TOXNViewForm(host, parent) {
  // Qt deletes the window when it closes. OpenUrl is a replaceable member, and its default hands
  // the URL to VXLib::OpenURL.
  setAttribute(Qt::WA_DeleteOnClose);
  resize(1024, 720);  // until the stored window state says otherwise
  OpenUrl = [](const std::string& url) { VXLib::OpenURL(url); };
  actWebPage = new QAction(QString::fromUtf8("Strona WWW programu"), this);
  actWebPage->setObjectName("actWebPage");
  actWebPage->setIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
  // The handler runs inside UIBridge::Guarded.
  connect(actWebPage, &QAction::triggered, this, [this] { UIBridge::Guarded(this, [this] { actWebPageExecute(); }); });
  if (ViewToolbar != nullptr) ViewToolbar->addAction(actWebPage);
  if (mnuHelp != nullptr) mnuHelp->addAction(actWebPage);
}

void TKVXPViewForm::CreateTree() {
  const std::string name = KalvorAppName();
  SetAppName(name);
  if (actAbout != nullptr) actAbout->setText(QString::fromStdString("O programie " + name));
  if (actKreatorPIT != nullptr) actKreatorPIT->setVisible(true);
  CreatePITTree(Builder());
  // Hides the base view's navigation and window actions, which this window does not show; actions
  // that do not exist are skipped.
  for (QAction* action : {actFolders, actSetPath, GoBack, GoForward, GoUp, actNewWindow, actPrint})
    if (action != nullptr) action->setVisible(false);
  actWebPage->setText(QString::fromUtf8("Strona WWW programu"));
}

void TKVXPViewForm::showEvent(QShowEvent* event) {
  TOXNViewForm::showEvent(event);
  // FFormShown limits the page loading and tree focusing to the first show; later shows skip them.
  if (FFormShown) return;
  FFormShown = true;
  UIBridge::Guarded(this, [this] {
    const std::string program = VXLib::ProgramFolder();
    LoadPage(wbDokumentacja, program + "html/PITKrokPoKroku.html");
    LoadPage(wbAsystent, program + "html/Asystent_PIT.html");
    actWebPage->setText(QString::fromStdString(VXCustomization().AnchorDostawcy()));
    explorer::TOXNTreeCore& core = tvTree->Core();
    // Expands and focuses the root's first child, if there is one; an empty tree is left as it is.
    if (!core.Root().Children.empty()) core.ExpandAndSetFocus(*core.Root().Children.front(), 0);
  });
}

// The URL is read from VXCustomization at each click, then passed to OpenUrl.
void TKVXPViewForm::actWebPageExecute() { OpenUrl(VXCustomization().UrlDostawcy()); }

}  // namespace kv
