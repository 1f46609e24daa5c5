// The detail views of the explorer and look-up windows: the three controls that show the node list of the
// navigation tree (explorer/core/OXNNodeList.h), each an IDetailView over the list's table model
// (explorer/OXNNodeListModel.h): the tree in list mode (TOXNTreeDetailView), the list view
// (TOXNDetailListView, styles icon, small icon, list and report) and the editable grid (TOXNGridDetailView);
// and TOXNDetailViewHost, which owns the list, shows one of the views at a time by ViewStyle, carries the
// detail toolbar (sort, reports, tools, filter) and refills the list on every focus change of the tree.
#pragma once

#include <QHeaderView>
#include <QPointer>
#include <QStackedWidget>
#include <QTableView>
#include <QToolBar>
#include <QTreeView>

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "explorer/OXNNodeListModel.h"
#include "explorer/core/OXNNodeList.h"
#include "explorer/core/OXNTreeCommands.h"

class QKeyEvent;
class QAction;
class QIcon;
class QMenu;
class QToolButton;

namespace kv {
class TSQLParamsOxnara;
}

namespace kv::explorer {

class TFilterFormPopup;
class TOXNStringTree;

// IDetailView on a Qt item view (a QTreeView or a QTableView): positions are model rows.
template <class TView>
class TOXNDetailViewOf : public TView, public IDetailView {
 public:
  explicit TOXNDetailViewOf(bool grid, QWidget* parent = nullptr) : TView(parent), FGrid(grid) {
    Header()->setSectionsClickable(true);
    Header()->setSortIndicatorShown(true);
    QObject::connect(Header(), &QHeaderView::sectionClicked, this, [this](int section) { HeaderClicked(section); });
  }
  ~TOXNDetailViewOf() override = default;

  QHeaderView* Header() const {
    if constexpr (std::is_base_of_v<QTreeView, TView>) return this->header();
    else return this->horizontalHeader();
  }
  TOXNNodeListModel* ListModel() const { return FModel.get(); }
  // Told after every refresh (the host rebuilds its toolbar).
  std::function<void()> OnRefreshed;

  void MakeColumns() override;
  int GetSelectedIndex() override;
  void SetSelectedIndex(int value) override;
  std::vector<int> GetSelectedIndexes() override;
  void SetSelectedIndexes(const std::vector<int>& indexes) override;
  void SelectAll() override { this->selectAll(); }
  void UnSelectAll() override { this->clearSelection(); }
  void ToggleSelection() override;
  int GetFocusedIndex() override;
  void SetFocusedIndex(int value) override;
  OXNNodeList* GetNodeList() override { return FList; }
  void SetNodeList(OXNNodeList* value) override;
  TOXNTreeCore* GetOXNTree() override { return FTree; }
  void SetOXNTree(TOXNTreeCore* value) override { FTree = value; }
  void RefreshView() override;
  void ShowView() override { this->show(); }
  void HideView() override { this->hide(); }
  bool CanFocus() override { return this->isVisible() && this->isEnabled() && this->focusPolicy() != Qt::NoFocus; }
  void SetFocus() override { this->setFocus(); }
  int GetColumnWidth(int index) override;
  int GetColumnPosition(int index) override;
  int SelectedCount() override;
  void InvalidateListNode(int) override { this->viewport()->update(); }
  // A cell's editor is open.
  bool IsEditing() const { return this->state() == QAbstractItemView::EditingState; }

 protected:
  // The model is new (a list was bound).
  virtual void ModelChanged() {}
  // The view's own options from the list (after the common ones).
  virtual void ApplyOptions() {}
  void SetSortMark();
  void HeaderClicked(int section);
  // Backspace: the tree goes to the parent node; Enter: the selected entry's tree node opens.
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool Valid(int row) const { return FList != nullptr && row >= 0 && row < FList->Count(); }

  bool FGrid;
  TOXNTreeCore* FTree = nullptr;
  OXNNodeList* FList = nullptr;
  std::unique_ptr<TOXNNodeListModel> FModel;
};

// The tree in list mode: a flat tree view with a header.
class TOXNTreeDetailView : public TOXNDetailViewOf<QTreeView> {
 public:
  explicit TOXNTreeDetailView(QWidget* parent = nullptr);

 protected:
  // The tree view's text and icon rules (explorer/core/OXNNodeList.h: GetTreeText, GetTreeImage).
  void ModelChanged() override { FModel->SetTreeIcons(true); }
  void ApplyOptions() override;
};

// The list view: report style shows every column, the icon, small-icon and list styles the first.
class TOXNDetailListView : public TOXNDetailViewOf<QTreeView> {
 public:
  explicit TOXNDetailListView(QWidget* parent = nullptr);
  OXNViewStyles Style() const { return FStyle; }
  void SetStyle(OXNViewStyles value);

 protected:
  void ApplyOptions() override;

 private:
  OXNViewStyles FStyle = OXNViewStyles::oxnvsReport;
};

// The grid: cells of database entries can be edited. The row's set is applied when the user leaves the row
// (the list applies it with the tree's other changes, the bound database's included); text a cell cannot
// take is warned about as the edit controls do and stays in the cell, whose editor opens with it.
class TOXNGridDetailView : public TOXNDetailViewOf<QTableView> {
 public:
  explicit TOXNGridDetailView(QWidget* parent = nullptr);

 protected:
  void ModelChanged() override;
  void ApplyOptions() override;

 private:
  void ConversionError(int row, int column, bool number);
};

// Owns the navigation tree's node list and its three views, shows one of them (CurrentDetailView) by
// ViewStyle, and carries the detail toolbar. With a settings store the list keeps its view state there:
// read when it is filled for a new tree parent, written when it leaves one and when the host goes.
class TOXNDetailViewHost : public QWidget {
 public:
  explicit TOXNDetailViewHost(TOXNTreeCore& tree, QWidget* parent = nullptr);
  ~TOXNDetailViewHost() override;

  OXNNodeList& DetailNodeList() { return *FList; }
  IDetailView* CurrentDetailView() const { return FList->CurrentView(); }
  TOXNDetailListView& OXNDefaultDetailView() { return *FListView; }
  TOXNGridDetailView& OXNGridDetailView() { return *FGrid; }
  TOXNTreeDetailView& OXNTreeDetailView() { return *FTreeView; }
  QToolBar& OXNDetailToolbar() { return *FToolbar; }
  // The image list and the big one (state icons of 1000 and above, in the tree-shaped view).
  void SetImages(const QList<QIcon>& images, const QList<QIcon>& bigImages = {});

  OXNViewStyles ViewStyle() const { return FList->ViewStyle(); }
  // Icon, small icon, list and report set the list view's style and show it; grid and tree show those.
  void SetViewStyle(OXNViewStyles value);
  void ShowListDetailView();
  void ShowGridDetailView();
  void ShowTreeDetailView();
  // The window's view-style actions (nullptr: none): triggering one sets its style (icons, small icons,
  // list, details, grid, tree). Setting them disconnects the actions set before.
  void SetViewStyleActions(QAction* showIcons, QAction* showSmallIcons, QAction* showList, QAction* showDetails,
                           QAction* showGrid, QAction* showTree);
  // The list follows the tree's focus (refilled on every change); the tree's focus handler before it is
  // called first and given back when the host goes. Hosts following one tree go in the reverse order.
  void Follow(TOXNStringTree& tree);
  // Rebuilds the sort, report and tools menus and the filter button from the columns template.
  void RebuildToolbar();

  // The settings store the list's state is kept in (the program's is VXLib::SettingsDB(); nullptr: none).
  void SetViewStateStore(TSQLParamsOxnara* store) { FList->SetViewStateStore(store); }
  // Writes the list's state; reads it (DefaultViewStyle when none is stored) and shows the list by it.
  void SaveDetailViewState();
  void LoadDetailViewState(OXNViewStyles defaultViewStyle);
  // The toolbar's filter button: opens the filter popup over the list's definition beside the mouse cursor
  // (an open one is closed first); when a button of the popup closes it, the list applies the filter and
  // the filter button is checked while the list is filtered.
  void ShowFilterDialog();
  TFilterFormPopup* FilterPopup() const { return FFilterPopup.get(); }
  QToolButton& FilterButton() { return *FFilterButton; }

  // The command path the views' popups run (nullptr: no popups); not owned, it must outlive the host or be
  // taken away first.
  void SetCommands(TOXNTreeCommands* commands) { FCommands = commands; }
  // The item images of the popups.
  std::function<QIcon(const TOXNPopupItem& item)> PopupIcon;
  // The popup of a context-menu request at Pos (View's viewport coordinates) in one of the three views, and in
  // Global the screen point it opens at. The list view offers the selected entry's popup beside its caption
  // (10 pixels right of its left edge, a third of its height above its bottom); the grid and the
  // tree-shaped view the popup of the entry under Pos (a row not selected becomes the current one), at Pos.
  // Without an entry: the empty-area popup of the tree parent, at Pos. nullptr: no commands, no tree parent
  // or no items. Its items run the command on the entry (the selected IDs of a multi-select list), or on
  // the tree parent as empty area.
  QMenu* ListPopupAt(QAbstractItemView& view, const QPoint& pos, QPoint& global);
  // A key pressed in one of the three views while no cell's editor is open, that runs a list action through
  // the commands: Insert and the keypad's plus add through the tree parent (the selected entry's node as the
  // selected node), Delete deletes, Ctrl+Enter edits the selected entry and Enter opens it (OpenSelectedEntry).
  // True when Event is such a key (it is then consumed, so the grid opens no cell editor with it); false
  // without commands or tree parent.
  bool ListKeyPress(const QKeyEvent& event);
  // The selected entry opened through the commands (TOXNTreeCommands::OpenEntry): an entry with list children
  // of its own opens its tree node, any other database entry is edited as "Edytuj" edits it (a stored form
  // opens in its window). Enter and a double click on an entry do this.
  void OpenSelectedEntry(bool doubleClick);

 protected:
  // The views' context-menu requests open ListPopupAt's popup (always handled); their keys go to
  // ListKeyPress first; a double click on an entry opens it.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Show(IDetailView* view, QWidget* widget);
  // Shows the view of Value (the list's style changed).
  void ShowStyle(OXNViewStyles value);
  void SortMenuChosen(int tag);

  TOXNTreeCore& FTreeCore;
  std::unique_ptr<OXNNodeList> FList;
  // The tree followed and the focus handler it had before.
  TOXNStringTree* FFollowed = nullptr;
  std::function<void(TOXNTreeNode*)> FPreviousFocusChange;
  QToolBar* FToolbar;
  QToolButton *FSortButton, *FReportsButton, *FToolsButton, *FFilterButton;
  // The toolbar's actions of those buttons (a toolbar shows and hides its widgets through them).
  QAction *FSortAction, *FReportsAction, *FToolsAction, *FFilterAction;
  QMenu *FSortMenu, *FReportsMenu, *FToolsMenu;
  QStackedWidget* FStack;
  TOXNDetailListView* FListView;
  TOXNGridDetailView* FGrid;
  TOXNTreeDetailView* FTreeView;
  std::unique_ptr<TFilterFormPopup> FFilterPopup;
  std::vector<QPointer<QAction>> FViewStyleActions;
  TOXNTreeCommands* FCommands = nullptr;
  std::unique_ptr<QMenu> FPopupMenu;
};

}  // namespace kv::explorer
