// The drag-and-drop rules of the database tree view (TOXNDropPolicy): which nodes may be dragged, which
// level takes which, where a node may land, the drop effect of the keys held, and the drop itself (the
// source set moves the nodes into the target's set). The Qt widget (explorer/OXNStringTree.h) asks it on
// every drag event. A drop only ever moves: a copy is refused. No Qt.
#pragma once

#include <vector>

#include "core/Guid.h"

namespace kv::explorer {

class OXNTreeTmpl;
class TOXNTreeCore;
struct TOXNTreeNode;

// The effect of a drop, as the templates' AllowedDropEffects / DefaultDropEffect count it.
enum class TOXNDropEffect { None = 0, Copy = 1, Move = 2 };

class TOXNDropPolicy {
 public:
  // A tree node may be dragged when it shows a database node and its level has DragAllowed.
  static bool CanDrag(const TOXNTreeNode& node);
  // A node of level Source may be dropped on a node of level Target: Target has DropAllowed, and Source
  // and Target are the same self-nested level, or Target's DropTemplates names Source, or Source has
  // DropOnParentsTemplate and its parent level is named as Target.
  static bool TemplateAllows(const OXNTreeTmpl& source, const OXNTreeTmpl& target);
  // Dragged may land on Target: not on itself, its current parent or a node below it; with the dragged
  // level's DropConstraintTemplate, every node between Dragged's parent and Target (both left out) is of a
  // level of that name.
  static bool PositionAllows(const TOXNTreeNode& dragged, const TOXNTreeNode& target);
  // Whether a drag of Dragged may be accepted over Target (all three rules above; both nodes have levels).
  static bool CanDrop(const TOXNTreeNode& dragged, const TOXNTreeNode& target);
  // The effect of a drop of level Source's nodes: Shift with move allowed: move; Ctrl with copy allowed:
  // copy; else the level's default effect. The tree moves nodes and never copies them, so a copy (Ctrl,
  // or a level whose default is copy) is refused: None.
  static TOXNDropEffect Effect(const OXNTreeTmpl& source, bool shift, bool ctrl);
  // Drops Dragged on Target with Effect: the destination is Target's own set for a self-nested node, else
  // its children set; the dragged node's set moves it under Target's node (applied at once without the
  // tree's transactions). False (nothing moved) when the effect is not a move or the rules refuse it.
  static bool Drop(TOXNTreeCore& core, TOXNTreeNode& dragged, TOXNTreeNode& target, TOXNDropEffect effect);
};

}  // namespace kv::explorer
