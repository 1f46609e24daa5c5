// The two kinds of object-valued property that hold an object rather than a value: a reference to
// another node (OXNNodeRef, type "OXNNodeRef") and an embedded object stored inside its owner's record
// (OXNProp), whose one kind is OXNDataTree, a typed data tree stored compressed. Every change inside
// them counts as a change of the owner's property.
#pragma once

#include <memory>
#include <string>

#include "core/Guid.h"
#include "engine/OXNObject.h"
#include "vx/DataTree.h"

namespace kv {

class TNode;

class OXNNodeRef : public OXNField {
 public:
  static constexpr const char* kTypeName = "OXNNodeRef";
  explicit OXNNodeRef(OXNObject* owner = nullptr) : OXNField(owner) {}

  bool IsNil() const { return FID.IsEmpty(); }
  const TGUID& ID() const { return FID; }
  const TGUID* PID() const { return &FID; }
  // The owner's BeginEdit, the copy, the owner's change report (even when the ID does not change).
  void SetID(const TGUID& id);
  // The referenced node from the owner's database (loaded when not cached); nullptr for a nil reference.
  TNode* Node() const;
  void SetNode(const TNode& node);
  // Loading writes the GUID straight in, without the bracket.
  void LoadID(const TGUID& id) { FID = id; }

 private:
  TGUID FID;
};

// An embedded object: a small persistent object kept inside its owner's record. It is a member of its
// owner, made with it: `OXNDataTree FDrzewo{this};`.
class OXNProp : public OXNObject {
  OXN_CLASS_NOCTOR(OXNProp, OXNObject)

 public:
  static constexpr const char* kTypeName = "OXNProp";
  explicit OXNProp(OXNObject* owner = nullptr, const OXNClass& cls = StaticClass());

  OXNObject* Owner() const { return FOwner; }
  // The owner's field definition of the property holding this object (found on first need).
  const OXNObjectFieldDef* PropInfo() const;

  void BeginEdit(bool saveBlobs) override;
  // Reports the owner's property (whatever field of this object changed); nothing while reading.
  void FieldChanged(const std::string& fieldName) override;
  virtual void Clear() {}

 private:
  OXNObject* FOwner;
  mutable const OXNObjectFieldDef* FPropInfo = nullptr;
};

class OXNDataTree : public OXNProp {
  OXN_CLASS_NOCTOR(OXNDataTree, OXNProp)

 public:
  static constexpr const char* kTypeName = "OXNDataTree";
  explicit OXNDataTree(OXNObject* owner = nullptr, const OXNClass& cls = StaticClass());

  TDataTree& DataTree() { return *FDataTree; }
  const TDataTree& DataTree() const { return *FDataTree; }
  // Empties a non-empty tree inside an edit; an empty tree is left alone without one.
  void Clear() override;

  // The tree in its stream form, deflated, as the byte-buffer field "Tree" of the embedded object.
  void SaveExtraData(TDataPacket& packet, bool withCalculated) override;
  void LoadExtraData(TDataPacket& packet) override;

 private:
  std::unique_ptr<TDataTree> FDataTree = std::make_unique<TDataTree>();
};

}  // namespace kv
