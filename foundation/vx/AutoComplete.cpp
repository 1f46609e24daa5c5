// AutoComplete: dictionaries, post codes, the file, and the completion logic of one edit.
#include "vx/AutoComplete.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <limits>

#include "core/AppHost.h"
#include "core/Exceptions.h"
#include "core/Streams.h"
#include "core/Text.h"
#include "core/Warnings.h"
#include "vx/VXLibSystem.h"

namespace kv {

namespace {

// Compares only ASCII letters without regard to case; a line shorter than the prefix never
// matches.
bool StartsWithNoCase(std::string_view line, std::string_view prefix) {
  return line.size() >= prefix.size() && SameTextAscii(line.substr(0, prefix.size()), prefix);
}

// A decimal 32-bit number, optionally signed, and nothing else.
bool ParseCount(std::string_view text, int32_t& out) {
  // An empty text, a lone sign or any non-digit fails; the magnitude is checked after every digit
  // in 64 bits, so it can never overflow and is capped at INT32_MAX, which means "-2147483648" is
  // rejected.
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    if (v > std::numeric_limits<int32_t>::max()) return false;
  }
  out = static_cast<int32_t>(negative ? -v : v);
  return true;
}

// The entry lines of the block "<DCT_" + name + ">": from the line after it up to the exact closing line.
// A block cut short ends at the next block's line or at the end, with a warning.
std::vector<std::string_view> BlockLines(const std::vector<std::string>& lines, const std::string& name) {
  const std::string open = "<DCT_" + name + ">", close = "</DCT_" + name + ">";
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < lines.size() && !(lines[i].size() == open.size() && StartsWithNoCase(lines[i], open))) ++i;
  if (i == lines.size()) return out;
  for (++i; i < lines.size(); ++i) {
    if (lines[i] == close) return out;
    // Any other tag line, including a closing tag written in a different case, ends the block
    // early and leads to the warning below.
    if (StartsWithNoCase(lines[i], "<DCT_") || StartsWithNoCase(lines[i], "</DCT_")) break;
    out.push_back(lines[i]);
  }
  // Reached both when another tag cut the block short and when the lines ran out before the
  // closing line.
  Warning("Słownik podpowiedzi \"" + name + "\" nie ma linii zamykającej; wczytano linie do jego końca.");
  return out;
}

// One warning is issued per skipped line, naming the dictionary and quoting the line.
void DamagedLine(const std::string& name, std::string_view line) {
  Warning("Słownik podpowiedzi \"" + name + "\": pominięto uszkodzoną linię \"" + std::string(line) + "\".");
}

// The lines of the file: a UTF-8 or UTF-16 byte-order mark tells the encoding, otherwise code page 1250.
std::vector<std::string> DecodeLines(const std::vector<uint8_t>& bytes) {
  std::string text;
  const size_t n = bytes.size();
  // The UTF-8 mark is only stripped; the bytes after it are taken as UTF-8 as they stand.
  if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    text.assign(bytes.begin() + 3, bytes.end());
  } else if (n >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
    const bool little = bytes[0] == 0xFF;
    // A trailing odd byte is dropped because each step needs two bytes.
    for (size_t i = 2; i + 1 < n; i += 2) {
      char32_t u = little ? (bytes[i] | bytes[i + 1] << 8) : (bytes[i] << 8 | bytes[i + 1]);
      // A high surrogate followed by a low one joins into one code point, e.g. D83D DE00 gives
      // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the extra two bytes are skipped.
      if (u >= 0xD800 && u < 0xDC00 && i + 3 < n) {
        const char32_t lo = little ? (bytes[i + 2] | bytes[i + 3] << 8) : (bytes[i + 2] << 8 | bytes[i + 3]);
        if (lo >= 0xDC00 && lo < 0xE000) {
          u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
          i += 2;
        }
      }
      // An unpaired surrogate, high or low, is written as '?' so the output stays valid UTF-8.
      if (u >= 0xD800 && u < 0xE000) u = '?';
      AppendUtf8(text, u);
    }
  } else {
    // Without a byte-order mark the bytes go through AnsiToUtf8.
    text = AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), n));
  }
  std::vector<std::string> lines;
  size_t start = 0;
  // CR, LF and CRLF each end one line, so "a\r\n\nb" gives "a", "", "b"; a final line break adds
  // no empty line, while a last line without a break is still kept.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The installed dictionaries; the destructor below may clear this pointer, so every access goes
// through atomic operations.
std::atomic<TAutoComplete*> gAutoComplete{nullptr};

// Returns the previous pointer so that TScopedInstall can put it back when its scope ends.
TAutoComplete* ExchangeAutoComplete(TAutoComplete* autoComplete) noexcept {
  return gAutoComplete.exchange(autoComplete);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// TVXACDataSet

TVXACDataSet::TVXACDataSet(std::string name, const std::vector<std::string>* lines) : FName(std::move(name)) {
  // With no lines the dictionary starts empty.
  if (lines) ReadFromList(*lines);
}

void TVXACDataSet::ReadFromList(const std::vector<std::string>& lines) {
  // The text runs up to the first '|' and the count is everything after it, so "a|b|3" is skipped
  // as damaged because "b|3" is not a number.
  for (std::string_view line : BlockLines(lines, FName)) {
    const size_t bar = line.find('|');
    int32_t count = 0;
    if (bar == std::string_view::npos || !ParseCount(line.substr(bar + 1), count)) {
      DamagedLine(FName, line);
      continue;
    }
    FItems.push_back({std::string(line.substr(0, bar)), count});
  }
}

void TVXACDataSet::WriteToList(std::vector<std::string>& lines) const {
  // An empty dictionary writes no block at all, so it vanishes from the file until it gains an
  // entry.
  if (FItems.empty()) return;
  lines.push_back("<DCT_" + FName + ">");
  for (const TEntry& e : FItems) lines.push_back(e.Text + "|" + std::to_string(e.HitCount));
  lines.push_back("</DCT_" + FName + ">");
}

void TVXACDataSet::Sort() {
  // Sorts by descending hit count; the stable sort keeps entries with equal counts in their
  // current order, so newer ones stay behind older ones.
  std::stable_sort(FItems.begin(), FItems.end(),
                   [](const TEntry& a, const TEntry& b) { return a.HitCount > b.HitCount; });
}

// Also serves as the bounds check for the mutating methods, which call it only for its EListError.
const TVXACDataSet::TEntry& TVXACDataSet::At(int index) const {
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FItems[static_cast<size_t>(index)];
}

int TVXACDataSet::Add(std::string_view text, int32_t hitCount, bool sort) {
  FItems.push_back({std::string(text), hitCount});
  // The index is taken before sorting, so after a sort it may no longer point at the new entry.
  const int index = Count() - 1;
  if (sort) Sort();
  return index;
}

void TVXACDataSet::Remove(std::string_view text) {
  const int i = GetIndex(text, true);
  if (i >= 0) Remove(i);
}

void TVXACDataSet::Remove(int index) {
  // At throws for an out-of-range index before erase could touch the vector.
  At(index);
  FItems.erase(FItems.begin() + index);
}

void TVXACDataSet::Replace(int index, std::string_view newText) {
  At(index);
  FItems[static_cast<size_t>(index)].Text = std::string(newText);
}

int TVXACDataSet::Find(std::string_view text) const {
  // An empty text returns -1 here, whereas GetIndex with an empty prefix matches the first entry.
  if (text.empty()) return -1;
  for (int i = 0; i < Count(); ++i)
    if (std::string_view(FItems[static_cast<size_t>(i)].Text).substr(0, text.size()) == text) return i;
  return -1;
}

int TVXACDataSet::GetIndex(std::string_view text, bool exact) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& t = FItems[static_cast<size_t>(i)].Text;
    // For a prefix match, a stored text shorter than the prefix is compared whole, so it matches
    // only if it equals the prefix exactly.
    if (exact ? t == text : std::string_view(t).substr(0, text.size()) == text) return i;
  }
  return -1;
}

std::vector<std::string> TVXACDataSet::GetList(std::string_view text, bool ignoreCase, bool midStringCompare) const {
  std::vector<std::string> out;
  // Both sides are upper-cased on every call; in mid-string mode a match at any position counts,
  // otherwise only at position 0, and an empty needle matches every entry.
  const std::string needle = ignoreCase ? AnsiUpperCase(text) : std::string(text);
  for (const TEntry& e : FItems) {
    const std::string hay = ignoreCase ? AnsiUpperCase(e.Text) : e.Text;
    const size_t at = hay.find(needle);
    if (midStringCompare ? at != std::string::npos : at == 0) out.push_back(e.Text);
  }
  return out;
}

const std::string& TVXACDataSet::GetString(int index) const { return At(index).Text; }
int32_t TVXACDataSet::GetHitCount(int index) const { return At(index).HitCount; }

void TVXACDataSet::Hit(std::string_view text) {
  // A line break would split the entry's line in the file.
  text = text.substr(0, text.find_first_of("\r\n"));
  // A new entry is appended with 1, so the stable sort places it after every existing entry whose
  // count is 1 or more.
  const int i = GetIndex(text, true);
  if (i >= 0)
    ++FItems[static_cast<size_t>(i)].HitCount;
  else
    FItems.push_back({std::string(text), 1});
  Sort();
}

void TVXACDataSet::Hit(int index) {
  // Bounds check only, before the count is incremented.
  At(index);
  ++FItems[static_cast<size_t>(index)].HitCount;
  Sort();
}

// ---------------------------------------------------------------------------------------------------
// TPostCodeDataSet

TPostCodeDataSet::TPostCodeDataSet(const std::vector<std::string>* lines) {
  if (lines) ReadFromList(*lines);
}

// Everything after the first '|' becomes the place name, so a name may itself contain '|'; the
// code part is not validated.
void TPostCodeDataSet::ReadFromList(const std::vector<std::string>& lines) {
  for (std::string_view line : BlockLines(lines, TAutoComplete::PostCodesName)) {
    const size_t bar = line.find('|');
    if (bar == std::string_view::npos) {
      DamagedLine(TAutoComplete::PostCodesName, line);
      continue;
    }
    FItems.push_back({std::string(line.substr(0, bar)), std::string(line.substr(bar + 1))});
  }
}

void TPostCodeDataSet::WriteToList(std::vector<std::string>& lines) const {
  if (FItems.empty()) return;
  lines.push_back(std::string("<DCT_") + TAutoComplete::PostCodesName + ">");
  for (const TEntry& e : FItems) lines.push_back(e.PostCode + "|" + e.PostName);
  lines.push_back(std::string("</DCT_") + TAutoComplete::PostCodesName + ">");
}

void TPostCodeDataSet::Sort() {
  // Codes are ordered by plain byte comparison of their text.
  std::stable_sort(FItems.begin(), FItems.end(), [](const TEntry& a, const TEntry& b) { return a.PostCode < b.PostCode; });
}

const TPostCodeDataSet::TEntry& TPostCodeDataSet::At(int index) const {
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FItems[static_cast<size_t>(index)];
}

int TPostCodeDataSet::Add(std::string_view postCode, std::string_view postName, bool sort) {
  FItems.push_back({std::string(postCode), std::string(postName)});
  if (sort) Sort();
  // Returns the first entry with exactly that code, which is the older entry when the code already
  // existed.
  return GetIndex(postCode, true);
}

void TPostCodeDataSet::Remove(std::string_view postCode) {
  const int i = GetIndex(postCode, true);
  if (i >= 0) Remove(i);
}

void TPostCodeDataSet::Remove(int index) {
  At(index);
  FItems.erase(FItems.begin() + index);
}

int TPostCodeDataSet::GetIndex(std::string_view postCode, bool exact) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& c = FItems[static_cast<size_t>(i)].PostCode;
    if (exact ? c == postCode : std::string_view(c).substr(0, postCode.size()) == postCode) return i;
  }
  return -1;
}

const std::string& TPostCodeDataSet::GetPostCode(int index) const { return At(index).PostCode; }
const std::string& TPostCodeDataSet::GetPostName(int index) const { return At(index).PostName; }

void TPostCodeDataSet::SetPostName(int index, std::string_view postName) {
  At(index);
  FItems[static_cast<size_t>(index)].PostName = std::string(postName);
}

// ---------------------------------------------------------------------------------------------------
// TAutoComplete

const char* const TAutoComplete::DataSetNames[TAutoComplete::DataSetCount] = {
    "Miasta",       "Ulice",           "Imiona",         "Nazwiska",
    "Kraje",        "Obywatelstwa",    "Wojewodztwa",    "Powiaty",
    "Gminy",        "OrganyRejestrowe", "Rejestry",      "RodzajeDzialalnosci",
    "Opisy",        "ImieNazwisko",    "ImieNazwiskoAdres", "ImieNazwiskoStanowisko",
    "Praca",        "Stanowisko"};

std::string TAutoComplete::DefaultFileName() {
  // Without an application object the name is fixed; otherwise "prog.exe" gives "prog.xml", and a
  // name without a dot is kept whole.
  if (!OXNApp()) return VXLib::AppDocumentsFolder() + "ac.xml";
  const std::string exe = VXLib::ProgramFileName();
  return VXLib::AppDocumentsFolder() + exe.substr(0, exe.find('.')) + ".xml";
}

TAutoComplete::TAutoComplete() : TAutoComplete(DefaultFileName()) {}

TAutoComplete::TAutoComplete(std::string fileName) : FFileName(std::move(fileName)) { Load(); }

TAutoComplete::~TAutoComplete() {
  // The global pointer is cleared before saving so that GetAutoComplete never returns an object
  // that is being destroyed; another installed object is left untouched.
  if (gAutoComplete.load() == this) gAutoComplete.store(nullptr);
  // A failure to save must not escape a destructor, so it is turned into a warning.
  try {
    Save();
  } catch (const std::exception& e) {
    Warning(std::string("Nie zapisano słowników podpowiedzi: ") + e.what());
  }
}

void TAutoComplete::Load() {
  std::vector<std::string> lines;
  std::error_code ec;
  // A missing or unreadable file leaves the lines empty, and every dictionary then starts empty
  // but still exists.
  if (std::filesystem::exists(FFileName, ec)) {
    try {
      TMemoryStream file;
      file.LoadFromFile(FFileName);
      lines = DecodeLines(file.Bytes());
    } catch (const std::exception& e) {
      Warning(std::string("Nie wczytano słowników podpowiedzi: ") + e.what());
    }
  }
  // Every name in DataSetNames gets a dictionary registered under that name, which GetDataSet
  // later looks up.
  for (const char* name : DataSetNames) {
    auto* dataSet = new TVXACDataSet(name, &lines);
    FDataSets.Add(dataSet, static_cast<uint32_t>(FDataSets.Count()), name, 0);
  }
  // The post codes are read from the same lines as their own block.
  FPostsDataSet = std::make_unique<TPostCodeDataSet>(&lines);
}

void TAutoComplete::Save() {
  std::vector<std::string> lines;
  // Blocks are written in DataSetNames order with the post codes last; empty dictionaries
  // contribute nothing.
  for (const char* name : DataSetNames) GetDataSet(name)->WriteToList(lines);
  FPostsDataSet->WriteToList(lines);
  std::string text;
  // Each line ends in CRLF, and the text is converted back to the ANSI code page, so the file has
  // no byte-order mark and Load reads it through the code-page branch.
  for (const std::string& line : lines) text += line + "\r\n";
  const std::string bytes = Utf8ToAnsi(text);
  // Opening with fmCreate creates or replaces the file; stream errors propagate to the caller.
  TFileStream file(FFileName, TFileMode::fmCreate);
  file.WriteBuffer(bytes.data(), bytes.size());
}

TVXACDataSet* TAutoComplete::GetDataSet(std::string_view dataSetName) const {
  return static_cast<TVXACDataSet*>(FDataSets.GetByKey(dataSetName));
}

void TAutoComplete::Hit(std::string_view dataSetName, std::string_view text) {
  if (TVXACDataSet* d = GetDataSet(dataSetName)) d->Hit(text);
}

std::string TAutoComplete::Search(std::string_view dataSetName, std::string_view text) const {
  const TVXACDataSet* d = GetDataSet(dataSetName);
  // Find yields the most used entry that begins with the text, because the dictionary is kept
  // sorted by hit count.
  const int i = d ? d->Find(text) : -1;
  return i >= 0 ? d->GetString(i) : std::string();
}

std::vector<std::string> TAutoComplete::GetList(std::string_view dataSetName, std::string_view text,
                                                bool midStringCompare, bool ignoreCase) const {
  const TVXACDataSet* d = GetDataSet(dataSetName);
  return d ? d->GetList(text, ignoreCase, midStringCompare) : std::vector<std::string>();
}

std::string TAutoComplete::FindPost(std::string_view postCode) const {
  const int i = FPostsDataSet->GetIndex(postCode, true);
  return i >= 0 ? FPostsDataSet->GetPostName(i) : std::string();
}

void TAutoComplete::AddPostCode(std::string_view postCode, std::string_view post) {
  // Utf8Length counts characters rather than bytes, so "00-950" passes with 6.
  if (postCode.empty() || post.empty() || Utf8Length(postCode) != 6) return;
  const int i = FPostsDataSet->GetIndex(postCode, true);
  if (i >= 0)
    FPostsDataSet->SetPostName(i, post);
  else
    FPostsDataSet->Add(postCode, post, true);
}

TAutoComplete* GetAutoComplete() { return gAutoComplete.load(); }
// The returned object restores the previous pointer when it goes out of scope.
TScopedInstall<TAutoComplete*> InstallAutoComplete(TAutoComplete* autoComplete) {
  return TScopedInstall<TAutoComplete*>(&ExchangeAutoComplete, autoComplete);
}

// ---------------------------------------------------------------------------------------------------
// TVXACControl

TVXACControl::TVXACControl(TVXACDataSet* dataSet) : FDataSet(dataSet) {}

void TVXACControl::FocusReceived() {
  // Keeps the focus-time text for Escape to restore and for AddText to compare against.
  if (Active()) FBuffered = GetText();
}

void TVXACControl::FocusLost() {
  if (!Active()) return;
  // Once a candidate list has been made, losing focus only hides it; otherwise, with AutoAddText
  // set, the text is counted.
  if (PopupExists())
    HidePopup();
  else if (FAutoAddText)
    AddText();
}

bool TVXACControl::KeyPressed(TVXACKey key, bool ctrl) {
  if (!Active()) return false;
  switch (key) {
    case TVXACKey::Up:
      // Up and Down move the selection within the list's bounds and are used up only while the
      // list is visible.
      if (PopupVisible() && PopupItemIndex() > 0) SetPopupItemIndex(PopupItemIndex() - 1);
      return PopupVisible();
    case TVXACKey::Down:
      if (PopupVisible() && PopupItemIndex() < PopupCount() - 1) SetPopupItemIndex(PopupItemIndex() + 1);
      return PopupVisible();
    case TVXACKey::Delete:
      // Only Ctrl+Delete removes the text from the dictionary; a plain Delete reaches the edit.
      if (!ctrl) return false;
      RemoveText();
      return true;
    case TVXACKey::Backspace:
      // The selection length is captured now, before the edit deletes the selection, and the
      // completion step runs later from the posted message.
      if (FMode & amPopup) PostCompletion(true, GetSelLength());
      return false;
    case TVXACKey::Tab:
      return false;
    case TVXACKey::Enter: {
      if (!PopupExists()) return false;
      const bool visible = PopupVisible();
      // The selected line replaces the text and is counted; Enter is used up only when the list
      // was visible, so with a hidden list it still reaches the edit.
      if (visible && PopupItemIndex() >= 0) SetText(PopupItem(PopupItemIndex()));
      AddText();
      HidePopup();
      return visible;
    }
    case TVXACKey::Escape: {
      const bool visible = PopupExists() && PopupVisible();
      // Restores the focus-time text; with a list the caret goes to its end, otherwise the whole
      // text is selected.
      SetText(FBuffered);
      if (PopupExists()) {
        SetSelection(static_cast<int>(Utf8Length(FBuffered)), 0);
        HidePopup();
      } else {
        SelectAll();
      }
      return visible;
    }
    case TVXACKey::Character:
      // Posted so that the completion step sees the text after the edit has inserted the
      // character.
      PostCompletion(false, GetSelLength());
      return false;
    case TVXACKey::Other:
      return false;
  }
  return false;
}

void TVXACControl::CompletionMessage(bool afterBackspace, int selLength) {
  // An inactive hook ignores the message, including one that was posted before it became inactive.
  if (Active()) CompletionStep(afterBackspace && selLength > 0);
}

void TVXACControl::CompletionStep(bool afterBackspaceWithSelection) {
  const std::string old = GetText();
  std::string c = old;
  // In text mode the candidate is the most used entry beginning with the typed text.
  if (FMode & amText) {
    const int i = FDataSet->Find(c);
    if (i >= 0) c = FDataSet->GetString(i);
  }
  if (FMode & amPopup) RefreshPopup();
  // Whenever popup mode is set the text is never completed in place, even when text mode is set as
  // well.
  if (c == old || (FMode & amPopup)) return;
  SetText(c);
  // Positions are in characters: typing "Kra" completed to "Kraków" selects from 3 with length 3,
  // although "ó" takes two bytes; with the backspace flag the start moves one character back,
  // never below 0.
  const int start = std::max(0, static_cast<int>(Utf8Length(old)) - (afterBackspaceWithSelection ? 1 : 0));
  SetSelection(start, static_cast<int>(Utf8Length(c)) - start);
}

void TVXACControl::RefreshPopup() {
  const std::string text = GetText();
  std::vector<std::string> items;
  // An empty text yields no candidates, so the list is hidden.
  if (!text.empty()) items = FDataSet->GetList(text, FIgnoreCase, FMidStringFilter);
  // A single candidate equal to the typed text offers nothing new, so the list is hidden instead
  // of shown.
  if (items.empty() || (items.size() == 1 && items[0] == text)) {
    if (PopupExists()) HidePopup();
    return;
  }
  ShowPopup(items);
}

void TVXACControl::PopupClicked(int index) {
  // An out-of-range index still hides the list and returns focus, leaving the text as it was.
  if (index >= 0 && index < PopupCount()) SetText(PopupItem(index));
  HidePopup();
  FocusControl();
}

void TVXACControl::AddText() {
  if (!Active()) return;
  const std::string text = GetText();
  // Unchanged text and texts of 3 characters or fewer, such as "Ala", are not counted.
  if (text != FBuffered && Utf8Length(text) > 3) FDataSet->Hit(text);
}

void TVXACControl::RemoveText() {
  // Only the entry equal to the whole text is removed; when there is none, nothing changes.
  if (Active()) FDataSet->Remove(std::string_view(GetText()));
}

void TVXACControl::SelectAll() { SetSelection(0, static_cast<int>(Utf8Length(GetText()))); }

}  // namespace kv
