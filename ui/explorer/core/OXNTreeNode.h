// The database tree view's tree nodes (TOXNTreeNode) and the children list each of them owns
// (TOXNTreeChildren). The tree core (OXNTreeCore.h) builds and changes the tree; the Qt model, the history,
// the commands and the windows read it. A node's row is found when asked (TOXNTreeNode::Row), so a move, an
// insertion or a removal among 10,000 rows never numbers the rows it shifts. GUI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Guid.h"
#include "core/Registration.h"
#include "nodesets/WorkSpaceHost.h"

namespace kv {

class TNodeSet;

namespace explorer {

class OXNTreeTmpl;
struct TOXNTreeNode;

// The children of a tree node in row order; the list owns them. It holds the children's addresses in one
// array, so a move or an insertion shifts addresses (one memory move) and touches no node. Rows are found
// when asked (RowOf): the row a child was last seen at, when it still holds the child; else the rows from
// the first one a change may have shifted are numbered again up to the child (a child one row off, passed
// by one move or insertion, is found next to its last seen row first). The reading interface is the
// one of a vector of std::unique_ptr (size, [], at, front, back, iteration both ways; an element has get, ->
// and *).
class TOXNTreeChildren {
 public:
  // One element as readers see it: the child's address with std::unique_ptr's reading interface.
  class TChild {
   public:
    TChild() = default;
    explicit TChild(TOXNTreeNode* node) : FNode(node) {}
    TOXNTreeNode* get() const { return FNode; }
    TOXNTreeNode* operator->() const { return FNode; }
    TOXNTreeNode& operator*() const { return *FNode; }
    explicit operator bool() const { return FNode != nullptr; }

   private:
    TOXNTreeNode* FNode;
  };
  using const_iterator = std::vector<TChild>::const_iterator;
  using const_reverse_iterator = std::vector<TChild>::const_reverse_iterator;

  TOXNTreeChildren() = default;
  ~TOXNTreeChildren();
  TOXNTreeChildren(const TOXNTreeChildren&) = delete;
  TOXNTreeChildren& operator=(const TOXNTreeChildren&) = delete;

  size_t size() const { return FItems.size(); }
  bool empty() const { return FItems.empty(); }
  const TChild& operator[](size_t row) const { return FItems[row]; }
  const TChild& at(size_t row) const { return FItems.at(row); }
  const TChild& front() const { return FItems.front(); }
  const TChild& back() const { return FItems.back(); }
  const_iterator begin() const { return FItems.begin(); }
  const_iterator end() const { return FItems.end(); }
  const_reverse_iterator rbegin() const { return FItems.rbegin(); }
  const_reverse_iterator rend() const { return FItems.rend(); }

  // Adds Node as the last child.
  void push_back(std::unique_ptr<TOXNTreeNode> node);
  // Frees every child (first to last).
  void clear();
  // Adds Node at Row (0..size()); the node added.
  TOXNTreeNode& Insert(size_t row, std::unique_ptr<TOXNTreeNode> node);
  // Adds Nodes after the last child, in their order.
  void Append(std::vector<std::unique_ptr<TOXNTreeNode>> nodes);
  // Takes rows First..Last out and hands them over in row order. REQUIRES: First <= Last < size().
  std::vector<std::unique_ptr<TOXNTreeNode>> Take(size_t first, size_t last);
  // Moves the child at From so that it ends at To; the rows between shift by one. REQUIRES: both < size().
  void Move(size_t from, size_t to);
  // Puts the children from row First on into the order of Nodes, which holds each of them once.
  void Reorder(size_t first, const std::vector<TOXNTreeNode*>& nodes);
  // The row of Node. REQUIRES: Node is one of the children (for another node: the row it was last seen at).
  int RowOf(const TOXNTreeNode& node) const;

 private:
  // A change of the list at Row: the rows from there on may hold other children than their numbers say.
  void Shifted(size_t row) {
    if (FNumbered > row) FNumbered = row;
  }

  std::vector<TChild> FItems;
  // Every child before this row knows its row (its last seen row is its row).
  mutable size_t FNumbered = 0;
};

// One tree node: the data the view keeps per node (the tree data record) with the node's place in the tree.
// The invisible root is one too: SingleNode, no template, its ChildrenNodeSet the root level's set.
struct TOXNTreeNode {
  TOXNTreeNode() = default;
  TOXNTreeNode(const TOXNTreeNode&) = delete;
  TOXNTreeNode& operator=(const TOXNTreeNode&) = delete;

  TNodeSet* NodeSet = nullptr;          // the set holding the shown database node
  TNodeSet* ChildrenNodeSet = nullptr;  // the set whose nodes are this node's children
  OXNTreeTmpl* Template = nullptr;      // the node's level
  OXNTreeTmpl* ChildrenNodeSetTemplate = nullptr;  // the level ChildrenNodeSet fills
  TGUID NodeID;                         // the shown database node; empty for a fixed caption
  bool SingleNode = false;              // a one-node level
  bool DBNode = false;                  // shows a database node
  bool IsSubTree = false;               // the level nests itself
  bool ChildrenAdded = false;           // the children were loaded
  bool HasChildren = false;             // shows an expand button
  bool Expanded = false;                // the view shows its children (the view reports it)
  bool WorkSpaceChildrenNodeSet = false;  // ChildrenNodeSet is the workspace's (never freed by the tree)
  TWorkSpaceRef WorkSpace;              // the workspace bound to the node, holding one reference
  TRegistration WorkSpaceObserver;      // the tree as observer of a database or server workspace
  uint32_t Cookie = 0;                  // the observer data that workspace hands back

  TOXNTreeNode* Parent = nullptr;
  TOXNTreeChildren Children;
  // The position among the parent's children (0 for the root).
  int Row() const { return Parent != nullptr ? Parent->Children.RowOf(*this) : 0; }

  // The sets this node made: its one-node set and its children set; and its registrations as their observer.
  std::unique_ptr<TNodeSet> OwnNodeSet, OwnChildrenNodeSet;
  TRegistration NodeSetObserver, ChildrenNodeSetObserver;

  bool IsRoot() const { return Parent == nullptr; }
  // This node or one below it is Other.
  bool Contains(const TOXNTreeNode* other) const;

 private:
  friend class TOXNTreeChildren;
  // The row the parent's children list last saw this node at.
  mutable size_t FRowSeen = 0;
};

}  // namespace explorer
}  // namespace kv
