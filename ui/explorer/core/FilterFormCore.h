// The rules of the filter popup ("Filtrowanie", the Qt window TFilterForm of explorer/FilterFrm.h): the
// working copy of a list's filter definition, the layout of one panel per filter item with one control per
// value, and what "Przefiltruj" and "Wyłącz filtrowanie" do to the copy and the list's definition. The Qt
// window builds its widgets from the layout, writes the controls' values back into the copy and calls the
// buttons' rules here. No Qt.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kv {

class TFilterDef;

namespace explorer {

// The kind of control a filter value is edited with.
enum class TFilterControlKind { fckEdit, fckRadioGroup, fckCheckBox, fckDate, fckChoice };
// What an edit holds.
enum class TFilterEditKind { fekInteger, fekFloat, fekMoney, fekText };

// The control of a value by its type code: integers 1, 2, 10; floating point 3; currency 5; text 20;
// Boolean 4 (a radio group in a radio item); dates 7, 11, 12; choice 36. False for any other type.
bool FilterControlOf(uint8_t valType, bool radioItem, TFilterControlKind& kind, TFilterEditKind& editKind);

// The sizes the window's controls have (the Qt window measures its own).
struct TFilterFormMetrics {
  int FormWidth = 260;
  int GroupPadding = 4;    // the panel group's vertical padding
  int EditHeight = 22;     // edits, date edits
  int ListHeight = 22;     // drop-down lists
  int CheckBoxHeight = 20;
  int ButtonHeight = 26;
  int ButtonTop = 6;       // the OK button's top within the button panel
};

// One control of a panel; coordinates are the panel's. A radio group holds every value of its item
// (ValueIndex: the first).
struct TFilterControlLayout {
  TFilterControlKind Kind = TFilterControlKind::fckEdit;
  TFilterEditKind EditKind = TFilterEditKind::fekText;
  int ValueIndex = 0;
  std::string Caption;            // the label's or check box's text
  std::vector<std::string> Items; // a radio group's buttons, a drop-down list's choices
  bool HasLabel = false;          // a label with Caption at (Left, LabelTop)
  int LabelTop = 0;
  int Left = 0, Top = 0, Height = 0;  // the control spans from Left to the panel's right edge
};

// One panel per filter item, placed in the panel group.
struct TFilterPanelLayout {
  std::string Name;     // "Panel" + item number from 1
  std::string Caption;  // the item's caption, on a bold check box
  bool Checked = false; // the item is enabled
  int CaptionLeft = 4;
  int CaptionHeight = 0;
  int Top = 0, Height = 0;
  std::vector<TFilterControlLayout> Controls;
};

struct TFilterFormLayout {
  std::vector<TFilterPanelLayout> Panels;
  int GroupHeight = 0;
  int ButtonPanelTop = 0, ButtonPanelHeight = 0;
  int FormHeight = 0;
};

class TFilterFormCore {
 public:
  TFilterFormCore();
  ~TFilterFormCore();
  TFilterFormCore(const TFilterFormCore&) = delete;
  TFilterFormCore& operator=(const TFilterFormCore&) = delete;

  // The list's definition (not owned). Setting it resets the modal result and opens the filter: the copy
  // takes its content.
  TFilterDef* SourceFilterDef() const { return FSourceFilterDef; }
  void SetSourceFilterDef(TFilterDef* value);
  // The working copy the controls edit.
  TFilterDef& FilterDef() { return *FFilterDef; }
  void OpenFilter();
  // Clears the working copy.
  void CloseFilter();
  // "Wyłącz filtrowanie" is enabled only when the copy filters at opening.
  bool DisableFiltersEnabled() const { return FDisableFiltersEnabled; }
  // The panels and controls of the working copy.
  TFilterFormLayout Layout(const TFilterFormMetrics& metrics) const;

  // "Przefiltruj", after the controls were read back: a lone item is enabled, the definition enabled, the
  // source takes the copy; the modal result is OK.
  void OK();
  // "Wyłącz filtrowanie", after the controls were read back: every item and the definition disabled, the
  // source takes the copy; the modal result is OK.
  void DisableFilters();
  // Whether the window was closed by one of its buttons (the list then takes the copy and refilters).
  bool ModalResultOK() const { return FModalResultOK; }

 private:
  void PassToSource();

  std::unique_ptr<TFilterDef> FFilterDef;
  TFilterDef* FSourceFilterDef = nullptr;
  bool FModalResultOK = false;
  bool FDisableFiltersEnabled = false;
};

}  // namespace explorer
}  // namespace kv
