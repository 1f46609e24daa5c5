// TDictionariesEditForm: the "Edytor słowników" dialog, a plain dialog in which the user picks one of the
// auto-complete dictionaries ("Słownik:") and edits or deletes its entries in a grid. Its rules are
// TDictionariesEditCore (windows/core/DictionariesEditCore.h); the changes act on the dictionaries in memory,
// which their owner saves. The explorer window shows it modally.
#pragma once

#include <QDialog>

#include "windows/core/DictionariesEditCore.h"

class QComboBox;
class QPushButton;
class QTableWidget;

namespace kv {

class TAutoComplete;

class TDictionariesEditForm : public QDialog {
 public:
  explicit TDictionariesEditForm(TAutoComplete& autoComplete, QWidget* parent = nullptr);

  TDictionariesEditCore& Core() { return FCore; }
  // Deletes the grid's data row (0: the first entry) with its entry.
  void DeleteRow(int row);

  QComboBox* cmbDictionary = nullptr;
  QTableWidget* Grid = nullptr;
  QPushButton* btnOK = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LoadDictionary(int index);

  TDictionariesEditCore FCore;
  bool FLoading = false;
};

}  // namespace kv
