// TDataTree: a typed in-memory tree of named nodes holding one variant value each, addressed by paths
// whose components are separated by "\". The aggregators build their results in it, the declaration
// builders read them, reports keep their parameters in it, and the engine stores a tree in a node
// property through the stream form described in docs/formats/data-tree.md.
// Not thread-safe: a tree (with its scratch path list) serves one caller at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Guid.h"
#include "core/Object.h"
#include "core/Streams.h"
#include "core/Variant.h"

namespace kv {

// Value type codes of a node (the engine's property type codes); 0 means not yet typed.
using TDataValType = uint8_t;

// One node. A node owns its children, kept in a doubly linked list in the order they were added.
// Names and descriptions are 8-bit texts: held as UTF-8 restricted to what code page 1250 can hold
// (normalised on assignment), so a byte comparison in memory agrees with one of the stored form.
//
// Ownership: a node made with a parent is owned by that parent and freed with it (or by DeleteChild);
// a node made without a parent belongs to its creator. Deleting a node that still has a parent unlinks
// it first, so no dangling sibling or child link survives.
class TDataTreeNode : public TObject {
 public:
  // An empty node (empty value, type 0, SortPos 0) appended as the last child of Parent when given.
  explicit TDataTreeNode(TDataTreeNode* Parent = nullptr);
  // A node with Name, the declared type, a null value and SortPos 100.
  TDataTreeNode(TDataTreeNode* Parent, TDataValType ValType, std::string_view Name);
  // As above, then Value assigned through the typing rule (SetValue). When that raises, the node is
  // not made (nothing is appended to Parent).
  TDataTreeNode(TDataTreeNode* Parent, TDataValType ValType, const Variant& Value, std::string_view Name);
  ~TDataTreeNode() override;  // frees all descendants, unlinks from the parent

  TDataTreeNode(const TDataTreeNode&) = delete;
  TDataTreeNode& operator=(const TDataTreeNode&) = delete;

  // Copies Node's value only (not its type, name or children).
  void Assign(const TDataTreeNode& Node);

  // Links Child as the last child and takes ownership of it; a child of another node is unlinked
  // from it first. REQUIRES: Child is not the root of a TDataTree. Raises kv::Exception when Child
  // is this node or one of its ancestors.
  void AddChild(TDataTreeNode* Child);
  // Frees Child with its descendants. A node that is not a child of this one raises kv::Exception
  // "Not my child".
  void DeleteChild(TDataTreeNode* Child);
  // Raises kv::EListError "Index out of bounds" when there is no such child.
  void DeleteChild(int Index);
  // Raises kv::Exception "TDataTreeNode.DeleteChild: node not found." when there is no such child.
  void DeleteChild(std::string_view Name);
  void FreeChildren();

  // The child at Index counted from the first; kv::EListError "Index out of bounds" when Index is
  // negative or not below ChildCount.
  TDataTreeNode* GetChild(int Index) const;
  // The first child with that name (compared byte for byte, case-sensitive), nullptr when absent.
  TDataTreeNode* GetChild(std::string_view Name) const;
  // The first child with that GUID, nullptr when absent.
  TDataTreeNode* GetChild(const TGUID& GUID) const;
  // The first child with that name, else a new last child of type 0 holding DefaultValue (and GUID).
  TDataTreeNode* GetChild(std::string_view Name, const Variant& DefaultValue);
  TDataTreeNode* GetChild(std::string_view Name, const Variant& DefaultValue, const TGUID& GUID);
  // Index of the first child with that name, -1 when absent.
  int GetChildIndex(std::string_view Name) const;
  // Number of all descendants.
  int AllChildCount() const;

  // Reorders the children: a greater SortPos first; equal SortPos by value ascending (VarCompare), or
  // by name ascending (byte order of the code page 1250 names) when SortByName. Without Ascending the
  // resulting order is reversed. The order of children that compare equal is kept (stable).
  void SortChildren(bool Ascending, bool SortByName);

  // The stream form (docs/formats/data-tree.md). SaveToStream writes this node's record with its
  // subtree; SaveChildren writes the child count and the children's records. LoadFromStream replaces
  // this node's name, value, GUID, description and type by the record read and appends the children
  // read; LoadChildren appends the children read. Loaded nodes get SortPos 0. A damaged stream raises
  // kv::EReadError and leaves this node unchanged. Writing a value of a kind the format cannot hold
  // (an array) raises kv::EWriteError.
  void SaveToStream(TStream& Stream) const;
  void LoadFromStream(TStream& Stream);
  void SaveChildren(TStream& Stream) const;
  void LoadChildren(TStream& Stream);

  const std::string& Name() const { return FName; }
  void SetName(std::string_view Name);
  const Variant& Value() const { return FValue; }
  // The typing rule: an untyped node takes the value's type; a value of the node's type is stored; a
  // floating value goes into currency, date-time, date and time nodes unchanged; a text is converted to
  // the node's type. Anything else raises kv::EConvertError ("TDataTreeNode.SetValue: convert error.",
  // "TDataTreeNode.SetValue: błąd konwersji danych." or the text reader's own error); the node then
  // keeps its previous value and type.
  void SetValue(const Variant& Value);
  const TGUID& GUID() const { return FGUID; }
  void SetGUID(const TGUID& GUID) { FGUID = GUID; }
  const std::string& Description() const { return FDescription; }
  void SetDescription(std::string_view Description);
  TDataValType ValType() const { return FValType; }
  // The name of the declared type ("Integer", "Cardinal", "Double", "Boolean", "Currency", "TDateTime",
  // "Int64", "TDate", "TTime", "Word", "SmallInt", "AnsiString", "string"); empty for any other code.
  std::string_view TypeInfo() const;
  int16_t SortPos() const { return FSortPos; }
  void SetSortPos(int16_t SortPos) { FSortPos = SortPos; }
  int ChildCount() const { return FChildCount; }
  TDataTreeNode* Parent() const { return FParent; }
  TDataTreeNode* NextSibling() const { return FNextSibling; }
  TDataTreeNode* PrevSibling() const { return FPrevSibling; }
  TDataTreeNode* FirstChild() const { return FFirstChild; }
  TDataTreeNode* LastChild() const { return FLastChild; }

  // The value type a variant kind maps to (also used by the aggregators): 16-bit, signed and unsigned
  // byte -> 14, 32-bit integer -> 1, single and double -> 3, currency -> 5, date -> 11, boolean -> 4,
  // word -> 13, 32-bit unsigned -> 2, 64-bit integer -> 10, 8-bit string -> 20, wide string -> 37,
  // every other kind -> 0.
  static TDataValType VarTypeToValType(TVarType Kind);

  // Loading refuses trees nested deeper than this (saving too, so that what is saved can be loaded).
  static constexpr int MaxDepth = 1000;

 private:
  friend class TDataTree;
  friend class TDataTreeReader;
  friend class TDataTreeWriter;

  void LinkLast(TDataTreeNode* Child);
  void Unlink(TDataTreeNode* Child);
  void TakeChildren(TDataTreeNode& From);  // moves From's children to the end of this node's list
  void SetValType(TDataValType ValType) { FValType = ValType; }
  void SetValueRaw(const Variant& Value) { FValue = Value; }
  // A detached copy of this node with its subtree (name, type, value, GUID, description; SortPos 100).
  std::unique_ptr<TDataTreeNode> CopySubtree() const;

  int32_t FChildCount = 0;
  std::string FName;
  TDataTreeNode* FNextSibling = nullptr;
  TDataTreeNode* FPrevSibling = nullptr;
  TDataTreeNode* FFirstChild = nullptr;
  TDataTreeNode* FLastChild = nullptr;
  TDataTreeNode* FParent = nullptr;
  Variant FValue;
  TGUID FGUID;
  int16_t FSortPos = 0;
  std::string FDescription;
  TDataValType FValType = 0;
};

// The tree: a root node named "ROOT" (null value, type 0) and the path operations on it.
// Paths: split at every "\"; an empty component (between two separators or before a leading one)
// matches only a node with an empty name; a trailing separator adds nothing; an empty path has no
// components and resolves to no node. Components are compared with the children's names byte for byte.
// Every operation taking a Parent starts from the root when Parent is nullptr.
class TDataTree : public TObject {
 public:
  explicit TDataTree(bool ThreadSafe = false);  // the flag has no effect: the tree is never thread-safe
  ~TDataTree() override;

  TDataTree(const TDataTree&) = delete;
  TDataTree& operator=(const TDataTree&) = delete;

  // Frees all nodes and makes a new root; pointers to the old nodes become invalid.
  void Clear();
  TDataTreeNode* Root() const { return FRootNode.get(); }

  // The node at the path, nullptr when any component is missing or the path is empty.
  TDataTreeNode* GetNode(std::string_view Path) const;
  TDataTreeNode* GetNode(TDataTreeNode* Parent, std::string_view RelativePath) const;
  // The first child of the root (of Parent) with that GUID.
  TDataTreeNode* GetNode(const TGUID& GUID) const;
  TDataTreeNode* GetNode(TDataTreeNode* Parent, const TGUID& GUID) const;

  bool Exists(std::string_view Path) const;
  bool Exists(TDataTreeNode* Parent, std::string_view RelativePath) const;
  bool Exists(const TGUID& GUID) const;
  bool Exists(TDataTreeNode* Parent, const TGUID& GUID) const;

  // The node's value, null when there is no node.
  Variant Get(std::string_view Path) const;
  Variant Get(TDataTreeNode* Parent, std::string_view RelativePath) const;
  Variant Get(const TGUID& GUID) const;
  Variant Get(TDataTreeNode* Parent, const TGUID& GUID) const;

  // Assigns through the typing rule; a missing node is added (with its missing ancestors) with type 0.
  // A path without components raises kv::Exception "TDataTree.SetVal: empty path.".
  // Returns the node assigned.
  TDataTreeNode* SetVal(std::string_view Path, const Variant& Value);
  TDataTreeNode* SetVal(TDataTreeNode* Parent, std::string_view RelativePath, const Variant& Value);

  // Makes the path exist below Parent (missing nodes are made with ValType, a null value and SortPos
  // 100), then gives the last node ValType and Description; an existing node keeps its value.
  // Returns the last node, nullptr when the path has no components.
  TDataTreeNode* Add(TDataTreeNode* Parent, std::string_view Path, std::string_view Description = {},
                     TDataValType ValType = 0);
  TDataTreeNode* Add(std::string_view Path, TDataValType ValType, std::string_view Description = {});
  // The same, then Value assigned through the typing rule. A path without components raises
  // kv::Exception "TDataTree.Add: empty path.".
  TDataTreeNode* Add(TDataTreeNode* Parent, std::string_view Path, std::string_view Description,
                     TDataValType ValType, const Variant& Value);
  TDataTreeNode* Add(std::string_view Path, const Variant& Value, std::string_view Description,
                     TDataValType ValType);
  // A child named by GUID's text form ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}") below Path: the path
  // is made to exist with type 0, then the last node gets ValType, Value (typing rule), GUID and
  // Description. A Path without components raises kv::Exception "TDataTree.Add: empty path.".
  TDataTreeNode* Add(TDataTreeNode* Parent, std::string_view Path, std::string_view Description,
                     TDataValType ValType, const Variant& Value, const TGUID& GUID);
  TDataTreeNode* Add(std::string_view Path, const TGUID& GUID, std::string_view Description,
                     TDataValType ValType, const Variant& Value);
  // As above without a value: a new node holds null, an existing one keeps its value.
  TDataTreeNode* Add(std::string_view Path, const TGUID& GUID, std::string_view Description,
                     TDataValType ValType);

  // Deletes the node at the path with its descendants; nothing when absent.
  void Delete(std::string_view Path);
  void Delete(TDataTreeNode* Parent, std::string_view RelativePath);

  // Appends a copy of SourceNode with its subtree (names, types, values, GUIDs, descriptions; SortPos
  // 100) as the last child of DestNode (the root when nullptr). The copy is complete before it is
  // linked, so DestNode may lie inside the source. Returns the copy.
  TDataTreeNode* CopyTree(const TDataTreeNode* SourceNode, TDataTreeNode* DestNode = nullptr);
  // Appends copies of SourceNode's children with their subtrees to DestNode (the root when nullptr).
  void CopyChildren(const TDataTreeNode* SourceNode, TDataTreeNode* DestNode = nullptr);

  // Number of all nodes below the root.
  int Count() const;

  // The whole tree, root first (docs/formats/data-tree.md). Loading clears the tree first; a damaged
  // stream raises kv::EReadError and leaves the tree cleared (a fresh root).
  void SaveToStream(TStream& Stream) const;
  void LoadFromStream(TStream& Stream);

 private:
  // Splits Path into FStrings (components normalised to what code page 1250 holds).
  void SplitPath(std::string_view Path) const;
  TDataTreeNode* Resolve(TDataTreeNode* Start) const;  // follows FStrings from Start
  TDataTreeNode* MakePath(TDataTreeNode* Start, TDataValType ValType);  // makes FStrings exist
  TDataTreeNode* AddWithGUID(TDataTreeNode* Parent, std::string_view Path, std::string_view Description,
                             TDataValType ValType, const Variant* Value, const TGUID& GUID);

  std::unique_ptr<TDataTreeNode> FRootNode;
  // Scratch list of the components of the path being resolved.
  mutable std::vector<std::string> FStrings;
};

}  // namespace kv
