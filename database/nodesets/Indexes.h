// Indexes of a node set: TIndex keeps the IDs of a node set's nodes in the order of a list of the node
// class's fields ("Rok:D; Miesiac:D; CreationDateTime:D") or in insertion order; TIndexes is the set's
// collection of them with the built-in "NodeOrderIndex". They stay current as nodes are added, deleted and
// changed, and serve the key searches and positions of the node set. Also here: TNodeClassList, the
// counted list of the classes of a set's nodes. The node set (NodeSet.h) reaches them, and they reach the
// node set, only through IIndexedNodeSet (IndexHost.h). GUI thread only; not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Guid.h"
#include "core/Object.h"
#include "engine/OXNTypes.h"
#include "nodesets/IndexHost.h"
#include "vx/VXAnsiStrings.h"

namespace kv {

class OXNClass;
class OXNClassInfo;
class OXNParams;
class TNode;
class TIndex;
class TIndexes;

namespace OXN {
// The item of a ";"-separated list starting at Pos, blanks trimmed; Pos moves past the ";" (or to the end).
std::string ExtractFieldName(std::string_view fields, size_t& pos);
}  // namespace OXN

// One field of an index.
struct TOrderField {
  std::string FieldName;
  int32_t FieldIndex = -1;  // position in the node set class's field definitions
  bool Descending = false;
  bool CaseInsensitive = false;
  bool IgnoreLocale = false;
  TFieldType FieldType = 0;
};
using TOrderFieldArray = std::vector<TOrderField>;
using TGUIDArray = std::vector<TGUID>;

// Parses a field list into Fields, taking each field's index and type from ClassInfo. "Name:CDL" options:
// C case-insensitive, D descending, L ignore locale (any letter case, other letters ignored). A field the
// class lacks, or fields without a class, raise OXNException naming IndexName and the field.
void ParseIndexFields(std::string_view indexName, std::string_view fields, const OXNClassInfo* classInfo,
                      TOrderFieldArray& result);

// The IDs of an index in their order, kept in blocks of at most kBlockMax IDs with the position of each
// block's first ID, so that inserting or deleting at a position moves one block's IDs and walks the block
// starts instead of shifting the whole array. A full rebuild hands over one contiguous array (Assign).
// Positional reads remember the last block used: a scan by position costs O(1) a step.
class TIndexNodeIDs {
 public:
  static constexpr int kBlockMax = 512;
  // Blocks Assign fills: room left for inserts before the first split.
  static constexpr int kBlockFill = kBlockMax * 3 / 4;
  // A block smaller than this merges with a neighbour when the two fit in one block.
  static constexpr int kBlockMin = kBlockMax / 4;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TGUID;
    using difference_type = std::ptrdiff_t;
    using pointer = const TGUID*;
    using reference = const TGUID&;

    const_iterator() = default;
    reference operator*() const { return (*FBlocks)[FBlock][FOffset]; }
    pointer operator->() const { return &**this; }
    const_iterator& operator++() {
      if (++FOffset == (*FBlocks)[FBlock].size()) {
        ++FBlock;
        FOffset = 0;
      }
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++*this;
      return was;
    }
    bool operator==(const const_iterator& other) const {
      return FBlock == other.FBlock && FOffset == other.FOffset;
    }
    bool operator!=(const const_iterator& other) const { return !(*this == other); }

   private:
    friend class TIndexNodeIDs;
    const_iterator(const std::vector<std::vector<TGUID>>* blocks, size_t block) : FBlocks(blocks), FBlock(block) {}
    const std::vector<std::vector<TGUID>>* FBlocks = nullptr;
    size_t FBlock = 0;
    size_t FOffset = 0;
  };

  int Count() const { return FCount; }
  size_t size() const { return static_cast<size_t>(FCount); }
  bool empty() const { return FCount == 0; }
  // REQUIRES: 0 <= Position < Count.
  const TGUID& operator[](int position) const {
    const size_t b = BlockOf(position);
    return FBlocks[b][static_cast<size_t>(position - FStarts[b])];
  }
  const_iterator begin() const { return const_iterator(&FBlocks, 0); }
  const_iterator end() const { return const_iterator(&FBlocks, FBlocks.size()); }

  // REQUIRES: 0 <= Position <= Count.
  void Insert(int position, const TGUID& id);
  // REQUIRES: 0 <= Position < Count.
  void Erase(int position);
  // Position of the last ID equal to ID, -1 when absent.
  int LastIndexOf(const TGUID& id) const;
  // The whole content, replaced by IDs in their order.
  void Assign(const std::vector<TGUID>& ids);
  std::vector<TGUID> ToArray() const;
  void Clear();
  int BlockCount() const { return static_cast<int>(FBlocks.size()); }
  // The number of IDs in each block, in order (for checks of the block upkeep).
  std::vector<int> BlockSizes() const;

 private:
  size_t BlockOf(int position) const;
  bool InBlock(size_t block, int position) const {
    return block < FBlocks.size() && position >= FStarts[block] &&
           position - FStarts[block] < static_cast<int>(FBlocks[block].size());
  }
  // Recomputes the starts of the blocks from Block on.
  void RestartFrom(size_t block);

  std::vector<std::vector<TGUID>> FBlocks;  // never an empty block
  std::vector<int> FStarts;                 // position of each block's first ID
  int FCount = 0;
  mutable size_t FCursor = 0;               // the block of the last positional read
};

class TIndex : public TObject {
 public:
  // Makes the index, registers it in the node set's indexes (which own it) and builds it. A field list
  // that cannot be parsed, or a unique index over duplicates, leaves nothing registered and raises.
  static TIndex& Create(IIndexedNodeSet& nodeSet, std::string name, std::string fields, bool unsorted,
                        bool unique);
  ~TIndex() override;
  TIndex(const TIndex&) = delete;
  TIndex& operator=(const TIndex&) = delete;

  const std::string& Name() const { return FName; }
  IIndexedNodeSet& Nodeset() const { return FNodeSet; }
  const std::string& IndexFields() const { return FIndexFields; }
  const TOrderFieldArray& IndexFieldList() const { return FIndexFieldList; }
  int FieldCount() const { return static_cast<int>(FIndexFieldList.size()); }
  // The IDs in index order: iterable, and by position (Nodes()[i] is NodeID(i)).
  const TIndexNodeIDs& Nodes() const { return FNodes; }
  int Count() const { return FNodes.Count(); }
  // REQUIRES: 0 <= Position < Count.
  const TGUID& NodeID(int position) const { return FNodes[position]; }
  // Position of ID in the array (searched from the end), -1 when absent.
  int IndexOfID(const TGUID& id) const;
  // The position NodeUpdated last found or gave ID, when ID still stands there; -1 otherwise (another ID
  // last, or the array changed under it). Lets a caller that follows the update skip its own search.
  int LastUpdatedPosition(const TGUID& id) const {
    const int position = FLastUpdatedPosition;
    return position >= 0 && position < Count() && FLastUpdatedID == id && FNodes[position] == id ? position : -1;
  }
  bool IsOrdered() const { return FOrdered; }
  bool IsSorted() const { return FSortedIndex; }
  bool IsUnique() const { return FUnique; }
  uint32_t LocaleID() const { return FLocaleID; }
  bool Enabled() const { return FEnabled; }
  // Enabling an index that is not ordered rebuilds it.
  void SetEnabled(bool value);
  void MarkDirty() { FOrdered = false; }

  void Clear();
  // The IDs of the node set's node list, in its order (not ordered yet).
  void LoadAll();
  // Sorted indexes only: sorts and marks ordered; a unique index with equal neighbours then raises
  // "TIndex.ReSort: duplicates found." (the array stays sorted and ordered).
  void ReSort();
  // LoadAll and ReSort; an unsorted or empty index is then ordered as well. For the node set's current
  // index the node set is resynchronised and, unless DoNotSendRefreshToDataLinks, its data links refreshed.
  void Rebuild(bool doNotSendRefreshToDataLinks = false);

  // Key: one value per index field, named by the field names. Returns the last comparison result (0 on a
  // match); Index receives the position found (the insertion point when there is no match), Found
  // whether a node matched (or, with Nearest, a greater node or one starting with the key's text).
  // Bisection only on an ordered sorted index of more than 20 nodes, else a linear scan.
  int Search(const OXNParams& key, bool nearest, int& index, bool& found);
  // The same with the key built from Node (MakeParams).
  int Search(TNode& node, bool nearest, int& index, bool& found);
  // Adds Node's value of every index field to Params under the field's name.
  void MakeParams(const TNode& node, OXNParams& params) const;
  bool IsCompatibile(const OXNParams& params) const;
  bool HaveField(std::string_view fieldName) const;
  // REQUIRES: 0 <= Position < FieldCount.
  const std::string& GetFieldName(int position) const;
  TFieldType GetFieldType(int position) const;

  // 1 when the key is greater than Node, -1 when smaller, 0 when equal (descending fields negated).
  int CompareRecords(const OXNParams& key, const TNode& node, bool prefix) const;
  int CompareRecords(const TNode& key, const TNode& node, bool prefix) const;
  // The nodes at two positions ("TIndex.CompareNodes: index out of bouns.").
  int CompareNodes(int position1, int position2);
  // Key compared with Node by the key's own values and names, with no index field list.
  int CompareNodesWithoutIndex(const OXNParams& key, const TNode& node, bool prefix, bool caseInsensitive) const;

  // Upkeep; each returns whether the array changed. A disabled index only loses its ordered mark. A node
  // goes before the first node not below it, compared in full (a prefix match would misplace "Kowal" after
  // "Kowalski" when a later field decides); an updated node moves only when it is out of order with a
  // neighbour. Each costs O(log n) comparisons on an ordered index above 20 nodes plus one block's shift.
  // NodeDeleted and NodeUpdated find the node's position by bisection on the first field's value the
  // index placed it by (a number, date or node reference; the node itself may show its new value by
  // then), and by a scan where that value is not known (a text first field, an index out of order).
  bool NodeAdded(TNode& node);
  bool NodeDeleted(const TNode& node);
  bool NodeUpdated(TNode& node);

  // Inserts ID before Position ("TIndex.InsertID: indeks poza zakresem." past the end).
  void InsertID(int position, const TGUID& id);

 private:
  friend class TIndexes;
  TIndex(IIndexedNodeSet& nodeSet, std::string name, std::string fields, bool unsorted, bool unique);

  // How the index fields are read from the nodes of one class, found once per class: whether the class
  // has each field at its index position (by name or storage key, with the field's type), and for a text
  // field held in a plain member, that member's offset, so that comparisons read it without a copy.
  struct TFieldAccess {
    bool Present = false;
    ptrdiff_t TextOffset = -1;
  };
  struct TClassAccess {
    const OXNClassInfo* ClassInfo = nullptr;
    std::vector<TFieldAccess> Fields;  // one per index field
  };
  const TClassAccess& AccessFor(const TNode& node) const;

  // LoadAll, with the nodes loaded in Nodes.
  void LoadNodes(std::vector<TNode*>& nodes);
  // Sorts the array to the order of Nodes, the nodes of its IDs in array order (see ReSort).
  void SortNodes(const std::vector<TNode*>& nodes);
  // Where Node goes in the ordered array: before the first node not below it.
  int InsertionPoint(const TNode& node);
  void DeleteAt(int position);
  class TPlacedKeys;
  // The placed keys, the deferred ones of the last sort taken in; nullptr when the index keeps none.
  TPlacedKeys* PlacedKeys();
  // The position of ID: by bisection on its placed key while the index is ordered, else by IndexOfID.
  int PlacedPosition(const TGUID& id);
  // Node's first-field value is its placed key from now on (forgotten when the node lacks the field).
  void KeepPlacedKey(const TNode& node);
  // Node's first-field value in the placed keys' form (Bytes: a TPlacedKeys::TKey); false when the index
  // keeps no placed keys or the node lacks the field.
  bool FirstFieldKey(const TNode& node, uint64_t (&bytes)[2]);

  std::string FName;
  TIndexNodeIDs FNodes;
  IIndexedNodeSet& FNodeSet;
  std::string FIndexFields;
  TOrderFieldArray FIndexFieldList;
  bool FOrdered = false;
  bool FSortedIndex = true;
  bool FUnique = false;
  bool FEnabled = true;
  uint32_t FLocaleID = 0;
  // Per class seen (classes are few, so a list), each at a fixed address. Class entries outlive node sets.
  mutable std::vector<std::unique_ptr<TClassAccess>> FClassAccess;
  mutable const TClassAccess* FLastAccess = nullptr;
  // The first field's value each ID was placed by (the placed keys), kept by a sorted index whose first
  // field is a number, a date or a node reference; nullptr for any other index. Filled by a sort, kept by
  // the upkeep, emptied with the array.
  std::unique_ptr<TPlacedKeys> FPlacedKeys;
  // What NodeUpdated last found or placed (LastUpdatedPosition checks it against the array).
  TGUID FLastUpdatedID{};
  int FLastUpdatedPosition = -1;
};

class TIndexes {
 public:
  static constexpr const char* kNodeOrderIndexName = "NodeOrderIndex";

  // Makes the node-order index. REQUIRES: the node set's LocaleID and NodeListCount answer already.
  explicit TIndexes(IIndexedNodeSet& nodeSet);
  ~TIndexes();
  TIndexes(const TIndexes&) = delete;
  TIndexes& operator=(const TIndexes&) = delete;

  TIndex& NodeOrderIndex() const { return *FNodeOrderIndex; }
  int Count() const { return FIndexes.Count(); }
  TIndex* GetIndex(int ordinal) const;
  TIndex* Get(std::string_view indexName) const;
  TIndex* GetByFieldNames(std::string_view fieldNames) const;
  TIndex* GetByParams(const OXNParams& params) const;

  void Add(std::unique_ptr<TIndex> index);
  // The index leaves the list and goes to the caller (nullptr for the node-order index or an index not
  // here); a current index is first replaced by the node-order index.
  std::unique_ptr<TIndex> DeleteIndex(TIndex* index);
  std::unique_ptr<TIndex> Delete(std::string_view indexName);
  // From the last to the first: every index is emptied; sorted ones are freed and leave the list.
  void Clear();
  void Empty(std::string_view indexName);
  void EmptyAll();
  void ReBuild(std::string_view indexName);
  void ReBuildAll(bool doNotSendRefreshToDataLinks = false);
  void MarkAllDirty();
  // Whether every index is unsorted or disabled: an updated node then moves in none of them, and updating
  // any number of nodes only marks every index out of order (MarkAllDirty).
  bool KeepsNoOrder() const;
  void DisableAll();
  void EnableAll();

  void NodeAdded(TNode& node);
  void NodeDeleted(const TNode& node);
  // Only the indexes holding FieldName (every index when it is empty).
  void NodeUpdated(TNode& node, std::string_view fieldName);

  // The ID of the first match (the first compatible index, or a scan of the current one), empty when none.
  TGUID Search(const OXNParams& key, bool nearest, bool caseInsensitive);
  // The position of the first match in Index, the index used (the current one), -1 when none.
  int SearchIndex(const OXNParams& key, TIndex*& index, bool nearest);
  int SearchIndex(TNode& node, TIndex*& index, bool nearest);

 private:
  TIndex& Current() const;
  bool IsCurrent(const TIndex& index) const { return &Current() == &index; }
  void CurrentIndexChanged();
  // Position of the first match by a scan of Index without its field list, -1 when none.
  int ScanWithoutIndex(TIndex& index, const OXNParams& key, bool nearest, bool caseInsensitive);
  int PositionOf(const TIndex* index) const;

  IIndexedNodeSet& FNodeSet;
  TIndex* FNodeOrderIndex;
  TVXAnsiStringList FIndexes{true};  // name -> TIndex; the list owns the indexes
};

// The classes of a node set's nodes, each with the number of its nodes added and not yet removed.
class TNodeClassList {
 public:
  TNodeClassList() {
    FClasses.reserve(4);
    FCounts.reserve(4);
  }

  void AddClass(const OXNClass& nodeClass);
  // Decrements the class's count; the class leaves the list with its last node. An absent class: nothing.
  void RemoveClass(const OXNClass& nodeClass);
  void RemoveClass(std::string_view className);
  bool Exists(const OXNClass& nodeClass) const;
  bool Exists(std::string_view className) const { return GetClassIndex(className) >= 0; }
  const OXNClass* GetClass(std::string_view className) const;
  // Class names compared exactly; -1 when absent.
  int GetClassIndex(std::string_view className) const;
  int Count() const { return static_cast<int>(FClasses.size()); }
  // REQUIRES: 0 <= Position < Count.
  const OXNClass& Classes(int position) const { return *FClasses[static_cast<size_t>(position)]; }
  int Counts(int position) const { return FCounts[static_cast<size_t>(position)]; }
  void Clear();

 private:
  void RemoveAt(int position);
  std::vector<const OXNClass*> FClasses;
  std::vector<int> FCounts;
};

}  // namespace kv
