// Data links: what binds one data-aware control to a node set. The control owns its link, sets the link's
// events to its own reload and refresh routines and reads and writes node properties through it; the node
// set keeps the links bound to it and tells them of current-node changes, field changes, flushed changes,
// refreshes and the read-only state that locks give the current node (NodeSetDataLinks.cpp).
//
// Four kinds: the current node (OXNSingleNodeDataLink), one property of it (OXNFieldDataLink), a property
// shown through a look-up (OXNLookUpFieldDataLink) and a whole node set (OXNNodeSetDataLink). Used by the
// data-aware controls and the node editor window, which binds links to its node sets by NodeSetName.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/Guid.h"
#include "core/Object.h"

namespace kv {

class OXNObject;
class TNode;
class TNodeSet;
class TVXACControl;

// The read-only interface of every data-aware control.
class IOXNEditor {
 public:
  virtual ~IOXNEditor() = default;
  // Read once, when the control's link is made.
  virtual bool GetReadOnly() = 0;
  // The control shows itself read-only or editable.
  virtual void SetReadOnly(bool value) = 0;
};

// A data-aware control as its data link sees it. The control loads and stores values itself, in the
// link's events; the link only switches its read-only state and, for look-up lists, whether it is enabled.
class IOXNDataControl : public IOXNEditor {
 public:
  virtual void SetEnabled(bool value) = 0;
};

class OXNDataLink;
class OXNNodeSetDataLink;

using TDataLinkNotifyEvent = std::function<void(OXNDataLink& sender)>;
// One flush of the node set: the IDs that became visible, changed, and left.
using TNodesUpdateEvent = std::function<void(OXNNodeSetDataLink& sender, const std::vector<TGUID>& added,
                                             const std::vector<TGUID>& updated, const std::vector<TGUID>& deleted)>;
// The node a look-up list should select: its ID and its position in the list's current index (-1: not
// shown; 0 when the link does not locate it).
using TNodeExtNotifyEvent = std::function<void(OXNNodeSetDataLink& sender, const TGUID& id, int index)>;

// The base link: the control, the node set and the read-only state.
// Registration: a link is in its node set's link list exactly while NodeSet() is that set; destroying the
// link takes it out, destroying the set unbinds its links. GUI thread only.
class OXNDataLink : public TObject {
 public:
  // The read-only state starts as the control's (IOXNEditor::GetReadOnly).
  explicit OXNDataLink(IOXNDataControl* control);
  ~OXNDataLink() override;
  OXNDataLink(const OXNDataLink&) = delete;
  OXNDataLink& operator=(const OXNDataLink&) = delete;

  IOXNDataControl* Control() const { return FControl; }
  TNodeSet* NodeSet() const { return FNodeSet; }
  // Leaves the old set's links and joins Value's; then, when the new set has a current node, the
  // current-node event.
  virtual void SetNodeSet(TNodeSet* value);
  // The name under which the editor window finds the set to bind (when AutoPrepare).
  const std::string& NodeSetName() const { return FNodeSetName; }
  void SetNodeSetName(std::string value) { FNodeSetName = std::move(value); }
  bool AutoPrepare() const { return FAutoPrepare; }
  void SetAutoPrepare(bool value) { FAutoPrepare = value; }
  bool ReadOnly() const { return FReadOnly; }
  // Only a different value, and only while ControlReadOnlyProp: stored, passed to the control, then
  // OnReadOnlyChanged.
  void SetReadOnly(bool value);
  bool ControlReadOnlyProp() const { return FControlReadOnlyProp; }
  void SetControlReadOnlyProp(bool value) { FControlReadOnlyProp = value; }
  // The owning window is closing: no more edits through the link.
  bool Closing() const { return FClosing; }
  void SetClosing(bool value) { FClosing = value; }

  // The control brackets reading a value (Loading) and writing one (Updating). A link that is updating
  // gets no notice of the change it is making.
  void BeginLoad() { ++FLoadingCount; }
  void EndLoad() { --FLoadingCount; }
  void BeginUpdate() { ++FUpdatingCount; }
  void EndUpdate() { --FUpdatingCount; }
  bool Loading() const { return FLoadingCount > 0; }
  bool Updating() const { return FUpdatingCount > 0; }
  // Bound, not loading and not closing.
  bool CanUpdate() const;

  const TDataLinkNotifyEvent& OnCurrentNodeChanged() const { return FCurrentNodeChanged; }
  void SetOnCurrentNodeChanged(TDataLinkNotifyEvent handler) { FCurrentNodeChanged = std::move(handler); }
  const TDataLinkNotifyEvent& OnReadOnlyChanged() const { return FOnReadOnlyChanged; }
  void SetOnReadOnlyChanged(TDataLinkNotifyEvent handler) { FOnReadOnlyChanged = std::move(handler); }

  // What the node set calls: its current node changed.
  virtual void DoCurrentNodeChanged();

 protected:
  virtual void DoReadOnlyChanged();

 private:
  friend class TNodeSet;  // the set's link list sets and clears FNodeSet

  IOXNDataControl* FControl;
  TNodeSet* FNodeSet = nullptr;
  std::string FNodeSetName;
  bool FAutoPrepare = true;
  bool FReadOnly = false;
  bool FControlReadOnlyProp = true;
  bool FClosing = false;
  int FLoadingCount = 0;
  int FUpdatingCount = 0;
  TDataLinkNotifyEvent FCurrentNodeChanged;
  TDataLinkNotifyEvent FOnReadOnlyChanged;
};

// Brackets a control's reading (TDataLinkLoading) or writing (TDataLinkUpdating) of a value through the
// link, ending the bracket also when an exception passes.
class TDataLinkLoading {
 public:
  explicit TDataLinkLoading(OXNDataLink& link) : FLink(link) { FLink.BeginLoad(); }
  ~TDataLinkLoading() { FLink.EndLoad(); }
  TDataLinkLoading(const TDataLinkLoading&) = delete;
  TDataLinkLoading& operator=(const TDataLinkLoading&) = delete;

 private:
  OXNDataLink& FLink;
};

class TDataLinkUpdating {
 public:
  explicit TDataLinkUpdating(OXNDataLink& link) : FLink(link) { FLink.BeginUpdate(); }
  ~TDataLinkUpdating() { FLink.EndUpdate(); }
  TDataLinkUpdating(const TDataLinkUpdating&) = delete;
  TDataLinkUpdating& operator=(const TDataLinkUpdating&) = delete;

 private:
  OXNDataLink& FLink;
};

// A link to the node set's current node as a whole.
class OXNSingleNodeDataLink : public OXNDataLink {
 public:
  using OXNDataLink::OXNDataLink;

  const TDataLinkNotifyEvent& OnNodeUpdated() const { return FNodeUpdated; }
  void SetOnNodeUpdated(TDataLinkNotifyEvent handler) { FNodeUpdated = std::move(handler); }
  const TDataLinkNotifyEvent& OnNodeDeleted() const { return FNodeDeleted; }
  void SetOnNodeDeleted(TDataLinkNotifyEvent handler) { FNodeDeleted = std::move(handler); }

  // OnNodeUpdated, when the set has a current node.
  virtual void DoNodeUpdated();
  virtual void DoNodeDeleted();
  // The set's current node, nullptr without one; unbound: OXNException.
  virtual OXNObject* CurrentObject();
  // The set's editable copy of the current node (locked for the set), nullptr without a current node;
  // OXNException when the link cannot update (unbound, loading or closing).
  virtual OXNObject* BeginEdit();

 private:
  TDataLinkNotifyEvent FNodeUpdated;
  TDataLinkNotifyEvent FNodeDeleted;
};

// A link to one property of the current node (edits, check boxes, combo boxes). The control resolves
// ObjectName and ObjectIndex (an embedded object of the node) itself; the link keeps them.
class OXNFieldDataLink : public OXNSingleNodeDataLink {
 public:
  explicit OXNFieldDataLink(IOXNDataControl* control);

  // Without a current node: OXNException.
  OXNObject* BeginEdit() override;

  // A different value is stored and the control reloads (DoNodeUpdated).
  const std::string& PropName() const { return FPropName; }
  void SetPropName(const std::string& value);
  const std::string& ObjectName() const { return FObjectName; }
  void SetObjectName(const std::string& value);
  // -1: the node itself.
  int ObjectIndex() const { return FObjectIndex; }
  void SetObjectIndex(int value);
  const std::string& AutoCompleteSet() const { return FAutoCompleteSet; }
  void SetAutoCompleteSet(std::string value) { FAutoCompleteSet = std::move(value); }
  // The control's completion hook; not owned.
  TVXACControl* AutoCompleteHook() const { return FAutoCompleteHook; }
  void SetAutoCompleteHook(TVXACControl* value) { FAutoCompleteHook = value; }

 private:
  std::string FPropName;
  std::string FObjectName;
  int FObjectIndex = -1;
  std::string FAutoCompleteSet;
  TVXACControl* FAutoCompleteHook = nullptr;
};

// A property shown through a look-up: a node reference shown as a property of the referenced node (held
// by LookUpNodeSet), or an enumeration shown as its description.
class OXNLookUpFieldDataLink : public OXNFieldDataLink {
 public:
  using OXNFieldDataLink::OXNFieldDataLink;

  // The text to show; empty without a current object. An empty or unknown PropName raises the object
  // model's field look-up error.
  std::string GetPropText();
  // Edits the current node and sets the property from the text.
  void SetPropText(const std::string& value);
  // Edits the current node and sets the node-reference property.
  void SetIDProp(const TGUID& value);
  // Writes the value whose description is Value straight into the current object, which must already be
  // the set's editable copy. Not a look-up or not an enumeration: OXNException.
  void SetEnumProp(const std::string& value);
  // The node of NodeSet (held, visible or not) that DBObject's node-reference property Prop names;
  // nullptr without NodeSet or when the set does not hold it.
  static TNode* LocateInplaceLookUpNode(const OXNObject* dbObject, const std::string& prop, TNodeSet* nodeSet);

  bool IsLookUp() const { return FIsLookUp; }
  void SetIsLookUp(bool value) { FIsLookUp = value; }
  const std::string& LookUpPropName() const { return FLookUpPropName; }
  void SetLookUpPropName(std::string value) { FLookUpPropName = std::move(value); }
  // Not registered with the set: the caller keeps it alive while the link uses it.
  TNodeSet* LookUpNodeSet() const { return FLookUpNodeSet; }
  void SetLookUpNodeSet(TNodeSet* value) { FLookUpNodeSet = value; }

 private:
  bool FIsLookUp = false;
  std::string FLookUpPropName;
  TNodeSet* FLookUpNodeSet = nullptr;
};

// A link to a whole node set (lists and trees). In look-up mode the list shows node set A (NodeSet) and
// selects the node that the current node of node set B (LookUpNodeSet) names in its node-reference property
// LookUpPropName; picking a node in the list writes it back into B's current node.
class OXNNodeSetDataLink : public OXNDataLink {
 public:
  using OXNDataLink::OXNDataLink;
  // Leaves the look-up set's list too.
  ~OXNNodeSetDataLink() override;

  // The base writer, then a refresh, and the current-node event when the set has a current node.
  void SetNodeSet(TNodeSet* value) override;
  // Passed on only while CurrentNodeAware and not while the control itself moves the current node.
  void DoCurrentNodeChanged() override;
  // With a node set: OnRefresh, then the current-node event.
  void SendRefresh();
  void Refresh() { SendRefresh(); }
  // One flush of the set; the first after a binding that sent no refresh refreshes instead.
  void DispatchChanges(const std::vector<TGUID>& added, const std::vector<TGUID>& updated,
                       const std::vector<TGUID>& deleted);
  // Unbound: OXNException.
  TNode* CurrentNode();
  // The control's selection moves the set's current node (only with ControlCurrentNode), without an echo.
  void ChangeCurrentNode(const TGUID& nodeID);

  // ---- look-up mode --------------------------------------------------------------------------------------
  TNodeSet* LookUpNodeSet() const { return FLookUpNodeSet; }
  // Leaves the old B's look-up links and joins Value's; then, with a B, DoLookUpNodeChanged.
  void SetLookUpNodeSet(TNodeSet* value);
  const std::string& LookUpPropName() const { return FLookUpPropName; }
  // With a B, the property must be a node reference of B's class: else OXNException.
  void SetLookUpPropName(const std::string& value);
  // B's current node changed / the reference in it changed: the list locates the node again.
  virtual void DoLookUpNodeChanged();
  virtual void DoLookUpNodeUpdated();
  // Tells the control (OnUpdateLookUp) which node of A to select, enabling it when found and disabling it
  // when not found and DisableIfLookUpNotFound. Only when OnUpdateLookUp is assigned.
  void LocateLookUpNode();
  // The user picked NewID in the list: B's current node refers to it (edited only when it changes).
  void UpdateLookUpProp(const TGUID& newID);
  static TNode* LocateInplaceLookUpNode(const OXNObject* node, const std::string& prop, TNodeSet* nodeSet) {
    return OXNLookUpFieldDataLink::LocateInplaceLookUpNode(node, prop, nodeSet);
  }
  void BeginLookUpUpdate() { FLookUpUpdating = true; }
  void EndLookUpUpdate() { FLookUpUpdating = false; }
  bool LookUpUpdating() const { return FLookUpUpdating; }

  bool ControlCurrentNode() const { return FControlCurrentNode; }
  void SetControlCurrentNode(bool value) { FControlCurrentNode = value; }
  bool CurrentNodeAware() const { return FCurrentNodeAware; }
  void SetCurrentNodeAware(bool value) { FCurrentNodeAware = value; }
  bool IsLookUp() const { return FIsLookUp; }
  void SetIsLookUp(bool value) { FIsLookUp = value; }
  bool DisableIfLookUpNotFound() const { return FDisableIfLookUpNotFound; }
  void SetDisableIfLookUpNotFound(bool value) { FDisableIfLookUpNotFound = value; }
  bool DontLocateLookUp() const { return FDontLocateLookUp; }
  void SetDontLocateLookUp(bool value) { FDontLocateLookUp = value; }

  const TDataLinkNotifyEvent& OnRefresh() const { return FOnRefresh; }
  void SetOnRefresh(TDataLinkNotifyEvent handler) { FOnRefresh = std::move(handler); }
  const TNodesUpdateEvent& OnUpdate() const { return FOnUpdate; }
  void SetOnUpdate(TNodesUpdateEvent handler) { FOnUpdate = std::move(handler); }
  const TDataLinkNotifyEvent& OnLookUpNodeChanged() const { return FOnLookUpNodeChanged; }
  void SetOnLookUpNodeChanged(TDataLinkNotifyEvent handler) { FOnLookUpNodeChanged = std::move(handler); }
  const TDataLinkNotifyEvent& OnLookUpNodeUpdated() const { return FOnLookUpNodeUpdated; }
  void SetOnLookUpNodeUpdated(TDataLinkNotifyEvent handler) { FOnLookUpNodeUpdated = std::move(handler); }
  const TNodeExtNotifyEvent& OnUpdateLookUp() const { return FOnUpdateLookUp; }
  void SetOnUpdateLookUp(TNodeExtNotifyEvent handler) { FOnUpdateLookUp = std::move(handler); }

 private:
  friend class TNodeSet;  // the set's look-up list sets and clears FLookUpNodeSet

  TDataLinkNotifyEvent FOnRefresh;
  TNodesUpdateEvent FOnUpdate;
  bool FFirstRefreshSend = false;
  bool FControlCurrentNode = false;
  bool FCurrentNodeAware = false;
  bool FCurrentNodeChanging = false;
  bool FIsLookUp = false;
  std::string FLookUpPropName;
  TNodeSet* FLookUpNodeSet = nullptr;
  bool FLookUpUpdating = false;
  bool FInternalLookUpUpdating = false;
  TDataLinkNotifyEvent FOnLookUpNodeChanged;
  TDataLinkNotifyEvent FOnLookUpNodeUpdated;
  TNodeExtNotifyEvent FOnUpdateLookUp;
  bool FDisableIfLookUpNotFound = false;
  bool FDontLocateLookUp = false;
};

}  // namespace kv
