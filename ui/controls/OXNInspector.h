// The node inspector: the property grid beside the database views. It lists the described properties of
// the selected node grouped by category under their Polish display names, shows enumerations by their
// descriptions and Booleans as "Tak"/"Nie", and, when the view level allows it, lets the user change the
// values in place: a change locks the node in its node set (a lock held elsewhere is refused with the
// node set's error) and ApplyUpdates writes it when the user moves on, when the focus leaves the inspector
// and when it is hidden (its window closed). GUI thread only.
#pragma once

#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

#include "core/Guid.h"

namespace kv {

struct OXNObjectFieldDef;
class TNode;
class TNodeSet;

// What a view level's template says about the inspector.
struct TInspectorTemplate {
  bool DataInspectorShow = false;
  bool DataInspectorReadOnly = true;
  bool DataInspectorShowAllDescribedProps = false;
  std::vector<std::string> DataInspectorProps;
};

// One property of one node, as a row shows it.
class OXNInspectorPropData {
 public:
  // Raises "OXNInspectorPropData.NewProp: invalid parameters." without a set, node or name; the node set's
  // error when the node is not in it.
  OXNInspectorPropData(TNodeSet* nodeSet, const TGUID& nodeID, const std::string& propName);
  TNode* Node() const;
  TNodeSet* NodeSet() const { return FNodeSet; }
  const TGUID& NodeID() const { return FNodeID; }
  const std::string& PropName() const { return FPropName; }
  const OXNObjectFieldDef& PropDef() const { return *FPropDef; }
  bool IsEnum() const;
  bool IsBoolean() const;
  // The value as the row shows it.
  std::string Text() const;
  // The choices of an enumeration (every description, hidden ones too) or of a Boolean.
  std::vector<std::string> Choices() const;
  // Locks the node in its set (raises when locked elsewhere) and writes the value.
  void SetText(const std::string& text);

 private:
  TNodeSet* FNodeSet;
  TGUID FNodeID;
  std::string FPropName;
  const OXNObjectFieldDef* FPropDef;
};

// The row of a Boolean property: "Tak" for the value True, "Nie" otherwise; its choices are "Tak" and "Nie"
// only (a fixed, choose-only editor whose choice is written at once); "Tak" stores True, any other text
// False.
class OXNInspectorBooleanItem {
 public:
  explicit OXNInspectorBooleanItem(OXNInspectorPropData* data) : FData(data) {}
  // Raises OXNException "OXNInspectorBooleanItem.Create: data not assigned" without data.
  std::string DisplayValue() const;
  static std::vector<std::string> Choices() { return {"Tak", "Nie"}; }
  // Locks the node in its set (raises when locked elsewhere) and writes the value.
  void SetDisplayValue(const std::string& text);

 private:
  OXNInspectorPropData& Data() const;
  OXNInspectorPropData* FData;
};

class TOXNInspector : public QTreeWidget {
 public:
  explicit TOXNInspector(QWidget* parent = nullptr);
  ~TOXNInspector() override;
  void ShowNode(const TGUID* nodeID, TNodeSet* nodeSet, const TInspectorTemplate* tmpl);
  void Clear();
  // Finishes an in-place edit and applies the node's pending changes with unlocking. Also run when the
  // focus leaves the inspector (and its editors) and when the inspector is hidden, so that the changes of a
  // node the tree view never leaves do not stay pending and locked.
  void ApplyUpdates();
  const TGUID& NodeID() const { return FNodeID; }
  TNodeSet* NodeSet() const { return FNodeSet; }
  const TInspectorTemplate* Template() const { return FTemplate; }
  bool ReadOnly() const { return FReadOnly; }
  // The row of a property (by display name), nullptr when none; and its data.
  QTreeWidgetItem* FindRow(const std::string& displayName) const;
  OXNInspectorPropData* DataOf(QTreeWidgetItem* row) const;
  // Writes a value as the in-place editor does.
  void EditValue(QTreeWidgetItem* row, const std::string& text);

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void AddProp(const OXNObjectFieldDef& def);
  bool Holds(const QWidget* widget) const;
  // ApplyUpdates, its error shown as every entry point shows one.
  void ApplyGuarded();
  TGUID FNodeID;
  TNodeSet* FNodeSet = nullptr;
  const TInspectorTemplate* FTemplate = nullptr;
  std::vector<std::unique_ptr<OXNInspectorPropData>> FDataItems;
  bool FReadOnly = true;
  QMetaObject::Connection FFocusWatch;
};

}  // namespace kv
