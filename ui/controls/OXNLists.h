// The remaining data-aware controls: two display-only rich-text labels (a property or the name of a
// referenced node), the file-name and folder edits, and two lists that show a whole node set on demand
// (TOXNListBox: one property; TOXNListView: columns), move the set's current node with their selection and
// can act as a look-up writing the chosen node into another node's reference property.
//
// The labels are rich text: the value they show is data and is escaped; markup comes only from Text, the
// window's own fixed text.
#pragma once

#include <QAbstractTableModel>
#include <QLabel>
#include <QListView>
#include <QToolButton>
#include <QTreeView>

#include <functional>

#include "controls/OXNChoice.h"
#include "controls/OXNGridProperties.h"

namespace kv {

class TOXNLabel : public QLabel, public TOXNFieldControl<OXNLookUpFieldDataLink> {
 public:
  explicit TOXNLabel(QWidget* parent = nullptr);
  bool GetReadOnly() override { return true; }
  void SetReadOnly(bool) override {}
  void LoadValue() override;
  void StoreValue() override {}
  // The label's rich text (the window's own markup).
  std::string Text() const { return UIBridge::S(text()); }
  void SetText(const std::string& value) { setText(UIBridge::Q(value)); }
  bool OXNIsLookUp() { return DataLink().IsLookUp(); }
  void SetOXNIsLookUp(bool value) { DataLink().SetIsLookUp(value); }
  const std::string& OXNLookUpPropName() { return DataLink().LookUpPropName(); }
  void SetOXNLookUpPropName(const std::string& value) { DataLink().SetLookUpPropName(value); }
  TNodeSet* LookUpNodeSet() { return DataLink().LookUpNodeSet(); }
  void SetLookUpNodeSet(TNodeSet* value) { DataLink().SetLookUpNodeSet(value); }
};

class TOXNStaticText : public TOXNLabel {
 public:
  explicit TOXNStaticText(QWidget* parent = nullptr);
};

// A path in a line edit with a button that opens the file (or folder) dialog.
class OXNFileNameEdit : public TOXNLineEditBase<OXNFieldDataLink> {
 public:
  explicit OXNFileNameEdit(QWidget* parent = nullptr);
  void LoadValue() override;
  void StoreValue() override;
  QToolButton* Button() const { return FButton; }
  bool OXNCloseOnReturn = false;

 protected:
  void Changed() override { RunStore(); }
  bool KeyDown(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  virtual QString Browse();

 private:
  QToolButton* FButton;
};

class TOXNDirectoryEdit : public OXNFileNameEdit {
 public:
  explicit TOXNDirectoryEdit(QWidget* parent = nullptr);

 protected:
  QString Browse() override;
};

// The model behind the two lists: rows and cells asked for on demand.
class TOXNListModel : public QAbstractTableModel {
 public:
  std::function<int()> Rows;
  std::function<int()> Columns;
  std::function<QString(int row, int column)> Cell;
  std::function<QString(int column)> Header;
  std::function<bool(int row, const QString& text)> SetCaption;  // nullptr: not editable
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : FRows; }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : FColumns; }
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Takes the counts again and repaints.
  void Reset();

 private:
  int FRows = 0;
  int FColumns = 1;
};

// The shared part of the two lists: the node-set link, the selection and the look-up events.
class TOXNNodeList : public TOXNDataControl<OXNNodeSetDataLink> {
 public:
  using TOXNDataControl::TOXNDataControl;
  void LoadValue() override {}
  void StoreValue() override {}
  bool OXNControlCurrentNode() { return DataLink().ControlCurrentNode(); }
  void SetOXNControlCurrentNode(bool value) { DataLink().SetControlCurrentNode(value); }
  bool OXNCurrentNodeAware() { return DataLink().CurrentNodeAware(); }
  void SetOXNCurrentNodeAware(bool value) { DataLink().SetCurrentNodeAware(value); }
  bool OXNIsLookUp() { return DataLink().IsLookUp(); }
  void SetOXNIsLookUp(bool value) { DataLink().SetIsLookUp(value); }
  const std::string& OXNLookUpPropName() { return DataLink().LookUpPropName(); }
  void SetOXNLookUpPropName(const std::string& value) { DataLink().SetLookUpPropName(value); }
  bool OXNDisableIfLookUpNotFound() { return DataLink().DisableIfLookUpNotFound(); }
  void SetOXNDisableIfLookUpNotFound(bool value) { DataLink().SetDisableIfLookUpNotFound(value); }
  TNodeSet* LookUpNodeSet() { return DataLink().LookUpNodeSet(); }
  void SetLookUpNodeSet(TNodeSet* value) { DataLink().SetLookUpNodeSet(value); }
  bool ReturnIsTab = false;
  TNodeNotifyEvent OXNOnNodeChanged;

 protected:
  // Wires the link's events to the view (called by the list's constructor).
  void InitList(QAbstractItemView* view, TOXNListModel* model);
  virtual bool Shows() { return true; }
  // The user selected the row: the set's current node, the look-up reference, OXNOnNodeChanged.
  void Select(int row);
  void SelectRowQuietly(int row);
  QAbstractItemView* FView = nullptr;
  TOXNListModel* FModel = nullptr;
  bool FQuiet = false;
};

class TOXNListBox : public QListView, public TOXNNodeList {
 public:
  explicit TOXNListBox(QWidget* parent = nullptr);
  bool GetReadOnly() override { return !isEnabled(); }
  void SetReadOnly(bool value) override { setEnabled(!value); }
  // The shown property (kept in the control).
  const std::string& OXNPropName() const { return FPropName; }
  void SetOXNPropName(const std::string& value);
  const std::string& OXNNodeSetName() { return DataLink().NodeSetName(); }
  int ItemIndex() const { return currentIndex().isValid() ? currentIndex().row() : -1; }
  int ItemCount() const { return FModel->rowCount(); }
  QString ItemText(int row) const { return FModel->data(FModel->index(row, 0), Qt::DisplayRole).toString(); }
  // The typed search: the nearest node by OXNPropName, ignoring case (position 0 without nodes).
  int FindItem(const QString& text);
  void keyboardSearch(const QString& search) override;

 protected:
  bool Shows() override { return !FPropName.empty(); }
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::string FPropName;
};

class TOXNListView : public QTreeView, public TOXNNodeList {
 public:
  explicit TOXNListView(QWidget* parent = nullptr);
  bool GetReadOnly() override { return FReadOnly; }
  void SetReadOnly(bool value) override;
  const OXNGridProperties& OXNProps() const { return FPropertiesX; }
  void SetOXNProps(const OXNGridProperties& value);
  int ItemIndex() const { return currentIndex().isValid() ? currentIndex().row() : -1; }
  TOXNListModel* Model() const { return FModel; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString CellText(int row, int column);
  void BuildColumns();
  OXNGridProperties FPropertiesX;
  bool FReadOnly = false;
};

}  // namespace kv
