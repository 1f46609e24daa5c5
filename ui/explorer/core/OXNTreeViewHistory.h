// The tree view's back/forward history (OXNTreeViewHistory): the tree nodes the user visited, each with
// the selection its detail list had, on a back stack (the top is the current node) and a forward stack.
// The explorer and look-up windows go back and forward through it (Alt+Left, Alt+Right and the navigation
// actions, explorer/core/OXNTreeCommands.h). Bound to a tree core, it forgets the items of every tree node
// that leaves the tree. No Qt; GUI thread only.
#pragma once

#include <memory>
#include <vector>

#include "core/Guid.h"

namespace kv::explorer {

class TOXNTreeCore;
struct TOXNTreeNode;

// The selection of a detail list as the history keeps it: the IDs of a multi-select list's entries, else
// the selected database entry's ID (empty: none), else the position of a selected entry that is not a
// database entry (-1: none).
struct TOXNListSelection {
  std::vector<TGUID> SelectedIDs;
  TGUID SelectedID;
  int SelectedIndex = -1;
  friend bool operator==(const TOXNListSelection&, const TOXNListSelection&) = default;
};

// One visited node with its list's selection.
struct OXNTreeViewHistoryItem {
  TOXNTreeNode* Node = nullptr;
  TOXNListSelection Selection;
};

// What the history needs of the detail list: its selection as recorded, and restoring a stored one.
class IOXNHistoryList {
 public:
  virtual ~IOXNHistoryList() = default;
  // A multi-select list gives its selected IDs (ID empty, index -1); a single-select list the selected
  // database entry's ID (index -1) or, for another entry, its position; no selection: empty and -1.
  virtual TOXNListSelection GetSelection() const = 0;
  // Selects what Selection names: a multi-select list its IDs (the first focused; the first entry when
  // none), another list the ID when not empty, else the position when not -1. A missing entry selects
  // nothing.
  virtual void RestoreSelection(const TOXNListSelection& selection) = 0;
};

class OXNTreeViewHistory {
 public:
  // View: the tree whose nodes the items name (nullptr: none); the history forgets the items of every
  // node that leaves it (TOXNTreeCore::OnNodeFree) and lets go of that hook when destroyed.
  explicit OXNTreeViewHistory(TOXNTreeCore* view = nullptr);
  ~OXNTreeViewHistory();
  OXNTreeViewHistory(const OXNTreeViewHistory&) = delete;
  OXNTreeViewHistory& operator=(const OXNTreeViewHistory&) = delete;

  // Frees every item of both stacks.
  void Clear();
  // Nothing when the top back item already names Node; otherwise a new item (the given selection: an ID
  // copied or empty, the index, the IDs when given) goes on the back stack and every forward item is freed.
  void AddNode(TOXNTreeNode* node, const TGUID* selectedID = nullptr, int selectedIndex = -1,
               const std::vector<TGUID>* selectedIDs = nullptr);
  // Writes the selection into the top back / forward item; nothing when that stack is empty. The index is
  // stored as given, the ID copied (emptied for nullptr), the IDs replaced only when given.
  void AddSelectionToLastBackwardItem(const TGUID* selectedID, int selectedIndex,
                                      const std::vector<TGUID>* selectedIDs);
  void AddSelectionToLastForwardItem(const TGUID* selectedID, int selectedIndex,
                                     const std::vector<TGUID>* selectedIDs);
  // Selection holds the current list's selection on entry and the target's stored one on return. GoBack:
  // with fewer than two back items nullptr (nothing changes); else the current item takes Selection and
  // moves to the forward stack, and the new top back item is the target. GoForward: with no forward item
  // nullptr; else the top back item takes Selection and the top forward item moves back to be the target.
  TOXNTreeNode* GoBack(TOXNListSelection& selection);
  TOXNTreeNode* GoForward(TOXNListSelection& selection);
  // Removes and frees every item of Node from both stacks; two back items that then name the same node
  // one above the other become one (the upper stays).
  void RemoveNode(const TOXNTreeNode* node);
  // More than one back item / at least one forward item.
  bool HasBackwardHistory() const { return FBackStack.size() > 1; }
  bool HasForwardHistory() const { return !FForwardStack.empty(); }
  // Bottom first.
  const std::vector<std::unique_ptr<OXNTreeViewHistoryItem>>& BackStack() const { return FBackStack; }
  const std::vector<std::unique_ptr<OXNTreeViewHistoryItem>>& ForwardStack() const { return FForwardStack; }

  // ---- The tree's focus pipeline ----------------------------------------------------------------------------
  // A focus change of the view: List's selection (none when nullptr) goes into the top back item, then
  // Node is added. The detail list is filled for the new node between the two (by the caller, after this).
  void FocusChanged(TOXNTreeNode* node, const IOXNHistoryList* list);
  // Back / forward as the tree's navigation actions do it: the list's selection is collected, the target
  // node focused in the view (which records it as FocusChanged) and its stored selection restored in List.
  // False when there was nowhere to go.
  bool OnGoBackward(IOXNHistoryList* list);
  bool OnGoForward(IOXNHistoryList* list);

 private:
  static void WriteSelection(OXNTreeViewHistoryItem& item, const TGUID* selectedID, int selectedIndex,
                             const std::vector<TGUID>* selectedIDs);
  bool Go(bool back, IOXNHistoryList* list);

  TOXNTreeCore* FView;
  std::vector<std::unique_ptr<OXNTreeViewHistoryItem>> FBackStack;
  std::vector<std::unique_ptr<OXNTreeViewHistoryItem>> FForwardStack;
};

}  // namespace kv::explorer
