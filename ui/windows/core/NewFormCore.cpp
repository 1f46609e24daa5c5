/*
 * Builds a category tree over the form catalogue, with no display, and lists the definitions of a
 * selected node. The root node gets two children, current and obsolete, and each holds its own
 * copy of the root's other sections. Fill queries the catalogue with a root string chosen by the
 * node's branch and sorts the rows. Choose then picks a row, and the next Fill clears that choice.
 */
#include "windows/core/NewFormCore.h"

#include <algorithm>

#include "catalogue/FormReports.h"
#include "catalogue/ReportCategory.h"
#include "core/Text.h"
#include "definitions/FormReportInfo.h"

namespace kv {

namespace {

// Pre-order: a node is tested before its children, and the current branch comes before the
// obsolete one, so a section present in both is found under the current branch.
TNewFormCategoryNode* FindByName(TNewFormCategoryNode& node, std::string_view name) {
  if (node.Category && node.Category->Name() == name) return &node;
  for (auto& child : node.Children)
    if (TNewFormCategoryNode* found = FindByName(*child, name)) return found;
  return nullptr;
}

// The chain starts at node itself, so a top node counts as below itself; a null node gives false.
bool Below(const TNewFormCategoryNode* node, const TNewFormCategoryNode* ancestor) {
  for (; node; node = node->Parent)
    if (node == ancestor) return true;
  return false;
}

}  // namespace

TNewFormCore::TNewFormCore(const OXNFormReports& catalogue, std::string rootCategory)
    : FCatalogue(catalogue), FRootCategory(std::move(rootCategory)) {
  TReportCategory& root = catalogue.RootCategory();
  FRootNode.Category = &root;
  FRootNode.Caption = root.Description();
  for (TReportCategory* top : {&catalogue.RootCurrentCategory(), &catalogue.RootObsoleteCategory()}) {
    auto node = std::make_unique<TNewFormCategoryNode>();
    node->Category = top;
    node->Caption = top->Description();
    node->Parent = &FRootNode;
    // Filled from the root's children, not from the top category's own, so each section appears
    // under both branches.
    AddSections(*node, root);
    (top == &catalogue.RootCurrentCategory() ? FRootCurrentNode : FRootObsoleteNode) = node.get();
    FRootNode.Children.push_back(std::move(node));
  }
}

// The sections below the root (not the two top categories), each with its own subtree.
void TNewFormCore::AddSections(TNewFormCategoryNode& under, const TReportCategory& category) {
  for (int i = 0; i < category.ChildCount(); ++i) {
    TReportCategory* child = category.GetChild(i);
    // Skipped at every depth, so neither top category reappears inside a branch.
    if (child == &FCatalogue.RootCurrentCategory() || child == &FCatalogue.RootObsoleteCategory()) continue;
    auto node = std::make_unique<TNewFormCategoryNode>();
    node->Category = child;
    node->Caption = child->Description();
    node->Parent = &under;
    AddSections(*node, *child);
    under.Children.push_back(std::move(node));
  }
}

bool TNewFormCore::IsTopNode(const TNewFormCategoryNode* node) const {
  return node == &FRootNode || node == FRootCurrentNode || node == FRootObsoleteNode;
}

TNewFormCategoryNode* TNewFormCore::InitialNode(std::string_view categoryName) {
  if (!categoryName.empty())
    if (TNewFormCategoryNode* found = FindByName(FRootNode, categoryName)) return found;
  return FRootCurrentNode;
}

const char* TNewFormCore::RootString(const TNewFormCategoryNode* node) const {
  if (Below(node, FRootCurrentNode)) return "ROOTCUR";
  if (Below(node, FRootObsoleteNode)) return "ROOTOBS";
  // The root node, or a null node, falls through to "ROOT".
  return "ROOT";
}

void TNewFormCore::Fill(const TNewFormCategoryNode* selected, std::string_view search) {
  FRows.clear();
  FSelectedForm.reset();
  // FSelectedCategory keeps its earlier value on a null selection.
  if (selected == nullptr) return;
  FSelectedCategory = selected->Category ? selected->Category->Name() : std::string();
  const TReportCategory* category = selected->Category;
  if (IsTopNode(selected)) {
    TReportCategory& root = FCatalogue.RootCategory();
    // Top nodes list the workspace's root category: the catalogue root when the names agree,
    // otherwise a lookup by name that may return null.
    category = FRootCategory == root.Name() ? &root : FCatalogue.GetCategory(FRootCategory);
  }
  if (category == nullptr) return;  // a root category the catalogue does not know
  for (const auto& info : FCatalogue.GetReports(*category, RootString(selected), search))
    FRows.push_back({info->Description, info->Symbol, info});
  // Stable: rows whose captions compare equal keep the order GetReports returned.
  std::stable_sort(FRows.begin(), FRows.end(),
                   [](const TNewFormRow& a, const TNewFormRow& b) { return AnsiCompareText(a.Caption, b.Caption) < 0; });
}

bool TNewFormCore::Choose(int row) {
  // An invalid row returns false and keeps any earlier choice.
  if (!CanChoose(row)) return false;
  FSelectedForm = FRows[static_cast<size_t>(row)].Info;
  return true;
}

std::string TNewFormCore::SelectedReportID() const { return FSelectedForm ? FSelectedForm->ReportID : std::string(); }

}  // namespace kv
