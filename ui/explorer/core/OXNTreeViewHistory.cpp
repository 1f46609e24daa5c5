// The tree view's back/forward history (OXNTreeViewHistory.h).
#include "explorer/core/OXNTreeViewHistory.h"

#include <algorithm>

#include "explorer/core/OXNTreeCore.h"

namespace kv::explorer {

// The lambda captures this, so the destructor must clear OnNodeFree before the object goes;
// assigning it also replaces any handler the view held.
OXNTreeViewHistory::OXNTreeViewHistory(TOXNTreeCore* view) : FView(view) {
  if (FView != nullptr) FView->OnNodeFree = [this](TOXNTreeNode& node) { RemoveNode(&node); };
}

OXNTreeViewHistory::~OXNTreeViewHistory() {
  if (FView != nullptr) FView->OnNodeFree = nullptr;
  Clear();
}

void OXNTreeViewHistory::Clear() {
  FBackStack.clear();
  FForwardStack.clear();
}

// With selectedIDs null the item keeps the IDs it held, while the ID and the index are always
// overwritten.
void OXNTreeViewHistory::WriteSelection(OXNTreeViewHistoryItem& item, const TGUID* selectedID, int selectedIndex,
                                        const std::vector<TGUID>* selectedIDs) {
  item.Selection.SelectedIndex = selectedIndex;
  item.Selection.SelectedID = selectedID != nullptr ? *selectedID : TGUID();
  if (selectedIDs != nullptr) item.Selection.SelectedIDs = *selectedIDs;
}

void OXNTreeViewHistory::AddNode(TOXNTreeNode* node, const TGUID* selectedID, int selectedIndex,
                                 const std::vector<TGUID>* selectedIDs) {
  // Refocusing the node already on top neither adds an item nor clears the forward stack, so going
  // back and then refocusing that node keeps the forward history.
  if (!FBackStack.empty() && FBackStack.back()->Node == node) return;
  auto item = std::make_unique<OXNTreeViewHistoryItem>();
  item->Node = node;
  WriteSelection(*item, selectedID, selectedIndex, selectedIDs);
  FBackStack.push_back(std::move(item));
  FForwardStack.clear();
}

void OXNTreeViewHistory::AddSelectionToLastBackwardItem(const TGUID* selectedID, int selectedIndex,
                                                        const std::vector<TGUID>* selectedIDs) {
  if (!FBackStack.empty()) WriteSelection(*FBackStack.back(), selectedID, selectedIndex, selectedIDs);
}

void OXNTreeViewHistory::AddSelectionToLastForwardItem(const TGUID* selectedID, int selectedIndex,
                                                       const std::vector<TGUID>* selectedIDs) {
  if (!FForwardStack.empty()) WriteSelection(*FForwardStack.back(), selectedID, selectedIndex, selectedIDs);
}

TOXNTreeNode* OXNTreeViewHistory::GoBack(TOXNListSelection& selection) {
  // The top back item is the current node, so two are needed to have somewhere to go: [A, B] goes
  // back to A and moves B to the forward stack.
  if (FBackStack.size() < 2) return nullptr;
  std::unique_ptr<OXNTreeViewHistoryItem> current = std::move(FBackStack.back());
  FBackStack.pop_back();
  current->Selection = selection;
  FForwardStack.push_back(std::move(current));
  const OXNTreeViewHistoryItem& target = *FBackStack.back();
  selection = target.Selection;
  return target.Node;
}

TOXNTreeNode* OXNTreeViewHistory::GoForward(TOXNListSelection& selection) {
  if (FForwardStack.empty()) return nullptr;
  // The item being left records the list's selection before the forward item covers it, so going
  // back later restores that selection.
  if (!FBackStack.empty()) FBackStack.back()->Selection = selection;
  FBackStack.push_back(std::move(FForwardStack.back()));
  FForwardStack.pop_back();
  const OXNTreeViewHistoryItem& target = *FBackStack.back();
  selection = target.Selection;
  return target.Node;
}

// After erasing, the loop walks from the top down and erases the lower item of each equal pair:
// removing B from [A, B, A] leaves [A, A], then [A]. The forward stack is not merged this way.
void OXNTreeViewHistory::RemoveNode(const TOXNTreeNode* node) {
  const auto names = [node](const std::unique_ptr<OXNTreeViewHistoryItem>& item) { return item->Node == node; };
  std::erase_if(FBackStack, names);
  std::erase_if(FForwardStack, names);
  // A node left twice in a row would make going back land where it stands.
  for (size_t i = FBackStack.size(); i-- > 1;)
    if (FBackStack[i]->Node == FBackStack[i - 1]->Node) FBackStack.erase(FBackStack.begin() + static_cast<long>(i) - 1);
}

// The new item starts with an empty selection; it gets one when focus leaves it or when Go stores
// the list's state into it.
void OXNTreeViewHistory::FocusChanged(TOXNTreeNode* node, const IOXNHistoryList* list) {
  const TOXNListSelection selection = list != nullptr ? list->GetSelection() : TOXNListSelection();
  AddSelectionToLastBackwardItem(&selection.SelectedID, selection.SelectedIndex, &selection.SelectedIDs);
  if (node != nullptr) AddNode(node);
}

// The target is clicked before its selection is restored, so the restore happens after the view
// has moved. If the click reports back through FocusChanged, AddNode finds the target on top and
// adds nothing.
bool OXNTreeViewHistory::Go(bool back, IOXNHistoryList* list) {
  TOXNListSelection selection = list != nullptr ? list->GetSelection() : TOXNListSelection();
  TOXNTreeNode* target = back ? GoBack(selection) : GoForward(selection);
  if (target == nullptr) return false;
  if (FView != nullptr) FView->ClickOnNode(*target);
  if (list != nullptr) list->RestoreSelection(selection);
  return true;
}

bool OXNTreeViewHistory::OnGoBackward(IOXNHistoryList* list) { return Go(true, list); }
bool OXNTreeViewHistory::OnGoForward(IOXNHistoryList* list) { return Go(false, list); }

}  // namespace kv::explorer
