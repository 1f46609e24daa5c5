// What a node needs of the layers above the engine: its open database (IDBTree) and the node set that
// made or holds it (IOXNNodeSet). The engine sees them only through these abstract operations; the
// node-set library implements them (its node cache, TBaseDBTree, derives from IDBTree; the node set
// implements IOXNNodeSet). BLOB contents come through IBlobFieldLoader (MemBuffer.h). Tests use small
// fakes.
#pragma once

#include <string>

#include "core/Guid.h"

namespace kv {

class OXNClass;
class TNode;
class IOXNNodeSet;

// The open database as the engine's objects see it.
class IDBTree {
 public:
  virtual ~IDBTree() = default;

  // The node with that ID from the cache, loading it when not cached; raises OXNNodeNotFoundException
  // when the database has no such node.
  virtual TNode* GetNode(const TGUID& id) = 0;
  // The same, for a child-list entry: loads the node.
  virtual TNode* LoadNode(const TGUID& id) = 0;
  virtual bool Exists(const TGUID& id) = 0;
  // The nearest ancestor of Node of that class; nullptr (or OXNException with ThrowException) when none.
  virtual TNode* GetParent(TNode& node, const OXNClass& parentClass, bool throwException) = 0;
  // This node's child section with that key and class, created when missing.
  virtual TNode* GetSectionNode(TNode& parent, const std::string& key, const OXNClass& sectionClass) = 0;
  // Moves ID from the old parent's child list to the new one's.
  virtual void SwapParents(const TGUID& id, const TGUID& oldParent, const TGUID& newParent) = 0;
  // The node set new nodes go to when none is named, and applying it.
  virtual IOXNNodeSet* DefaultNodeSet() = 0;
  virtual void ApplyUpdates(IOXNNodeSet& nodeSet, bool unlock) = 0;
};

// The node set as a node sees it.
class IOXNNodeSet {
 public:
  virtual ~IOXNNodeSet() = default;

  virtual IDBTree* Tree() = 0;
  // Registers a new node in the set and opens its edit.
  virtual void AddNew(TNode& node) = 0;
  virtual void NodeFieldChanged(TNode& node, const std::string& fieldName) = 0;
  virtual void NodeParentChanged(TNode& node) = 0;
  virtual void NodeReverted(TNode& node) = 0;
  virtual bool IsDataChainProducer() = 0;
  virtual void BeforeNodeChange(const TGUID& id) = 0;
  virtual void SendBeginEditToEditObservers(const TGUID& id) = 0;
  virtual void SendEndEditToEditObservers(const TGUID& id, bool canceled) = 0;
  // The node with that ID as the set sees it (its own copy when it holds one).
  virtual TNode* XGet(const TGUID& id) = 0;
  virtual TNode* RootNode() = 0;
  virtual IOXNNodeSet* InternalNodeSet() = 0;
};

}  // namespace kv
