// Node references and embedded objects.
#include "engine/NodeRef.h"

#include "engine/Node.h"
#include "engine/NodeHost.h"
#include "engine/OXNExcept.h"

namespace kv {

// BeginEdit runs while FID still holds the old value, and FieldChanged only after the assignment.
void OXNNodeRef::SetID(const TGUID& id) {
  BeginEdit();
  FID = id;
  FieldChanged();
}

// A nil reference gives nullptr without needing a tree. A set ID with no tree raises
// OXNNodeNotFoundException; otherwise the tree looks the node up.
TNode* OXNNodeRef::Node() const {
  if (IsNil()) return nullptr;
  IDBTree* tree = Tree();
  if (!tree) throw OXNNodeNotFoundException("OXNNodeRef.GetNode: węzeł nie należy do bazy danych.");
  return tree->GetNode(FID);
}

void OXNNodeRef::SetNode(const TNode& node) { SetID(node.ID()); }

// ---- OXNProp ------------------------------------------------------------------------------------------------

OXNProp::OXNProp(OXNObject* owner, const OXNClass& cls)
    : OXNObject(owner ? owner->Tree() : nullptr, cls, true), FOwner(owner) {}

// Found on first use by scanning the owner's field defs for the one whose GetEmbedded returns this
// object, then cached. With no owner or no match it stays nullptr, and the next call scans again.
const OXNObjectFieldDef* OXNProp::PropInfo() const {
  if (!FPropInfo && FOwner) {
    for (const auto& def : FOwner->FieldDefs())
      if (def.PropInfo->GetEmbedded && def.PropInfo->GetEmbedded(*FOwner) == this) {
        FPropInfo = &def;
        break;
      }
  }
  return FPropInfo;
}

void OXNProp::BeginEdit(bool saveBlobs) {
  if (FOwner) FOwner->BeginEdit(saveBlobs);
}

// The given name is ignored. The owner hears of its own field that holds this object, or an empty
// name when none is found.
void OXNProp::FieldChanged(const std::string&) {
  if (Reading() || !FOwner) return;
  const OXNObjectFieldDef* def = PropInfo();
  FOwner->FieldChanged(def ? def->Name : std::string());
}

OXNDataTree::OXNDataTree(OXNObject* owner, const OXNClass& cls) : OXNProp(owner, cls) {}

// An already empty tree returns early, so no edit is opened and no change is reported.
void OXNDataTree::Clear() {
  if (FDataTree->Root()->ChildCount() == 0) return;
  BeginEdit(true);
  FDataTree->Clear();
  FieldChanged("DataTree");
}

}  // namespace kv
