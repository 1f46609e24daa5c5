// VXAnsiStrings: the maker's string lists for the stored and wire formats that keep 8-bit text (parameter
// blocks, filter definitions, the string-list pool, index names, report data and the print dialog), and six
// routines that split and join texts. TVXAnsiStrings is the abstract list with the class library's
// string-list interface; TVXAnsiStringList is its sorted or unsorted implementation with an object per item.
// Items are UTF-8 in memory; files and streams hold them as code page 1250.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Object.h"
#include "core/Streams.h"

namespace kv {

enum class TDuplicates { dupIgnore, dupAccept, dupError };

// Encodings of SaveToStream/SaveToFile. Default is code page 1250 without a preamble; UTF8 writes the
// byte-order mark EF BB BF before the text.
enum class TVXEncoding { Default, UTF8 };

// Properties and methods follow one scheme: a property X reads with X() and writes with SetX(); the virtual
// slots keep the class library's names (Get, Put, GetObject, PutObject, GetCount, ...), which a descendant
// overrides.
//
// Delimiter, QuoteChar and NameValueSeparator are single bytes: an ASCII character (the program uses
// ",", "\"", "=", "|", "~").
//
// Texts handed to Text, DelimitedText and CommaText end at the first zero byte, as the class library's
// character-pointer parsing does.
//
// Not thread-safe: one thread uses a list at a time.
class TVXAnsiStrings : public TObject {
 public:
  TVXAnsiStrings() = default;
  TVXAnsiStrings(const TVXAnsiStrings&) = delete;
  TVXAnsiStrings& operator=(const TVXAnsiStrings&) = delete;
  ~TVXAnsiStrings() override = default;

  // ---- Items -------------------------------------------------------------------------------------------
  int Count() const { return GetCount(); }
  int Capacity() const { return GetCapacity(); }
  virtual void SetCapacity(int newCapacity);
  // Index errors raise EStringListError "List index out of bounds (%d)". The copies are const so that
  // "list[i] = s" does not compile (it would assign to the copy); SetStrings writes.
  const std::string Strings(int index) const { return Get(index); }
  void SetStrings(int index, std::string_view s) { Put(index, s); }
  const std::string operator[](int index) const { return Get(index); }
  TObject* Objects(int index) const { return GetObject(index); }
  // Replaces the reference only: an owning list does not free the previous object, so a caller can take
  // an object out of the list by reading it and setting nullptr.
  void SetObjects(int index, TObject* object) { PutObject(index, object); }

  virtual int Add(std::string_view s);
  // An owning list takes the object only when it stores the item (not when a sorted list ignores or
  // refuses a duplicate); the object must come from new.
  virtual int AddObject(std::string_view s, TObject* object);
  void Append(std::string_view s) { Add(s); }
  // Adds every item of Strings with its object (the pointers are shared, not copied).
  virtual void AddAnsiStrings(const TVXAnsiStrings& strings);
  // Copies the defined flags, name-value separator, quote character, delimiter, line break and strict
  // setting, then the items with their objects. Assigning a list to itself changes nothing.
  // REQUIRES: not both lists own their objects (the objects would be freed twice).
  virtual void Assign(const TVXAnsiStrings& source);
  virtual void Clear() = 0;
  virtual void Delete(int index) = 0;
  virtual void Exchange(int index1, int index2);
  virtual void Insert(int index, std::string_view s) = 0;
  virtual void InsertObject(int index, std::string_view s, TObject* object);
  virtual void Move(int curIndex, int newIndex);

  // Pairwise byte equality of the items (objects are not compared).
  bool Equals(const TVXAnsiStrings& strings) const;
  // Look-ups compare with CompareStrings.
  virtual int IndexOf(std::string_view s) const;
  virtual int IndexOfName(std::string_view name) const;
  virtual int IndexOfObject(const TObject* object) const;
  // The Polish collation with case distinguished ('abc' and 'ABC' differ).
  virtual int CompareStrings(std::string_view s1, std::string_view s2) const;

  // Nested updates: OnChanging fires at the outermost BeginUpdate, OnChange at the matching EndUpdate,
  // and none in between.
  void BeginUpdate();
  void EndUpdate();

  // ---- Name=value pairs --------------------------------------------------------------------------------
  // The part of the item before the first separator; "" when it has none.
  std::string Names(int index) const;
  // The value of the first item whose name compares equal to Name; "" when there is none.
  std::string Values(std::string_view name) const;
  // Sets or adds "name=value"; an empty value deletes the pair.
  void SetValues(std::string_view name, std::string_view value);
  // The part after the first separator; "" for a negative index or an item without a separator.
  std::string ValueFromIndex(int index) const;
  // Replaces the item by "name=value" (a negative index adds one); an empty value deletes the item.
  void SetValueFromIndex(int index, std::string_view value);

  // ---- Whole-list texts --------------------------------------------------------------------------------
  // Every item followed by LineBreak.
  std::string Text() const { return GetTextStr(); }
  // Clears and splits: with the default line break at CR, LF or CR LF; otherwise at each LineBreak.
  void SetText(std::string_view value) { SetTextStr(value); }
  // Items separated by Delimiter; an item holding the quote character, the delimiter or (unless strict) a
  // character of code 1-32 is quoted with inner quotes doubled; one empty item gives two quote characters.
  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view value);
  // DelimitedText with "," and "\"" for the duration of the call (the settings are restored).
  std::string CommaText() const;
  // Sets the delimiter to "," and the quote character to "\"" (they stay so), then the delimited text.
  void SetCommaText(std::string_view value);

  // ---- Settings with defaults: an unset one reads its default -------------------------------------------
  char Delimiter() const;  // ","
  void SetDelimiter(char value);
  char QuoteChar() const;  // "\""
  void SetQuoteChar(char value);
  char NameValueSeparator() const;  // "="
  void SetNameValueSeparator(char value);
  std::string LineBreak() const;  // CR LF
  void SetLineBreak(std::string_view value);
  bool StrictDelimiter() const;  // false
  void SetStrictDelimiter(bool value);

  // ---- Files and streams -------------------------------------------------------------------------------
  // Read from the stream's position to its end as code page 1250, without looking for a byte-order mark
  // (a UTF-8 mark stays at the start of the first item), then set Text. The encoding is not used.
  virtual void LoadFromFile(const std::string& fileName);
  virtual void LoadFromFile(const std::string& fileName, TVXEncoding encoding);
  virtual void LoadFromStream(TStream& stream);
  virtual void LoadFromStream(TStream& stream, TVXEncoding encoding);
  // SaveToStream(stream) writes Text as code page 1250; with an encoding it writes the encoding's preamble
  // and then Text in that encoding. SaveToFile(name) is SaveToFile(name, TVXEncoding::Default).
  virtual void SaveToFile(const std::string& fileName);
  virtual void SaveToFile(const std::string& fileName, TVXEncoding encoding);
  virtual void SaveToStream(TStream& stream);
  virtual void SaveToStream(TStream& stream, TVXEncoding encoding);

 protected:
  virtual std::string Get(int index) const = 0;
  virtual int GetCapacity() const { return Count(); }
  virtual int GetCount() const = 0;
  virtual TObject* GetObject(int) const { return nullptr; }
  virtual std::string GetTextStr() const;
  virtual void Put(int index, std::string_view s);
  virtual void PutObject(int, TObject*) {}
  virtual void SetTextStr(std::string_view value);
  virtual void SetUpdateState(bool) {}
  int UpdateCount() const { return FUpdateCount; }

  // Raises EStringListError with the message formatted with Data ("List index out of bounds (%d)" ...).
  [[noreturn]] static void Error(const char* message, int data);

 private:
  enum TDefinedFlag : uint8_t {
    sdDelimiter = 1,
    sdQuoteChar = 2,
    sdNameValueSeparator = 4,
    sdLineBreak = 8,
    sdStrictDelimiter = 16,
  };
  bool IsDefined(TDefinedFlag flag) const { return (FDefined & flag) != 0; }

  uint8_t FDefined = 0;
  char FDelimiter = 0;
  std::string FLineBreak;
  char FQuoteChar = 0;
  char FNameValueSeparator = 0;
  bool FStrictDelimiter = false;
  int FUpdateCount = 0;
};

// The list itself. Sorted lists keep their items in CompareStrings order and refuse Insert, Put and Move;
// Duplicates decides what adding an equal item does. With OwnsObjects the list deletes the items' objects
// when items are deleted, when it is cleared and when it is destroyed.
class TVXAnsiStringList : public TVXAnsiStrings {
 public:
  using TNotifyEvent = std::function<void(TVXAnsiStringList& sender)>;
  // Negative, zero or positive as the item at Index1 sorts before, with or after the one at Index2.
  using TSortCompare = std::function<int(const TVXAnsiStringList& list, int index1, int index2)>;

  static constexpr int MaxListSize = 134217727;

  TVXAnsiStringList() = default;
  explicit TVXAnsiStringList(bool ownsObjects) : FOwnsObject(ownsObjects) {}
  ~TVXAnsiStringList() override;

  int Add(std::string_view s) override;
  // Sorted: the item goes to its place; an equal item already there is returned (dupIgnore), refused with
  // "String list does not allow duplicates" (dupError) or joined by the new one (dupAccept).
  int AddObject(std::string_view s, TObject* object) override;
  void Clear() override;
  void Delete(int index) override;
  void Exchange(int index1, int index2) override;
  // Bisection with CompareStrings; Index receives the position of an equal item or where S belongs. With
  // dupAccept it is the first of the equal items. Meaningful on a sorted list only.
  virtual bool Find(std::string_view s, int& index) const;
  int IndexOf(std::string_view s) const override;
  void Insert(int index, std::string_view s) override;
  void InsertObject(int index, std::string_view s, TObject* object) override;
  // Moves the item with its object. Both indexes are checked before anything changes.
  void Move(int curIndex, int newIndex) override;
  // Sorting does nothing on a list flagged Sorted or with fewer than two items.
  virtual void Sort();
  virtual void CustomSort(const TSortCompare& compare);
  // "List capacity out of bounds (%d)" below Count or above MaxListSize.
  void SetCapacity(int newCapacity) override;

  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates value) { FDuplicates = value; }
  bool Sorted() const { return FSorted; }
  void SetSorted(bool value);  // true sorts first
  // Kept for the class library's interface: comparison distinguishes case either way. Changing it on a
  // sorted list sorts the list again.
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool value);
  bool OwnsObjects() const { return FOwnsObject; }
  void SetOwnsObjects(bool value) { FOwnsObject = value; }
  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }
  const TNotifyEvent& OnChanging() const { return FOnChanging; }
  void SetOnChanging(TNotifyEvent handler) { FOnChanging = std::move(handler); }

 protected:
  std::string Get(int index) const override;
  int GetCapacity() const override { return FCapacity; }
  int GetCount() const override { return static_cast<int>(FList.size()); }
  TObject* GetObject(int index) const override;
  void Put(int index, std::string_view s) override;
  void PutObject(int index, TObject* object) override;
  void SetUpdateState(bool updating) override;

  virtual void Changed();
  virtual void Changing();
  virtual void InsertItem(int index, std::string s, TObject* object);

 private:
  struct TStringItem {
    std::string FString;
    TObject* FObject = nullptr;
  };

  void CheckIndex(int index) const;
  void Grow();
  void ExchangeItems(int index1, int index2) { std::swap(FList[index1], FList[index2]); }
  void QuickSort(int l, int r, const TSortCompare& compare);

  std::vector<TStringItem> FList;  // holds exactly Count items; FCapacity is the capacity callers see
  int FCapacity = 0;
  bool FSorted = false;
  TDuplicates FDuplicates = TDuplicates::dupIgnore;
  bool FCaseSensitive = false;
  TNotifyEvent FOnChange;
  TNotifyEvent FOnChanging;
  bool FOwnsObject = false;
};

namespace VXAnsiStrings {

// Clears List and adds each piece of Text before an occurrence of Delimiter (empty pieces only when
// KeepEmpty), then the rest when it is not empty. An empty Delimiter never occurs.
void SplitString(std::string_view text, std::string_view delimiter, TVXAnsiStrings& list, bool keepEmpty);
// The items joined with Separator; empty items are skipped unless KeepEmpty.
std::string JoinStrings(const TVXAnsiStrings& list, std::string_view separator, bool keepEmpty);
// Clears List (when given) and adds the pieces of Text between Delimiters: two delimiters in a row give an
// empty piece, a final delimiter adds nothing. Returns the number of pieces.
int SplitByChar(std::string_view text, char delimiter, TVXAnsiStrings* list);
// The decimal text of Value right-aligned with spaces to Width characters.
std::string AnsiIntToStr(int value, int width);
// Clears List and adds each piece of Path between Separators, trimmed of blanks; empty pieces are dropped.
void SplitPath(std::string_view path, std::string_view separator, std::vector<std::string>& list);

// Most numbers one ParseNumberRanges call adds: a range such as "1-2000000000" stops there.
constexpr int MaxParsedNumbers = 100000;
// Adds to List, as decimal texts, the numbers of a comma-separated list of numbers and ranges such as
// "1,3,5-12": a reversed range is swapped, pieces that are not numbers are skipped. A number beyond the
// 32-bit range, an error of the list or reaching MaxParsedNumbers ends the parsing silently; the numbers
// added so far stay.
void ParseNumberRanges(std::string_view text, TVXAnsiStrings& list);

}  // namespace VXAnsiStrings

}  // namespace kv
