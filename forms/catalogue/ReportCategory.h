// TReportCategory: one node of the tree of form categories in which the new-form dialog and the explorer
// list the form definitions. The catalogue (FormReports.h) makes the root with its two children; the
// domain model's registration builds the sections below the root at start-up.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

class TReportCategory {
 public:
  // No parent, not used, no children.
  TReportCategory(std::string name, std::string description)
      : FName(std::move(name)), FDescription(std::move(description)) {}
  TReportCategory(const TReportCategory&) = delete;
  TReportCategory& operator=(const TReportCategory&) = delete;

  // Appends the child, becomes its parent and returns it; the category owns its children.
  TReportCategory& AddChild(std::unique_ptr<TReportCategory> child);
  TReportCategory* GetChild(int index) const { return FChildren.at(static_cast<size_t>(index)).get(); }
  // Exact name: the direct children first, in order; then, when recursive, each child's subtree in child
  // order, depth first. nullptr when none.
  TReportCategory* GetChild(std::string_view name, bool recursive) const;
  int ChildCount() const { return static_cast<int>(FChildren.size()); }

  // Category is this category's parent or a further ancestor (not the category itself).
  bool IsParent(const TReportCategory* category) const;
  // For a category below the root: the ancestor (or the category itself) whose parent is named "ROOT".
  TReportCategory* TopParent();

  const std::string& Name() const { return FName; }
  const std::string& Description() const { return FDescription; }
  TReportCategory* ParentCategory() const { return FParentCategory; }
  bool Used() const { return FUsed; }
  // Stores the value and marks every ancestor used, whatever the value written.
  void SetUsed(bool value);

 private:
  std::vector<std::unique_ptr<TReportCategory>> FChildren;
  std::string FName;
  TReportCategory* FParentCategory = nullptr;
  std::string FDescription;
  bool FUsed = false;
};

}  // namespace kv
