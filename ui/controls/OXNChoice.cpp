// The choice controls (OXNChoice.h).
#include "controls/OXNChoice.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

#include "core/Exceptions.h"
#include "core/Variant.h"
#include "engine/OXNClassInfo.h"
#include "engine/OXNExcept.h"
#include "engine/OXNObject.h"
#include "engine/OXNTypes.h"
#include "engine/Node.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetFilters.h"

namespace kv {

using UIBridge::Q;
using UIBridge::S;

namespace {

// Both the main Return key and the keypad Enter key count as Enter, so every control below treats
// them alike.
bool IsEnter(QKeyEvent* e) { return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter; }

// The enum description is found through the type name in the property's field definition, not
// through the property name.
OXNEnumInfo& EnumInfoOf(OXNObject& o, const std::string& prop) {
  return GetOXNTypes().GetEnumInfo(o.GetFieldDef(prop).FieldTypeName);
}

}  // namespace

// ---- TOXNCheckBox ---------------------------------------------------------------------------------------

TOXNCheckBox::TOXNCheckBox(const QString& caption, QWidget* parent) : QCheckBox(caption, parent), TOXNFieldControl(this) {
  InitDataLink();
  // stateChanged also fires when LoadValue sets the state, so nothing is stored or reported here
  // directly. Storing is left to RunStore, and OnDataChange is handed to it as the step to run
  // after storing.
  QObject::connect(this, &QCheckBox::stateChanged, this, [this] {
    Entry([this] {
      RunStore([this] {
        if (OnDataChange) OnDataChange(this);
      });
    });
  });
}

void TOXNCheckBox::LoadValue() {
  // Without a current object the box keeps whatever state it had.
  if (OXNObject* o = Object()) setCheckState(o->GetBoolean(Prop()) ? Qt::Checked : Qt::Unchecked);
}

// Any state but Checked, including PartiallyChecked, is stored as false. The write goes through
// Edit(), while reading uses Object().
void TOXNCheckBox::StoreValue() { Edit()->SetBoolean(Prop(), checkState() == Qt::Checked); }

void TOXNCheckBox::keyPressEvent(QKeyEvent* event) {
  // used starts false, so if the handler inside Entry ends early the key still falls through to
  // QCheckBox.
  bool used = false;
  Entry([&] {
    // Close-on-Return is checked before ReturnAsTab, so with both options set Enter saves and
    // closes rather than moving the focus.
    if (IsEnter(event) && OXNCloseOnReturn) {
      SaveAndCloseEditor();
      used = true;
    } else {
      used = ReturnAsTab(event, ReturnIsTab);
    }
  });
  if (!used) QCheckBox::keyPressEvent(event);
}

// ---- TOXNRadioButton ------------------------------------------------------------------------------------

TOXNRadioButton::TOXNRadioButton(const QString& caption, QWidget* parent)
    : QRadioButton(caption, parent), TOXNFieldControl(this) {
  InitDataLink();
  // In an auto-exclusive group, toggled fires both for the button switched on and for the one
  // switched off, so each button stores its own new state.
  QObject::connect(this, &QRadioButton::toggled, this, [this] { Entry([this] { RunStore(); }); });
}

void TOXNRadioButton::LoadValue() {
  if (OXNObject* o = Object()) setChecked(o->GetBoolean(Prop()));
}

void TOXNRadioButton::StoreValue() { Edit()->SetBoolean(Prop(), isChecked()); }

void TOXNRadioButton::keyPressEvent(QKeyEvent* event) {
  bool used = false;
  Entry([&] { used = ReturnAsTab(event, ReturnIsTab); });
  if (!used) QRadioButton::keyPressEvent(event);
}

// ---- TOXNRadioGroup -------------------------------------------------------------------------------------

TOXNRadioGroup::TOXNRadioGroup(const QString& caption, QWidget* parent) : QGroupBox(caption, parent), TOXNFieldControl(this) {
  // The layout is made with the box as its parent, which makes it the box's layout; SetItems fills
  // it through layout().
  new QVBoxLayout(this);
  FGroup.setExclusive(true);
  InitDataLink();
  // idClicked fires only for clicks, including click() from ClickItem, and not for setChecked.
  // Because of that, LoadValue choosing a button through SetItemIndex stores nothing back.
  QObject::connect(&FGroup, &QButtonGroup::idClicked, this, [this] { Entry([this] {
                     if (DataLink().CanUpdate() && HasPropName()) StoreValue();
                   }); });
}

// The old buttons are taken out of the group and deleted, and then the new ones are numbered by
// position. For example, items {"A","B","C"} get ids 0, 1 and 2, which are the indexes
// SetItemIndex and Values use.
void TOXNRadioGroup::SetItems(const QStringList& items) {
  for (QAbstractButton* b : FGroup.buttons()) {
    FGroup.removeButton(b);
    delete b;
  }
  int id = 0;
  for (const QString& caption : items) {
    auto* button = new QRadioButton(caption, this);
    layout()->addWidget(button);
    FGroup.addButton(button, id++);
  }
}

void TOXNRadioGroup::SetItemIndex(int index) {
  // A negative index clears the choice. An exclusive group will not let its checked button be
  // unchecked, so exclusivity is dropped around the uncheck.
  if (index < 0) {
    if (QAbstractButton* b = FGroup.checkedButton()) {
      FGroup.setExclusive(false);
      b->setChecked(false);
      FGroup.setExclusive(true);
    }
    return;
  }
  // An index with no button leaves the current choice unchanged.
  if (QAbstractButton* b = FGroup.button(index)) b->setChecked(true);
}

void TOXNRadioGroup::ClickItem(int index) {
  if (QAbstractButton* b = FGroup.button(index)) b->click();
}

void TOXNRadioGroup::LoadValue() {
  if (DataLink().NodeSet() == nullptr) return;
  OXNObject* o = Object();
  if (o == nullptr) return;
  const uint16_t v = o->GetEnum(Prop());
  // Without UseValues the enum value is the item index itself. For example, enum 2 checks the
  // third button.
  if (!UseValues) {
    SetItemIndex(v);
    return;
  }
  // With UseValues, Values must have one entry per item; otherwise the choice is left as it is.
  if (Values.size() != ItemCount()) return;
  // The enum value is matched by its decimal text. For example, with Values {"10","20","30"}, enum
  // 20 selects item 1.
  const qsizetype at = Values.indexOf(QString::number(v));
  if (at < 0) throw OXNException("TOXNRadioGroup.LoadData: corresponding value not found.");
  SetItemIndex(static_cast<int>(at));
}

void TOXNRadioGroup::StoreValue() {
  OXNObject* o = Object();
  // With no button checked nothing is stored, so the field keeps its value.
  if (o == nullptr || ItemIndex() < 0) return;
  // Values.value() answers an empty string for an index past its end, and toInt() turns an empty
  // or non-numeric entry into 0.
  const int v = UseValues ? Values.value(ItemIndex()).toInt() : ItemIndex();
  // Clicking the button that is already checked does not call Edit(), because the value has not
  // changed.
  if (static_cast<uint16_t>(v) == o->GetEnum(Prop())) return;
  OXNDataLink& link = DataLink();
  TDataLinkUpdating updating(link);
  // Both this write and the comparison above take the value modulo 65536; for example, -1 becomes
  // 65535.
  Edit()->SetEnum(Prop(), static_cast<uint16_t>(static_cast<int16_t>(v)));
}

void TOXNRadioGroup::keyPressEvent(QKeyEvent* event) {
  bool used = false;
  Entry([&] { used = ReturnAsTab(event, ReturnIsTab); });
  if (!used) QGroupBox::keyPressEvent(event);
}

// ---- TKVComboBox ----------------------------------------------------------------------------------------

void TKVComboBox::SetComboReadOnly(bool value) {
  // QComboBox has no read-only mode. It is built here by refusing the popup, the keys and the
  // wheel, and by making the edit field read-only when there is one.
  FReadOnly = value;
  if (QLineEdit* edit = lineEdit()) edit->setReadOnly(value);
}

void TKVComboBox::showPopup() {
  if (!FReadOnly) QComboBox::showPopup();
}

void TKVComboBox::keyPressEvent(QKeyEvent* event) {
  // Tab and Backtab still pass, so the focus can leave a read-only combo. Ignored keys go on to
  // the parent widget.
  if (FReadOnly && event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab) {
    event->ignore();
    return;
  }
  QComboBox::keyPressEvent(event);
}

void TKVComboBox::wheelEvent(QWheelEvent* event) {
  // An ignored wheel event goes to the parent, so a surrounding scroll area scrolls instead of the
  // value changing.
  if (FReadOnly) {
    event->ignore();
    return;
  }
  QComboBox::wheelEvent(event);
}

void TKVComboBox::mousePressEvent(QMouseEvent* event) {
  if (FReadOnly) {
    // A press on a read-only combo only takes the focus and never opens the list.
    setFocus(Qt::MouseFocusReason);
    return;
  }
  QComboBox::mousePressEvent(event);
}

// ---- TOXNComboBox ---------------------------------------------------------------------------------------

TOXNComboBox::TOXNComboBox(QWidget* parent) : TKVComboBox(parent), TOXNFieldControl(this) {
  InitDataLink();
  // FListDataLink watches the node set that supplies the rows in list mode. Any update or refresh
  // of that set rebuilds the items.
  FListDataLink = std::make_unique<OXNNodeSetDataLink>(this);
  FListDataLink->SetControlReadOnlyProp(false);
  FListDataLink->SetOnUpdate([this](OXNNodeSetDataLink&, const std::vector<TGUID>&, const std::vector<TGUID>&,
                                    const std::vector<TGUID>&) { Entry([this] { Rebuild(); }); });
  FListDataLink->SetOnRefresh([this](OXNDataLink&) { Entry([this] { Rebuild(); }); });
  QObject::connect(this, &QComboBox::currentIndexChanged, this, [this] { Entry([this] { Changed(); }); });
  QObject::connect(this, &QComboBox::editTextChanged, this, [this] {
    Entry([this] {
      // When an item is picked, an editable combo also sets its edit text to that item's text.
      // This check skips that echo, so only text that differs from the current item's text is
      // stored again.
      if (currentIndex() < 0 || currentText() != itemText(currentIndex())) Changed();
    });
  });
}

// The list link, whose callbacks call Rebuild on this object, is released first, while the rest of
// the combo box is still whole.
TOXNComboBox::~TOXNComboBox() { FListDataLink.reset(); }

void TOXNComboBox::SetListNodeSet(TNodeSet* value) {
  FListDataLink->SetNodeSet(value);
  Rebuild();
}

void TOXNComboBox::SetOXNListKeyProperty(const std::string& value) {
  FOXNListKeyProperty = value;
  Rebuild();
}

void TOXNComboBox::SetOXNUseListNodeSet(bool value) {
  FOXNUseListNodeSet = value;
  Rebuild();
}

bool TOXNComboBox::HasNodes() {
  TNodeSet* set = DataLink().NodeSet();
  return set != nullptr && set->Count() > 0;
}

bool TOXNComboBox::IsEnumProperty(OXNObject* o) {
  return o != nullptr && !Prop().empty() && o->GetFieldType(Prop()) == ftEnum;
}

void TOXNComboBox::Rebuild() {
  // Signals are blocked while the items are cleared and refilled, so currentIndexChanged cannot
  // reach Changed and store a half-built choice.
  const QSignalBlocker quiet(this);
  if (FOXNUseListNodeSet) {
    clear();
    FListedValues.clear();
    TNodeSet* list = ListNodeSet();
    // In list mode the combo is cleared before these checks, so an empty list leaves it empty.
    // FListedValues stays empty in this mode.
    if (list == nullptr || list->Count() == 0 || FListProperties.empty()) return;
    for (int i = 0; i < list->Count(); ++i) addItem(Q(list->GetVisibleNode(i)->GetAsAnsiString(FListProperties[0].Name, 2)));
    return;
  }
  // In enum mode the early returns keep the old items.
  if (DataLink().NodeSet() == nullptr) return;
  OXNObject* o = Object();
  if (!IsEnumProperty(o)) return;
  clear();
  FListedValues.clear();
  const OXNEnumInfo& info = EnumInfoOf(*o, Prop());
  for (int i = 0; i < info.Count(); ++i) {
    const TEnumEntry& e = info.GetEnumEntry(i);
    if (!e.ShowInCombo) continue;
    if (!FEnumFilter.empty() && std::find(FEnumFilter.begin(), FEnumFilter.end(), e.Value) == FEnumFilter.end())
      continue;
    addItem(Q(e.Desc));
    // FListedValues maps row to enum value. For example, entries 0, 1 and 2 with 1 hidden give
    // rows 0 and 1 for the values 0 and 2.
    FListedValues.push_back(e.Value);
  }
}

void TOXNComboBox::LoadValue() {
  if (!HasNodes()) return;
  OXNObject* o = Object();
  if (o == nullptr) return;
  // In list mode the row is found by the key property's integer value when one is named, and
  // otherwise by the stored node reference. index starts at -1, which setCurrentIndex shows as no
  // selection.
  if (FOXNUseListNodeSet) {
    TNodeSet* list = ListNodeSet();
    if (list == nullptr || list->Count() == 0) return;
    int index = -1;
    if (!FOXNListKeyProperty.empty())
      list->ScanInteger(o->GetInteger(Prop()), FOXNListKeyProperty, index);
    else
      index = list->GetNodeIndex(o->GetNodeRef(Prop()));
    setCurrentIndex(index);
    return;
  }
  if (IsEnumProperty(o)) {
    if (count() == 0) Rebuild();
    auto it = std::find(FListedValues.begin(), FListedValues.end(), o->GetEnum(Prop()));
    // A value that is hidden or filtered out shows as no selection.
    setCurrentIndex(it == FListedValues.end() ? -1 : static_cast<int>(it - FListedValues.begin()));
    return;
  }
  // For a property that is neither a list nor an enum, the field's text becomes the edit text.
  setCurrentText(Q(o->GetFieldValue(Prop()).AsString()));
}

void TOXNComboBox::StoreValue() {
  OXNObject* o = Edit();
  if (!HasNodes() || o == nullptr) return;
  if (FOXNUseListNodeSet) {
    if (currentIndex() >= 0) StoreListNode(currentIndex());
    return;
  }
  if (!IsEnumProperty(o)) {
    o->SetAsAnsiString(Prop(), S(currentText()));
  } else if (currentIndex() >= 0 && currentIndex() < static_cast<int>(FListedValues.size())) {
    o->SetEnum(Prop(), FListedValues[static_cast<size_t>(currentIndex())]);
  }
}

// index is a visible-node index, the same numbering as the rows Rebuild makes.
void TOXNComboBox::StoreListNode(int index) {
  TNode* node = ListNodeSet()->GetVisibleNode(index);
  OXNObject* o = Edit();
  if (!FOXNListKeyProperty.empty())
    o->SetInteger(Prop(), node->GetInteger(FOXNListKeyProperty));
  else
    o->SetNodeRef(Prop(), node->ID());
}

void TOXNComboBox::Changed() {
  if (!DataLink().CanUpdate()) return;
  OXNDataLink& link = DataLink();
  {
    // The guard ends with the inner block, so OnValueChanged runs after it is released.
    TDataLinkUpdating updating(link);
    StoreValue();
  }
  if (OnValueChanged) OnValueChanged(this);
}

void TOXNComboBox::LoadInBracket() {
  OXNDataLink& link = DataLink();
  TDataLinkLoading loading(link);
  LoadValue();
}

void TOXNComboBox::CreateEnumFilter(const std::vector<int>& values, int defaultValue) {
  OXNObject* o = Object();
  if (o == nullptr) return;
  const OXNEnumInfo& info = EnumInfoOf(*o, Prop());
  // Every value is checked before the filter changes, so a value unknown to the enum throws and
  // leaves the old filter in place.
  for (int v : values)
    if (info.GetIndex(static_cast<uint16_t>(v)) < 0) throw Exception("Enum filter is invalid");
  FEnumFilter.clear();
  for (int v : values) FEnumFilter.push_back(static_cast<uint16_t>(v));
  Rebuild();
  LoadInBracket();
  // defaultValue -1 means no default. For example, with filter {1,3}, default 1 and a current
  // value of 2, nothing is selected, so the value becomes 1 and is shown.
  if (defaultValue != -1 && currentIndex() == -1) {
    Edit()->SetEnum(Prop(), static_cast<uint16_t>(defaultValue));
    LoadInBracket();
  }
}

void TOXNComboBox::ClearEnumFilter() {
  FEnumFilter.clear();
  // Only the items are rebuilt here; the current value is not reloaded.
  Rebuild();
}

bool TOXNComboBox::EnumFilterValueExists(int value) const { return EnumFilterValueIndex(value) >= 0; }

// This answers the position in the filter list, not the combo row. Rows follow the enum's order,
// so with filter {3,1} the value 1 answers 1 even if it is row 0.
int TOXNComboBox::EnumFilterValueIndex(int value) const {
  auto it = std::find(FEnumFilter.begin(), FEnumFilter.end(), value);
  return it == FEnumFilter.end() ? -1 : static_cast<int>(it - FEnumFilter.begin());
}

void TOXNComboBox::CreateListNodeSetEnumFilter(const std::vector<uint16_t>& values, const std::string& propName,
                                               int defaultIndex) {
  // The filter numbered 1 of the list's node set narrows the rows; ClearListNodeSetEnumFilter
  // resets that same filter.
  if (!FOXNUseListNodeSet) throw Exception("TOXNComboBox.CreateListNodeSetFilter");
  TNodeSet* list = ListNodeSet();
  if (list == nullptr) return;
  list->Filters().SetEnumFilter(1, values, propName);
  Rebuild();
  LoadInBracket();
  // defaultIndex is a visible-node index in the filtered list, stored only when nothing matched.
  if (list->Count() > 0 && defaultIndex != -1 && currentIndex() == -1) {
    StoreListNode(defaultIndex);
    LoadInBracket();
  }
}

void TOXNComboBox::ClearListNodeSetEnumFilter() {
  if (TNodeSet* list = ListNodeSet()) list->Filters().ResetEnumFilter(1);
  Rebuild();
}

void TOXNComboBox::keyPressEvent(QKeyEvent* event) {
  bool used = false;
  Entry([&] {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // These options apply even to a read-only combo, so Enter and the arrow keys can still move
    // the focus. Ctrl+End is used up without effect. Keys that are not used go on to TKVComboBox,
    // where the read-only check applies.
    if (IsEnter(event) && Keys.CloseOnReturn) {
      SaveAndCloseEditor();
      used = true;
    } else if (IsEnter(event) && Keys.ReturnIsTab) {
      UIBridge::MoveFocus(this, Keys.TabOnReturnCount, true);
      used = true;
    } else if (event->key() == Qt::Key_Right && Keys.TabOnRight) {
      UIBridge::MoveFocus(this, 1, true);
      used = true;
    } else if (event->key() == Qt::Key_Left && Keys.TabOnLeft) {
      UIBridge::MoveFocus(this, 1, false);
      used = true;
    } else if (event->key() == Qt::Key_End && ctrl) {
      used = true;
    }
  });
  if (!used) TKVComboBox::keyPressEvent(event);
}

// ---- TOXNFontComboBox -----------------------------------------------------------------------------------

TOXNFontComboBox::TOXNFontComboBox(QWidget* parent) : QFontComboBox(parent), TOXNFieldControl(this) {
  InitDataLink();
  QObject::connect(this, &QFontComboBox::currentFontChanged, this, [this] { Entry([this] { RunStore(); }); });
}

void TOXNFontComboBox::Reload() {
  OXNDataLink& link = DataLink();
  TDataLinkLoading loading(link);
  LoadValue();
}

void TOXNFontComboBox::LoadValue() {
  if (Prop().empty()) return;
  // The field holds a font family name.
  if (OXNObject* o = Object()) setCurrentFont(QFont(Q(o->GetAnsiString(Prop()))));
}

void TOXNFontComboBox::StoreValue() {
  if (Prop().empty()) return;
  // Only the family is stored; size and style are not kept.
  Edit()->SetAnsiString(Prop(), S(currentFont().family()));
}

void TOXNFontComboBox::keyPressEvent(QKeyEvent* event) {
  bool used = false;
  Entry([&] { used = ReturnAsTab(event, ReturnIsTab); });
  if (!used) QFontComboBox::keyPressEvent(event);
}

// ---- TOXNEditBtn ----------------------------------------------------------------------------------------

TOXNEditBtn::TOXNEditBtn(QWidget* parent) : TOXNLineEditBase(parent) {
  // The button sits inside the edit. NoFocus keeps the focus in the edit, and the arrow cursor
  // replaces the text cursor over it.
  FButton = new QToolButton(this);
  FButton->setText("...");
  FButton->setCursor(Qt::ArrowCursor);
  FButton->setFocusPolicy(Qt::NoFocus);
  // The 20-pixel right margin keeps the text from running under the button.
  setTextMargins(0, 0, 20, 0);
  QObject::connect(FButton, &QToolButton::clicked, this, [this] { Entry([this] { ClickBtn(); }); });
}

void TOXNEditBtn::resizeEvent(QResizeEvent* event) {
  TOXNLineEditBase::resizeEvent(event);
  // For example, a 120×22 edit puts the button at x 99, y 1, with a size of 20×20.
  FButton->setGeometry(width() - 21, 1, 20, height() - 2);
}

void TOXNEditBtn::SetReadOnly(bool value) {
  // A lookup field is always read-only. FReadOnly keeps the requested value separately, and it
  // alone blocks the button and Delete.
  setReadOnly(value || DataLink().IsLookUp());
  FReadOnly = value;
}

void TOXNEditBtn::SetOXNIsLookUp(bool value) {
  DataLink().SetIsLookUp(value);
  // Turning lookup off does not clear read-only; SetReadOnly works it out again.
  if (value) setReadOnly(true);
}

void TOXNEditBtn::LoadValue() { setText(Q(DataLink().GetPropText())); }

void TOXNEditBtn::StoreValue(const TGUID* nodeID) {
  OXNLookUpFieldDataLink& link = DataLink();
  if (link.CurrentObject() == nullptr) return;
  // In non-lookup mode, a chosen node's lookup-property text is copied into the edit, and then the
  // edit text is stored. A null or empty ID, as sent by Delete, stores the current text unchanged.
  if (!link.IsLookUp()) {
    if (nodeID != nullptr && !nodeID->IsEmpty()) {
      if (link.LookUpNodeSet() != nullptr && !link.LookUpPropName().empty()) {
        const std::string text = link.LookUpNodeSet()->Get(*nodeID)->GetAsAnsiString(link.LookUpPropName(), 2);
        {
          TDataLinkUpdating updating(link);
          setText(Q(text));
        }
      }
      if (OXNNodeSelected) OXNNodeSelected(this, *nodeID, link.LookUpNodeSet());
    }
    Edit()->SetAnsiString(Prop(), S(text()));
    return;
  }
  // In lookup mode an empty ID from Delete is stored as the node reference; OXNNodeSelected is
  // called before the write.
  if (nodeID == nullptr) return;
  if (OXNNodeSelected) OXNNodeSelected(this, *nodeID, link.LookUpNodeSet());
  Edit()->SetNodeRef(Prop(), *nodeID);
}

void TOXNEditBtn::ClickBtn() {
  OXNLookUpFieldDataLink& link = DataLink();
  if (link.NodeSet() == nullptr || link.CurrentObject() == nullptr || FReadOnly || FLookUpForm == nullptr) return;
  TGUID preselected;
  // Only lookup mode preselects the current reference; otherwise a default-constructed ID is
  // passed.
  if (link.IsLookUp()) preselected = link.CurrentObject()->GetNodeRef(Prop());
  TGUID selected;
  const bool chosen = FLookUpForm->Execute(preselected, selected, SendLastKey, LastKey, LastShiftState);
  // The remembered key is handed to a single Execute only.
  SendLastKey = false;
  if (chosen && !selected.IsEmpty()) StoreValue(&selected);
}

bool TOXNEditBtn::KeyDown(QKeyEvent* event) {
  if (IsEnter(event) && Keys.CloseOnReturn) {
    SaveAndCloseEditor();
    return true;
  }
  if (IsEnter(event) && Keys.ReturnIsTab) {
    UIBridge::MoveFocus(this, Keys.TabOnReturnCount, true);
    return true;
  }
  // F4 opens the lookup like the button does.
  if (event->key() == Qt::Key_F4) {
    ClickBtn();
    return true;
  }
  // Delete is not reported as used here, so it also goes on to HandleEditKeys.
  if (event->key() == Qt::Key_Delete && !FReadOnly) {
    const TGUID empty;
    StoreValue(&empty);
  }
  TOXNKeyOptions arrows = Keys;
  // Return is already handled above, so the Return options and EatAddChar are cleared for the
  // remaining keys.
  arrows.CloseOnReturn = arrows.ReturnIsTab = arrows.EatAddChar = false;
  return HandleEditKeys(event, arrows, Caret());
}

}  // namespace kv
