// The column descriptions the list controls and the combo box's list take: which property of the list's
// nodes each column shows, with caption, width and alignment, or which property of a node of another set
// (a look-up column). The collection of the view templates in its smallest form, as these controls read it.
#pragma once

#include <string>
#include <vector>

namespace kv {

class TNodeSet;

enum class TColumnAlignment { taLeftJustify, taRightJustify, taCenter };

struct OXNGridProperty {
  std::string Name;      // the property of the list's node (for a look-up column: its node reference)
  std::string Caption;
  int Width = -1;        // -1: the list's own width
  TColumnAlignment Alignment = TColumnAlignment::taLeftJustify;
  bool AutoSize = false;
  bool IsLookUp = false;
  TNodeSet* LookUpNodeSet = nullptr;  // not owned
  std::string LookUpProperty;
};

using OXNGridProperties = std::vector<OXNGridProperty>;

// A plain column of the node's own property.
inline OXNGridProperty GridColumn(std::string name, std::string caption, int width = -1) {
  OXNGridProperty p;
  p.Name = std::move(name);
  p.Caption = std::move(caption);
  p.Width = width;
  return p;
}

}  // namespace kv
