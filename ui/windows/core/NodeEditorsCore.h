// The rules of the node editor windows that need no display: the field tables of the editors of every
// list (their pages in order and, on each, the edited node's properties with the control kind, the
// auto-complete dictionary and the label), the address copy of a person's editor, the state rules of a task
// and the mileage rate of a vehicle's monthly log. The editors without behaviour of their own take what
// their table leaves out from the edited class's published properties (the control by the property's type,
// the dictionary and caption its declaration names). The Qt editors (windows/NodeEditForms.h) are built
// from these tables and call these rules; the core's tests check them without a display.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/DateUtils.h"
#include "domain/DomainEnums.h"

namespace kv {

class OXNClass;
class OXNObject;
class TStawkaPrzebiegu;
class TTask;

// The data-aware control that shows a property.
enum class TEditorControl {
  ecEdit,            // TOXNEdit
  ecEditBtn,         // TOXNEditBtn (a tax-office look-up)
  ecCheckBox,        // TOXNCheckBox
  ecDateEdit,        // TOXNDateEdit
  ecMaskEdit,        // TOXNMaskEdit (post codes)
  ecComboBox,        // TOXNComboBox
  ecIntegerEdit,     // TOXNIntegerEdit
  ecCurrencyEdit,    // TOXNCurrencyEdit
  ecNumericEdit,     // TOXNNumericEdit
  ecSpinEdit,        // TOXNSpinEdit
  ecMemo,            // TOXNMemo
  ecDateTimePicker,  // TOXNDateTimePicker (the time of day)
};

struct TEditorField {
  std::string Property;
  TEditorControl Control = TEditorControl::ecEdit;
  std::string Dictionary;  // the auto-complete dictionary; empty: none
  std::string Label;       // the caption beside the control (a check box's own text)
};

struct TEditorPage {
  std::string Caption;  // empty: the window's only page (an editor without tabs)
  std::vector<TEditorField> Fields;
};

// Which address copy buttons an editor shows.
enum TAddressCopyButtons : unsigned { acNone = 0, acFromResidential = 1, acFromRegistered = 2, acBoth = 3 };

struct TEditorDesc {
  std::string EditorClass;  // e.g. "TPodatnikNodeEditForm"
  std::string Caption;      // the window's caption
  int HelpContext = 0;
  std::vector<TEditorPage> Pages;
  // The look-up edits (properties) that pick a tax office.
  std::vector<std::string> TaxOfficeLookUps;
  unsigned CopyButtons = acNone;
  // The class of the edited nodes whose published properties gave the controls, dictionaries and labels the
  // table does not name (nullptr: the table names them all).
  const OXNClass* NodeClass = nullptr;
  // Whether the editor has tabs and shows the first one whenever it is shown.
  bool Tabs() const { return Pages.size() > 1 || (!Pages.empty() && !Pages.front().Caption.empty()); }
};

// The editors in a fixed order: the seven with behaviour of their own (TPodatnikNodeEditForm ...
// TPojazdPrzebiegiEditForm), then those built from their class's properties alone (TUSEditForm,
// TZUSEditForm, TFirmaNodeEditForm, TKontrahentNodeEditForm, TProduktNodeEditForm,
// TStawkaPrzebieguEditForm).
const std::vector<TEditorDesc>& NodeEditorDescs();
// The editor of that class; nullptr for a class without a table.
const TEditorDesc* FindNodeEditorDesc(const std::string& editorClass);

// The captions of the copy buttons.
inline constexpr const char* kCopyFromResidentialCaption = "Skopiuj z adresu zamieszkania";
inline constexpr const char* kCopyFromRegisteredCaption = "Skopiuj z adresu zameldowania";

// The ten address fields of a person's residential address and of the registered one (the Z twins), in
// the same order, and the dates of each.
const std::vector<std::string>& ResidentialAddressFields();
const std::vector<std::string>& RegisteredAddressFields();

// Copies one address of a person node in edit into the other through the properties' setters: the ten
// fields and the date. FromResidential: the registered address takes the residential one
// (DataZameldowania := DataZamieszkania); otherwise the reverse.
void CopyAddress(OXNObject& person, bool fromResidential);

// ---- task rules ---------------------------------------------------------------------------------------------
// The state combo changed: a task now completed whose Completed is not 100 gets 100 and today's date.
void TaskStateChanged(TTask& task, TDate today);
// The completion changed: the state follows it (100 completed, 1-99 in progress, 0 not started), nothing
// when it already matches. A change to completed sets CompletedDate to today; a change to another state
// empties it. True when the state changed.
bool TaskCompletedChanged(TTask& task, TDate today);

// ---- mileage rate -------------------------------------------------------------------------------------------
// The first rate, in the given order, whose period contains the month; nullptr when none does.
const TStawkaPrzebiegu* MatchingMileageRate(const std::vector<const TStawkaPrzebiegu*>& rates, int year, int month);
// That rate's value for the vehicle type; none when no rate covers the month.
std::optional<double> MileageRateFor(const std::vector<const TStawkaPrzebiegu*>& rates, int year, int month,
                                     TTypPojazduOsobowego type);

}  // namespace kv
