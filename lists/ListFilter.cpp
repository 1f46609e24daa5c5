// The list workspaces' filters from their filter definitions.
#include "lists/ListFilter.h"

#include "nodesets/FilterDef.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetFilters.h"

namespace kv {

void ResetListFastFilter(TNodeSet& nodeSet, int number) {
  switch (number) {
    case 1: nodeSet.Filters().ResetFastStringFilter(1); break;
    case 2: nodeSet.Filters().ResetFastStringFilter(2); break;
    case 3: nodeSet.Filters().ResetFastStringFilter(3); break;
    default: break;
  }
}

namespace {

void SetFastFilter(TNodeSet& nodeSet, int number, const std::string& text, const std::string& field) {
  switch (number) {
    case 1: nodeSet.Filters().SetFastStringFilter(1, text, field, true, false, false); break;
    case 2: nodeSet.Filters().SetFastStringFilter(2, text, field, true, false, false); break;
    case 3: nodeSet.Filters().SetFastStringFilter(3, text, field, true, false, false); break;
    default: break;
  }
}

}  // namespace

std::string ProcessListFilter(const TFilterDef& filterDef, TNodeSet& nodeSet, std::span<const TListFilterItem> items) {
  std::string expression;
  if (!filterDef.Enabled()) {
    for (const TListFilterItem& item : items)
      if (item.Kind == TListFilterItem::TKind::FastText) ResetListFastFilter(nodeSet, item.FastFilter);
    return expression;
  }
  for (const TListFilterItem& item : items) {
    const TFilterDefItem* defItem = filterDef.GetItem(item.ItemID);
    const bool active = defItem && defItem->Enabled();
    if (item.Kind == TListFilterItem::TKind::Boolean) {
      if (!active) continue;
      const TFilterDefItemValue* value = defItem->GetValue(item.ValueID);
      if (!expression.empty()) expression += " and ";
      expression += item.Opening;
      expression += value && value->Value().AsBoolean() ? "True" : "False";
      expression += ")";
      continue;
    }
    if (!active) {
      ResetListFastFilter(nodeSet, item.FastFilter);
      continue;
    }
    const TFilterDefItemValue* value = defItem->GetValue(item.ItemID);
    if (!value && defItem->Count() > 0) value = &defItem->GetValue(0);
    SetFastFilter(nodeSet, item.FastFilter, value ? value->Value().AsString() : std::string(), item.Field);
  }
  return expression;
}

}  // namespace kv
