// How a list workspace turns its filter definition (the user's choices in the list's filter panel) into the
// filter of its node set: Boolean items add a term "(Field = True)" or "(Field = False)" to the filter
// expression, text items set one of the node set's three fast string filters (anywhere in the field,
// ignoring letter case). Each workspace names its items in a table of TListFilterItem. Used by the list
// workspaces' ProcessFilter.
#pragma once

#include <span>
#include <string>

namespace kv {

class TFilterDef;
class TNodeSet;

struct TListFilterItem {
  enum class TKind { Boolean, FastText };
  TKind Kind = TKind::FastText;
  // The item's ID in the filter definition.
  std::string ItemID;
  // Boolean: the opening of the term (" (OsobaFizyczna = ") and the ID of the item's value it reads.
  std::string Opening;
  std::string ValueID;
  // FastText: the fast string filter (1, 2 or 3) and the field it looks in.
  int FastFilter = 0;
  std::string Field;
};

// The filter expression of the items (empty when the definition is disabled or no Boolean item is present
// and enabled), item by item in the table's order: a Boolean item that is present and enabled appends
// " and " when the expression is not empty, its opening, "True" or "False" and ")"; a text item present
// and enabled sets its fast string filter to its value's text, absent or disabled it resets that filter.
// A disabled definition resets every fast string filter of the table. A text item's value is its value of
// the item's own ID, else its first value; a Boolean item without the named value counts as False.
std::string ProcessListFilter(const TFilterDef& filterDef, TNodeSet& nodeSet, std::span<const TListFilterItem> items);

// Resets the fast string filter of that number (1, 2 or 3).
void ResetListFastFilter(TNodeSet& nodeSet, int number);

}  // namespace kv
