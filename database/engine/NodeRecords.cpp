// The node's record forms: base data and children in a node packet, the edit snapshot, restoring it,
// copying a node through a packet, and loading a stored node.
#include "core/Text.h"
#include "engine/DataPacket.h"
#include "engine/Engine.h"
#include "engine/GUIDCollection.h"
#include "engine/Node.h"
#include "engine/OXNExcept.h"
#include "engine/ObjectPool.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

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

bool TNode::CopyContentFrom(TNode& source, bool withCalculated, TDataPacket& scratch) {
  if (!PlainFieldsCopyable(source, withCalculated)) return false;
  const std::string& key = source.Key();
  if (!ClassType().HasExtraDataHooks() && IsAscii(key) && key.find('\0') == std::string::npos &&
      key.size() <= kMaxNodeKeyBytes) {
    // No extra data and a key a record carries unchanged: no record at all. The base data as SaveBaseData
    // and LoadBaseData carry it.
    if (source.DBClassInfo().ClassID() == 0) throw OXNException("TNode.SaveBaseData: ClassID not defined.");
    const bool wasReading = Reading();
    SetReading(true);
    try {
      CopyPlainFields(source, withCalculated);
    } catch (...) {
      SetReading(wasReading);
      throw;
    }
    SetReading(wasReading);
    FID = source.FID;
    FParent = source.FParent;
    FKey = key;
    FDateTimeCreated = source.FDateTimeCreated;
    FDateTimeLastModified = source.FDateTimeLastModified;
    FVersionID = source.FVersionID;
    FVersionAware = source.FVersionAware;
    FDeleted = false;
    return true;
  }
  // The record without the properties: the base data (and key) and the class's extra data.
  scratch.Clear();
  scratch.BeginNode(source.ID(), source.Key());
  source.SaveBaseData(scratch);
  const bool wasReading = Reading();
  SetReading(true);
  try {
    CopyPlainFields(source, withCalculated);
    source.SaveExtraData(scratch, withCalculated);
    scratch.EndNode();
    scratch.OpenFirstNode();
    LoadBaseData(scratch);
    LoadExtraData(scratch);
  } catch (...) {
    SetReading(wasReading);
    throw;
  }
  SetReading(wasReading);
  return true;
}

TNode* TNode::LoadCopy(TNode& source, IDBTree* tree, bool clone, TDataPacket& scratch) {
  // A class with a RefreshContent of its own reads records its own way; extra data is read from the whole
  // record (a clone reads what it can of a record with a field of an unknown type).
  const OXNClass* refresh = source.ClassType().RefreshContentOwner();
  if (refresh != &TNode::StaticClass() && refresh != &OXNObject::StaticClass()) return nullptr;
  if (source.ClassType().HasExtraDataHooks()) return nullptr;
  if (!source.PlainFieldsCopyable(source, true)) return nullptr;
  const OXNClass& cls = source.ClassType();
  // An object of Source's own class, as Source is a node: a node too (no cast to check).
  std::unique_ptr<TNode> node(static_cast<TNode*>(cls.NewInstance(tree)));
  if (!node->CopyContentFrom(source, true, scratch)) return nullptr;
  node->FinishLoad(clone, nullptr);
  return node.release();
}

void TNode::FinishLoad(bool clone, TDataPacket* packet) {
  FLoaded = true;
  FModified = false;
  FDeleted = false;
  FClone = clone;
  FNodeSet = nullptr;
  FSimpleEdit = false;
  FRefCount = 0;
  if (!clone && packet) LoadChildren(*packet);
  InitTransientData();
}

TNode* TNode::Load(const OXNClass& cls, IDBTree* tree, bool clone, TDataPacket& packet) {
  std::unique_ptr<TNode> node(dynamic_cast<TNode*>(cls.NewInstance(tree)));
  if (!node) throw OXNException("TNode.Create: klasa " + cls.ClassName() + " nie jest klasą węzła.");
  node->RefreshContent(packet);
  node->FinishLoad(clone, &packet);
  return node.release();
}

void TNode::DropSnapshot() {
  FOldData.reset();
  FOldDataLen = 0;
  FOldPlain = false;
}

namespace {

// The packet a snapshot is written in before its bytes are copied out, one per thread. A snapshot taken
// while another is being written (a property getter that edits) writes in a packet of its own.
struct TSnapshotScratch {
  std::unique_ptr<TDataPacket> Packet;
  bool Busy = false;
};
thread_local TSnapshotScratch tSnapshotScratch;
// A scratch packet grown past this by a large node (BLOBs) is freed after its snapshot.
constexpr size_t kScratchKeptBytes = size_t{1} << 20;

}  // namespace

namespace {

// The plain snapshot's base data, before the members' bytes (then the key's length and bytes).
struct TPlainSnapshotBase {
  TGUID ID, Parent;
  TDateTime Created, Modified;
  int32_t Version;
  uint8_t VersionAware, Deleted;
};

}  // namespace

bool TNode::TakePlainSnapshot() {
  // What a record of the node would carry unchanged: no extra data, a key the record keeps as it is, every
  // stored and calculated property a plain member (the restore gives calculated ones their defaults, as
  // loading the record does).
  if (ClassType().HasExtraDataHooks() || !PlainFieldsCopyable(*this, true)) return false;
  if (!IsAscii(FKey) || FKey.find('\0') != std::string::npos || FKey.size() > kMaxNodeKeyBytes) return false;
  if (DBClassInfo().ClassID() == 0) throw OXNException("TNode.SaveBaseData: ClassID not defined.");
  BeforeSaveFields();
  const TPlainSnapshotBase base{FID, FParent, FDateTimeCreated, FDateTimeLastModified, FVersionID,
                                static_cast<uint8_t>(FVersionAware ? 1 : 0), static_cast<uint8_t>(FDeleted ? 1 : 0)};
  const auto keyLen = static_cast<uint32_t>(FKey.size());
  const size_t len = sizeof base + sizeof keyLen + keyLen + PlainImageSize();
  if (len > UINT32_MAX) throw OXNException("TNode.BeforeEdit: snapshot too large.");
  auto image = std::make_unique_for_overwrite<uint8_t[]>(len);
  uint8_t* out = image.get();
  std::memcpy(out, &base, sizeof base);
  out += sizeof base;
  std::memcpy(out, &keyLen, sizeof keyLen);
  out += sizeof keyLen;
  std::memcpy(out, FKey.data(), keyLen);
  out += keyLen;
  SavePlainImage(out);
  FOldData = std::move(image);
  FOldDataLen = static_cast<uint32_t>(len);
  FOldPlain = true;
  return true;
}

bool TNode::RestorePlainSnapshot() {
  const uint8_t* image = FOldData.get();
  TPlainSnapshotBase base;
  uint32_t keyLen = 0;
  if (FOldDataLen < sizeof base + sizeof keyLen) throw OXNException("TNode.RestoreOldData: snapshot too short.");
  std::memcpy(&base, image, sizeof base);
  std::memcpy(&keyLen, image + sizeof base, sizeof keyLen);
  const size_t fieldsAt = sizeof base + sizeof keyLen + keyLen;
  if (FOldDataLen < fieldsAt) throw OXNException("TNode.RestoreOldData: snapshot too short.");
  // The properties first: a snapshot that cannot be read changes nothing of the base data.
  LoadPlainImage(image + fieldsAt, FOldDataLen - fieldsAt);
  FID = base.ID;
  FParent = base.Parent;
  FKey.assign(reinterpret_cast<const char*>(image + sizeof base + sizeof keyLen), keyLen);
  FDateTimeCreated = base.Created;
  FDateTimeLastModified = base.Modified;
  FVersionID = base.Version;
  FVersionAware = base.VersionAware != 0;
  return base.Deleted != 0;
}

void TNode::BeforeEdit(bool saveBlobs) {
  if (FSimpleEdit) return;
  if (Reading()) throw OXNException("TNode.BeforeEdit: reading in progress !");
  if (TakePlainSnapshot()) return;
  TSnapshotScratch& scratch = tSnapshotScratch;
  std::unique_ptr<TDataPacket> own;
  TDataPacket* snapshot;
  if (scratch.Busy) {
    own = std::make_unique<TDataPacket>();
    snapshot = own.get();
  } else {
    if (!scratch.Packet) scratch.Packet = std::make_unique<TDataPacket>();
    snapshot = scratch.Packet.get();
    snapshot->Clear();
    scratch.Busy = true;
  }
  struct TRelease {
    TSnapshotScratch& Scratch;
    bool Taken;
    ~TRelease() {
      if (!Taken) return;
      Scratch.Busy = false;
      if (Scratch.Packet->BufferLen() > kScratchKeptBytes) Scratch.Packet.reset();
    }
  } release{scratch, own == nullptr};
  snapshot->BeginNode(FID, FKey);
  SaveBaseData(*snapshot);
  SaveFields(*snapshot, false, false, saveBlobs);
  SaveExtraData(*snapshot, false);
  snapshot->EndNode();
  const uint8_t* bytes = snapshot->Data();
  const size_t len = snapshot->BufferLen();
  if (len > UINT32_MAX) throw OXNException("TNode.BeforeEdit: snapshot too large.");
  auto copy = std::make_unique_for_overwrite<uint8_t[]>(len);
  std::memcpy(copy.get(), bytes, len);
  FOldData = std::move(copy);
  FOldDataLen = static_cast<uint32_t>(len);
}

void TNode::RestoreOldData() {
  if (FSimpleEdit || !FOldData) return;
  if (FNodeSet && FNodeSet->IsDataChainProducer()) FNodeSet->BeforeNodeChange(FID);
  const TGUID oldParent = FParent;
  bool wasDeleted = false;
  const bool wasReading = Reading();
  SetReading(true);
  try {
    if (FOldPlain) {
      wasDeleted = RestorePlainSnapshot();
    } else {
      TDataPacket old;
      old.SetData(FOldData.get(), FOldDataLen);
      old.OpenNode(FID);
      wasDeleted = old.OpenedNode()->Deleted != 0;
      LoadBaseData(old);
      LoadFields(old, true);
      LoadExtraData(old);
    }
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
