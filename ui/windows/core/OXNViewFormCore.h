// The explorer window's rules that need no display (TOXNViewForm, windows/OXNViewFrm.h): the window state
// under "KVXPForm\..." in the settings store and the dock layout file "mfdocks.ini" with its "ParentForm"
// substitution, the fit to the screen's work area, the status-bar texts by application model, the captions
// of the object actions by the selected level, the assistant's links and the selected taxpayer. The window
// calls them; ui_windows_core_tests test them without a display.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "explorer/core/OXNTreeViewHistory.h"
#include "workspaces/Services.h"

namespace kv {

class TSQLParamsOxnara;
class TUdzialowiec;
class TWSFormsWlasciciel;

namespace explorer {
class OXNTreeTmpl;
class OXNNodeList;
struct TListNode;
class TOXNTreeCore;
struct TOXNTreeNode;
}  // namespace explorer

// ---- Window state ----------------------------------------------------------------------------------------------

// The window's state as stored ("KVXPForm\State"): the ordinals of the window states.
enum class TOXNWindowState { wsNormal = 0, wsMinimized = 1, wsMaximized = 2 };

struct TOXNRect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  friend bool operator==(const TOXNRect&, const TOXNRect&) = default;
};

// What every explorer window keeps under "KVXPForm\" (all windows share the keys).
struct TOXNViewFormState {
  int SplitterLeft = 0;  // the tree's width
  TOXNWindowState State = TOXNWindowState::wsNormal;
  int Width = 0;
  int Height = 0;
  friend bool operator==(const TOXNViewFormState&, const TOXNViewFormState&) = default;
};

inline constexpr const char* kViewFormSplitterLeft = "KVXPForm\\SplitterLeft";
inline constexpr const char* kViewFormState = "KVXPForm\\State";
inline constexpr const char* kViewFormWidth = "KVXPForm\\Width";
inline constexpr const char* kViewFormHeight = "KVXPForm\\Height";
inline constexpr const char* kDockLayoutFileName = "mfdocks.ini";

// The stored state, each value defaulting to Current's; a stored state that is no window state reads as
// Current's.
TOXNViewFormState LoadViewFormState(TSQLParamsOxnara& store, const TOXNViewFormState& current);
// Writes the width, the height and the tree's width; the state only when it is not minimised.
void SaveViewFormState(TSQLParamsOxnara& store, const TOXNViewFormState& state);
// The state the window takes from the stored one: none for a minimised one (the window keeps its own).
std::optional<TOXNWindowState> StateToApply(TOXNWindowState stored);
// Window cut to the work area: width and height at most the area's; moved left and up until it fits; a
// left or top before the area's becomes the area's.
TOXNRect FitToWorkArea(TOXNRect window, const TOXNRect& workArea);

// ---- The dock layout file ----------------------------------------------------------------------------------
// "mfdocks.ini" holds "ParentForm=<the saving window's name>" and, in the section named after that window,
// "Layout=" the dock layout in hexadecimal digits. Every explorer window reads and writes the one file.

// Text with every occurrence of the value of its key "ParentForm" (ignoring case) replaced by FormName.
// Text without the key is returned unchanged.
std::string SubstituteParentForm(std::string_view text, std::string_view formName);
// The file's text for the layout FormName saves.
std::string WriteDockLayout(std::string_view formName, std::string_view layout);
// The layout stored for FormName in Text (after the substitution); none when the text has none or it is
// damaged.
std::optional<std::string> ReadDockLayout(std::string_view text, std::string_view formName);
// The layout in the file Path for FormName (the file's "ParentForm" taken as FormName); none when the file
// is missing, unreadable or holds none.
std::optional<std::string> LoadDockLayoutFile(const std::string& path, std::string_view formName);
// Writes the file; false when it could not be written.
bool SaveDockLayoutFile(const std::string& path, std::string_view formName, std::string_view layout);

// ---- The status bar ----------------------------------------------------------------------------------------------

struct TOXNStatusSource {
  OXNAppModel Model = amSingleLocal;
  std::string LocalStoragePath;  // ends with a separator
  bool DatabaseOpened = false;
  std::string DatabaseName;
  std::string ServerName;
};

// The sixth panel: the data source by the application model, in bold; the names escaped.
std::string StatusSourceText(const TOXNStatusSource& source);
// The third panel: the distributor's one or two links, in bold; empty without an address.
std::string StatusLinksText(const std::string& url, const std::string& anchor, const std::string& url2,
                            const std::string& anchor2);
// The fourth panel: the file version in bold.
std::string StatusVersionText(const std::string& version);
// The first panel after the list changed: "<b>Obiektów: " + Count + "</b>", followed by ", filtr włączony"
// while the list's filter is on.
inline constexpr const char* kStatusFilteredText = ", filtr włączony";
std::string StatusNodeCountText(int count, bool filtered = false);
// The window caption: the application name, with "  - program dedykowany dla: " and the organisation when
// the catalogue is dedicated to one.
std::string ViewFormCaption(const std::string& appName, const std::string& organisation);

// ---- The object actions by the selected level ------------------------------------------------------------------

struct TOXNSelectionCaptions {
  bool HasTemplate = false;  // false: only the three captions below change
  std::string DeleteCaption = "Usuń";
  std::string EditCaption = "Edytuj";
  std::string NewCaption = "Dodaj";
  std::string KreatorPITCaption;
  bool NewVisible = true;
  bool EditDeleteVisible = true;
  bool KreatorDlaPodatnika = false;  // the wizard starts for the selected taxpayer
};

// The captions for the selected level Template (nullptr: none). FromFirstCall: the level came from the
// tree's own selection (not its parent's); ListHasFocus: the detail list has the input focus.
TOXNSelectionCaptions SelectionCaptions(const explorer::OXNTreeTmpl* tmpl, bool fromFirstCall, bool listHasFocus);

// The text a tool bar button shows for an action's caption: a caption of more than kToolbarLineLength
// characters on two lines, broken at the blank nearest its middle, so the long captions of the selected
// level ("Nowy PIT dla tego podatnika bezpośrednio (bez kreatora)") leave the main actions room at 1024
// pixels; a shorter one, or one without a blank, as it stands.
inline constexpr size_t kToolbarLineLength = 20;
std::string ToolbarCaption(const std::string& caption);

// The tree's current level: with the tree's focus its focused node's (Parent or not); without it, when the
// list is shown tree-shaped, the list's: its tree parent's level with Parent, else its selected entry's;
// otherwise none.
explorer::OXNTreeTmpl* CurrentTemplate(explorer::TOXNTreeCore& tree, explorer::OXNNodeList* list,
                                       bool treeHasFocus, bool parent);

// ---- The assistant's links ---------------------------------------------------------------------------------------

enum class TOXNAssistantAction {
  None,
  AddDeclaration,             // "#DodajZeznanie": a new node through the other forms' workspace
  NewTaxpayer,                // "#NowyPodatnik": a new node through the taxpayers' workspace
  AddDeclarationForTaxpayer,  // "#DodajZeznanieDlaPodatnika"
  Wizard,                     // "#DodajZeznanieKreator": the PIT wizard
  Help,                       // a help topic (HelpContext)
};

struct TOXNAssistantLink {
  TOXNAssistantAction Action = TOXNAssistantAction::None;
  int HelpContext = 0;
  friend bool operator==(const TOXNAssistantLink&, const TOXNAssistantLink&) = default;
};

// What a clicked link does: its anchor (the text after the last "#") decides; any other link nothing.
TOXNAssistantLink DecodeAssistantLink(std::string_view href);

// ---- The selected taxpayer ---------------------------------------------------------------------------------------

struct TOXNSelectedTaxpayer {
  TUdzialowiec* Taxpayer = nullptr;
  // The taxpayer's forms workspace of the tree node or list entry that gave it (nullptr: another kind).
  TWSFormsWlasciciel* FormsSpace = nullptr;
};

// Only when KreatorDlaPodatnika: the focused tree node when it is a database node showing a taxpayer, else
// the list's selected entry under the same condition; otherwise none.
TOXNSelectedTaxpayer SelectedTaxpayer(bool kreatorDlaPodatnika, explorer::TOXNTreeNode* focused,
                                      explorer::TListNode* listSelected);

// ---- The detail list in the back/forward history ----------------------------------------------------------------

// The selection of the window's detail list as the history records and restores it; a list without a view
// has no selection and restores nothing.
class TOXNNodeListHistory : public explorer::IOXNHistoryList {
 public:
  explicit TOXNNodeListHistory(explorer::OXNNodeList& list) : FList(list) {}
  explorer::TOXNListSelection GetSelection() const override;
  void RestoreSelection(const explorer::TOXNListSelection& selection) override;

 private:
  explorer::OXNNodeList& FList;
};

}  // namespace kv
