// TDataTreeView: a property grid that edits the values of a TDataTree in place, one row per child of the
// root (documents/core/DataTreeRows.h): the caption, and the value edited as text or, for booleans, as a
// check box. A rejected value shows "Nieprawidłowa wartość" and keeps the node's value. The print dialog
// shows a report's parameters in it and re-renders the report after each change.
#pragma once

#include <QTableWidget>

#include <functional>
#include <vector>

#include "documents/core/DataTreeRows.h"

namespace kv {

class TDataTreeView : public QTableWidget {
 public:
  explicit TDataTreeView(QWidget* parent = nullptr);

  TDataTree* DataTree() const { return FDataTree; }
  // Ignored for the same tree; otherwise the rows are built again (none without a tree). Not owned.
  void SetDataTree(TDataTree* tree);
  // Called after a row's new value was written into its node.
  std::function<void(TDataTreeNode& node)> OnDataNodeChanged;
  const std::vector<TDataRow>& Rows() const { return FRows; }
  // Writes an edited value of a row as the user's editing does (tests).
  bool EditRow(int row, const Variant& value);

 private:
  void Rebuild();
  void ShowValue(int row);

  TDataTree* FDataTree = nullptr;
  std::vector<TDataRow> FRows;
  bool FFilling = false;
};

}  // namespace kv
