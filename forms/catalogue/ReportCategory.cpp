// The tree of form categories.
#include "catalogue/ReportCategory.h"

namespace kv {

// Takes ownership of the child. The returned reference stays valid after later appends, because
// the vector holds pointers and the category itself never moves.
TReportCategory& TReportCategory::AddChild(std::unique_ptr<TReportCategory> child) {
  child->FParentCategory = this;
  FChildren.push_back(std::move(child));
  return *FChildren.back();
}

TReportCategory* TReportCategory::GetChild(std::string_view name, bool recursive) const {
  for (auto& c : FChildren)
    if (c->FName == name) return c.get();
  // The recursive pass runs only after every direct child failed, so a direct child beats a deeper
  // namesake.
  if (recursive)
    for (auto& c : FChildren)
      if (TReportCategory* found = c->GetChild(name, true)) return found;
  return nullptr;
}

bool TReportCategory::IsParent(const TReportCategory* category) const {
  for (const TReportCategory* p = FParentCategory; p; p = p->FParentCategory)
    if (p == category) return true;
  return false;
}

// The root itself, or a direct child of "ROOT", returns itself. In a tree whose top is not named
// "ROOT", the walk ends at the topmost ancestor.
TReportCategory* TReportCategory::TopParent() {
  TReportCategory* c = this;
  while (c->FParentCategory && c->FParentCategory->FName != "ROOT") c = c->FParentCategory;
  return c;
}

void TReportCategory::SetUsed(bool value) {
  FUsed = value;
  // Writing false clears only this category. Ancestors already marked stay used.
  for (TReportCategory* p = FParentCategory; p; p = p->FParentCategory) p->FUsed = true;
}

}  // namespace kv
