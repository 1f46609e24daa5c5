// Indexes of a node set (Indexes.h): field lists, comparison, sorting, searches and the upkeep as nodes
// are added, deleted and changed; the node set reaches them through TIndexes.
#include "nodesets/Indexes.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "core/Text.h"
#include "engine/Engine.h"
#include "engine/Node.h"
#include "engine/OXNClassInfo.h"
#include "engine/OXNExcept.h"
#include "engine/OXNParams.h"
#include "nodesets/FlatSet.h"

namespace kv {

namespace {

constexpr const char* kUnsupportedFieldType = "TIndex.CompareField: can't compare fields, unsupported field type.";
constexpr const char* kIncompatibleFieldDefs = "TIndex.CompareRecords: incompatibile field defs.";

// Below this many nodes a linear scan is cheaper than bisection.
constexpr int kBisectionThreshold = 20;

// One field's value, in the representation it is compared in: every integral kind widens losslessly into
// I (so unsigned kinds compare unsigned), floating kinds go to D.
struct TFieldValue {
  int64_t I = 0;
  double D = 0;
  std::string_view T;  // a text: the node's own member, or S
  std::string S;       // a text read by copy
  TGUID G;
};

// A text property held in a plain std::string member, read where it lies (as the object's own getter
// reads it); any other text through the getter, copied into Scratch.
std::string_view NodeText(const TNode& node, int index, ptrdiff_t textOffset, std::string& scratch) {
  if (textOffset > 0)
    return *reinterpret_cast<const std::string*>(reinterpret_cast<const char*>(static_cast<const OXNObject*>(&node)) +
                                                 textOffset);
  scratch = node.GetAnsiString(index);
  return scratch;
}

enum class TCompareKind { Ordinal, Float, Guid, Text };

TCompareKind CompareKindOf(TFieldType type) {
  switch (type) {
    case ftInteger: case ftSmallInt: case ftCardinal: case ftWord: case ftEnum: case ftBoolean:
    case ftCurrency: case ftInt64:
      return TCompareKind::Ordinal;
    case ftDouble: case ftDateTime: case ftDate: case ftTime:
      return TCompareKind::Float;
    case ftNodeRef:
      return TCompareKind::Guid;
    case ftAnsiString:
      return TCompareKind::Text;
    default:
      throw OXNException(kUnsupportedFieldType);
  }
}

void ReadNodeValue(const TNode& node, int index, TFieldType type, TFieldValue& v, ptrdiff_t textOffset = -1) {
  switch (type) {
    case ftInteger: v.I = node.GetInteger(index); break;
    case ftSmallInt: v.I = node.GetSmallInt(index); break;
    case ftCardinal: v.I = node.GetCardinal(index); break;
    case ftWord: v.I = node.GetWord(index); break;
    case ftEnum: v.I = node.GetEnum(index); break;
    case ftBoolean: v.I = node.GetBoolean(index) ? 1 : 0; break;
    case ftCurrency: v.I = node.GetCurrency(index).Value; break;
    case ftInt64: v.I = node.GetInt64(index); break;
    case ftDouble: case ftDateTime: case ftDate: case ftTime: v.D = node.GetDouble(index); break;
    case ftNodeRef: v.G = node.GetNodeRef(index); break;
    case ftAnsiString: v.T = NodeText(node, index, textOffset, v.S); break;
    default: throw OXNException(kUnsupportedFieldType);
  }
}

// Through the block's typed getters, which raise their own texts for a missing value or another type.
void ReadKeyValue(const OXNParams& key, const std::string& name, TFieldType type, TFieldValue& v) {
  switch (type) {
    case ftInteger: v.I = key.GetInteger(name); break;
    case ftSmallInt: v.I = key.GetSmallInt(name); break;
    case ftCardinal: v.I = key.GetCardinal(name); break;
    case ftWord: v.I = key.GetWord(name); break;
    case ftEnum: v.I = key.GetEnum(name); break;
    case ftBoolean: v.I = key.GetBoolean(name) ? 1 : 0; break;
    case ftCurrency: v.I = key.GetCurrency(name).Value; break;
    case ftInt64: v.I = key.GetInt64(name); break;
    case ftDouble: v.D = key.GetDouble(name); break;
    case ftDateTime: v.D = key.GetDateTime(name); break;
    case ftDate: v.D = key.GetDate(name); break;
    case ftTime: v.D = key.GetTime(name); break;
    case ftNodeRef: v.G = key.GetNodeRef(name); break;
    case ftAnsiString:
      v.S = key.GetAnsiString(name);
      v.T = v.S;
      break;
    default: throw OXNException(kUnsupportedFieldType);
  }
}

template <typename T>
int Sign3(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

unsigned char FoldAscii(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

// Byte by byte, ASCII letters folded when CaseInsensitive.
int CompareBytes(std::string_view a, std::string_view b, bool caseInsensitive) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (caseInsensitive) {
      x = FoldAscii(x);
      y = FoldAscii(y);
    }
    if (x != y) return x < y ? -1 : 1;
  }
  return Sign3(a.size(), b.size());
}

// Ordinal comparison by the texts' code page 1250 codes, the codes they are stored with; ASCII letters
// fold their case when CaseInsensitive. (ASCII text is its own code page 1250 form.)
int CompareCodes(std::string_view a, std::string_view b, bool caseInsensitive) {
  if (IsAscii(a) && IsAscii(b)) return CompareBytes(a, b, caseInsensitive);
  return CompareBytes(Utf8ToAnsi(a), Utf8ToAnsi(b), caseInsensitive);
}

int CompareText(std::string_view key, std::string_view nodeText, bool prefix, bool caseInsensitive,
                bool ignoreLocale) {
  std::string cut;
  std::string_view node = nodeText;
  if (prefix) {
    cut = Utf8Copy(nodeText, 0, Utf8Length(key));
    node = cut;
  }
  if (ignoreLocale) return CompareCodes(key, node, caseInsensitive);
  // The collator is Polish whatever the locale number: the program's only locale.
  return caseInsensitive ? AnsiCompareText(key, node) : AnsiCompareStr(key, node);
}

// The key's value against the node's: 1 when the key is greater.
int CompareValues(TCompareKind kind, const TFieldValue& key, const TFieldValue& node, bool prefix,
                  bool caseInsensitive, bool ignoreLocale) {
  switch (kind) {
    case TCompareKind::Ordinal: return Sign3(key.I, node.I);
    case TCompareKind::Float: return Sign3(key.D, node.D);
    case TCompareKind::Guid: {
      const int c = GuidCompare(key.G, node.G);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case TCompareKind::Text: return CompareText(key.T, node.T, prefix, caseInsensitive, ignoreLocale);
  }
  return 0;
}

// The class's definition at the field's position is the index field's (by name or storage key) and type.
bool ClassHasField(const OXNClassInfo& info, const TOrderField& field) {
  if (field.FieldIndex < 0 || field.FieldIndex >= info.FieldCount()) return false;
  const OXNObjectFieldDef& def = info.GetFieldDef(field.FieldIndex);
  return def.FieldType == field.FieldType && (def.Name == field.FieldName || def.Alias == field.FieldName);
}

// Quicksort with median-of-three pivots, leaving partitions under five entries to a final insertion
// sort; Cmp(x, y) is negative when x goes first. The order of equal entries is this algorithm's, kept
// the same whatever is sorted.
template <typename T, typename Cmp>
void QuickSort(std::vector<T>& a, int l, int r, const Cmp& cmp) {
  while (r - l + 1 >= 5) {
    const int m = l + (r - l) / 2;
    if (cmp(a[m], a[l]) < 0) std::swap(a[m], a[l]);
    if (cmp(a[r], a[l]) < 0) std::swap(a[r], a[l]);
    if (cmp(a[r], a[m]) < 0) std::swap(a[r], a[m]);
    const T pivot = a[m];
    int i = l, j = r;
    do {
      while (cmp(a[i], pivot) < 0) ++i;
      while (cmp(a[j], pivot) > 0) --j;
      if (i <= j) {
        std::swap(a[i], a[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    // Recursing into the smaller part keeps the stack logarithmic.
    if (j - l < r - i) {
      QuickSort(a, l, j, cmp);
      l = i;
    } else {
      QuickSort(a, i, r, cmp);
      r = j;
    }
  }
}

template <typename T, typename Cmp>
void Sort(std::vector<T>& a, const Cmp& cmp) {
  const int n = static_cast<int>(a.size());
  if (n < 2) return;
  QuickSort(a, 0, n - 1, cmp);
  for (int i = 1; i < n; ++i) {
    T x = a[static_cast<size_t>(i)];
    int j = i;
    while (j > 0 && cmp(a[static_cast<size_t>(j - 1)], x) > 0) {
      a[static_cast<size_t>(j)] = a[static_cast<size_t>(j - 1)];
      --j;
    }
    a[static_cast<size_t>(j)] = x;
  }
}

// The node count from which SortNodes compares collated texts by their sort keys.
constexpr size_t kSortKeysFrom = 64;

// One index field's values of the nodes being sorted, read once before sorting: a sort compares each node
// some 2 log n times. Texts are views of the nodes' members where they lie, else of Owned; texts compared
// by code page 1250 codes are held in that form. A node without the field, or a field of a type that has
// no order, raises when a comparison reaches it, as a comparison of the nodes themselves would.
struct TSortColumn {
  TCompareKind Kind = TCompareKind::Ordinal;
  bool Comparable = true;
  bool Descending = false;
  bool CaseInsensitive = false;
  bool IgnoreLocale = false;
  bool AnyMissing = false;
  std::vector<uint8_t> Missing;
  std::vector<int64_t> I;
  std::vector<double> D;
  std::vector<TGUID> G;
  std::vector<std::string_view> T;
  std::vector<std::string> Owned;
  // Texts compared by the collator: each one's sort key (AppendAnsiSortKey), KeyAt[i] to KeyAt[i + 1] in
  // Keys, when every text has one. The keys compare as the collator compares the texts.
  bool Keyed = false;
  std::string Keys;
  std::vector<uint32_t> KeyAt;

  // Reads every text's sort key once; keeps none when one text has none (the collator then answers).
  void MakeSortKeys() {
    const size_t n = T.size();
    Keys.reserve(n * 24);
    KeyAt.resize(n + 1);
    for (size_t i = 0; i < n; ++i) {
      KeyAt[i] = static_cast<uint32_t>(Keys.size());
      if (!Missing[i] && !AppendAnsiSortKey(T[i], CaseInsensitive, Keys)) return;
      if (Keys.size() > 0xFFFFFFFFu) return;
    }
    KeyAt[n] = static_cast<uint32_t>(Keys.size());
    Keyed = true;
  }

  int CompareKeys(size_t x, size_t y) const { return CompareKeysFrom(x, y, 0); }
  // The keys past their first Skip bytes, which the caller found equal (an ended key is empty past them).
  int CompareKeysFrom(size_t x, size_t y, size_t skip) const {
    const size_t lengthX = KeyAt[x + 1] - KeyAt[x], lengthY = KeyAt[y + 1] - KeyAt[y];
    const std::string_view a(Keys.data() + KeyAt[x] + std::min(skip, lengthX), lengthX - std::min(skip, lengthX));
    const std::string_view b(Keys.data() + KeyAt[y] + std::min(skip, lengthY), lengthY - std::min(skip, lengthY));
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }

  int Compare(size_t x, size_t y) const {
    if (AnyMissing && (Missing[x] || Missing[y])) throw OXNException(kIncompatibleFieldDefs);
    if (!Comparable) throw OXNException(kUnsupportedFieldType);
    int c = 0;
    switch (Kind) {
      case TCompareKind::Ordinal: c = Sign3(I[x], I[y]); break;
      case TCompareKind::Float: c = Sign3(D[x], D[y]); break;
      case TCompareKind::Guid: {
        const int g = GuidCompare(G[x], G[y]);
        c = g < 0 ? -1 : (g > 0 ? 1 : 0);
        break;
      }
      case TCompareKind::Text:
        if (IgnoreLocale)
          c = CompareBytes(T[x], T[y], CaseInsensitive);
        else if (Keyed)
          c = CompareKeys(x, y);
        else if (T[x] == T[y])
          c = 0;  // the collator finds equal texts equal; no need to ask it
        else
          c = CaseInsensitive ? AnsiCompareText(T[x], T[y]) : AnsiCompareStr(T[x], T[y]);
        break;
    }
    return Descending ? -c : c;
  }
};

}  // namespace

// ---- TIndexNodeIDs --------------------------------------------------------------------------------------

size_t TIndexNodeIDs::BlockOf(int position) const {
  if (!InBlock(FCursor, position)) {
    if (InBlock(FCursor + 1, position)) {
      ++FCursor;
    } else {
      const auto after = std::upper_bound(FStarts.begin(), FStarts.end(), position);
      FCursor = static_cast<size_t>(after - FStarts.begin()) - 1;
    }
  }
  return FCursor;
}

void TIndexNodeIDs::RestartFrom(size_t block) {
  FStarts.resize(FBlocks.size());
  int start = block == 0 ? 0 : FStarts[block - 1] + static_cast<int>(FBlocks[block - 1].size());
  for (size_t b = block; b < FBlocks.size(); ++b) {
    FStarts[b] = start;
    start += static_cast<int>(FBlocks[b].size());
  }
}

void TIndexNodeIDs::Insert(int position, const TGUID& id) {
  if (FBlocks.empty()) {
    FBlocks.emplace_back();
    FBlocks.back().reserve(kBlockFill);
    FStarts.assign(1, 0);
  }
  // The end goes to the last block, any other position to the block holding it.
  const size_t b = position == FCount ? FBlocks.size() - 1 : BlockOf(position);
  std::vector<TGUID>& block = FBlocks[b];
  block.insert(block.begin() + (position - FStarts[b]), id);
  ++FCount;
  for (size_t k = b + 1; k < FStarts.size(); ++k) ++FStarts[k];
  if (static_cast<int>(block.size()) > kBlockMax) {
    std::vector<TGUID> upper;
    upper.reserve(kBlockMax);
    upper.assign(block.begin() + kBlockMax / 2, block.end());
    block.resize(kBlockMax / 2);
    FBlocks.insert(FBlocks.begin() + static_cast<std::ptrdiff_t>(b) + 1, std::move(upper));
    FStarts.insert(FStarts.begin() + static_cast<std::ptrdiff_t>(b) + 1, FStarts[b] + kBlockMax / 2);
  }
}

void TIndexNodeIDs::Erase(int position) {
  const size_t b = BlockOf(position);
  std::vector<TGUID>& block = FBlocks[b];
  block.erase(block.begin() + (position - FStarts[b]));
  --FCount;
  for (size_t k = b + 1; k < FStarts.size(); ++k) --FStarts[k];
  const int size = static_cast<int>(block.size());
  if (size == 0) {
    FBlocks.erase(FBlocks.begin() + static_cast<std::ptrdiff_t>(b));
    FStarts.erase(FStarts.begin() + static_cast<std::ptrdiff_t>(b));
  } else if (size < kBlockMin) {
    // Into the next block when both fit, else into the previous one; a small block between two full ones
    // stays (its neighbours keep the average block size up).
    size_t into = FBlocks.size();
    if (b + 1 < FBlocks.size() && size + static_cast<int>(FBlocks[b + 1].size()) <= kBlockMax)
      into = b;
    else if (b > 0 && size + static_cast<int>(FBlocks[b - 1].size()) <= kBlockMax)
      into = b - 1;
    if (into < FBlocks.size()) {
      std::vector<TGUID>& first = FBlocks[into];
      std::vector<TGUID>& second = FBlocks[into + 1];
      first.insert(first.end(), second.begin(), second.end());
      FBlocks.erase(FBlocks.begin() + static_cast<std::ptrdiff_t>(into) + 1);
      FStarts.erase(FStarts.begin() + static_cast<std::ptrdiff_t>(into) + 1);
    }
  }
  if (FCursor >= FBlocks.size()) FCursor = 0;
}

int TIndexNodeIDs::LastIndexOf(const TGUID& id) const {
  for (size_t b = FBlocks.size(); b-- > 0;) {
    const std::vector<TGUID>& block = FBlocks[b];
    for (size_t i = block.size(); i-- > 0;)
      if (block[i] == id) return FStarts[b] + static_cast<int>(i);
  }
  return -1;
}

void TIndexNodeIDs::Assign(const std::vector<TGUID>& ids) {
  FBlocks.clear();
  for (size_t from = 0; from < ids.size(); from += kBlockFill) {
    const size_t to = std::min(ids.size(), from + kBlockFill);
    std::vector<TGUID> block;
    block.reserve(kBlockMax);
    block.assign(ids.begin() + static_cast<std::ptrdiff_t>(from), ids.begin() + static_cast<std::ptrdiff_t>(to));
    FBlocks.push_back(std::move(block));
  }
  FCount = static_cast<int>(ids.size());
  FCursor = 0;
  RestartFrom(0);
}

std::vector<TGUID> TIndexNodeIDs::ToArray() const {
  std::vector<TGUID> ids;
  ids.reserve(size());
  for (const std::vector<TGUID>& block : FBlocks) ids.insert(ids.end(), block.begin(), block.end());
  return ids;
}

void TIndexNodeIDs::Clear() {
  FBlocks.clear();
  FStarts.clear();
  FCount = 0;
  FCursor = 0;
}

std::vector<int> TIndexNodeIDs::BlockSizes() const {
  std::vector<int> sizes;
  sizes.reserve(FBlocks.size());
  for (const std::vector<TGUID>& block : FBlocks) sizes.push_back(static_cast<int>(block.size()));
  return sizes;
}

// ---- field lists --------------------------------------------------------------------------------------

std::string OXN::ExtractFieldName(std::string_view fields, size_t& pos) {
  if (pos >= fields.size()) {
    pos = fields.size();
    return {};
  }
  const size_t end = fields.find(';', pos);
  std::string item = Trim(fields.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
  pos = end == std::string_view::npos ? fields.size() : end + 1;
  return item;
}

void ParseIndexFields(std::string_view indexName, std::string_view fields, const OXNClassInfo* classInfo,
                      TOrderFieldArray& result) {
  TOrderFieldArray parsed;
  size_t pos = 0;
  while (pos < fields.size()) {
    const std::string item = OXN::ExtractFieldName(fields, pos);
    TOrderField field;
    const size_t colon = item.find(':');
    if (colon == std::string::npos) {
      field.FieldName = item;
    } else {
      field.FieldName = item.substr(0, colon);
      for (size_t i = colon + 1; i < item.size(); ++i) {
        switch (item[i]) {
          case 'C': case 'c': field.CaseInsensitive = true; break;
          case 'D': case 'd': field.Descending = true; break;
          case 'L': case 'l': field.IgnoreLocale = true; break;
          default: break;
        }
      }
    }
    const std::string where = "TIndex.Create: indeks " + std::string(indexName) + ", pole " + field.FieldName;
    if (!classInfo) throw OXNException(where + ": nodeset nie ma określonej klasy.");
    const int index = field.FieldName.empty() ? -1 : classInfo->GetFieldDefIndex(field.FieldName);
    if (index < 0) throw OXNException(where + " nie istnieje w klasie " + classInfo->ClassName() + ".");
    field.FieldIndex = index;
    field.FieldType = classInfo->GetFieldDef(index).FieldType;
    if (parsed.size() == parsed.capacity()) parsed.reserve(parsed.size() * 2 + 2);
    parsed.push_back(std::move(field));
  }
  result = std::move(parsed);
}

// ---- placed keys ------------------------------------------------------------------------------------------

// ID -> the first field's value, in one flat map (TFlatKeyMap: an empty ID marks a free place, as no node has
// one).
class TIndex::TPlacedKeys {
 public:
  // The value in 16 bytes: an ordinal's int64_t or a float's double in the first 8, or a GUID.
  struct TKey {
    uint64_t Bytes[2] = {0, 0};
  };
  static TKey OfOrdinal(int64_t value) { return TKey{{static_cast<uint64_t>(value), 0}}; }
  static TKey OfFloat(double value) { return TKey{{std::bit_cast<uint64_t>(value), 0}}; }
  static TKey OfGuid(const TGUID& value) {
    static_assert(sizeof(TGUID) == sizeof(TKey));
    TKey key;
    std::memcpy(key.Bytes, &value, sizeof key.Bytes);
    return key;
  }

  TPlacedKeys(TCompareKind kind, bool descending) : FKind(kind), FDescending(descending) {}

  // 1 when A goes after B in the index, -1 when before, 0 when the first field does not tell.
  int Compare(const TKey& a, const TKey& b) const {
    int c = 0;
    switch (FKind) {
      case TCompareKind::Ordinal:
        c = Sign3(static_cast<int64_t>(a.Bytes[0]), static_cast<int64_t>(b.Bytes[0]));
        break;
      case TCompareKind::Float: c = Sign3(std::bit_cast<double>(a.Bytes[0]), std::bit_cast<double>(b.Bytes[0])); break;
      case TCompareKind::Guid: {
        TGUID x, y;
        std::memcpy(&x, a.Bytes, sizeof x);
        std::memcpy(&y, b.Bytes, sizeof y);
        const int g = GuidCompare(x, y);
        c = g < 0 ? -1 : (g > 0 ? 1 : 0);
        break;
      }
      case TCompareKind::Text: break;
    }
    return FDescending ? -c : c;
  }
  TCompareKind Kind() const { return FKind; }

  const TKey* Find(const TGUID& id) const { return FKeys.find(id); }
  void Set(const TGUID& id, const TKey& key) { FKeys.assign(id, key); }
  void Erase(const TGUID& id) { FKeys.erase(id); }

  // The keys of the IDs of an array just sorted, in its order: taken in by Materialize when first needed,
  // so that a sort that no update follows costs no hashing.
  void Defer(std::vector<TKey> inOrder) {
    Reset(0);
    FDeferred = std::move(inOrder);
  }
  // Takes the deferred keys in. REQUIRES: IDs is the array as it was sorted.
  void Materialize(const TIndexNodeIDs& ids) {
    if (FDeferred.empty()) return;
    std::vector<TKey> deferred = std::move(FDeferred);
    FDeferred.clear();
    Reset(deferred.size());
    size_t position = 0;
    for (const TGUID& id : ids) Set(id, deferred[position++]);
  }

  // Emptied, with room for Count keys.
  void Reset(size_t count) {
    FDeferred.clear();
    FKeys.reset(count);
  }

 private:
  TCompareKind FKind;
  bool FDescending;
  std::vector<TKey> FDeferred;
  TFlatKeyMap<TGUID, TKey> FKeys;
};

// ---- TIndex -----------------------------------------------------------------------------------------------

TIndex::TIndex(IIndexedNodeSet& nodeSet, std::string name, std::string fields, bool unsorted, bool unique)
    : FName(std::move(name)),
      FNodeSet(nodeSet),
      FIndexFields(std::move(fields)),
      FOrdered(nodeSet.NodeListCount() == 0),
      FSortedIndex(!unsorted),
      FUnique(unique),
      FEnabled(true),
      FLocaleID(nodeSet.LocaleID()) {
  if (!FIndexFields.empty()) ParseIndexFields(FName, FIndexFields, nodeSet.IndexClassInfo(), FIndexFieldList);
  if (FSortedIndex && !FIndexFieldList.empty()) {
    const TOrderField& first = FIndexFieldList.front();
    TCompareKind kind = TCompareKind::Text;
    try {
      kind = CompareKindOf(first.FieldType);
    } catch (const OXNException&) {
      // A type with no order: every comparison raises, and the index keeps no placed keys.
    }
    if (kind != TCompareKind::Text) FPlacedKeys = std::make_unique<TPlacedKeys>(kind, first.Descending);
  }
}

TIndex& TIndex::Create(IIndexedNodeSet& nodeSet, std::string name, std::string fields, bool unsorted, bool unique) {
  std::unique_ptr<TIndex> made(new TIndex(nodeSet, std::move(name), std::move(fields), unsorted, unique));
  TIndex& index = *made;
  TIndexes& indexes = nodeSet.Indexes();
  indexes.Add(std::move(made));
  try {
    index.Rebuild();
  } catch (...) {
    // An index that failed to build must not stay registered: nothing else refers to it yet.
    indexes.DeleteIndex(&index);
    throw;
  }
  return index;
}

TIndex::~TIndex() { Clear(); }

int TIndex::IndexOfID(const TGUID& id) const { return FNodes.LastIndexOf(id); }

void TIndex::SetEnabled(bool value) {
  FEnabled = value;
  if (value && !FOrdered) Rebuild();
}

void TIndex::Clear() {
  FNodes.Clear();
  if (FPlacedKeys) FPlacedKeys->Reset(0);
  FOrdered = false;
}

void TIndex::LoadAll() {
  std::vector<TNode*> nodes;
  LoadNodes(nodes);
}

void TIndex::LoadNodes(std::vector<TNode*>& nodes) {
  const int n = FNodeSet.NodeListCount();
  nodes.clear();
  nodes.reserve(static_cast<size_t>(n));
  TGUIDArray ids;
  ids.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    TNode& node = FNodeSet.NodeListItem(i);
    nodes.push_back(&node);
    ids.push_back(node.ID());
  }
  FNodes.Assign(ids);
  if (FPlacedKeys) FPlacedKeys->Reset(0);  // a sort places them
  FOrdered = false;
}

const TIndex::TClassAccess& TIndex::AccessFor(const TNode& node) const {
  const OXNClassInfo* info = &node.DBClassInfo();
  if (FLastAccess && FLastAccess->ClassInfo == info) return *FLastAccess;
  for (const std::unique_ptr<TClassAccess>& access : FClassAccess)
    if (access->ClassInfo == info) return *(FLastAccess = access.get());
  auto access = std::make_unique<TClassAccess>();
  access->ClassInfo = info;
  access->Fields.reserve(FIndexFieldList.size());
  for (const TOrderField& f : FIndexFieldList) {
    TFieldAccess a;
    a.Present = ClassHasField(*info, f);
    if (a.Present && f.FieldType == ftAnsiString) {
      const OXNObjectFieldDef& def = info->GetFieldDef(f.FieldIndex);
      // The same test as the object's own text getter makes before it reads the member.
      if (def.Offset > 0 && def.PropInfo && def.PropInfo->ValueKind == TPropValueKind::String)
        a.TextOffset = def.Offset;
    }
    access->Fields.push_back(a);
  }
  FClassAccess.push_back(std::move(access));
  return *(FLastAccess = FClassAccess.back().get());
}

void TIndex::ReSort() {
  if (!FSortedIndex) return;
  std::vector<TNode*> nodes;
  nodes.reserve(FNodes.size());
  for (const TGUID& id : FNodes) nodes.push_back(&FNodeSet.GetIndexedNode(id));
  SortNodes(nodes);
}

void TIndex::SortNodes(const std::vector<TNode*>& nodes) {
  // The nodes are sorted by position in a copy, which leaves the array as it was if a comparison raises.
  const size_t n = nodes.size();
  std::vector<int> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<int>(i);
  // A single node is never compared, so nothing of it is read (nor raises).
  std::vector<TSortColumn> columns(n > 1 ? FIndexFieldList.size() : 0);
  for (size_t c = 0; c < columns.size(); ++c) {
    const TOrderField& f = FIndexFieldList[c];
    TSortColumn& col = columns[c];
    col.Descending = f.Descending;
    col.CaseInsensitive = f.CaseInsensitive;
    col.IgnoreLocale = f.IgnoreLocale;
    try {
      col.Kind = CompareKindOf(f.FieldType);
    } catch (const OXNException&) {
      // A type the index cannot compare: the column's values are not read, and the first comparison that
      // needs them raises the same error (TSortColumn::Comparable).
      col.Comparable = false;
    }
    col.Missing.assign(n, 0);
    switch (col.Kind) {
      case TCompareKind::Ordinal: col.I.resize(n); break;
      case TCompareKind::Float: col.D.resize(n); break;
      case TCompareKind::Guid: col.G.resize(n); break;
      case TCompareKind::Text: col.T.resize(n); break;
    }
    TFieldValue v;
    for (size_t i = 0; i < n; ++i) {
      const TNode& node = *nodes[i];
      const TFieldAccess& a = AccessFor(node).Fields[c];
      if (!a.Present) {
        col.Missing[i] = 1;
        col.AnyMissing = true;
        continue;
      }
      if (!col.Comparable) continue;
      if (col.Kind == TCompareKind::Text) {
        std::string scratch;
        std::string_view text = NodeText(node, f.FieldIndex, a.TextOffset, scratch);
        if (col.IgnoreLocale || a.TextOffset <= 0) {
          if (col.Owned.empty()) col.Owned.resize(n);  // once: the views into it stay valid
          col.Owned[i] = col.IgnoreLocale ? Utf8ToAnsi(text) : std::move(scratch);
          text = col.Owned[i];
        }
        col.T[i] = text;
        continue;
      }
      ReadNodeValue(node, f.FieldIndex, f.FieldType, v);
      switch (col.Kind) {
        case TCompareKind::Ordinal: col.I[i] = v.I; break;
        case TCompareKind::Float: col.D[i] = v.D; break;
        case TCompareKind::Guid: col.G[i] = v.G; break;
        case TCompareKind::Text: break;
      }
    }
    // A text is compared some 2 log n times: past a few dozen nodes its sort key, made once, is cheaper.
    if (col.Comparable && col.Kind == TCompareKind::Text && !col.IgnoreLocale && n >= kSortKeysFrom)
      col.MakeSortKeys();
  }
  auto compare = [&columns](int x, int y) {
    for (const TSortColumn& col : columns) {
      const int c = col.Compare(static_cast<size_t>(x), static_cast<size_t>(y));
      if (c != 0) return c;
    }
    return 0;
  };
  const TSortColumn* first = columns.empty() ? nullptr : &columns.front();
  if (first && first->Comparable && !first->AnyMissing && first->Keyed) {
    // Collated texts first: the first 16 bytes of each sort key, read as two numbers, are sorted beside the
    // positions and decide most comparisons; equal ones go on to the rest of the keys, then to the other
    // fields. A key holds no zero byte but its last, so a shorter key's zero padding orders as its end does:
    // every comparison comes out as the whole keys' own, and equal entries end in the same order.
    struct TPrefixed {
      uint64_t High;
      uint64_t Low;
      int Position;
    };
    std::vector<TPrefixed> keyed(n);
    for (size_t i = 0; i < n; ++i) {
      const size_t from = first->KeyAt[i], length = first->KeyAt[i + 1] - from;
      uint64_t part[2] = {0, 0};
      for (size_t b = 0; b < 16; ++b)
        part[b / 8] = (part[b / 8] << 8) | (b < length ? static_cast<uint8_t>(first->Keys[from + b]) : 0u);
      keyed[i] = {part[0], part[1], static_cast<int>(i)};
    }
    const bool descending = first->Descending;
    const bool more = columns.size() > 1;
    Sort(keyed, [&compare, first, descending, more](const TPrefixed& x, const TPrefixed& y) {
      int c;
      if (x.High != y.High) c = x.High < y.High ? -1 : 1;
      else if (x.Low != y.Low) c = x.Low < y.Low ? -1 : 1;
      else c = first->CompareKeysFrom(static_cast<size_t>(x.Position), static_cast<size_t>(y.Position), 16);
      if (c != 0) return descending ? -c : c;
      return more ? compare(x.Position, y.Position) : 0;
    });
    for (size_t i = 0; i < n; ++i) order[i] = keyed[i].Position;
  } else if (first && first->Comparable && !first->AnyMissing && first->Kind == TCompareKind::Float) {
    // A number or date first: the values are sorted beside the positions, so a comparison reads no column.
    // The algorithm sees the same comparison results, so equal entries end in the same order.
    struct TKeyed {
      double Value;
      int Position;
    };
    std::vector<TKeyed> keyed(n);
    for (size_t i = 0; i < n; ++i) keyed[i] = {first->D[i], static_cast<int>(i)};
    const bool descending = first->Descending;
    const bool more = columns.size() > 1;
    Sort(keyed, [&compare, descending, more](const TKeyed& x, const TKeyed& y) {
      int c = Sign3(x.Value, y.Value);
      if (c != 0) return descending ? -c : c;
      return more ? compare(x.Position, y.Position) : 0;
    });
    for (size_t i = 0; i < n; ++i) order[i] = keyed[i].Position;
  } else {
    Sort(order, compare);
  }
  TGUIDArray ids;
  ids.reserve(n);
  for (int i : order) ids.push_back(nodes[static_cast<size_t>(i)]->ID());
  FNodes.Assign(ids);
  FOrdered = true;
  if (FPlacedKeys) {
    // Every node is placed by the value the sort read: kept in array order until an update needs them.
    if (first && first->Comparable && !first->AnyMissing) {
      std::vector<TPlacedKeys::TKey> keys(n);
      for (size_t k = 0; k < n; ++k) {
        const size_t i = static_cast<size_t>(order[k]);
        switch (first->Kind) {
          case TCompareKind::Ordinal: keys[k] = TPlacedKeys::OfOrdinal(first->I[i]); break;
          case TCompareKind::Float: keys[k] = TPlacedKeys::OfFloat(first->D[i]); break;
          case TCompareKind::Guid: keys[k] = TPlacedKeys::OfGuid(first->G[i]); break;
          case TCompareKind::Text: break;
        }
      }
      FPlacedKeys->Defer(std::move(keys));
    } else {
      FPlacedKeys->Reset(n);
      for (TNode* node : nodes) KeepPlacedKey(*node);
    }
  }
  if (FUnique)
    for (size_t i = 1; i < n; ++i)
      if (compare(order[i - 1], order[i]) == 0) throw OXNException("TIndex.ReSort: duplicates found.");
}

void TIndex::Rebuild(bool doNotSendRefreshToDataLinks) {
  // The nodes just loaded are sorted as they are, without looking each up again by ID.
  std::vector<TNode*> nodes;
  LoadNodes(nodes);
  if (Count() > 0 && FSortedIndex) SortNodes(nodes);
  // An unsorted index holds the node list in its own order, and an empty one is in order: either is
  // complete and ordered, so later additions can bisect.
  if (!FSortedIndex || Count() == 0) FOrdered = true;
  TIndex* current = FNodeSet.CurIndex();
  if (current ? current == this : this == &FNodeSet.Indexes().NodeOrderIndex()) {
    FNodeSet.MarkForResync();
    FNodeSet.SynchronizeCurrentNode();
    FNodeSet.ResyncDataSets();
    if (!doNotSendRefreshToDataLinks) FNodeSet.SendIndexChangedRefresh();
  }
}

// ---- comparison ---------------------------------------------------------------------------------------------

int TIndex::CompareRecords(const OXNParams& key, const TNode& node, bool prefix) const {
  TFieldValue k, v;
  const TClassAccess& access = AccessFor(node);
  for (size_t i = 0; i < FIndexFieldList.size(); ++i) {
    const TOrderField& f = FIndexFieldList[i];
    if (!key.Exists(f.FieldName)) continue;
    const TFieldAccess& a = access.Fields[i];
    if (!a.Present) throw OXNException(kIncompatibleFieldDefs);
    const TCompareKind kind = CompareKindOf(f.FieldType);
    ReadKeyValue(key, f.FieldName, f.FieldType, k);
    ReadNodeValue(node, f.FieldIndex, f.FieldType, v, a.TextOffset);
    const int c = CompareValues(kind, k, v, prefix, f.CaseInsensitive, f.IgnoreLocale);
    if (c != 0) return f.Descending ? -c : c;
  }
  return 0;
}

int TIndex::CompareRecords(const TNode& key, const TNode& node, bool prefix) const {
  TFieldValue k, v;
  const TClassAccess* keyAccess = &AccessFor(key);
  const TClassAccess* nodeAccess = &AccessFor(node);
  for (size_t i = 0; i < FIndexFieldList.size(); ++i) {
    const TOrderField& f = FIndexFieldList[i];
    const TFieldAccess& ka = keyAccess->Fields[i];
    const TFieldAccess& na = nodeAccess->Fields[i];
    if (!ka.Present || !na.Present) throw OXNException(kIncompatibleFieldDefs);
    const TCompareKind kind = CompareKindOf(f.FieldType);
    ReadNodeValue(key, f.FieldIndex, f.FieldType, k, ka.TextOffset);
    ReadNodeValue(node, f.FieldIndex, f.FieldType, v, na.TextOffset);
    const int c = CompareValues(kind, k, v, prefix, f.CaseInsensitive, f.IgnoreLocale);
    if (c != 0) return f.Descending ? -c : c;
  }
  return 0;
}

int TIndex::CompareNodes(int position1, int position2) {
  if (position1 < 0 || position2 < 0 || position1 >= Count() || position2 >= Count())
    throw OXNException("TIndex.CompareNodes: index out of bouns.");
  return CompareRecords(FNodeSet.GetIndexedNode(NodeID(position1)), FNodeSet.GetIndexedNode(NodeID(position2)),
                        false);
}

int TIndex::CompareNodesWithoutIndex(const OXNParams& key, const TNode& node, bool prefix,
                                     bool caseInsensitive) const {
  TFieldValue k, v;
  std::string name;
  for (int i = 0; i < key.Count(); ++i) {
    int32_t len = 0;
    TFieldType type = 0;
    key.GetParam(i, name, len, type);
    const int index = node.DBClassInfo().GetFieldDefIndex(name);
    if (index < 0 || node.GetFieldDef(index).FieldType != type)
      throw OXNException("TIndex.CompareNodesWithoutIndex: niezgodne pola.");
    const TCompareKind kind = CompareKindOf(type);
    ReadKeyValue(key, name, type, k);
    ReadNodeValue(node, index, type, v);
    const int c = CompareValues(kind, k, v, prefix, caseInsensitive, false);
    if (c != 0) return c;
  }
  return 0;
}

bool TIndex::IsCompatibile(const OXNParams& params) const {
  if (!FEnabled || !FSortedIndex || FieldCount() < params.Count()) return false;
  for (int i = 0; i < params.Count(); ++i) {
    const TOrderField& f = FIndexFieldList[static_cast<size_t>(i)];
    if (params.ValueType(f.FieldName) != f.FieldType) return false;
  }
  return true;
}

bool TIndex::HaveField(std::string_view fieldName) const {
  for (const TOrderField& f : FIndexFieldList)
    if (f.FieldName == fieldName) return true;
  return false;
}

const std::string& TIndex::GetFieldName(int position) const {
  return FIndexFieldList[static_cast<size_t>(position)].FieldName;
}

TFieldType TIndex::GetFieldType(int position) const {
  return FIndexFieldList[static_cast<size_t>(position)].FieldType;
}

void TIndex::MakeParams(const TNode& node, OXNParams& params) const {
  for (const TOrderField& f : FIndexFieldList) {
    const std::string& n = f.FieldName;
    const int i = f.FieldIndex;
    switch (f.FieldType) {
      case ftInteger: params.AddInteger(n, node.GetInteger(i)); break;
      case ftCardinal: params.AddCardinal(n, node.GetCardinal(i)); break;
      case ftDouble: params.AddDouble(n, node.GetDouble(i)); break;
      case ftBoolean: params.AddBoolean(n, node.GetBoolean(i)); break;
      case ftCurrency: params.AddCurrency(n, node.GetCurrency(i)); break;
      case ftDateTime: params.AddDateTime(n, node.GetDateTime(i)); break;
      case ftInt64: params.AddInt64(n, node.GetInt64(i)); break;
      case ftDate: params.AddDate(n, node.GetDate(i)); break;
      case ftTime: params.AddTime(n, node.GetTime(i)); break;
      case ftWord: params.AddWord(n, node.GetWord(i)); break;
      case ftSmallInt: params.AddSmallInt(n, node.GetSmallInt(i)); break;
      case ftAnsiString: params.AddAnsiString(n, node.GetAnsiString(i)); break;
      case ftEnum: params.AddEnum(n, node.GetEnum(i)); break;
      default: throw OXNException("TIndex.MakeParams: unsupported index field type.");
    }
  }
}

// ---- searches ----------------------------------------------------------------------------------------------

int TIndex::Search(const OXNParams& key, bool nearest, int& index, bool& found) {
  found = false;
  int c = 0;
  const int n = Count();
  if (FOrdered && FSortedIndex && n > kBisectionThreshold) {
    int lo = 0, hi = n - 1;
    while (lo <= hi) {
      int mid = lo + (hi - lo) / 2;
      c = CompareRecords(key, FNodeSet.GetIndexedNode(NodeID(mid)), false);
      if (c > 0) {
        lo = mid + 1;
      } else if (c < 0) {
        hi = mid - 1;
      } else {
        // The first of the equal nodes (with Nearest, of those sharing the prefix).
        while (mid > 0 && CompareRecords(key, FNodeSet.GetIndexedNode(NodeID(mid - 1)), nearest) == 0) --mid;
        index = mid;
        found = true;
        return 0;
      }
    }
    index = lo;
    found = nearest && lo < n;
    return c;
  }
  for (int i = 0; i < n; ++i) {
    c = CompareRecords(key, FNodeSet.GetIndexedNode(NodeID(i)), nearest);
    if (c == 0 || (nearest && c < 0)) {
      index = i;
      found = true;
      return c;
    }
  }
  index = n;
  return c;
}

int TIndex::Search(TNode& node, bool nearest, int& index, bool& found) {
  TPoolBorrow key(ParamsPool(), "TIndex.Search");
  key->Clear();
  MakeParams(node, *key);
  return Search(*key, nearest, index, found);
}

// ---- upkeep ------------------------------------------------------------------------------------------------

int TIndex::InsertionPoint(const TNode& node) {
  const int n = Count();
  // Compared in full, never by prefix: a prefix match would place "Kowal" after "Kowalski".
  if (FOrdered && n > kBisectionThreshold) {
    int lo = 0, hi = n;
    // The first field orders the index before any other: the place lies within the run of IDs placed by
    // Node's first-field value, found by two bisections on the placed keys (no node read); only that run is
    // compared in full. An ID without a placed key leaves the whole array to the full comparison.
    TPlacedKeys::TKey key;
    if (FirstFieldKey(node, key.Bytes)) {
      auto bound = [&](bool upper, int& at) {
        int from = 0, to = n;
        while (from < to) {
          const int mid = from + (to - from) / 2;
          const TPlacedKeys::TKey* k = FPlacedKeys->Find(NodeID(mid));
          if (!k) return false;
          const int c = FPlacedKeys->Compare(*k, key);
          if (c < 0 || (upper && c == 0))
            from = mid + 1;
          else
            to = mid;
        }
        at = from;
        return true;
      };
      int first = 0, last = n;
      if (bound(false, first) && bound(true, last)) {
        lo = first;
        hi = last;
      }
    }
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      if (CompareRecords(node, FNodeSet.GetIndexedNode(NodeID(mid)), false) > 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }
  for (int i = 0; i < n; ++i)
    if (CompareRecords(node, FNodeSet.GetIndexedNode(NodeID(i)), false) <= 0) return i;
  return n;
}

void TIndex::InsertID(int position, const TGUID& id) {
  if (position < 0 || position > Count()) throw OXNException("TIndex.InsertID: indeks poza zakresem.");
  PlacedKeys();  // the deferred keys are taken in by the array they were sorted with
  FNodes.Insert(position, id);
}

void TIndex::DeleteAt(int position) { FNodes.Erase(position); }

TIndex::TPlacedKeys* TIndex::PlacedKeys() {
  if (FPlacedKeys) FPlacedKeys->Materialize(FNodes);
  return FPlacedKeys.get();
}

int TIndex::PlacedPosition(const TGUID& id) {
  const int n = Count();
  if (!PlacedKeys() || !FOrdered || n <= kBisectionThreshold) return IndexOfID(id);
  const TPlacedKeys::TKey* placed = FPlacedKeys->Find(id);
  if (!placed) return IndexOfID(id);
  const TPlacedKeys::TKey key = *placed;
  // The run of IDs placed by Key's value, by two bisections; an ID without a placed key ends the search.
  auto bound = [&](bool upper, int& at) {
    int lo = 0, hi = n;
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      const TPlacedKeys::TKey* k = FPlacedKeys->Find(NodeID(mid));
      if (!k) return false;
      const int c = FPlacedKeys->Compare(*k, key);
      if (c < 0 || (upper && c == 0))
        lo = mid + 1;
      else
        hi = mid;
    }
    at = lo;
    return true;
  };
  int from = 0, to = 0;
  if (bound(false, from) && bound(true, to))
    for (int position = from; position < to; ++position)
      if (NodeID(position) == id) return position;
  // The placed keys out of order (a node changed with no word to the index): a scan finds it.
  return IndexOfID(id);
}

bool TIndex::FirstFieldKey(const TNode& node, uint64_t (&bytes)[2]) {
  if (!PlacedKeys() || !AccessFor(node).Fields[0].Present) return false;
  const TOrderField& f = FIndexFieldList.front();
  TFieldValue v;
  ReadNodeValue(node, f.FieldIndex, f.FieldType, v);
  TPlacedKeys::TKey key;
  switch (FPlacedKeys->Kind()) {
    case TCompareKind::Ordinal: key = TPlacedKeys::OfOrdinal(v.I); break;
    case TCompareKind::Float: key = TPlacedKeys::OfFloat(v.D); break;
    case TCompareKind::Guid: key = TPlacedKeys::OfGuid(v.G); break;
    case TCompareKind::Text: break;
  }
  bytes[0] = key.Bytes[0];
  bytes[1] = key.Bytes[1];
  return true;
}

void TIndex::KeepPlacedKey(const TNode& node) {
  if (!PlacedKeys()) return;
  TPlacedKeys::TKey key;
  if (!FirstFieldKey(node, key.Bytes)) {
    FPlacedKeys->Erase(node.ID());
    return;
  }
  FPlacedKeys->Set(node.ID(), key);
}

bool TIndex::NodeAdded(TNode& node) {
  if (!FEnabled) {
    FOrdered = false;
    return false;
  }
  const int position = FSortedIndex && !FNodes.empty() ? InsertionPoint(node) : Count();
  InsertID(position, node.ID());
  KeepPlacedKey(node);  // InsertID took in the deferred keys
  return true;
}

bool TIndex::NodeDeleted(const TNode& node) {
  if (!FEnabled) {
    FOrdered = false;
    return false;
  }
  const int position = PlacedPosition(node.ID());
  if (position < 0) return false;
  DeleteAt(position);
  if (PlacedKeys()) FPlacedKeys->Erase(node.ID());
  return true;
}

bool TIndex::NodeUpdated(TNode& node) {
  if (!FEnabled || !FSortedIndex) {
    FOrdered = false;
    return false;
  }
  const int position = PlacedPosition(node.ID());
  if (position < 0) return false;
  const bool misplaced =
      (position > 0 && CompareRecords(node, FNodeSet.GetIndexedNode(NodeID(position - 1)), false) < 0) ||
      (position + 1 < Count() && CompareRecords(node, FNodeSet.GetIndexedNode(NodeID(position + 1)), false) > 0);
  const TGUID id = node.ID();
  FLastUpdatedID = id;
  if (!misplaced) {
    // It stays where it is, placed by its value now.
    FLastUpdatedPosition = position;
    KeepPlacedKey(node);
    return false;
  }
  DeleteAt(position);
  FLastUpdatedPosition = FNodes.empty() ? 0 : InsertionPoint(node);
  InsertID(FLastUpdatedPosition, id);
  KeepPlacedKey(node);
  return true;
}

// ---- TIndexes ------------------------------------------------------------------------------------------------

TIndexes::TIndexes(IIndexedNodeSet& nodeSet) : FNodeSet(nodeSet) {
  std::unique_ptr<TIndex> nodeOrder(new TIndex(nodeSet, kNodeOrderIndexName, {}, true, false));
  FNodeOrderIndex = nodeOrder.get();
  Add(std::move(nodeOrder));
}

TIndexes::~TIndexes() = default;  // the owning list frees the indexes

TIndex& TIndexes::Current() const {
  TIndex* current = FNodeSet.CurIndex();
  return current ? *current : *FNodeOrderIndex;
}

void TIndexes::CurrentIndexChanged() {
  FNodeSet.MarkForResync();
  FNodeSet.SynchronizeCurrentNode();
}

int TIndexes::PositionOf(const TIndex* index) const {
  for (int i = 0; i < Count(); ++i)
    if (FIndexes.Objects(i) == index) return i;
  return -1;
}

TIndex* TIndexes::GetIndex(int ordinal) const {
  if (ordinal < 0 || ordinal >= Count()) return nullptr;
  return static_cast<TIndex*>(FIndexes.Objects(ordinal));
}

TIndex* TIndexes::Get(std::string_view indexName) const {
  for (int i = 0; i < Count(); ++i)
    if (SameTextAscii(FIndexes.Strings(i), indexName)) return GetIndex(i);
  return nullptr;
}

TIndex* TIndexes::GetByFieldNames(std::string_view fieldNames) const {
  for (int i = 0; i < Count(); ++i)
    if (SameTextAscii(GetIndex(i)->IndexFields(), fieldNames)) return GetIndex(i);
  return nullptr;
}

TIndex* TIndexes::GetByParams(const OXNParams& params) const {
  for (int i = 0; i < Count(); ++i)
    if (GetIndex(i)->IsCompatibile(params)) return GetIndex(i);
  return nullptr;
}

void TIndexes::Add(std::unique_ptr<TIndex> index) {
  const std::string name = index->Name();
  FIndexes.AddObject(name, index.get());
  index.release();  // the list owns it now
}

std::unique_ptr<TIndex> TIndexes::DeleteIndex(TIndex* index) {
  if (!index || index == FNodeOrderIndex) return nullptr;
  const int position = PositionOf(index);
  if (position < 0) return nullptr;
  if (IsCurrent(*index)) FNodeSet.SetCurIndex(FNodeOrderIndex);
  FIndexes.SetObjects(position, nullptr);
  FIndexes.Delete(position);
  return std::unique_ptr<TIndex>(index);
}

std::unique_ptr<TIndex> TIndexes::Delete(std::string_view indexName) { return DeleteIndex(Get(indexName)); }

void TIndexes::Clear() {
  for (int i = Count() - 1; i >= 0; --i) {
    TIndex* index = GetIndex(i);
    index->Clear();
    if (index->IsSorted()) {
      if (IsCurrent(*index)) FNodeSet.SetCurIndex(FNodeOrderIndex);
      FIndexes.Delete(i);  // the owning list frees it
    }
  }
}

void TIndexes::Empty(std::string_view indexName) {
  if (TIndex* index = Get(indexName)) index->Clear();
}

void TIndexes::EmptyAll() {
  for (int i = 0; i < Count(); ++i) GetIndex(i)->Clear();
}

void TIndexes::ReBuild(std::string_view indexName) {
  if (TIndex* index = Get(indexName)) index->Rebuild();
}

void TIndexes::ReBuildAll(bool doNotSendRefreshToDataLinks) {
  for (int i = 0; i < Count(); ++i) GetIndex(i)->Rebuild(doNotSendRefreshToDataLinks);
}

void TIndexes::MarkAllDirty() {
  for (int i = 0; i < Count(); ++i) GetIndex(i)->MarkDirty();
}

bool TIndexes::KeepsNoOrder() const {
  for (int i = 0; i < Count(); ++i)
    if (const TIndex* index = GetIndex(i); index->IsSorted() && index->Enabled()) return false;
  return true;
}

void TIndexes::DisableAll() {
  for (int i = 0; i < Count(); ++i)
    if (GetIndex(i) != FNodeOrderIndex) GetIndex(i)->SetEnabled(false);
}

void TIndexes::EnableAll() {
  for (int i = 0; i < Count(); ++i)
    if (GetIndex(i) != FNodeOrderIndex) GetIndex(i)->SetEnabled(true);
}

void TIndexes::NodeAdded(TNode& node) {
  bool currentChanged = false;
  for (int i = 0; i < Count(); ++i) {
    TIndex& index = *GetIndex(i);
    if (index.NodeAdded(node) && IsCurrent(index)) currentChanged = true;
  }
  if (currentChanged) CurrentIndexChanged();
}

void TIndexes::NodeDeleted(const TNode& node) {
  bool currentChanged = false;
  for (int i = 0; i < Count(); ++i) {
    TIndex& index = *GetIndex(i);
    if (index.NodeDeleted(node) && IsCurrent(index)) currentChanged = true;
  }
  if (currentChanged) CurrentIndexChanged();
}

void TIndexes::NodeUpdated(TNode& node, std::string_view fieldName) {
  bool currentChanged = false;
  for (int i = 0; i < Count(); ++i) {
    TIndex& index = *GetIndex(i);
    if (!fieldName.empty() && !index.HaveField(fieldName)) continue;
    if (index.NodeUpdated(node) && IsCurrent(index)) currentChanged = true;
  }
  if (currentChanged) CurrentIndexChanged();
}

int TIndexes::ScanWithoutIndex(TIndex& index, const OXNParams& key, bool nearest, bool caseInsensitive) {
  for (int i = 0; i < index.Count(); ++i) {
    const int c = index.CompareNodesWithoutIndex(key, FNodeSet.GetIndexedNode(index.NodeID(i)), nearest,
                                                 caseInsensitive);
    if (c == 0 || (nearest && c < 0)) return i;
  }
  return -1;
}

TGUID TIndexes::Search(const OXNParams& key, bool nearest, bool caseInsensitive) {
  if (TIndex* index = GetByParams(key)) {
    int position = -1;
    bool found = false;
    index->Search(key, nearest, position, found);
    return found ? index->NodeID(position) : TGUID{};
  }
  TIndex& current = Current();
  const int position = ScanWithoutIndex(current, key, nearest, caseInsensitive);
  return position >= 0 ? current.NodeID(position) : TGUID{};
}

int TIndexes::SearchIndex(const OXNParams& key, TIndex*& index, bool nearest) {
  index = &Current();
  if (!index->IsCompatibile(key)) return ScanWithoutIndex(*index, key, nearest, false);
  int position = -1;
  bool found = false;
  index->Search(key, nearest, position, found);
  return found ? position : -1;
}

int TIndexes::SearchIndex(TNode& node, TIndex*& index, bool nearest) {
  TPoolBorrow key(ParamsPool(), "TIndexes.SearchIndex");
  key->Clear();
  Current().MakeParams(node, *key);
  return SearchIndex(*key, index, nearest);
}

// ---- TNodeClassList ---------------------------------------------------------------------------------------

void TNodeClassList::AddClass(const OXNClass& nodeClass) {
  for (size_t i = 0; i < FClasses.size(); ++i)
    if (FClasses[i] == &nodeClass) {
      ++FCounts[i];
      return;
    }
  FClasses.push_back(&nodeClass);
  FCounts.push_back(1);
}

void TNodeClassList::RemoveAt(int position) {
  const size_t i = static_cast<size_t>(position);
  if (--FCounts[i] > 0) return;
  FClasses.erase(FClasses.begin() + position);
  FCounts.erase(FCounts.begin() + position);
}

void TNodeClassList::RemoveClass(const OXNClass& nodeClass) {
  for (size_t i = 0; i < FClasses.size(); ++i)
    if (FClasses[i] == &nodeClass) return RemoveAt(static_cast<int>(i));
}

void TNodeClassList::RemoveClass(std::string_view className) {
  const int position = GetClassIndex(className);
  if (position >= 0) RemoveAt(position);
}

bool TNodeClassList::Exists(const OXNClass& nodeClass) const {
  for (const OXNClass* c : FClasses)
    if (c == &nodeClass) return true;
  return false;
}

const OXNClass* TNodeClassList::GetClass(std::string_view className) const {
  const int position = GetClassIndex(className);
  return position >= 0 ? FClasses[static_cast<size_t>(position)] : nullptr;
}

int TNodeClassList::GetClassIndex(std::string_view className) const {
  for (size_t i = 0; i < FClasses.size(); ++i)
    if (FClasses[i]->ClassName() == className) return static_cast<int>(i);
  return -1;
}

void TNodeClassList::Clear() {
  FClasses.clear();
  FCounts.clear();
}

}  // namespace kv
