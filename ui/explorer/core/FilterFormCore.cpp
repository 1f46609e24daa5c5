/*
 * Keeps a working copy of a list's filter definition for the filter window and lays out one panel
 * per filter item, stacking controls with a running vertical cursor. It applies the window's two
 * buttons by setting enabled flags and copying the result into the source definition.
 * SetSourceFilterDef opens the copy; the window builds its widgets from Layout and writes values
 * into FilterDef(). It then calls OK or DisableFilters, after which ModalResultOK is true.
 */
#include "explorer/core/FilterFormCore.h"

#include "nodesets/FilterDef.h"

namespace kv::explorer {

bool FilterControlOf(uint8_t valType, bool radioItem, TFilterControlKind& kind, TFilterEditKind& editKind) {
  // EditKind is written only for edit kinds; other kinds leave the caller's value.
  kind = TFilterControlKind::fckEdit;
  switch (valType) {
    case 1:
    case 2:
    case 10:
      editKind = TFilterEditKind::fekInteger;
      return true;
    case 3:
      editKind = TFilterEditKind::fekFloat;
      return true;
    case 5:
      editKind = TFilterEditKind::fekMoney;
      return true;
    case 20:
      editKind = TFilterEditKind::fekText;
      return true;
    case 4:
      kind = radioItem ? TFilterControlKind::fckRadioGroup : TFilterControlKind::fckCheckBox;
      return true;
    case 7:
    case 11:
    case 12:
      kind = TFilterControlKind::fckDate;
      return true;
    case 36:
      kind = TFilterControlKind::fckChoice;
      return true;
    default:
      // Layout skips values with such types: no control and no space.
      return false;
  }
}

// The working copy is owned; the source is only pointed at.
TFilterFormCore::TFilterFormCore() : FFilterDef(std::make_unique<TFilterDef>()) {}

TFilterFormCore::~TFilterFormCore() { CloseFilter(); }

void TFilterFormCore::SetSourceFilterDef(TFilterDef* value) {
  FSourceFilterDef = value;
  // Each new source starts without a modal result; a nullptr source leaves the copy cleared.
  FModalResultOK = false;
  OpenFilter();
}

void TFilterFormCore::OpenFilter() {
  if (FSourceFilterDef != nullptr)
    FFilterDef->Assign(*FSourceFilterDef);
  else
    FFilterDef->Clear();
  // Read once at opening; later edits to the copy do not change it.
  FDisableFiltersEnabled = FFilterDef->IsFiltered();
}

void TFilterFormCore::CloseFilter() { FFilterDef->Clear(); }

TFilterFormLayout TFilterFormCore::Layout(const TFilterFormMetrics& m) const {
  TFilterFormLayout layout;
  // The group's cursor, starting below its top padding.
  int cursor = m.GroupPadding;
  for (int i = 0; i < FFilterDef->Count(); ++i) {
    TFilterDefItem& item = FFilterDef->GetItem(i);
    TFilterPanelLayout panel;
    panel.Name = "Panel" + std::to_string(i + 1);
    panel.Caption = item.Caption();
    panel.Checked = item.Enabled();
    panel.CaptionHeight = m.CheckBoxHeight + 2;
    // With default metrics, the first panel's top is 4 + 4 = 8.
    panel.Top = cursor + m.GroupPadding;
    int y = panel.CaptionHeight;  // the panel's own cursor, below its caption
    int radioGroup = -1;  // the index of the item's radio group among the panel's controls
    for (int v = 0; v < item.Count(); ++v) {
      TFilterDefItemValue& value = item.GetValue(v);
      TFilterControlLayout c;
      // Values with unknown types get no control and take no space.
      if (!FilterControlOf(value.ValType(), item.IsRadioGroup(), c.Kind, c.EditKind)) continue;
      c.ValueIndex = v;
      c.Caption = value.Caption();
      c.Left = 16;
      switch (c.Kind) {
        case TFilterControlKind::fckEdit:
          c.HasLabel = true;
          c.LabelTop = y;
          c.Top = y + m.EditHeight;
          c.Height = m.EditHeight;
          // With the defaults the cursor advances 22 + 22 + 4 = 48.
          y += m.EditHeight + m.EditHeight + 4;
          break;
        case TFilterControlKind::fckRadioGroup:
          // The item's first Boolean value creates the group; later ones only add buttons. Three
          // Boolean values give a height of 90 and advance the cursor by 92.
          if (radioGroup < 0) {
            // One group for every Boolean value of the item, 30 pixels a button; the cursor moves below it.
            int buttons = 0;
            for (int k = 0; k < item.Count(); ++k) buttons += item.GetValue(k).ValType() == 4 ? 1 : 0;
            c.Left = 8;
            c.Top = y;
            c.Height = 30 * buttons;
            y += c.Height + 2;
            radioGroup = static_cast<int>(panel.Controls.size());
            panel.Controls.push_back(std::move(c));
          }
          // Every Boolean value adds its button here. The continue skips the push below, since the
          // group already sits in Controls.
          panel.Controls[static_cast<size_t>(radioGroup)].Items.push_back(value.Caption());
          continue;
        case TFilterControlKind::fckCheckBox:
          c.Top = y;
          c.Height = m.CheckBoxHeight;
          y += m.CheckBoxHeight + 2;
          break;
        case TFilterControlKind::fckDate:
          c.HasLabel = true;
          c.LabelTop = y;
          c.Top = y + m.EditHeight + 4;
          c.Height = m.EditHeight;
          // With the defaults the cursor advances 26 + 26 = 52.
          y += m.EditHeight + 4 + m.EditHeight + 4;
          break;
        case TFilterControlKind::fckChoice:
          c.HasLabel = true;
          c.LabelTop = y;
          c.Top = y + m.EditHeight + 4;
          c.Height = m.ListHeight;
          for (int k = 0; k < value.ComboItemsCount(); ++k)
            c.Items.push_back(value.ComboItems()[k]);
          y += m.EditHeight + 4 + m.ListHeight + 4;
          break;
      }
      panel.Controls.push_back(std::move(c));
    }
    // One item with one edit gives y = 22 + 48 = 70, so the panel's height is 72 and the next
    // cursor is 8 + 72 = 80.
    panel.Height = y + 2;
    cursor = panel.Top + panel.Height;
    layout.Panels.push_back(std::move(panel));
  }
  // Continuing that example: group 84, button panel top 86, its height 26 + 18 = 44, form 86 + 44
  // + 5 = 135.
  layout.GroupHeight = cursor + m.GroupPadding;
  layout.ButtonPanelTop = layout.GroupHeight + 2;
  layout.ButtonPanelHeight = m.ButtonHeight + 3 * m.ButtonTop;
  layout.FormHeight = layout.ButtonPanelTop + layout.ButtonPanelHeight + 5;
  return layout;
}

void TFilterFormCore::PassToSource() {
  // Without a source only the modal result is set.
  if (FSourceFilterDef != nullptr) FSourceFilterDef->Assign(*FFilterDef);
  FModalResultOK = true;
}

void TFilterFormCore::OK() {
  // A lone item is enabled regardless of its check box; with several items each keeps its own
  // state.
  if (FFilterDef->Count() == 1) FFilterDef->GetItem(0).SetEnabled(true);
  FFilterDef->SetEnabled(true);
  PassToSource();
}

void TFilterFormCore::DisableFilters() {
  // Only the flags change; the values entered stay in the copy.
  for (int i = 0; i < FFilterDef->Count(); ++i) FFilterDef->GetItem(i).SetEnabled(false);
  FFilterDef->SetEnabled(false);
  PassToSource();
}

}  // namespace kv::explorer
