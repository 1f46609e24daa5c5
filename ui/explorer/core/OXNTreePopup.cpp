// The popup menus of the database tree view as data (OXNTreePopup.h).
#include "explorer/core/OXNTreePopup.h"

namespace kv::explorer {

namespace ID = OXNMenuIDs;

// TreeImages is set for IDs 1 to 12, the range of OXNMenuIDs, whatever the caller passes. With
// makeDefault the new item's position becomes DefaultIndex and overrides any earlier default, so a
// default fourth item sets 3.
void TOXNPopupSpec::AddItem(std::string caption, int menuID, int imageIndex, bool makeDefault) {
  Items.push_back({false, std::move(caption), menuID, imageIndex, menuID >= 1 && menuID <= 12});
  if (makeDefault) DefaultIndex = static_cast<int>(Items.size()) - 1;
}

// separatorAfter remembers whether the last shown item of this collection closed with a separator,
// so the next SeparatorBefore adds no second one. It starts false on each call, so a separator
// already ending the popup does not count.
void TOXNPopupSpec::AddTemplateItems(const OXNMenuItems& items, const bool& (OXNMenuItem::*showIn)() const) {
  bool separatorAfter = false;
  for (int i = 0; i < items.Count(); ++i) {
    const OXNMenuItem& item = items.GetMenu(i);
    // A hidden item leaves separatorAfter unchanged: A with a separator after, B hidden and C with
    // a separator before give one separator between A and C.
    if (!(item.*showIn)()) continue;
    if (item.SeparatorBefore() && !separatorAfter) AddSeparator();
    // A template item's Default can take the default from an item added earlier, such as Collapse.
    AddItem(item.Caption(), item.MenuID(), item.ImageIndex(), item.Default());
    separatorAfter = item.SeparatorAfter();
    if (separatorAfter) AddSeparator();
  }
}

std::string TOXNPopupSpec::Dump() const {
  std::string text;
  for (size_t i = 0; i < Items.size(); ++i) {
    const TOXNPopupItem& item = Items[i];
    if (item.Separator) {
      text += "-\n";
      continue;
    }
    text += std::to_string(item.MenuID) + " " + item.Caption;
    if (static_cast<int>(i) == DefaultIndex) text += " [default]";
    text += "\n";
  }
  return text;
}

// Order: EarlyMenu, Collapse or Expand, Add, Open, Edit, the print group, Menu, the hook's items,
// Delete, Properties, LateMenu. The empty area drops Collapse, Expand, Open, Edit and Delete.
TOXNPopupSpec BuildTreePopup(const OXNTreeTmpl& t, bool expanded, bool hasChildren, bool emptyArea,
                             const TOXNPopupHook& hook) {
  TOXNPopupSpec popup;
  popup.PopupType = emptyArea ? OXNPopupType::ptEmptyArea : OXNPopupType::ptTree;
  const auto showIn = emptyArea ? &OXNMenuItem::ShowInEmptyArea : &OXNMenuItem::ShowInTree;
  const TStandardMenus menus = t.StandardMenus();
  popup.AddTemplateItems(t.EarlyMenu(), showIn);
  if (!emptyArea) {
    // An expanded node gets Collapse whatever hasChildren says; a collapsed one without children
    // gets no default from here.
    if (expanded) {
      popup.AddItem("Zwiń", ID::Collapse, 5, true);
      popup.AddSeparator();
    } else if (hasChildren) {
      popup.AddItem("Rozwiń", ID::Expand, 6, true);
      popup.AddSeparator();
    }
  }
  if (menus.Contains(TStandardMenu::mnuAdd)) popup.AddItem(t.StandardMenuAddCaption(), ID::Add, 54);
  if (!emptyArea) {
    if (menus.Contains(TStandardMenu::mnuOpen)) popup.AddItem(t.StandardMenuOpenCaption(), ID::Open, 2);
    if (menus.Contains(TStandardMenu::mnuEdit)) popup.AddItem(t.StandardMenuEditCaption(), ID::Edit, 10);
  }
  if (menus.Contains(TStandardMenu::mnuPrint)) {
    popup.AddSeparator();
    popup.AddItem(t.StandardMenuPrintCaption(), ID::Print, 56);
    if (menus.Contains(TStandardMenu::mnuPrintPreview))
      popup.AddItem(t.StandardMenuPrintPreviewCaption(), ID::PrintPreview, 55);
  }
  popup.AddTemplateItems(t.Menu(), showIn);
  // The hook runs after Menu and before Delete and Properties, so the owner's items land between
  // them.
  if (hook) hook(popup);
  if (!emptyArea && menus.Contains(TStandardMenu::mnuDelete)) {
    popup.AddSeparator();
    popup.AddItem(t.StandardMenuDeleteCaption(), ID::Delete, 8);
  }
  if (menus.Contains(TStandardMenu::mnuProperties)) {
    popup.AddSeparator();
    popup.AddItem(t.StandardMenuPropertiesCaption(), ID::Properties, 7);
  }
  popup.AddTemplateItems(t.LateMenu(), showIn);
  return popup;
}

// The first of Explore, Select, Open and Edit that is present becomes the default, so explorable
// false with only Open and Edit flagged makes Open bold. Delete here depends on no area flag.
TOXNPopupSpec BuildListPopup(const OXNTreeTmpl& t, bool explorable, const TOXNPopupHook& hook) {
  TOXNPopupSpec popup;
  popup.PopupType = OXNPopupType::ptList;
  const auto showIn = &OXNMenuItem::ShowInList;
  const TStandardMenus menus = t.StandardMenus();
  popup.AddTemplateItems(t.EarlyMenu(), showIn);
  bool defaultSet = false;
  if (explorable) {
    popup.AddItem("Eksploruj", ID::Explore, 4, true);
    popup.AddSeparator();
    defaultSet = true;
  }
  if (menus.Contains(TStandardMenu::mnuSelect)) {
    popup.AddItem(t.StandardMenuSelectCaption(), ID::Select, 2, !defaultSet);
    defaultSet = true;
  }
  if (menus.Contains(TStandardMenu::mnuOpen)) {
    popup.AddItem(t.StandardMenuOpenCaption(), ID::Open, 2, !defaultSet);
    defaultSet = true;
  }
  if (menus.Contains(TStandardMenu::mnuEdit)) popup.AddItem(t.StandardMenuEditCaption(), ID::Edit, 10, !defaultSet);
  if (menus.Contains(TStandardMenu::mnuPrint)) {
    popup.AddSeparator();
    popup.AddItem(t.StandardMenuPrintCaption(), ID::Print, 56);
    if (menus.Contains(TStandardMenu::mnuPrintPreview))
      popup.AddItem(t.StandardMenuPrintPreviewCaption(), ID::PrintPreview, 55);
  }
  popup.AddTemplateItems(t.Menu(), showIn);
  if (hook) hook(popup);
  if (menus.Contains(TStandardMenu::mnuDelete)) {
    popup.AddSeparator();
    popup.AddItem(t.StandardMenuDeleteCaption(), ID::Delete, 8);
  }
  if (menus.Contains(TStandardMenu::mnuProperties)) {
    popup.AddSeparator();
    popup.AddItem(t.StandardMenuPropertiesCaption(), ID::Properties, 7);
  }
  popup.AddTemplateItems(t.LateMenu(), showIn);
  return popup;
}

}  // namespace kv::explorer
