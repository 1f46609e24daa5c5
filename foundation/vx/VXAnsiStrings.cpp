// The 8-bit string lists and the split and join routines.
#include "vx/VXAnsiStrings.h"

#include <cstdio>

#include "core/Exceptions.h"
#include "core/Text.h"

namespace kv {
namespace {

constexpr const char* SListIndexError = "List index out of bounds (%d)";
constexpr const char* SListCapacityError = "List capacity out of bounds (%d)";
constexpr const char* SDuplicateString = "String list does not allow duplicates";
constexpr const char* SSortedListError = "Operation not allowed on sorted list";

// SetTextStr compares the current LineBreak with this value, so a line break explicitly set to CR
// LF gets the same CR, LF or CR LF splitting as the unset default.
constexpr std::string_view DefaultLineBreak = "\r\n";
constexpr char Utf8Preamble[] = "\xEF\xBB\xBF";

// The class library parses these texts through character pointers, so a zero byte ends them.
std::string_view UpToZero(std::string_view text) { return text.substr(0, text.find('\0')); }

// Codes 1 to 32 count as blanks; the zero byte does not, so it is never skipped as white space.
bool IsBlank(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 1 && b <= ' ';
}

// Runs Body between BeginUpdate and EndUpdate, ending the update also when Body throws.
template <typename F>
void InUpdate(TVXAnsiStrings& list, F&& body) {
  // BeginUpdate runs before the body and EndUpdate runs on both paths, so an exception inside Body
  // leaves the update count as it was and the outermost EndUpdate still fires OnChange.
  list.BeginUpdate();
  try {
    body();
  } catch (...) {
    list.EndUpdate();
    throw;
  }
  list.EndUpdate();
}

// The quoted item starting at Text[Pos] (the opening quote); leaves Pos after the closing quote. Doubled
// quotes stand for one; an item whose closing quote is missing runs to the end of the text.
std::string ExtractQuoted(std::string_view text, size_t& pos, char quote) {
  // Example with quote '"': the text "a""b" followed by ,x gives a"b and leaves Pos on the comma.
  std::string result;
  ++pos;
  while (pos < text.size()) {
    if (text[pos] == quote) {
      if (pos + 1 < text.size() && text[pos + 1] == quote) {
        result += quote;
        pos += 2;
        continue;
      }
      ++pos;
      return result;
    }
    result += text[pos++];
  }
  return result;
}

// Each quote character inside is doubled, so Quoted("a\"b", '"') gives "a""b", which ExtractQuoted
// turns back into a"b.
std::string Quoted(std::string_view s, char quote) {
  std::string result(1, quote);
  for (char c : s) {
    result += c;
    if (c == quote) result += quote;
  }
  result += quote;
  return result;
}

// The item needs quotes when, before any zero byte, it holds the quote character, the delimiter or
// (unless strict) a control character or blank.
bool NeedsQuotes(std::string_view s, char delimiter, char quote, bool strict) {
  for (char c : UpToZero(s))
    if (c == quote || c == delimiter || (!strict && IsBlank(c))) return true;
  return false;
}

std::string DelimitedTextOf(const TVXAnsiStrings& list, char delimiter, char quote, bool strict) {
  const int count = list.Count();
  // A single empty item is written as two quote characters so that it reads back as one item;
  // written bare it would give an empty text and, on reading, an empty list.
  if (count == 1 && list.Strings(0).empty()) return std::string(2, quote);
  std::string result;
  for (int i = 0; i < count; ++i) {
    if (i > 0) result += delimiter;
    std::string s = list.Strings(i);
    result += NeedsQuotes(s, delimiter, quote, strict) ? Quoted(s, quote) : s;
  }
  return result;
}

}  // namespace

// ---- TVXAnsiStrings -----------------------------------------------------------------------------------

void TVXAnsiStrings::Error(const char* message, int data) {
  // The formatted message is cut to 95 bytes, which the fixed messages with one integer stay
  // within.
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, message, data);
  throw EStringListError(buffer);
}

// The base list keeps no storage of its own, so the requested capacity is ignored and GetCapacity
// reports Count.
void TVXAnsiStrings::SetCapacity(int) {}

// Appends by inserting at Count, so a descendant only has to implement Insert.
int TVXAnsiStrings::Add(std::string_view s) {
  const int result = Count();
  Insert(result, s);
  return result;
}

// The object is attached after the string is stored, at the index that Add returned.
int TVXAnsiStrings::AddObject(std::string_view s, TObject* object) {
  const int result = Add(s);
  PutObject(result, object);
  return result;
}

void TVXAnsiStrings::AddAnsiStrings(const TVXAnsiStrings& strings) {
  InUpdate(*this, [&] {
    const int count = strings.Count();
    for (int i = 0; i < count; ++i) AddObject(strings.Strings(i), strings.Objects(i));
  });
}

void TVXAnsiStrings::Assign(const TVXAnsiStrings& source) {
  // Without this check, Clear would empty the source before its items were copied back.
  if (&source == this) return;
  InUpdate(*this, [&] {
    // Clear runs first, so on an owning list the previous objects are freed before the source's
    // objects are added.
    Clear();
    // The defined flags are copied together with the raw fields, so a setting the source never set
    // keeps reading its default here too.
    FDefined = source.FDefined;
    FNameValueSeparator = source.FNameValueSeparator;
    FQuoteChar = source.FQuoteChar;
    FDelimiter = source.FDelimiter;
    FLineBreak = source.FLineBreak;
    FStrictDelimiter = source.FStrictDelimiter;
    AddAnsiStrings(source);
  });
}

void TVXAnsiStrings::Exchange(int index1, int index2) {
  InUpdate(*this, [&] {
    // The first item is copied before it is overwritten; both writes go through SetStrings and
    // SetObjects, so a descendant's Put and PutObject see every change.
    const std::string tempString = Strings(index1);
    TObject* const tempObject = Objects(index1);
    SetStrings(index1, Strings(index2));
    SetObjects(index1, Objects(index2));
    SetStrings(index2, tempString);
    SetObjects(index2, tempObject);
  });
}

void TVXAnsiStrings::InsertObject(int index, std::string_view s, TObject* object) {
  Insert(index, s);
  PutObject(index, object);
}

void TVXAnsiStrings::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  InUpdate(*this, [&] {
    // The string and object are read before Delete, then inserted again at NewIndex, which is
    // counted on the list after the deletion.
    const std::string tempString = Get(curIndex);
    TObject* const tempObject = GetObject(curIndex);
    Delete(curIndex);
    InsertObject(newIndex, tempString, tempObject);
  });
}

bool TVXAnsiStrings::Equals(const TVXAnsiStrings& strings) const {
  const int count = Count();
  if (count != strings.Count()) return false;
  // Items are compared byte for byte with !=, not with CompareStrings, so two items that collate
  // as equal can still make the lists differ.
  for (int i = 0; i < count; ++i)
    if (Get(i) != strings.Get(i)) return false;
  return true;
}

int TVXAnsiStrings::IndexOf(std::string_view s) const {
  const int count = Count();
  for (int i = 0; i < count; ++i)
    if (CompareStrings(Get(i), s) == 0) return i;
  return -1;
}

int TVXAnsiStrings::IndexOfName(std::string_view name) const {
  const char separator = NameValueSeparator();
  const int count = Count();
  for (int i = 0; i < count; ++i) {
    const std::string s = Get(i);
    const size_t p = s.find(separator);
    // An item without a separator never matches, even when the whole item equals Name.
    if (p != std::string::npos && CompareStrings(std::string_view(s).substr(0, p), name) == 0) return i;
  }
  return -1;
}

int TVXAnsiStrings::IndexOfObject(const TObject* object) const {
  const int count = Count();
  for (int i = 0; i < count; ++i)
    if (GetObject(i) == object) return i;
  return -1;
}

int TVXAnsiStrings::CompareStrings(std::string_view s1, std::string_view s2) const {
  return AnsiCompareStr(s1, s2);
}

void TVXAnsiStrings::BeginUpdate() {
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

void TVXAnsiStrings::EndUpdate() {
  --FUpdateCount;
  if (FUpdateCount == 0) SetUpdateState(false);
}

// ---- Name=value pairs ---------------------------------------------------------------------------------

std::string TVXAnsiStrings::Names(int index) const {
  const std::string s = Get(index);
  const size_t p = s.find(NameValueSeparator());
  // Example: "a=b=c" gives "a"; "abc" gives "".
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TVXAnsiStrings::Values(std::string_view name) const {
  const int i = IndexOfName(name);
  if (i < 0) return {};
  // The value starts after the item's own separator: the name found compares equal to Name but need not
  // have its byte length.
  const std::string s = Get(i);
  return s.substr(s.find(NameValueSeparator()) + 1);
}

void TVXAnsiStrings::SetValues(std::string_view name, std::string_view value) {
  int i = IndexOfName(name);
  if (!value.empty()) {
    // A missing pair is first added as an empty item, and Put then writes "name=value" into that
    // slot.
    if (i < 0) i = Add("");
    std::string item(name);
    item += NameValueSeparator();
    item += value;
    Put(i, item);
  } else if (i >= 0) {
    // An empty value for a name that is not present does nothing.
    Delete(i);
  }
}

std::string TVXAnsiStrings::ValueFromIndex(int index) const {
  if (index < 0) return {};
  const std::string s = Get(index);
  const size_t p = s.find(NameValueSeparator());
  return p == std::string::npos ? std::string() : s.substr(p + 1);
}

void TVXAnsiStrings::SetValueFromIndex(int index, std::string_view value) {
  if (!value.empty()) {
    // With a negative index, the new item is empty, so Names gives "" and the item becomes
    // "=value".
    if (index < 0) index = Add("");
    std::string item = Names(index);
    item += NameValueSeparator();
    item += value;
    Put(index, item);
  } else if (index >= 0) {
    Delete(index);
  }
}

// ---- Whole-list texts ---------------------------------------------------------------------------------

std::string TVXAnsiStrings::GetTextStr() const {
  const int count = Count();
  const std::string lineBreak = LineBreak();
  std::string result;
  for (int i = 0; i < count; ++i) {
    result += Get(i);
    // Each item, the last one included, is followed by the line break, so ["a","b"] gives
    // "a\r\nb\r\n" and an empty list gives "".
    result += lineBreak;
  }
  return result;
}

void TVXAnsiStrings::SetTextStr(std::string_view value) {
  value = UpToZero(value);
  const std::string lineBreak = LineBreak();
  InUpdate(*this, [&] {
    Clear();
    const size_t n = value.size();
    size_t p = 0;
    if (lineBreak == DefaultLineBreak) {
      while (p < n) {
        const size_t start = p;
        while (p < n && value[p] != '\n' && value[p] != '\r') ++p;
        Add(value.substr(start, p - start));
        if (p < n && value[p] == '\r') ++p;
        if (p < n && value[p] == '\n') ++p;
      }
    } else {
      while (p < n) {
        // With an empty line break, the whole text becomes a single item. Example with "|": "a||b"
        // gives a, "", b.
        const size_t lb = lineBreak.empty() ? std::string_view::npos : value.find(lineBreak, p);
        const size_t end = lb == std::string_view::npos ? n : lb;
        Add(value.substr(p, end - p));
        p = lb == std::string_view::npos ? n : lb + lineBreak.size();
      }
    }
  });
}

std::string TVXAnsiStrings::DelimitedText() const {
  return DelimitedTextOf(*this, Delimiter(), QuoteChar(), StrictDelimiter());
}

void TVXAnsiStrings::SetDelimitedText(std::string_view value) {
  value = UpToZero(value);
  const char delimiter = Delimiter();
  const char quote = QuoteChar();
  const bool strict = StrictDelimiter();
  InUpdate(*this, [&] {
    Clear();
    const size_t n = value.size();
    size_t p = 0;
    if (!strict)
      while (p < n && IsBlank(value[p])) ++p;
    while (p < n) {
      if (value[p] == quote) {
        Add(ExtractQuoted(value, p, quote));
      } else {
        const size_t start = p;
        while (p < n && (strict || static_cast<unsigned char>(value[p]) > ' ') && value[p] != delimiter) ++p;
        Add(value.substr(start, p - start));
      }
      if (!strict)
        while (p < n && IsBlank(value[p])) ++p;
      if (p < n && value[p] == delimiter) {
        // A delimiter at the very end adds a final empty item: "a," gives a and "". An empty text
        // gives an empty list.
        if (p + 1 == n) Add("");
        // The delimiter and the blanks after it are consumed, so in "a, b" the second item starts
        // at b.
        do ++p;
        while (!strict && p < n && IsBlank(value[p]));
      }
    }
  });
}

// The fixed comma and double quote go straight to DelimitedTextOf, so the list's own Delimiter and
// QuoteChar settings are left untouched.
std::string TVXAnsiStrings::CommaText() const { return DelimitedTextOf(*this, ',', '"', StrictDelimiter()); }

void TVXAnsiStrings::SetCommaText(std::string_view value) {
  // These setters set the defined flags, so the list keeps the comma and double quote after the
  // call.
  SetDelimiter(',');
  SetQuoteChar('"');
  SetDelimitedText(value);
}

// ---- Settings -----------------------------------------------------------------------------------------

char TVXAnsiStrings::Delimiter() const { return IsDefined(sdDelimiter) ? FDelimiter : ','; }

void TVXAnsiStrings::SetDelimiter(char value) {
  // The flag makes the getter return FDelimiter from now on instead of the default, even when
  // Value is the zero byte.
  FDefined |= sdDelimiter;
  FDelimiter = value;
}

char TVXAnsiStrings::QuoteChar() const { return IsDefined(sdQuoteChar) ? FQuoteChar : '"'; }

void TVXAnsiStrings::SetQuoteChar(char value) {
  FDefined |= sdQuoteChar;
  FQuoteChar = value;
}

char TVXAnsiStrings::NameValueSeparator() const {
  return IsDefined(sdNameValueSeparator) ? FNameValueSeparator : '=';
}

void TVXAnsiStrings::SetNameValueSeparator(char value) {
  FDefined |= sdNameValueSeparator;
  FNameValueSeparator = value;
}

std::string TVXAnsiStrings::LineBreak() const {
  return IsDefined(sdLineBreak) ? FLineBreak : std::string(DefaultLineBreak);
}

void TVXAnsiStrings::SetLineBreak(std::string_view value) {
  FDefined |= sdLineBreak;
  FLineBreak = value;
}

// True only when the setting has been defined and was set to true.
bool TVXAnsiStrings::StrictDelimiter() const { return IsDefined(sdStrictDelimiter) && FStrictDelimiter; }

void TVXAnsiStrings::SetStrictDelimiter(bool value) {
  FDefined |= sdStrictDelimiter;
  FStrictDelimiter = value;
}

// ---- Files and streams --------------------------------------------------------------------------------

void TVXAnsiStrings::LoadFromFile(const std::string& fileName) {
  TFileStream stream(fileName, TFileMode::fmOpenRead);
  LoadFromStream(stream);
}

void TVXAnsiStrings::LoadFromFile(const std::string& fileName, TVXEncoding encoding) {
  TFileStream stream(fileName, TFileMode::fmOpenRead);
  LoadFromStream(stream, encoding);
}

void TVXAnsiStrings::LoadFromStream(TStream& stream) {
  InUpdate(*this, [&] {
    std::string bytes;
    // The stream is read in 64 KiB chunks until Read returns 0; the bytes are then converted from
    // the 8-bit encoding to UTF-8 and parsed with SetTextStr.
    std::vector<char> buffer(1 << 16);
    while (const size_t n = stream.Read(buffer.data(), buffer.size())) bytes.append(buffer.data(), n);
    SetTextStr(AnsiToUtf8(bytes));
  });
}

// The encoding is ignored, and the same 8-bit reading applies.
void TVXAnsiStrings::LoadFromStream(TStream& stream, TVXEncoding) { LoadFromStream(stream); }

void TVXAnsiStrings::SaveToFile(const std::string& fileName) { SaveToFile(fileName, TVXEncoding::Default); }

void TVXAnsiStrings::SaveToFile(const std::string& fileName, TVXEncoding encoding) {
  TFileStream stream(fileName, TFileMode::fmCreate);
  SaveToStream(stream, encoding);
}

void TVXAnsiStrings::SaveToStream(TStream& stream) {
  // Items are UTF-8 in memory, so the text is converted to the 8-bit encoding before it is
  // written, and no preamble is written.
  const std::string bytes = Utf8ToAnsi(GetTextStr());
  stream.WriteBuffer(bytes.data(), bytes.size());
}

void TVXAnsiStrings::SaveToStream(TStream& stream, TVXEncoding encoding) {
  switch (encoding) {
    case TVXEncoding::Default:
      SaveToStream(stream);
      break;
    case TVXEncoding::UTF8: {
      // The items are already UTF-8, so the text is written unconverted after the three-byte mark.
      const std::string text = GetTextStr();
      stream.WriteBuffer(Utf8Preamble, 3);
      stream.WriteBuffer(text.data(), text.size());
      break;
    }
  }
}

void TVXAnsiStrings::Put(int index, std::string_view s) {
  // The object is read before Delete, so the item put back at the same index keeps the object
  // reference.
  TObject* const object = GetObject(index);
  Delete(index);
  InsertObject(index, s, object);
}

// ---- TVXAnsiStringList --------------------------------------------------------------------------------

TVXAnsiStringList::~TVXAnsiStringList() {
  // The handlers are released before the items are freed.
  FOnChange = nullptr;
  FOnChanging = nullptr;
  if (FOwnsObject) {
    // Free the objects after the list is empty, so that a destructor that looks at the list finds no
    // dangling item.
    std::vector<TStringItem> items;
    items.swap(FList);
    for (TStringItem& item : items) delete item.FObject;
  }
}

void TVXAnsiStringList::CheckIndex(int index) const {
  // An index equal to Count is out of range here; InsertObject checks insertion positions
  // separately, where Count is allowed.
  if (index < 0 || index >= Count()) Error(SListIndexError, index);
}

std::string TVXAnsiStringList::Get(int index) const {
  CheckIndex(index);
  return FList[index].FString;
}

TObject* TVXAnsiStringList::GetObject(int index) const {
  CheckIndex(index);
  return FList[index].FObject;
}

void TVXAnsiStringList::Put(int index, std::string_view s) {
  // Rewriting an item in place could break the order of a sorted list, so Put is refused there.
  if (FSorted) Error(SSortedListError, 0);
  CheckIndex(index);
  Changing();
  FList[index].FString = s;
  Changed();
}

void TVXAnsiStringList::PutObject(int index, TObject* object) {
  CheckIndex(index);
  Changing();
  FList[index].FObject = object;
  Changed();
}

void TVXAnsiStringList::SetUpdateState(bool updating) {
  // BeginUpdate calls this while the update count is still 0, and EndUpdate after the count has
  // returned to 0, so Changing and Changed see a zero count and fire their handlers just once for
  // the whole update.
  if (updating)
    Changing();
  else
    Changed();
}

void TVXAnsiStringList::Changed() {
  // While an update is open, the count is above 0, and individual changes raise no events.
  if (UpdateCount() == 0 && FOnChange) FOnChange(*this);
}

void TVXAnsiStringList::Changing() {
  if (UpdateCount() == 0 && FOnChanging) FOnChanging(*this);
}

void TVXAnsiStringList::Grow() {
  // Growth steps: capacity 0 grows to 4, 8 to 12, 12 to 28, and 80 to 100 (a quarter once the
  // capacity is above 64).
  int delta;
  if (FCapacity > 64)
    delta = FCapacity / 4;
  else if (FCapacity > 8)
    delta = 16;
  else
    delta = 4;
  SetCapacity(FCapacity + delta);
}

void TVXAnsiStringList::SetCapacity(int newCapacity) {
  // The capacity is checked against Count before anything changes, so items can never be dropped
  // by shrinking.
  if (newCapacity < Count() || newCapacity > MaxListSize) Error(SListCapacityError, newCapacity);
  if (newCapacity == FCapacity) return;
  const auto wanted = static_cast<size_t>(newCapacity);
  if (wanted > FList.capacity()) {
    FList.reserve(wanted);
  } else if (wanted < FList.capacity()) {
    // To shrink, the items are moved into a vector that reserves exactly the new capacity, then
    // the two vectors are swapped.
    std::vector<TStringItem> smaller;
    smaller.reserve(wanted);
    for (TStringItem& item : FList) smaller.push_back(std::move(item));
    FList.swap(smaller);
  }
  FCapacity = newCapacity;
}

void TVXAnsiStringList::InsertItem(int index, std::string s, TObject* object) {
  Changing();
  // FCapacity is grown ahead of the insertion, so the reported capacity always stays at least
  // Count.
  if (Count() == FCapacity) Grow();
  FList.insert(FList.begin() + index, TStringItem{std::move(s), object});
  Changed();
}

int TVXAnsiStringList::Add(std::string_view s) { return AddObject(s, nullptr); }

int TVXAnsiStringList::AddObject(std::string_view s, TObject* object) {
  int result;
  if (!FSorted) {
    result = Count();
  } else if (Find(s, result)) {
    // With dupAccept, the code falls through and inserts at the first equal item, putting the new
    // item before the existing equal ones.
    if (FDuplicates == TDuplicates::dupIgnore) return result;
    if (FDuplicates == TDuplicates::dupError) Error(SDuplicateString, 0);
  }
  InsertItem(result, std::string(s), object);
  return result;
}

void TVXAnsiStringList::Clear() {
  // Clearing an empty list raises no events.
  if (FList.empty()) return;
  Changing();
  std::vector<TStringItem> items;
  items.swap(FList);
  // The reported capacity restarts at 0, so the next insertion grows it from the smallest step.
  FCapacity = 0;
  if (FOwnsObject)
    for (TStringItem& item : items) delete item.FObject;
  Changed();
}

void TVXAnsiStringList::Delete(int index) {
  CheckIndex(index);
  Changing();
  // The object is taken before the erase and freed after it, so a destructor that looks at the
  // list no longer finds this item.
  TObject* const object = FOwnsObject ? FList[index].FObject : nullptr;
  FList.erase(FList.begin() + index);
  delete object;
  Changed();
}

void TVXAnsiStringList::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  Changing();
  ExchangeItems(index1, index2);
  Changed();
}

bool TVXAnsiStringList::Find(std::string_view s, int& index) const {
  bool result = false;
  int l = 0;
  // Count is at most MaxListSize, so L + H cannot overflow when the midpoint is computed.
  int h = Count() - 1;
  while (l <= h) {
    const int i = (l + h) >> 1;
    const int c = CompareStrings(FList[i].FString, s);
    if (c < 0) {
      l = i + 1;
    } else {
      h = i - 1;
      if (c == 0) {
        result = true;
        if (FDuplicates != TDuplicates::dupAccept) l = i;
      }
    }
  }
  index = l;
  return result;
}

int TVXAnsiStringList::IndexOf(std::string_view s) const {
  if (FSorted) {
    int index;
    // A sorted list is searched by bisection; an unsorted one falls back to the linear scan below.
    return Find(s, index) ? index : -1;
  }
  for (size_t i = 0; i < FList.size(); ++i)
    if (CompareStrings(FList[i].FString, s) == 0) return static_cast<int>(i);
  return -1;
}

void TVXAnsiStringList::Insert(int index, std::string_view s) { InsertObject(index, s, nullptr); }

void TVXAnsiStringList::InsertObject(int index, std::string_view s, TObject* object) {
  if (FSorted) Error(SSortedListError, 0);
  if (index < 0 || index > Count()) Error(SListIndexError, index);
  InsertItem(index, std::string(s), object);
}

void TVXAnsiStringList::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  // Checked up front: deleting first and failing on the insertion would lose the item (and free an
  // owned object that is still meant to be in the list).
  CheckIndex(curIndex);
  if (FSorted) Error(SSortedListError, 0);
  CheckIndex(newIndex);
  InUpdate(*this, [&] {
    std::string s = std::move(FList[curIndex].FString);
    TObject* const object = FList[curIndex].FObject;
    // The object is cleared in the slot so that Delete on an owning list does not free it;
    // InsertObject then puts it back at NewIndex.
    FList[curIndex].FObject = nullptr;  // Delete must not free it
    Delete(curIndex);
    InsertObject(newIndex, s, object);
  });
}

void TVXAnsiStringList::Sort() {
  CustomSort([](const TVXAnsiStringList& list, int index1, int index2) {
    // The lambda reads FList directly, so the comparison gets no index checking.
    return list.CompareStrings(list.FList[index1].FString, list.FList[index2].FString);
  });
}

void TVXAnsiStringList::CustomSort(const TSortCompare& compare) {
  // SetSorted calls Sort before it sets FSorted, because a list already flagged Sorted is left as
  // it is here.
  if (FSorted || Count() < 2) return;
  Changing();
  QuickSort(0, Count() - 1, compare);
  Changed();
}

// The class library's quicksort (middle pivot, followed through the exchanges), so that equal items end in
// the order the stored lists and the program's users expect. The scans stay inside [L, R] whatever the comparison says.
void TVXAnsiStringList::QuickSort(int l, int r, const TSortCompare& compare) {
  int i;
  do {
    i = l;
    int j = r;
    int p = (l + r) >> 1;
    do {
      while (i < r && compare(*this, i, p) < 0) ++i;
      while (j > l && compare(*this, j, p) > 0) --j;
      if (i <= j) {
        if (i != j) ExchangeItems(i, j);
        // When the pivot item is itself exchanged, P follows it to its new slot, so later
        // comparisons still use the same pivot item.
        if (p == i)
          p = j;
        else if (p == j)
          p = i;
        ++i;
        --j;
      }
    } while (i <= j);
    // The left part is sorted by recursion, and the right part by the next pass of the outer loop,
    // starting at I.
    if (l < j) QuickSort(l, j, compare);
    l = i;
  } while (i < r);
}

void TVXAnsiStringList::SetSorted(bool value) {
  if (FSorted == value) return;
  // The sort runs while FSorted is still false; the other order would make CustomSort return
  // without sorting.
  if (value) Sort();
  FSorted = value;
}

void TVXAnsiStringList::SetCaseSensitive(bool value) {
  if (value == FCaseSensitive) return;
  FCaseSensitive = value;
  if (FSorted) {
    // Clearing and setting the flag again is what makes Sort run, since a list flagged Sorted is
    // not sorted again.
    SetSorted(false);
    SetSorted(true);
  }
}

// ---- Routines -----------------------------------------------------------------------------------------

namespace VXAnsiStrings {

void SplitString(std::string_view text, std::string_view delimiter, TVXAnsiStrings& list, bool keepEmpty) {
  list.Clear();
  size_t p = 0;
  if (!delimiter.empty()) {
    // Example with ",": "a,,b," gives a and b, or a, "" and b with KeepEmpty; the empty rest after
    // the final delimiter is never added.
    for (size_t q; (q = text.find(delimiter, p)) != std::string_view::npos; p = q + delimiter.size())
      if (q > p || keepEmpty) list.Add(text.substr(p, q - p));
  }
  if (p < text.size()) list.Add(text.substr(p));
}

std::string JoinStrings(const TVXAnsiStrings& list, std::string_view separator, bool keepEmpty) {
  std::string result;
  bool any = false;
  const int count = list.Count();
  for (int i = 0; i < count; ++i) {
    const std::string s = list.Strings(i);
    if (s.empty() && !keepEmpty) continue;
    result += s;
    result += separator;
    any = true;
  }
  // Each kept item is followed by the separator, and the last one is cut off here: ["a","","b"]
  // joined with "," gives "a,b".
  if (any) result.resize(result.size() - separator.size());
  return result;
}

int SplitByChar(std::string_view text, char delimiter, TVXAnsiStrings* list) {
  if (list) list->Clear();
  int count = 0;
  size_t p = 0;
  // Example: "a,,b," gives a, "" and b, and returns 3; an empty text gives 0 pieces.
  while (p < text.size()) {
    size_t q = text.find(delimiter, p);
    if (q == std::string_view::npos) q = text.size();
    if (list) list->Add(text.substr(p, q - p));
    ++count;
    p = q + 1;
  }
  return count;
}

std::string AnsiIntToStr(int value, int width) {
  std::string s = std::to_string(value);
  // Example: -5 with width 4 gives "  -5"; a width not larger than the text leaves it unpadded.
  if (width > static_cast<int>(s.size())) s.insert(0, static_cast<size_t>(width) - s.size(), ' ');
  return s;
}

void SplitPath(std::string_view path, std::string_view separator, std::vector<std::string>& list) {
  list.clear();
  auto addPiece = [&list](std::string_view piece) {
    std::string trimmed = Trim(piece);
    if (!trimmed.empty()) list.push_back(std::move(trimmed));
  };
  size_t p = 0;
  if (!separator.empty()) {
    for (size_t q; (q = path.find(separator, p)) != std::string_view::npos; p = q + separator.size())
      addPiece(path.substr(p, q - p));
  }
  addPiece(path.substr(p));
}

namespace {

bool AllDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A text of digits as a 32-bit integer; beyond its range the class library's conversion error.
int DigitsToInt(const std::string& digits) {
  int64_t value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    // The check runs after each digit, so the 64-bit value stays small: "2147483648" throws while
    // "2147483647" converts.
    if (value > INT32_MAX) throw EConvertError("'" + digits + "' is not a valid integer value");
  }
  return static_cast<int>(value);
}

}  // namespace

void ParseNumberRanges(std::string_view text, TVXAnsiStrings& list) {
  int added = 0;
  auto add = [&](int64_t number) {
    // Returning false stops the caller once MaxParsedNumbers items have been added by this call.
    if (added == MaxParsedNumbers) return false;
    list.Add(std::to_string(number));
    ++added;
    return true;
  };
  try {
    size_t p = 0;
    // The loop condition is <= so that a text ending in a comma still gives a final, empty piece;
    // after the last piece, P is past the end and the loop ends.
    while (p <= text.size()) {
      size_t q = text.find(',', p);
      if (q == std::string_view::npos) q = text.size();
      const std::string_view piece = text.substr(p, q - p);
      p = q + 1;
      const size_t dash = piece.find('-');
      if (dash == std::string_view::npos) {
        const std::string number = Trim(piece);
        if (!number.empty() && AllDigits(number) && !add(DigitsToInt(number))) return;
        continue;
      }
      const std::string first = Trim(piece.substr(0, dash));
      const std::string last = Trim(piece.substr(dash + 1));
      // Pieces such as "-3", "1-" or "1-2-3" (the text after the first dash is not all digits) are
      // skipped whole.
      if (first.empty() || last.empty() || !AllDigits(first) || !AllDigits(last)) continue;
      int64_t from = DigitsToInt(first);
      int64_t to = DigitsToInt(last);
      if (to < from) std::swap(from, to);
      // The counter is 64-bit, so the increment after 2147483647 cannot overflow. Example: "5-3"
      // is swapped and adds 3, 4 and 5.
      for (int64_t n = from; n <= to; ++n)
        if (!add(n)) return;
    }
  } catch (const std::exception&) {
    // A number out of range or a list that refuses an item ends the parsing; what was added stays.
  }
}

}  // namespace VXAnsiStrings

}  // namespace kv
