// The command path of the database tree view (OXNTreeCommands.h).
#include "explorer/core/OXNTreeCommands.h"

#include "engine/GUIDCollection.h"
#include "engine/Node.h"
#include "engine/OXNClassInfo.h"
#include "engine/OXNExcept.h"
#include "explorer/core/OXNNodeList.h"
#include "explorer/core/OXNTreeCore.h"
#include "nodesets/NodeSet.h"
#include "workspaces/ServerSpaces.h"
#include "workspaces/WorkSpace.h"

namespace kv::explorer {

namespace ID = OXNMenuIDs;

namespace {

// The standard IDs a level answers from its fixed table; any other ID only when a menu of the level holds
// it (an ID an owner added while the popup was built belongs to no level: not handled by the parent, not
// children-related).
bool LevelKnows(const OXNTreeTmpl& t, int menuID) {
  switch (menuID) {
    case ID::Open: case ID::Close: case ID::Properties: case ID::Delete: case ID::Add: case ID::Edit:
    case ID::Print: case ID::PrintPreview:
      return true;
    default:
      // An ID outside the fixed table is known only if the level has a menu item for it. Without
      // one, HandledByParent and ChildrenRelated below both answer false, so the level's own flags
      // are never read for that ID.
      return t.GetMenuItem(menuID) != nullptr;
  }
}
// A null template is no level, so a command is never routed to the parent for it. The level's flag
// is asked only for IDs the level knows.
bool HandledByParent(const OXNTreeTmpl* t, int menuID) {
  return t != nullptr && LevelKnows(*t, menuID) && t->HandledByParent(menuID);
}
bool ChildrenRelated(const OXNTreeTmpl* t, int menuID) {
  return t != nullptr && LevelKnows(*t, menuID) && t->IsChildrenRelatedMenuItem(menuID);
}

// Gives nullptr when there is no set or the set has no node with ID. That nullptr is passed on to
// the workspaces as the class.
const OXNClass* ClassOf(TNodeSet* set, const TGUID& id) {
  TNode* node = set != nullptr ? set->GetIfExists(id) : nullptr;
  return node != nullptr ? &node->ClassType() : nullptr;
}
// The class of the level's database class info. It is nullptr when there is no template or the
// level has no database class.
const OXNClass* ClassOf(const OXNTreeTmpl* t) {
  const OXNClassInfo* info = t != nullptr ? t->DBClass() : nullptr;
  return info != nullptr ? &info->Class() : nullptr;
}

// The workspace's operation without a node.
void DoNonDB(TWorkSpace& ws, int menuID, TNode* selectedNode) {
  // Close does nothing here, and both print IDs become one Print(true, true) call. Any other ID
  // becomes a custom operation. An EWSMethodUnsupported from the workspace goes back to the
  // caller, which then tries its next handler.
  switch (menuID) {
    case ID::Close: return;
    case ID::Open: ws.OpenNode(nullptr); return;
    case ID::Properties: ws.Properties(nullptr); return;
    case ID::Add: ws.AddNew(nullptr, selectedNode); return;
    case ID::Edit: ws.Edit(nullptr); return;
    case ID::Delete: ws.Delete(nullptr); return;
    case ID::Print: case ID::PrintPreview: ws.Print(true, true); return;
    default: ws.CustomOperation(menuID, nullptr); return;
  }
}

// The workspace's operation on one database node (Node: the node as a parent for Add).
void DoWithNode(TWorkSpace& ws, int menuID, const TGUID& id, TNode* node, const OXNClass* cls, TNode* selectedNode) {
  // The ID is passed by address, with the class the caller found, which may be nullptr. Add
  // instead takes the node object as the parent, together with the selected node.
  switch (menuID) {
    case ID::Close: return;
    case ID::Open: ws.OpenNode(&id, cls); return;
    case ID::Properties: ws.Properties(&id, cls); return;
    case ID::Delete: ws.Delete(&id, cls); return;
    case ID::Add: ws.AddNew(node, cls, selectedNode); return;
    case ID::Edit: ws.Edit(&id, cls); return;
    case ID::Print: case ID::PrintPreview: ws.PrintNode(&id, true, true, cls); return;
    default: ws.CustomOperation(&id, menuID, cls); return;
  }
}

// The workspace's operation on the selected entries of a multi-select list.
void DoMany(TWorkSpace& ws, int menuID, const TGUIDCollection& ids, const OXNClass* cls) {
  // Each call takes the whole ID collection at once. Close does nothing, as in the one-node forms.
  switch (menuID) {
    case ID::Close: return;
    case ID::Open: ws.OpenNodes(ids, cls); return;
    case ID::Properties: ws.Properties(ids, cls); return;
    case ID::Delete: ws.Delete(ids, cls); return;
    case ID::Edit: ws.Edit(ids, cls); return;
    case ID::Print: case ID::PrintPreview: ws.PrintNodes(ids, true, true, cls); return;
    default: ws.CustomOperation(ids, menuID, cls); return;  // Add (8) too: a custom operation over the IDs
  }
}

// A node whose workspace is a database workspace marks a database boundary, and FindNearest does
// not climb past it.
bool IsDatabaseSpaceNode(const TOXNTreeNode& node) {
  return dynamic_cast<TWSDatabase*>(TOXNTreeCore::WorkSpaceOf(node)) != nullptr;
}

// Fills the nearest database node of Context from Start on (Start at Distance).
void FindNearest(TOXNCommandContext& context, TOXNTreeNode* start, int distance) {
  // Walks up through Parent and adds one to Distance for each step, stopping below the root.
  // Example: Start is a plain node at distance 1 and its parent is a database node with a set; the
  // result is that parent at distance 2.
  for (TOXNTreeNode* node = start; node != nullptr && !node->IsRoot(); node = node->Parent, ++distance) {
    if (node->DBNode && node->NodeSet != nullptr) {
      context.NearestDBNodeDistance = distance;
      context.NearestDBNode = node;
      context.NearestDBNodeID = node->NodeID;
      context.NearestNodeSet = node->NodeSet;
      context.NearestDBNodeTemplate = node->Template;
      return;
    }
    // The database-node test runs first, so a node that is both a database node and a database
    // space is still found. Nothing above the space is searched.
    if (IsDatabaseSpaceNode(*node)) break;
  }
  // Reached only when no database node was found. -1 means "none", and the other Nearest fields
  // are left as they were.
  context.NearestDBNodeDistance = -1;
}

}  // namespace

// The eight standard IDs map to their own events. Every other ID is reported as UserDefined.
TOXNMenuEvent MenuEventOf(int menuID) {
  switch (menuID) {
    case ID::Open: return TOXNMenuEvent::Open;
    case ID::Close: return TOXNMenuEvent::Close;
    case ID::Properties: return TOXNMenuEvent::Properties;
    case ID::Delete: return TOXNMenuEvent::Delete;
    case ID::Add: return TOXNMenuEvent::Add;
    case ID::Edit: return TOXNMenuEvent::Edit;
    case ID::Print: return TOXNMenuEvent::Print;
    case ID::PrintPreview: return TOXNMenuEvent::PrintPreview;
    default: return TOXNMenuEvent::UserDefined;
  }
}

// Alt+Left and Alt+Right navigate in both modes. The bool is true for these and for the list-mode
// Backspace and Enter decisions, and false for the edit keys. Any other key gets a default
// decision.
TOXNKeyDecision DecideKey(bool listMode, TOXNKey key, bool ctrl, bool alt, bool flatLookUp) {
  using A = TOXNKeyAction;
  if (alt && key == TOXNKey::Left) return {A::GoBack, true};
  if (alt && key == TOXNKey::Right) return {A::GoForward, true};
  // In tree mode only Enter, Insert and Delete act. Backspace and NumPlus fall to the default
  // decision.
  if (!listMode) {
    switch (key) {
      case TOXNKey::Enter: return {A::EditFocused, false};
      case TOXNKey::Insert: return {A::InsertNew, false};
      case TOXNKey::Delete: return {A::DeleteFocused, false};
      default: return {};
    }
  }
  switch (key) {
    // In a flat look-up, Backspace has no action but still gives true.
    case TOXNKey::Backspace: return {flatLookUp ? A::None : A::GoUp, true};
    case TOXNKey::Enter: return {ctrl ? A::EditSelected : A::OpenEntry, true};
    case TOXNKey::Insert: case TOXNKey::NumPlus: return {A::InsertNew, false};
    case TOXNKey::Delete: return {A::DeleteFocused, false};
    default: return {};
  }
}

// ---- Context and popups -------------------------------------------------------------------------------------------

TOXNCommandContext TOXNTreeCommands::NodeContext(TOXNTreeNode& node, OXNPopupType popupType) const {
  TOXNCommandContext context;
  context.PopupType = popupType;
  context.Template = node.Template;
  context.Node = &node;
  // A database node with a set is its own nearest database node, at distance 0. Otherwise the
  // search starts at the parent at distance 1, so a non-database node is never its own nearest.
  if (node.DBNode && node.NodeSet != nullptr) {
    context.NodeID = node.NodeID;
    context.NodeSet = node.NodeSet;
    FindNearest(context, &node, 0);
  } else {
    FindNearest(context, node.Parent, 1);
  }
  return context;
}

TOXNCommandContext TOXNTreeCommands::EntryContext(const TOXNListEntry& entry, TOXNTreeNode& listParent) const {
  TOXNCommandContext context;
  context.PopupType = OXNPopupType::ptList;
  context.Template = entry.Template;
  // A database entry fills the nearest fields from itself at distance 0. A fixed entry searches
  // from the list parent at distance 1.
  if (entry.IsDBNode()) {
    context.NodeID = entry.ID;
    context.NodeSet = entry.NodeSet;
    context.NearestDBNodeDistance = 0;
    context.NearestDBNodeID = entry.ID;
    context.NearestNodeSet = entry.NodeSet;
    context.NearestDBNodeTemplate = entry.Template;
    // The entry's tree node, looked up below the list parent, is used both as Node and as
    // NearestDBNode.
    context.Node = FCore.FindNode(entry.ID, &listParent);
    context.NearestDBNode = context.Node;
  } else {
    FindNearest(context, &listParent, 1);
  }
  return context;
}

TOXNPopupSpec TOXNTreeCommands::TreePopup(TOXNTreeNode& node, bool emptyArea) {
  // A node without a level gives an empty popup spec.
  if (node.Template == nullptr) return {};
  const TOXNCommandContext context = NodeContext(node, emptyArea ? OXNPopupType::ptEmptyArea : OXNPopupType::ptTree);
  TOXNPopupHook hook;
  // The hook refers to the local context, so it is valid only while BuildTreePopup runs.
  if (OnGetPopupMenu) hook = [&](TOXNPopupSpec& popup) { OnGetPopupMenu(context, popup); };
  // A node without children shows no expand button: nothing to collapse, whatever the view reported.
  return BuildTreePopup(*node.Template, node.Expanded && node.HasChildren, node.HasChildren, emptyArea, hook);
}

TOXNPopupSpec TOXNTreeCommands::ListPopup(const TOXNListEntry* entry, TOXNTreeNode& listParent) {
  // No entry means the empty list area. It gets the list parent's empty-area tree popup.
  if (entry == nullptr) return TreePopup(listParent, true);
  if (entry->Template == nullptr) return {};
  // ExplorableNode may expand the list parent, to find out whether the entry can be explored.
  const bool explorable = ExplorableNode(*entry, listParent) != nullptr;
  const TOXNCommandContext context = EntryContext(*entry, listParent);
  TOXNPopupHook hook;
  if (OnGetPopupMenu) hook = [&](TOXNPopupSpec& popup) { OnGetPopupMenu(context, popup); };
  return BuildListPopup(*entry->Template, explorable, hook);
}

// ---- Commands ---------------------------------------------------------------------------------------------------------

void TOXNTreeCommands::Guarded(const std::function<void()>& run) {
  // Every exception from the command stops here. OnError gets the fixed text and caption; without
  // OnError nothing is reported.
  try {
    run();
  } catch (...) {
    if (OnError) OnError(kErrorText, kErrorCaption);
  }
}

void TOXNTreeCommands::FireEvent(int menuID, const TOXNCommandContext& context) {
  // The last step when no workspace took the command or each one raised EWSMethodUnsupported.
  if (OnMenuEvent) OnMenuEvent(MenuEventOf(menuID), menuID, context);
}

TWorkSpace* TOXNTreeCommands::FindWorkSpace(TOXNTreeNode* start, const OXNClass* nodeClass, int menuID) {
  // Returns the first workspace, from Start upward and below the root, whose CanHandle accepts the
  // class and ID. Nodes without a workspace are skipped.
  for (TOXNTreeNode* node = start; node != nullptr && !node->IsRoot(); node = node->Parent)
    if (TWorkSpace* ws = TOXNTreeCore::WorkSpaceOf(*node); ws != nullptr && ws->CanHandle(nodeClass, menuID))
      return ws;
  return nullptr;
}

TWorkSpace* TOXNTreeCommands::NearestWorkSpace(TOXNTreeNode* start) {
  // Unlike FindWorkSpace, this takes the first bound workspace whatever it can handle.
  for (TOXNTreeNode* node = start; node != nullptr && !node->IsRoot(); node = node->Parent)
    if (TWorkSpace* ws = TOXNTreeCore::WorkSpaceOf(*node)) return ws;
  return nullptr;
}

void TOXNTreeCommands::TreeMenuItemClick(TOXNTreeNode& node, int menuID, bool emptyArea, TNode* selectedNode) {
  // Goes through Guarded, so no error from the command reaches the caller.
  Guarded([&] { RunTreeCommand(node, menuID, emptyArea, selectedNode); });
}

void TOXNTreeCommands::RunTreeCommand(TOXNTreeNode& node, int menuID, bool emptyArea, TNode* selectedNode) {
  // Handled without any workspace. FCore.Expand runs only when expanding, while the Expanded flag
  // is set either way before the events are told.
  if (menuID == ID::Collapse || menuID == ID::Expand) {
    const bool expand = menuID == ID::Expand;
    if (expand) FCore.Expand(node);
    node.Expanded = expand;
    if (FCore.Events() != nullptr) FCore.Events()->ExpandNode(node, expand);
    return;
  }
  const OXNTreeTmpl* t = node.Template;
  TOXNCommandContext context = NodeContext(node, emptyArea ? OXNPopupType::ptEmptyArea : OXNPopupType::ptTree);
  // When its level asks for it, a node without a set of its own acts on the nearest database node
  // above it.
  if (t != nullptr && t->WorkSpacePassNearestDBNode() && context.NodeSet == nullptr &&
      context.NearestNodeSet != nullptr) {
    context.NodeID = context.NearestDBNodeID;
    context.NodeSet = context.NearestNodeSet;
  }
  bool unsupported = false;
  // The node's workspace as an operation without a node.
  TWorkSpace* own = TOXNTreeCore::WorkSpaceOf(node);
  TWorkSpace* nonDB = own;
  // The search starts at the node itself.
  if (t != nullptr && ((nonDB == nullptr && t->WorkSpaceUseParentForNonDBOperation()) || t->WorkSpaceForceUseParent()))
    nonDB = NearestWorkSpace(&node);
  // The node-less operation comes first, unless the level hands this ID to its parent.
  if (nonDB != nullptr && !HandledByParent(t, menuID) && nonDB->CanHandleNonDBOp(menuID)) {
    try {
      DoNonDB(*nonDB, menuID, selectedNode);
      return;
    } catch (const EWSMethodUnsupported&) {
      // Skips the database-node step below, so the command goes straight to OnMenuEvent.
      unsupported = true;
    }
  }
  // The workspace of the database node.
  if (!unsupported && context.NodeSet != nullptr) {
    const OXNClass* cls = nullptr;
    TWorkSpace* ws = nullptr;
    // For a command on the node itself, the class is the node's own and the search starts at the
    // parent. The node's own workspace is a fallback only when the parent is not to handle the ID.
    // A children-related command uses the class of the children set's level and searches from the
    // node itself.
    if (!ChildrenRelated(t, menuID)) {
      cls = ClassOf(context.NodeSet, context.NodeID);
      ws = FindWorkSpace(node.Parent, cls, menuID);
      if (ws == nullptr && !HandledByParent(t, menuID) && own != nullptr && own->CanHandle(cls, menuID)) ws = own;
    } else if (node.ChildrenNodeSetTemplate != nullptr) {
      cls = ClassOf(node.ChildrenNodeSetTemplate);
      ws = FindWorkSpace(&node, cls, menuID);
    }
    if (ws != nullptr) {
      try {
        // GetIfExists may give nullptr; it is passed as the parent for Add.
        DoWithNode(*ws, menuID, context.NodeID, context.NodeSet->GetIfExists(context.NodeID), cls, selectedNode);
        return;
      } catch (const EWSMethodUnsupported&) {
      }
    }
  }
  FireEvent(menuID, context);
}

void TOXNTreeCommands::MenuItemClick(const TOXNListEntry* entry, TOXNTreeNode& listParent, int menuID,
                                     const std::vector<TGUID>* selected) {
  // A click in the empty list area runs as an empty-area tree command on the list parent.
  if (entry == nullptr) {
    TreeMenuItemClick(listParent, menuID, true);
    return;
  }
  Guarded([&] { RunListCommand(*entry, listParent, menuID, selected); });
}

void TOXNTreeCommands::RunListCommand(const TOXNListEntry& entry, TOXNTreeNode& listParent, int menuID,
                                      const std::vector<TGUID>* selected) {
  // Focuses the entry's tree node by ID. A fixed entry without an ID is found by its position.
  // Without either, nothing happens.
  if (menuID == ID::Explore) {
    if (!entry.ID.IsEmpty())
      FCore.ExpandAndSetFocus(listParent, entry.ID);
    else if (entry.Index >= 0)
      FCore.ExpandAndSetFocus(listParent, entry.Index);
    return;
  }
  if (menuID == ID::Select) {
    // Only database entries are reported, and only when OnNodeSelected is set.
    if (entry.IsDBNode() && OnNodeSelected) OnNodeSelected(entry.ID, entry.NodeSet);
    return;
  }
  const TOXNCommandContext context = EntryContext(entry, listParent);
  const OXNTreeTmpl* t = entry.Template;
  if (selected != nullptr) {
    // An empty selection does nothing. The exception below is raised inside Guarded, so it reaches
    // the user only through OnError.
    if (selected->empty()) return;
    const OXNTreeTmpl* dbLevel = listParent.ChildrenNodeSetTemplate;
    if (dbLevel == nullptr || !dbLevel->IsDBNode())
      throw OXNException("TOXNStringTree.MenuItemClick: multiselect not allowed on nondb list.");
    const OXNClass* cls = ClassOf(dbLevel);
    // The class comes from the children set's level, not from each entry. The search starts at the
    // list parent itself.
    if (TWorkSpace* ws = FindWorkSpace(&listParent, cls, menuID)) {
      TGUIDCollection ids;
      for (const TGUID& id : *selected) ids.Add(id);
      try {
        DoMany(*ws, menuID, ids, cls);
        return;
      } catch (const EWSMethodUnsupported&) {
      }
    }
    FireEvent(menuID, context);
    return;
  }
  // For one entry, the database step comes before the node-less one, which is the reverse of the
  // tree command's order.
  TOXNTreeNode* ownNode = context.Node;
  TWorkSpace* own = ownNode != nullptr ? TOXNTreeCore::WorkSpaceOf(*ownNode) : nullptr;
  bool unsupported = false;
  if (entry.IsDBNode()) {
    const OXNClass* cls = ClassOf(entry.NodeSet, entry.ID);
    TWorkSpace* ws = FindWorkSpace(&listParent, cls, menuID);
    if (ws == nullptr && !HandledByParent(t, menuID) && own != nullptr && own->CanHandle(cls, menuID)) ws = own;
    if (ws != nullptr) {
      try {
        DoWithNode(*ws, menuID, entry.ID, entry.NodeSet->GetIfExists(entry.ID), cls, nullptr);
        return;
      } catch (const EWSMethodUnsupported&) {
        // As in the tree command, an unsupported database operation skips the node-less step.
        unsupported = true;
      }
    }
  }
  if (!unsupported && own != nullptr && !HandledByParent(t, menuID) && own->CanHandleNonDBOp(menuID)) {
    try {
      DoNonDB(*own, menuID, nullptr);
      return;
    } catch (const EWSMethodUnsupported&) {
    }
  }
  FireEvent(menuID, context);
}

// ---- Standard actions -----------------------------------------------------------------------------------------------

OXNNodeList* TOXNTreeCommands::TreeShapedList() const {
  // Only a list shown in tree style, with a view and a tree parent, takes the standard actions
  // when the tree is not focused.
  if (FDetailList == nullptr || FDetailList->CurrentView() == nullptr || FDetailList->TreeParent() == nullptr ||
      FDetailList->ViewStyle() != OXNViewStyles::oxnvsTree)
    return nullptr;
  return FDetailList;
}

bool TOXNTreeCommands::SelectedListEntry(TOXNListEntry& entry) const {
  if (FDetailList == nullptr || FDetailList->CurrentView() == nullptr) return false;
  const TListNode* n = FDetailList->GetSelectedNode();
  if (n == nullptr) return false;
  // Copies the selected entry's level, ID, set and position into the command's entry form.
  entry = TOXNListEntry{n->Template, n->NodeID, n->NodeSet, n->Index};
  return true;
}

bool TOXNTreeCommands::CanPerformAction(TStandardMenu menu) const {
  // With the tree unfocused, actions go to the tree-shaped list or are refused.
  if (!TreeFocused()) {
    OXNNodeList* list = TreeShapedList();
    if (list == nullptr) return false;
    TOXNListEntry entry;
    const bool selected = SelectedListEntry(entry);
    return CanPerformListAction(menu, selected ? &entry : nullptr, *list->TreeParent());
  }
  const OXNTreeTmpl* t = FCore.GetFocusedTemplate();
  // With the tree focused, the focused node's level decides through its standard menus.
  return t != nullptr && t->StandardMenus().Contains(menu);
}

void TOXNTreeCommands::PerformAction(TStandardMenu menu) {
  if (!TreeFocused()) {
    if (OXNNodeList* list = TreeShapedList()) {
      TOXNListEntry entry;
      const bool selected = SelectedListEntry(entry);
      PerformListAction(menu, selected ? &entry : nullptr, *list->TreeParent());
    }
    return;
  }
  TOXNTreeNode* node = FCore.Focused();
  if (node == nullptr) return;
  switch (menu) {
    // Only Add, Edit and Delete are performed; other menus do nothing.
    case TStandardMenu::mnuAdd: ActionInsertNewNode(*node, false, nullptr); return;
    case TStandardMenu::mnuEdit: ActionEditNode(*node, false); return;
    case TStandardMenu::mnuDelete: ActionDeleteNode(*node); return;
    default: return;
  }
}

void TOXNTreeCommands::ActionInsertNewNode(TOXNTreeNode& parent, bool emptyArea, TNode* selectedNode) {
  // The Action methods check the level's standard menu first, then run through TreeMenuItemClick
  // so errors go to OnError.
  if (parent.Template != nullptr && parent.Template->StandardMenus().Contains(TStandardMenu::mnuAdd))
    TreeMenuItemClick(parent, ID::Add, emptyArea, selectedNode);
}

void TOXNTreeCommands::ActionEditNode(TOXNTreeNode& node, bool emptyArea) {
  if (node.Template != nullptr && node.Template->StandardMenus().Contains(TStandardMenu::mnuEdit))
    TreeMenuItemClick(node, ID::Edit, emptyArea);
}

void TOXNTreeCommands::ActionDeleteNode(TOXNTreeNode& node) {
  if (node.Template != nullptr && node.Template->StandardMenus().Contains(TStandardMenu::mnuDelete))
    TreeMenuItemClick(node, ID::Delete);
}

bool TOXNTreeCommands::CanGoUp() const {
  const TOXNTreeNode* node = FCore.Focused();
  // True when the focused node's parent is a node other than the root.
  return node != nullptr && node->Parent != nullptr && !node->Parent->IsRoot();
}

void TOXNTreeCommands::OnPrintAction() {
  // A selected list entry whose level offers Print comes first, when the view can take focus.
  // Otherwise the focused tree node prints. Both use PrintPreview, which the workspace step maps
  // to the same print call as Print.
  if (FDetailList != nullptr && FDetailList->TreeParent() != nullptr && FDetailList->CurrentView() != nullptr &&
      FDetailList->CurrentView()->CanFocus()) {
    TOXNListEntry entry;
    if (SelectedListEntry(entry) && entry.Template != nullptr &&
        entry.Template->StandardMenus().Contains(TStandardMenu::mnuPrint)) {
      MenuItemClick(&entry, *FDetailList->TreeParent(), ID::PrintPreview);
      return;
    }
  }
  TOXNTreeNode* node = FCore.Focused();
  if (node != nullptr && node->Template != nullptr && node->Template->StandardMenus().Contains(TStandardMenu::mnuPrint))
    TreeMenuItemClick(*node, ID::PrintPreview);
}

bool TOXNTreeCommands::CanPerformListAction(TStandardMenu menu, const TOXNListEntry* selected,
                                            TOXNTreeNode& listParent) const {
  // Add depends on the list parent's level, whatever is selected. Every other action needs a
  // selected database entry whose level offers it.
  if (menu == TStandardMenu::mnuAdd)
    return listParent.Template != nullptr && listParent.Template->StandardMenus().Contains(menu);
  return selected != nullptr && selected->IsDBNode() && selected->Template != nullptr &&
         selected->Template->StandardMenus().Contains(menu);
}

void TOXNTreeCommands::PerformListAction(TStandardMenu menu, const TOXNListEntry* selected,
                                         TOXNTreeNode& listParent) {
  if (!CanPerformListAction(menu, selected, listParent)) return;
  switch (menu) {
    case TStandardMenu::mnuAdd: {
      // The selected database node goes along as the selected node of an empty-area Add on the
      // list parent.
      TNode* selectedNode = selected != nullptr && selected->IsDBNode() ? selected->NodeSet->GetIfExists(selected->ID)
                                                                         : nullptr;
      TreeMenuItemClick(listParent, ID::Add, true, selectedNode);
      return;
    }
    case TStandardMenu::mnuEdit: MenuItemClick(selected, listParent, ID::Edit); return;
    case TStandardMenu::mnuDelete: MenuItemClick(selected, listParent, ID::Delete); return;
    default: return;
  }
}

TOXNTreeNode* TOXNTreeCommands::ExplorableNode(const TOXNListEntry& entry, TOXNTreeNode& listParent) {
  // In a flat look-up no entry can be explored.
  if (OXNFlatLookUp) return nullptr;
  // The children are added first, so that the lookup by ID or position can find the entry's node.
  if (!listParent.ChildrenAdded) FCore.Expand(listParent);
  TOXNTreeNode* own = nullptr;
  if (!entry.ID.IsEmpty())
    own = FCore.FindNode(entry.ID, &listParent);
  else if (entry.Index >= 0 && entry.Index < static_cast<int>(listParent.Children.size()))
    own = listParent.Children[static_cast<size_t>(entry.Index)].get();
  // Explorable only when the entry's tree node exists, is not the list parent and shows list
  // children.
  return own != nullptr && own != &listParent && FCore.HasVisibleListChildren(*own) > 0 ? own : nullptr;
}

void TOXNTreeCommands::OpenEntry(const TOXNListEntry& entry, TOXNTreeNode& listParent, bool doubleClick) {
  // An explorable entry is clicked in the tree. A fixed entry stops here. A database entry tells
  // the double-click first, then the selection, or opens Edit when no one listens for selections.
  if (TOXNTreeNode* own = ExplorableNode(entry, listParent)) {
    FCore.ClickOnNode(*own);
    return;
  }
  if (!entry.IsDBNode()) return;
  if (doubleClick && OnNodeDblClicked) OnNodeDblClicked(entry.ID, entry.NodeSet);
  if (OnNodeSelected)
    OnNodeSelected(entry.ID, entry.NodeSet);
  else if (entry.Template != nullptr && entry.Template->StandardMenus().Contains(TStandardMenu::mnuEdit))
    MenuItemClick(&entry, listParent, ID::Edit);
}

bool TOXNTreeCommands::GetPrintChildrenInfo(std::string& printClass, TNodeSet*& nodeSet) const {
  // The focused tree node, or the tree parent of a tree-shaped list when the tree is not focused.
  // With neither the result is false.
  const TOXNTreeNode* node = TreeFocused() ? FCore.Focused() : nullptr;
  if (!TreeFocused())
    if (OXNNodeList* list = TreeShapedList()) node = list->TreeParent();
  if (node == nullptr || node->Template == nullptr) return false;
  printClass = node->Template->PrintChildrenClass();
  nodeSet = node->ChildrenNodeSet;
  // The set is handed out even when the class is empty and the result is false.
  return !printClass.empty();
}

// With the tree unfocused, the selected entry of a tree-shaped list is printed; otherwise the
// focused tree node.
bool TOXNTreeCommands::GetPrintNodeInfo(std::string& printClass, TNodeSet*& nodeSet, TGUID& id) const {
  if (!TreeFocused()) {
    TOXNListEntry entry;
    if (TreeShapedList() == nullptr || !SelectedListEntry(entry) || entry.Template == nullptr) return false;
    printClass = entry.Template->PrintNodeClass();
    nodeSet = entry.NodeSet;
    id = entry.ID;
    return !printClass.empty();
  }
  const TOXNTreeNode* node = FCore.Focused();
  if (node == nullptr || node->Template == nullptr) return false;
  printClass = node->Template->PrintNodeClass();
  nodeSet = node->NodeSet;
  id = node->NodeID;
  return !printClass.empty();
}

// These wrappers keep one output and drop the rest. The defaults are left when no node or entry
// applies.
std::string TOXNTreeCommands::PrintChildrenClass() const {
  std::string printClass;
  TNodeSet* set = nullptr;
  GetPrintChildrenInfo(printClass, set);
  return printClass;
}

std::string TOXNTreeCommands::PrintNodeClass() const {
  std::string printClass;
  TNodeSet* set = nullptr;
  TGUID id;
  GetPrintNodeInfo(printClass, set, id);
  return printClass;
}

TNodeSet* TOXNTreeCommands::PrintChildrenNodeSet() const {
  std::string printClass;
  TNodeSet* set = nullptr;
  GetPrintChildrenInfo(printClass, set);
  return set;
}

TNodeSet* TOXNTreeCommands::PrintNodeNodeSet() const {
  std::string printClass;
  TNodeSet* set = nullptr;
  TGUID id;
  GetPrintNodeInfo(printClass, set, id);
  return set;
}

}  // namespace kv::explorer
