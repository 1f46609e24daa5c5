// TNode: the persistent tree node, base of every record the databases hold. A node has an ID, its
// parent's ID, a key, creation and modification times, a version, the IDs of its children and the
// published properties of its class. The node cache keeps one shared instance of every loaded node,
// which is never edited; edits happen on a node set's new nodes and clones.
//
// Edit states (BeginEdit / Update / CancelUpdate):
//   no edit (FEdit false, no snapshot) --BeginEdit--> editing (FEdit true, snapshot in FOldData)
//   editing --Update--> modified, no snapshot     editing --CancelUpdate--> restored, no snapshot
//   editing --CancelUpdateWithoutRestore--> changes kept, no snapshot
// A second BeginEdit while editing keeps the first snapshot. Shared cached nodes (loaded, not clones)
// refuse every edit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/Guid.h"
#include "engine/EngineTick.h"
#include "engine/NodeHost.h"
#include "engine/NodeLists.h"
#include "engine/OXNObject.h"

namespace kv {

class TDataPacket;
class TDataPacketPool;

class TNode : public OXNObject {
  OXN_CLASS_NOCTOR(TNode, OXNObject)

 public:
  // The object model's constructor: an empty node of class Cls in Tree (used by class factories).
  // Nodes are made through the Create... functions below, which finish the construction.
  explicit TNode(IDBTree* tree = nullptr, const OXNClass& cls = StaticClass());
  ~TNode() override;

  static void DeclareProperties(OXNProperties<TNode>& p);

  // ---- construction ----------------------------------------------------------------------------
  // A new node of class Cls in NodeSet: ID ForceGUID (a new random one when null), Key, under Parent;
  // both times now, version 1; InitNewNode and InitTransientData run while reading; then the node set
  // registers it and opens its edit. Cls must be registered.
  static TNode* Create(const OXNClass& cls, IOXNNodeSet& nodeSet, const TGUID* forceGUID, std::string key,
                       TNode* parent);
  // Under the node set's root node ("TNode.Create: nodeset not specified.",
  // "TNode.Create: root node not definded in nodeset.").
  static TNode* Create(const OXNClass& cls, IOXNNodeSet* nodeSet, const TGUID* forceGUID);
  // In the tree's default node set.
  static TNode* Create(const OXNClass& cls, IDBTree& tree, std::string key, TNode* parent);
  static TNode* CreateAndApply(const OXNClass& cls, IDBTree& tree, std::string key, TNode* parent);
  // Under Parent, in the internal node set of Parent's node set ("TNode.Create: parent's nodeset is nil.").
  static TNode* Create(const OXNClass& cls, TNode& parent, std::string key);
  // A node loaded from the opened record of Packet, or a node set's clone of a cached node.
  static TNode* Load(const OXNClass& cls, IDBTree* tree, bool clone, TDataPacket& packet);
  // The object Load would make from a record of Source written with its calculated properties, made
  // without the record where Source's class allows it: its properties are copied member to member
  // (OXNObject::PlainFieldsCopyable), and it has neither extra data nor a RefreshContent of its own; the
  // base data goes through Scratch only for a key that is not plain ASCII. Null, having made nothing, when
  // the class does not allow it.
  static TNode* LoadCopy(TNode& source, IDBTree* tree, bool clone, TDataPacket& scratch);
  // Typed forms: TNode::New<TFirma>(nodeSet, nullptr, "Firma", parent).
  template <class C>
  static C* New(IOXNNodeSet& nodeSet, const TGUID* forceGUID, std::string key, TNode* parent) {
    return static_cast<C*>(Create(C::StaticClass(), nodeSet, forceGUID, std::move(key), parent));
  }

  // ---- hooks of node classes -------------------------------------------------------------------
  virtual void InitNewNode();     // base: CreateSections
  virtual void CreateSections() {}
  virtual void InitTransientData() {}
  virtual std::string GetNodeName() const { return FKey; }
  virtual std::string GetNodeDescription() const { return GUIDToString(FID); }
  virtual bool CanFree() const { return false; }
  virtual bool IsMyParent(const TNode& node) const;
  virtual bool IsOverMe(const TNode& node) const;
  virtual bool IsMyChild(const TNode& node) const;
  virtual bool IsUnderMe(const TNode& node) const;
  virtual std::string Text() const { return FKey; }
  virtual int ImageIndex() const { return -1; }

  // ---- base data ---------------------------------------------------------------------------------
  const TGUID& ID() const { return FID; }
  void SetID(const TGUID& id) { FID = id; }  // copies the GUID in, with no edit
  // The node cache moves a cached node under another parent: no edit, no notice.
  void SetParentIDDirect(const TGUID& id) { FParent = id; }
  std::string SID() const { return GUIDToString(FID); }
  const std::string& Key() const { return FKey; }
  void SetKey(std::string key);  // BeginEdit(true), assign; no change report
  const TGUID& ParentID() const { return FParent; }
  bool HasParent() const { return !FParent.IsEmpty(); }
  TDateTime CreationDateTime() const { return FDateTimeCreated; }
  TDateTime ModificationDateTime() const { return FDateTimeLastModified; }
  void SetModificationDateTime(TDateTime value) { FDateTimeLastModified = value; }
  int32_t Version() const { return FVersionID; }
  void SetVersion(int32_t version) { FVersionID = version; }
  bool Loaded() const { return FLoaded; }
  bool Modified() const { return FModified; }
  void SetModified(bool modified) { FModified = modified; }
  bool VersionAware() const { return FVersionAware; }
  void SetVersionAware(bool value) { FVersionAware = value; }
  bool Deleted() const { return FDeleted; }
  bool Editing() const { return FEdit; }
  bool SimpleEdit() const { return FSimpleEdit; }
  void SetSimpleEdit(bool value) { FSimpleEdit = value; }
  bool IsClone() const { return FClone; }
  IOXNNodeSet* NodeSet() const { return FNodeSet; }
  void SetNodeSet(IOXNNodeSet* nodeSet) { FNodeSet = nodeSet; }
  IDBTree* DBTree() const { return Tree(); }
  void SetDBTree(IDBTree* tree) { SetTree(tree); }
  size_t MemoryUsed() const { return FKey.size() + InstanceSize() + 8; }

  // ---- reference counting and ageing ---------------------------------------------------------------
  int32_t RefCount() const { return FRefCount; }
  void AddRef() { ++FRefCount; }
  void Release() {
    if (FRefCount > 0) --FRefCount;
  }
  int32_t LastAccessTime() const { return FLastAccessTime; }
  void Touch() { FLastAccessTime = EngineTick.load(std::memory_order_relaxed); }
  int32_t LastAccessPeriod() const { return EngineTick.load(std::memory_order_relaxed) - FLastAccessTime; }

  // ---- records (the byte form is the packet's) -------------------------------------------------------
  void SaveBaseData(TDataPacket& packet) const;  // "TNode.SaveBaseData: ClassID not defined."
  void LoadBaseData(TDataPacket& packet);
  void SaveChildren(TDataPacket& packet) const;
  void LoadChildren(TDataPacket& packet);
  void RefreshContent(TDataPacket& packet) override;

  // ---- children (a clone answers from the cached node with its ID) --------------------------------------
  void AddChild(TNode& node);
  void AddChild(const TGUID& id);
  void DeleteChild(int index);
  void DeleteChild(const TNode& node);
  void DeleteChild(const TGUID& id);
  void DeleteChildren();
  TNode* GetChild(int index) const;
  TNode* GetChild(const TGUID& id) const;
  int GetChildIndex(const TGUID& id) const;
  int GetChildIndex(const TNode& node) const { return GetChildIndex(node.ID()); }
  TGUID GetChildID(int index) const;
  bool ChildExists(const TGUID& id) const;
  int ChildCount() const;
  int TotalCount() const;
  TNodeList* Children() const;
  TNode* FirstChild() const;
  TNode* LastChild() const;
  TNode* NextSibling() const;
  TNode* PrevSibling() const;

  // ---- navigation -------------------------------------------------------------------------------------
  TNode* Parent() const;
  TNode* GetNode(const TGUID& id) const;
  TNode* GetParent(const OXNClass& parentClass, bool throwException) const;
  TNode* Root() const;
  bool IsRoot() const;
  int Level() const;
  std::string Path() const;
  std::string DescriptionPath() const;
  // For a clone the cached node with the same ID, else this node.
  TNode* GetOriginal() const;

  // ---- editing --------------------------------------------------------------------------------------------
  void BeginEdit(bool saveBlobs) override;
  void FieldChanged(const std::string& fieldName) override;
  void Update();
  void CancelUpdate();
  void CancelUpdateWithoutRestore();
  void Delete();
  void UnDelete() { FDeleted = false; }
  // The guard of calculated properties, which their setters call instead of BeginEdit.
  void BeforeChange();
  void SetParent(TNode& node);
  void SetParentID(const TGUID& id);
  void AssignFrom(const TNode& node, bool copyCalculatedProps);
  // Source's content (base data, properties, extra data; not the children) as loading a record of it
  // would give this node, when Source's properties allow copying them member to member (see LoadCopy);
  // false, with nothing changed, when they do not.
  bool CopyContentFrom(TNode& source, bool withCalculated, TDataPacket& scratch);
  // The node cache's apply: a new node becomes stored - loaded, not modified, not deleted, no edit open,
  // created and last modified at StoredAt - either as the cache's shared node (no node set) or, with Clone,
  // as its node set's clone of the stored node.
  void MarkStored(bool clone, TDateTime storedAt);
  TNode* CreateSection(const std::string& key, const OXNClass& sectionClass);

 protected:
  virtual void ParentChanged();

  TGUID FID;
  std::string FKey;
  TGUID FParent;
  TDateTime FDateTimeCreated = 0;
  TDateTime FDateTimeLastModified = 0;
  int32_t FVersionID = 0;
  bool FLoaded = false;
  bool FModified = false;
  bool FVersionAware = false;
  bool FDeleted = false;
  std::unique_ptr<TNodeList> FChildren;
  int32_t FRefCount = 0;
  int32_t FLastAccessTime = 0;
  bool FEdit = false;
  bool FSimpleEdit = false;
  bool FClone = false;
  // The snapshot: the node as it was when the edit began, FOldDataLen bytes - a node packet holding it, or
  // (FOldPlain) for a node whose properties are plain members the base data and the members' bytes
  // (NodeRecords.cpp). Kept as bytes of their own size, not as a pooled packet: an edit session holds
  // thousands at once.
  uint32_t FOldDataLen = 0;
  bool FOldPlain = false;
  std::unique_ptr<uint8_t[]> FOldData;
  IOXNNodeSet* FNodeSet = nullptr;

 private:
  // The flags of a node just read from a record (Load) or copied from one (LoadCopy); Packet's child list
  // is read for a node that is not a clone.
  void FinishLoad(bool clone, TDataPacket* packet);

  void InitAsNew(IOXNNodeSet& nodeSet, const TGUID* forceGUID, std::string key, TNode* parent);
  void BeforeEdit(bool saveBlobs);
  // The snapshot as the base data and member bytes; false, with nothing taken, when the node's class or key
  // needs a record (see PlainFieldsCopyable).
  bool TakePlainSnapshot();
  // Restores a plain snapshot's content; whether the node was marked deleted when it was taken.
  bool RestorePlainSnapshot();
  void RestoreOldData();
  void DropSnapshot();
  TNodeList& EnsureChildren();
  const TNode& ChildSource() const;  // the node whose child list answers: the cached node for a clone
  std::string GetNodeClassName() const { return DBClassInfo().ClassName(); }
  TDate GetCreationDate() const;
  TDate GetModificationDate() const;
};

}  // namespace kv
