// The form document window's rules that need no display (TFormViewForm, documents/FormViewFrm.h): the
// caption and the tab captions, the page box, the window state kept per form definition under
// "FormViewForm\<ReportID>\..." in the settings store with its fit to the work area, the description a save
// proposes, and loading a ".frd" file, which reads it into a copy of the form first so that a damaged or
// foreign file leaves the form as it was. documents_core_tests test them without a display.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "windows/core/OXNViewFormCore.h"

namespace kv {

class OXNFormReportData;
class TSQLParamsOxnara;

// ---- Captions ----------------------------------------------------------------------------------------------

// The window caption: the form's description when longer than one character, nothing when exactly " ",
// else "Nowy formularz"; then " - " when that is not empty, the definition's symbol, and " - " with the
// form caption when there is one. Without a form: the form caption.
std::string FormWindowCaption(const OXNFormReportData* report, const std::string& formCaption);
// A view's tab: "<ReportSymbol> - <desc>", or the symbol alone for an empty description.
std::string FormTabCaption(const std::string& reportSymbol, const std::string& desc);
// The first status panel: "Strona <current+1> z <count>".
std::string FormPageStatusText(int currentPage, int pageCount);
// The page a value typed into the page box goes to (0-based) and the value the box then shows: above
// the count it shows the count, below 1 it shows 1.
struct TPageBoxMove {
  int Page = 0;
  int BoxValue = 1;
};
TPageBoxMove PageBoxMove(int value, int pageCount);

// ---- Window state ------------------------------------------------------------------------------------------

// What a form document window keeps per form definition (ZoomMode: the view's OXNZoomMode ordinal).
struct TFormViewFormState {
  int Width = 0;
  int Height = 0;
  TOXNWindowState State = TOXNWindowState::wsNormal;
  int ZoomMode = 2;
  double Scale = 1.0;
  bool AutoCalc = true;
  friend bool operator==(const TFormViewFormState&, const TFormViewFormState&) = default;
};

// "FormViewForm\<ReportID>\<name>".
std::string FormViewStatePath(const std::string& reportID, const char* name);
// The stored state of the definition, each value defaulting to Current's (the zoom mode to 2, the flag to
// True); a stored state or zoom mode out of range, or an unreadable scale, reads as Current's.
TFormViewFormState LoadFormViewState(TSQLParamsOxnara& store, const std::string& reportID,
                                     const TFormViewFormState& current);
// Writes every key; the state only when the window is not minimised (the stored one is kept).
void SaveFormViewState(TSQLParamsOxnara& store, const std::string& reportID, const TFormViewFormState& state);
inline constexpr const char* kFormDockLayoutFileName = "fvfdocks.ini";

// ---- Saving ------------------------------------------------------------------------------------------------

// The description the save dialog proposes for a new form or "Zapisz jako...": the definition's own
// (GetFormDescription), else "<Symbol> za <year>-<month as two digits>".
std::string ProposedFormDescription(const std::string& scriptDescription, const std::string& symbol,
                                    const std::string& yearText, int month);

// ---- Loading a file ----------------------------------------------------------------------------------------

enum class TFormFileLoad { Loaded, NotAForm, OtherType, Failed };
struct TFormFileLoadResult {
  TFormFileLoad Result = TFormFileLoad::Loaded;
  std::string Message;  // the reason of a failure
};
// Loads the compressed filled-form file into the form: first into a copy of the form's definition (no
// calculation), and only when that succeeds into the form itself (force-modified, the new-form flag kept,
// recalculated; the form's FileName becomes the file). A file that is no filled form, a filled form of
// another definition, or any other failure (a damaged stream, a missing appendix definition, an unreadable
// file) leaves the form untouched and is answered with its reason. BeforeLoad runs once the copy has read
// the file, before the form changes (the window lets go of the appendices the load replaces).
TFormFileLoadResult LoadFormFile(OXNFormReportData& form, const std::string& fileName,
                                 const std::function<void()>& beforeLoad = {});

// ---- Printing ----------------------------------------------------------------------------------------------

// What the print dialog starts with for a form (its settings loaded in between): the title (the main
// form's description, also the centre header), shading offered only when the definition allows monochrome
// printing (and then not ticked), calculations and background ticked, the scale "100%" chosen (fit to
// paper and the given scale not chosen, the scale edit 100), both alignment lists enabled, and for a form
// whose first page is drawn from its PDF the resolution list at "600" and the colour-mode list at its
// first entry.
struct TFormPrintDefaults {
  std::string Title;
  bool ShadingEnabled = false;
  bool Shading = false;
  bool PrintCalculations = true;
  bool PrintBackground = true;
  int Scale = 100;
  bool FromPdf = false;
  int Dpi = 600;
  int ColourMode = 0;
};
// Main: the form whose description titles the printout; Printed: the form of the current tab.
TFormPrintDefaults FormPrintDefaults(const OXNFormReportData& main, const OXNFormReportData& printed);

// ---- The official receipt ----------------------------------------------------------------------------------

// The structure name as the receipt form shows it: a line break (CR LF) before the first "schemat "
// (exact case, with the space); unchanged without one.
std::string ReceiptStructureName(const std::string& name);
// The receipt's party identifier and its kind: the NIP and "NIP" when given, else the PESEL and
// "numer PESEL"; none when both are empty.
std::optional<std::pair<std::string, std::string>> ReceiptPartyId(const std::string& nip, const std::string& pesel);
// Fills the receipt form's text fields from the declaration's receipt properties: the receiving party,
// reference number, dates, digests, structure name, the two parties' identifiers and kinds (left unset
// when a party has neither), the tax office's name in upper case (TaxOfficeName, empty when none matched)
// and the time stamp. Fields the receipt's definition lacks are skipped.
void FillReceiptForm(const OXNFormReportData& declaration, OXNFormReportData& receipt,
                     const std::string& taxOfficeName);
inline constexpr const char* kReceiptReportID = "UPO_4";
inline constexpr const char* kReceiptCategory = "UPOINT";

}  // namespace kv
