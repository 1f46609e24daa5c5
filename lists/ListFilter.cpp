// The list workspaces' filters from their filter definitions.
#include "lists/ListFilter.h"

#include "nodesets/FilterDef.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetFilters.h"

namespace kv {

// Other numbers than 1, 2 and 3 name no filter of the set.
void ResetListFastFilter(TNodeSet& nodeSet, int number) {
  // Numbers outside 1 to 3 are ignored, so a table row with FastFilter 0 (every Boolean row)
  // resets nothing.
  if (number >= 1 && number <= 3) nodeSet.Filters().ResetFastStringFilter(number);
}

namespace {

void SetFastFilter(TNodeSet& nodeSet, int number, const std::string& text, const std::string& field) {
  // Same 1 to 3 guard as the reset. Every text item passes the three trailing flags as true,
  // false, false.
  if (number >= 1 && number <= 3) nodeSet.Filters().SetFastStringFilter(number, text, field, true, false, false);
}

}  // namespace

std::string ProcessListFilter(const TFilterDef& filterDef, TNodeSet& nodeSet, std::span<const TListFilterItem> items) {
  std::string expression;
  // A disabled definition only resets the text items' filters. Boolean items add nothing, so the
  // result is the empty expression.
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
      // Openings begin with a space, so Klienci with both Boolean items enabled (true, then false)
      // gives " (OsobaFizyczna = True) and  (Klient = False)".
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
    // If the item has no value under its own ID, its first value is used. An item with no values
    // at all sets the filter to empty text.
    if (!value && defItem->Count() > 0) value = &defItem->GetValue(0);
    SetFastFilter(nodeSet, item.FastFilter, value ? value->Value().AsString() : std::string(), item.Field);
  }
  return expression;
}

}  // namespace kv
