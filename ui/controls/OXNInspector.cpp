// The node inspector (OXNInspector.h).
#include "controls/OXNInspector.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyledItemDelegate>

#include "bridge/QtBridge.h"
#include "engine/Node.h"
#include "engine/OXNClassInfo.h"
#include "engine/OXNExcept.h"
#include "engine/OXNTypes.h"
#include "nodesets/NodeSet.h"

namespace kv {

using UIBridge::Q;
using UIBridge::S;

namespace {

// Each property row keeps its 1-based position in FDataItems under this role in column 0; category
// rows leave it null, which is how AddProp, FindRow and DataOf tell the two kinds of row apart.
constexpr int kDataRole = Qt::UserRole + 1;

// The in-place editors: a choose-only list for enumerations and Booleans, a line edit otherwise.
class TInspectorDelegate : public QStyledItemDelegate {
 public:
  explicit TInspectorDelegate(TOXNInspector* inspector) : QStyledItemDelegate(inspector), FInspector(inspector) {}

  // No editor for category rows, for column 0, or while the inspector is read-only; enumerations
  // and Booleans get a non-editable combo filled from Choices, every other type the default line
  // edit.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    OXNInspectorPropData* data = Data(index);
    if (data == nullptr || FInspector->ReadOnly() || index.column() != 1) return nullptr;
    if (data->IsEnum() || data->IsBoolean()) {
      auto* combo = new QComboBox(parent);
      combo->setEditable(false);
      for (const std::string& choice : data->Choices()) combo->addItem(Q(choice));
      // A choice is written at once.
      QObject::connect(combo, &QComboBox::activated, combo, [this, combo] {
        // createEditor is const but commitData is emitted on the delegate. Emitting it makes the
        // view call setModelData, so a picked choice is written at once rather than when the
        // editor closes.
        Q_EMIT const_cast<TInspectorDelegate*>(this)->commitData(combo);
      });
      return combo;
    }
    return QStyledItemDelegate::createEditor(parent, option, index);
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    // The combo is set by the row's shown text, which is a description or "Tak"/"Nie", the same
    // strings Choices lists.
    if (auto* combo = qobject_cast<QComboBox*>(editor))
      combo->setCurrentText(index.data().toString());
    else
      QStyledItemDelegate::setEditorData(editor, index);
  }
  // The model is ignored: the value goes to the node through EditValue, and Guarded reports a
  // failure, such as a node locked elsewhere, instead of letting it leave the delegate.
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    QString text;
    if (auto* combo = qobject_cast<QComboBox*>(editor))
      text = combo->currentText();
    else if (auto* line = qobject_cast<QLineEdit*>(editor))
      text = line->text();
    QTreeWidgetItem* row = FInspector->itemFromIndex(index);
    UIBridge::Guarded(FInspector, [&] { FInspector->EditValue(row, S(text)); });
  }

 private:
  // nullptr for category rows and for indexes without a row.
  OXNInspectorPropData* Data(const QModelIndex& index) const {
    return FInspector->DataOf(FInspector->itemFromIndex(index));
  }
  TOXNInspector* FInspector;
};

}  // namespace

// ---- OXNInspectorPropData -------------------------------------------------------------------------------

OXNInspectorPropData::OXNInspectorPropData(TNodeSet* nodeSet, const TGUID& nodeID, const std::string& propName)
    : FNodeSet(nodeSet), FNodeID(nodeID), FPropName(propName) {
  // FPropDef points into the definitions of the node found here; Get raises the node set's error
  // when the ID is not in the set.
  if (nodeSet == nullptr || nodeID.IsEmpty() || propName.empty())
    throw OXNException("OXNInspectorPropData.NewProp: invalid parameters.");
  FPropDef = &nodeSet->Get(nodeID)->GetFieldDef(propName);
}

// The node is looked up by ID on each call rather than held.
TNode* OXNInspectorPropData::Node() const { return FNodeSet->Get(FNodeID); }
bool OXNInspectorPropData::IsEnum() const { return FPropDef->FieldType == ftEnum; }
bool OXNInspectorPropData::IsBoolean() const { return FPropDef->FieldType == ftBoolean; }

std::string OXNInspectorPropData::Text() const {
  TNode* node = Node();
  // Booleans are shown through the Boolean item; the const_cast only satisfies its constructor,
  // since DisplayValue reads. Enumerations show the description of their current value, other
  // types the node's text.
  if (IsBoolean()) return OXNInspectorBooleanItem(const_cast<OXNInspectorPropData*>(this)).DisplayValue();
  if (IsEnum()) return GetOXNTypes().GetEnumInfo(FPropDef->FieldTypeName).GetDesc(node->GetEnum(FPropName));
  return node->GetAsAnsiString(FPropName, 2);
}

// Types other than enumeration and Boolean have no choices and get an empty list.
std::vector<std::string> OXNInspectorPropData::Choices() const {
  if (IsBoolean()) return OXNInspectorBooleanItem::Choices();
  std::vector<std::string> out;
  if (!IsEnum()) return out;
  const OXNEnumInfo& info = GetOXNTypes().GetEnumInfo(FPropDef->FieldTypeName);
  for (int i = 0; i < info.Count(); ++i) out.push_back(info.GetDescByIndex(i));
  return out;
}

// A Boolean is written by the Boolean item, which locks the node itself; the other types lock it
// here through BeginEdit before writing.
void OXNInspectorPropData::SetText(const std::string& text) {
  if (IsBoolean()) {
    OXNInspectorBooleanItem(this).SetDisplayValue(text);
    return;
  }
  TNode* node = FNodeSet->BeginEdit(FNodeID);
  if (IsEnum())
    node->SetEnum(FPropName, GetOXNTypes().GetEnumInfo(FPropDef->FieldTypeName).GetValueByDesc(text));
  else
    node->SetAsAnsiString(FPropName, text);
}

// ---- OXNInspectorBooleanItem ----------------------------------------------------------------------------

OXNInspectorPropData& OXNInspectorBooleanItem::Data() const {
  if (FData == nullptr) throw OXNException("OXNInspectorBooleanItem.Create: data not assigned");
  return *FData;
}

std::string OXNInspectorBooleanItem::DisplayValue() const {
  const OXNInspectorPropData& data = Data();
  return data.Node()->GetBoolean(data.PropName()) ? "Tak" : "Nie";
}

void OXNInspectorBooleanItem::SetDisplayValue(const std::string& text) {
  OXNInspectorPropData& data = Data();
  // Only the exact text "Tak" stores True; "tak" or "" store False.
  data.NodeSet()->BeginEdit(data.NodeID())->SetBoolean(data.PropName(), text == "Tak");
}

// ---- TOXNInspector --------------------------------------------------------------------------------------

TOXNInspector::TOXNInspector(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(2);
  setHeaderLabels({"Właściwość", "Wartość"});
  header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  header()->setStretchLastSection(true);
  setItemDelegate(new TInspectorDelegate(this));
  setEditTriggers(QAbstractItemView::AllEditTriggers);
  setAlternatingRowColors(true);
  // Stays disabled until ShowNode gets a template that shows the inspector.
  setEnabled(false);
  // The focus leaving the inspector and its editors (not for one of their popups) applies the changes.
  FFocusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    // Applies only when the focus moves from inside the inspector to outside it; opening the
    // combo's list moves it into a popup window, which the next line skips so an edit in progress
    // is not applied.
    if (!Holds(old) || Holds(now)) return;
    if (now != nullptr && now->window()->windowType() == Qt::Popup) return;
    ApplyGuarded();
  });
}

bool TOXNInspector::Holds(const QWidget* widget) const {
  // Covers the in-place editors, which are descendants of the inspector; nullptr is never held.
  return widget != nullptr && (widget == this || isAncestorOf(widget));
}

void TOXNInspector::ApplyGuarded() {
  UIBridge::Guarded(this, [this] { ApplyUpdates(); });
}

void TOXNInspector::hideEvent(QHideEvent* event) {
  // Pending changes are applied before the widget hides.
  ApplyGuarded();
  QTreeWidget::hideEvent(event);
}

// The stored connection is removed here.
TOXNInspector::~TOXNInspector() { disconnect(FFocusWatch); }

void TOXNInspector::Clear() {
  // The tree rows go first; they refer to FDataItems by position only.
  clear();
  FDataItems.clear();
  FNodeID = TGUID();
  FNodeSet = nullptr;
  FTemplate = nullptr;
}

void TOXNInspector::ShowNode(const TGUID* nodeID, TNodeSet* nodeSet, const TInspectorTemplate* tmpl) {
  Clear();
  FNodeID = nodeID != nullptr ? *nodeID : TGUID();
  FNodeSet = nodeSet;
  FTemplate = tmpl;
  // Without a template, or with DataInspectorShow off, the inspector stays empty and disabled
  // while keeping the node ID and set it was given.
  if (tmpl == nullptr || !tmpl->DataInspectorShow) {
    setEnabled(false);
    return;
  }
  setEnabled(true);
  // Must be set before AddProp, which reads it to mark rows editable.
  FReadOnly = tmpl->DataInspectorReadOnly;
  TNode* node = nodeSet->Get(FNodeID);
  setUpdatesEnabled(false);
  try {
    // Either every property with a display name, or the template's listed names in their order,
    // skipping names the node does not have.
    if (tmpl->DataInspectorShowAllDescribedProps) {
      for (const OXNObjectFieldDef& def : node->FieldDefs())
        if (!def.DisplayName.empty()) AddProp(def);
    } else {
      for (const std::string& name : tmpl->DataInspectorProps)
        if (node->FieldExists(name)) AddProp(node->GetFieldDef(name));
    }
  } catch (...) {
    // Painting is turned back on before the error goes up; rows added before it stay.
    setUpdatesEnabled(true);
    throw;
  }
  setUpdatesEnabled(true);
}

void TOXNInspector::AddProp(const OXNObjectFieldDef& def) {
  QTreeWidgetItem* parent = invisibleRootItem();
  // A category is found by a linear search of the top-level rows whose data role is null; two
  // properties with category "Adres" therefore share one bold, expanded group created by the
  // first.
  if (!def.Category.empty()) {
    QTreeWidgetItem* category = nullptr;
    for (int i = 0; i < topLevelItemCount() && category == nullptr; ++i)
      if (topLevelItem(i)->data(0, kDataRole).isNull() && topLevelItem(i)->text(0) == Q(def.Category))
        category = topLevelItem(i);
    if (category == nullptr) {
      category = new QTreeWidgetItem(invisibleRootItem(), {Q(def.Category)});
      QFont bold = category->font(0);
      bold.setBold(true);
      category->setFont(0, bold);
      category->setFirstColumnSpanned(true);
      category->setExpanded(true);
    }
    parent = category;
  }
  // The data is added before the row so that the size is the row's index: the third property gets
  // 3.
  FDataItems.push_back(std::make_unique<OXNInspectorPropData>(FNodeSet, FNodeID, def.Name));
  OXNInspectorPropData* data = FDataItems.back().get();
  auto* row = new QTreeWidgetItem(parent, {Q(def.DisplayName.empty() ? def.Name : def.DisplayName), Q(data->Text())});
  row->setData(0, kDataRole, static_cast<qulonglong>(FDataItems.size()));
  if (!FReadOnly) row->setFlags(row->flags() | Qt::ItemIsEditable);
}

QTreeWidgetItem* TOXNInspector::FindRow(const std::string& displayName) const {
  // MatchRecursive searches inside categories; a category row with the same caption is passed over
  // because it has no data role.
  const QList<QTreeWidgetItem*> found = findItems(Q(displayName), Qt::MatchExactly | Qt::MatchRecursive, 0);
  for (QTreeWidgetItem* row : found)
    if (!row->data(0, kDataRole).isNull()) return row;
  return nullptr;
}

OXNInspectorPropData* TOXNInspector::DataOf(QTreeWidgetItem* row) const {
  if (row == nullptr || row->data(0, kDataRole).isNull()) return nullptr;
  const size_t n = row->data(0, kDataRole).toULongLong();
  // A position of 0 or past the end gives nullptr.
  return n >= 1 && n <= FDataItems.size() ? FDataItems[n - 1].get() : nullptr;
}

void TOXNInspector::EditValue(QTreeWidgetItem* row, const std::string& text) {
  OXNInspectorPropData* data = DataOf(row);
  // A read-only inspector ignores the write without error.
  if (data == nullptr || FReadOnly) return;
  data->SetText(text);
  // The row is read back from the node, so it shows the stored form, for example an enumeration's
  // description.
  row->setText(1, Q(data->Text()));
}

void TOXNInspector::ApplyUpdates() {
  // An open editor is committed first so that its text reaches the node before the changes are
  // applied.
  if (QWidget* editor = indexWidget(currentIndex())) commitData(editor);
  if (FNodeSet == nullptr || FNodeID.IsEmpty()) return;
  TNode* node = FNodeSet->GetIfExists(FNodeID);
  // Nothing is applied when the node is no longer in the set or has neither an edit in progress
  // nor a change.
  if (node == nullptr || !(node->Editing() || node->Modified())) return;
  FNodeSet->ApplyUpdates(true);
}

}  // namespace kv
