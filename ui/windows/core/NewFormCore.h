// TNewFormCore: the rules of the "Nowy dokument" window (windows/NewFormFrm.h) without a display: the
// category tree over the form catalogue (the root, "Aktualne" and "Wcześniejsze wersje" with the sections
// below each), the node selected on show, the list of definitions for the selected node and the search
// text, and the choice. The window shows what it holds; the tests drive it directly.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

class OXNFormReports;
class TReportCategory;
struct OXNFormReportInfo;

// One node of the window's category tree.
struct TNewFormCategoryNode {
  TReportCategory* Category = nullptr;
  std::string Caption;  // the category's description
  TNewFormCategoryNode* Parent = nullptr;
  std::vector<std::unique_ptr<TNewFormCategoryNode>> Children;
};

// One row of the list: the definition's description, its symbol and the definition.
struct TNewFormRow {
  std::string Caption;
  std::string Symbol;
  std::shared_ptr<OXNFormReportInfo> Info;
};

class TNewFormCore {
 public:
  static constexpr int kCategoryImage = 2;
  static constexpr int kFormImage = 37;

  // The tree over the catalogue; rootCategory is the code of the workspace's root category.
  TNewFormCore(const OXNFormReports& catalogue, std::string rootCategory);
  TNewFormCore(const TNewFormCore&) = delete;
  TNewFormCore& operator=(const TNewFormCore&) = delete;

  const std::string& RootCategory() const { return FRootCategory; }
  TNewFormCategoryNode& RootNode() { return FRootNode; }
  TNewFormCategoryNode* RootCurrentNode() const { return FRootCurrentNode; }
  TNewFormCategoryNode* RootObsoleteNode() const { return FRootObsoleteNode; }
  bool IsTopNode(const TNewFormCategoryNode* node) const;

  // The node selected on show: the first node (depth first) whose category bears the name, when a name is
  // given (the fast filter of the explorer's focused level) and found; otherwise the "ROOTCUR" node.
  TNewFormCategoryNode* InitialNode(std::string_view categoryName);

  // Refills the rows for the selected node (nullptr: no rows) and the search text: the definitions of the
  // node's category (of the root category for the three top nodes), current ones below "Aktualne",
  // superseded ones below "Wcześniejsze wersje", sorted by caption. The choice is cleared.
  void Fill(const TNewFormCategoryNode* selected, std::string_view search);
  const std::vector<TNewFormRow>& Rows() const { return FRows; }
  const std::string& SelectedCategory() const { return FSelectedCategory; }

  // "Wybierz" is enabled exactly when a row is selected.
  bool CanChoose(int row) const { return row >= 0 && row < static_cast<int>(FRows.size()); }
  // Chooses the row's definition; false (nothing chosen) without a row.
  bool Choose(int row);
  const std::shared_ptr<OXNFormReportInfo>& SelectedForm() const { return FSelectedForm; }
  // The ReportID of the choice, or the empty text.
  std::string SelectedReportID() const;

 private:
  void AddSections(TNewFormCategoryNode& under, const TReportCategory& category);
  const char* RootString(const TNewFormCategoryNode* node) const;

  const OXNFormReports& FCatalogue;
  std::string FRootCategory;
  TNewFormCategoryNode FRootNode;
  TNewFormCategoryNode* FRootCurrentNode = nullptr;
  TNewFormCategoryNode* FRootObsoleteNode = nullptr;
  std::vector<TNewFormRow> FRows;
  std::string FSelectedCategory;
  std::shared_ptr<OXNFormReportInfo> FSelectedForm;
};

}  // namespace kv
