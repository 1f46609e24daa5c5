// The drag-and-drop rules of the database tree view (OXNDropPolicy.h).
#include "explorer/core/OXNDropPolicy.h"

#include <algorithm>

#include "explorer/core/OXNControls.h"
#include "explorer/core/OXNTreeCore.h"

namespace kv::explorer {

// Only a node backed by the database and with a level that has DragAllowed can be dragged, so a
// node with no level is never draggable; CanDrop depends on this check before it dereferences the
// dragged node's level.
bool TOXNDropPolicy::CanDrag(const TOXNTreeNode& node) {
  return node.DBNode && node.Template != nullptr && node.Template->DragAllowed();
}

bool TOXNDropPolicy::TemplateAllows(const OXNTreeTmpl& source, const OXNTreeTmpl& target) {
  if (!target.DropAllowed()) return false;
  // The two levels are compared as the same object, not by name, so a node of a self-nested level
  // may go under another node of that same level.
  if (&source == &target && source.IsSubTree()) return true;
  const std::vector<std::string>& names = target.DropTemplates();
  // The second rule is a name match: Source's name appears in Target's DropTemplates list.
  if (std::find(names.begin(), names.end(), source.Name()) != names.end()) return true;
  const OXNTreeTmpl* parent = source.ParentLevel();
  // The last rule fails for a level that has no parent level, even when it has
  // DropOnParentsTemplate.
  return source.DropOnParentsTemplate() && parent != nullptr && parent->Name() == target.Name();
}

bool TOXNDropPolicy::PositionAllows(const TOXNTreeNode& dragged, const TOXNTreeNode& target) {
  // The drop is refused on the node itself, on its current parent (nothing would move) and on any
  // node it contains (the node would end up below itself).
  if (&dragged == &target || dragged.Parent == &target || dragged.Contains(&target)) return false;
  const std::string& constraint = dragged.Template != nullptr ? dragged.Template->DropConstraintTemplate()
                                                              : std::string();
  if (constraint.empty()) return true;
  // The nodes on the way from Target up to the common ancestor and down to Dragged's parent, both ends out.
  const TOXNTreeNode* from = dragged.Parent;
  const auto levelOk = [&constraint](const TOXNTreeNode* node) {
    return node->Template != nullptr && node->Template->Name() == constraint;
  };
  // The walk goes up from Target to the first node that contains Dragged's parent; if the two
  // nodes are in different trees, the walk ends at null and the drop is refused.
  const TOXNTreeNode* common = &target;
  while (common != nullptr && !common->Contains(from)) common = common->Parent;
  if (common == nullptr) return false;
  if (common != &target)
    for (const TOXNTreeNode* node = target.Parent; node != common; node = node->Parent)
      if (!levelOk(node)) return false;
  if (common != from)
    for (const TOXNTreeNode* node = from->Parent; node != common; node = node->Parent)
      if (!levelOk(node)) return false;
  // For example, with constraint "Folder", Dragged under A/B and Target A/C/D, the common node is
  // A. C must be a Folder, the B side has no nodes between, and A must be the root or a Folder.
  return common == &target || common == from || common->IsRoot() || levelOk(common);
}

bool TOXNDropPolicy::CanDrop(const TOXNTreeNode& dragged, const TOXNTreeNode& target) {
  // The cheapest check runs first, and CanDrag makes sure the dragged node's level is non-null
  // before TemplateAllows dereferences it.
  return CanDrag(dragged) && target.Template != nullptr && TemplateAllows(*dragged.Template, *target.Template) &&
         PositionAllows(dragged, target);
}

TOXNDropEffect TOXNDropPolicy::Effect(const OXNTreeTmpl& source, bool shift, bool ctrl) {
  int effect = source.DefaultDropEffect();
  // If Shift and Ctrl are both held and both effects are allowed, Shift (move) wins.
  if (shift && (source.AllowedDropEffects() & 2) != 0)
    effect = 2;
  else if (ctrl && (source.AllowedDropEffects() & 1) != 0)
    effect = 1;
  // For example, a default of 2 with Ctrl held and bit 1 allowed gives 1, which becomes None. Only
  // 2 becomes Move.
  return effect == 2 ? TOXNDropEffect::Move : TOXNDropEffect::None;
}

bool TOXNDropPolicy::Drop(TOXNTreeCore& core, TOXNTreeNode& dragged, TOXNTreeNode& target, TOXNDropEffect effect) {
  // The rules are checked again here, so Drop refuses on its own, whatever the caller checked
  // before.
  if (effect != TOXNDropEffect::Move || !CanDrop(dragged, target)) return false;
  TNodeSet* destination = target.IsSubTree ? target.NodeSet : target.ChildrenNodeSet;
  if (destination == nullptr || dragged.NodeSet == nullptr) return false;
  // The dragged node's own set is the source. Only its single ID moves, with Target's node as the
  // new parent.
  core.MoveNodes(dragged.NodeSet, destination, {dragged.NodeID}, target.NodeID, true);
  return true;
}

}  // namespace kv::explorer
