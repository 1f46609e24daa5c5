// The popup menus of the database tree view as data (TOXNPopupSpec): the items a tree node, a list entry or
// the empty part of a list offers, built from the level's menus (EarlyMenu, Menu, LateMenu) and its
// standard menu flags. The Qt layer turns a spec into a QMenu (explorer/OXNPopupMenu.h); the command path
// (explorer/core/OXNTreeCommands.h) builds them. No Qt.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "explorer/core/OXNControls.h"

namespace kv::explorer {

enum class OXNPopupType { ptTree, ptList, ptEmptyArea };

// The standard command IDs (a level's own items use their own IDs, the builders' from 2001 on).
namespace OXNMenuIDs {
constexpr int Open = 1, Close = 2, Explore = 3, Collapse = 4, Expand = 5, Properties = 6, Delete = 7, Add = 8,
              Edit = 9, Print = 10, PrintPreview = 11, Select = 12;
}  // namespace OXNMenuIDs

struct TOXNPopupItem {
  bool Separator = false;
  std::string Caption;
  int MenuID = 0;
  int ImageIndex = -1;
  // IDs 1 to 12 take their image from the tree's images, the others from the popup images.
  bool TreeImages = false;
  friend bool operator==(const TOXNPopupItem&, const TOXNPopupItem&) = default;
};

struct TOXNPopupSpec {
  OXNPopupType PopupType = OXNPopupType::ptTree;
  std::vector<TOXNPopupItem> Items;
  int DefaultIndex = -1;  // the bold item; -1: none

  bool HasItems() const { return !Items.empty(); }
  void AddSeparator() { Items.push_back({true, {}, 0, -1, false}); }
  // Adds an item; Default makes it the default item.
  void AddItem(std::string caption, int menuID, int imageIndex, bool makeDefault = false);
  // Adds the items of Items that ShowIn selects, in order; SeparatorBefore adds a separator unless the item
  // before it (of the same collection) added one after itself; Default makes an item the default.
  void AddTemplateItems(const OXNMenuItems& items, const bool& (OXNMenuItem::*showIn)() const);
  // One line per item: "-" for a separator, else "<ID> <caption>" with " [default]" for the default item.
  std::string Dump() const;
};

// Told while a popup is built (OXNOnGetPopupMenu), so that the owner can add items.
using TOXNPopupHook = std::function<void(TOXNPopupSpec& popup)>;

// The popup of a tree node of level T (EmptyArea: the empty part of its list, PopupType ptEmptyArea).
// Expanded / HasChildren: the node's state (collapse or expand as the default item).
TOXNPopupSpec BuildTreePopup(const OXNTreeTmpl& t, bool expanded, bool hasChildren, bool emptyArea,
                             const TOXNPopupHook& hook = {});
// The popup of a list entry of level T (ptList). Explorable: the entry's tree node has list children (and
// the list is not a flat look-up), so "Eksploruj" leads.
TOXNPopupSpec BuildListPopup(const OXNTreeTmpl& t, bool explorable, const TOXNPopupHook& hook = {});

}  // namespace kv::explorer
