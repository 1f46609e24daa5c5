// The one mixin every data-aware control stands on. It owns the control's data link (nodesets/DataLinks.h),
// answers the link as IOXNDataControl, wires the link's node-updated and current-node events to the
// control's ReloadOnNodeUpdate and ReloadOnCurrentNodeChange, and brackets loading (BeginLoad/EndLoad: the
// change events that loading raises write nothing) and storing (BeginUpdate/EndUpdate: the node set does
// not reload the control that is writing). The controls (OXNEdit.h, OXNChoice.h, OXNDate.h, OXNLists.h)
// are thin Qt widgets that keep the system's names and add only their value conversions and keys.
//
// Every entry point from Qt (change signals, key and focus events) runs through UIBridge::Guarded: an
// exception (no current node, a lock held elsewhere, a property the class lacks) is shown and the
// program goes on. GUI thread only.
#pragma once

#include <QKeyEvent>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "bridge/QtBridge.h"
#include "nodesets/DataLinks.h"

namespace kv {

class TNodeSet;

// What a control asks of the node editor window it stands in (dbforms/NodeEditFrm.h implements it).
class IOXNEditorWindow {
 public:
  virtual ~IOXNEditorWindow() = default;
  // Saves with unlocking and, when the save succeeded, marks the links closing and closes the window.
  virtual void SaveAndClose() = 0;
};

// The key options of the edits (defaults as the controls are created).
struct TOXNKeyOptions {
  bool ReturnIsTab = false;
  int TabOnReturnCount = 1;
  bool TabOnLeft = false;
  bool TabOnRight = false;
  bool TabOnUp = false;
  bool TabOnDown = false;
  int TabOnUpCount = 1;
  int TabOnDownCount = 1;
  bool CloseOnReturn = false;
  bool EatAddChar = false;
};

// Where the caret of a text control stands, for the arrow-key rules.
struct TCaret {
  int Position = 0;
  int Length = 0;
  bool HasSelection = false;
};

using TOXNNotifyEvent = std::function<void(QWidget* sender)>;

class TOXNDataControlBase : public IOXNDataControl {
 public:
  explicit TOXNDataControlBase(QWidget* self) : FSelf(self) {}
  ~TOXNDataControlBase() override = default;
  TOXNDataControlBase(const TOXNDataControlBase&) = delete;
  TOXNDataControlBase& operator=(const TOXNDataControlBase&) = delete;

  virtual OXNDataLink& DataLinkBase() = 0;
  QWidget* Widget() const { return FSelf; }

  // The bound node set (the link's); writing it binds the link, which loads at once when the set has a
  // current node.
  TNodeSet* NodeSet() { return DataLinkBase().NodeSet(); }
  void SetNodeSet(TNodeSet* value) { DataLinkBase().SetNodeSet(value); }
  const std::string& OXNNodeSetName() { return DataLinkBase().NodeSetName(); }
  void SetOXNNodeSetName(const std::string& value) { DataLinkBase().SetNodeSetName(value); }
  bool OXNAutoPrepare() { return DataLinkBase().AutoPrepare(); }
  void SetOXNAutoPrepare(bool value) { DataLinkBase().SetAutoPrepare(value); }
  // Brackets for callers that change the control's value themselves.
  void BeginUpdate() { DataLinkBase().BeginUpdate(); }
  void EndUpdate() { DataLinkBase().EndUpdate(); }

  // The four operations of every member.
  virtual void ReloadOnNodeUpdate() { Reload(); }
  virtual void ReloadOnCurrentNodeChange() { Reload(); }
  virtual void LoadValue() = 0;
  virtual void StoreValue() = 0;

  void SetEnabled(bool value) override { FSelf->setEnabled(value); }

 protected:
  // The reload both events run by default: nothing without a property (when the member tests it), else
  // LoadValue inside the loading bracket.
  virtual void Reload() { RunLoad(); }
  // Whether the member tests for a property name before loading and storing, and that name.
  virtual bool HasPropName() { return true; }
  void RunLoad();
  // When the link can update (and the property is named): StoreValue and After inside the updating
  // bracket. Answers whether it stored.
  bool RunStore(const std::function<void()>& after = {});
  // Guarded entry from Qt.
  void Entry(const std::function<void()>& fn) { UIBridge::Guarded(FSelf, fn); }
  // The Enter, arrow and "+" rules of the edits (OXNDataControl.cpp); answers whether the key was used.
  bool HandleEditKeys(QKeyEvent* event, const TOXNKeyOptions& options, const TCaret& caret);
  // Enter with CloseOnReturn: the node editor the control stands in saves and closes. A window that is
  // not a node editor: EInvalidCast; no window: nothing.
  void SaveAndCloseEditor();
  // Enter as Tab: the focus moves one control on (ReturnIsTab of the lists, check boxes and pickers).
  bool ReturnAsTab(QKeyEvent* event, bool returnIsTab);

 private:
  QWidget* FSelf;
};

// The mixin with its link of type TLink (created by InitDataLink, which the control's constructor calls
// last, since the link reads the control's read-only state).
template <class TLink>
class TOXNDataControl : public TOXNDataControlBase {
 public:
  using TOXNDataControlBase::TOXNDataControlBase;
  OXNDataLink& DataLinkBase() override { return *FDataLink; }
  TLink& DataLink() { return *FDataLink; }
  bool HasDataLink() const { return FDataLink != nullptr; }

 protected:
  void InitDataLink() {
    FDataLink = std::make_unique<TLink>(this);
    if constexpr (std::is_base_of_v<OXNSingleNodeDataLink, TLink>)
      FDataLink->SetOnNodeUpdated([this](OXNDataLink&) { Entry([this] { ReloadOnNodeUpdate(); }); });
    FDataLink->SetOnCurrentNodeChanged([this](OXNDataLink&) { Entry([this] { ReloadOnCurrentNodeChange(); }); });
  }
  void FreeDataLink() { FDataLink.reset(); }

  std::unique_ptr<TLink> FDataLink;
};

// A control bound to one property: the shared published properties held by its field link.
template <class TLink = OXNFieldDataLink>
class TOXNFieldControl : public TOXNDataControl<TLink> {
 public:
  using TOXNDataControl<TLink>::TOXNDataControl;
  const std::string& OXNPropName() { return this->DataLink().PropName(); }
  void SetOXNPropName(const std::string& value) { this->DataLink().SetPropName(value); }
  const std::string& OXNObjectName() { return this->DataLink().ObjectName(); }
  void SetOXNObjectName(const std::string& value) { this->DataLink().SetObjectName(value); }
  int OXNObjectIndex() { return this->DataLink().ObjectIndex(); }
  void SetOXNObjectIndex(int value) { this->DataLink().SetObjectIndex(value); }
  const std::string& OXNAutoCompleteSet() { return this->DataLink().AutoCompleteSet(); }
  void SetOXNAutoCompleteSet(const std::string& value) { this->DataLink().SetAutoCompleteSet(value); }

 protected:
  bool HasPropName() override { return !this->DataLink().PropName().empty(); }
  // The link's current object (nullptr without one).
  OXNObject* Object() { return this->DataLink().CurrentObject(); }
  // The editable current node (locks it on first use); raises without one.
  OXNObject* Edit() { return this->DataLink().BeginEdit(); }
  const std::string& Prop() { return this->DataLink().PropName(); }
};

// Finds the data-aware control behind a widget (nullptr for other widgets).
inline TOXNDataControlBase* DataControlOf(QWidget* w) { return dynamic_cast<TOXNDataControlBase*>(w); }

}  // namespace kv
