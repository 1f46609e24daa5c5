/*
 * Manages tree-node ancestry and each node's children list. The list holds raw child addresses,
 * owns them, and deletes them in clear. Each child records the row it was last seen at, and
 * FNumbered marks the prefix of rows known to be right. Insert, Take and Move lower that mark
 * where their shift begins, and RowOf renumbers from the mark only when asked.
 */
#include "explorer/core/OXNTreeNode.h"

#include <algorithm>
#include <utility>

#include "nodesets/NodeSet.h"

namespace kv::explorer {

// Walks up from Other through its parents, so a node contains itself; nullptr gives false.
bool TOXNTreeNode::Contains(const TOXNTreeNode* other) const {
  for (; other != nullptr; other = other->Parent)
    if (other == this) return true;
  return false;
}

TOXNTreeChildren::~TOXNTreeChildren() { clear(); }

void TOXNTreeChildren::clear() {
  // Handed over before freeing: a node freed may not find itself among its siblings.
  std::vector<TChild> items;
  items.swap(FItems);
  FNumbered = 0;
  for (const TChild& item : items) delete item.get();
}

void TOXNTreeChildren::push_back(std::unique_ptr<TOXNTreeNode> node) { Insert(FItems.size(), std::move(node)); }

TOXNTreeNode& TOXNTreeChildren::Insert(size_t row, std::unique_ptr<TOXNTreeNode> node) {
  FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(row), TChild(node.get()));
  TOXNTreeNode& added = *node.release();
  added.FRowSeen = row;
  // Rows before Row keep their numbers, and the new child knows Row. For example, with FNumbered
  // 5, an insert at 2 gives 3, since old rows 2 to 4 now stand one lower.
  if (FNumbered >= row) FNumbered = row + 1;
  return added;
}

void TOXNTreeChildren::Append(std::vector<std::unique_ptr<TOXNTreeNode>> nodes) {
  // The new children count as numbered only when every earlier child already was; otherwise the
  // unnumbered gap before them stays.
  const bool numbered = FNumbered == FItems.size();
  FItems.reserve(FItems.size() + nodes.size());
  for (auto& node : nodes) {
    node->FRowSeen = FItems.size();
    FItems.emplace_back(node.release());
  }
  if (numbered) FNumbered = FItems.size();
}

std::vector<std::unique_ptr<TOXNTreeNode>> TOXNTreeChildren::Take(size_t first, size_t last) {
  std::vector<std::unique_ptr<TOXNTreeNode>> taken;
  taken.reserve(last - first + 1);
  for (size_t row = first; row <= last; ++row) taken.emplace_back(FItems[row].get());
  FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(first),
               FItems.begin() + static_cast<std::ptrdiff_t>(last) + 1);
  Shifted(first);
  return taken;
}

void TOXNTreeChildren::Move(size_t from, size_t to) {
  if (from == to) return;
  const auto at = [this](size_t row) { return FItems.begin() + static_cast<std::ptrdiff_t>(row); };
  const TChild moved = FItems[from];
  if (from < to) std::copy(at(from + 1), at(to + 1), at(from));
  else std::copy_backward(at(to), at(from), at(from + 1));
  FItems[to] = moved;
  moved->FRowSeen = to;
  Shifted(std::min(from, to));
  // The moved child knows its row, so when numbering stops right before it, it joins the prefix.
  // For example, moving from 5 to 2: Shifted gives 2, then this gives 3.
  if (FNumbered == to) FNumbered = to + 1;
}

void TOXNTreeChildren::Reorder(size_t first, const std::vector<TOXNTreeNode*>& nodes) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    FItems[first + i] = TChild(nodes[i]);
    nodes[i]->FRowSeen = first + i;
  }
  if (FNumbered >= first) FNumbered = std::max(FNumbered, first + nodes.size());
}

int TOXNTreeChildren::RowOf(const TOXNTreeNode& node) const {
  const size_t seen = node.FRowSeen;
  if (seen < FItems.size() && FItems[seen].get() == &node) return static_cast<int>(seen);
  // One move or insertion passed it since: one row off.
  for (const size_t row : {seen - 1, seen + 1})
    if (row < FItems.size() && FItems[row].get() == &node) {
      node.FRowSeen = row;
      return static_cast<int>(row);
    }
  // The rows before FNumbered know their rows, so a child not at its last seen row stands after them.
  for (size_t row = FNumbered; row < FItems.size(); ++row) {
    TOXNTreeNode& child = *FItems[row];
    child.FRowSeen = row;
    if (&child == &node) {
      FNumbered = row + 1;
      return static_cast<int>(row);
    }
  }
  // Not found: every row is now numbered, and the last seen row is returned unchanged.
  FNumbered = FItems.size();
  return static_cast<int>(seen);
}

}  // namespace kv::explorer
