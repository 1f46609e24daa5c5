// The node's record forms: base data and children in a node packet, the edit snapshot, restoring it,
// copying a node through a packet, and loading a stored node.
#include "engine/DataPacket.h"
#include "engine/Engine.h"
#include "engine/GUIDCollection.h"
#include "engine/Node.h"
#include "engine/OXNExcept.h"
#include "engine/ObjectPool.h"

#include <cstddef>
#include <cstring>

namespace kv {

void TNode::SaveBaseData(TDataPacket& packet) const {
  const int32_t classID = DBClassInfo().ClassID();
  if (classID == 0) throw OXNException("TNode.SaveBaseData: ClassID not defined.");
  OXNNodeHeader* h = packet.GetCurrentNode();
  if (!h) throw OXNException("TNode.SaveBaseData: no node record is being written.");
  // The header lies unaligned in the packet: assign whole values, never bind references.
  std::memcpy(reinterpret_cast<uint8_t*>(h) + offsetof(OXNNodeHeader, ID), &FID, sizeof FID);
  std::memcpy(reinterpret_cast<uint8_t*>(h) + offsetof(OXNNodeHeader, Parent), &FParent, sizeof FParent);
  h->DateTimeCreated = FDateTimeCreated;
  h->DateTimeLastModified = FDateTimeLastModified;
  h->ClassID = classID;
  h->Version = static_cast<uint32_t>(FVersionID);
  h->VersionAware = FVersionAware ? 1 : 0;
  h->Deleted = FDeleted ? 1 : 0;
}

void TNode::LoadBaseData(TDataPacket& packet) {
  const OXNNodeHeader* h = packet.OpenedNode();
  if (!h) throw OXNException("TNode.LoadBaseData: no node record is opened.");
  // GUIDs are copied as bytes: binding a TGUID reference to the unaligned header is undefined.
  std::memcpy(&FID, reinterpret_cast<const uint8_t*>(h) + offsetof(OXNNodeHeader, ID), sizeof FID);
  std::memcpy(&FParent, reinterpret_cast<const uint8_t*>(h) + offsetof(OXNNodeHeader, Parent), sizeof FParent);
  FKey = packet.OpenedNodeKey();
  FDateTimeCreated = h->DateTimeCreated;
  FDateTimeLastModified = h->DateTimeLastModified;
  FVersionID = static_cast<int32_t>(h->Version);
  FVersionAware = h->VersionAware != 0;
  FDeleted = false;  // whatever the record says
}

void TNode::SaveChildren(TDataPacket& packet) const {
  const TNodeList* list = FClone ? ChildSource().FChildren.get() : FChildren.get();
  if (list) list->Write(packet);
}

void TNode::LoadChildren(TDataPacket& packet) {
  if (FClone || !packet.FieldExists("_Children")) return;
  EnsureChildren().Read(packet);
}

void TNode::RefreshContent(TDataPacket& packet) {
  const bool wasReading = Reading();
  SetReading(true);
  try {
    OXNObject::RefreshContent(packet);
    LoadBaseData(packet);
  } catch (...) {
    SetReading(wasReading);
    throw;
  }
  SetReading(wasReading);
}

TNode* TNode::Load(const OXNClass& cls, IDBTree* tree, bool clone, TDataPacket& packet) {
  std::unique_ptr<TNode> node(dynamic_cast<TNode*>(cls.NewInstance(tree)));
  if (!node) throw OXNException("TNode.Create: klasa " + cls.ClassName() + " nie jest klasą węzła.");
  node->RefreshContent(packet);
  node->FLoaded = true;
  node->FModified = false;
  node->FDeleted = false;
  node->FClone = clone;
  node->FNodeSet = nullptr;
  node->FSimpleEdit = false;
  node->FRefCount = 0;
  if (!clone) node->LoadChildren(packet);
  node->InitTransientData();
  return node.release();
}

void TNode::DropSnapshot() {
  if (!FOldData) return;
  DataPacketPool().Release(FOldData);
  FOldData = nullptr;
}

void TNode::BeforeEdit(bool saveBlobs) {
  if (FSimpleEdit) return;
  if (Reading()) throw OXNException("TNode.BeforeEdit: reading in progress !");
  TDataPacket* snapshot = DataPacketPool().Get("TNode.BeforeEdit");
  try {
    snapshot->BeginNode(FID, FKey);
    SaveBaseData(*snapshot);
    SaveFields(*snapshot, false, false, saveBlobs);
    SaveExtraData(*snapshot, false);
    snapshot->EndNode();
  } catch (...) {
    DataPacketPool().Release(snapshot);
    throw;
  }
  DropSnapshot();
  FOldData = snapshot;
}

void TNode::RestoreOldData() {
  if (FSimpleEdit || !FOldData) return;
  if (FNodeSet && FNodeSet->IsDataChainProducer()) FNodeSet->BeforeNodeChange(FID);
  const TGUID oldParent = FParent;
  FOldData->OpenNode(FID);
  const bool wasDeleted = FOldData->OpenedNode()->Deleted != 0;
  const bool wasReading = Reading();
  SetReading(true);
  try {
    LoadBaseData(*FOldData);
    LoadFields(*FOldData, true);
    LoadExtraData(*FOldData);
  } catch (...) {
    SetReading(wasReading);
    throw;  // the snapshot stays held and the edit open
  }
  SetReading(wasReading);
  if (FParent != oldParent && Tree()) Tree()->SwapParents(FID, oldParent, FParent);
  FDeleted = wasDeleted;
  DropSnapshot();
  if (FNodeSet) FNodeSet->NodeReverted(*this);
}

void TNode::AssignFrom(const TNode& node, bool copyCalculatedProps) {
  TPoolBorrow packet(DataPacketPool(), "TNode.AssignFrom");
  TNode& source = const_cast<TNode&>(node);
  packet->BeginNode(node.ID(), node.Key());
  node.SaveBaseData(*packet);
  node.SaveChildren(*packet);
  source.SaveFields(*packet, copyCalculatedProps, false, true);
  source.SaveExtraData(*packet, copyCalculatedProps);
  packet->EndNode();
  packet->OpenFirstNode();
  const bool wasReading = Reading();
  SetReading(true);
  try {
    LoadBaseData(*packet);
    LoadChildren(*packet);
    LoadFields(*packet, copyCalculatedProps);
    LoadExtraData(*packet);
  } catch (...) {
    SetReading(wasReading);
    throw;
  }
  SetReading(wasReading);
  FLoaded = node.FLoaded;
}

}  // namespace kv
