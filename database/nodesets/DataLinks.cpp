// The data links' own side: binding, the read-only state, the field control's edit entry, the look-up texts
// and the look-up list's locating. What the node set sends them is in NodeSetDataLinks.cpp.
#include "nodesets/DataLinks.h"

#include "engine/Node.h"
#include "engine/OXNExcept.h"
#include "engine/OXNTypes.h"
#include "nodesets/NodeSet.h"

namespace kv {

namespace {

// Clears a flag when the scope ends, also when it ends by an exception.
class TFlagScope {
 public:
  // Sets the flag for the scope's length. Nesting two scopes on one flag would clear it when the
  // inner one ends.
  explicit TFlagScope(bool& flag) : FFlag(flag) { FFlag = true; }
  ~TFlagScope() { FFlag = false; }
  // It cannot be copied, so exactly one object clears the flag.
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  // A reference: the flag must outlive the scope.
  bool& FFlag;
};

bool IsEnumField(const OXNObject& object, const std::string& propName) {
  // Only the low seven bits of the field type are compared with ftEnum.
  return (object.GetFieldType(propName) & 0x7F) == ftEnum;
}

const OXNEnumInfo& EnumInfoOf(const OXNObject& object, const std::string& propName) {
  // The enumeration is looked up in the type registry by the field definition's type name.
  return GetOXNTypes().GetEnumInfo(object.GetFieldDef(propName).FieldTypeName);
}

}  // namespace

// ---- OXNDataLink ----------------------------------------------------------------------------------------------------

OXNDataLink::OXNDataLink(IOXNDataControl* control) : FControl(control) {
  // Without a control the link starts editable.
  FReadOnly = FControl ? FControl->GetReadOnly() : false;
}

// The derived parts are gone here, so this is the base writer: for every kind of link, unbinding does
// nothing more than leave the set's list.
OXNDataLink::~OXNDataLink() {
  if (FNodeSet) OXNDataLink::SetNodeSet(nullptr);
}

void OXNDataLink::SetNodeSet(TNodeSet* value) {
  // FNodeSet is not written here: the set's AddDataLink and RemoveDataLink set and clear it, which
  // keeps the registration rule.
  if (value != FNodeSet) {
    if (FNodeSet) FNodeSet->RemoveDataLink(this);
    if (value) value->AddDataLink(this);
  }
  // This also runs when the set is unchanged, so setting the same set again resends the
  // current-node event.
  if (FNodeSet && FNodeSet->CurrentNode()) DoCurrentNodeChanged();
}

void OXNDataLink::DoCurrentNodeChanged() {
  if (FCurrentNodeChanged) FCurrentNodeChanged(*this);
}

void OXNDataLink::DoReadOnlyChanged() {
  if (FOnReadOnlyChanged) FOnReadOnlyChanged(*this);
}

void OXNDataLink::SetReadOnly(bool value) {
  // Without ControlReadOnlyProp the value is not even stored.
  if (value == FReadOnly || !FControlReadOnlyProp) return;
  FReadOnly = value;
  if (FControl) FControl->SetReadOnly(value);
  DoReadOnlyChanged();
}

bool OXNDataLink::CanUpdate() const { return FNodeSet && !Loading() && !FClosing; }

// ---- OXNSingleNodeDataLink ------------------------------------------------------------------------------------------

void OXNSingleNodeDataLink::DoNodeUpdated() {
  // Without a current node there is nothing to reload, so no event is sent.
  if (NodeSet() && NodeSet()->CurrentNode() && FNodeUpdated) FNodeUpdated(*this);
}

void OXNSingleNodeDataLink::DoNodeDeleted() {
  if (FNodeDeleted) FNodeDeleted(*this);
}

OXNObject* OXNSingleNodeDataLink::CurrentObject() {
  if (!NodeSet()) throw OXNException("OXNDataLink.CurrentObject: nodeset nie przypisany.");
  return NodeSet()->CurrentNode();
}

OXNObject* OXNSingleNodeDataLink::BeginEdit() {
  // CanUpdate is checked before the current node, so an unbound link raises even when it has
  // nothing to edit.
  if (!CanUpdate()) throw OXNException("OXNDataLink.BeginEdit: nie można rozpocząć edycji obiektu.");
  TNode* current = NodeSet()->CurrentNode();
  if (!current) return nullptr;
  return NodeSet()->BeginEdit(current);
}

// ---- OXNFieldDataLink -----------------------------------------------------------------------------------------------

OXNFieldDataLink::OXNFieldDataLink(IOXNDataControl* control) : OXNSingleNodeDataLink(control) { FObjectIndex = -1; }

OXNObject* OXNFieldDataLink::BeginEdit() {
  OXNObject* object = OXNSingleNodeDataLink::BeginEdit();
  if (!object) throw OXNException("OXNFieldDataLink.BeginEdit: node = nil");
  return object;
}

void OXNFieldDataLink::SetPropName(const std::string& value) {
  if (value == FPropName) return;
  // The reload happens only when the set has a current node.
  FPropName = value;
  DoNodeUpdated();
}

void OXNFieldDataLink::SetObjectName(const std::string& value) {
  if (value == FObjectName) return;
  FObjectName = value;
  DoNodeUpdated();
}

void OXNFieldDataLink::SetObjectIndex(int value) {
  if (value == FObjectIndex) return;
  FObjectIndex = value;
  DoNodeUpdated();
}

// ---- OXNLookUpFieldDataLink -----------------------------------------------------------------------------------------

TNode* OXNLookUpFieldDataLink::LocateInplaceLookUpNode(const OXNObject* dbObject, const std::string& prop,
                                                       TNodeSet* nodeSet) {
  if (!nodeSet || !dbObject) return nullptr;
  const TGUID id = dbObject->GetNodeRef(prop);
  // An empty reference returns null without asking the set. GetIfExists looks only among the nodes
  // the set holds.
  return id.IsEmpty() ? nullptr : nodeSet->GetIfExists(id);
}

std::string OXNLookUpFieldDataLink::GetPropText() {
  const OXNObject* object = CurrentObject();
  if (!object) return {};
  // The type is read before the branches, so a bad name raises even in look-up mode.
  const TFieldType type = object->GetFieldType(PropName()) & 0x7F;  // raises for an empty or unknown name
  // Order: the referenced node's property, then an enumeration's description, then the plain text.
  // Example: with a look-up set but no LookUpPropName, an enumeration shows its description.
  if (FIsLookUp && FLookUpNodeSet && !FLookUpPropName.empty()) {
    const TNode* node = LocateInplaceLookUpNode(object, PropName(), FLookUpNodeSet);
    return node ? node->GetAsAnsiString(FLookUpPropName) : std::string();
  }
  if (FIsLookUp && type == ftEnum) return EnumInfoOf(*object, PropName()).GetDesc(object->GetEnum(PropName()));
  return object->GetAsAnsiString(PropName());
}

// BeginEdit here is the field link's, which raises when there is no current node.
void OXNLookUpFieldDataLink::SetPropText(const std::string& value) { BeginEdit()->SetAsAnsiString(PropName(), value); }

void OXNLookUpFieldDataLink::SetIDProp(const TGUID& value) { BeginEdit()->SetNodeRef(PropName(), value); }

void OXNLookUpFieldDataLink::SetEnumProp(const std::string& value) {
  OXNObject* object = CurrentObject();
  // Nothing to write into without a current node.
  if (!object) return;
  if (!FIsLookUp || !IsEnumField(*object, PropName()))
    throw OXNException("OXNLookUpFieldDataLink.SetEnumProp: właściwość nie jest wyliczeniem.");
  // GetValueByDesc turns the shown description back into the stored value.
  object->SetEnum(PropName(), EnumInfoOf(*object, PropName()).GetValueByDesc(value));
}

// ---- OXNNodeSetDataLink ---------------------------------------------------------------------------------------------

// A look-up list outlives neither its set's list nor B's: B would call a freed link on its next change.
OXNNodeSetDataLink::~OXNNodeSetDataLink() {
  if (FLookUpNodeSet) FLookUpNodeSet->RemoveLookUpDataLink(this);
}

void OXNNodeSetDataLink::SetNodeSet(TNodeSet* value) {
  OXNDataLink::SetNodeSet(value);
  // This runs only for a bound link. The flag set next keeps the first DispatchChanges from
  // turning into a refresh.
  SendRefresh();
  FFirstRefreshSend = true;
  if (NodeSet()) DoCurrentNodeChanged();
}

void OXNNodeSetDataLink::DoCurrentNodeChanged() {
  // FCurrentNodeChanging is raised by ChangeCurrentNode, so the control does not get its own move
  // back.
  if (FCurrentNodeAware && !FCurrentNodeChanging) OXNDataLink::DoCurrentNodeChanged();
}

void OXNNodeSetDataLink::SendRefresh() {
  if (!NodeSet()) return;
  if (FOnRefresh) FOnRefresh(*this);
  DoCurrentNodeChanged();
}

void OXNNodeSetDataLink::DispatchChanges(const std::vector<TGUID>& added, const std::vector<TGUID>& updated,
                                         const std::vector<TGUID>& deleted) {
  // A link whose flag is still unset gets a full refresh, and the changes in this flush are
  // dropped because the refresh reloads everything.
  if (!FFirstRefreshSend) {
    FFirstRefreshSend = true;
    SendRefresh();
    return;
  }
  if (!NodeSet()) return;
  if (FOnUpdate) FOnUpdate(*this, added, updated, deleted);
  DoCurrentNodeChanged();
}

TNode* OXNNodeSetDataLink::CurrentNode() {
  if (!NodeSet()) throw OXNException("OXNNodeSetDataLink.CurrentNode: nodeset is nil.");
  return NodeSet()->CurrentNode();
}

void OXNNodeSetDataLink::ChangeCurrentNode(const TGUID& nodeID) {
  if (!NodeSet() || !FControlCurrentNode) return;
  // The flag is cleared even if Move raises.
  TFlagScope changing(FCurrentNodeChanging);
  NodeSet()->Move(nodeID);
}

void OXNNodeSetDataLink::SetLookUpNodeSet(TNodeSet* value) {
  if (value != FLookUpNodeSet) {
    if (FLookUpNodeSet) FLookUpNodeSet->RemoveLookUpDataLink(this);
    if (value) value->AddLookUpDataLink(this);
  }
  // This runs even when B is unchanged, so the list locates again.
  if (FLookUpNodeSet) DoLookUpNodeChanged();
}

void OXNNodeSetDataLink::SetLookUpPropName(const std::string& value) {
  if (value == FLookUpPropName) return;
  if (FLookUpNodeSet) {
    // With a B, an empty name has no definition and raises. Without a B, any name is accepted.
    const OXNObjectFieldDef* def = value.empty() ? nullptr : FLookUpNodeSet->GetFieldDef(value);
    if (!def || (def->FieldType & 0x7F) != ftNodeRef)
      throw OXNException("OXNNodeSetDataLink.SetLookUpPropName: lookup field must be NodeRef.");
  }
  FLookUpPropName = value;
  DoLookUpNodeChanged();
}

void OXNNodeSetDataLink::DoLookUpNodeChanged() {
  // FLookUpUpdating is set while UpdateLookUpProp writes into B, so that write is not echoed back.
  if (!NodeSet() || !FLookUpNodeSet || !FIsLookUp || FLookUpUpdating) return;
  LocateLookUpNode();
  if (FOnLookUpNodeChanged) FOnLookUpNodeChanged(*this);
}

void OXNNodeSetDataLink::DoLookUpNodeUpdated() {
  if (!FLookUpNodeSet || !FLookUpNodeSet->CurrentNode() || !FIsLookUp || FLookUpUpdating) return;
  LocateLookUpNode();
  if (FOnLookUpNodeUpdated) FOnLookUpNodeUpdated(*this);
}

void OXNNodeSetDataLink::LocateLookUpNode() {
  if (!FOnUpdateLookUp) return;
  // While the control hears about the located node, UpdateLookUpProp will not write its selection
  // back into B.
  TFlagScope locating(FInternalLookUpUpdating);
  TGUID id;
  // A link still being set up (no property named yet) has nothing to select.
  if (TNode* current = FLookUpNodeSet ? FLookUpNodeSet->CurrentNode() : nullptr; current && !FLookUpPropName.empty())
    id = current->GetNodeRef(FLookUpPropName);
  int index = 0;
  if (!FDontLocateLookUp) {
    // Example: found at position 3, the control is enabled. Not shown, or an empty reference,
    // gives -1. With DontLocateLookUp the index stays 0 and the enabled state is left alone.
    index = NodeSet() && !id.IsEmpty() ? NodeSet()->GetNodeIndex(id) : -1;
    if (index >= 0 && Control()) Control()->SetEnabled(true);
  }
  FOnUpdateLookUp(*this, id, index);
  if (!FDontLocateLookUp && index == -1 && FDisableIfLookUpNotFound && Control()) Control()->SetEnabled(false);
}

void OXNNodeSetDataLink::UpdateLookUpProp(const TGUID& newID) {
  TNode* current = FLookUpNodeSet ? FLookUpNodeSet->CurrentNode() : nullptr;
  if (!current || !FIsLookUp || FInternalLookUpUpdating) return;
  // An unchanged reference is not edited, so B's node is not taken for editing.
  if (current->GetNodeRef(FLookUpPropName) == newID) return;
  BeginLookUpUpdate();
  try {
    FLookUpNodeSet->BeginEdit(current)->SetNodeRef(FLookUpPropName, newID);
  } catch (...) {
    // The bracket ends on failure too, or B's later changes would be ignored for good.
    EndLookUpUpdate();
    throw;
  }
  EndLookUpUpdate();
}

}  // namespace kv
