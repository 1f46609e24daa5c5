// The node set's current node, navigation, indexes, keyed search, look-ups by value and by key, the
// orderings used by tree views, and the field definitions of the set's class, which its filters bind
// (NodeSetFilters.h).
#include <algorithm>
#include <unordered_map>

#include "core/Text.h"
#include "engine/Engine.h"
#include "engine/OXNClassInfo.h"
#include "engine/OXNExcept.h"
#include "engine/OXNParams.h"
#include "engine/Node.h"
#include "engine/ObjectPool.h"
#include "nodesets/DBTree.h"
#include "nodesets/Indexes.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetFilters.h"
#include "nodesets/NodeSetMasterDetail.h"
#include "nodesets/NodeSetNotifier.h"

namespace kv {

namespace {
// Below this many IDs a sort looks each position up in the index instead of mapping the whole index.
constexpr size_t kSortMapThreshold = 8;
}  // namespace

// ---- indexes ---------------------------------------------------------------------------------------------------

TIndexes& TNodeSet::Indexes() {
  // The index collection is created on first use and lives as long as the set, so every index
  // accessor below can call this without checking for it first.
  if (!FIndexes) FIndexes = std::make_unique<TIndexes>(*this);
  return *FIndexes;
}

// Without a tree the locale is 0.
uint32_t TNodeSet::LocaleID() { return FTree ? FTree->LocaleID() : 0; }

// Null until the filters can bind field definitions, so indexes cannot resolve fields of a class
// the set does not yet have.
const OXNClassInfo* TNodeSet::IndexClassInfo() { return FFilters->BindFieldDefs() ? FFilters->ClassInfo() : nullptr; }

void TNodeSet::ResyncDataSets() {
  // Nothing that keeps a position of its own attaches to a node set: the set's own position, resynchronised by
  // the index, is all there is.
}

void TNodeSet::SendIndexChangedRefresh() { SendRefresh(rrIndexChanged); }

void TNodeSet::IndexAdd(TNode* node) { Indexes().NodeAdded(*node); }

void TNodeSet::IndexRemove(TNode* node) { Indexes().NodeDeleted(*node); }

void TNodeSet::IndexesRebuild() { Indexes().ReBuildAll(); }

void TNodeSet::IndexUpdate(TNode* node, const std::string& fieldName) { Indexes().NodeUpdated(*node, fieldName); }

void TNodeSet::SetCurIndex(TIndex* index) {
  // The node-order index is stored as null, so Ordered() is true only for another index and
  // IndexName() is empty for node order.
  if (index == &Indexes().NodeOrderIndex()) index = nullptr;
  if (index == FCurIndex) return;
  FCurIndex = index;
  // Forces SynchronizeCurrentNode to find the current node's position again in the new index;
  // without this the old position would be kept and read against a different order.
  FResync = true;
  SynchronizeCurrentNode();
  SendRefresh(rrIndexChanged);
}

std::string TNodeSet::IndexName() { return FCurIndex ? FCurIndex->Name() : std::string(); }

void TNodeSet::SetIndexName(const std::string& name) {
  if (name.empty()) {
    SetCurIndex(nullptr);
    return;
  }
  // An unknown name leaves the current index unchanged rather than falling back to node order.
  if (TIndex* index = Indexes().Get(name)) SetCurIndex(index);
}

TIndex& TNodeSet::NodeOrderIndex() { return Indexes().NodeOrderIndex(); }

bool TNodeSet::Ordered() { return FCurIndex != nullptr; }

TIndex* TNodeSet::GetIndex(const std::string& name) { return Indexes().Get(name); }

TIndex* TNodeSet::GetIndex(int ordinal) { return Indexes().GetIndex(ordinal); }

TIndex* TNodeSet::GetIndexByFieldNames(const std::string& fieldNames) { return Indexes().GetByFieldNames(fieldNames); }

void TNodeSet::DeleteIndex(const std::string& name) { Indexes().Delete(name); }

void TNodeSet::DeleteIndex(TIndex* index) { Indexes().DeleteIndex(index); }

void TNodeSet::DeleteAllIndexes() {
  TIndexes& indexes = Indexes();
  // Walks backwards so that deleting ordinal i does not shift the ordinals still to be visited.
  for (int i = indexes.Count() - 1; i >= 0; --i) indexes.DeleteIndex(indexes.GetIndex(i));
}

void TNodeSet::DisableIndexes() {
  Indexes().DisableAll();
  // Auto flush is turned off with the indexes, so Send delivers nothing unless it is forced;
  // EnableIndexes turns both back on.
  FNotifier->SetAutoFlush(false);
}

void TNodeSet::EnableIndexes() {
  Indexes().EnableAll();
  FNotifier->SetAutoFlush(true);
}

// The deleter of FSearchKey: the params object goes back to the pool it came from rather than
// being deleted.
void TNodeSet::TParamsGiveBack::operator()(OXNParams* params) const { ParamsPool().Release(params); }

OXNParams& TNodeSet::SearchKey() {
  // Taken from the pool on first use and reused by every later Find that passes no key.
  if (!FSearchKey) FSearchKey.reset(ParamsPool().Get("TNodeSet.SearchKey"));
  return *FSearchKey;
}

TNode* TNodeSet::Find(const OXNParams* key, bool nearest, bool caseInsensitive) {
  if (!key) key = FSearchKey.get();
  // Both a missing key and a key with no values are refused, so a search always has at least one
  // value to compare.
  if (!key || key->Count() == 0) throw OXNException("TNodeSet.Find: set the key first.");
  const TGUID id = Indexes().Search(*key, nearest, caseInsensitive);
  // The index reports "not found" as an empty ID, which becomes nullptr here.
  return id.IsEmpty() ? nullptr : Get(id);
}

// ---- current node --------------------------------------------------------------------------------------------

void TNodeSet::SynchronizeCurrentNode() {
  TIndex& index = FCurIndex ? *FCurIndex : Indexes().NodeOrderIndex();
  // Skips the work when nothing forced a resync and either the cached position already refers to
  // this index or there is no current node to place.
  if (!FResync && (FCurNodeIndex == &index || FCurNodeID.IsEmpty())) return;
  FResync = false;
  FCurNodeIndex = &index;
  if (FCurNodeID.IsEmpty()) {
    FCurNode = -1;
    return;
  }
  // One node added or removed shifts the current node by at most one place: try there before searching.
  int position = -1;
  // Example: the current node was at 5 and one node was inserted before it, so it now sits at 6
  // and the second probe finds it without a full IndexOfID search.
  for (int probe : {FCurNode, FCurNode + 1, FCurNode - 1})
    if (probe >= 0 && probe < index.Count() && index.NodeID(probe) == FCurNodeID) {
      position = probe;
      break;
    }
  if (position < 0) position = index.IndexOfID(FCurNodeID);
  FCurNode = position;
  // The current node is no longer in the index: the current node is cleared and listeners are
  // told, so details and data links do not keep a vanished node.
  if (position < 0) {
    FCurNodeID = TGUID{};
    NotifyCurrentNodeChanged();
  }
}

TNode* TNodeSet::CurrentNode() {
  SynchronizeCurrentNode();
  // Synchronising first means FCurNode matches the current index before GetNodes reads it.
  return FCurNodeID.IsEmpty() ? nullptr : GetNodes(FCurNode);
}

int TNodeSet::CurrentNodeIndex() {
  SynchronizeCurrentNode();
  return FCurNodeID.IsEmpty() ? -1 : FCurNode;
}

TNode* TNodeSet::GetNodes(int index) {
  TIndex& current = FCurIndex ? *FCurIndex : Indexes().NodeOrderIndex();
  // Checks against both the set's count and the current index's count, because the two can differ
  // while an index is being rebuilt or disabled.
  if (index < 0 || index >= Count() || index >= current.Count())
    throw OXNNodeSetException("TNodeSet.GetNodes: indeks poza zakresem.");
  return Get(current.NodeID(index));
}

void TNodeSet::NotifyCurrentNodeChanged() {
  // FPrevCurNode holds the last ID that was announced, so repeated moves to the same node, or
  // repeated clearing, produce one notice.
  if (FCurNodeID == FPrevCurNode) return;
  FPrevCurNode = FCurNodeID;
  // Data links hear first, then detail sets reload or refilter from the new current node, and then
  // the user callback runs.
  DataLinksCurrentNodeChanged();
  FMasterDetail->SendNodeChangeToDetailNodeSets();
  if (FOnCurrentNodeChanged) FOnCurrentNodeChanged(*this);
}

void TNodeSet::MoveFirst() {
  TIndex& index = FCurIndex ? *FCurIndex : Indexes().NodeOrderIndex();
  FCurNodeIndex = &index;
  FResync = false;
  FCurNode = 0;
  // On an empty index the position is 0 but the ID is empty, so CurrentNode() returns nullptr.
  FCurNodeID = index.Count() > 0 ? index.NodeID(0) : TGUID{};
  NotifyCurrentNodeChanged();
}

void TNodeSet::MoveLast() {
  TIndex& index = FCurIndex ? *FCurIndex : Indexes().NodeOrderIndex();
  FCurNodeIndex = &index;
  FResync = false;
  // On an empty index this gives -1 and an empty ID.
  FCurNode = index.Count() - 1;
  FCurNodeID = index.Count() > 0 ? index.NodeID(FCurNode) : TGUID{};
  NotifyCurrentNodeChanged();
}

void TNodeSet::MoveNext() {
  // Raw position check before syncing: without a current position there is nothing to step from.
  if (FCurNode < 0) throw OXNException("TNodeSet.MoveNext: current node not set.");
  SynchronizeCurrentNode();
  if (FCurNodeID.IsEmpty()) return;
  TIndex& index = *FCurNodeIndex;
  ++FCurNode;
  // Stepping past the last node clears the ID and leaves FCurNode at Count(). A further MoveNext
  // then returns early at the empty-ID check.
  FCurNodeID = FCurNode < index.Count() ? index.NodeID(FCurNode) : TGUID{};
  NotifyCurrentNodeChanged();
}

void TNodeSet::MovePrev() {
  if (FCurNode < 0) throw OXNException("TNodeSet.MovePrev: current node not set.");
  SynchronizeCurrentNode();
  if (FCurNodeID.IsEmpty()) return;
  TIndex& index = *FCurNodeIndex;
  --FCurNode;
  // Stepping before the first node leaves FCurNode at -1 with an empty ID. A further MovePrev then
  // reaches the throw at the top.
  FCurNodeID = FCurNode >= 0 && FCurNode < index.Count() ? index.NodeID(FCurNode) : TGUID{};
  NotifyCurrentNodeChanged();
}

void TNodeSet::Move(const TGUID& nodeID) {
  // Moving to the node that is already current is a no-op and sends no notice.
  if (nodeID == FCurNodeID) return;
  TIndex& index = FCurIndex ? *FCurIndex : Indexes().NodeOrderIndex();
  const int position = nodeID.IsEmpty() ? -1 : index.IndexOfID(nodeID);
  // An empty ID and an ID not in the current index are both refused, so Move never clears the
  // current node.
  if (position < 0) throw OXNException("TNodeSet.Move: node not found.");
  FCurNodeIndex = &index;
  FResync = false;
  FCurNode = position;
  FCurNodeID = nodeID;
  NotifyCurrentNodeChanged();
}

namespace {
// The node at Position of the visible list, nullptr without a current node or past its ends.
TNode* VisibleAt(const std::vector<TNode*>& nodes, const TGUID& current, int position) {
  if (current.IsEmpty() || position < 0 || position >= static_cast<int>(nodes.size())) return nullptr;
  return nodes[static_cast<size_t>(position)];
}
}  // namespace

TNode* TNodeSet::GetFirst() {
  MoveFirst();
  // Returns null once the move has cleared the current node or left the position outside the
  // visible list.
  return VisibleAt(FNodes, FCurNodeID, FCurNode);
}

TNode* TNodeSet::GetNext() {
  MoveNext();
  return VisibleAt(FNodes, FCurNodeID, FCurNode);
}

TNode* TNodeSet::GetPrev() {
  MovePrev();
  return VisibleAt(FNodes, FCurNodeID, FCurNode);
}

TNode* TNodeSet::GetLast() {
  MoveLast();
  return VisibleAt(FNodes, FCurNodeID, FCurNode);
}

int TNodeSet::GetNodeIndex(const TNode* node) { return node ? GetNodeIndex(node->ID()) : -1; }

int TNodeSet::GetNodeIndex(const TGUID& nodeID) {
  TIndex& index = FCurIndex ? *FCurIndex : Indexes().NodeOrderIndex();
  return index.IndexOfID(nodeID);
}

void TNodeSet::MoveToFirstIfInitialEmpty() {
  // A set that started empty moves to its first node the first time nodes appear; clearing the
  // flag makes this happen once only.
  if (FInitialEmpty && !FNodes.empty()) {
    FInitialEmpty = false;
    MoveFirst();
  }
}

// ---- field definitions (the filters bind them) ---------------------------------------------------------------

bool TNodeSet::FieldExists(std::string_view name) {
  // Every field-definition accessor here gives a neutral answer while the filters cannot bind
  // definitions: false, 0, nullptr, -1 or an empty table.
  return FFilters->BindFieldDefs() && FFilters->ClassInfo()->GetFieldDefIndex(name) >= 0;
}

int TNodeSet::FieldCount() { return FFilters->BindFieldDefs() ? FFilters->ClassInfo()->FieldCount() : 0; }

const OXNObjectFieldDef* TNodeSet::GetFieldDef(std::string_view name) {
  return FFilters->BindFieldDefs() ? FFilters->ClassInfo()->GetFieldDef(name) : nullptr;
}

const OXNObjectFieldDef* TNodeSet::GetFieldDef(int index) {
  if (!FFilters->BindFieldDefs() || index < 0 || index >= FFilters->ClassInfo()->FieldCount()) return nullptr;
  return &FFilters->ClassInfo()->GetFieldDef(index);
}

int TNodeSet::GetFieldIndex(std::string_view name) {
  return FFilters->BindFieldDefs() ? FFilters->ClassInfo()->GetFieldDefIndex(name) : -1;
}

TFieldType TNodeSet::GetFieldType(std::string_view name) {
  const OXNObjectFieldDef* def = GetFieldDef(name);
  // Type 0 stands for "no such field" both here and in the ordinal overload.
  return def ? def->FieldType : 0;
}

TFieldType TNodeSet::GetFieldType(int index) {
  const OXNObjectFieldDef* def = GetFieldDef(index);
  return def ? def->FieldType : 0;
}

std::vector<OXNObjectFieldDef> TNodeSet::FieldDefsTable() {
  return FFilters->BindFieldDefs() ? FFilters->ClassInfo()->FieldDefs() : std::vector<OXNObjectFieldDef>{};
}

// ---- look-ups by value -------------------------------------------------------------------------------------------

int TNodeSet::ScanFieldIndex(const char* op, std::string_view propName, TFieldType type, const char* invalidText) {
  // Without bound definitions a look-up cannot resolve the property: bind (or raise why not) first.
  FFilters->MakeFieldDefs();
  const OXNClassInfo* info = FFilters->ClassInfo();
  const int index = info->GetFieldDefIndex(propName);
  // Throws when the property is not a field of the class, and separately when its declared type
  // differs from the one the scan compares with.
  if (index < 0) throw OXNException(std::string("TNodeSet.") + op + ": pole nie istnieje.");
  if (info->GetFieldDef(index).FieldType != type)
    throw OXNException(std::string("TNodeSet.") + op + ": " + (invalidText ? invalidText : "invalid field."));
  return index;
}

template <typename Match>
TNode* TNodeSet::ScanForward(int& index, Match match) {
  const int count = Count();
  // Index -1 starts from the first node; otherwise the scan resumes after the last hit. Example: a
  // hit at 3 makes the next call with the same variable start at 4.
  const int start = index < 0 ? 0 : index + 1;
  for (int i = start; i < count; ++i) {
    TNode* node = GetNodes(i);
    if (match(*node)) {
      index = i;
      return node;
    }
  }
  // A miss resets the caller's index, so the next call with it scans from the start again.
  index = -1;
  return nullptr;
}

// Each expansion defines a resumable scan and a one-shot overload; #Name puts the method's own
// name into the exception text.
#define KV_SCAN(Name, ValueType, Code, Getter)                                                      \
  TNode* TNodeSet::Name(ValueType value, std::string_view propName, int& index) {                   \
    const int field = ScanFieldIndex(#Name, propName, Code);                                        \
    return ScanForward(index, [&](const TNode& node) { return node.Getter(field) == value; });      \
  }                                                                                                 \
  TNode* TNodeSet::Name(ValueType value, std::string_view propName) {                               \
    int index = -1;                                                                                 \
    return Name(value, propName, index);                                                            \
  }

// Each line pairs the value type with the field type the property must have and the node getter
// that reads it.
KV_SCAN(ScanInteger, int32_t, ftInteger, GetInteger)
KV_SCAN(ScanInt64, int64_t, ftInt64, GetInt64)
KV_SCAN(ScanSmallInt, int16_t, ftSmallInt, GetSmallInt)
KV_SCAN(ScanCardinal, uint32_t, ftCardinal, GetCardinal)
KV_SCAN(ScanWord, uint16_t, ftWord, GetWord)
KV_SCAN(ScanDouble, double, ftDouble, GetDouble)
KV_SCAN(ScanCurrency, Currency, ftCurrency, GetCurrency)
KV_SCAN(ScanDateTime, TDateTime, ftDateTime, GetDateTime)
KV_SCAN(ScanDate, TDate, ftDate, GetDate)
KV_SCAN(ScanTime, TTime, ftTime, GetTime)
KV_SCAN(ScanEnum, uint16_t, ftEnum, GetEnum)
KV_SCAN(ScanBoolean, bool, ftBoolean, GetBoolean)

#undef KV_SCAN

TNode* TNodeSet::ScanNodeRef(const TGUID& value, std::string_view propName, int& index) {
  // Resumes like the other scans, comparing the node reference stored in the field with Value.
  const int field = ScanFieldIndex("ScanNodeRef", propName, ftNodeRef, "nieprawidłowy typ pola.");
  return ScanForward(index, [&](const TNode& node) { return node.GetNodeRef(field) == value; });
}

TNode* TNodeSet::ScanNodeRef(const TGUID& value, std::string_view propName) {
  int index = -1;
  return ScanNodeRef(value, propName, index);
}

namespace {
// Partial: Upper (already upper-cased) occurs in Text ignoring case; else Text equals Value exactly.
bool TextMatches(const std::string& text, const std::string& value, const std::string& upper, bool partial) {
  // A partial match is case-insensitive substring search; a full match is exact and
  // case-sensitive.
  return partial ? AnsiUpperCase(text).find(upper) != std::string::npos : text == value;
}
}  // namespace

TNode* TNodeSet::ScanAnsiString(const std::string& value, std::string_view propName, int& index, bool partial) {
  // Unlike the other scans, this one refuses before ScanFieldIndex can try to bind definitions
  // itself.
  if (!FFilters->BindFieldDefs()) throw OXNException("TNodeSet.ScanString: define NodeClass first.");
  const int field = ScanFieldIndex("ScanString", propName, ftAnsiString);
  // Value is upper-cased once here rather than once per node.
  const std::string upper = partial ? AnsiUpperCase(value) : std::string();
  return ScanForward(index, [&](const TNode& node) {
    return TextMatches(node.GetAnsiString(field), value, upper, partial);
  });
}

TNode* TNodeSet::ScanAnsiString(const std::string& value, std::string_view propName) {
  int index = -1;
  // The one-shot overload always asks for an exact match.
  return ScanAnsiString(value, propName, index, false);
}

TNode* TNodeSet::ScanAnsiStringRev(const std::string& value, std::string_view propName, int& index, bool partial) {
  const int field = ScanFieldIndex("ScanAnsiStringRev", propName, ftAnsiString, "pole nie jest typu AnsiString.");
  const std::string upper = partial ? AnsiUpperCase(value) : std::string();
  const int count = Count();
  // Index -1 or past the end starts at the last node; otherwise the scan resumes just before the
  // last hit. Example: count 10 and index 4 start at 3.
  const int start = index < 0 || index > count - 1 ? count - 1 : index - 1;
  for (int i = start; i >= 0; --i) {
    TNode* node = GetNodes(i);
    if (TextMatches(node->GetAnsiString(field), value, upper, partial)) {
      index = i;
      return node;
    }
  }
  index = -1;
  return nullptr;
}

TNode* TNodeSet::ScanAnsiStringRev(const std::string& value, std::string_view propName) {
  int index = -1;
  return ScanAnsiStringRev(value, propName, index, false);
}

// ---- look-ups by key -------------------------------------------------------------------------------------------

TNode* TNodeSet::GetByKeyAndParent(const std::string& key, const TNode* parent, bool onlyVisibleNodes) {
  const TGUID* parentID = parent ? &parent->ID() : nullptr;
  auto matches = [&](const TNode* node) {
    // A null parent matches nodes under any parent.
    return node->Key() == key && (!parentID || node->ParentID() == *parentID);
  };
  if (onlyVisibleNodes) {
    // Visible nodes are searched in FNodes order; otherwise every loaded node is enumerated.
    // Either way the first match wins.
    for (TNode* node : FNodes)
      if (matches(node)) return node;
    return nullptr;
  }
  TNodeEnum nodeEnum;
  for (TNode* node = FAllNodes->GetFirst(nodeEnum); node; node = FAllNodes->GetNext(nodeEnum))
    if (matches(node)) return node;
  return nullptr;
}

TNode* TNodeSet::GetByKey(const std::string& key, bool onlyVisibleNodes) {
  return GetByKeyAndParent(key, nullptr, onlyVisibleNodes);
}

// ---- orderings for tree views ----------------------------------------------------------------------------------

void TNodeSet::GetChildren(const TGUID& parentID, std::vector<TGUID>& guids) {
  guids.clear();
  TNode* parent = FAllNodes->GetNode(parentID);
  // An unknown parent gives an empty list.
  if (!parent) return;
  const int count = parent->ChildCount();
  for (int i = 0; i < count; ++i) {
    const TGUID id = parent->GetChildID(i);
    // Only children that are visible in this set are kept, then put in the set's current order.
    if (GetIfVisible(id)) guids.push_back(id);
  }
  SortNodeIDs(guids);
}

void TNodeSet::GetNodeSetRoots(std::vector<TGUID>& guids) {
  guids.clear();
  TIndex& index = FCurIndex ? *FCurIndex : Indexes().NodeOrderIndex();
  for (int i = 0; i < index.Count(); ++i) {
    TNode* node = FAllNodes->GetNode(index.NodeID(i));
    // A node counts as a root when its parent is not visible in this set, so a filtered set's
    // top-level nodes can sit deep in the tree.
    if (node && !GetIfVisible(node->ParentID())) guids.push_back(node->ID());
  }
}

void TNodeSet::SortNodeIDs(std::vector<TGUID>& guids) {
  if (guids.size() < 2) return;
  TIndex& index = FCurIndex ? *FCurIndex : Indexes().NodeOrderIndex();
  std::vector<std::pair<int, TGUID>> keyed;
  keyed.reserve(guids.size());
  // For short lists a look-up per ID is cheaper than mapping the whole index.
  if (guids.size() < kSortMapThreshold) {
    for (const TGUID& id : guids) keyed.emplace_back(index.IndexOfID(id), id);
  } else {
    std::unordered_map<TGUID, int> positions;
    positions.reserve(static_cast<size_t>(index.Count()));
    for (int i = 0; i < index.Count(); ++i) positions.emplace(index.NodeID(i), i);
    for (const TGUID& id : guids) {
      auto it = positions.find(id);
      // An ID missing from the index gets -1 and sorts before all others.
      keyed.emplace_back(it == positions.end() ? -1 : it->second, id);
    }
  }
  // The stable sort keeps IDs with equal keys, such as several at -1, in their input order.
  // Example: C at 5 and A at 2 become A then C.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < guids.size(); ++i) guids[i] = keyed[i].second;
}

void TNodeSet::SortNodeIDsByLevelAndIndex(std::vector<TGUID>& guids) {
  struct TKeyed {
    int Level;
    int Position;
    TGUID ID;
  };
  std::vector<TKeyed> keyed;
  keyed.reserve(guids.size());
  // Each ID is read through Get, so the list must hold IDs of nodes the set has.
  for (const TGUID& id : guids) keyed.push_back({Get(id)->Level(), GetNodeIndex(id), id});
  std::stable_sort(keyed.begin(), keyed.end(), [](const TKeyed& a, const TKeyed& b) {
    // Level is compared first and position in the current order breaks ties, so parents come
    // before children and siblings keep the view's order.
    return a.Level != b.Level ? a.Level < b.Level : a.Position < b.Position;
  });
  for (size_t i = 0; i < guids.size(); ++i) guids[i] = keyed[i].ID;
}

}  // namespace kv
