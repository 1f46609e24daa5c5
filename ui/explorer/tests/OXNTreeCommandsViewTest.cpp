// The tree view's commands on the widget (offscreen): the popup of the node under the mouse as a QMenu
// whose items run the command, Alt+Left / Alt+Right through the history with the view's current node
// following, and the navigation actions enabled from the history.
#include "explorer/OXNTreeCommandsView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QDropEvent>
#include <QFocusEvent>

#include <memory>
#include <string>
#include <vector>

#include "explorer/OXNStringTree.h"
#include "explorer/core/OXNNodeList.h"
#include "explorer/core/tests/TreeCoreFixture.h"

namespace kv::explorer {
namespace {

class OXNTreeCommandsViewTest : public test::TreeCoreFixture {
 protected:
  void SetUp() override {
    TreeCoreFixture::SetUp();
    FTree = std::make_unique<TOXNStringTree>();
    MonthLevels(FTree->Core().OXNTreeTemplate());
    OXNTreeTmpl& docs = FTree->Core().OXNTreeTemplate().Items(0).Children().Items(0);
    docs.SetStandardMenus({TStandardMenu::mnuOpen, TStandardMenu::mnuEdit, TStandardMenu::mnuDelete});
    docs.Menu().Add("Zaksięguj", 2001, 0, true, false, false);
    FTree->resize(400, 600);
    FTree->SetDataBase(Tree());
    FTree->ExpandAllLoaded(2);
    FView = std::make_unique<TOXNTreeCommandsView>(*FTree);
    FView->Commands().OnMenuEvent = [this](TOXNMenuEvent, int id, const TOXNCommandContext& context) {
      Events.push_back(std::to_string(id) + " " + test::TEventLog::Name(*context.Node));
    };
  }
  void TearDown() override {
    FView.reset();
    FTree.reset();
    TreeCoreFixture::TearDown();
  }
  std::string Current() { return test::TEventLog::Name(FTree->Model().NodeOf(FTree->currentIndex())); }
  void Key(int key, Qt::KeyboardModifiers mods) {
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(FTree.get(), &press);
  }

  std::unique_ptr<TOXNStringTree> FTree;
  std::unique_ptr<TOXNTreeCommandsView> FView;
  std::vector<std::string> Events;
};

TEST_F(OXNTreeCommandsViewTest, ThePopupOfTheNodeUnderTheMouseRunsItsCommands) {
  const QModelIndex m3 = FTree->Model().index(3, 0, FTree->Model().index(0, 0));
  QMenu* menu = FView->PopupAt(FTree->visualRect(m3).center());
  ASSERT_NE(menu, nullptr);
  QStringList captions;
  for (QAction* action : menu->actions()) captions << (action->isSeparator() ? "-" : action->text());
  EXPECT_EQ(captions.join("|").toStdString(), "Otwórz|Edytuj|Zaksięguj|-|Usuń");
  EXPECT_EQ(menu->defaultAction(), nullptr);
  menu->actions()[2]->trigger();
  EXPECT_EQ(Events, std::vector<std::string>{"2001 m3"});
  // An expanded month: collapsing is the default item, and runs on the month.
  menu = FView->PopupAt(FTree->visualRect(FTree->Model().index(0, 0)).center());
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(menu->defaultAction(), nullptr);
  EXPECT_EQ(menu->defaultAction()->text().toStdString(), "Zwiń");
  menu->defaultAction()->trigger();
  EXPECT_FALSE(FTree->isExpanded(FTree->Model().index(0, 0)));
  // Below the last row: no popup.
  EXPECT_EQ(FView->PopupAt(QPoint(5, FTree->viewport()->height() - 2)), nullptr);
}

TEST_F(OXNTreeCommandsViewTest, ThePrintingStateIsToldOnFocusMovesAndTheTreesInputFocus) {
  int told = 0;
  FView->Commands().OnPrintingStateChanged = [&told] { ++told; };
  TOXNTreeNode& january = Child(FTree->Core().Root(), "Styczeń");
  TOXNTreeNode& document = *january.Children.at(0);
  FTree->Core().SetFocused(&document);
  EXPECT_EQ(told, 1);
  for (QEvent::Type type : {QEvent::FocusIn, QEvent::FocusOut}) {
    QFocusEvent focus(type, Qt::OtherFocusReason);
    QApplication::sendEvent(FTree.get(), &focus);
  }
  EXPECT_EQ(told, 3);
  // Given a detail list, the actions ask whether the tree has the input focus: it has none here, and the
  // list is not shown tree-shaped, so nothing can be edited even on a document.
  EXPECT_TRUE(FView->Commands().CanEdit());
  OXNNodeList list(&FTree->Core());
  FView->SetDetailList(&list);
  EXPECT_FALSE(FTree->hasFocus());
  EXPECT_FALSE(FView->Commands().CanEdit());
  FView->SetDetailList(nullptr);
  EXPECT_TRUE(FView->Commands().CanEdit());
}

TEST_F(OXNTreeCommandsViewTest, ThePrintActionsPrintTheFocusedNodeWhoseLevelPrints) {
  OXNTreeTmpl& docs = FTree->Core().OXNTreeTemplate().Items(0).Children().Items(0);
  docs.SetStandardMenus({TStandardMenu::mnuPrint});
  TOXNTreeNode& january = Child(FTree->Core().Root(), "Styczeń");
  FTree->Core().SetFocused(january.Children.at(1).get());
  QAction print, preview, later;
  FView->SetPrintActions(&print, &preview);
  print.trigger();
  preview.trigger();
  FView->SetPrintActions(&later, nullptr);
  print.trigger();  // no longer the view's
  FTree->Core().SetFocused(&january);
  later.trigger();  // a month does not print
  EXPECT_EQ(Events, (std::vector<std::string>{"11 m1", "11 m1"}));
}

TEST_F(OXNTreeCommandsViewTest, AltLeftAndAltRightGoThroughTheHistory) {
  QAction back, forward, up;
  FView->SetNavigationActions(&back, &forward, &up);
  EXPECT_FALSE(back.isEnabled());
  const QModelIndex january = FTree->Model().index(0, 0);
  FTree->setCurrentIndex(FTree->Model().index(3, 0, january));
  FTree->setCurrentIndex(FTree->Model().index(1, 0));
  EXPECT_TRUE(back.isEnabled());
  EXPECT_FALSE(up.isEnabled());  // a top-level node

  Key(Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(Current(), "m3");
  EXPECT_TRUE(forward.isEnabled());
  EXPECT_TRUE(up.isEnabled());
  Key(Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(Current(), "Styczeń");
  EXPECT_FALSE(back.isEnabled());
  Key(Qt::Key_Right, Qt::AltModifier);
  EXPECT_EQ(Current(), "m3");
  forward.trigger();
  EXPECT_EQ(Current(), "Luty");
  EXPECT_FALSE(forward.isEnabled());

  // Enter edits the focused node through the command path (an event, no workspace here).
  FTree->setCurrentIndex(FTree->Model().index(3, 0, january));
  Key(Qt::Key_Return, Qt::NoModifier);
  EXPECT_EQ(Events, std::vector<std::string>{"9 m3"});
}

// A Ctrl drop (a copy) is refused and leaves the document where it is; a plain drop moves it.
TEST_F(OXNTreeCommandsViewTest, DropsOnTheTreeFollowThePolicyAndRefuseACopy) {
  OXNTreeTmpl& months = FTree->Core().OXNTreeTemplate().Items(0);
  months.SetDropAllowed(true);
  months.DropTemplatesList() = {"Dokumenty"};
  OXNTreeTmpl& docs = months.Children().Items(0);
  docs.SetDragAllowed(true);
  docs.SetAllowedDropEffects(3);
  TOXNTreeModel& model = FTree->Model();
  const QModelIndex january = model.index(0, 0);
  const QPoint february = FTree->visualRect(model.index(1, 0)).center();
  FView->SetDraggedNode(&model.NodeOf(model.index(3, 0, january)));
  EXPECT_EQ(FView->DropActionAt(february, Qt::NoModifier), Qt::MoveAction);
  EXPECT_EQ(FView->DropActionAt(february, Qt::ControlModifier), Qt::IgnoreAction);
  EXPECT_EQ(FView->DropActionAt(FTree->visualRect(january).center(), Qt::NoModifier), Qt::IgnoreAction);

  QMimeData data;
  data.setData("application/x-kalvor-tree-node", QByteArray());
  // Qt sends a drop only to the widget that took the drag's entry.
  QDragEnterEvent enter(february, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(FTree->viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent copy(QPointF(february), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::ControlModifier);
  QApplication::sendEvent(FTree->viewport(), &copy);
  EXPECT_EQ(model.rowCount(january), 10);
  QApplication::sendEvent(FTree->viewport(), &enter);
  QDropEvent move(QPointF(february), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(FTree->viewport(), &move);
  EXPECT_EQ(move.dropAction(), Qt::IgnoreAction);  // the source does nothing itself
  EXPECT_EQ(model.rowCount(january), 9);
  EXPECT_EQ(FView->DraggedNode(), nullptr);
}

}  // namespace
}  // namespace kv::explorer
