// The state of the explorer's lists kept from one run to the next: the view style, the column widths and
// positions, the sort and the filter of each kind of list, stored in the settings store (TSQLParamsOxnara)
// below "VST\<parent template>\". Also the list's filter definition (borrowed from a parent level, completed
// by the workspace), the filter of a tree level, and turning a definition into a node set's content filter
// through the section's workspace. Used by the tree view (SaveDetailViewState / LoadDetailViewState), the
// node list and the filter popup. No Qt; GUI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "explorer/core/OXNControls.h"

namespace kv {

class TFilterDef;
class TNodeSet;
class TSQLParamsOxnara;
class TWorkSpace;

namespace explorer {

struct TOXNTreeNode;
class TOXNTreeCore;

// The keys below a list's base path (a column's width is stored under its name, its position under the
// name + "_P").
inline constexpr const char* kViewStateRoot = "VST";
inline constexpr const char* kViewStyleKey = "DVS";
inline constexpr const char* kSortPropKey = "SortProp";
inline constexpr const char* kSortOrderKey = "SortOrder";
inline constexpr const char* kFilterSizeKey = "FLTS";
inline constexpr const char* kFilterKey = "FLT";
inline constexpr const char* kColumnPositionSuffix = "_P";
// The parent template name of a list whose tree parent has no template.
inline constexpr const char* kRootTemplateName = "ROOT";

// What the view state needs of a detail list and its current view (the node list and the detail views
// implement it; the tree view passes its detail list).
class IOXNViewStateList {
 public:
  virtual ~IOXNViewStateList() = default;
  // Whether a detail view shows the list now.
  virtual bool HasCurrentView() const = 0;
  // The tree node whose children are listed (nullptr: none).
  virtual const TOXNTreeNode* TreeParent() const = 0;
  // The level whose columns the list shows (nullptr: none); the level the filter is borrowed from (nullptr:
  // the list's own).
  virtual const OXNTreeTmpl* ColumnsTemplate() const = 0;
  virtual const OXNTreeTmpl* BorrowedFilterTemplate() const = 0;
  virtual OXNColumns& ListColumns() = 0;
  virtual TFilterDef& ListFilterDef() = 0;
  virtual OXNViewStyles ViewStyle() const = 0;
  virtual void SetViewStyle(OXNViewStyles value) = 0;
  // The current view's width and position of the list's Index-th column.
  virtual int GetColumnWidth(int index) const = 0;
  virtual int GetColumnPosition(int index) const = 0;
  // The sorted field list (without ":D") and its direction.
  virtual std::string GetSortedProp(bool& ascending) const = 0;
  // Sorts by a field list; a field the list does not have raises.
  virtual void Sort(const std::string& fieldList, bool ascending) = 0;
};

// The parent template name of a list of TreeParent's children: its template's name, "ROOT" without one.
std::string ParentTemplateName(const TOXNTreeNode* treeParent);
// "VST\" + Name + "\".
std::string ViewStateBasePath(const std::string& templateName);
// The workspace of Node, else of the nearest node above it that has one; nullptr when none.
TWorkSpace* NearestWorkSpace(const TOXNTreeNode* node);
// The path the filter keys of a list are stored under: the section the workspace of the tree parent (or the
// nearest above) answers + "\" when the columns template has WorkSpaceFilterDefSection and the answer is
// not empty; else "VST\<borrowed from>\" when the filter is borrowed; else BasePath.
std::string FilterBasePath(const std::string& basePath, const OXNTreeTmpl* columnsTemplate,
                           const OXNTreeTmpl* borrowedFrom, const TOXNTreeNode* treeParent);

// Writes the list's state below "VST\<parent template>\" in one transaction of the store: nothing without
// a current view, without columns or with an empty parent template name. The filter is written only when
// its definition has items (an empty one keeps the stored filter).
void SaveDetailViewState(TSQLParamsOxnara& store, IOXNViewStateList& list);
// Reads the list's state (same preconditions): the columns' widths and positions (defaults: their own; a
// column without a kept width is marked FitToContent, so the view widens it to its content),
// the view style (default: DefaultStyle, none meaning tree), the stored filter into the list's definition,
// then the sort by the stored field list (an error of that sort is ignored).
void LoadDetailViewState(TSQLParamsOxnara& store, IOXNViewStateList& list, OXNViewStyles defaultStyle);

// Loads the filter stored below FilterBasePath into FilterDef; true when one was loaded. A stored filter
// that cannot be read (a damaged stream, one that does not fit the definition, a value that is not a
// blob) is dropped from the store and leaves the definition as it was.
bool LoadStoredFilter(TSQLParamsOxnara& store, const std::string& filterBasePath, TFilterDef& filterDef);

// The list's filter definition for level T listing TreeParent's children: cleared; borrowed when T has
// UseParentsFilterDef (the first level above T that does not borrow and has items gives its definition,
// else that level's first child level when it does not borrow and has items), else T's own; completed by
// the workspace of TreeParent (or the nearest above) when T has WorkSpaceFilterDef. Returns the level
// borrowed from (nullptr: none).
const OXNTreeTmpl* LoadFilterDef(const OXNTreeTmpl& t, const TOXNTreeNode* treeParent, TFilterDef& filterDef);

// Turns FilterDef into Set's content filter through WorkSpace's ProcessFilter: a non-empty expression is
// set, an empty one removes the content filter; the set refilters and tells its observers. Nothing without
// a workspace or a set. Returns whether the definition filters (TFilterDef::IsFiltered).
bool ApplyFilterDef(TFilterDef& filterDef, TWorkSpace* workSpace, TNodeSet* set);
// The workspace a list of TreeParent's children filters through: TreeParent's own; without one, when the
// filter is borrowed, the nearest above.
TWorkSpace* FilterWorkSpace(const TOXNTreeNode& treeParent, bool borrowed);

// The filter of a tree level loaded under Node (tree mode, not the detail list's parent): a copy of the
// filter definition of the first child level of Node's template, the filter stored below
// "VST\<Node's template>\" loaded into it, and the content filter of Node's children set from Node's
// workspace. Nothing when Node's template has no name or no child levels.
void LoadLevelFilter(TSQLParamsOxnara& store, TOXNTreeNode& node);
// Hangs the level filters on Core (TOXNTreeCore::OnLoadLevelFilter): each multi-node level loaded in tree
// mode under a node other than the detail list's tree parent (DetailListParent; none when not given) is
// filtered by LoadLevelFilter from Store, which must outlive the hook.
void InstallLevelFilters(TOXNTreeCore& core, TSQLParamsOxnara& store,
                         std::function<const TOXNTreeNode*()> detailListParent = {});

}  // namespace explorer
}  // namespace kv
