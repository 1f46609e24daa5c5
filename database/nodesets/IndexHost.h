// IIndexedNodeSet: what the indexes of a node set (Indexes.h) need of their set. TNodeSet implements it;
// the index tests use a fake. Kept apart from Indexes.h so that the node set's header names it without
// the indexes themselves.
#pragma once

#include <cstdint>

#include "core/Guid.h"

namespace kv {

class OXNClassInfo;
class TIndex;
class TIndexes;
class TNode;

// What an index needs of its node set. The node set implements it; tests use a fake.
class IIndexedNodeSet {
 public:
  virtual ~IIndexedNodeSet() = default;

  // The held node with that ID. The set raises its own error for an ID it does not hold.
  virtual TNode& GetIndexedNode(const TGUID& id) = 0;
  // The node list indexes are loaded from (the set's visible nodes), in its order.
  virtual int NodeListCount() = 0;
  virtual TNode& NodeListItem(int position) = 0;
  // The class whose field definitions index fields are looked up in; nullptr when the set has none.
  virtual const OXNClassInfo* IndexClassInfo() = 0;
  // The locale of string comparison: the tree's.
  virtual uint32_t LocaleID() = 0;

  virtual TIndexes& Indexes() = 0;
  // The current index; nullptr stands for the node-order index.
  virtual TIndex* CurIndex() = 0;
  // The node set's CurIndex writer (marks, resynchronises and sends the index-changed refresh itself).
  virtual void SetCurIndex(TIndex* index) = 0;
  // The current index's content or order changed: the current position is looked up again on next read.
  virtual void MarkForResync() = 0;
  virtual void SynchronizeCurrentNode() = 0;
  // The data sets attached to the node set resynchronise; the data links get the refresh of a changed
  // index (rrIndexChanged).
  virtual void ResyncDataSets() = 0;
  virtual void SendIndexChangedRefresh() = 0;
};

}  // namespace kv
