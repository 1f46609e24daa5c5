/*
 * Keeps each kind of list's view style, column widths and positions, sort and filter in the
 * settings store, and turns filter definitions into node-set content filters. The store keys of a
 * list hang below a base path built from the parent template name; the filter may sit instead
 * under a borrowed level's path or a workspace's section (FilterBasePath). Writes and the dropping
 * of an unreadable filter each run inside one store transaction. SaveDetailViewState and
 * LoadDetailViewState share the same preconditions (CanKeepState) and the same key layout, so both
 * must change together.
 */
#include "explorer/core/OXNViewState.h"

#include <memory>

#include "core/Exceptions.h"
#include "core/Streams.h"
#include "explorer/core/OXNTreeCore.h"
#include "nodesets/FilterDef.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetFilters.h"
#include "sql/SQLStorageParams.h"
#include "workspaces/WorkSpace.h"

namespace kv::explorer {

namespace {

// The store's own transaction around Body: committed when Body ends, rolled back when it raises.
template <class F>
void InOneTransaction(TSQLParamsOxnara& store, F&& body) {
  // On any exception the transaction is rolled back and the exception rethrown, so a failed write
  // leaves no partial state behind.
  store.StartTransaction();
  try {
    body();
    store.Commit();
  } catch (...) {
    store.Rollback();
    throw;
  }
}

// Whether the state of List can be kept: a current view, columns and a parent template name.
bool CanKeepState(IOXNViewStateList& list, std::string& basePath) {
  // Without columns no widths would be written, and the state read back would have nothing to
  // apply to.
  if (!list.HasCurrentView() || list.ListColumns().Count() == 0) return false;
  const std::string name = ParentTemplateName(list.TreeParent());
  if (name.empty()) return false;
  basePath = ViewStateBasePath(name);
  return true;
}

// The list's own base path is used unless the filter is borrowed or lives in a workspace section.
std::string ListFilterBasePath(IOXNViewStateList& list, const std::string& basePath) {
  return FilterBasePath(basePath, list.ColumnsTemplate(), list.BorrowedFilterTemplate(), list.TreeParent());
}

}  // namespace

std::string ParentTemplateName(const TOXNTreeNode* treeParent) {
  // Nodes without a template share the "ROOT" entry, so their lists share one stored state.
  if (treeParent == nullptr || treeParent->Template == nullptr) return kRootTemplateName;
  return treeParent->Template->Name();
}

std::string ViewStateBasePath(const std::string& templateName) {
  return std::string(kViewStateRoot) + "\\" + templateName + "\\";
}

TWorkSpace* NearestWorkSpace(const TOXNTreeNode* node) {
  for (; node != nullptr; node = node->Parent)
    if (TWorkSpace* space = TOXNTreeCore::WorkSpaceOf(*node)) return space;
  return nullptr;
}

std::string FilterBasePath(const std::string& basePath, const OXNTreeTmpl* columnsTemplate,
                           const OXNTreeTmpl* borrowedFrom, const TOXNTreeNode* treeParent) {
  std::string path = basePath;
  // The order sets precedence: a borrowed level's path replaces BasePath, and a non-empty
  // workspace section then replaces both; e.g. a section "X" gives "X\" even when the filter is
  // borrowed.
  if (borrowedFrom != nullptr) path = ViewStateBasePath(borrowedFrom->Name());
  if (columnsTemplate != nullptr && columnsTemplate->WorkSpaceFilterDefSection())
    if (TWorkSpace* space = NearestWorkSpace(treeParent)) {
      const std::string section = space->GetFilterSection();
      if (!section.empty()) path = section + "\\";
    }
  return path;
}

void SaveDetailViewState(TSQLParamsOxnara& store, IOXNViewStateList& list) {
  std::string base;
  if (!CanKeepState(list, base)) return;
  bool ascending = true;
  const std::string sortProp = list.GetSortedProp(ascending);
  const std::string filterBase = ListFilterBasePath(list, base);
  const TFilterDef& filterDef = list.ListFilterDef();
  TMemoryStream filter;
  // The filter is serialized before the transaction starts, so a Save that raises leaves the store
  // untouched.
  if (filterDef.Count() > 0) filterDef.Save(filter);
  InOneTransaction(store, [&] {
    store.SetInteger(base + kViewStyleKey, static_cast<int>(list.ViewStyle()));
    store.SetString(base + kSortPropKey, sortProp);
    store.SetBoolean(base + kSortOrderKey, ascending);
    OXNColumns& columns = list.ListColumns();
    for (int i = 0; i < columns.Count(); ++i) {
      const std::string& name = columns.Items(i).Name();
      store.SetInteger(base + name, list.GetColumnWidth(i));
      store.SetInteger(base + name + kColumnPositionSuffix, list.GetColumnPosition(i));
    }
    if (filterDef.Count() > 0) {
      // The size is written beside the blob because LoadStoredFilter ignores a blob whose size
      // entry is missing or zero.
      store.SetInteger(filterBase + kFilterSizeKey, filter.Size());
      filter.SetPosition(0);
      store.SetBLOB(filterBase + kFilterKey, filter);
    }
  });
}

void LoadDetailViewState(TSQLParamsOxnara& store, IOXNViewStateList& list, OXNViewStyles defaultStyle) {
  std::string base;
  if (!CanKeepState(list, base)) return;
  // A default of none is replaced by tree, so the fallback below always names a real style.
  if (defaultStyle == OXNViewStyles::oxnvsNone) defaultStyle = OXNViewStyles::oxnvsTree;
  OXNColumns& columns = list.ListColumns();
  for (int i = 0; i < columns.Count(); ++i) {
    OXNColumn& column = columns.Items(i);
    const bool kept = store.Exists(base + column.Name());
    // Marking every unkept column FitToContent lets the view size new columns to their content.
    column.SetFitToContent(!kept);
    if (kept) column.SetWidth(static_cast<int>(store.GetInteger(base + column.Name(), column.Width())));
    column.SetPosition(
        static_cast<int>(store.GetInteger(base + column.Name() + kColumnPositionSuffix, column.Position())));
  }
  const int64_t style = store.GetInteger(base + kViewStyleKey, static_cast<int>(defaultStyle));
  // A stored integer outside the enum's range, e.g. from a damaged store, falls back to the
  // default instead of being cast.
  const bool known = style >= static_cast<int>(OXNViewStyles::oxnvsNone) &&
                     style <= static_cast<int>(OXNViewStyles::oxnvsTree);
  list.SetViewStyle(known ? static_cast<OXNViewStyles>(style) : defaultStyle);
  const std::string sortProp = store.GetString(base + kSortPropKey);
  const bool ascending = store.GetBoolean(base + kSortOrderKey, true);
  LoadStoredFilter(store, ListFilterBasePath(list, base), list.ListFilterDef());
  // The sort comes last, after the filter, and is skipped when none was stored.
  if (sortProp.empty()) return;
  try {
    list.Sort(sortProp, ascending);
  } catch (const Exception&) {
    // A sort stored for a field the list no longer has is ignored.
  }
}

bool LoadStoredFilter(TSQLParamsOxnara& store, const std::string& filterBasePath, TFilterDef& filterDef) {
  const std::string blobPath = filterBasePath + kFilterKey;
  const std::string sizePath = filterBasePath + kFilterSizeKey;
  // Both the blob key and a positive size are required; otherwise nothing is read and nothing is
  // dropped.
  if (!store.Exists(blobPath) || store.GetInteger(sizePath) <= 0) return false;
  bool loaded = false;
  // A value of any other node type leaves loaded false and is dropped below.
  if (store.GetNodeType(blobPath) == sptBLOB) {
    std::unique_ptr<TMemoryStream> stream = store.GetBLOB(blobPath);
    try {
      loaded = stream->Size() > 0 && filterDef.Load(*stream);
    } catch (const Exception&) {
      loaded = false;  // Load changes nothing unless the whole stream reads
    }
  }
  if (!loaded) {
    // A filter that cannot be read would hide the list's entries on every run: it is dropped.
    InOneTransaction(store, [&] {
      store.Delete(blobPath);
      store.Delete(sizePath);
    });
  }
  return loaded;
}

const OXNTreeTmpl* LoadFilterDef(const OXNTreeTmpl& t, const TOXNTreeNode* treeParent, TFilterDef& filterDef) {
  filterDef.Clear();
  const OXNTreeTmpl* borrowedFrom = nullptr;
  // Walks upward: at each level, that level's own definition is tried first, then its first child
  // level's. Either way the level itself is recorded, so FilterBasePath uses that level's path.
  if (t.UseParentsFilterDef()) {
    for (const OXNTreeTmpl* level = t.ParentLevel(); level != nullptr; level = level->ParentLevel()) {
      if (!level->UseParentsFilterDef() && level->FilterDef().Count() > 0) {
        filterDef.Assign(level->FilterDef());
        borrowedFrom = level;
        break;
      }
      if (level->Children().Count() > 0) {
        const OXNTreeTmpl& child = level->Children().Items(0);
        if (!child.UseParentsFilterDef() && child.FilterDef().Count() > 0) {
          filterDef.Assign(child.FilterDef());
          // The level is recorded here too, not the child, so the stored filter sits under the
          // parent level's name.
          borrowedFrom = level;
          break;
        }
      }
    }
  } else {
    filterDef.Assign(t.FilterDef());
  }
  // The workspace completes the definition after it has been borrowed or copied, so its items add
  // to whichever source was chosen.
  if (t.WorkSpaceFilterDef())
    if (TWorkSpace* space = NearestWorkSpace(treeParent)) space->GetFilterDef(filterDef);
  return borrowedFrom;
}

bool ApplyFilterDef(TFilterDef& filterDef, TWorkSpace* workSpace, TNodeSet* set) {
  if (workSpace != nullptr && set != nullptr) {
    const std::string expression = workSpace->ProcessFilter(filterDef, set);
    // An empty expression means nothing filters, so any earlier content filter is removed rather
    // than kept.
    if (expression.empty())
      set->Filters().ResetContentFilter();
    else
      set->Filters().SetContentFilter(expression);
  }
  return filterDef.IsFiltered();
}

TWorkSpace* FilterWorkSpace(const TOXNTreeNode& treeParent, bool borrowed) {
  if (TWorkSpace* own = TOXNTreeCore::WorkSpaceOf(treeParent)) return own;
  // A list that does not borrow filters only through its parent's own workspace.
  return borrowed ? NearestWorkSpace(treeParent.Parent) : nullptr;
}

void LoadLevelFilter(TSQLParamsOxnara& store, TOXNTreeNode& node) {
  const OXNTreeTmpl* t = node.Template;
  // The filter comes from the first child level, so a level without children has nothing to load.
  if (t == nullptr || t->Name().empty() || t->Children().Count() == 0) return;
  TFilterDef filterDef;
  // A copy, so the stored filter loaded next never changes the template's own definition.
  filterDef.Assign(t->Children().Items(0).FilterDef());
  LoadStoredFilter(store, ViewStateBasePath(t->Name()), filterDef);
  if (node.ChildrenNodeSet != nullptr)
    ApplyFilterDef(filterDef, TOXNTreeCore::WorkSpaceOf(node), node.ChildrenNodeSet);
}

void InstallLevelFilters(TOXNTreeCore& core, TSQLParamsOxnara& store,
                         std::function<const TOXNTreeNode*()> detailListParent) {
  // Store is captured by reference, which is why it must outlive the hook; the parent getter is
  // moved in and asked at each call.
  core.OnLoadLevelFilter = [&store, detailListParent = std::move(detailListParent)](TOXNTreeNode& node) {
    // The detail list's tree parent is skipped because LoadDetailViewState loads that list's
    // filter.
    if (detailListParent && detailListParent() == &node) return;
    LoadLevelFilter(store, node);
  };
}

}  // namespace kv::explorer
