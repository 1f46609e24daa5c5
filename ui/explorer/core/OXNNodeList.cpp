// The node list (OXNNodeList.h).
#include "explorer/core/OXNNodeList.h"

#include <algorithm>
#include <utility>

#include "core/Formats.h"
#include "engine/Node.h"
#include "engine/OXNClass.h"
#include "engine/OXNClassInfo.h"
#include "engine/OXNTypes.h"
#include "explorer/core/OXNTreeCore.h"
#include "nodesets/DBTree.h"
#include "nodesets/Indexes.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetNotifier.h"
#include "workspaces/ServerSpaces.h"
#include "workspaces/WorkSpace.h"

namespace kv::explorer {

namespace {

// Returns null when the level has no database class; a null class later lets any found node pass
// the class check in Fill.
const OXNClass* ClassOf(const OXNTreeTmpl& t) {
  const OXNClassInfo* info = t.DBClass();
  return info ? &info->Class() : nullptr;
}

bool IsNumberType(TFieldType type) {
  // Only the bits of the type under 0x7F are compared with the numeric types listed.
  switch (type & 0x7F) {
    case ftInteger: case ftCardinal: case ftDouble: case ftCurrency: case ftInt64: case ftWord: case ftSmallInt:
      return true;
    default: return false;
  }
}

// The ";"-separated fields of Text.
std::vector<std::string> SplitFields(const std::string& text) {
  std::vector<std::string> fields;
  size_t pos = 0;
  // The loop depends on ExtractFieldName moving pos forward on each call. Empty names it returns
  // are dropped, so no blank field reaches the index text.
  while (pos < text.size()) {
    std::string field = OXN::ExtractFieldName(text, pos);
    if (!field.empty()) fields.push_back(std::move(field));
  }
  return fields;
}

bool EndsWithDescending(const std::string& field) {
  // The ":D" suffix marks a descending field, the same form Sort builds. For example, "Name:D" is
  // true, while "D" is false because it is shorter than two characters.
  return field.size() >= 2 && field.compare(field.size() - 2, 2, ":D") == 0;
}

}  // namespace

OXNNodeList::OXNNodeList(TOXNTreeCore* tree) : FOXNTree(tree) {}

OXNNodeList::~OXNNodeList() {
  // The view is forgotten first, and true also stops FreeAllNodes from refreshing it, so
  // destruction never calls into the view.
  FCurrentView = nullptr;
  FreeAllNodes(true);
}

IDetailView& OXNNodeList::View(const char* operation) const {
  if (FOXNTree == nullptr || FCurrentView == nullptr)
    throw OXNException(std::string("OXNNodeList.") + operation + ": Tree or DetailView is nil.");
  return *FCurrentView;
}

// ---- Entries -----------------------------------------------------------------------------------------------

void OXNNodeList::FreeAllNodes(bool doNotRefresh) {
  // The set observers are released before the entries. The entries own the sets of one-node
  // entries and those entries' observers.
  FSetObservers.clear();
  FObservedSets.clear();
  FNodes.clear();
  if (!doNotRefresh && FCurrentView != nullptr) FCurrentView->RefreshView();
}

void OXNNodeList::Clear() {
  // Unlike LoadNodes, Clear saves no view state and also drops the filter definition and the tree
  // parent.
  FreeAllNodes(false);
  FListContentMode = TListContentMode::lcmNothing;
  FColumnsTemplate = nullptr;
  FSubTreeParentID = TGUID();
  FDBTemplate = nullptr;
  FTreeParent = nullptr;
  FFilterDef.Clear();
  FParentsFilterDefTemplate = nullptr;
}

TListNode& OXNNodeList::GetNode(int index) const {
  if (index < 0 || index >= Count()) throw OXNException("OXNNodeList.GetNode: index out of range.");
  // A position past the end throws instead of returning null. The index-based view calls check the
  // range before they call this.
  return *FNodes[static_cast<size_t>(index)];
}

int OXNNodeList::IndexOf(const TGUID& id) const {
  if (id.IsEmpty()) return -1;
  for (const auto& n : FNodes)
    if (n->NodeID == id) return n->Index;
  return -1;
}

TListNode* OXNNodeList::GetNode(const TGUID& id) const {
  const int index = IndexOf(id);
  return index < 0 ? nullptr : FNodes[static_cast<size_t>(index)].get();
}

TNodeSet* OXNNodeList::GetNodeSet() const {
  if (FOXNTree == nullptr) throw OXNException("OXNNodeList.GetNodeSet: Tree or DetailView is nil.");
  // Only a list of a single database level has a set to sort: the tree parent's children set.
  // Subtree, mixed or empty lists give null, so the sorting methods do nothing.
  if (FListContentMode != TListContentMode::lcmOneDBTemplate || FTreeParent == nullptr) return nullptr;
  return FTreeParent->ChildrenNodeSet;
}

void OXNNodeList::Observe(TNodeSet* set) {
  // Each set is observed once, even when several levels share it, so one change does not reload
  // the list twice. The tree parent is passed as the observer's context.
  if (set == nullptr || std::find(FObservedSets.begin(), FObservedSets.end(), set) != FObservedSets.end()) return;
  FObservedSets.push_back(set);
  FSetObservers.push_back(set->Notifier().AddObserver(this, FTreeParent));
}

void OXNNodeList::BindWorkSpace(TListNode& entry, const TOXNTreeNode& parent, TBaseDBTree* database) {
  const TWorkSpaceClass* spaceClass = entry.Template ? entry.Template->WorkSpaceClass() : nullptr;
  if (spaceClass == nullptr || database == nullptr) return;
  // A database-bound workspace class takes the database-wide workspace. Any other class is keyed
  // by the nearest database node.
  if (spaceClass->DBBinded) {
    entry.WorkSpace = database->GetWorkSpace(*spaceClass);
  } else {
    TGUID id = entry.DBNode ? entry.NodeID : TGUID();
    const bool useParent = id.IsEmpty();
    // The key is the entry's own ID if the entry is a database node; otherwise it is the first
    // database node found going up from the parent. For example, a static entry under database
    // folder F uses F and sets WorkSpaceUseParent.
    for (const TOXNTreeNode* n = &parent; id.IsEmpty() && n != nullptr; n = n->Parent)
      if (n->DBNode) id = n->NodeID;
    // With no database node anywhere up the chain, the entry gets no workspace and no observer.
    if (id.IsEmpty()) return;
    entry.WorkSpace = database->GetWorkSpace(*spaceClass, id);
    entry.WorkSpaceUseParent = useParent;
  }
  // The entry's index is the observer data, so the state callbacks know which row to repaint.
  const auto data = static_cast<uint32_t>(entry.Index);
  if (auto* space = dynamic_cast<TWSDatabase*>(entry.WorkSpace.Get()))
    entry.WorkSpaceObserver = space->AddObserver(static_cast<IDatabaseObserver*>(this), data);
  else if (auto* server = dynamic_cast<TWSServer*>(entry.WorkSpace.Get()))
    entry.WorkSpaceObserver = server->AddObserver(static_cast<IServerObserver*>(this), data);
}

TWorkSpace* OXNNodeList::WorkSpaceOf(const TListNode& entry) { return dynamic_cast<TWorkSpace*>(entry.WorkSpace.Get()); }

void OXNNodeList::DatabaseStateChanged(TWSDatabase*, TDatabaseState, uint32_t data) {
  // The data is the row index from the binding. A value at or past the current Count is ignored.
  if (FCurrentView != nullptr && static_cast<int>(data) < Count()) FCurrentView->InvalidateListNode(static_cast<int>(data));
}

void OXNNodeList::ServerStateChanged(TWSServer*, bool, uint32_t data) {
  if (FCurrentView != nullptr && static_cast<int>(data) < Count()) FCurrentView->InvalidateListNode(static_cast<int>(data));
}

TListNode& OXNNodeList::Append(OXNTreeTmpl* t) {
  auto entry = std::make_unique<TListNode>();
  // The index is the position the entry takes. IndexOf, GetNode(id) and the workspace observers
  // all depend on this.
  entry->Index = Count();
  entry->Template = t;
  FNodes.push_back(std::move(entry));
  return *FNodes.back();
}

// ---- Filling ------------------------------------------------------------------------------------------------

void OXNNodeList::LoadNodes(TOXNTreeNode* node, bool reload) {
  // Asking again for the current parent without reload does nothing; a reload always rebuilds.
  if (node != nullptr && node == FTreeParent && !reload) return;
  // A move to new content saves the old content's view state and drops its filter; a reload keeps
  // both.
  if (!reload) {
    // The state of the content the list leaves is kept for the next list of its kind.
    SaveViewState();
    FFilterDef.Clear();
    FParentsFilterDefTemplate = nullptr;
  }
  FListContentMode = TListContentMode::lcmNothing;
  // On a reload the view refresh is skipped here because Fill refreshes at its end. A fresh load
  // shows the emptied view at once.
  FreeAllNodes(reload);
  FSubTreeParentID = TGUID();
  FDBTemplate = nullptr;
  // With no node or no tree, the list is emptied, falls back to default columns and notifies
  // listeners with a count of 0.
  if (node == nullptr || FOXNTree == nullptr) {
    SetDefaultColumns();
    FTreeParent = nullptr;
    if (FCurrentView != nullptr) {
      FCurrentView->MakeColumns();
      FCurrentView->RefreshView();
    }
    if (OXNOnListChanged) OXNOnListChanged(*this, 0);
    return;
  }
  // If the nearest database workspace is not connected, the entries stay freed and no change is
  // notified.
  if (TWSDatabase* space = TOXNTreeCore::NearestDatabaseSpace(node);
      space != nullptr && space->DatabaseState() != dsConnected)
    return;
  FTreeParent = node;
  // Any exception from Fill is swallowed. The list is emptied with a refresh instead of being left
  // half filled.
  try {
    Fill(*node, reload);
  } catch (const std::exception&) {
    // A failed fill leaves the list empty.
    FListContentMode = TListContentMode::lcmNothing;
    FreeAllNodes(false);
  }
}

void OXNNodeList::Fill(TOXNTreeNode& node, bool reload) {
  // The root has no level and is recorded under the name "ROOT".
  const std::string parentName = node.Template ? node.Template->Name() : "ROOT";
  // A node of a self-nested level lists its children in its own set.
  if (node.IsSubTree && node.NodeSet != nullptr && node.Template != nullptr) {
    std::vector<TGUID> children;
    node.NodeSet->GetChildren(node.NodeID, children);
    // A self-nested node with no children falls through and lists its level's child levels
    // instead.
    if (!children.empty()) {
      for (const TGUID& id : children) {
        TListNode& entry = Append(node.Template);
        entry.NodeSet = node.NodeSet;
        entry.NodeID = id;
        entry.DBNode = entry.IsSubTree = true;
      }
      FListContentMode = TListContentMode::lcmSubTree;
      FDBTemplate = node.Template;
      FSubTreeParentID = node.NodeID;
      Observe(node.NodeSet);
      // Columns and view state are set only on a fresh load, so a reload keeps the user's column
      // layout.
      if (!reload) SetColumnsFromTemplate(*node.Template);
      FParentTemplateName = parentName;
      if (FCurrentView != nullptr) {
        if (!reload) {
          LoadViewState(node.Template->DefaultViewStyle());
          FCurrentView->MakeColumns();
        }
        FCurrentView->RefreshView();
      }
      if (OXNOnListChanged) OXNOnListChanged(*this, Count());
      return;
    }
  }
  // The root's entries come from the tree's top-level templates; any other node uses its level's
  // child levels.
  OXNTreeTemplates& templates = node.Template ? node.Template->Children() : FOXNTree->OXNTreeTemplate();
  TBaseDBTree* database = FOXNTree->DatabaseOf(node);
  OXNTreeTmpl* single = nullptr;
  int contributed = 0;
  // A list may combine any number of one-node levels with at most one multi-node database level. A
  // subtree level must be the only content.
  for (int i = 0; i < templates.Count(); ++i) {
    OXNTreeTmpl& t = templates.Items(i);
    if (!t.ShowInList()) continue;
    if (TWorkSpace* space = TOXNTreeCore::WorkSpaceOf(node); space != nullptr && !space->CanShowTemplateItem(t.Name()))
      continue;
    if (t.OneNode()) {
      // A one-node entry cannot join a subtree already loaded.
      if (FListContentMode == TListContentMode::lcmSubTree)
        throw OXNException("OXNNodeList.LoadNodes: can't load single node, subtree loaded already.");
      std::unique_ptr<TNodeSet> set;
      if (t.IsDBNode()) {
        const TOXNDataPath path = FOXNTree->ResolveDataPath(t, node);
        // An absolute path that resolved to nothing is an error whatever DiscardIfDBNodeNotFound
        // says.
        if (!path.Relative && path.Path.empty())
          throw OXNException("OXNNodeList.LoadNodes: węzeł \"" + t.DataPath() + "\" nie znaleziony.");
        const OXNClass* cls = ClassOf(t);
        set = std::make_unique<TNodeSet>(database, cls);
        set->SetContextString("OXNNodeList.LoadNodes");
        TNode* found = nullptr;
        // The node is found in one of three ways. An absolute path is looked up from the database.
        // A relative empty path is the base node itself. A relative path is looked up under the
        // base node.
        if (!path.Relative) found = database->GetNode(path.Path, false, true);
        else if (path.BaseNode && path.Path.empty()) found = path.BaseNode;
        else if (path.BaseNode) found = database->GetNode(path.BaseNode, path.Path, false, true);
        // The found node is accepted only if it is of the level's class or inherits from it.
        if (found != nullptr && (cls == nullptr || found->ClassType().InheritsFrom(*cls))) set->Add(found);
        // If the node is missing or of the wrong class, the level is skipped when
        // DiscardIfDBNodeNotFound is set; otherwise loading fails.
        if (set->Count() == 0) {
          if (t.DiscardIfDBNodeNotFound()) continue;
          throw OXNException("OXNNodeList.LoadNodes: węzeł \"" + path.Path + "\" nie znaleziony lub nie jest klasy \"" +
                             t.NodeClassName() + "\".");
        }
      }
      TListNode& entry = Append(&t);
      entry.SingleNode = true;
      if (set) {
        // Node 0 exists because an empty set has already led to a skip or a throw. The entry takes
        // ownership of the set and observes it through its own observer, not through
        // FObservedSets.
        entry.NodeID = set->GetVisibleNode(0)->ID();
        entry.DBNode = true;
        entry.NodeSet = set.get();
        entry.NodeSetObserver = set->Notifier().AddObserver(this, FTreeParent);
        entry.OwnNodeSet = std::move(set);
      }
      BindWorkSpace(entry, node, database);
      // Any one-node entry makes a list of several levels, which is not sorted.
      if (FListContentMode == TListContentMode::lcmNothing) FListContentMode = TListContentMode::lcmMultiTemplate;
      else if (FListContentMode == TListContentMode::lcmOneDBTemplate)
        FListContentMode = TListContentMode::lcmMultiDBTemplate;
      // contributed counts the levels that produced content. Its value decides between a single
      // level's columns and the default ones.
      ++contributed;
      single = &t;
      continue;
    }
    // Any level other than a one-node level must be a database level.
    if (!t.IsDBNode())
      throw OXNException("OXNNodeList.LoadNodes: node \"" + t.DataPath() + "\" must be a dbnode.");
    // A level whose node has no children set is skipped and not counted.
    TNodeSet* set = node.ChildrenNodeSet;
    if (set == nullptr) continue;
    // A subtree level must come first: if any entry already exists, loading throws. The roots of
    // the set become the entries.
    if (t.IsSubTree()) {
      if (Count() != 0) throw OXNException("OXNNodeList.LoadNodes: can't load subtree.");
      std::vector<TGUID> roots;
      set->GetNodeSetRoots(roots);
      for (const TGUID& id : roots) {
        TListNode& entry = Append(&t);
        entry.NodeSet = set;
        entry.NodeID = id;
        entry.DBNode = entry.IsSubTree = true;
      }
      FListContentMode = TListContentMode::lcmSubTree;
    } else {
      // Only one multi-node database level is allowed, and none after a subtree.
      if (FListContentMode == TListContentMode::lcmSubTree || FListContentMode == TListContentMode::lcmOneDBTemplate ||
          FListContentMode == TListContentMode::lcmMultiDBTemplate)
        throw OXNException("OXNNodeList.LoadNodes: can't load more than one DBTemplate.");
      // A per-node entry cannot bind a workspace that is bound to the whole database.
      if (t.WorkSpaceClass() != nullptr && t.WorkSpaceClass()->DBBinded)
        throw EWSException("OXNNodeList.LoadNodes: can not bind dbbinded workspace to node.");
      // The entries follow the set's current index when it has one, otherwise the visible order.
      // This is how a sort made by SortBy appears after the reload it triggers.
      const std::vector<TGUID> order = [set] {
        std::vector<TGUID> ids;
        if (TIndex* index = set->CurIndex()) {
          for (int k = 0; k < index->Count(); ++k) ids.push_back(index->Nodes()[k]);
        } else {
          for (int k = 0; k < set->Count(); ++k) ids.push_back(set->GetVisibleNode(k)->ID());
        }
        return ids;
      }();
      for (const TGUID& id : order) {
        TListNode& entry = Append(&t);
        entry.NodeSet = set;
        entry.NodeID = id;
        entry.DBNode = true;
        BindWorkSpace(entry, node, database);
      }
      // After one-node entries, the mode becomes lcmMultiDBTemplate; otherwise it is
      // lcmOneDBTemplate. An empty children set still counts as a level.
      FListContentMode = FListContentMode == TListContentMode::lcmMultiTemplate ? TListContentMode::lcmMultiDBTemplate
                                                                               : TListContentMode::lcmOneDBTemplate;
    }
    // FDBTemplate and single keep the last database level handled.
    FDBTemplate = &t;
    Observe(set);
    ++contributed;
    single = &t;
  }
  if (!reload) {
    FParentTemplateName = parentName;
    // For example, a one-node level plus a children level gives contributed 2, which means default
    // columns, no filter and the tree view style.
    if (contributed == 1) {
      SetColumnsFromTemplate(*single);
      LoadFilterDef(*single);
    } else {
      SetDefaultColumns();
    }
  }
  if (FCurrentView != nullptr) {
    if (!reload) {
      LoadViewState(contributed == 1 ? single->DefaultViewStyle() : OXNViewStyles::oxnvsTree);
      FCurrentView->MakeColumns();
      // The filter's refilter reloads the list (NodeSetRefreshed) with the filtered entries.
      ApplyFilter();
    }
    FCurrentView->RefreshView();
  }
  if (OXNOnListChanged) OXNOnListChanged(*this, Count());
}

// ---- View state and filter ---------------------------------------------------------------------------------

void OXNNodeList::SaveViewState() {
  // A tree parent the tree has let go (its node deleted, the focus moving on) has no state to keep.
  if (FViewStateStore == nullptr || !TreeParentAlive()) return;
  // The state goes to the store keyed by the content now listed, so SaveViewState must run before
  // the entries and mode change.
  SaveDetailViewState(*FViewStateStore, *this);
}

void OXNNodeList::LoadViewState(OXNViewStyles defaultStyle) {
  // Without a store or a tree parent nothing is loaded, and the current view style stays.
  if (FViewStateStore == nullptr || FTreeParent == nullptr) return;
  LoadDetailViewState(*FViewStateStore, *this, defaultStyle);
}

void OXNNodeList::SetViewStyle(OXNViewStyles value) {
  // The listener is told even when the style has not changed.
  FViewStyle = value;
  if (OXNOnViewStyleChange) OXNOnViewStyleChange(value);
}

void OXNNodeList::LoadFilterDef(const OXNTreeTmpl& t) {
  // The level returned is kept; when it is non-null, ApplyFilter asks FilterWorkSpace with true.
  FParentsFilterDefTemplate = explorer::LoadFilterDef(t, FTreeParent, FFilterDef);
}

void OXNNodeList::ApplyFilter() {
  // An empty filter definition applies nothing and raises no event.
  if (FTreeParent == nullptr || FFilterDef.Count() == 0) return;
  ApplyFilterDef(FFilterDef, FilterWorkSpace(*FTreeParent, FParentsFilterDefTemplate != nullptr),
                 FTreeParent->ChildrenNodeSet);
  if (OXNOnFilterApplied) OXNOnFilterApplied(*this);
}

int OXNNodeList::GetColumnWidth(int index) const {
  // With no view, the width comes from the stored column.
  return FCurrentView != nullptr ? FCurrentView->GetColumnWidth(index) : FColumns.Items(index).Width();
}

int OXNNodeList::GetColumnPosition(int index) const {
  return FCurrentView != nullptr ? FCurrentView->GetColumnPosition(index) : FColumns.Items(index).Position();
}

// ---- Columns ---------------------------------------------------------------------------------------------------

void OXNNodeList::SetDefaultColumns() {
  // The default list is read-only, with single selection and no grid lines.
  FRowSelect = FHideFocusRect = FGridExtensions = false;
  FReadOnly = true;
  FMultiSelect = FFullVertGridLines = FShowVertGridLines = FShowHorzGridLines = false;
  FFocusedSelectionColor = FGridLineColor = TColor();
  FShowListToolbar = FShowFilterMenu = FVariableNodeHeight = false;
  // The tree's own grid properties take priority over the built-in name and description columns.
  if (FOXNTree != nullptr && FOXNTree->OXNProps().Count() > 0) {
    // Columns are rebuilt only when the source changes or a template's columns are showing.
    // Repeating the same default keeps the existing columns and their widths.
    if (FColumnsSource != TColumnsSource::csTreeDefault || FColumnsTemplate != nullptr) {
      FColumns.Clear();
      const OXNGridProperties& props = FOXNTree->OXNProps();
      for (int i = 0; i < props.Count(); ++i) {
        const OXNGridProperty& p = props.Items(i);
        OXNColumn& c = FColumns.Add(p.Name(), p.Caption(), p.Width(), p.Alignment(), &props.Items(i));
        c.SetAutoSize(p.AutoSize());
      }
      FColumnsSource = TColumnsSource::csTreeDefault;
    }
  } else if (FColumnsSource != TColumnsSource::csDefault) {
    FColumns.Clear();
    // The built-in pair is a name and a description column, both auto-sized.
    FColumns.Add("NodeName", "Nazwa", 150).SetAutoSize(true);
    FColumns.Add("NodeDescription", "Opis", 200).SetAutoSize(true);
    FColumnsSource = TColumnsSource::csDefault;
  }
  // A null template marks the columns as the tree's, not a level's.
  FColumnsTemplate = nullptr;
}

void OXNNodeList::SetColumnsFromTemplate(OXNTreeTmpl& t) {
  // All the level's grid settings are copied first; the columns then come from one of three
  // sources.
  FRowSelect = t.RowSelect();
  FHideFocusRect = t.HideFocusRect();
  FGridExtensions = t.GridExtensions();
  FReadOnly = t.ReadOnly();
  FMultiSelect = t.MultiSelect();
  FFullVertGridLines = t.FullVertGridLines();
  FShowVertGridLines = t.ShowVertGridLines();
  FShowHorzGridLines = t.ShowHorzGridLines();
  FFocusedSelectionColor = t.FocusedSelectionColor();
  FGridLineColor = t.GridLineColor();
  FShowListToolbar = t.ShowListToolbar();
  FShowFilterMenu = t.ShowFilterMenu();
  FUseParentsFilterDef = t.UseParentsFilterDef();
  FVariableNodeHeight = t.WorkSpaceVariableNodeHeight();
  if (t.Properties().Count() > 0) {
    // The level's property columns are rebuilt only when a different level or source supplied the
    // current ones.
    if (FColumnsSource != TColumnsSource::csTemplateProperties || FColumnsTemplate != &t) {
      FColumns.Clear();
      for (int i = 0; i < t.Properties().Count(); ++i) {
        OXNGridProperty& p = t.Properties().Items(i);
        OXNColumn& c = FColumns.Add(p.Name(), p.Caption(), p.Width(), p.Alignment(), &p);
        c.SetMinWidth(p.MinWidth());
        c.SetAutoSize(p.AutoSize());
        c.SetReadOnly(p.ReadOnly());
      }
      FColumnsSource = TColumnsSource::csTemplateProperties;
    }
  } else if (t.UseDefaultColumns()) {
    // The default columns reset every grid setting. Row select, read-only and multi-select are
    // taken back from the level; the other settings stay at their defaults.
    const bool rowSelect = FRowSelect, readOnly = FReadOnly, multiSelect = FMultiSelect;
    SetDefaultColumns();
    FRowSelect = rowSelect;
    FReadOnly = readOnly;
    FMultiSelect = multiSelect;
  } else {
    // The last case is a single column described by the level's OneColumn settings.
    if (FColumnsSource != TColumnsSource::csTemplateDefault || FColumnsTemplate != &t) {
      FColumns.Clear();
      OXNColumn& c = FColumns.Add(t.OneColumnName(), t.OneColumnCaption(), t.OneColumnWidth(), t.OneColumnAlignment());
      c.SetAutoSize(t.OneColumnAutoSize());
      c.SetReadOnly(t.OneColumnReadOnly());
      FColumnsSource = TColumnsSource::csTemplateDefault;
    }
    // The single column never uses row select, and its multi-select comes from the level.
    FRowSelect = false;
    FMultiSelect = t.OneColumnMultiSelect();
  }
  // The template is set last because SetDefaultColumns, used in the branch above, clears it.
  FColumnsTemplate = &t;
}

// ---- Texts -------------------------------------------------------------------------------------------------------

const OXNGridProperty* OXNNodeList::ColumnProperty(const TListNode& entry, int column) const {
  // Tree-default columns map to the tree's properties by position; other sources map to the
  // entry's level. A column past the end gives null.
  if (FColumnsSource == TColumnsSource::csTreeDefault) {
    const OXNGridProperties& props = FOXNTree->OXNProps();
    return column < props.Count() ? &props.Items(column) : nullptr;
  }
  const OXNGridProperties& props = entry.Template->Properties();
  return column < props.Count() ? &props.Items(column) : nullptr;
}

std::string OXNNodeList::GetText(int index, int column, bool grid) const {
  return EntryText(index, column, grid, false);
}

std::string OXNNodeList::EntryText(int index, int column, bool grid, bool columnPrecision) const {
  // A placeholder entry with no level shows "Node". A static entry shows its NodeText in column 0.
  // A node missing from its set shows nothing.
  const TListNode& entry = GetNode(index);
  const OXNTreeTmpl* t = entry.Template;
  if (t == nullptr) return column == 0 ? "Node" : std::string();
  if (!entry.DBNode) return column == 0 ? t->NodeText() : std::string();
  TNode* node = entry.NodeSet ? entry.NodeSet->GetIfExists(entry.NodeID) : nullptr;
  if (node == nullptr) return {};
  // The field is read only if the node's class defines it, so a column naming a field the class
  // lacks is blank.
  auto value = [node](const std::string& name, int16_t precision) -> std::string {
    if (name.empty() || node->DBClassInfo().GetFieldDefIndex(name) < 0) return {};
    return node->GetAsAnsiString(name, precision);
  };
  if (FColumnsSource == TColumnsSource::csDefault && t->NodeText().empty()) {
    // The built-in name column falls back to the node's Key when the name is empty.
    if (column == 0) return value("NodeName", 2).empty() ? node->Key() : value("NodeName", 2);
    return column == 1 ? value("NodeDescription", 2) : std::string();
  }
  // A single-column list has text only in column 0.
  if (FColumnsSource == TColumnsSource::csTemplateDefault) return column == 0 ? value(t->OneColumnName(), 2) : "";
  const int propCount =
      FColumnsSource == TColumnsSource::csTreeDefault ? FOXNTree->OXNProps().Count() : t->Properties().Count();
  // A level with no properties shows its NodeText in column 0, or in every column when grid is
  // set.
  if (propCount == 0) return column == 0 || grid ? t->NodeText() : std::string();
  if (column >= propCount) return {};
  // A fixed NodeText overrides the first property column.
  if (column == 0 && !t->NodeText().empty()) return t->NodeText();
  const OXNGridProperty* p = ColumnProperty(entry, column);
  if (p == nullptr) return {};
  if (p->IsLookUp()) {
    TNodeSet* lookUp = p->LookUpNodeSet();
    if (lookUp == nullptr || node->DBClassInfo().GetFieldDefIndex(p->Name()) < 0) return {};
    // A lookup column's field holds a reference into the lookup set; the text is the referenced
    // node's LookUpProperty, and a missing reference gives an empty string.
    TNode* target = lookUp->GetIfExists(node->GetNodeRef(p->Name()));
    return target != nullptr ? target->GetAsAnsiString(p->LookUpProperty(), columnPrecision ? p->Precision() : 2)
                             : std::string();
  }
  return value(p->Name(), columnPrecision ? p->Precision() : 2);
}

std::string OXNNodeList::GetTreeText(int index, int column) const {
  const TListNode& entry = GetNode(index);
  const OXNTreeTmpl* t = entry.Template;
  if (t == nullptr) return column == 0 ? "Node" : "Column " + std::to_string(column);
  std::string text;
  bool done = false;
  if (entry.DBNode && FColumnsSource != TColumnsSource::csDefault &&
      FColumnsSource != TColumnsSource::csTemplateDefault) {
    const int propCount =
        FColumnsSource == TColumnsSource::csTreeDefault ? FOXNTree->OXNProps().Count() : t->Properties().Count();
    const OXNGridProperty* p = column < propCount ? ColumnProperty(entry, column) : nullptr;
    // In the tree text, a level's NodeText fills every column within the property count, not only
    // column 0.
    if (column < propCount && !t->NodeText().empty()) {
      text = t->NodeText();
      done = true;
    } else if (p != nullptr && p->CustomDraw() && FTreeParent != nullptr && FTreeParent->Template != nullptr &&
               FTreeParent->Template->WorkSpaceCustomPaint()) {
      // A custom-drawn column under a level that paints its workspace has no text, so the painter
      // draws it.
      return {};
    } else if (p != nullptr && !p->IsLookUp()) {
      TNode* node = entry.NodeSet ? entry.NodeSet->GetIfExists(entry.NodeID) : nullptr;
      if (node != nullptr && node->DBClassInfo().GetFieldDefIndex(p->Name()) >= 0 &&
          (node->GetFieldType(p->Name()) & 0x7F) == ftBoolean) {
        // A boolean field is shown as "Tak" or "Nie", not as the field's string.
        text = node->GetInteger(p->Name()) != 0 ? "Tak" : "Nie";
        done = true;
      }
    }
  }
  // Any other cell uses EntryText with the column's own precision.
  if (!done) text = EntryText(index, column, false, true);
  // Line breaks are flattened in two passes: each CR LF becomes one space, then any lone CR or LF
  // becomes a space. For example, "a\r\nb\nc" gives "a b c".
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.replace(at, 2, " ");
  for (char& ch : text)
    if (ch == '\n' || ch == '\r') ch = ' ';
  return text;
}

TListImage OXNNodeList::GetTreeImage(int index) const {
  const TListNode& entry = GetNode(index);
  // The image comes from the node's own image first, then the workspace's state icon, then the
  // level's image, then the list default.
  if (entry.DBNode && entry.NodeSet != nullptr)
    if (const TNode* n = entry.NodeSet->GetIfExists(entry.NodeID); n != nullptr && n->ImageIndex() != -1)
      return {n->ImageIndex(), false};
  // A state icon of 1000 or more is moved down by 1000 and flagged. For example, 1003 gives {3,
  // true}.
  if (TWorkSpace* space = WorkSpaceOf(entry))
    if (const int state = space->GetStateIconIndex(); state != -1)
      return state >= 1000 ? TListImage{state - 1000, true} : TListImage{state, false};
  return {GetImageIndex(index), false};
}

int OXNNodeList::GetImageIndex(int index) const {
  const TListNode& entry = GetNode(index);
  if (entry.Template != nullptr && entry.Template->ImageIndex() != -1) return entry.Template->ImageIndex();
  return FDefaultImageIndex;
}

// ---- Cell edits ------------------------------------------------------------------------------------------------------

bool OXNNodeList::CanEditCell(int index, int column) const {
  // Editing needs an editable list, a valid row and column, a writable column, a database entry
  // with a set, a column that is not a lookup, and a node that exists with a writable field
  // definition of that name.
  if (FReadOnly || index < 0 || index >= Count() || column < 0 || column >= FColumns.Count()) return false;
  const OXNColumn& c = FColumns.Items(column);
  if (c.ReadOnly()) return false;
  const TListNode& entry = GetNode(index);
  if (entry.Template == nullptr || !entry.Template->IsDBNode() || !entry.DBNode || entry.NodeSet == nullptr)
    return false;
  if (c.GridProperty() != nullptr && c.GridProperty()->IsLookUp()) return false;
  TNode* node = entry.NodeSet->GetIfExists(entry.NodeID);
  if (node == nullptr) return false;
  const OXNObjectFieldDef* def = node->DBClassInfo().GetFieldDef(c.Name());
  return def != nullptr && !def->ReadOnly;
}

void OXNNodeList::SetCellText(int index, int column, const std::string& text) {
  // CanEditCell has already made sure the node exists, so the calls below need no null checks.
  if (!CanEditCell(index, column)) return;
  const TListNode& entry = GetNode(index);
  const std::string& name = FColumns.Items(column).Name();
  TNode* node = entry.NodeSet->GetIfExists(entry.NodeID);
  const TFieldType type = node->GetFieldType(name);
  const bool number = IsNumberType(type);
  if (number) {
    // A number column takes a number only (blanks are grouping, "." the decimal separator as well).
    std::string digits;
    // Blanks are removed and '.' becomes ','. For example, "1 234.5" is tested as "1234,5"; an
    // empty text is not tested.
    for (char ch : text)
      if (ch != ' ') digits += ch == '.' ? ',' : ch;
    if (!digits.empty() && !TryStrToFloat(digits)) throw OXNCellConversionError("'" + text + "' is not a valid number", true);
  }
  // If the text equals the current value, nothing happens, so a cell left as it was never marks
  // the set modified.
  if (node->GetAsAnsiString(name) == text) return;
  // BeginEdit returns the node to edit. A conversion error is rethrown as a cell error that also
  // says whether the column is a number.
  TNode* edited = entry.NodeSet->BeginEdit(entry.NodeID);
  try {
    edited->SetAsAnsiString(name, text);
  } catch (const OXNException& e) {
    throw OXNCellConversionError(e.what(), number);
  }
}

TCellEditor OXNNodeList::CellEditor(int index, int column) const {
  if (!CanEditCell(index, column)) return TCellEditor::ceNone;
  // Single-column and built-in-column lists edit as plain text; otherwise the editor follows the
  // field's type.
  if (FColumnsSource == TColumnsSource::csTemplateDefault) return TCellEditor::cePlain;
  const TListNode& entry = GetNode(index);
  if (FColumnsSource == TColumnsSource::csDefault && (entry.Template == nullptr || entry.Template->NodeText().empty()))
    return TCellEditor::cePlain;
  const TNode* node = entry.NodeSet->GetIfExists(entry.NodeID);
  if (node == nullptr) return TCellEditor::ceNone;
  switch (node->GetFieldType(FColumns.Items(column).Name()) & 0x7F) {
    case ftBoolean: return TCellEditor::ceCheckBox;
    case ftDate: return TCellEditor::ceDate;
    case ftDateTime: return TCellEditor::ceDateTime;
    case ftTime: return TCellEditor::ceTime;
    default: return TCellEditor::cePlain;
  }
}

double OXNNodeList::GetCellValue(int index, int column) const {
  const TListNode& entry = GetNode(index);
  const TNode* node = entry.NodeSet ? entry.NodeSet->GetIfExists(entry.NodeID) : nullptr;
  if (node == nullptr) return 0;
  const std::string& name = FColumns.Items(column).Name();
  // A boolean reads as 1 or 0, and a missing node reads as 0.
  if ((node->GetFieldType(name) & 0x7F) == ftBoolean) return node->GetInteger(name) != 0 ? 1 : 0;
  return node->GetDouble(name);
}

void OXNNodeList::SetCellValue(int index, int column, double value) {
  const TCellEditor editor = CellEditor(index, column);
  if (editor == TCellEditor::ceNone || editor == TCellEditor::cePlain) return;
  // Plain and uneditable cells are ignored. A checkbox value is set to 0 or 1 first, so 5 counts
  // as 1 when it is compared with the current value.
  if (editor == TCellEditor::ceCheckBox) value = value != 0 ? 1 : 0;
  if (GetCellValue(index, column) == value) return;
  const TListNode& entry = GetNode(index);
  const std::string& name = FColumns.Items(column).Name();
  TNode* edited = entry.NodeSet->BeginEdit(entry.NodeID);
  if (editor == TCellEditor::ceCheckBox)
    edited->SetBoolean(name, value != 0);
  else
    edited->SetDouble(name, value);
}

void OXNNodeList::ApplyRow(int index) {
  if (index < 0 || index >= Count()) return;
  TNodeSet* set = GetNode(index).NodeSet;
  // Only a row whose set has changes triggers the apply, but the apply then covers every set.
  if (set != nullptr && set->Modified()) ApplyUpdates();
}

void OXNNodeList::ApplyUpdates() {
  // The tree applies its sets per database, the bound one included; a set the tree does not list (a
  // one-node entry's own) is applied by itself.
  if (FOXNTree != nullptr) FOXNTree->ApplyUpdates();
  // Entries often share one set, so each set appears only once before it is applied.
  std::vector<TNodeSet*> sets;
  for (const auto& n : FNodes)
    if (n->NodeSet != nullptr && std::find(sets.begin(), sets.end(), n->NodeSet) == sets.end())
      sets.push_back(n->NodeSet);
  for (TNodeSet* set : sets)
    if (set->Modified()) set->Tree()->ApplyUpdates(set, true);
}

// ---- Sorting -------------------------------------------------------------------------------------------------------

void OXNNodeList::SortBy(const std::string& indexText) {
  TNodeSet* set = GetNodeSet();
  if (set == nullptr || indexText.empty()) return;
  // An index on the same field text is reused, or a new one is made. Making it current notifies
  // the observed set, and the reload lists the entries in that order.
  TIndex* index = set->GetIndexByFieldNames(indexText);
  if (index == nullptr) index = &TIndex::Create(*set, indexText, indexText, false, false);
  set->SetCurIndex(index);
}

void OXNNodeList::Sort(int columnIndex, bool ascending) {
  if (columnIndex < 0 || columnIndex >= FColumns.Count()) return;
  // For example, column "Name" sorted descending gives "Name:D".
  SortBy(FColumns.Items(columnIndex).Name() + (ascending ? "" : ":D"));
}

void OXNNodeList::Sort(const std::string& fieldNames, bool ascending) {
  std::string text;
  for (std::string field : SplitFields(fieldNames)) {
    // Each field's suffix is made to match the direction. For example, "A;B:D" ascending gives
    // "A;B", and descending gives "A:D;B:D".
    if (ascending && EndsWithDescending(field)) field.resize(field.size() - 2);
    if (!ascending && !EndsWithDescending(field)) field += ":D";
    text += (text.empty() ? "" : ";") + field;
  }
  SortBy(text);
}

int OXNNodeList::GetSortedColumn(bool& ascending) const {
  ascending = true;
  TNodeSet* set = GetNodeSet();
  TIndex* index = set ? set->CurIndex() : nullptr;
  // Only an index of exactly one field maps to a column; any other index gives -1 and ascending.
  if (index == nullptr || index->FieldCount() != 1) return -1;
  const TOrderField& field = index->IndexFieldList()[0];
  ascending = !field.Descending;
  return FColumns.GetColumnIndex(field.FieldName);
}

std::string OXNNodeList::GetSortedProp(bool& ascending) const {
  ascending = true;
  TNodeSet* set = GetNodeSet();
  TIndex* index = set ? set->CurIndex() : nullptr;
  if (index == nullptr || index->FieldCount() == 0) return {};
  // The direction reported is the first field's. The names are joined with ";" and no ":D"
  // suffixes.
  ascending = !index->IndexFieldList()[0].Descending;
  std::string text;
  for (const TOrderField& field : index->IndexFieldList()) text += (text.empty() ? "" : ";") + field.FieldName;
  return text;
}

// ---- Through the current view --------------------------------------------------------------------------------------

int OXNNodeList::SelectedNodesCount() { return View("SelectedNodesCount").SelectedCount(); }

TListNode* OXNNodeList::GetSelectedNode() {
  const int index = View("GetSelectedNode").GetSelectedIndex();
  // The View call throws when there is no view; a selection out of range gives null.
  return index >= 0 && index < Count() ? &GetNode(index) : nullptr;
}

void OXNNodeList::SetSelectedByIndex(int index) {
  IDetailView& view = View("SetSelectedByIndex");
  // The view is taken before the range check, so a call with no view throws even for a bad index.
  if (index >= 0 && index < Count()) view.SetSelectedIndex(index);
}

void OXNNodeList::SetFocusedByIndex(int index) {
  IDetailView& view = View("SetFocusedByIndex");
  if (index >= 0 && index < Count()) view.SetFocusedIndex(index);
}

TGUID OXNNodeList::GetSelectedID() {
  TListNode* n = GetSelectedNode();
  return n ? n->NodeID : TGUID();
}

void OXNNodeList::SetSelectedID(const TGUID& id) {
  IDetailView& view = View("SetSelectedID");
  // An ID not in the list leaves the selection as it is.
  if (const int index = IndexOf(id); index >= 0) view.SetSelectedIndex(index);
}

TGUID OXNNodeList::GetFocusedID() {
  const int index = View("GetFocusedID").GetFocusedIndex();
  return index >= 0 && index < Count() ? GetNode(index).NodeID : TGUID();
}

void OXNNodeList::SetFocusedID(const TGUID& id) {
  IDetailView& view = View("SetFocusedID");
  if (const int index = IndexOf(id); index >= 0) view.SetFocusedIndex(index);
}

std::vector<TGUID> OXNNodeList::GetSelectedIDs() {
  std::vector<TGUID> ids;
  for (int index : View("GetSelectedIDs").GetSelectedIndexes())
    if (index >= 0 && index < Count()) ids.push_back(GetNode(index).NodeID);
  return ids;
}

void OXNNodeList::SetSelectedIDs(const std::vector<TGUID>& ids) {
  IDetailView& view = View("SetSelectedIDs");
  std::vector<int> indexes;
  for (const TGUID& id : ids)
    if (const int index = IndexOf(id); index >= 0) indexes.push_back(index);
  // IDs not in the list are dropped; the rest are selected together.
  view.SetSelectedIndexes(indexes);
}

void OXNNodeList::SelectAll() { View("SelectAll").SelectAll(); }
void OXNNodeList::UnSelectAll() { View("UnSelectAll").UnSelectAll(); }
void OXNNodeList::ToggleSelection() { View("ToggleSelection").ToggleSelection(); }
void OXNNodeList::Invalidate(int index) { View("Invalidate").InvalidateListNode(index); }

bool OXNNodeList::Expand(TListNode& node) {
  if (FOXNTree == nullptr || FTreeParent == nullptr) return false;
  // An entry without an ID, such as a static one-node entry, is expanded by its position; the
  // others are expanded by node ID.
  if (node.NodeID.IsEmpty()) return FOXNTree->ExpandAndSetFocus(*FTreeParent, node.Index);
  return FOXNTree->ExpandAndSetFocus(*FTreeParent, node.NodeID);
}

// ---- Notices -------------------------------------------------------------------------------------------------------

bool OXNNodeList::TreeParentAlive() const {
  if (FOXNTree == nullptr || FTreeParent == nullptr) return false;
  // The tree is searched depth-first for the parent pointer, since that node may have been freed
  // from the tree.
  std::vector<const TOXNTreeNode*> pending{&FOXNTree->Root()};
  while (!pending.empty()) {
    const TOXNTreeNode* n = pending.back();
    pending.pop_back();
    if (n == FTreeParent) {
      // A database parent also has to still exist in its set.
      if (!n->DBNode || n->NodeSet == nullptr) return true;
      return n->NodeSet->GetIfExists(n->NodeID) != nullptr;
    }
    for (const auto& child : n->Children) pending.push_back(child.get());
  }
  return false;
}

void OXNNodeList::NodesUpdated(TNodeSet*, void*, const std::vector<TGUID>&, const std::vector<TGUID>&,
                               const std::vector<TGUID>&) {
  // If the parent is gone, the list is cleared, not reloaded.
  if (!TreeParentAlive()) {
    Clear();
    return;
  }
  // The selected entry and its neighbours, to select again after the reload.
  TGUID selected, previous, next;
  if (FCurrentView != nullptr) {
    // The IDs of the selected row and its neighbours are kept because the reload rebuilds every
    // entry.
    const int index = FCurrentView->GetSelectedIndex();
    if (index >= 0 && index < Count()) {
      selected = GetNode(index).NodeID;
      if (index > 0) previous = GetNode(index - 1).NodeID;
      if (index + 1 < Count()) next = GetNode(index + 1).NodeID;
    }
  }
  // The reload keeps the columns, view state and filter.
  LoadNodes(FTreeParent, true);
  if (FCurrentView == nullptr || Count() == 0) return;
  // The old selection is tried first, then the row before it, then the row after it. Empty IDs
  // never match.
  for (const TGUID& id : {selected, previous, next}) {
    if (const int index = IndexOf(id); index >= 0) {
      FCurrentView->SetSelectedIndex(index);
      return;
    }
  }
  // If none of those rows is left, the first row is selected.
  FCurrentView->SetSelectedIndex(0);
}

void OXNNodeList::NodeSetRefreshed(TNodeSet*, void*, TRefreshReason) {
  if (!TreeParentAlive()) {
    Clear();
    return;
  }
  TGUID selected;
  if (FCurrentView != nullptr) {
    const int index = FCurrentView->GetSelectedIndex();
    if (index >= 0 && index < Count()) selected = GetNode(index).NodeID;
  }
  LoadNodes(FTreeParent, true);
  if (FCurrentView == nullptr) return;
  // After a refresh only the same entry is selected again; otherwise nothing stays selected.
  FCurrentView->UnSelectAll();
  if (const int index = IndexOf(selected); index >= 0) FCurrentView->SetSelectedIndex(index);
}

}  // namespace kv::explorer
