// The node set's side of the data links: the lists of links bound to the set and of look-up links whose
// look-up set it is, and every notice the set sends them - the current node changed (with the read-only
// state that locks give it), a field of the current node changed, a flush, a refresh - and unbinding them
// when the set is destroyed.
//
// A link's event may unbind links (a control freed from its own event): every notice walks a copy of the
// list and reaches a link only while it is still listed.
#include <algorithm>

#include "engine/Node.h"
#include "engine/NodeLists.h"
#include "engine/OXNClassInfo.h"
#include "engine/OXNExcept.h"
#include "nodesets/DataLinks.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetNotifier.h"

namespace kv {

namespace {

template <class TLink>
bool Listed(const std::vector<TLink*>& list, const TLink* link) {
  return std::find(list.begin(), list.end(), link) != list.end();
}

// No current node, or one locked by another process or by another node set of this process: read-only.
bool CurrentNodeReadOnly(TNodeSet& nodeSet) {
  TNode* current = nodeSet.CurrentNode();
  if (!current) return true;
  bool isLocal = false;
  TNodeSet* holder = nullptr;
  std::string userName, systemName;
  if (!nodeSet.GetLockDetails(current->ID(), isLocal, holder, userName, systemName)) return false;
  return !(isLocal && holder == &nodeSet);
}

}  // namespace

// ---- the link lists -------------------------------------------------------------------------------------------------

// A link stands in one set's list at a time: joining this one takes it out of the one it was in.
void TNodeSet::AddDataLink(OXNDataLink* dataLink) {
  if (!dataLink) return;
  if (dataLink->FNodeSet && dataLink->FNodeSet != this) dataLink->FNodeSet->RemoveDataLink(dataLink);
  if (!Listed(FDataLinks, dataLink)) FDataLinks.push_back(dataLink);
  dataLink->FNodeSet = this;
}

void TNodeSet::RemoveDataLink(OXNDataLink* dataLink) {
  if (!dataLink) return;
  if (dataLink->FNodeSet == this) dataLink->FNodeSet = nullptr;
  std::erase(FDataLinks, dataLink);
}

void TNodeSet::AddLookUpDataLink(OXNNodeSetDataLink* dataLink) {
  if (!dataLink) return;
  if (dataLink->FLookUpNodeSet && dataLink->FLookUpNodeSet != this)
    dataLink->FLookUpNodeSet->RemoveLookUpDataLink(dataLink);
  if (!Listed(FLookUpDataLinks, dataLink)) FLookUpDataLinks.push_back(dataLink);
  dataLink->FLookUpNodeSet = this;
}

void TNodeSet::RemoveLookUpDataLink(OXNNodeSetDataLink* dataLink) {
  if (!dataLink) return;
  if (dataLink->FLookUpNodeSet == this) dataLink->FLookUpNodeSet = nullptr;
  std::erase(FLookUpDataLinks, dataLink);
}

// From the last link to the first, each through its own writer. Look-up links forget this set too, which
// they would otherwise go on calling.
void TNodeSet::DetachDataLinks() {
  for (size_t i = FDataLinks.size(); i-- > 0;)
    if (i < FDataLinks.size()) FDataLinks[i]->SetNodeSet(nullptr);
  FDataLinks.clear();
  for (OXNNodeSetDataLink* link : FLookUpDataLinks) link->FLookUpNodeSet = nullptr;
  FLookUpDataLinks.clear();
}

// ---- notices --------------------------------------------------------------------------------------------------------

void TNodeSet::DataLinksCurrentNodeChanged() { SendNodeChangeToDataLinks(); }

void TNodeSet::SendNodeChangeToDataLinks() {
  if (FDestroying) return;
  const std::vector<OXNDataLink*> links = FDataLinks;
  for (OXNDataLink* link : links)
    if (Listed(FDataLinks, link)) link->DoCurrentNodeChanged();
  const std::vector<OXNNodeSetDataLink*> lookUps = FLookUpDataLinks;
  for (OXNNodeSetDataLink* link : lookUps)
    if (Listed(FLookUpDataLinks, link)) link->DoLookUpNodeChanged();
  if (!FDataLinks.empty()) SetReadOnlyInDatalinks(CurrentNodeReadOnly(*this));
}

void TNodeSet::SendUpdatesToDataLinks(const std::vector<TGUID>& added, const std::vector<TGUID>& updated,
                                      const std::vector<TGUID>& deleted) {
  if (FDestroying || (FDataLinks.empty() && FLookUpDataLinks.empty())) return;
  const std::vector<OXNDataLink*> links = FDataLinks;
  for (OXNDataLink* link : links) {
    auto* nodeSetLink = dynamic_cast<OXNNodeSetDataLink*>(link);
    if (nodeSetLink && Listed(FDataLinks, link) && !nodeSetLink->Updating())
      nodeSetLink->DispatchChanges(added, updated, deleted);
  }
  const TNode* current = CurrentNode();
  if (current && std::find(updated.begin(), updated.end(), current->ID()) != updated.end())
    SendFieldUpdateToAllFieldDataLinks(current->ID());
}

void TNodeSet::SendFieldUpdateToDataLinks(const TGUID& nodeID, const std::string& fieldName) {
  if (FDestroying || (FDataLinks.empty() && FLookUpDataLinks.empty())) return;
  if (!IsCurrent(nodeID)) return;
  // The class entry outlives whatever the links' events do to the node.
  const OXNClassInfo& classInfo = FAllNodes->GetNode(nodeID)->DBClassInfo();
  const std::vector<OXNDataLink*> links = FDataLinks;
  for (OXNDataLink* link : links) {
    auto* fieldLink = dynamic_cast<OXNFieldDataLink*>(link);
    if (fieldLink && Listed(FDataLinks, link) && !fieldLink->Updating() && fieldLink->PropName() == fieldName)
      fieldLink->DoNodeUpdated();
  }
  const OXNObjectFieldDef* def = fieldName.empty() ? nullptr : classInfo.GetFieldDef(fieldName);
  if (!def) throw OXNException("TNodeSet.SendFieldUpdateToDataLinks: prop " + fieldName + " not found.");
  if ((def->FieldType & 0x7F) != ftNodeRef) return;
  const std::vector<OXNNodeSetDataLink*> lookUps = FLookUpDataLinks;
  for (OXNNodeSetDataLink* link : lookUps)
    if (Listed(FLookUpDataLinks, link) && link->LookUpPropName() == fieldName) link->DoLookUpNodeUpdated();
}

void TNodeSet::SendFieldUpdateToAllFieldDataLinks(const TGUID& nodeID) {
  if (FDestroying || !IsCurrent(nodeID)) return;
  const std::vector<OXNDataLink*> links = FDataLinks;
  for (OXNDataLink* link : links) {
    auto* fieldLink = dynamic_cast<OXNFieldDataLink*>(link);
    if (fieldLink && Listed(FDataLinks, link) && !fieldLink->Updating()) fieldLink->DoNodeUpdated();
  }
  const std::vector<OXNNodeSetDataLink*> lookUps = FLookUpDataLinks;
  for (OXNNodeSetDataLink* link : lookUps)
    if (Listed(FLookUpDataLinks, link)) link->DoLookUpNodeUpdated();
}

void TNodeSet::SetReadOnlyInDatalinks(bool value) {
  if (FDestroying) return;
  const std::vector<OXNDataLink*> links = FDataLinks;
  for (OXNDataLink* link : links)
    if (Listed(FDataLinks, link)) link->SetReadOnly(value);
}

// The pending item notices are dropped: a refresh stands for all of them.
void TNodeSet::SendRefreshToDataLinks(TRefreshReason reason) {
  FNotifier->DropPendingItems();
  if (!FDestroying) {
    const std::vector<OXNDataLink*> links = FDataLinks;
    for (OXNDataLink* link : links) {
      auto* nodeSetLink = dynamic_cast<OXNNodeSetDataLink*>(link);
      if (nodeSetLink && Listed(FDataLinks, link) && !nodeSetLink->Updating()) nodeSetLink->SendRefresh();
    }
  }
  FNotifier->SendNodeSetRefreshToObservers(reason);
}

}  // namespace kv
