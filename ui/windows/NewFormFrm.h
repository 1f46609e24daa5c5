// TNewFormForm: the "Nowy dokument" window, in which the user chooses the form definition a new document is
// made from: the list of definitions ("Opis", "Symbol") with "Wybierz" and "Anuluj" (the category tree and
// the search box exist but stay hidden). Its rules are TNewFormCore (windows/core/NewFormCore.h); this
// window shows them. The program's IListWindows::CreateNewForm calls ChooseNewForm.
#pragma once

#include <memory>
#include <string>

#include "dbforms/OXNFrm.h"
#include "windows/core/NewFormCore.h"

class QLineEdit;
class QPushButton;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

namespace kv {

class OXNFormReports;
class TNodeSet;

// An owner window that knows the category its focused list shows (the explorer window: the fast string
// filter of the focused node's template); the window then selects that category first.
class INewFormCategorySource {
 public:
  virtual ~INewFormCategorySource() = default;
  // The category's name; empty when none.
  virtual std::string NewFormCategory() const = 0;
};

class TNewFormForm : public OXNForm {
 public:
  static constexpr int kMinWidth = 800;

  // Bound to the database, owned by the active window, not freed on close, not a window of its own.
  TNewFormForm(TBaseDBTree* dbo, const OXNFormReports& catalogue, QWidget* owner = nullptr);
  ~TNewFormForm() override;

  // Makes the window over the installed catalogue, sets the node set and the root category and shows it
  // truly modal; the caller reads SelectedForm and releases the window. nullptr without a catalogue.
  // Owner nullptr: the active window.
  static std::unique_ptr<TNewFormForm> CreateNewForm(TBaseDBTree& dbo, TNodeSet& formsNodeSet,
                                                     const std::string& rootCategory, QWidget* owner = nullptr);
  // What IListWindows::CreateNewForm answers: the ReportID of the chosen definition, or the empty text
  // (cancelled, the database closed, no catalogue).
  static std::string ChooseNewForm(TBaseDBTree& dbo, TNodeSet& formsNodeSet, const std::string& rootCategory,
                                   QWidget* owner = nullptr);

  TNodeSet* FormsNodeSet() const { return FFormsNodeSet; }
  void SetFormsNodeSet(TNodeSet* value) { FFormsNodeSet = value; }
  const std::string& RootCategory() const { return FCore->RootCategory(); }
  // Rebuilds the category tree for the root category.
  void SetRootCategory(const std::string& value);
  const std::shared_ptr<OXNFormReportInfo>& SelectedForm() const { return FCore->SelectedForm(); }
  const std::string& SelectedCategory() const { return FCore->SelectedCategory(); }
  TNewFormCore& Core() { return *FCore; }

  // Choosing: the selected row's definition, and the window closes; nothing without a selected row.
  void Choose();
  void Cancel();
  // Selects the tree node of the category (the list follows).
  void SelectCategoryNode(const TNewFormCategoryNode* node);

  QWidget* pnlTop = nullptr;
  QLineEdit* editSearch = nullptr;
  QSplitter* splitter = nullptr;
  QTreeWidget* tvCategories = nullptr;
  QTreeWidget* lvForms = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

 protected:
  void DoBeforeShow() override;

 private:
  void BuildTree();
  void AddTreeNode(QTreeWidgetItem* parent, TNewFormCategoryNode& node);
  const TNewFormCategoryNode* SelectedNode() const;
  void RefillList();

  const OXNFormReports& FCatalogue;
  std::unique_ptr<TNewFormCore> FCore;
  TNodeSet* FFormsNodeSet = nullptr;
};

}  // namespace kv
