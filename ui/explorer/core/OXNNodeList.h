// The node list (OXNNodeList): the entries below a tree node of the database tree view (TOXNTreeCore) that
// the explorer shows beside the tree, with their columns, view options, texts, sort by the node set's index,
// cell edits and the reload that keeps the selection. The detail views (explorer/OXNDetailViews.h) show it
// through the interface IDetailView; the explorer and look-up windows fill it on every focus change of the
// tree. No display. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Guid.h"
#include "core/Registration.h"
#include "engine/OXNExcept.h"
#include "explorer/core/OXNControls.h"
#include "explorer/core/OXNViewState.h"
#include "nodesets/FilterDef.h"
#include "nodesets/NodeSetObservers.h"
#include "nodesets/WorkSpaceHost.h"
#include "workspaces/ServerSpaces.h"

namespace kv {

class TBaseDBTree;
class TNode;
class TNodeSet;
class TSQLParamsOxnara;
class TWorkSpace;

namespace explorer {

class OXNNodeList;
class TOXNTreeCore;
struct TOXNTreeNode;

// The editor a grid cell opens with: none (the cell cannot be edited), a line of text, or a control for
// the field's value type (a check box for a Boolean, a date, date-and-time or time edit).
enum class TCellEditor { ceNone, cePlain, ceCheckBox, ceDate, ceDateTime, ceTime };

// What the list holds.
enum class TListContentMode { lcmNothing, lcmSubTree, lcmOneDBTemplate, lcmMultiTemplate, lcmMultiDBTemplate };

// Where the list's columns came from.
enum class TColumnsSource { csNothing, csDefault, csTreeDefault, csTemplateDefault, csTemplateProperties };

// A control that shows a node list (the tree in list mode, the list view, the grid). Positions are entry
// positions in the list (a grid's fixed rows are not counted); -1 means none.
class IDetailView {
 public:
  virtual ~IDetailView() = default;
  virtual void MakeColumns() = 0;
  virtual int GetSelectedIndex() = 0;
  virtual void SetSelectedIndex(int value) = 0;
  virtual std::vector<int> GetSelectedIndexes() = 0;
  virtual void SetSelectedIndexes(const std::vector<int>& indexes) = 0;
  virtual void SelectAll() = 0;
  virtual void UnSelectAll() = 0;
  virtual void ToggleSelection() = 0;
  virtual int GetFocusedIndex() = 0;
  virtual void SetFocusedIndex(int value) = 0;
  virtual OXNNodeList* GetNodeList() = 0;
  virtual void SetNodeList(OXNNodeList* value) = 0;
  virtual TOXNTreeCore* GetOXNTree() = 0;
  virtual void SetOXNTree(TOXNTreeCore* value) = 0;
  // Re-reads the options and the entry count from the list.
  virtual void RefreshView() = 0;
  virtual void ShowView() = 0;
  virtual void HideView() = 0;
  virtual bool CanFocus() = 0;
  virtual void SetFocus() = 0;
  virtual int GetColumnWidth(int index) = 0;
  virtual int GetColumnPosition(int index) = 0;
  virtual int SelectedCount() = 0;
  virtual void InvalidateListNode(int index) = 0;
};

// One entry of the list.
struct TListNode {
  int Index = 0;                  // position, 0-based
  TNodeSet* NodeSet = nullptr;    // the set holding the entry's node (a one-node entry owns its set)
  OXNTreeTmpl* Template = nullptr;
  TGUID NodeID;                   // empty for a fixed caption
  bool SingleNode = false;
  bool DBNode = false;
  bool IsSubTree = false;
  std::unique_ptr<TNodeSet> OwnNodeSet;
  TRegistration NodeSetObserver;
  // The workspace of the entry's level (one reference held) and the list as observer of it when it is a
  // database or server workspace (its data is the entry's position); the observer goes first.
  TWorkSpaceRef WorkSpace;
  TRegistration WorkSpaceObserver;
  // The workspace is not the entry's own: it was bound on the tree parent or the nearest database node above
  // it (an entry without a database node of its own under a level whose workspace is not database-bound).
  bool WorkSpaceUseParent = false;
};

// An entry icon: a position in the image list, or in the big one (Big); -1: none.
struct TListImage {
  int Index = -1;
  bool Big = false;
  friend bool operator==(const TListImage&, const TListImage&) = default;
};

// A cell text the node cannot take (a number column given text that is no number, a value its type cannot
// read). The node keeps its value.
class OXNCellConversionError : public OXNException {
 public:
  OXNCellConversionError(const std::string& message, bool number) : OXNException(message), FNumber(number) {}
  // The column holds a number.
  bool Number() const { return FNumber; }

 private:
  bool FNumber;
};

// The list keeps its view state (style, column widths and positions, sort, filter) in a settings store
// when it has one: the state of the previous content is written when the list is filled for another tree
// parent, and read (with the filter applied) when it is filled for a new one.
class OXNNodeList : public IObserver, public IOXNViewStateList, public IDatabaseObserver, public IServerObserver {
 public:
  explicit OXNNodeList(TOXNTreeCore* tree);
  ~OXNNodeList() override;
  OXNNodeList(const OXNNodeList&) = delete;
  OXNNodeList& operator=(const OXNNodeList&) = delete;

  TOXNTreeCore* OXNTree() const { return FOXNTree; }
  // The control showing the list (nullptr: none); the operations that go through it raise OXNException
  // "OXNNodeList.<operation>: Tree or DetailView is nil." without it.
  IDetailView* CurrentView() const { return FCurrentView; }
  void SetCurrentView(IDetailView* value) { FCurrentView = value; }

  // ---- Entries -----------------------------------------------------------------------------------------------
  // Frees every entry; content mode nothing, no columns template, tree parent or database template.
  void Clear();
  int Count() const { return static_cast<int>(FNodes.size()); }
  // Raises OXNException "OXNNodeList.GetNode: index out of range.".
  TListNode& GetNode(int index) const;
  // nullptr when no entry shows ID.
  TListNode* GetNode(const TGUID& id) const;
  int IndexOf(const TGUID& id) const;
  // Fills the list with the entries below Node (nullptr: none). Nothing when Node is the tree parent and not
  // Reload. A failed fill leaves the list empty and is not passed on.
  void LoadNodes(TOXNTreeNode* node, bool reload = false);
  TOXNTreeNode* TreeParent() const override { return FTreeParent; }
  TListContentMode ListContentMode() const { return FListContentMode; }
  OXNTreeTmpl* DBTemplate() const { return FDBTemplate; }
  const std::string& ParentTemplateName() const { return FParentTemplateName; }
  // The tree parent's children set for a one-template list, else nullptr.
  TNodeSet* GetNodeSet() const;
  // Told after every fill with the entry count.
  std::function<void(OXNNodeList& list, int count)> OXNOnListChanged;

  // ---- Columns and options -------------------------------------------------------------------------------------
  OXNColumns& Columns() { return FColumns; }
  TColumnsSource ColumnsSource() const { return FColumnsSource; }
  OXNTreeTmpl* ColumnsTemplate() const override { return FColumnsTemplate; }
  const std::string& GetColumnName(int index) const { return FColumns.Items(index).Name(); }
  bool RowSelect() const { return FRowSelect; }
  bool ReadOnly() const { return FReadOnly; }
  bool MultiSelect() const { return FMultiSelect; }
  bool GridExtensions() const { return FGridExtensions; }
  bool ShowListToolbar() const { return FShowListToolbar; }
  bool ShowFilterMenu() const { return FShowFilterMenu; }
  bool ShowVertGridLines() const { return FShowVertGridLines; }
  bool ShowHorzGridLines() const { return FShowHorzGridLines; }
  int DefaultImageIndex() const { return FDefaultImageIndex; }
  void SetDefaultImageIndex(int value) { FDefaultImageIndex = value; }

  // ---- What an entry shows -----------------------------------------------------------------------------------
  // The entry's text of Column in the list view and the grid: numbers with two decimals (Grid: a level
  // without columns shows its NodeText in every column).
  std::string GetText(int index, int column, bool grid = false) const;
  // The tree view's text of the entry: GetText with numbers in the column's Precision, Booleans as "Tak"/"Nie", line breaks as spaces, the
  // level's NodeText in every column below the property count, a custom-drawn column (the tree parent's
  // level paints through its workspace) empty, and without a template "Node" and "Column <n>".
  std::string GetTreeText(int index, int column) const;
  // The list view's icon: the template's image, else the list's default icon.
  int GetImageIndex(int index) const;
  // The tree view's icon: the node's own image, else the entry workspace's state icon (1000 and above: the
  // big image list's index + 1000), else the template's image, else the list's default icon.
  TListImage GetTreeImage(int index) const;
  // The workspace bound to the entry (nullptr: none).
  static TWorkSpace* WorkSpaceOf(const TListNode& entry);

  // ---- Cell edits ------------------------------------------------------------------------------------------------
  // Whether the cell may be edited: the list and the column are not read only, the entry is a database entry
  // with a set, the column is not a look-up and the class's field is not read only.
  bool CanEditCell(int index, int column) const;
  // Puts the entry's node into edit mode and sets the column's property from Text. Text a number column
  // cannot read, or the node cannot convert, raises OXNCellConversionError and leaves the node unchanged.
  void SetCellText(int index, int column, const std::string& text);
  // The editor of the cell: by the field's value type for a column that shows a property of a database
  // entry (not a look-up, not the default columns without the level's text, not the level's one column);
  // a line of text otherwise; none when the cell cannot be edited.
  TCellEditor CellEditor(int index, int column) const;
  // The cell's value for a typed editor: a Boolean as 0 or 1, a date or time as a TDateTime.
  double GetCellValue(int index, int column) const;
  // Puts the entry's node into edit mode and sets the column's Boolean (Value not 0) or date/time value.
  void SetCellValue(int index, int column, double value);
  // The entry's set holds changes: they are applied (unlocking) with the tree's other changes, the bound
  // database's included (the user left the entry's row).
  void ApplyRow(int index);
  // Every change the list's sets hold, applied with the tree's.
  void ApplyUpdates();

  // ---- Sorting (one-template lists, through an index of the children set) -----------------------------------
  void Sort(int columnIndex, bool ascending);
  // FieldNames: fields separated by ";".
  void Sort(const std::string& fieldNames, bool ascending) override;
  // The column sorted by (-1: none) and its direction.
  int GetSortedColumn(bool& ascending) const;
  // The index's fields without ":D", and the direction of the first.
  std::string GetSortedProp(bool& ascending) const override;

  // ---- View state and filter ---------------------------------------------------------------------------------
  // The settings store the list keeps its state in (nullptr: none, the state is not kept); it must outlive
  // the list or be taken away first.
  TSQLParamsOxnara* ViewStateStore() const { return FViewStateStore; }
  void SetViewStateStore(TSQLParamsOxnara* value) { FViewStateStore = value; }
  // Writes the state of the list's content to the store (nothing without a store, a current view, columns).
  void SaveViewState();
  // Reads the state of the list's content from the store with DefaultStyle (nothing without a store ...).
  void LoadViewState(OXNViewStyles defaultStyle);
  // The view style the list is shown in; setting it tells OXNOnViewStyleChange (the host shows the view).
  OXNViewStyles ViewStyle() const override { return FViewStyle; }
  void SetViewStyle(OXNViewStyles value) override;
  std::function<void(OXNViewStyles style)> OXNOnViewStyleChange;
  // The list's filter definition for level T (borrowed from a parent level, completed by the workspace).
  void LoadFilterDef(const OXNTreeTmpl& t);
  // Turns the definition into the tree parent's children set's content filter through the workspace (the
  // tree parent's own; when borrowed, the nearest above); the set refilters and the list reloads.
  // OXNOnFilterApplied is told after it.
  void ApplyFilter();
  // The definition has items, is enabled and at least one item is enabled.
  bool IsFiltered() const { return FFilterDef.Count() > 0 && FFilterDef.IsFiltered(); }
  TFilterDef& FilterDef() { return FFilterDef; }
  // The level the filter is borrowed from (nullptr: the list's own).
  const OXNTreeTmpl* ParentsFilterDefTemplate() const { return FParentsFilterDefTemplate; }
  std::function<void(OXNNodeList& list)> OXNOnFilterApplied;

  // ---- IOXNViewStateList ---------------------------------------------------------------------------------------
  bool HasCurrentView() const override { return FCurrentView != nullptr; }
  const OXNTreeTmpl* BorrowedFilterTemplate() const override { return FParentsFilterDefTemplate; }
  OXNColumns& ListColumns() override { return FColumns; }
  TFilterDef& ListFilterDef() override { return FFilterDef; }
  // The current view's width and position of a column (the column's own without a view).
  int GetColumnWidth(int index) const override;
  int GetColumnPosition(int index) const override;

  // ---- Through the current view ------------------------------------------------------------------------------
  int SelectedNodesCount();
  TListNode* GetSelectedNode();
  void SetSelectedByIndex(int index);
  void SetFocusedByIndex(int index);
  TGUID GetSelectedID();
  void SetSelectedID(const TGUID& id);
  TGUID GetFocusedID();
  void SetFocusedID(const TGUID& id);
  std::vector<TGUID> GetSelectedIDs();
  void SetSelectedIDs(const std::vector<TGUID>& ids);
  void SelectAll();
  void UnSelectAll();
  void ToggleSelection();
  void Invalidate(int index);
  // Focuses the entry's tree node in the owning tree.
  bool Expand(TListNode& node);

  // ---- IObserver -------------------------------------------------------------------------------------------
  bool ObservesNode(const TGUID&) override { return false; }
  const TGUID* ObservedNodeID() override { return nullptr; }
  void ObservedNodeUpdated() override {}
  void ObservedNodeDeleted() override {}
  // Reloads; the selection goes to the same entry, else the one before it, else the one after, else the first.
  void NodesUpdated(TNodeSet* nodeSet, void* data, const std::vector<TGUID>& added,
                    const std::vector<TGUID>& updated, const std::vector<TGUID>& deleted) override;
  // Reloads (an index or filter change) and selects the same entry again.
  void NodeSetRefreshed(TNodeSet* nodeSet, void* data, TRefreshReason reason) override;

  // ---- IDatabaseObserver, IServerObserver: the state of an entry's workspace changed; the entry at the
  // position Data is repainted.
  void DatabaseStateChanged(TWSDatabase* database, TDatabaseState state, uint32_t data) override;
  void ServerStateChanged(TWSServer* server, bool running, uint32_t data) override;

 private:
  IDetailView& View(const char* operation) const;
  void FreeAllNodes(bool doNotRefresh);
  void SetDefaultColumns();
  void SetColumnsFromTemplate(OXNTreeTmpl& t);
  void Observe(TNodeSet* set);
  TListNode& Append(OXNTreeTmpl* t);
  // Binds the workspace of the entry's level: a database-bound class gives the database's shared one,
  // another the one on the entry's node (a database entry) or on Parent, or the nearest database node above.
  void BindWorkSpace(TListNode& entry, const TOXNTreeNode& parent, TBaseDBTree* database);
  void Fill(TOXNTreeNode& node, bool reload);
  // The grid property a column shows (nullptr: none).
  const OXNGridProperty* ColumnProperty(const TListNode& entry, int column) const;
  // GetText; numbers in the column's Precision (ColumnPrecision) or with two decimals.
  std::string EntryText(int index, int column, bool grid, bool columnPrecision) const;
  bool TreeParentAlive() const;
  void SortBy(const std::string& indexText);

  TOXNTreeCore* FOXNTree;
  IDetailView* FCurrentView = nullptr;
  int FDefaultImageIndex = -1;
  std::vector<std::unique_ptr<TListNode>> FNodes;
  std::vector<TRegistration> FSetObservers;
  std::vector<TNodeSet*> FObservedSets;
  OXNTreeTmpl* FColumnsTemplate = nullptr;
  TColumnsSource FColumnsSource = TColumnsSource::csNothing;
  TOXNTreeNode* FTreeParent = nullptr;
  std::string FParentTemplateName;
  TGUID FSubTreeParentID;
  TListContentMode FListContentMode = TListContentMode::lcmNothing;
  OXNTreeTmpl* FDBTemplate = nullptr;
  OXNColumns FColumns;
  bool FRowSelect = false, FReadOnly = true, FMultiSelect = false, FHideFocusRect = false, FGridExtensions = false,
       FFullVertGridLines = false, FShowVertGridLines = false, FShowHorzGridLines = false;
  TColor FFocusedSelectionColor, FGridLineColor;
  bool FShowListToolbar = false, FShowFilterMenu = false, FVariableNodeHeight = false, FUseParentsFilterDef = false;
  int FReloading = 0;
  TSQLParamsOxnara* FViewStateStore = nullptr;
  OXNViewStyles FViewStyle = OXNViewStyles::oxnvsNone;
  TFilterDef FFilterDef;
  const OXNTreeTmpl* FParentsFilterDefTemplate = nullptr;
};

}  // namespace explorer
}  // namespace kv
