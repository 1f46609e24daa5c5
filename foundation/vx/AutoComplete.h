// AutoComplete: the words the user typed before into certain edit fields (towns, streets, names, offices,
// descriptions ...), offered again. One global TAutoComplete owns 18 named dictionaries of texts with hit
// counts (TVXACDataSet) and a post-code table (TPostCodeDataSet), loads them from one text file in the data
// folder at start-up and saves them at shut-down (docs/formats/autocomplete.md). TVXACControl is the
// completion logic of one edit: the GUI layer's TVXACCustomEditControl (ui/controls/AutoCompleteEdit.h)
// binds it to an edit widget and its candidate list. The node editors, the form document window, the PIT
// wizard and the sending window of electronic filing hook their edits. No Qt here.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Object.h"
#include "core/ScopedInstall.h"
#include "vx/TVXCol.h"

namespace kv {

// One dictionary: entries with hit counts, the most used first (equal counts keep their order).
class TVXACDataSet : public TObject {
 public:
  struct TEntry {
    std::string Text;
    int32_t HitCount = 0;
  };

  // A dictionary of that name, read from the file's lines when given.
  explicit TVXACDataSet(std::string name, const std::vector<std::string>* lines = nullptr);

  // Reads the block "<DCT_" + name + ">" ... "</DCT_" + name + ">" of the lines (the opening line in any
  // case), appending its entries in file order. A damaged line, or a block whose closing line is
  // missing, is reported as a warning; the good lines are kept.
  virtual void ReadFromList(const std::vector<std::string>& lines);
  // Appends the block (nothing for an empty dictionary).
  virtual void WriteToList(std::vector<std::string>& lines) const;
  virtual void Sort();

  const std::string& Name() const { return FName; }
  int Count() const { return static_cast<int>(FItems.size()); }
  // Appends an entry (sorting the dictionary again when asked); returns its index before sorting.
  int Add(std::string_view text, int32_t hitCount, bool sort);
  void Remove(std::string_view text);  // the entry of exactly that text
  void Remove(int index);
  void Replace(int index, std::string_view newText);
  // The first entry (the most used) that begins with Text, case-sensitively; -1 when none, and for an
  // empty text.
  int Find(std::string_view text) const;
  // The entry equal to Text (Exact) or the first that begins with it; -1 when none.
  int GetIndex(std::string_view text, bool exact) const;
  // The matching entries in dictionary order: Text at an entry's start, or anywhere in it with
  // MidStringCompare; letters in any case with IgnoreCase. An empty text matches every entry.
  std::vector<std::string> GetList(std::string_view text, bool ignoreCase, bool midStringCompare) const;
  const std::string& GetString(int index) const;
  int32_t GetHitCount(int index) const;
  // Counts one use of Text, cut at its first line break: the entry of exactly that text gets one more,
  // a new one is added with 1; the dictionary is sorted again.
  void Hit(std::string_view text);
  void Hit(int index);

 private:
  const TEntry& At(int index) const;

  std::string FName;
  std::vector<TEntry> FItems;
};

// The post codes ("00-950") with their place names, in ascending order of the code.
class TPostCodeDataSet : public TObject {
 public:
  explicit TPostCodeDataSet(const std::vector<std::string>* lines = nullptr);

  virtual void ReadFromList(const std::vector<std::string>& lines);
  virtual void WriteToList(std::vector<std::string>& lines) const;
  virtual void Sort();

  int Count() const { return static_cast<int>(FItems.size()); }
  int Add(std::string_view postCode, std::string_view postName, bool sort);
  void Remove(std::string_view postCode);
  void Remove(int index);
  int GetIndex(std::string_view postCode, bool exact) const;
  const std::string& GetPostCode(int index) const;
  const std::string& GetPostName(int index) const;
  void SetPostName(int index, std::string_view postName);

 private:
  struct TEntry {
    std::string PostCode;
    std::string PostName;
  };
  const TEntry& At(int index) const;
  std::vector<TEntry> FItems;
};

class TAutoComplete {
 public:
  static constexpr int DataSetCount = 18;
  // The dictionaries, in the order of the file.
  static const char* const DataSetNames[DataSetCount];
  static constexpr const char* PostCodesName = "KodyPocztowe";

  // The file in the data folder: the executable's name up to its first "." + ".xml" while an application
  // object exists (core/AppHost.h), otherwise "ac.xml".
  static std::string DefaultFileName();

  // Loads DefaultFileName() (or the given file) when it exists; a file that cannot be read, or a damaged
  // part of it, is reported as a warning and leaves the dictionaries with what could be read.
  TAutoComplete();
  explicit TAutoComplete(std::string fileName);
  // Saves; a failure is reported as a warning (call Save first to see it).
  ~TAutoComplete();
  TAutoComplete(const TAutoComplete&) = delete;
  TAutoComplete& operator=(const TAutoComplete&) = delete;

  // Writes the file; raises the stream's error when it cannot be written.
  void Save();
  const std::string& FileName() const { return FFileName; }

  // The dictionary of that exact name; nullptr when there is none.
  TVXACDataSet* GetDataSet(std::string_view dataSetName) const;
  // The three do nothing, give "" and give an empty list for a name that is not a dictionary.
  void Hit(std::string_view dataSetName, std::string_view text);
  std::string Search(std::string_view dataSetName, std::string_view text) const;
  std::vector<std::string> GetList(std::string_view dataSetName, std::string_view text, bool midStringCompare,
                                   bool ignoreCase) const;
  // The place name of that exact code; "" when the code is not in the table.
  std::string FindPost(std::string_view postCode) const;
  // Adds the code with its place, or renames a known one; ignored unless both are given and the code is
  // exactly 6 characters long.
  void AddPostCode(std::string_view postCode, std::string_view post);
  TPostCodeDataSet& PostsDataSet() { return *FPostsDataSet; }

 private:
  void Load();

  TVXCollection FDataSets{20};
  std::unique_ptr<TPostCodeDataSet> FPostsDataSet;
  std::string FFileName;
};

// The global dictionaries that the edit hooks use by default; the start-up code makes and installs them
// (nullptr when there are none) for the scope's life. The caller keeps the object alive while it is
// installed; dictionaries destroyed while installed take themselves out.
TAutoComplete* GetAutoComplete();
[[nodiscard]] TScopedInstall<TAutoComplete*> InstallAutoComplete(TAutoComplete* autoComplete);

// ---------------------------------------------------------------------------------------------------
// The completion logic of one edit.

enum TVXAutoCompleteMode : uint8_t {
  amText = 1,   // the typed text is completed in place, the proposed rest selected
  amPopup = 2,  // a list of candidates is shown under the edit
};

// The keys the logic tells apart.
enum class TVXACKey { Up, Down, Delete, Backspace, Tab, Enter, Escape, Character, Other };

// The hook of one edit. The GUI layer implements the edit's and the candidate list's operations and
// forwards the edit's focus changes and key presses; the completion step runs from a message that the
// GUI posts (PostCompletion) and delivers after the edit has processed the key.
class TVXACControl {
 public:
  // DataSet may be nullptr: the hook then does nothing.
  explicit TVXACControl(TVXACDataSet* dataSet);
  virtual ~TVXACControl() = default;
  TVXACControl(const TVXACControl&) = delete;
  TVXACControl& operator=(const TVXACControl&) = delete;

  // ---- Settings ----------------------------------------------------------------------------------------
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value) { FEnabled = value; }
  TVXACDataSet* DataSet() const { return FDataSet; }
  std::string DataSetName() const { return FDataSet ? FDataSet->Name() : std::string(); }
  uint8_t Mode() const { return FMode; }
  void SetMode(uint8_t modes) { FMode = modes; }
  bool AutoAddText() const { return FAutoAddText; }
  void SetAutoAddText(bool value) { FAutoAddText = value; }
  bool IgnoreCase() const { return FIgnoreCase; }
  void SetIgnoreCase(bool value) { FIgnoreCase = value; }
  bool MidStringFilter() const { return FMidStringFilter; }
  void SetMidStringFilter(bool value) { FMidStringFilter = value; }
  // The edit's text when it got the focus.
  const std::string& PrevContent() const { return FBuffered; }
  static constexpr int DropDownRows = 8;

  // ---- Events from the edit ----------------------------------------------------------------------------
  void FocusReceived();
  void FocusLost();
  // A key pressed in the edit, before the edit processes it; true when the key is used up here.
  bool KeyPressed(TVXACKey key, bool ctrl);
  // The posted completion message: AfterBackspace is the flag, SelLength the selection's length when the
  // key was pressed.
  void CompletionMessage(bool afterBackspace, int selLength);

  // ---- Operations --------------------------------------------------------------------------------------
  // Counts the edit's text when it differs from PrevContent and is longer than 3 characters.
  void AddText();
  // Deletes the edit's text from the dictionary.
  void RemoveText();
  void SelectAll();
  // The completion step (without a preceding Backspace).
  void AutoCompleteText() { CompletionStep(false); }

 protected:
  // The edit, positions and lengths in characters.
  virtual std::string GetText() const = 0;
  virtual void SetText(const std::string& text) = 0;  // also marks the edit modified
  virtual int GetSelStart() const = 0;
  virtual int GetSelLength() const = 0;
  virtual void SetSelection(int start, int length) = 0;
  virtual void FocusControl() = 0;
  // Queues CompletionMessage for after the current key has been processed.
  virtual void PostCompletion(bool afterBackspace, int selLength) = 0;
  // The candidate list: made on first ShowPopup, then kept.
  virtual bool PopupExists() const = 0;
  virtual bool PopupVisible() const = 0;
  // Fills the list with Items, selects the first line, sizes it to min(count, DropDownRows) lines and
  // shows it under the edit.
  virtual void ShowPopup(const std::vector<std::string>& items) = 0;
  virtual void HidePopup() = 0;
  virtual int PopupCount() const = 0;
  virtual int PopupItemIndex() const = 0;  // -1 when no line is selected
  virtual void SetPopupItemIndex(int index) = 0;
  virtual std::string PopupItem(int index) const = 0;

  // A line of the list was clicked: it goes into the edit, the list hides, the edit gets the focus.
  void PopupClicked(int index);

 private:
  bool Active() const { return FEnabled && FDataSet; }
  void CompletionStep(bool afterBackspaceWithSelection);
  void RefreshPopup();

  TVXACDataSet* FDataSet;  // not owned
  std::string FBuffered;
  uint8_t FMode = amText;
  bool FEnabled = true;
  bool FAutoAddText = true;
  bool FIgnoreCase = true;
  bool FMidStringFilter = false;
};

}  // namespace kv
