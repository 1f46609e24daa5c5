// The node set's filters (NodeSetFilters.h): every filter with its setter, the visibility test of one node,
// the native form of simple expressions, and the binding of the set's field definitions. The set keeps its
// visible list in step with them (NodeSetVisibility.cpp).
#include "nodesets/NodeSetFilters.h"

#include <algorithm>
#include <cstring>

#include "core/Text.h"
#include "engine/Node.h"
#include "engine/OXNClassInfo.h"
#include "engine/OXNExcept.h"
#include "nodesets/FilterEval.h"
#include "nodesets/FilterExpr.h"
#include "nodesets/Indexes.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetMasterDetail.h"

namespace kv {

namespace {

// Error texts raised when a filtered field turns out to hold another type at test time; each names
// the setter of its filter.
constexpr const char* kEnumFilterType = "TNodeSet.EnumFilter: invalid field type.";
constexpr const char* kNodeRefFilterType = "TNodeSet.NodeRefFilter: invalid field type.";
constexpr const char* kBooleanFilterType = "TNodeSet.BooleanFilter: invalid field type.";
constexpr const char* kMasterDetailFilterType = "TNodeSet.MasterDetailFilter: invalid field type.";
// Indexed by filter number minus one, in the order PassesFieldFilters hands them to
// PassesFastString.
constexpr const char* kFastStringFilterType[3] = {"TNodeSet.FastStringFilter: invalid field type.",
                                                  "TNodeSet.FastStringFilter2: invalid field type.",
                                                  "TNodeSet.FastStringFilter3: invalid field type."};

// Upper case of the system code page: national letters fold as well (the search inside a text).
std::string UpperCodePage(std::string_view text) { return IsAscii(text) ? UpperCaseAscii(text) : AnsiUpperCase(text); }

// The index of a named property of the node; a name the node lacks raises the node's own error.
int FieldIndexOf(const TNode& node, const std::string& name) {
  // An empty name is never looked up; both an empty and an unknown name go on to GetFieldType, so
  // the node reports the error rather than this code.
  const int index = name.empty() ? -1 : node.GetFieldIndex(name);
  if (index < 0) (void)node.GetFieldType(name);  // raises
  return index;
}

// A fast string test. Whole-value match ignoring case folds only a-z, so "Ł" and "ł" stay different there,
// while the search inside the text folds national letters too.
bool PassesFastString(const TNode& node, const TFastStringFilter& filter, const char* typeError) {
  // The index is only a position fixed at set time, so the type is checked on every node and a
  // non-string field raises instead of being read as text.
  if (node.GetFieldType(filter.FieldIndex) != ftAnsiString) throw OXNException(typeError);
  const std::string value = node.GetAnsiString(filter.FieldIndex);
  // With case ignored, the node's value is folded ASCII-only to match UpperText, which
  // SetFastStringFilter folded the same way; otherwise UpperText holds the raw filter text.
  // Example: filter "abc" gives UpperText "ABC", value "aBc" folds to "ABC" and passes.
  if (filter.ExactMatch) return (filter.CaseInsensitive ? UpperCaseAscii(value) : value) == filter.UpperText;
  // find reports the first occurrence, so FromBeginning needs the text at position 0. Example:
  // value "xabc", text "abc" gives position 1, which passes a plain search but fails
  // FromBeginning.
  const size_t position =
      filter.CaseInsensitive ? UpperCodePage(value).find(filter.UpperText) : value.find(filter.Text);
  return position != std::string::npos && (!filter.FromBeginning || position == 0);
}

// The node's enum value must be one of the filter's values; an empty list lets no node pass.
bool PassesEnum(const TNode& node, const TEnumFilter& filter) {
  if (node.GetFieldType(filter.FieldIndex) != ftEnum) throw OXNException(kEnumFilterType);
  const uint16_t value = node.GetEnum(filter.FieldIndex);
  return std::find(filter.Values.begin(), filter.Values.end(), value) != filter.Values.end();
}

// Appends the value's bytes in memory order; keys are only compared with each other in this
// process, so byte order does not matter.
template <typename T>
void AppendRaw(std::string& key, const T& value) {
  key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A key that equal values of a field share, by the field's type code, for the distinct filter. False for
// types the field comparison never counts as equal or refuses: those have no key.
bool DistinctKey(const TNode& node, int index, std::string& key) {
  // The type code leads the key, so the same bytes under different field types never share a key.
  const TFieldType type = node.GetFieldType(index);
  key.clear();
  key.push_back(static_cast<char>(type));
  switch (type) {
    // Every integer-like type is widened through GetInt64, so each key of these types has the same
    // length.
    case ftInteger: case ftCardinal: case ftBoolean: case ftWord: case ftSmallInt: case ftEnum: case ftInt64:
      AppendRaw(key, node.GetInt64(index));
      return true;
    case ftDouble: case ftDateTime: case ftDate: case ftTime: {
      double value = node.GetDouble(index);
      if (value == 0) value = 0;  // -0 and 0 compare equal
      AppendRaw(key, value);
      return true;
    }
    case ftCurrency:
      AppendRaw(key, node.GetCurrency(index).Value);
      return true;
    case ftAnsiString:
      // The string follows the type byte as is; case differences give different keys.
      key += node.GetAnsiString(index);
      return true;
    case ftNodeRef:
      AppendRaw(key, node.GetNodeRef(index));
      return true;
    // Any other type has no key; PassesDistinct then falls back to comparing the field itself.
    default:
      return false;
  }
}

// ---- native expression steps -----------------------------------------------------------------------------------
// The compiled buffer (FilterExpr.h) is read once; a buffer of any other shape, or one that does not read
// cleanly, stays with the evaluator. The steps give the evaluator's results: a number or date field reads
// as a number, a constant as the evaluator decodes it, and every pair compares as two doubles (a NaN is
// unequal to everything), which is what the evaluator's comparison of such values comes to.

class TNativeBuilder {
 public:
  // Terms go into the caller's vector and refer to each other by index within it.
  TNativeBuilder(const TExprData& data, const OXNClassInfo& info, std::vector<TNativeFilterTerm>& terms)
      : FData(data), FInfo(info), FTerms(terms) {}

  // True only when the header is valid and the whole tree maps to native terms; a false result can
  // leave terms already added, which CompileFilter then clears.
  bool Build() {
    // The version is the first 16-bit word; the node area starts at the word at 6 and the literal
    // area at the word at 8.
    if (FData.size() < kFilterExprHeaderSize || U16(0) != kFilterExprVersion) return false;
    FNodeStart = U16(6);
    FLiteralStart = U16(8);
    // The node area must lie after the header and end before the literals, which must end inside
    // the buffer; every later bounds check relies on this.
    if (FNodeStart < kFilterExprHeaderSize || FLiteralStart < FNodeStart || FLiteralStart > FData.size()) return false;
    FTerms.clear();
    // The root is built first, so it gets term 0, where NativeAccepts starts.
    return Logic(0) == 0;
  }

 private:
  // Written as a subtraction so pos + size cannot overflow.
  bool Has(size_t pos, size_t size) const { return pos <= FData.size() && size <= FData.size() - pos; }
  // Little-endian 16-bit word; callers keep pos + 1 inside the buffer through Node or the header
  // size check.
  uint16_t U16(size_t pos) const { return static_cast<uint16_t>(FData[pos] | (FData[pos + 1] << 8)); }
  // Little-endian 32-bit word, built from the highest byte down.
  uint32_t U32(size_t pos) const {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | FData[pos + static_cast<size_t>(i)];
    return v;
  }
  // The node at Offset with Operands operands, or 0 when it does not lie inside the node area.
  size_t Node(size_t offset, int operands) const {
    // A node's header plus two bytes per operand must end by FLiteralStart. Node positions begin
    // at FNodeStart, which Build keeps at least the header size, so 0 serves as the failure value.
    const size_t node = FNodeStart + offset;
    return node + kFilterNodeHeaderSize + 2 * static_cast<size_t>(operands) <= FLiteralStart ? node : 0;
  }
  // A child lies behind its parent (the writer's order), so the walk cannot loop.
  bool Child(size_t node, int i, size_t& offset) const {
    // Operand words follow the node header, two bytes each, and hold offsets relative to
    // FNodeStart.
    offset = U16(node + kFilterNodeHeaderSize + 2 * static_cast<size_t>(i));
    // A child offset must be greater than its parent's, so each recursion step moves forward and
    // depth is bounded by the node area. Example: a parent at offset 10 naming child 10 is
    // refused.
    return offset > node - FNodeStart;
  }

  // A Boolean step: AND, OR, NOT or a comparison. The index of the new term, -1 when the shape differs.
  int Logic(size_t offset) {
    // The header is read with no operands first to learn the class and operator; the operand count
    // is checked once the kind is known.
    const size_t head = Node(offset, 0);
    if (head == 0) return -1;
    const uint32_t cls = U32(head), op = U32(head + 4);
    // The term index is reserved before the children are built, so a parent precedes its children.
    // Terms are reached by index each time because recursive emplace_back may reallocate the
    // vector.
    const int term = static_cast<int>(FTerms.size());
    FTerms.emplace_back();
    FTerms[static_cast<size_t>(term)].Operator = op;
    // NOT keeps its one child in Left only.
    if (cls == nodeUNARY && op == coNOT) {
      const size_t node = Node(offset, 1);
      size_t child;
      if (node == 0 || !Child(node, 0, child)) return -1;
      const int left = Logic(child);
      if (left < 0) return -1;
      FTerms[static_cast<size_t>(term)].Left = left;
      return term;
    }
    if (cls != nodeBINARY) return -1;
    const size_t node = Node(offset, 2);
    size_t a, b;
    if (node == 0 || !Child(node, 0, a) || !Child(node, 1, b)) return -1;
    // AND and OR build the left child before the right, so terms come in pre-order.
    if (op == coAND || op == coOR) {
      const int left = Logic(a);
      // The right child is not built once the left has failed.
      const int right = left < 0 ? -1 : Logic(b);
      if (right < 0) return -1;
      FTerms[static_cast<size_t>(term)].Left = left;
      FTerms[static_cast<size_t>(term)].Right = right;
      return term;
    }
    // Only operators from coEQ to coLE become comparisons; any other leaves the whole expression
    // to the evaluator.
    if (op < coEQ || op > coLE) return -1;
    // Side 0 is the left operand, side 1 the right; both must be a numeric field or constant.
    if (!Operand(a, FTerms[static_cast<size_t>(term)], 0) || !Operand(b, FTerms[static_cast<size_t>(term)], 1))
      return -1;
    return term;
  }

  // A field of a number or date type read as the evaluator reads it, or a number or date constant.
  bool Operand(size_t offset, TNativeFilterTerm& term, int side) {
    const size_t head = Node(offset, 0);
    if (head == 0) return false;
    const uint32_t cls = U32(head), op = U32(head + 4);
    // A field node carries two operands: the field index and the offset of its zero-terminated
    // name in the literal area.
    if (cls == nodeFIELD && op == coFIELD2) {
      const size_t node = Node(offset, 2);
      if (node == 0) return false;
      const int index = U16(node + kFilterNodeHeaderSize);
      const size_t name = FLiteralStart + U16(node + kFilterNodeHeaderSize + 2);
      // The index must lie within the class info's fields and the name must start inside the
      // buffer.
      if (index >= FInfo.FieldCount() || !Has(name, 1)) return false;
      // A name with no terminator before the buffer ends is refused.
      const void* end = std::memchr(FData.data() + name, 0, FData.size() - name);
      if (!end) return false;
      const OXNObjectFieldDef& def = FInfo.GetFieldDef(index);
      // The stored name must match the class definition at that index, so a buffer whose field
      // indexes describe another layout is not read as the wrong field.
      if (def.Name != std::string_view(reinterpret_cast<const char*>(FData.data() + name),
                                       static_cast<size_t>(static_cast<const uint8_t*>(end) - FData.data()) - name))
        return false;
      // Only fields whose stored value kind matches what NativeOperand reads are taken:
      // double-kind double and date types, and Int32-kind integers.
      const bool temporalOrDouble = (def.FieldType == ftDouble || def.FieldType == ftDate ||
                                     def.FieldType == ftDateTime || def.FieldType == ftTime) &&
                                    def.ValueKind == TPropValueKind::Double;
      const bool integer = def.FieldType == ftInteger && def.ValueKind == TPropValueKind::Int32;
      if (!temporalOrDouble && !integer) return false;
      // NativeOperand reads a field only for a non-negative index on that side; otherwise it uses
      // Constant.
      term.FieldIndex[side] = index;
      term.IntegerField[side] = integer;
      return true;
    }
    if (cls != nodeCONST || op != coCONST2) return false;
    // A constant node carries three operands: type code, byte size and literal offset.
    const size_t node = Node(offset, 3);
    if (node == 0) return false;
    const TFieldType type = static_cast<TFieldType>(U16(node + kFilterNodeHeaderSize));
    const size_t size = U16(node + kFilterNodeHeaderSize + 2);
    const size_t at = FLiteralStart + U16(node + kFilterNodeHeaderSize + 4);
    if (size == 0 || !Has(at, size)) return false;  // a null constant: the evaluator's rules for nulls
    const uint8_t* p = FData.data() + at;
    int32_t i32 = 0;
    double f64 = 0;
    // The first four bytes read as a little-endian signed integer, and eight bytes are copied as a
    // double in host order.
    if (size >= 4) i32 = static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
    if (size >= 8) std::memcpy(&f64, p, 8);
    switch (type) {
      case ftInteger: case ftWord: case ftSmallInt: case ftEnum:
        if (size < 4) return false;
        term.Constant[side] = i32;
        return true;
      // A currency constant is taken as the eight raw bytes of a double.
      case ftDouble: case ftCurrency:
        if (size < 8) return false;
        term.Constant[side] = f64;
        return true;
      // A date constant is a day number, converted by the evaluator's own routine so both paths
      // agree.
      case ftDate:
        if (size < 4) return false;
        term.Constant[side] = FilterEval::DayNumberToDate(i32);
        return true;
      case ftDateTime:
        if (size < 8) return false;
        term.Constant[side] = FilterEval::MSecsToDateTime(f64);
        return true;
      case ftTime:
        if (size < 4) return false;
        // Milliseconds since midnight over milliseconds per day give the fraction of a day:
        // 43200000 becomes 0.5, noon.
        term.Constant[side] = static_cast<double>(i32) / 86400000;
        return true;
      default:
        return false;
    }
  }

  const TExprData& FData;
  const OXNClassInfo& FInfo;
  std::vector<TNativeFilterTerm>& FTerms;
  size_t FNodeStart = 0;
  size_t FLiteralStart = 0;
};

// A constant side returns its stored double; a field side reads the node, integers through
// GetInteger widened to double.
double NativeOperand(const TNativeFilterTerm& term, int side, const TNode& node) {
  const int index = term.FieldIndex[side];
  if (index < 0) return term.Constant[side];
  return term.IntegerField[side] ? static_cast<double>(node.GetInteger(index)) : node.GetDouble(index);
}

// Walks terms by index from the root; AND and OR stop early like the C++ operators, so the right
// side may go unread.
bool NativeAccepts(const std::vector<TNativeFilterTerm>& terms, int index, const TNode& node) {
  const TNativeFilterTerm& term = terms[static_cast<size_t>(index)];
  switch (term.Operator) {
    case coAND: return NativeAccepts(terms, term.Left, node) && NativeAccepts(terms, term.Right, node);
    case coOR: return NativeAccepts(terms, term.Left, node) || NativeAccepts(terms, term.Right, node);
    case coNOT: return !NativeAccepts(terms, term.Left, node);
    default: break;
  }
  // Both sides become doubles before any comparison.
  const double a = NativeOperand(term, 0, node), b = NativeOperand(term, 1, node);
  switch (term.Operator) {
    case coEQ: return a == b;
    // Written as a negation so a NaN on either side counts as not equal.
    case coNE: return !(a == b);
    case coGT: return a > b;
    case coLT: return a < b;
    case coGE: return a >= b;
    // The one operator left from the range Logic admits.
    default: return a <= b;
  }
}

}  // namespace

// ---- the visibility test ---------------------------------------------------------------------------------------

TNodeSetFilters::TNodeSetFilters(TNodeSet& nodeSet) : FSet(nodeSet) {}

TNodeSetFilters::~TNodeSetFilters() = default;

// Tests run cheapest and most basic first: deleted, parent, class, field filters, content
// expression, count. visibleCount is how many nodes are shown so far; alreadyVisible keeps a shown
// node's place under the count limit.
bool TNodeSetFilters::Passes(TNode* node, int visibleCount, bool alreadyVisible, bool allNodes) {
  if (node->Deleted()) return false;
  // The parent filter applies even when FFiltered is false.
  if (FParentFiltered && node->ParentID() != FParentFilter) return false;
  // Without FFiltered, the class, field, expression, count and distinct tests below are skipped.
  if (!FFiltered) return true;
  if (FClassFilter) {
    const OXNClass& cls = node->ClassType();
    // With descendants, any class inheriting from the filter passes; otherwise only the exact
    // class object does.
    if (FClassFilterDescendants ? !cls.InheritsFrom(*FClassFilter) : &cls != FClassFilter) return false;
  }
  if (FAnyFieldFilter && !PassesFieldFilters(node, allNodes)) return false;
  if (FFilterParser) {
    // The native terms are used only when built for the current class filter; otherwise the
    // compiled buffer goes to the evaluator.
    const bool native = !FFilterNative.empty() && FFilterNativeClass == FClassFilter;
    if (native ? !NativeAccepts(FFilterNative, 0, *node) : !FilterEval::Accepts(FFilterParser->FilterData(), *node))
      return false;
  }
  // Example: with a limit of 10 and 10 nodes shown, a new node is refused while one already shown
  // still passes.
  if (FCountFiltered && !alreadyVisible && visibleCount >= FCountFilter) return false;
  // Every caller shows a node that passes: its value now stands for the distinct filter.
  if (FDistinctFiltered) RememberDistinct(node);
  return true;
}

// The field, master-detail and distinct filters, in the order of the visibility test.
bool TNodeSetFilters::PassesFieldFilters(TNode* node, bool allNodes) {
  if (FFastStringFilter.Filtered && !PassesFastString(*node, FFastStringFilter, kFastStringFilterType[0]))
    return false;
  if (FFastStringFilter2.Filtered && !PassesFastString(*node, FFastStringFilter2, kFastStringFilterType[1]))
    return false;
  if (FFastStringFilter3.Filtered && !PassesFastString(*node, FFastStringFilter3, kFastStringFilterType[2]))
    return false;
  if (FEnumFilter.Filtered && !PassesEnum(*node, FEnumFilter)) return false;
  if (FEnumFilter2.Filtered && !PassesEnum(*node, FEnumFilter2)) return false;
  // A full refilter tests the master first; the result is the same, only the type error that wins differs.
  if (allNodes && FMasterDetailFiltered && !PassesMasterDetail(node)) return false;
  if (FNodeRefFiltered) {
    // The node-reference field is looked up by name on each node rather than through a stored
    // index.
    const int index = FieldIndexOf(*node, FNodeRefFilterPropName);
    if (node->GetFieldType(index) != ftNodeRef) throw OXNException(kNodeRefFilterType);
    if (node->GetNodeRef(index) != FNodeRefFilter) return false;
  }
  if (FBooleanFiltered) {
    // The Boolean field uses the index taken from the class info when the filter was set.
    if (node->GetFieldType(FBooleanFilterFieldIndex) != ftBoolean) throw OXNException(kBooleanFilterType);
    if (node->GetBoolean(FBooleanFilterFieldIndex) != FBooleanFilter) return false;
  }
  if (!allNodes && FMasterDetailFiltered && !PassesMasterDetail(node)) return false;
  // Distinct runs last, so only nodes that pass everything else are compared.
  return !FDistinctFiltered || PassesDistinct(node);
}

bool TNodeSetFilters::PassesMasterDetail(const TNode* node) {
  // With no master set the test passes; LeaveMasterDetailMaster clears the master and the flag
  // together.
  if (!FMasterDetailMasterNodeSet) return true;
  const TNode* master = FMasterDetailMasterNodeSet->CurrentNode();
  // A master with no current node shows no details.
  if (!master) return false;
  // By parent, a detail belongs to the master's current node as its child; otherwise through the
  // named node-reference field.
  if (FMasterDetailByParent) return node->ParentID() == master->ID();
  const int index = FieldIndexOf(*node, FMasterDetailNodeRefPropName);
  if (node->GetFieldType(index) != ftNodeRef) throw OXNException(kMasterDetailFilterType);
  return node->GetNodeRef(index) == master->ID();
}

// A hash look-up of the node's value among the values shown, so a refilter stays linear in the held nodes.
bool TNodeSetFilters::PassesDistinct(const TNode* node) {
  // The field is looked up by name on each node, so a name the node lacks raises there.
  const int index = FieldIndexOf(*node, FDistinctFilterFieldName);
  std::string key;
  // The first visible node other than this one decides through IsFieldEqual; with none, the node
  // passes.
  if (!DistinctKey(*node, index, key)) {
    // No value of this type equals another, or the comparison refuses the type: let it say which.
    for (int i = 0, n = FSet.Count(); i < n; ++i)
      if (const TNode* other = FSet.GetVisibleNode(i); other->ID() != node->ID())
        return !other->IsFieldEqual(*node, FDistinctFilterFieldName);
    return true;
  }
  auto it = FDistinctValues.find(key);
  // No entry for the key means no shown node has held this value.
  if (it == FDistinctValues.end()) return true;
  std::vector<TGUID>& ids = it->second;
  // A stale entry is replaced by the last one and the same position is checked again, so i only
  // advances past this node's own ID; list order is not kept.
  for (size_t i = 0; i < ids.size();) {
    if (ids[i] == node->ID()) {
      ++i;
      continue;
    }
    // GetIfVisible gives null for an ID that is not shown.
    const TNode* other = FSet.GetIfVisible(ids[i]);
    // A matching key is not enough: IsFieldEqual confirms against the node's current value, since
    // the remembered key may be older.
    if (other && other->IsFieldEqual(*node, FDistinctFilterFieldName)) return false;
    // Hidden, let go or changed since: the entry is stale.
    ids[i] = ids.back();
    ids.pop_back();
  }
  return true;
}

// Nodes whose field type has no key are not remembered; PassesDistinct compares those directly.
void TNodeSetFilters::RememberDistinct(const TNode* node) {
  std::string key;
  if (!DistinctKey(*node, FieldIndexOf(*node, FDistinctFilterFieldName), key)) return;
  // operator[] creates an empty list for a new key; the find keeps one ID from being added twice.
  std::vector<TGUID>& ids = FDistinctValues[key];
  if (std::find(ids.begin(), ids.end(), node->ID()) == ids.end()) ids.push_back(node->ID());
}

// ---- what a filter change does to the set ----------------------------------------------------------------------

void TNodeSetFilters::Refilter() {
  // Cached so Passes skips all field filters with one flag; every setter and reset ends here, so
  // the flag follows the filters.
  FAnyFieldFilter = FFastStringFilter.Filtered || FFastStringFilter2.Filtered || FFastStringFilter3.Filtered ||
                    FEnumFilter.Filtered || FEnumFilter2.Filtered || FNodeRefFiltered || FBooleanFiltered ||
                    FMasterDetailFiltered || FDistinctFiltered;
  // The set then rebuilds its visible list, calling Passes for the nodes it holds.
  FSet.ApplyFilters();
}

// Indexes are cleared whenever the class filter changes.
void TNodeSetFilters::ClearIndexes() { FSet.Indexes().Clear(); }

// ---- field definitions -----------------------------------------------------------------------------------------

void TNodeSetFilters::UnbindFieldDefs() {
  // FClassInfo is dropped with the flag, so the next bind looks the class up again.
  FFieldsBinded = false;
  FClassInfo = nullptr;
}

bool TNodeSetFilters::BindFieldDefs() {
  // A bound set stays bound until a class change unbinds it.
  if (FFieldsBinded) return true;
  const OXNClass* cls = FClassFilter;
  if (!cls) {
    // With no class filter, the class the set alone holds (if any) is used.
    cls = FSet.OnlyHeldClass();
    // The set's only class becomes its filter; the filter change unbinds, so bind after it.
    if (cls) SetClassFilter(cls, FClassFilterDescendants);
  }
  // No class, or a class with no registered info, leaves the set unbound and FClassInfo as it was.
  const OXNClassInfo* info = cls ? GetOXNClassInfos().FindClassInfo(*cls) : nullptr;
  if (!info) return false;
  FClassInfo = info;
  FFieldsBinded = true;
  return true;
}

void TNodeSetFilters::MakeFieldDefs() {
  // The raising form, for setters that read FClassInfo right after.
  if (!BindFieldDefs())
    throw OXNException("TNodeSet.MakeFieldDefs: can not bind fields, node class not defined.");
}

// ---- class and content filters -----------------------------------------------------------------------------------

void TNodeSetFilters::SetClassFilter(const OXNClass* cls, bool includeDescendants) {
  // The descendants flag is stored and the set refiltered even when the class is unchanged.
  FClassFilterDescendants = includeDescendants;
  if (cls != FClassFilter) {
    UnbindFieldDefs();
    FClassFilter = cls;
    if (cls) BindFieldDefs();
    ClearIndexes();
  }
  // Filtering follows the class: a null class turns FFiltered off.
  FFiltered = FClassFilter != nullptr;
  Refilter();
}

void TNodeSetFilters::SetFilter(const OXNClass* classFilter, const std::string& contentFilter,
                                const TGUID* parentFilter, bool caseInsensitive) {
  // A null or empty GUID both mean no parent filter.
  const bool parentGiven = parentFilter && !parentFilter->IsEmpty();
  // The parent is unchanged when both give the same GUID, or neither filters by parent.
  const bool sameParent = parentGiven ? FParentFiltered && FParentFilter == *parentFilter : !FParentFiltered;
  // A changed case option counts as a change: otherwise ticking "ignore case" would do nothing.
  const bool sameCase = caseInsensitive == FFilterCaseInsensitive || Trim(contentFilter).empty();
  // Nothing changed, so no refilter.
  if (classFilter == FClassFilter && contentFilter == FFilterText && sameParent && sameCase) return;
  FFilterText = contentFilter;
  FFilterCaseInsensitive = caseInsensitive;
  // The old expression is dropped before the class changes, since its native terms belong to the
  // old class.
  DropFilter();
  if (classFilter != FClassFilter) {
    UnbindFieldDefs();
    FClassFilter = classFilter;
    if (classFilter) BindFieldDefs();
    ClearIndexes();
  }
  FParentFiltered = parentGiven;
  FParentFilter = parentGiven ? *parentFilter : TGUID{};
  // A content filter is compiled against a class, so without one this raises.
  if (!FClassFilter) throw OXNException("TNodeSet.SetFilter: class filter not set.");
  // Compiled after binding, so the parser and the native builder see the current class info.
  CompileFilter(contentFilter, caseInsensitive);
  FFiltered = true;
  Refilter();
}

void TNodeSetFilters::CompileFilter(const std::string& text, bool caseInsensitive) {
  // Blank text leaves no parser, so Passes tests no expression.
  if (Trim(text).empty()) return;
  FFilterParser = std::make_unique<TExprParser>(FClassInfo, text, caseInsensitive ? foCaseInsensitive : TFilterOptions{0},
                                                poExtSyntax);
  // The native form is built only with bound class info; when the builder fails, the vector is
  // cleared so Passes falls back to the evaluator.
  if (FClassInfo && FClassFilter && TNativeBuilder(FFilterParser->FilterData(), *FClassInfo, FFilterNative).Build())
    FFilterNativeClass = FClassFilter;
  else
    FFilterNative.clear();
}

void TNodeSetFilters::DropFilter() {
  // The parser and both native fields go together, so Passes never uses terms without their
  // expression.
  FFilterParser.reset();
  FFilterNative.clear();
  FFilterNativeClass = nullptr;
}

void TNodeSetFilters::ResetFilter() {
  // Enum, master-detail, count and distinct filters are left as they are.
  if (!FFiltered) return;
  FFastStringFilter = FFastStringFilter2 = FFastStringFilter3 = TFastStringFilter{};
  FParentFiltered = false;
  FParentFilter = TGUID{};
  UnbindFieldDefs();
  FClassFilter = nullptr;
  FFiltered = false;
  FFilterText.clear();
  DropFilter();
  FNodeRefFiltered = false;
  FNodeRefFilter = TGUID{};
  FNodeRefFilterPropName.clear();
  FBooleanFiltered = false;
  ClearIndexes();
  Refilter();
}

// Parent, node-reference and Boolean filters stay; the fast string filters go because their field
// indexes came from the class info.
void TNodeSetFilters::ResetClassFilter() {
  if (!FFiltered) return;
  FFastStringFilter = FFastStringFilter2 = FFastStringFilter3 = TFastStringFilter{};
  UnbindFieldDefs();
  FClassFilter = nullptr;
  FFiltered = false;
  FFilterText.clear();
  DropFilter();
  ClearIndexes();
  Refilter();
}

void TNodeSetFilters::SetContentFilter(const std::string& contentFilter, bool caseInsensitive) {
  SetFilter(FClassFilter, contentFilter, FParentFiltered ? &FParentFilter : nullptr, caseInsensitive);
}

void TNodeSetFilters::ResetContentFilter() {
  // A refilter is needed only when an expression was compiled and filtering is on.
  const bool compiled = FFilterParser != nullptr;
  DropFilter();
  FFilterText.clear();
  if (FFiltered && compiled) Refilter();
}

// ---- parent filter -------------------------------------------------------------------------------------------------

void TNodeSetFilters::SetParentFilter(const TGUID* parentFilter) {
  // A null parent removes the filter.
  if (!parentFilter) {
    ResetParentFilter();
    return;
  }
  // The same parent needs no refilter.
  if (FParentFiltered && FParentFilter == *parentFilter) return;
  FParentFilter = *parentFilter;
  FParentFiltered = true;
  Refilter();
}

void TNodeSetFilters::ResetParentFilter() {
  if (!FParentFiltered) return;
  FParentFiltered = false;
  FParentFilter = TGUID{};
  Refilter();
}

// ---- fast string filters ---------------------------------------------------------------------------------------------

namespace {
// Names for error texts, chosen the same way as FastString: any number but 2 or 3 maps to the
// first.
constexpr const char* kSetFastStringOperation[3] = {"TNodeSet.SetFastStringFilter", "TNodeSet.SetFastStringFilter2",
                                                    "TNodeSet.SetFastStringFilter3"};
constexpr const char* kSetEnumOperation[2] = {"TNodeSet.SetEnumFilter", "TNodeSet.SetEnumFilter2"};
}  // namespace

TFastStringFilter& TNodeSetFilters::FastString(int number) {
  // Any number other than 2 or 3, such as 0 or 4, selects the first filter.
  return number == 3 ? FFastStringFilter3 : number == 2 ? FFastStringFilter2 : FFastStringFilter;
}

const TFastStringFilter& TNodeSetFilters::FastStringFilter(int number) const {
  return number == 3 ? FFastStringFilter3 : number == 2 ? FFastStringFilter2 : FFastStringFilter;
}

// Any number other than 2 selects the first enum filter.
TEnumFilter& TNodeSetFilters::Enum(int number) { return number == 2 ? FEnumFilter2 : FEnumFilter; }

const TEnumFilter& TNodeSetFilters::EnumFilter(int number) const { return number == 2 ? FEnumFilter2 : FEnumFilter; }

void TNodeSetFilters::SetFastStringFilter(int number, const std::string& stringFilter, const std::string& stringField,
                                          bool caseInsensitive, bool fromBeginning, bool exactMatch) {
  const std::string operation = kSetFastStringOperation[number == 3 ? 2 : number == 2 ? 1 : 0];
  TFastStringFilter& filter = FastString(number);
  // A fast string filter needs a class or content filter set first.
  if (!FFiltered) throw OXNException(operation + ": filter by class first.");
  // Empty text removes the filter, refiltering only if it was set.
  if (stringFilter.empty()) {
    if (filter.Filtered) {
      filter = TFastStringFilter{};
      Refilter();
    }
    return;
  }
  // An empty field name, or no class info to bind, gives -1 and raises below.
  const int index = !stringField.empty() && BindFieldDefs() ? FClassInfo->GetFieldDefIndex(stringField) : -1;
  if (index < 0) throw OXNException(operation + ": pole nie istnieje.");
  filter.Text = stringFilter;
  filter.FieldIndex = index;
  filter.CaseInsensitive = caseInsensitive;
  filter.FromBeginning = fromBeginning;
  filter.ExactMatch = exactMatch;
  // The filter's side of the comparison, folded once here.
  if (!caseInsensitive) filter.UpperText = stringFilter;
  else filter.UpperText = exactMatch ? UpperCaseAscii(stringFilter) : UpperCodePage(stringFilter);
  filter.Filtered = true;
  Refilter();
}

void TNodeSetFilters::ResetFastStringFilter(int number) {
  TFastStringFilter& filter = FastString(number);
  if (!filter.Filtered) return;
  filter = TFastStringFilter{};
  Refilter();
}

// ---- enumeration, Boolean and node-reference filters -----------------------------------------------------------

void TNodeSetFilters::SetEnumFilter(int number, const std::vector<uint16_t>& values, const std::string& fieldName) {
  // Unlike the fast string and Boolean setters there is no FFiltered check; binding may take the
  // set's only class as the class filter.
  MakeFieldDefs();
  const int index = fieldName.empty() ? -1 : FClassInfo->GetFieldDefIndex(fieldName);
  if (index < 0) throw OXNException(std::string(kSetEnumOperation[number == 2 ? 1 : 0]) + ": pole nie istnieje.");
  TEnumFilter& filter = Enum(number);
  // The values are copied into the filter; the order of the list does not matter.
  filter.Values = values;
  filter.FieldIndex = index;
  filter.Filtered = true;
  Refilter();
}

void TNodeSetFilters::ResetEnumFilter(int number) {
  TEnumFilter& filter = Enum(number);
  if (!filter.Filtered) return;
  filter = TEnumFilter{};
  Refilter();
}

void TNodeSetFilters::SetBooleanFilter(bool booleanFilter, const std::string& booleanField) {
  // A Boolean filter needs a class or content filter set first.
  if (!FFiltered) throw OXNException("TNodeSet.SetBooleanFilter: filter by class first.");
  const int index = !booleanField.empty() && BindFieldDefs() ? FClassInfo->GetFieldDefIndex(booleanField) : -1;
  if (index < 0) throw OXNException("TNodeSet.SetBooleanFilter: pole nie istnieje.");
  // The name is kept beside the index.
  FBooleanFilter = booleanFilter;
  FBooleanFilterFieldName = booleanField;
  FBooleanFilterFieldIndex = index;
  FBooleanFiltered = true;
  Refilter();
}

void TNodeSetFilters::ResetBooleanFilter() {
  if (!FBooleanFiltered) return;
  // Only the flag is cleared; the field and value stay until set again.
  FBooleanFiltered = false;
  Refilter();
}

void TNodeSetFilters::SetNodeRefFilter(const TGUID* ref, const std::string& nodeRefPropName) {
  if (!FFiltered) throw OXNException("TNodeSet.SetNodeRefFilter: filter by class first.");
  // Null is refused, while an empty GUID is accepted as a value to match.
  if (!ref) throw OXNException("TNodeSet.SetNodeRefFilter: PGUID is nil.");
  FNodeRefFilter = *ref;
  // Only the name is stored; PassesFieldFilters looks it up on each node.
  FNodeRefFilterPropName = nodeRefPropName;
  FNodeRefFiltered = true;
  Refilter();
}

void TNodeSetFilters::ResetNodeRefFilter() {
  if (!FNodeRefFiltered) return;
  FNodeRefFiltered = false;
  Refilter();
}

// ---- master-detail filter ----------------------------------------------------------------------------------------

void TNodeSetFilters::SetMasterDetailFilter(TNodeSet* masterNodeSet, bool byParent,
                                            const std::string& nodeRefFieldName) {
  // The old master is left first, so the set is never registered with two masters.
  LeaveMasterDetailMaster();
  if (masterNodeSet) {
    FMasterDetailFiltered = true;
    FMasterDetailMasterNodeSet = masterNodeSet;
    FMasterDetailByParent = byParent;
    FMasterDetailNodeRefPropName = nodeRefFieldName;
    // This set is registered as a detail of the master set.
    masterNodeSet->MasterDetail().AddDetailNodeSet(&FSet);
  }
  // Refiltered even for a null master, which simply removes the filter.
  Refilter();
}

void TNodeSetFilters::LeaveMasterDetailMaster() {
  // The set is removed from the master's details before the link is dropped.
  if (FMasterDetailMasterNodeSet) FMasterDetailMasterNodeSet->MasterDetail().RemoveDetailNodeSet(&FSet);
  FMasterDetailMasterNodeSet = nullptr;
  FMasterDetailFiltered = false;
}

void TNodeSetFilters::ResetMasterDetailFilter() {
  if (!FMasterDetailFiltered) return;
  LeaveMasterDetailMaster();
  Refilter();
}

// ---- count and distinct filters --------------------------------------------------------------------------------

void TNodeSetFilters::SetCountFilter(int countFilter) {
  // -1 means no limit and removes the filter.
  if (countFilter == -1) {
    ResetCountFilter();
    return;
  }
  // The same limit needs no refilter.
  if (FCountFiltered && countFilter == FCountFilter) return;
  FCountFilter = countFilter;
  FCountFiltered = true;
  Refilter();
}

void TNodeSetFilters::ResetCountFilter() {
  // Nothing to do when no limit is held.
  if (FCountFilter == -1 && !FCountFiltered) return;
  FCountFilter = -1;
  FCountFiltered = false;
  Refilter();
}

void TNodeSetFilters::SetDistinctFilter(const std::string& fieldName) {
  if (fieldName.empty()) {
    ResetDistinctFilter();
    return;
  }
  // The same field needs no refilter.
  if (fieldName == FDistinctFilterFieldName) return;
  FDistinctFilterFieldName = fieldName;
  FDistinctFiltered = true;
  Refilter();
}

void TNodeSetFilters::ResetDistinctFilter() {
  if (FDistinctFilterFieldName.empty()) return;
  FDistinctFilterFieldName.clear();
  FDistinctFiltered = false;
  // Remembered values are dropped with the field.
  FDistinctValues.clear();
  Refilter();
}

}  // namespace kv
