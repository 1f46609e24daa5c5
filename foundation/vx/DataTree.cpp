// The typed data tree: node links and ownership, the typing rule, path operations, sorting, copying and
// the stream form (docs/formats/data-tree.md).
//
// Every walk over a subtree (freeing, counting, copying, saving, loading) is iterative, following the
// parent and sibling links, so a deep tree never exhausts the call stack.
#include "vx/DataTree.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "core/Exceptions.h"
#include "core/Formats.h"
#include "core/Text.h"

namespace kv {

namespace {

const char* const kConvertError = "TDataTreeNode.SetValue: convert error.";
const char* const kConvertErrorPl = "TDataTreeNode.SetValue: błąd konwersji danych.";

// Value type codes.
constexpr TDataValType vtInteger = 1;
constexpr TDataValType vtCardinal = 2;
constexpr TDataValType vtDouble = 3;
constexpr TDataValType vtBoolean = 4;
constexpr TDataValType vtCurrency = 5;
constexpr TDataValType vtDateTime = 7;
constexpr TDataValType vtInt64 = 10;
constexpr TDataValType vtDate = 11;
constexpr TDataValType vtTime = 12;
constexpr TDataValType vtWord = 13;
constexpr TDataValType vtSmallInt = 14;
constexpr TDataValType vtAnsiString = 20;
constexpr TDataValType vtString = 37;

// The stream form's constants (docs/formats/data-tree.md).
constexpr uint16_t kTextMarker = 0x5458;       // first reserved word of a string image followed by its text
constexpr uint16_t kCodePageAnsi = 1250;       // second reserved word: the text is code page 1250
constexpr uint16_t kCodePageUtf8 = 65001;      // second reserved word: the text is UTF-8
constexpr int64_t kMinChildRecord = 4 + 16 + 16 + 4 + 1 + 4;  // a record with empty texts

bool IsStringKind(TVarType kind) { return kind == varString || kind == varUString || kind == varOleStr; }

// The next node after N in depth-first order, staying inside Top's subtree; nullptr after the last.
const TDataTreeNode* NextPreOrder(const TDataTreeNode* n, const TDataTreeNode* top) {
  if (n->FirstChild()) return n->FirstChild();
  while (n != top && !n->NextSibling()) n = n->Parent();
  return n == top ? nullptr : n->NextSibling();
}

bool TextToBoolean(std::string_view text) {
  static const char* const kTrue[] = {"1", "True", "Yes", "T", "Y"};
  static const char* const kFalse[] = {"0", "False", "No", "F", "N"};
  for (const char* t : kTrue)
    if (SameTextAscii(text, t)) return true;
  for (const char* f : kFalse)
    if (SameTextAscii(text, f)) return false;
  throw EConvertError("'" + std::string(text) + "' is not a valid boolean value");
}

// A text converted to the node type T (rule 4 of the typing rule); raises for types that take no text.
Variant ConvertText(const Variant& value, TDataValType t) {
  const bool ansi = value.VType() == varString;
  const std::string text = value.AsString();
  switch (t) {
    case vtInteger:
    case vtWord:
    case vtSmallInt: {
      if (!ansi) return Variant(StrToInt(text));
      const int64_t v = LenientStrToInt(text);
      // An amount beyond the 32-bit range is refused rather than wrapped into a different number.
      if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw EConvertError(kConvertError);
      return Variant(static_cast<int32_t>(v));
    }
    case vtCardinal:
    case vtInt64:
      return Variant(static_cast<int64_t>(ansi ? LenientStrToInt(text) : StrToInt64(text)));
    case vtDouble:
      return Variant(StrToFloat(text));
    case vtBoolean:
      return Variant(TextToBoolean(text));
    case vtCurrency:
      return Variant(StrToCurr(text));
    case vtDateTime:
      return Variant::Date(StrToDateTime(text));
    case vtDate:
      return Variant::Date(StrToDate(text));
    case vtTime:
      return Variant::Date(StrToTime(text));
    // The two string kinds take each other's texts: callers build their texts as wide strings, and
    // an 8-bit node refusing every one of them would make it unusable.
    case vtAnsiString:
      return Variant::AnsiString(text);
    case vtString:
      return Variant(text);
    default:
      throw EConvertError(kConvertErrorPl);
  }
}

void PutLE16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
uint16_t GetLE16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
template <typename T>
T GetData(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
void PutData(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

std::string HexKind(TVarType kind) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s = "0x0000";
  for (int i = 0; i < 4; ++i) s[5 - i] = kDigits[(kind >> (4 * i)) & 0xF];
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Stream form: writing.

class TDataTreeWriter {
 public:
  // Checks what Top's subtree would write, so that a refusal leaves the stream untouched. Top sits at
  // TopDepth below the node that a later load starts from.
  static void Check(const TDataTreeNode& top, const char* who, int topDepth = 0) {
    int depth = topDepth;
    const TDataTreeNode* n = &top;
    while (n) {
      const TVarType kind = n->FValue.VType();
      if (!CanWrite(kind))
        throw EWriteError(std::string(who) + ": a value of kind " + HexKind(kind) + " cannot be stored.");
      // Depth bookkeeping of the depth-first walk.
      const TDataTreeNode* next = NextPreOrder(n, &top);
      if (next) {
        if (next->FParent == n) {
          if (++depth > TDataTreeNode::MaxDepth)
            throw EWriteError(std::string(who) + ": the tree is nested deeper than " +
                              std::to_string(TDataTreeNode::MaxDepth) + " levels.");
        } else {
          for (const TDataTreeNode* p = n->FParent; p != next->FParent; p = p->FParent) --depth;
        }
      }
      n = next;
    }
  }

  // Writes Top's record and those of its descendants, depth first.
  static void WriteSubtree(TStream& s, const TDataTreeNode& top) {
    for (const TDataTreeNode* n = &top; n; n = NextPreOrder(n, &top)) WriteRecord(s, *n);
  }

 private:
  static void WriteText(TStream& s, std::string_view bytes) {
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
      throw EWriteError("TDataTreeNode.SaveToStream: a text longer than 2 GB cannot be stored.");
    s.WriteValue<int32_t>(static_cast<int32_t>(bytes.size()));
    if (!bytes.empty()) s.WriteBuffer(bytes.data(), bytes.size());
  }

  static bool CanWrite(TVarType kind) {
    switch (kind) {
      case varEmpty: case varNull: case varSmallint: case varInteger: case varSingle: case varDouble:
      case varCurrency: case varDate: case varBoolean: case varShortInt: case varByte: case varWord:
      case varLongWord: case varInt64: case varUInt64: case varString: case varUString: case varOleStr:
        return true;
      default:
        return false;
    }
  }

  static void WriteRecord(TStream& s, const TDataTreeNode& n) {
    WriteText(s, Utf8ToAnsi(n.FName));
    WriteValue(s, n.FValue);
    const auto guid = n.FGUID.Bytes();
    s.WriteBuffer(guid.data(), guid.size());
    WriteText(s, Utf8ToAnsi(n.FDescription));
    s.WriteValue<uint8_t>(n.FValType);
    s.WriteValue<int32_t>(n.FChildCount);
  }

  // The 16-byte image: kind, three reserved words, 8 data bytes; a string kind is followed by its text.
  static void WriteValue(TStream& s, const Variant& v) {
    uint8_t image[16] = {};
    const TVarType kind = v.VType();
    PutLE16(image, kind);
    uint8_t* d = image + 8;
    switch (kind) {
      case varSmallint: PutData<int16_t>(d, static_cast<int16_t>(v.RawInt())); break;
      case varInteger: PutData<int32_t>(d, static_cast<int32_t>(v.RawInt())); break;
      case varSingle: PutData<float>(d, static_cast<float>(v.RawDouble())); break;
      case varDouble:
      case varDate: PutData<double>(d, v.RawDouble()); break;
      case varCurrency:
      case varInt64:
      case varUInt64: PutData<int64_t>(d, v.RawInt()); break;
      case varBoolean: PutData<int16_t>(d, v.AsBoolean() ? -1 : 0); break;
      case varShortInt: PutData<int8_t>(d, static_cast<int8_t>(v.RawInt())); break;
      case varByte: PutData<uint8_t>(d, static_cast<uint8_t>(v.RawInt())); break;
      case varWord: PutData<uint16_t>(d, static_cast<uint16_t>(v.RawInt())); break;
      case varLongWord: PutData<uint32_t>(d, static_cast<uint32_t>(v.RawInt())); break;
      default: break;
    }
    if (!IsStringKind(kind)) {
      s.WriteBuffer(image, sizeof image);
      return;
    }
    const bool ansi = kind == varString;
    PutLE16(image + 2, kTextMarker);
    PutLE16(image + 4, ansi ? kCodePageAnsi : kCodePageUtf8);
    s.WriteBuffer(image, sizeof image);
    const std::string text = v.AsString();
    WriteText(s, ansi ? Utf8ToAnsi(text) : text);
  }
};

// ---------------------------------------------------------------------------------------------------
// Stream form: reading. Every length and count is checked against the bytes the stream still holds
// (when it can tell) before anything is allocated; a stream that cannot tell its size is read in
// bounded pieces, so memory grows only with what actually arrives.

class TDataTreeReader {
 public:
  TDataTreeReader(TStream& stream, const char* who) : FStream(stream), FWho(who) {
    try {
      FOffset = stream.Position();
      const int64_t size = stream.Size();
      FEnd = (size >= 0 && FOffset >= 0 && size >= FOffset) ? size : -1;
      if (FOffset < 0) FOffset = 0;
    } catch (const EStreamError&) {
      FOffset = 0;
      FEnd = -1;
    }
  }

  // One node record's fields but the child count; the node gets SortPos 0.
  void ReadFields(TDataTreeNode& node) {
    node.FName = AnsiToUtf8(ReadText("name"));
    node.FValue = ReadValue();
    uint8_t guid[16];
    ReadExact(guid, sizeof guid);
    node.FGUID = TGUID::FromBytes(guid);
    node.FDescription = AnsiToUtf8(ReadText("description"));
    ReadExact(&node.FValType, 1);
    node.FSortPos = 0;
  }

  int32_t ReadCount() {
    const int64_t at = FOffset;
    int32_t count;
    ReadExact(&count, sizeof count);
    if (count < 0) Fail(at, "negative child count " + std::to_string(count));
    FPending += count;
    if (FEnd >= 0 && FPending > Remaining() / kMinChildRecord)
      Fail(at, "child count " + std::to_string(count) + " exceeds what the stream holds");
    return count;
  }

  // Reads Count child records with their subtrees and appends them to Parent.
  void ReadChildren(TDataTreeNode& parent, int32_t count) {
    struct Frame {
      TDataTreeNode* Node;
      int32_t Left;
    };
    std::vector<Frame> stack;
    if (count > 0) stack.push_back({&parent, count});
    while (!stack.empty()) {
      if (stack.back().Left == 0) {
        stack.pop_back();
        continue;
      }
      --stack.back().Left;
      --FPending;
      const int64_t at = FOffset;
      auto* child = new TDataTreeNode(stack.back().Node);  // owned by its parent from here on
      ReadFields(*child);
      const int32_t children = ReadCount();
      if (children > 0) {
        // The child sits at depth stack.size(); its children one level further.
        if (static_cast<int64_t>(stack.size()) + 1 > TDataTreeNode::MaxDepth)
          Fail(at, "nesting deeper than " + std::to_string(TDataTreeNode::MaxDepth) + " levels");
        stack.push_back({child, children});
      }
    }
  }

 private:
  int64_t Remaining() const { return FEnd - FOffset; }

  [[noreturn]] void Fail(int64_t at, const std::string& what) const {
    throw EReadError(std::string(FWho) + ": damaged stream at offset " + std::to_string(at) + ": " + what + ".");
  }

  void ReadExact(void* buffer, size_t count) {
    auto* p = static_cast<uint8_t*>(buffer);
    size_t got = 0;
    while (got < count) {
      const size_t n = FStream.Read(p + got, count - got);
      if (n == 0) Fail(FOffset + static_cast<int64_t>(got), "the stream ends inside a node record");
      got += n;
    }
    FOffset += static_cast<int64_t>(count);
  }

  // A signed 32-bit byte length, then the bytes; a length of 0 or less is the empty text.
  std::string ReadText(const char* what) {
    const int64_t at = FOffset;
    int32_t length;
    ReadExact(&length, sizeof length);
    if (length <= 0) return {};
    if (FEnd >= 0 && length > Remaining())
      Fail(at, std::string(what) + " length " + std::to_string(length) + " exceeds what the stream holds");
    std::string bytes;
    if (FEnd >= 0) {
      bytes.resize(static_cast<size_t>(length));
      ReadExact(bytes.data(), bytes.size());
      return bytes;
    }
    constexpr size_t kPiece = 64 * 1024;
    while (bytes.size() < static_cast<size_t>(length)) {
      const size_t start = bytes.size();
      const size_t piece = std::min(kPiece, static_cast<size_t>(length) - start);
      bytes.resize(start + piece);
      ReadExact(bytes.data() + start, piece);
    }
    return bytes;
  }

  Variant ReadValue() {
    const int64_t at = FOffset;
    uint8_t image[16];
    ReadExact(image, sizeof image);
    const TVarType kind = GetLE16(image);
    const uint8_t* d = image + 8;
    switch (kind) {
      case varEmpty: return Variant();
      case varNull: return Variant::Null();
      case varSmallint: return Variant(GetData<int16_t>(d));
      case varInteger: return Variant(GetData<int32_t>(d));
      case varSingle: return Variant(GetData<float>(d));
      case varDouble: return Variant(GetData<double>(d));
      case varCurrency: return Variant(Currency::FromScaled(GetData<int64_t>(d)));
      case varDate: return Variant::Date(GetData<double>(d));
      case varBoolean: return Variant(GetData<int16_t>(d) != 0);
      case varShortInt: return Variant(GetData<int8_t>(d));
      case varByte: return Variant(GetData<uint8_t>(d));
      case varWord: return Variant(GetData<uint16_t>(d));
      case varLongWord: return Variant(GetData<uint32_t>(d));
      case varInt64: return Variant(GetData<int64_t>(d));
      case varUInt64: return Variant(GetData<uint64_t>(d));
      case varString:
      case varUString:
      case varOleStr: {
        // Streams written before the text was stored hold no marker: their strings read empty.
        std::string text;
        const uint16_t codePage = GetLE16(image + 4);
        if (GetLE16(image + 2) == kTextMarker && GetLE16(image + 6) == 0 &&
            (codePage == kCodePageAnsi || codePage == kCodePageUtf8)) {
          text = ReadText("string value");
          if (codePage == kCodePageAnsi) text = AnsiToUtf8(text);
        }
        return kind == varString ? Variant::AnsiString(std::move(text)) : Variant(std::move(text));
      }
      default:
        Fail(at, "unknown value kind " + HexKind(kind));
    }
  }

  TStream& FStream;
  const char* FWho;
  int64_t FOffset = 0;
  int64_t FEnd = -1;     // the stream's size, -1 when it cannot tell
  int64_t FPending = 0;  // child records announced and not read yet
};

// ---------------------------------------------------------------------------------------------------
// TDataTreeNode

TDataTreeNode::TDataTreeNode(TDataTreeNode* Parent) {
  if (Parent) Parent->LinkLast(this);
}

TDataTreeNode::TDataTreeNode(TDataTreeNode* Parent, TDataValType ValType, std::string_view Name)
    : FName(NormalizeAnsi(Name)), FValue(Variant::Null()), FSortPos(100), FValType(ValType) {
  if (Parent) Parent->LinkLast(this);
}

TDataTreeNode::TDataTreeNode(TDataTreeNode* Parent, TDataValType ValType, const Variant& Value,
                             std::string_view Name)
    : FName(NormalizeAnsi(Name)), FValue(Variant::Null()), FSortPos(100), FValType(ValType) {
  SetValue(Value);  // before linking: a refused value leaves Parent untouched
  if (Parent) Parent->LinkLast(this);
}

TDataTreeNode::~TDataTreeNode() {
  FreeChildren();
  if (FParent) FParent->Unlink(this);
}

void TDataTreeNode::LinkLast(TDataTreeNode* Child) {
  Child->FParent = this;
  Child->FPrevSibling = FLastChild;
  Child->FNextSibling = nullptr;
  if (FLastChild)
    FLastChild->FNextSibling = Child;
  else
    FFirstChild = Child;
  FLastChild = Child;
  ++FChildCount;
}

void TDataTreeNode::Unlink(TDataTreeNode* Child) {
  if (Child->FPrevSibling)
    Child->FPrevSibling->FNextSibling = Child->FNextSibling;
  else
    FFirstChild = Child->FNextSibling;
  if (Child->FNextSibling)
    Child->FNextSibling->FPrevSibling = Child->FPrevSibling;
  else
    FLastChild = Child->FPrevSibling;
  --FChildCount;
  Child->FParent = Child->FNextSibling = Child->FPrevSibling = nullptr;
}

void TDataTreeNode::TakeChildren(TDataTreeNode& From) {
  while (TDataTreeNode* child = From.FFirstChild) {
    From.Unlink(child);
    LinkLast(child);
  }
}

void TDataTreeNode::Assign(const TDataTreeNode& Node) { FValue = Node.FValue; }

void TDataTreeNode::AddChild(TDataTreeNode* Child) {
  if (!Child) return;
  for (const TDataTreeNode* p = this; p; p = p->FParent)
    if (p == Child) throw Exception("TDataTreeNode.AddChild: a node cannot become its own descendant.");
  if (Child->FParent) Child->FParent->Unlink(Child);
  LinkLast(Child);
}

void TDataTreeNode::DeleteChild(TDataTreeNode* Child) {
  if (!Child || Child->FParent != this) throw Exception("Not my child");
  delete Child;  // frees the descendants and unlinks the child
}

void TDataTreeNode::DeleteChild(int Index) { DeleteChild(GetChild(Index)); }

void TDataTreeNode::DeleteChild(std::string_view Name) {
  TDataTreeNode* child = GetChild(Name);
  if (!child) throw Exception("TDataTreeNode.DeleteChild: node not found.");
  DeleteChild(child);
}

void TDataTreeNode::FreeChildren() {
  // The children of each freed node are spliced into the list still to free, so no recursion is needed.
  TDataTreeNode* pending = FFirstChild;
  FFirstChild = FLastChild = nullptr;
  FChildCount = 0;
  while (pending) {
    TDataTreeNode* n = pending;
    pending = n->FNextSibling;
    if (n->FFirstChild) {
      n->FLastChild->FNextSibling = pending;
      pending = n->FFirstChild;
    }
    n->FFirstChild = n->FLastChild = nullptr;
    n->FChildCount = 0;
    n->FParent = n->FNextSibling = n->FPrevSibling = nullptr;
    delete n;
  }
}

TDataTreeNode* TDataTreeNode::GetChild(int Index) const {
  if (Index < 0 || Index >= FChildCount) throw EListError("Index out of bounds");
  TDataTreeNode* n = FFirstChild;
  while (Index-- > 0) n = n->FNextSibling;
  return n;
}

TDataTreeNode* TDataTreeNode::GetChild(std::string_view Name) const {
  const std::string name = NormalizeAnsi(Name);
  for (TDataTreeNode* n = FFirstChild; n; n = n->FNextSibling)
    if (n->FName == name) return n;
  return nullptr;
}

TDataTreeNode* TDataTreeNode::GetChild(const TGUID& GUID) const {
  for (TDataTreeNode* n = FFirstChild; n; n = n->FNextSibling)
    if (n->FGUID == GUID) return n;
  return nullptr;
}

TDataTreeNode* TDataTreeNode::GetChild(std::string_view Name, const Variant& DefaultValue) {
  if (TDataTreeNode* n = GetChild(Name)) return n;
  return new TDataTreeNode(this, 0, DefaultValue, Name);
}

TDataTreeNode* TDataTreeNode::GetChild(std::string_view Name, const Variant& DefaultValue, const TGUID& GUID) {
  if (TDataTreeNode* n = GetChild(Name)) return n;
  auto* n = new TDataTreeNode(this, 0, DefaultValue, Name);
  n->FGUID = GUID;
  return n;
}

int TDataTreeNode::GetChildIndex(std::string_view Name) const {
  const std::string name = NormalizeAnsi(Name);
  int i = 0;
  for (const TDataTreeNode* n = FFirstChild; n; n = n->FNextSibling, ++i)
    if (n->FName == name) return i;
  return -1;
}

int TDataTreeNode::AllChildCount() const {
  int count = 0;
  for (const TDataTreeNode* n = NextPreOrder(this, this); n; n = NextPreOrder(n, this)) ++count;
  return count;
}

void TDataTreeNode::SortChildren(bool Ascending, bool SortByName) {
  if (FChildCount < 2) return;
  std::vector<TDataTreeNode*> NodesToSort;
  NodesToSort.reserve(static_cast<size_t>(FChildCount));
  for (TDataTreeNode* n = FFirstChild; n; n = n->FNextSibling) NodesToSort.push_back(n);

  // Stable merge sorting: the value comparison need not be a strict weak order for mixed kinds, and
  // a merge sort stays within its range whatever the comparison answers.
  if (SortByName) {
    // Names compare in the byte order of their stored code page 1250 form, not of their UTF-8 form.
    std::vector<std::pair<std::string, TDataTreeNode*>> keyed;
    keyed.reserve(NodesToSort.size());
    for (TDataTreeNode* n : NodesToSort) keyed.emplace_back(Utf8ToAnsi(n->FName), n);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
      if (a.second->FSortPos != b.second->FSortPos) return a.second->FSortPos > b.second->FSortPos;
      return CompareStr(a.first, b.first) < 0;
    });
    for (size_t i = 0; i < keyed.size(); ++i) NodesToSort[i] = keyed[i].second;
  } else {
    std::stable_sort(NodesToSort.begin(), NodesToSort.end(), [](const TDataTreeNode* a, const TDataTreeNode* b) {
      if (a->FSortPos != b->FSortPos) return a->FSortPos > b->FSortPos;
      return VarCompare(a->FValue, b->FValue) < 0;
    });
  }
  if (!Ascending) std::reverse(NodesToSort.begin(), NodesToSort.end());

  // Relinked only once sorting has succeeded, so a raising comparison leaves the list intact.
  TDataTreeNode* prev = nullptr;
  for (TDataTreeNode* n : NodesToSort) {
    n->FPrevSibling = prev;
    if (prev) prev->FNextSibling = n;
    prev = n;
  }
  prev->FNextSibling = nullptr;
  FFirstChild = NodesToSort.front();
  FLastChild = prev;
}

void TDataTreeNode::SaveToStream(TStream& Stream) const {
  TDataTreeWriter::Check(*this, "TDataTreeNode.SaveToStream");
  TDataTreeWriter::WriteSubtree(Stream, *this);
}

void TDataTreeNode::SaveChildren(TStream& Stream) const {
  for (const TDataTreeNode* n = FFirstChild; n; n = n->FNextSibling)
    TDataTreeWriter::Check(*n, "TDataTreeNode.SaveChildren", 1);
  Stream.WriteValue<int32_t>(FChildCount);
  for (const TDataTreeNode* n = FFirstChild; n; n = n->FNextSibling) TDataTreeWriter::WriteSubtree(Stream, *n);
}

void TDataTreeNode::LoadFromStream(TStream& Stream) {
  // Read into a detached node first, so a damaged stream leaves this node as it was.
  TDataTreeNode loaded;
  TDataTreeReader reader(Stream, "TDataTreeNode.LoadFromStream");
  reader.ReadFields(loaded);
  reader.ReadChildren(loaded, reader.ReadCount());
  FName = std::move(loaded.FName);
  FValue = std::move(loaded.FValue);
  FGUID = loaded.FGUID;
  FDescription = std::move(loaded.FDescription);
  FValType = loaded.FValType;
  FSortPos = 0;
  TakeChildren(loaded);
}

void TDataTreeNode::LoadChildren(TStream& Stream) {
  TDataTreeNode loaded;
  TDataTreeReader reader(Stream, "TDataTreeNode.LoadChildren");
  reader.ReadChildren(loaded, reader.ReadCount());
  TakeChildren(loaded);
}

void TDataTreeNode::SetName(std::string_view Name) { FName = NormalizeAnsi(Name); }

void TDataTreeNode::SetDescription(std::string_view Description) { FDescription = NormalizeAnsi(Description); }

void TDataTreeNode::SetValue(const Variant& Value) {
  const TDataValType t = FValType;
  const TDataValType k = VarTypeToValType(Value.VType());
  if (t == 0) {
    FValue = Value;
    FValType = k;
    return;
  }
  if (t == k) {
    FValue = Value;
    return;
  }
  if (k == vtDouble) {
    if (t == vtCurrency || t == vtDateTime || t == vtDate || t == vtTime) {
      FValue = Value;  // keeps its floating kind
      return;
    }
    throw EConvertError(kConvertError);
  }
  if (k == vtAnsiString || k == vtString) {
    FValue = ConvertText(Value, t);  // assigned only once the conversion has succeeded
    return;
  }
  throw EConvertError(kConvertError);
}

std::string_view TDataTreeNode::TypeInfo() const {
  switch (FValType) {
    case vtInteger: return "Integer";
    case vtCardinal: return "Cardinal";
    case vtDouble: return "Double";
    case vtBoolean: return "Boolean";
    case vtCurrency: return "Currency";
    case vtDateTime: return "TDateTime";
    case vtInt64: return "Int64";
    case vtDate: return "TDate";
    case vtTime: return "TTime";
    case vtWord: return "Word";
    case vtSmallInt: return "SmallInt";
    case vtAnsiString: return "AnsiString";
    case vtString: return "string";
    default: return {};
  }
}

TDataValType TDataTreeNode::VarTypeToValType(TVarType Kind) {
  switch (Kind) {
    case varSmallint:
    case varShortInt:
    case varByte: return vtSmallInt;
    case varInteger: return vtInteger;
    case varSingle:
    case varDouble: return vtDouble;
    case varCurrency: return vtCurrency;
    case varDate: return vtDate;
    case varBoolean: return vtBoolean;
    case varWord: return vtWord;
    case varLongWord: return vtCardinal;
    case varInt64: return vtInt64;
    case varString: return vtAnsiString;
    case varUString: return vtString;
    default: return 0;
  }
}

std::unique_ptr<TDataTreeNode> TDataTreeNode::CopySubtree() const {
  auto copyOf = [](const TDataTreeNode& src, TDataTreeNode* parent) {
    auto* c = new TDataTreeNode(parent);
    c->FName = src.FName;
    c->FValType = src.FValType;
    // The value is copied as it stands: it was accepted into a node of this type once, and going
    // through the typing rule again would refuse a typed node that still holds its initial null.
    c->FValue = src.FValue;
    c->FGUID = src.FGUID;
    c->FDescription = src.FDescription;
    c->FSortPos = 100;
    return c;
  };
  std::unique_ptr<TDataTreeNode> top(copyOf(*this, nullptr));
  // Walk the source depth first while keeping D at the copy of S.
  const TDataTreeNode* s = this;
  TDataTreeNode* d = top.get();
  for (;;) {
    if (s->FFirstChild) {
      s = s->FFirstChild;
      d = copyOf(*s, d);
      continue;
    }
    while (s != this && !s->FNextSibling) {
      s = s->FParent;
      d = d->FParent;
    }
    if (s == this) break;
    s = s->FNextSibling;
    d = copyOf(*s, d->FParent);
  }
  return top;
}

// ---------------------------------------------------------------------------------------------------
// TDataTree

TDataTree::TDataTree(bool /*ThreadSafe*/) { Clear(); }

TDataTree::~TDataTree() = default;

void TDataTree::Clear() { FRootNode = std::make_unique<TDataTreeNode>(nullptr, 0, "ROOT"); }

void TDataTree::SplitPath(std::string_view Path) const {
  FStrings.clear();
  size_t start = 0;
  while (start < Path.size()) {
    const size_t sep = Path.find('\\', start);
    if (sep == std::string_view::npos) {
      FStrings.push_back(NormalizeAnsi(Path.substr(start)));
      break;
    }
    FStrings.push_back(NormalizeAnsi(Path.substr(start, sep - start)));
    start = sep + 1;
  }
}

TDataTreeNode* TDataTree::Resolve(TDataTreeNode* Start) const {
  if (FStrings.empty()) return nullptr;
  TDataTreeNode* cur = Start;
  for (const std::string& name : FStrings) {
    TDataTreeNode* n = cur->FFirstChild;
    while (n && n->FName != name) n = n->FNextSibling;
    if (!n) return nullptr;
    cur = n;
  }
  return cur;
}

TDataTreeNode* TDataTree::MakePath(TDataTreeNode* Start, TDataValType ValType) {
  TDataTreeNode* cur = Start;
  for (const std::string& name : FStrings) {
    TDataTreeNode* n = cur->FFirstChild;
    while (n && n->FName != name) n = n->FNextSibling;
    cur = n ? n : new TDataTreeNode(cur, ValType, name);
  }
  return cur;
}

TDataTreeNode* TDataTree::GetNode(std::string_view Path) const { return GetNode(nullptr, Path); }

TDataTreeNode* TDataTree::GetNode(TDataTreeNode* Parent, std::string_view RelativePath) const {
  SplitPath(RelativePath);
  return Resolve(Parent ? Parent : Root());
}

TDataTreeNode* TDataTree::GetNode(const TGUID& GUID) const { return Root()->GetChild(GUID); }

TDataTreeNode* TDataTree::GetNode(TDataTreeNode* Parent, const TGUID& GUID) const {
  return (Parent ? Parent : Root())->GetChild(GUID);
}

bool TDataTree::Exists(std::string_view Path) const { return GetNode(Path) != nullptr; }
bool TDataTree::Exists(TDataTreeNode* Parent, std::string_view RelativePath) const {
  return GetNode(Parent, RelativePath) != nullptr;
}
bool TDataTree::Exists(const TGUID& GUID) const { return GetNode(GUID) != nullptr; }
bool TDataTree::Exists(TDataTreeNode* Parent, const TGUID& GUID) const { return GetNode(Parent, GUID) != nullptr; }

namespace {
Variant ValueOf(const TDataTreeNode* n) { return n ? n->Value() : Variant::Null(); }
}  // namespace

Variant TDataTree::Get(std::string_view Path) const { return ValueOf(GetNode(Path)); }
Variant TDataTree::Get(TDataTreeNode* Parent, std::string_view RelativePath) const {
  return ValueOf(GetNode(Parent, RelativePath));
}
Variant TDataTree::Get(const TGUID& GUID) const { return ValueOf(GetNode(GUID)); }
Variant TDataTree::Get(TDataTreeNode* Parent, const TGUID& GUID) const { return ValueOf(GetNode(Parent, GUID)); }

TDataTreeNode* TDataTree::SetVal(std::string_view Path, const Variant& Value) { return SetVal(nullptr, Path, Value); }

TDataTreeNode* TDataTree::SetVal(TDataTreeNode* Parent, std::string_view RelativePath, const Variant& Value) {
  TDataTreeNode* start = Parent ? Parent : Root();
  SplitPath(RelativePath);
  if (FStrings.empty()) throw Exception("TDataTree.SetVal: empty path.");
  TDataTreeNode* node = Resolve(start);
  // A missing last node is made here with type 0 and no description, as Add with type 0 makes it.
  if (!node) node = MakePath(start, 0);
  node->SetValue(Value);
  return node;
}

TDataTreeNode* TDataTree::Add(TDataTreeNode* Parent, std::string_view Path, std::string_view Description,
                              TDataValType ValType) {
  SplitPath(Path);
  if (FStrings.empty()) return nullptr;
  TDataTreeNode* node = MakePath(Parent ? Parent : Root(), ValType);
  node->FValType = ValType;
  node->SetDescription(Description);
  return node;
}

TDataTreeNode* TDataTree::Add(std::string_view Path, TDataValType ValType, std::string_view Description) {
  return Add(nullptr, Path, Description, ValType);
}

TDataTreeNode* TDataTree::Add(TDataTreeNode* Parent, std::string_view Path, std::string_view Description,
                              TDataValType ValType, const Variant& Value) {
  TDataTreeNode* node = Add(Parent, Path, Description, ValType);
  if (!node) throw Exception("TDataTree.Add: empty path.");
  node->SetValue(Value);
  return node;
}

TDataTreeNode* TDataTree::Add(std::string_view Path, const Variant& Value, std::string_view Description,
                              TDataValType ValType) {
  return Add(nullptr, Path, Description, ValType, Value);
}

TDataTreeNode* TDataTree::AddWithGUID(TDataTreeNode* Parent, std::string_view Path, std::string_view Description,
                                      TDataValType ValType, const Variant* Value, const TGUID& GUID) {
  SplitPath(Path);
  if (FStrings.empty()) throw Exception("TDataTree.Add: empty path.");
  FStrings.push_back(GUIDToString(GUID));
  TDataTreeNode* node = MakePath(Parent ? Parent : Root(), 0);
  node->FValType = ValType;
  if (Value) node->SetValue(*Value);
  node->FGUID = GUID;
  node->SetDescription(Description);
  return node;
}

TDataTreeNode* TDataTree::Add(TDataTreeNode* Parent, std::string_view Path, std::string_view Description,
                              TDataValType ValType, const Variant& Value, const TGUID& GUID) {
  return AddWithGUID(Parent, Path, Description, ValType, &Value, GUID);
}

TDataTreeNode* TDataTree::Add(std::string_view Path, const TGUID& GUID, std::string_view Description,
                              TDataValType ValType, const Variant& Value) {
  return AddWithGUID(nullptr, Path, Description, ValType, &Value, GUID);
}

TDataTreeNode* TDataTree::Add(std::string_view Path, const TGUID& GUID, std::string_view Description,
                              TDataValType ValType) {
  // No value is assigned: a null through the typing rule would be refused by every typed node.
  return AddWithGUID(nullptr, Path, Description, ValType, nullptr, GUID);
}

void TDataTree::Delete(std::string_view Path) { Delete(nullptr, Path); }

void TDataTree::Delete(TDataTreeNode* Parent, std::string_view RelativePath) {
  if (TDataTreeNode* node = GetNode(Parent, RelativePath)) node->FParent->DeleteChild(node);
}

TDataTreeNode* TDataTree::CopyTree(const TDataTreeNode* SourceNode, TDataTreeNode* DestNode) {
  if (!SourceNode) return nullptr;
  TDataTreeNode* copy = SourceNode->CopySubtree().release();
  (DestNode ? DestNode : Root())->LinkLast(copy);
  return copy;
}

void TDataTree::CopyChildren(const TDataTreeNode* SourceNode, TDataTreeNode* DestNode) {
  if (!SourceNode) return;
  // All copies are made before any is linked, so copying a node's children into itself terminates.
  std::vector<std::unique_ptr<TDataTreeNode>> copies;
  copies.reserve(static_cast<size_t>(SourceNode->ChildCount()));
  for (const TDataTreeNode* n = SourceNode->FirstChild(); n; n = n->NextSibling()) copies.push_back(n->CopySubtree());
  TDataTreeNode* dest = DestNode ? DestNode : Root();
  for (auto& c : copies) dest->LinkLast(c.release());
}

int TDataTree::Count() const { return Root()->AllChildCount(); }

void TDataTree::SaveToStream(TStream& Stream) const {
  TDataTreeWriter::Check(*Root(), "TDataTree.SaveToStream");
  TDataTreeWriter::WriteSubtree(Stream, *Root());
}

void TDataTree::LoadFromStream(TStream& Stream) {
  // The tree is cleared first and the new root put in place only when the whole stream has been read,
  // so a damaged stream leaves a fresh, empty tree.
  Clear();
  TDataTreeReader reader(Stream, "TDataTree.LoadFromStream");
  auto loaded = std::make_unique<TDataTreeNode>();
  reader.ReadFields(*loaded);
  reader.ReadChildren(*loaded, reader.ReadCount());
  FRootNode = std::move(loaded);
}

}  // namespace kv
