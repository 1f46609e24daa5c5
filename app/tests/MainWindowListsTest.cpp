// The main window's lists over the program's registrations and services (as kvmain installs them) and the
// domain fixture's books with a stored declaration of the taxpayer: Enter and a double click on the stored
// form open it in the form window, "Filtrowanie" narrows the taxpayers by surname and the status bar says
// the list is filtered, and a first start at the default width shows the columns whole and every main
// action on the tool bar.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/KVXPViewFrm.h"
#include "app/KalvorApp.h"
#include "app/tests/ProgramBooksFixture.h"
#include "bridge/QtBridge.h"
#include "documents/FormViewFrm.h"
#include "domain/Ewidencje.h"
#include "domain/Udzialy.h"
#include "domain/fixture/DomainFixture.h"
#include "explorer/FilterFrm.h"
#include "explorer/OXNDetailViews.h"
#include "explorer/OXNStringTree.h"
#include "explorer/core/OXNNodeList.h"
#include "filled/FormNodeBinding.h"
#include "filled/FormReportData.h"
#include "node/FormNode.h"
#include "nodesets/NodeSet.h"

namespace kv::test {
namespace {

class MainWindowListsTest : public ProgramBooksTest {
 protected:
  void SetUp() override {
    ProgramBooksTest::SetUp();
    FCatalogue.SetFormsFolder(KALVOR_FORMS_DIR);  // the test forms never reach the program folder
    FCatalogue.ScanReports();
    FTree->GetRootSectionNode("OtherForms", &TForms::StaticClass());  // as the master workspace makes it
    FErrors = UIBridge::InstallErrorHandler([this](QWidget*, const std::string& message) { Errors.push_back(message); });
  }
  void TearDown() override {
    CloseFormWindows();
    EXPECT_TRUE(Errors.empty()) << Errors.front();
    FErrors.Reset();
    ProgramBooksTest::TearDown();
  }

  // A declaration of the taxpayer saved as his child (where his forms' list takes them from); its node's ID.
  TGUID StoreDeclaration() {
    std::unique_ptr<OXNFormReportData> form = FCatalogue.GetInstance("TestForm_1", {}, FTree.get());
    form->CreateNewReport();
    TNode* taxpayer = FTree->GetNode(DomainFixtureID(40), false, false);
    form->NodeBinding().SetOwnedNodeSet(TNodeSet::CreateChildren(FTree.get(), taxpayer, &OXNFormNode::StaticClass()));
    form->NodeBinding().SaveReport(true, false, false, false);
    return form->NodeBinding().NodeID();
  }

  // The main window on the books, shown at the default size of a first start.
  std::unique_ptr<TKVXPViewForm> Open() {
    auto form = std::make_unique<TKVXPViewForm>(FHost);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->SetAppModel(amSingleLocal);
    form->SetDatabase(FTree.get());
    form->show();
    QApplication::processEvents();
    return form;
  }
  // Focuses the tree node at Rows (row by row from the top) with the tree's input focus.
  static void FocusTree(TKVXPViewForm& form, std::initializer_list<int> rows) {
    form.tvTree->ExpandAllLoaded(3);
    QModelIndex index;
    for (int row : rows) index = form.tvTree->Model().index(row, 0, index);
    form.tvTree->setFocus();
    form.tvTree->setCurrentIndex(index);
    QApplication::processEvents();
  }
  static QAbstractItemView* ListView(TKVXPViewForm& form) {
    return dynamic_cast<QAbstractItemView*>(form.TreeDetailView->CurrentDetailView());
  }
  static std::vector<TFormViewForm*> FormWindows() {
    std::vector<TFormViewForm*> windows;
    for (QWidget* window : QApplication::topLevelWidgets())
      if (auto* form = dynamic_cast<TFormViewForm*>(window); form && form->isVisible()) windows.push_back(form);
    return windows;
  }
  static void CloseFormWindows() {
    for (TFormViewForm* window : FormWindows()) {
      window->SetForceClose(true);
      window->close();
    }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  TKalvorApplication FHost;
  std::vector<std::string> Errors;
  TScopedInstall<UIBridge::TErrorHandler> FErrors;
};

// Enter and a double click on a stored declaration in the list open it, as "Edytuj" does.
TEST_F(MainWindowListsTest, EnterAndADoubleClickOnAStoredFormOpenIt) {
  StoreDeclaration();
  std::unique_ptr<TKVXPViewForm> form = Open();
  FocusTree(*form, {0, 0, 0});  // the taxpayer: his declarations in the list
  QAbstractItemView* list = ListView(*form);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->model()->rowCount(), 1);
  list->setFocus();
  list->setCurrentIndex(list->model()->index(0, 0));

  QTest::keyClick(list, Qt::Key_Return);
  ASSERT_EQ(FormWindows().size(), 1u);
  EXPECT_EQ(FormWindows().front()->Report()->ReportID(), "TestForm_1");
  CloseFormWindows();

  const QRect row = list->visualRect(list->model()->index(0, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
  ASSERT_EQ(FormWindows().size(), 1u);
  CloseFormWindows();

  // "Edytuj" opens the same.
  form->activateWindow();
  list->setFocus();
  QApplication::processEvents();
  form->SelectedStateChanged();
  form->actObjectEdit->trigger();
  EXPECT_EQ(FormWindows().size(), 1u);
}

// "Filtrowanie" on the taxpayers offers the surname; the list keeps the matching taxpayers and the status bar
// says the list is filtered until the filter is switched off.
TEST_F(MainWindowListsTest, FilteringTheTaxpayersBySurnameShowsInTheStatusBar) {
  std::unique_ptr<TKVXPViewForm> form = Open();
  FocusTree(*form, {0, 0});  // "Podatnicy"
  explorer::OXNNodeList& list = form->TreeDetailView->DetailNodeList();
  ASSERT_EQ(list.Count(), 1);
  ASSERT_TRUE(form->actFilter->isEnabled());
  EXPECT_FALSE(form->actFilter->isChecked());

  auto filter = [&](const char* surname) {
    form->actFilter->trigger();
    explorer::TFilterFormPopup* popup = form->TreeDetailView->FilterPopup();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->isVisible());
    const QList<QLineEdit*> edits = popup->findChildren<QLineEdit*>();
    ASSERT_EQ(edits.size(), 1);
    edits.front()->setText(QString::fromUtf8(surname));
    popup->Form().cmdOK->click();
    QApplication::processEvents();
  };
  filter("nowak");
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(form->actFilter->isChecked());
  EXPECT_TRUE(form->StatusText(0).contains(QString::fromUtf8("filtr włączony"))) << form->StatusText(0).toStdString();

  filter("kowal");
  EXPECT_EQ(list.Count(), 1);
  EXPECT_TRUE(form->StatusText(0).contains(QString::fromUtf8("filtr włączony")));

  form->actFilter->trigger();
  form->TreeDetailView->FilterPopup()->Form().cmdDisableFilters->click();
  QApplication::processEvents();
  EXPECT_EQ(list.Count(), 1);
  EXPECT_FALSE(form->actFilter->isChecked());
  EXPECT_FALSE(form->StatusText(0).contains(QString::fromUtf8("filtr"))) << form->StatusText(0).toStdString();
}

// A first start at the default width of 1024 pixels: the main actions and the "Narzędzia" and "Pomoc" menus
// keep their buttons on the tool bar, for the taxpayers and for a taxpayer (whose captions are the longest);
// the navigation tree's nodes and the list's columns show whole.
TEST_F(MainWindowListsTest, AFirstStartAtTheDefaultWidthShowsTheMainActionsAndWholeColumns) {
  StoreDeclaration();
  std::unique_ptr<TKVXPViewForm> form = Open();
  form->resize(1024, 720);
  QApplication::processEvents();
  for (std::initializer_list<int> level : {std::initializer_list<int>{0, 0}, std::initializer_list<int>{0, 0, 0}}) {
    FocusTree(*form, level);
    form->SelectedStateChanged();
    QApplication::processEvents();
    SCOPED_TRACE(form->actObjectNew->text().toStdString());
    for (QAction* action : {form->actKreatorPIT, form->actObjectNew, form->actObjectEdit, form->actObjectDelete,
                            form->actFilter, form->mnuTools->menuAction(), form->mnuHelp->menuAction(),
                            form->actWebPage}) {
      if (!action->isVisible()) continue;
      QWidget* button = form->ViewToolbar->widgetForAction(action);
      ASSERT_NE(button, nullptr) << action->text().toStdString();
      EXPECT_TRUE(button->isVisible()) << action->text().toStdString();
      EXPECT_LE(button->geometry().right(), form->ViewToolbar->width()) << action->text().toStdString();
    }
  }
  EXPECT_TRUE(form->ViewToolbar->widgetForAction(form->actObjectEdit)->isVisible());
  if (const char* keep = std::getenv("KALVOR_KEEP_MAIN_PICTURE")) form->grab().save(QString::fromUtf8(keep));

  // The tree shows its nodes' texts whole, without a header.
  EXPECT_TRUE(form->tvTree->isHeaderHidden());
  EXPECT_GE(form->tvTree->columnWidth(0), static_cast<QAbstractItemView*>(form->tvTree)->sizeHintForColumn(0));
  // The taxpayer's list: each column as wide as its heading and its rows.
  QAbstractItemView* view = ListView(*form);
  auto* list = dynamic_cast<QTreeView*>(view);
  ASSERT_NE(list, nullptr);
  QHeaderView* header = list->header();
  ASSERT_GT(header->count(), 3);
  for (int column = 0; column < header->count() - 1; ++column) {
    if (header->isSectionHidden(column)) continue;
    SCOPED_TRACE(list->model()->headerData(column, Qt::Horizontal).toString().toStdString());
    EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column));
    EXPECT_GE(header->sectionSize(column), view->sizeHintForColumn(column));
  }
}

}  // namespace
}  // namespace kv::test
