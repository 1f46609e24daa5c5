/*
 * Implements the explorer window's rules that need no display. It reads and writes the window's
 * size, splitter and state through the settings store, and fits the window's rectangle to the work
 * area. It reads and writes the shared dock layout file as hexadecimal text: loading reads the
 * file, rewrites the saved ParentForm name to the calling window's name, then finds that window's
 * section and decodes its Layout value. It also builds the status-bar and caption texts, chooses
 * the action captions and current tree level from the selection, maps assistant link anchors to
 * actions and finds the selected taxpayer.
 */
#include "windows/core/OXNViewFormCore.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/Text.h"
#include "domain/Udzialy.h"
#include "explorer/core/OXNNodeList.h"
#include "explorer/core/OXNTreeCore.h"
#include "lists/FormSpaces.h"
#include "nodesets/NodeSet.h"
#include "sql/SQLStorageParams.h"
#include "windows/core/HelpTopics.h"

namespace kv {

namespace {

// Lowers only the ASCII capitals, so every byte keeps its length. The lowered copies in
// SubstituteParentForm can then be searched with offsets that still fit the original text.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Accepts only the ordinals 0 to 2 of TOXNWindowState, so any other stored integer is rejected
// before the cast.
bool IsWindowState(int64_t value) { return value >= 0 && value <= 2; }

// The lines of Text without their line ends.
std::vector<std::string_view> Lines(std::string_view text) {
  // Splits on '\n' and drops a trailing '\r', so files with CRLF endings read the same. Text
  // ending in '\n' gives no empty last line, but blank lines in the middle are kept.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The value of Key in a "Key=Value" line (the key compared ignoring case); none when the line is another.
std::optional<std::string_view> ValueOf(std::string_view line, std::string_view key) {
  const size_t equals = line.find('=');
  // The '=' must sit right after a key of exactly Key's length, so "Layout =" with a blank does
  // not match. The value keeps any later '=' characters.
  if (equals == std::string_view::npos || equals != key.size()) return std::nullopt;
  if (!SameTextAscii(line.substr(0, equals), key)) return std::nullopt;
  return line.substr(equals + 1);
}

constexpr char kHex[] = "0123456789ABCDEF";

std::optional<std::string> FromHex(std::string_view hex) {
  // An odd count of digits cannot form whole bytes, so it yields none, as does any non-hex
  // character. Digits of either case are accepted; WriteDockLayout writes capitals.
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    c = LowerAscii(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]), low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

// The text of a colour change the status bar's rich text reads.
std::string Green(const std::string& text) { return "<font color=\"clGreen\">" + text; }

}  // namespace

// ---- Window state --------------------------------------------------------------------------------------------

TOXNViewFormState LoadViewFormState(TSQLParamsOxnara& store, const TOXNViewFormState& current) {
  TOXNViewFormState state = current;
  // Each value falls back to Current's when the key is absent.
  state.SplitterLeft = static_cast<int>(store.AsInteger(kViewFormSplitterLeft, current.SplitterLeft));
  const int64_t stored = store.AsInteger(kViewFormState, static_cast<int>(current.State));
  // An out-of-range stored state leaves Current's state in place instead of casting to a value the
  // enum does not name.
  if (IsWindowState(stored)) state.State = static_cast<TOXNWindowState>(stored);
  state.Width = static_cast<int>(store.AsInteger(kViewFormWidth, current.Width));
  state.Height = static_cast<int>(store.AsInteger(kViewFormHeight, current.Height));
  return state;
}

void SaveViewFormState(TSQLParamsOxnara& store, const TOXNViewFormState& state) {
  store.SetInteger(kViewFormWidth, state.Width);
  store.SetInteger(kViewFormHeight, state.Height);
  store.SetInteger(kViewFormSplitterLeft, state.SplitterLeft);
  // A minimised state is not written, so the stored state stays whatever non-minimised state was
  // last saved.
  if (state.State != TOXNWindowState::wsMinimized) store.SetInteger(kViewFormState, static_cast<int>(state.State));
}

std::optional<TOXNWindowState> StateToApply(TOXNWindowState stored) {
  // A minimised stored value gives none, so the window keeps the state it has instead of opening
  // minimised.
  if (stored == TOXNWindowState::wsMinimized) return std::nullopt;
  return stored;
}

TOXNRect FitToWorkArea(TOXNRect window, const TOXNRect& workArea) {
  // Shrinks first, so the moves below can always fit the window. Example: an area at Left 0 with
  // Width 1024 and a window at Left 900 with Width 300 keeps the width; 900+300 exceeds 1024, so
  // Left becomes 724.
  window.Width = std::min(window.Width, workArea.Width);
  window.Height = std::min(window.Height, workArea.Height);
  const int right = workArea.Left + workArea.Width, bottom = workArea.Top + workArea.Height;
  if (window.Left + window.Width > right) window.Left = right - window.Width;
  if (window.Top + window.Height > bottom) window.Top = bottom - window.Height;
  // Raising Left and Top to the area's handles a window that began above or left of the area.
  window.Left = std::max(window.Left, workArea.Left);
  window.Top = std::max(window.Top, workArea.Top);
  return window;
}

// ---- The dock layout file ----------------------------------------------------------------------------------

std::string SubstituteParentForm(std::string_view text, std::string_view formName) {
  std::string parentForm;
  // Only the first ParentForm line counts.
  for (std::string_view line : Lines(text)) {
    if (auto value = ValueOf(line, "ParentForm")) {
      parentForm = std::string(*value);
      break;
    }
  }
  // Without a ParentForm name there is nothing to replace; this also avoids searching for an empty
  // string.
  if (parentForm.empty()) return std::string(text);
  std::string lowerText(text), lowerName(parentForm);
  std::transform(lowerText.begin(), lowerText.end(), lowerText.begin(), LowerAscii);
  std::transform(lowerName.begin(), lowerName.end(), lowerName.begin(), LowerAscii);
  std::string result;
  result.reserve(text.size());
  size_t from = 0;
  // Matches are found in the lowered copy but copied from the original text, so only the
  // occurrences change case. Example: ParentForm=FormA with FormName FormB turns both
  // "ParentForm=FormA" and "[forma]" into FormB.
  for (size_t at = lowerText.find(lowerName); at != std::string::npos; at = lowerText.find(lowerName, from)) {
    result.append(text.substr(from, at - from));
    result.append(formName);
    from = at + lowerName.size();
  }
  result.append(text.substr(from));
  return result;
}

std::string WriteDockLayout(std::string_view formName, std::string_view layout) {
  // Writes the ParentForm key, then a section named after the form, so ReadDockLayout finds the
  // layout under that name.
  std::string text = "ParentForm=" + std::string(formName) + "\n[" + std::string(formName) + "]\nLayout=";
  text.reserve(text.size() + layout.size() * 2 + 1);
  // Each byte becomes two capital hex digits, high nibble first; a byte of 60 is written "3C".
  for (unsigned char c : layout) {
    text.push_back(kHex[c >> 4]);
    text.push_back(kHex[c & 15]);
  }
  text.push_back('\n');
  return text;
}

std::optional<std::string> ReadDockLayout(std::string_view text, std::string_view formName) {
  bool inSection = false;
  for (std::string_view line : Lines(text)) {
    // Any bracketed line opens a new section; only the one whose name equals FormName, ignoring
    // case, is read.
    if (!line.empty() && line.front() == '[') {
      inSection = line.size() >= 2 && line.back() == ']' && SameTextAscii(line.substr(1, line.size() - 2), formName);
      continue;
    }
    if (!inSection) continue;
    // The first Layout line in the section decides. Damaged hex returns none at once, without
    // looking further.
    if (auto value = ValueOf(line, "Layout")) return FromHex(*value);
  }
  return std::nullopt;
}

std::optional<std::string> LoadDockLayoutFile(const std::string& path, std::string_view formName) {
  try {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) return std::nullopt;
    // The substitution runs first, so a file saved by another window has its section renamed to
    // FormName and can be read here.
    return ReadDockLayout(SubstituteParentForm(text.str(), formName), formName);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool SaveDockLayoutFile(const std::string& path, std::string_view formName, std::string_view layout) {
  try {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file << WriteDockLayout(formName, layout);
    file.close();
    // Closing flushes the buffer, so a failed write shows up in the stream state checked here.
    return !file.fail();
  } catch (const std::exception&) {
    return false;
  }
}

// ---- The status bar ----------------------------------------------------------------------------------------------

std::string StatusSourceText(const TOXNStatusSource& source) {
  std::string text;
  switch (source.Model) {
    case amSingleLocal:
      // The path is joined straight to "LocalDB.oxn", so it must already end with a separator.
      text = "Baza danych: " + Green(HtmlEscape(source.LocalStoragePath) + "LocalDB.oxn") +
             "<font color=\"clBlack\">";
      break;
    case amSingleServerSingleDatabase:
      // The "P" or "Nie p" prefix completes "Połączono" or "Nie połączono". Names are escaped
      // before they go into the markup.
      text = std::string(source.DatabaseOpened ? "P" : "Nie p") + "ołączono z bazą danych " +
             Green(HtmlEscape(source.DatabaseName)) + " <font color=\"clBlack\"> na  " +
             Green(HtmlEscape(source.ServerName)) + "<font color=\"clBlack\">";
      break;
    case amSingleServerMultiDatabase:
      text = std::string(source.DatabaseOpened ? "P" : "Nie p") + "ołączono z serwerem " +
             Green(HtmlEscape(source.ServerName)) + "<font color=\"clBlack\">";
      break;
    case amMultiServer:
      text = "Wiele serwerów baz danych";
      break;
  }
  // Every model's text, including the plain multi-server one, is wrapped in bold.
  return "<b>" + text + "</b>";
}

std::string StatusLinksText(const std::string& url, const std::string& anchor, const std::string& url2,
                            const std::string& anchor2) {
  // An empty first address gives no panel text at all. The second link is added after " | " only
  // when its address is non-empty.
  if (url.empty()) return {};
  std::string text = "<a href=\"" + HtmlEscape(url) + "\">" + HtmlEscape(anchor) + "</a>";
  if (!url2.empty()) text += " | <a href=\"" + HtmlEscape(url2) + "\">" + HtmlEscape(anchor2) + "</a>";
  return "<b>" + text + "</b>";
}

std::string StatusVersionText(const std::string& version) { return "<b>" + HtmlEscape(version) + "</b>"; }

std::string StatusNodeCountText(int count, bool filtered) {
  // Example: count 12 while filtered gives "<b>Obiektów: 12</b>, filtr włączony".
  return "<b>Obiektów: " + std::to_string(count) + "</b>" + (filtered ? kStatusFilteredText : "");
}

std::string ToolbarCaption(const std::string& caption) {
  const size_t length = Utf8Length(caption);
  if (length <= kToolbarLineLength) return caption;
  // The blank whose position in characters lies nearest the middle.
  size_t best = std::string::npos, bestDistance = length, chars = 0;
  for (size_t i = 0; i < caption.size(); ++i) {
    // UTF-8 continuation bytes are skipped, so the positions count characters, not bytes. Best
    // keeps the byte index for the split.
    if ((static_cast<unsigned char>(caption[i]) & 0xC0) == 0x80) continue;  // a continuation byte
    if (caption[i] == ' ') {
      // Example: 25 characters with blanks at character positions 4 and 13. The middle is 12, the
      // distances are 8 and 1, so the break goes at 13. On a tie, the strict comparison keeps the
      // earlier blank.
      const size_t distance = chars > length / 2 ? chars - length / 2 : length / 2 - chars;
      if (distance < bestDistance) {
        bestDistance = distance;
        best = i;
      }
    }
    ++chars;
  }
  if (best == std::string::npos) return caption;
  // The chosen blank is replaced by the line break, not kept.
  return caption.substr(0, best) + "\n" + caption.substr(best + 1);
}

std::string ViewFormCaption(const std::string& appName, const std::string& organisation) {
  if (organisation.empty()) return appName;
  return appName + "  - program dedykowany dla: " + organisation;
}

// ---- The object actions by the selected level ------------------------------------------------------------------

TOXNSelectionCaptions SelectionCaptions(const explorer::OXNTreeTmpl* tmpl, bool fromFirstCall, bool listHasFocus) {
  TOXNSelectionCaptions captions;
  // Without a level, the defaults stay and HasTemplate stays false.
  if (tmpl == nullptr) return captions;
  static constexpr const char* kWizard = "Nowy PIT z pomocą kreatora";
  static constexpr const char* kWizardForTaxpayer = "Nowy PIT dla tego podatnika z pomocą kreatora";
  static constexpr const char* kDirect = "Nowy PIT bezpośrednio (bez kreatora)";
  static constexpr const char* kDirectForTaxpayer = "Nowy PIT dla tego podatnika bezpośrednio (bez kreatora)";
  captions.HasTemplate = true;
  // The level's standard captions are set first; the cases below override only what differs.
  captions.DeleteCaption = tmpl->StandardMenuDeleteCaption();
  captions.EditCaption = tmpl->StandardMenuEditCaption();
  captions.NewCaption = tmpl->StandardMenuAddCaption();
  const std::string& name = tmpl->Name();
  if (name == "Zeznania") {
    captions.KreatorPITCaption = kWizard;
    captions.NewCaption = "Dodaj";
    captions.NewVisible = false;
    captions.EditDeleteVisible = false;
  } else if (name == "Wlasciciele") {
    captions.KreatorPITCaption = kWizard;
    captions.NewCaption = "Nowy podatnik";
    captions.EditDeleteVisible = false;
  } else if (name == "Wlasciciel") {
    captions.KreatorPITCaption = kWizardForTaxpayer;
    captions.KreatorDlaPodatnika = true;
    // The "Wlasciciel" level offers a new taxpayer only when its own selection is shown in a
    // focused list; otherwise it offers a form for that taxpayer.
    captions.NewCaption = fromFirstCall && listHasFocus ? "Nowy podatnik" : kDirectForTaxpayer;
  } else if (name == "FormsINNE") {
    captions.KreatorPITCaption = kWizard;
    captions.NewCaption = kDirect;
    captions.EditDeleteVisible = false;
  } else if (name == "FormWłaściciel") {
    captions.KreatorPITCaption = kWizardForTaxpayer;
    captions.KreatorDlaPodatnika = true;
    captions.NewCaption = kDirectForTaxpayer;
  } else {
    captions.KreatorPITCaption = kWizard;
    captions.NewCaption = kDirect;
  }
  return captions;
}

explorer::OXNTreeTmpl* CurrentTemplate(explorer::TOXNTreeCore& tree, explorer::OXNNodeList* list,
                                       bool treeHasFocus, bool parent) {
  // The tree's focus takes precedence; the list is consulted only without it.
  if (treeHasFocus) return tree.GetFocusedTemplate();
  // Only a list shown tree-shaped carries level templates.
  if (list == nullptr || list->ViewStyle() != explorer::OXNViewStyles::oxnvsTree) return nullptr;
  if (parent) {
    explorer::TOXNTreeNode* treeParent = list->TreeParent();
    return treeParent != nullptr ? treeParent->Template : nullptr;
  }
  if (!list->HasCurrentView()) return nullptr;
  explorer::TListNode* selected = list->GetSelectedNode();
  return selected != nullptr ? selected->Template : nullptr;
}

// ---- The assistant's links ---------------------------------------------------------------------------------------

TOXNAssistantLink DecodeAssistantLink(std::string_view href) {
  // The text after the last '#' is compared exactly, case included. Anything unmatched, or a link
  // without '#', gives None with help context 0.
  const size_t hash = href.rfind('#');
  if (hash == std::string_view::npos) return {};
  const std::string_view anchor = href.substr(hash + 1);
  if (anchor == "DodajZeznanie") return {TOXNAssistantAction::AddDeclaration, 0};
  if (anchor == "NowyPodatnik") return {TOXNAssistantAction::NewTaxpayer, 0};
  if (anchor == "DodajZeznanieDlaPodatnika") return {TOXNAssistantAction::AddDeclarationForTaxpayer, 0};
  if (anchor == "DodajZeznanieKreator") return {TOXNAssistantAction::Wizard, 0};
  if (anchor == "WybierzZeznanie") return {TOXNAssistantAction::Help, kHelpMainWindow};
  if (anchor == "EdycjaZeznania") return {TOXNAssistantAction::Help, kHelpFormWindow};
  if (anchor == "DrukowanieZeznania") return {TOXNAssistantAction::Help, kHelpPrinting};
  if (anchor == "eDeklaracje") return {TOXNAssistantAction::Help, kHelpSending};
  return {};
}

// ---- The selected taxpayer ---------------------------------------------------------------------------------------

namespace {

TUdzialowiec* TaxpayerOf(bool dbNode, TNodeSet* set, const TGUID& id) {
  // Only a database node with a node set and a non-empty ID can name a taxpayer. The cast gives
  // nullptr when the node found is of another class.
  if (!dbNode || set == nullptr || id.IsEmpty()) return nullptr;
  return dynamic_cast<TUdzialowiec*>(set->GetIfExists(id));
}

}  // namespace

TOXNSelectedTaxpayer SelectedTaxpayer(bool kreatorDlaPodatnika, explorer::TOXNTreeNode* focused,
                                      explorer::TListNode* listSelected) {
  if (!kreatorDlaPodatnika) return {};
  // The focused tree node is tried first; the list's selection is used only when the tree gives no
  // taxpayer.
  if (focused != nullptr) {
    if (TUdzialowiec* taxpayer = TaxpayerOf(focused->DBNode, focused->NodeSet, focused->NodeID))
      return {taxpayer, dynamic_cast<TWSFormsWlasciciel*>(explorer::TOXNTreeCore::WorkSpaceOf(*focused))};
  }
  if (listSelected != nullptr) {
    if (TUdzialowiec* taxpayer = TaxpayerOf(listSelected->DBNode, listSelected->NodeSet, listSelected->NodeID))
      return {taxpayer, dynamic_cast<TWSFormsWlasciciel*>(listSelected->WorkSpace.Get())};
  }
  return {};
}

// ---- The detail list in the back/forward history ----------------------------------------------------------------

explorer::TOXNListSelection TOXNNodeListHistory::GetSelection() const {
  explorer::TOXNListSelection selection;
  if (!FList.HasCurrentView()) return selection;
  // With multi-select only the IDs are recorded, not an index.
  if (FList.MultiSelect()) {
    selection.SelectedIDs = FList.GetSelectedIDs();
    return selection;
  }
  if (explorer::TListNode* selected = FList.GetSelectedNode()) {
    // Database nodes with an ID are recorded by ID, which still finds the node after the list is
    // rebuilt. Other entries fall back to their position.
    if (selected->DBNode && !selected->NodeID.IsEmpty())
      selection.SelectedID = selected->NodeID;
    else
      selection.SelectedIndex = selected->Index;
  }
  return selection;
}

void TOXNNodeListHistory::RestoreSelection(const explorer::TOXNListSelection& selection) {
  // An empty list has nothing to select, so nothing is restored.
  if (!FList.HasCurrentView() || FList.Count() == 0) return;
  if (FList.MultiSelect()) {
    // A recorded multi-selection without IDs selects the first entry.
    if (selection.SelectedIDs.empty()) {
      FList.SetSelectedByIndex(0);
      return;
    }
    FList.SetSelectedIDs(selection.SelectedIDs);
    // Focus goes to the first recorded ID only when that node is still in the list.
    if (FList.IndexOf(selection.SelectedIDs.front()) >= 0) FList.SetFocusedID(selection.SelectedIDs.front());
    return;
  }
  if (!selection.SelectedID.IsEmpty()) {
    // A recorded ID no longer in the list selects nothing; the index is not tried in its place.
    if (FList.IndexOf(selection.SelectedID) >= 0) FList.SetSelectedID(selection.SelectedID);
  } else if (selection.SelectedIndex >= 0 && selection.SelectedIndex < FList.Count()) {
    FList.SetSelectedByIndex(selection.SelectedIndex);
  }
}

}  // namespace kv
