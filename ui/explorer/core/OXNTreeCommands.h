// The command path of the database tree view (TOXNTreeCommands): a command is a menu ID run on a tree node,
// on an entry of its detail list or on the empty part of that list. The workspaces of the tree's levels get
// it first (open an editor, delete, print); when none takes it the tree's menu events fire. It also builds
// the popups (explorer/core/OXNTreePopup.h), answers and runs the standard actions (add, edit, delete) and
// decides what a key does. The Qt widget (explorer/OXNStringTree.h) and the explorer and look-up windows
// call it. No Qt; GUI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/Guid.h"
#include "explorer/core/OXNControls.h"
#include "explorer/core/OXNTreePopup.h"

namespace kv {
class TNode;
class TNodeSet;
class TWorkSpace;
class OXNClass;
}  // namespace kv

namespace kv::explorer {

class OXNNodeList;
class TOXNTreeCore;
struct TOXNTreeNode;

// What a command works on: the level, the node and, when it is a database node, its ID and set; else the
// nearest database node above it (distance 1 for the parent ...; 0 for the node itself; -1 when the walk
// reached the root or a database workspace's node first).
struct TOXNCommandContext {
  OXNPopupType PopupType = OXNPopupType::ptTree;
  OXNTreeTmpl* Template = nullptr;
  TOXNTreeNode* Node = nullptr;
  TGUID NodeID;
  TNodeSet* NodeSet = nullptr;
  int NearestDBNodeDistance = -1;
  TOXNTreeNode* NearestDBNode = nullptr;
  TGUID NearestDBNodeID;
  TNodeSet* NearestNodeSet = nullptr;
  OXNTreeTmpl* NearestDBNodeTemplate = nullptr;
};

// An entry of the detail list as the command path sees it (the node list keeps more).
struct TOXNListEntry {
  OXNTreeTmpl* Template = nullptr;
  TGUID ID;                      // empty: not a database entry
  TNodeSet* NodeSet = nullptr;
  int Index = -1;                // the position in the list
  bool IsDBNode() const { return NodeSet != nullptr && !ID.IsEmpty(); }
};

// The menu events, one per standard command and one for the others.
enum class TOXNMenuEvent { Open, Close, Properties, Delete, Add, Edit, Print, PrintPreview, UserDefined };
TOXNMenuEvent MenuEventOf(int menuID);

// What a key does in the tree (tree mode) or in its detail list (list mode), and whether it is consumed.
enum class TOXNKey { Other, Enter, Left, Right, Insert, Delete, Backspace, NumPlus };
enum class TOXNKeyAction {
  None,
  EditFocused,    // tree: edit the focused node
  InsertNew,      // tree: add under the focused node; list: add through the node list
  DeleteFocused,  // tree: delete the focused node; list: delete the selected entry
  GoBack,
  GoForward,
  GoUp,          // list: the tree goes to the parent node
  EditSelected,  // list: edit the selected entry
  OpenEntry,     // list: open the entry's tree node, else select or edit it
};
struct TOXNKeyDecision {
  TOXNKeyAction Action = TOXNKeyAction::None;
  bool Consumed = false;
  friend bool operator==(const TOXNKeyDecision&, const TOXNKeyDecision&) = default;
};
// Backspace in a flat look-up list does nothing but is consumed; Enter in one never opens a tree node.
TOXNKeyDecision DecideKey(bool listMode, TOXNKey key, bool ctrl, bool alt, bool flatLookUp);

class TOXNTreeCommands {
 public:
  static constexpr const char* kErrorText = "Wystąpił błąd w czasie przetwarzania danych.";
  static constexpr const char* kErrorCaption = "Błąd przetwarzania danych";

  explicit TOXNTreeCommands(TOXNTreeCore& core) : FCore(core) {}

  // The list is a flat look-up list (no exploring into tree nodes).
  bool OXNFlatLookUp = false;
  // The menu events (the command's ID and context); OnMenuEvent unset: nothing.
  std::function<void(TOXNMenuEvent event, int menuID, const TOXNCommandContext& context)> OnMenuEvent;
  // OXNOnGetPopupMenu: items the owner adds while a popup is built.
  std::function<void(const TOXNCommandContext& context, TOXNPopupSpec& popup)> OnGetPopupMenu;
  // OXNOnNodeSelected (select, ID 12) with the entry's ID and set.
  std::function<void(const TGUID& id, TNodeSet* nodeSet)> OnNodeSelected;
  // Shows a command's error (the message box with kErrorText and kErrorCaption); unset: nothing shown.
  std::function<void(const std::string& text, const std::string& caption)> OnError;

  // ---- Context and popups --------------------------------------------------------------------------------------
  TOXNCommandContext NodeContext(TOXNTreeNode& node, OXNPopupType popupType) const;
  // An entry's context: its own database node, else the walk starts at the list's tree parent (distance 1).
  TOXNCommandContext EntryContext(const TOXNListEntry& entry, TOXNTreeNode& listParent) const;
  TOXNPopupSpec TreePopup(TOXNTreeNode& node, bool emptyArea);
  // The popup of Entry of the list showing ListParent's children (Entry nullptr: the empty-area popup of
  // ListParent). The children of ListParent are loaded first unless the list is a flat look-up.
  TOXNPopupSpec ListPopup(const TOXNListEntry* entry, TOXNTreeNode& listParent);

  // ---- Commands ----------------------------------------------------------------------------------------------------
  // A command on a tree node (EmptyArea: on the empty part of its list): 4 collapses, 5 expands; else the
  // node's workspace as a non-database operation, then the workspace of its database node, then the menu
  // event. Any error ends the command through OnError.
  void TreeMenuItemClick(TOXNTreeNode& node, int menuID, bool emptyArea = false, TNode* selectedNode = nullptr);
  // A command on a list entry of ListParent's list (nullptr: the empty area, the tree-node path).
  // Selected: the selected IDs of a multi-select list (nullptr: a single-select list).
  void MenuItemClick(const TOXNListEntry* entry, TOXNTreeNode& listParent, int menuID,
                     const std::vector<TGUID>* selected = nullptr);

  // ---- The detail list beside the tree ---------------------------------------------------------------------------
  // Whether the tree has the input focus (unset: it has). Without it the standard actions and the print
  // information fall back to the detail list when it is shown tree-shaped (view style oxnvsTree).
  std::function<bool()> TreeHasFocus;
  // The detail list the actions fall back to (nullptr: none); not owned, it must outlive the commands or be
  // taken away first.
  void SetDetailList(OXNNodeList* list) { FDetailList = list; }
  OXNNodeList* DetailList() const { return FDetailList; }
  // The detail list's selected entry (false: no list, view or selection).
  bool SelectedListEntry(TOXNListEntry& entry) const;
  // Told on every focus change of the tree and when the tree gets or loses the input focus, so that the
  // windows enable their print actions.
  std::function<void()> OnPrintingStateChanged;
  void PrintingStateChanged() {
    if (OnPrintingStateChanged) OnPrintingStateChanged();
  }

  // ---- Standard actions (the focused node; without the focus, the tree-shaped detail list) --------------------
  bool CanPerformAction(TStandardMenu menu) const;
  void PerformAction(TStandardMenu menu);
  bool CanInsertNew() const { return CanPerformAction(TStandardMenu::mnuAdd); }
  bool CanEdit() const { return CanPerformAction(TStandardMenu::mnuEdit); }
  bool CanDelete() const { return CanPerformAction(TStandardMenu::mnuDelete); }
  void PerformInsertNewAction() { PerformAction(TStandardMenu::mnuAdd); }
  void PerformEditAction() { PerformAction(TStandardMenu::mnuEdit); }
  void PerformDeleteAction() { PerformAction(TStandardMenu::mnuDelete); }
  // Command 8 on Parent when its level has mnuAdd; 9 and 7 likewise with mnuEdit and mnuDelete.
  void ActionInsertNewNode(TOXNTreeNode& parent, bool emptyArea, TNode* selectedNode);
  void ActionEditNode(TOXNTreeNode& node, bool emptyArea);
  void ActionDeleteNode(TOXNTreeNode& node);
  // Command MenuID on Node (not the empty area).
  void PerformCustomAction(TOXNTreeNode& node, int menuID) { TreeMenuItemClick(node, menuID); }
  // Whether GoUp has somewhere to go: a focused node below the top level.
  bool CanGoUp() const;
  // The print actions: command 11 on the detail list's selected entry when the list's view can take the focus
  // and the entry's level has mnuPrint; else on the focused node when its level has mnuPrint.
  void OnPrintAction();
  void OnPrintPreviewAction() { OnPrintAction(); }

  // ---- The detail list (list mode: the list of ListParent's children, Selected its selected entry) -------------
  // mnuAdd: ListParent's level decides; other menus: a selected database entry whose level has the menu.
  bool CanPerformListAction(TStandardMenu menu, const TOXNListEntry* selected, TOXNTreeNode& listParent) const;
  // Adds through ListParent as empty area (the selected entry's node as SelectedNode when it has an ID),
  // edits or deletes the selected entry; other menus do nothing.
  void PerformListAction(TStandardMenu menu, const TOXNListEntry* selected, TOXNTreeNode& listParent);
  // The tree node of Entry under ListParent that has list children of its own (nullptr: none, or a flat
  // look-up list).
  TOXNTreeNode* ExplorableNode(const TOXNListEntry& entry, TOXNTreeNode& listParent);
  // Enter on the selected entry, and a double click on it: an entry with list children of its own opens its
  // tree node; else a database entry fires OnNodeDblClicked (double click only), then OnNodeSelected when
  // set, else it is edited.
  void OpenEntry(const TOXNListEntry& entry, TOXNTreeNode& listParent, bool doubleClick);
  std::function<void(const TGUID& id, TNodeSet* nodeSet)> OnNodeDblClicked;

  // ---- Printing ---------------------------------------------------------------------------------------------------
  // The focused node's level's report class for its children (and the children set) / for the node (its
  // set and ID); false when the level names none. Without the tree's focus the tree-shaped detail list
  // answers: its tree parent for the children, its selected entry for the node.
  bool GetPrintChildrenInfo(std::string& printClass, TNodeSet*& nodeSet) const;
  bool GetPrintNodeInfo(std::string& printClass, TNodeSet*& nodeSet, TGUID& id) const;
  bool CanPrintChildren() const { return !PrintChildrenClass().empty(); }
  bool CanPrintNode() const { return !PrintNodeClass().empty(); }
  std::string PrintChildrenClass() const;
  std::string PrintNodeClass() const;
  TNodeSet* PrintChildrenNodeSet() const;
  TNodeSet* PrintNodeNodeSet() const;

 private:
  // Runs Run and shows any error through OnError.
  void Guarded(const std::function<void()>& run);
  void RunTreeCommand(TOXNTreeNode& node, int menuID, bool emptyArea, TNode* selectedNode);
  void RunListCommand(const TOXNListEntry& entry, TOXNTreeNode& listParent, int menuID,
                      const std::vector<TGUID>* selected);
  void FireEvent(int menuID, const TOXNCommandContext& context);
  // The first workspace of Start or above that handles (Class, MenuID).
  static TWorkSpace* FindWorkSpace(TOXNTreeNode* start, const OXNClass* nodeClass, int menuID);
  static TWorkSpace* NearestWorkSpace(TOXNTreeNode* start);
  bool TreeFocused() const { return !TreeHasFocus || TreeHasFocus(); }
  // The detail list shown tree-shaped with a tree parent (nullptr: none).
  OXNNodeList* TreeShapedList() const;

  TOXNTreeCore& FCore;
  OXNNodeList* FDetailList = nullptr;
};

}  // namespace kv::explorer
