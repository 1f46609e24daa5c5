// The data-aware controls with which the user chooses a value: the check box and radio button (Boolean
// properties), the radio group and combo box (enumerations by their Polish descriptions; the combo box
// also lists the nodes of another node set or keeps the texts it was given), the font combo box and the
// edit whose button opens a look-up window (TOXNEditBtn). The combo box can be read-only, which Qt's
// combo box cannot (TKVComboBox). Each stands on the mixin of OXNDataControl.h.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QStringList>
#include <QToolButton>

#include <functional>
#include <vector>

#include "controls/OXNEdit.h"
#include "controls/OXNGridProperties.h"

namespace kv {

// Sender, the chosen node's ID, the node set it belongs to.
using TNodeNotifyEvent = std::function<void(QWidget* sender, const TGUID& nodeID, TNodeSet* nodeSet)>;

class TOXNCheckBox : public QCheckBox, public TOXNFieldControl<OXNFieldDataLink> {
 public:
  explicit TOXNCheckBox(const QString& caption = {}, QWidget* parent = nullptr);
  bool GetReadOnly() override { return !isEnabled(); }
  void SetReadOnly(bool value) override { setEnabled(!value); }
  void LoadValue() override;
  void StoreValue() override;
  bool ReturnIsTab = false;
  bool OXNCloseOnReturn = false;
  TOXNNotifyEvent OnDataChange;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

class TOXNRadioButton : public QRadioButton, public TOXNFieldControl<OXNFieldDataLink> {
 public:
  explicit TOXNRadioButton(const QString& caption = {}, QWidget* parent = nullptr);
  bool GetReadOnly() override { return !isEnabled(); }
  void SetReadOnly(bool value) override { setEnabled(!value); }
  void LoadValue() override;
  void StoreValue() override;
  bool ReturnIsTab = false;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// The items are the captions; with UseValues, Values holds one decimal number per item.
class TOXNRadioGroup : public QGroupBox, public TOXNFieldControl<OXNFieldDataLink> {
 public:
  explicit TOXNRadioGroup(const QString& caption = {}, QWidget* parent = nullptr);
  bool GetReadOnly() override { return !isEnabled(); }
  void SetReadOnly(bool value) override { setEnabled(!value); }
  void LoadValue() override;
  void StoreValue() override;
  void SetItems(const QStringList& items);
  int ItemCount() const { return static_cast<int>(FGroup.buttons().size()); }
  int ItemIndex() const { return FGroup.checkedId(); }
  void SetItemIndex(int index);
  // The user picks an item (as a click).
  void ClickItem(int index);
  bool UseValues = false;
  QStringList Values;
  bool ReturnIsTab = false;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QButtonGroup FGroup;
};

// A combo box that can be read-only: it keeps its look and focus, but no key, wheel or pop-up changes it.
class TKVComboBox : public QComboBox {
 public:
  explicit TKVComboBox(QWidget* parent = nullptr) : QComboBox(parent) {}
  bool IsReadOnly() const { return FReadOnly; }
  void SetComboReadOnly(bool value);
  void showPopup() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  bool FReadOnly = false;
};

class TOXNComboBox : public TKVComboBox, public TOXNFieldControl<OXNFieldDataLink> {
 public:
  explicit TOXNComboBox(QWidget* parent = nullptr);
  ~TOXNComboBox() override;
  bool GetReadOnly() override { return IsReadOnly(); }
  void SetReadOnly(bool value) override { SetComboReadOnly(value); }
  void LoadValue() override;
  void StoreValue() override;

  // The list node set (the list link's; not bound by the editor). Writing it rebuilds the items.
  TNodeSet* ListNodeSet() { return FListDataLink->NodeSet(); }
  void SetListNodeSet(TNodeSet* value);
  const OXNGridProperties& OXNListProperties() const { return FListProperties; }
  void SetOXNListProperties(const OXNGridProperties& value) { FListProperties = value; }
  const std::string& OXNListKeyProperty() const { return FOXNListKeyProperty; }
  void SetOXNListKeyProperty(const std::string& value);
  bool OXNUseListNodeSet() const { return FOXNUseListNodeSet; }
  void SetOXNUseListNodeSet(bool value);

  // The enumeration filter: only these values are listed; DefaultValue (not -1) is stored when the node's
  // value is filtered out. A value the enumeration does not describe: Exception "Enum filter is invalid".
  void CreateEnumFilter(const std::vector<int>& values, int defaultValue);
  void ClearEnumFilter();
  bool EnumFilterValueExists(int value) const;
  int EnumFilterValueIndex(int value) const;
  void CreateListNodeSetEnumFilter(const std::vector<uint16_t>& values, const std::string& propName,
                                   int defaultIndex);
  void ClearListNodeSetEnumFilter();

  // The value of the enumeration entry listed at each position.
  const std::vector<uint16_t>& ListedValues() const { return FListedValues; }

  TOXNKeyOptions Keys;
  TOXNNotifyEvent OnValueChanged;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Rebuild();
  void Changed();
  bool HasNodes();
  bool IsEnumProperty(OXNObject* o);
  void StoreListNode(int index);
  void LoadInBracket();

  OXNGridProperties FListProperties;
  std::string FOXNListKeyProperty;
  bool FOXNUseListNodeSet = false;
  std::unique_ptr<OXNNodeSetDataLink> FListDataLink;
  std::vector<int> FEnumFilter;
  std::vector<uint16_t> FListedValues;
};

class TOXNFontComboBox : public QFontComboBox, public TOXNFieldControl<OXNFieldDataLink> {
 public:
  explicit TOXNFontComboBox(QWidget* parent = nullptr);
  bool GetReadOnly() override { return !isEnabled(); }
  void SetReadOnly(bool value) override { setEnabled(!value); }
  void LoadValue() override;
  void StoreValue() override;
  bool ReturnIsTab = false;

 protected:
  bool HasPropName() override { return true; }
  void Reload() override;
  void keyPressEvent(QKeyEvent* event) override;
};

// The look-up window the edit's button opens: it shows Preselected chosen, and answers whether the user
// chose a node (then Selected holds it).
class ILookUpWindow {
 public:
  virtual ~ILookUpWindow() = default;
  virtual bool Execute(const TGUID& preselected, TGUID& selected, bool sendLastKey, int lastKey,
                       Qt::KeyboardModifiers lastShiftState) = 0;
};

// An edit with a button "...": in look-up mode (OXNIsLookUp) it shows a node reference through a property
// of the referenced node and changes only through the look-up window or Delete; otherwise a text property.
class TOXNEditBtn : public TOXNLineEditBase<OXNLookUpFieldDataLink> {
 public:
  explicit TOXNEditBtn(QWidget* parent = nullptr);
  void SetReadOnly(bool value) override;
  void LoadValue() override;
  void StoreValue() override { StoreValue(nullptr); }
  // NodeID nullptr: no node chosen.
  virtual void StoreValue(const TGUID* nodeID);

  bool OXNIsLookUp() { return DataLink().IsLookUp(); }
  void SetOXNIsLookUp(bool value);
  const std::string& OXNLookUpPropName() { return DataLink().LookUpPropName(); }
  void SetOXNLookUpPropName(const std::string& value) { DataLink().SetLookUpPropName(value); }
  TNodeSet* LookUpNodeSet() { return DataLink().LookUpNodeSet(); }
  void SetLookUpNodeSet(TNodeSet* value) { DataLink().SetLookUpNodeSet(value); }
  ILookUpWindow* LookUpForm() const { return FLookUpForm; }
  void SetLookUpForm(ILookUpWindow* value) { FLookUpForm = value; }
  // The button action (a click, F4).
  void ClickBtn();
  QToolButton* Button() const { return FButton; }

  TNodeNotifyEvent OXNNodeSelected;
  bool SendLastKey = false;
  int LastKey = 0;
  Qt::KeyboardModifiers LastShiftState;

 protected:
  void Changed() override { RunStore(); }
  bool KeyDown(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QToolButton* FButton;
  ILookUpWindow* FLookUpForm = nullptr;
  bool FReadOnly = false;
};

}  // namespace kv
