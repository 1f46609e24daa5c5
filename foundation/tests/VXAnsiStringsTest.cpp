// Tests of the 8-bit string lists and the split and join routines.
#include "vx/VXAnsiStrings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>

#include "core/Exceptions.h"
#include "core/Streams.h"
#include "core/Text.h"

namespace kv {
namespace {

// Checks TVXAnsiStringList, an 8-bit string list that follows the class library's string list, and
// the VXAnsiStrings routines that split, join and parse into such lists. Items and Fill are the
// read and write helpers that every test uses. ExpectListError pins exact EStringListError
// messages, and TCounted's live count shows which objects an owning list deletes. The groups cover
// sorted order and duplicates, index and capacity limits, object ownership, change events,
// name=value pairs, line, delimited and comma text, Assign and Equals, stream and file encodings,
// and the free routines.
std::vector<std::string> Items(const TVXAnsiStrings& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

void Fill(TVXAnsiStrings& list, std::initializer_list<const char*> items) {
  list.Clear();
  for (const char* s : items) list.Add(s);
}

// Expects EStringListError with exactly this message.
template <typename F>
void ExpectListError(F&& f, const std::string& message) {
  try {
    f();
    // Reached only when f returned normally. Other exception types escape and fail the test on
    // their own.
    ADD_FAILURE() << "no EStringListError, expected \"" << message << "\"";
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

// Counts live instances, to check what an owning list frees.
struct TCounted : TObject {
  // An inline static, so all tests share one counter. The owning-list test resets it before
  // counting.
  static inline int Alive = 0;
  TCounted() { ++Alive; }
  ~TCounted() override { --Alive; }
};

using V = std::vector<std::string>;

// ---- Sorted lists ---------------------------------------------------------------------------------------

TEST(VXAnsiStringListSorted, OrdersByPolishCollationAndKeepsCaseVariantsApart) {
  // Both modes must give the same order: lowercase before uppercase of the same letters, and each
  // Polish letter right after its base letter ("ą" after every "a…", "ł" after "l").
  for (bool caseSensitive : {false, true}) {
    TVXAnsiStringList list;
    list.SetCaseSensitive(caseSensitive);
    list.SetSorted(true);
    for (const char* s : {"ż", "b", "ABC", "ł", "ą", "z", "abc", "l", "ź", "a"}) list.Add(s);
    EXPECT_EQ(Items(list), (V{"a", "abc", "ABC", "ą", "b", "l", "ł", "z", "ź", "ż"})) << caseSensitive;
    // Even with CaseSensitive off, the lookup tells "abc" from "ABC", so "Abc" is not found.
    EXPECT_EQ(list.IndexOf("ABC"), 2);
    EXPECT_EQ(list.IndexOf("abc"), 1);
    EXPECT_EQ(list.IndexOf("Abc"), -1);
  }
}

TEST(VXAnsiStringListSorted, SettingSortedSortsAndFindGivesTheInsertionPlace) {
  TVXAnsiStringList list;
  Fill(list, {"delta", "alfa", "charlie", "bravo"});
  list.SetSorted(true);
  EXPECT_EQ(Items(list), (V{"alfa", "bravo", "charlie", "delta"}));
  // Find reports whether the item exists and sets index to its place or to where it would be
  // inserted. "beta" fits before "bravo" (1), and "zulu" goes after all four (4).
  int index = -1;
  EXPECT_TRUE(list.Find("charlie", index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(list.Find("beta", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(list.Find("zulu", index));
  EXPECT_EQ(index, 4);
}

TEST(VXAnsiStringListSorted, DuplicatesDecideWhatAddingAnEqualItemDoes) {
  TVXAnsiStringList list;
  list.SetSorted(true);
  Fill(list, {"a", "b", "c"});

  // dupIgnore returns the index of the equal item already there and leaves that item unchanged, so
  // the object is not attached.
  list.SetDuplicates(TDuplicates::dupIgnore);
  TCounted object;
  EXPECT_EQ(list.AddObject("b", &object), 1);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Objects(1), nullptr);

  // dupError raises and adds nothing.
  list.SetDuplicates(TDuplicates::dupError);
  ExpectListError([&] { list.Add("c"); }, "String list does not allow duplicates");
  EXPECT_EQ(list.Count(), 3);

  list.SetDuplicates(TDuplicates::dupAccept);
  list.Add("b");
  list.Add("b");
  EXPECT_EQ(Items(list), (V{"a", "b", "b", "b", "c"}));
  int index = -1;
  EXPECT_TRUE(list.Find("b", index));
  EXPECT_EQ(index, 1);  // the first of the equal items
}

TEST(VXAnsiStringListSorted, RefusesPositionalChangesWithoutLosingItems) {
  TVXAnsiStringList list;
  Fill(list, {"a", "b", "c"});
  list.SetSorted(true);
  const std::string error = "Operation not allowed on sorted list";
  // Each refused call raises before touching the items, so the list still reads a, b, c
  // afterwards.
  ExpectListError([&] { list.Insert(0, "x"); }, error);
  ExpectListError([&] { list.InsertObject(0, "x", nullptr); }, error);
  ExpectListError([&] { list.SetStrings(0, "x"); }, error);
  ExpectListError([&] { list.Move(0, 2); }, error);
  EXPECT_EQ(Items(list), (V{"a", "b", "c"}));
  list.Exchange(0, 2);  // the class library allows it
  EXPECT_EQ(Items(list), (V{"c", "b", "a"}));
}

TEST(VXAnsiStringListSorted, CustomSortUsesTheGivenOrderAndSortSkipsSortedLists) {
  TVXAnsiStringList list;
  Fill(list, {"ccc", "a", "bb", "dddd"});
  // The comparator returns the second length minus the first, so longer items sort first.
  list.CustomSort([](const TVXAnsiStringList& l, int i1, int i2) {
    return static_cast<int>(l[i2].size()) - static_cast<int>(l[i1].size());
  });
  EXPECT_EQ(Items(list), (V{"dddd", "ccc", "bb", "a"}));

  // Setting Sorted re-sorts by collation and discards the custom order.
  list.SetSorted(true);
  EXPECT_EQ(Items(list), (V{"a", "bb", "ccc", "dddd"}));
  list.CustomSort([](const TVXAnsiStringList&, int i1, int i2) { return i2 - i1; });
  EXPECT_EQ(Items(list), (V{"a", "bb", "ccc", "dddd"}));  // flagged sorted: nothing to do
}

TEST(VXAnsiStringListSorted, SortsLargeListsLikeTheStandardLibrary) {
  TVXAnsiStringList list;
  std::vector<std::string> expected;
  // A fixed seed keeps the sequence reproducible. Taking the value mod 500 over 2000 items forces
  // many equal strings, so the sort's handling of ties is exercised.
  unsigned seed = 12345;
  for (int i = 0; i < 2000; ++i) {
    seed = seed * 1103515245u + 12345u;
    std::string s = std::to_string((seed >> 8) % 500);  // many equal items
    list.Add(s);
    expected.push_back(s);
  }
  list.Sort();
  // Equal items are identical strings, so whether the sort is stable does not change the expected
  // result.
  std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
    return AnsiCompareStr(a, b) < 0;
  });
  EXPECT_EQ(Items(list), expected);
}

// ---- Indexes, capacity and growth ---------------------------------------------------------------------

TEST(VXAnsiStringList, IndexErrorsNameTheIndex) {
  TVXAnsiStringList list;
  Fill(list, {"a", "b"});
  // Each out-of-range call raises with the bad index in the message and leaves the list unchanged.
  ExpectListError([&] { list.Strings(2); }, "List index out of bounds (2)");
  ExpectListError([&] { list.Objects(-1); }, "List index out of bounds (-1)");
  ExpectListError([&] { list.SetStrings(5, "x"); }, "List index out of bounds (5)");
  ExpectListError([&] { list.SetObjects(2, nullptr); }, "List index out of bounds (2)");
  ExpectListError([&] { list.Delete(2); }, "List index out of bounds (2)");
  ExpectListError([&] { list.Insert(3, "x"); }, "List index out of bounds (3)");
  ExpectListError([&] { list.Exchange(0, 7); }, "List index out of bounds (7)");
  // Move's target must be an existing index, unlike Insert, which accepts Count.
  ExpectListError([&] { list.Move(0, 2); }, "List index out of bounds (2)");
  EXPECT_EQ(Items(list), (V{"a", "b"}));
  list.Insert(2, "c");  // inserting at Count appends
  EXPECT_EQ(Items(list), (V{"a", "b", "c"}));
}

TEST(VXAnsiStringList, CapacityGrowsByTheClassLibraryRuleWithinItsLimits) {
  TVXAnsiStringList list;
  std::vector<int> capacities;
  // Records each distinct capacity as the list grows.
  for (int i = 0; i < 96; ++i) {
    list.Add("x");
    if (capacities.empty() || capacities.back() != list.Capacity()) capacities.push_back(list.Capacity());
  }
  // Growth steps: +4 up to 12, then +16 up to 76, then a quarter of the current capacity (76 + 19
  // = 95, 95 + 23 = 118).
  EXPECT_EQ(capacities, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95, 118}));

  // A capacity below Count (96) is refused.
  ExpectListError([&] { list.SetCapacity(95); }, "List capacity out of bounds (95)");
  // The message shows MaxListSize + 1, so MaxListSize is 134217727.
  ExpectListError([&] { list.SetCapacity(TVXAnsiStringList::MaxListSize + 1); },
                  "List capacity out of bounds (134217728)");
  list.SetCapacity(96);
  EXPECT_EQ(list.Capacity(), 96);
  EXPECT_EQ(list.Count(), 96);
  // Clear also releases the capacity.
  list.Clear();
  EXPECT_EQ(list.Capacity(), 0);
}

TEST(VXAnsiStringList, MoveExchangeDeleteAndObjectLookUp) {
  TVXAnsiStringList list;
  TCounted o1, o2;
  list.AddObject("a", &o1);
  list.Add("b");
  list.AddObject("c", &o2);
  list.Add("d");
  // Objects travel with their strings when items move.
  list.Move(0, 3);
  EXPECT_EQ(Items(list), (V{"b", "c", "d", "a"}));
  EXPECT_EQ(list.Objects(3), &o1);
  list.Move(3, 1);
  EXPECT_EQ(Items(list), (V{"b", "a", "c", "d"}));
  list.Exchange(1, 3);
  EXPECT_EQ(Items(list), (V{"b", "d", "c", "a"}));
  EXPECT_EQ(list.IndexOfObject(&o1), 3);
  EXPECT_EQ(list.IndexOfObject(&o2), 2);
  // nullptr matches the first item that has no object, which is "b" at index 0.
  EXPECT_EQ(list.IndexOfObject(nullptr), 0);
  list.Delete(0);
  EXPECT_EQ(Items(list), (V{"d", "c", "a"}));
  EXPECT_EQ(list.IndexOf("a"), 2);
  EXPECT_EQ(list.IndexOf("A"), -1);  // case distinguished whatever CaseSensitive says
}

// ---- Objects --------------------------------------------------------------------------------------------

TEST(VXAnsiStringListObjects, AnOwningListFreesObjectsOnDeleteClearAndDestruction) {
  TCounted::Alive = 0;
  {
    // Passing true makes the list own its objects.
    TVXAnsiStringList list(true);
    for (const char* s : {"a", "b", "c", "d"}) list.AddObject(s, new TCounted);
    // Deleting item 1 frees its object, so 4 live objects become 3.
    list.Delete(1);
    EXPECT_EQ(TCounted::Alive, 3);
    list.Move(0, 2);  // moving keeps the object alive
    EXPECT_EQ(TCounted::Alive, 3);
    ASSERT_NE(list.Objects(2), nullptr);
    // Taking an object out: read it, clear the reference, delete the item.
    TObject* taken = list.Objects(2);
    // Clearing the reference first keeps Delete from freeing an object that is still in use.
    list.SetObjects(2, nullptr);
    list.Delete(2);
    EXPECT_EQ(TCounted::Alive, 3);
    delete taken;
    list.Clear();
    EXPECT_EQ(TCounted::Alive, 0);
    list.AddObject("e", new TCounted);
    // These two are freed by the destructor, which the check after the scope confirms.
    list.AddObject("f", new TCounted);
  }
  EXPECT_EQ(TCounted::Alive, 0);

  // A list built without ownership leaves its objects alive on Clear.
  TVXAnsiStringList borrowing;
  TCounted kept;
  borrowing.AddObject("x", &kept);
  borrowing.Clear();
  EXPECT_EQ(TCounted::Alive, 1);
}

// ---- Events and updates ---------------------------------------------------------------------------------

TEST(VXAnsiStringListEvents, ChangingAndChangeFrameEveryChangeOrOneUpdate) {
  TVXAnsiStringList list;
  std::string log;
  // OnChanging sees Count before the change and OnChange sees it after, so each Add logs one
  // bracketed pair.
  list.SetOnChanging([&](TVXAnsiStringList& sender) { log += "<" + std::to_string(sender.Count()); });
  list.SetOnChange([&](TVXAnsiStringList& sender) { log += std::to_string(sender.Count()) + ">"; });
  list.Add("a");
  list.Add("b");
  EXPECT_EQ(log, "<01><12>");

  log.clear();
  // With nested updates only the outermost EndUpdate fires. The four changes log one pair, with
  // Count 2 before and 3 after.
  list.BeginUpdate();
  list.BeginUpdate();
  list.Add("c");
  list.Delete(0);
  list.EndUpdate();
  list.Add("d");
  list.EndUpdate();
  EXPECT_EQ(log, "<23>");

  log.clear();
  // SetText replaces the three items with three new ones in a single change. Clear then logs 3
  // going to 0.
  list.SetText("x\ny\nz");
  list.Clear();
  list.Clear();  // already empty: no events
  EXPECT_EQ(log, "<33><30>");
}

// ---- Names and values -----------------------------------------------------------------------------------

TEST(VXAnsiStrings, NameValuePairs) {
  TVXAnsiStringList list;
  Fill(list, {"Nazwa=Firma", "bez separatora", "Miasto=Łódź=Centrum", "nazwa=mała"});
  EXPECT_EQ(list.Names(0), "Nazwa");
  // An item with no separator has an empty name.
  EXPECT_EQ(list.Names(1), "");
  EXPECT_EQ(list.IndexOfName("Miasto"), 2);
  EXPECT_EQ(list.IndexOfName("nazwa"), 3);  // names compare with case distinguished
  EXPECT_EQ(list.Values("Miasto"), "Łódź=Centrum");
  EXPECT_EQ(list.Values("brak"), "");
  EXPECT_EQ(list.ValueFromIndex(2), "Łódź=Centrum");
  EXPECT_EQ(list.ValueFromIndex(1), "");  // no separator: no value
  EXPECT_EQ(list.ValueFromIndex(-1), "");

  // SetValues replaces an existing value and appends "Kod=00-950" for a new name. An empty value
  // deletes the matching item ("nazwa=mała").
  list.SetValues("Nazwa", "Inna");
  list.SetValues("Kod", "00-950");
  list.SetValues("nazwa", "");
  // Setting a value on an item with no name gives "=x".
  list.SetValueFromIndex(1, "x");
  EXPECT_EQ(Items(list), (V{"Nazwa=Inna", "=x", "Miasto=Łódź=Centrum", "Kod=00-950"}));
  // Index -1 appends a nameless item. An empty value at index 0 deletes that item.
  list.SetValueFromIndex(-1, "nowa");
  list.SetValueFromIndex(0, "");
  EXPECT_EQ(Items(list), (V{"=x", "Miasto=Łódź=Centrum", "Kod=00-950", "=nowa"}));

  // Only the current separator splits names, so "b=2" has no name.
  list.SetNameValueSeparator(':');
  Fill(list, {"a:1", "b=2"});
  EXPECT_EQ(list.Values("a"), "1");
  EXPECT_EQ(list.IndexOfName("b"), -1);
}

// ---- Text -----------------------------------------------------------------------------------------------

TEST(VXAnsiStrings, TextJoinsWithLineBreaksAndSplitsAtAnyLineEnd) {
  TVXAnsiStringList list;
  struct Case {
    std::string text;
    V items;
  };
  // \r\n, a lone \r and a lone \n each end a line. A final line end adds no empty item, but "\n\r"
  // is two line ends with an empty line between them.
  for (const Case& c : std::vector<Case>{
           {"", {}},
           {"a", {"a"}},
           {"a\r\n", {"a"}},
           {"a\r\nb\rc\n\nd", {"a", "b", "c", "", "d"}},
           {"a\n\rb", {"a", "", "b"}},
           {"\r\n\r\n", {"", ""}},
           {std::string("a\nb\0c\nd", 7), {"a", "b"}},  // a zero byte ends the text
       }) {
    list.SetText(c.text);
    EXPECT_EQ(Items(list), c.items) << c.text;
  }
  Fill(list, {"a", "", "ż"});
  // Text ends every item with the line break, including the last item.
  EXPECT_EQ(list.Text(), "a\r\n\r\nż\r\n");

  list.SetLineBreak("|");
  EXPECT_EQ(list.Text(), "a||ż|");
  // With a custom break only that string splits, so "\r\n" stays inside the item.
  list.SetText("x|y||z|\r\nw");
  EXPECT_EQ(Items(list), (V{"x", "y", "", "z", "\r\nw"}));
  // An empty break turns splitting off, so the whole text becomes one item.
  list.SetLineBreak("");
  list.SetText("a\r\nb");
  EXPECT_EQ(Items(list), (V{"a\r\nb"}));
}

// ---- Delimited and comma text ---------------------------------------------------------------------------

struct DelimitedCase {
  std::string text;
  bool strict;
  V items;
};

TEST(VXAnsiStringsDelimited, ReadingSplitsQuotesAndBlanksLikeTheClassLibrary) {
  // Non-strict reading also splits at spaces and drops blanks around items. Strict reading splits
  // only at the delimiter and keeps spaces. A quoted part ends at its closing quote, a doubled
  // quote inside it stands for one quote, and a quote in the middle of an item is kept as a plain
  // character.
  for (const DelimitedCase& c : std::vector<DelimitedCase>{
           {"", false, {}},
           {"a,b", false, {"a", "b"}},
           {" a , b ", false, {"a", "b"}},
           {"a b,c", false, {"a", "b", "c"}},
           {"a b,c", true, {"a b", "c"}},
           {"a, b", true, {"a", " b"}},
           {" ,a", false, {"", "a"}},
           {" ,a", true, {" ", "a"}},
           {",,", false, {"", "", ""}},
           {"a,", false, {"a", ""}},
           {"a ,", false, {"a", ""}},
           {"a , ", false, {"a"}},  // only a delimiter at the very end adds an empty item (Free Pascal adds one)
           {"a,,b", false, {"a", "", "b"}},
           {"a,  ,b", false, {"a", "", "b"}},
           {"\"a\"b,c", false, {"a", "b", "c"}},
           {"\"a\"\"b\",c", false, {"a\"b", "c"}},
           {"\"a, b\" ,c", false, {"a, b", "c"}},
           {"a\"b,c", false, {"a\"b", "c"}},
           {"\"\"", false, {""}},
           {"a,\"\",b", false, {"a", "", "b"}},
           {"\"abc", false, {"abc"}},  // a missing closing quote runs to the end
           {"\"ab", false, {"ab"}},
           {"\"", false, {""}},
           {"ą,\"ł ó\"", false, {"ą", "ł ó"}},
       }) {
    TVXAnsiStringList list;
    list.SetStrictDelimiter(c.strict);
    list.SetDelimitedText(c.text);
    EXPECT_EQ(Items(list), c.items) << c.text << " strict " << c.strict;
  }
}

TEST(VXAnsiStringsDelimited, WritingQuotesOnlyWhatNeedsIt) {
  // Writing quotes an item that holds the delimiter, the quote char, or (non-strict only) a space
  // or tab, and doubles any quotes inside. A single empty item is written as "" so that it reads
  // back as one item, while empty items among others are written as nothing.
  for (const DelimitedCase& c : std::vector<DelimitedCase>{
           {"", false, {}},
           {"\"\"", false, {""}},
           {",", false, {"", ""}},
           {"a,", false, {"a", ""}},
           {"\"a b\",c", false, {"a b", "c"}},
           {"a b,c", true, {"a b", "c"}},
           {"\"a\"\"b\",\"c,d\"", true, {"a\"b", "c,d"}},
           {"\"a\tb\"", false, {"a\tb"}},
           {"a\tb", true, {"a\tb"}},
           {"zażółć,gęślą", false, {"zażółć", "gęślą"}},
       }) {
    TVXAnsiStringList list;
    list.SetStrictDelimiter(c.strict);
    for (const std::string& s : c.items) list.Add(s);
    EXPECT_EQ(list.DelimitedText(), c.text);
  }
}

TEST(VXAnsiStringsDelimited, ParameterBlockSettingsRoundTripAwkwardItems) {
  // Parameter blocks store lists with "|" and "~".
  const V items{"zwykły", "z|kreską", "", "  spacje  ", "~tylda~", "a\r\nb", ""};
  TVXAnsiStringList list;
  list.SetDelimiter('|');
  list.SetQuoteChar('~');
  for (const std::string& s : items) list.Add(s);
  const std::string text = list.DelimitedText();
  // The quote char ~ is doubled inside ~tylda~, and items with spaces, the delimiter or a line
  // break are quoted. The empty middle item is just "||", and the final "|" stands for the
  // trailing empty item.
  EXPECT_EQ(text, "zwykły|~z|kreską~||~  spacje  ~|~~~tylda~~~|~a\r\nb~|");

  TVXAnsiStringList back;
  back.SetDelimiter('|');
  back.SetQuoteChar('~');
  back.SetDelimitedText(text);
  EXPECT_EQ(Items(back), items);
}

TEST(VXAnsiStringsDelimited, CommaTextUsesCommaAndDoubleQuote) {
  TVXAnsiStringList list;
  list.SetDelimiter(';');
  list.SetQuoteChar('\'');
  Fill(list, {"a b", "c;d", "e,f"});
  // CommaText writes with ',' and '"' whatever Delimiter and QuoteChar are set to, so "c;d" needs
  // no quotes.
  EXPECT_EQ(list.CommaText(), "\"a b\",c;d,\"e,f\"");
  EXPECT_EQ(list.Delimiter(), ';');  // restored after reading
  EXPECT_EQ(list.QuoteChar(), '\'');
  EXPECT_EQ(list.DelimitedText(), "'a b';'c;d';e,f");

  // With StrictDelimiter on, "a b" needs no quotes.
  list.SetStrictDelimiter(true);  // kept by CommaText, as in the class library
  EXPECT_EQ(list.CommaText(), "a b,c;d,\"e,f\"");

  list.SetCommaText("x,\"y,z\"");
  EXPECT_EQ(Items(list), (V{"x", "y,z"}));
  EXPECT_EQ(list.Delimiter(), ',');  // writing leaves the comma settings
  EXPECT_EQ(list.QuoteChar(), '"');
}

// ---- Assign and Equals ----------------------------------------------------------------------------------

TEST(VXAnsiStrings, AssignCopiesSettingsItemsAndObjects) {
  TVXAnsiStringList source;
  source.SetDelimiter('|');
  source.SetLineBreak("\n");
  source.SetStrictDelimiter(true);
  TCounted object;
  source.Add("a b");
  source.AddObject("c", &object);

  TVXAnsiStringList copy;
  copy.Add("old");
  // Assign drops the old items and copies the items, the object pointers and the delimiter, line
  // break and strict settings.
  copy.Assign(source);
  EXPECT_EQ(Items(copy), (V{"a b", "c"}));
  EXPECT_EQ(copy.Objects(1), &object);
  EXPECT_EQ(copy.DelimitedText(), "a b|c");
  EXPECT_EQ(copy.Text(), "a b\nc\n");
  EXPECT_EQ(copy.QuoteChar(), '"');  // unset in the source: still the default
  EXPECT_TRUE(copy.Equals(source));

  // Assigning a list to itself keeps its items.
  copy.Assign(copy);
  EXPECT_EQ(Items(copy), (V{"a b", "c"}));

  copy.SetStrings(0, "A B");
  EXPECT_FALSE(copy.Equals(source));
  copy.Delete(0);
  // A changed string or a different count makes the lists unequal.
  EXPECT_FALSE(copy.Equals(source));

  TVXAnsiStringList doubled;
  doubled.AddAnsiStrings(source);
  // Appending a list to itself adds its items once, not endlessly.
  doubled.AddAnsiStrings(doubled);
  EXPECT_EQ(Items(doubled), (V{"a b", "c", "a b", "c"}));
}

// ---- Files and streams ----------------------------------------------------------------------------------

class VXAnsiStringsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // One directory per process keeps parallel test runs apart. TearDown removes it with
    // everything inside.
    FDir = std::filesystem::temp_directory_path() / ("vxansistrings-" + std::to_string(::getpid()));
    std::filesystem::create_directories(FDir);
  }
  void TearDown() override { std::filesystem::remove_all(FDir); }

  std::string PathOf(const std::string& name) const { return (FDir / name).string(); }
  static std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  std::filesystem::path FDir;
};

TEST_F(VXAnsiStringsFiles, StreamsHoldCodePage1250FromThePositionOn) {
  const std::string bytes = "skip\xA3\xF3\x64\xBF\r\nza\xBF\xF3\xB3\xE6";  // "Łódż", "zażółć" in CP1250
  TMemoryStream stream(bytes.data(), bytes.size());
  // Loading starts at the stream's position, so the four bytes before it are skipped.
  stream.SetPosition(4);
  TVXAnsiStringList list;
  list.LoadFromStream(stream);
  EXPECT_EQ(Items(list), (V{"Łódż", "zażółć"}));

  TMemoryStream out;
  list.SaveToStream(out);
  // Saving writes code page 1250 by default and ends every line with CRLF.
  EXPECT_EQ(out.View(), bytes.substr(4) + "\r\n");
  TMemoryStream same;
  list.SaveToStream(same, TVXEncoding::Default);
  EXPECT_EQ(same.View(), out.View());
  TMemoryStream utf8;
  list.SaveToStream(utf8, TVXEncoding::UTF8);
  // Saving as UTF8 writes a byte order mark first.
  EXPECT_EQ(utf8.View(), "\xEF\xBB\xBFŁódż\r\nzażółć\r\n");
}

TEST_F(VXAnsiStringsFiles, LoadingKeepsAByteOrderMarkInTheFirstItem) {
  const std::string path = PathOf("bom.txt");
  WriteBytes(path, "\xEF\xBB\xBFpierwsza\r\ndruga");
  TVXAnsiStringList list;
  // The mark is not stripped on loading, so it becomes part of item 0. Utf8ToAnsi turns it back
  // into those three bytes, and the default save writes them at the start of the file.
  list.LoadFromFile(path, TVXEncoding::UTF8);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(Utf8ToAnsi(list[0]), "\xEF\xBB\xBFpierwsza");
  EXPECT_EQ(list[1], "druga");

  list.SaveToFile(path);
  EXPECT_EQ(ReadBytes(path), "\xEF\xBB\xBFpierwsza\r\ndruga\r\n");
}

TEST_F(VXAnsiStringsFiles, FilesRoundTripAndMissingFilesRaise) {
  const std::string path = PathOf("lista.txt");
  TVXAnsiStringList list;
  Fill(list, {"Gdańsk", "", "Kraków"});
  // Saving as UTF8 puts a byte order mark at the start of the file. The later default save and
  // load use code page 1250 and must still bring back the Polish letters.
  list.SaveToFile(path, TVXEncoding::UTF8);
  EXPECT_EQ(ReadBytes(path), "\xEF\xBB\xBFGdańsk\r\n\r\nKraków\r\n");
  list.SaveToFile(path);
  TVXAnsiStringList back;
  back.LoadFromFile(path);
  EXPECT_EQ(Items(back), (V{"Gdańsk", "", "Kraków"}));
  EXPECT_THROW(back.LoadFromFile(PathOf("brak.txt")), EFOpenError);
}

// ---- Routines -------------------------------------------------------------------------------------------

TEST(VXAnsiStringsRoutines, SplitStringAndJoinStrings) {
  struct Case {
    std::string text, delimiter;
    bool keepEmpty;
    V items;
  };
  TVXAnsiStringList list;
  // The stale item shows that each SplitString call clears the list first.
  list.Add("stale");
  for (const Case& c : std::vector<Case>{
           {"a;;b", ";", false, {"a", "b"}},
           {"a;;b", ";", true, {"a", "", "b"}},
           {";a;", ";", true, {"", "a"}},  // an empty rest is never added
           {"", ";", true, {}},
           {"a, b, c", ", ", false, {"a", "b", "c"}},
           {"a;b", "", true, {"a;b"}},
       }) {
    // keepEmpty keeps empty pieces between delimiters, but an empty piece after the last delimiter
    // is never added. An empty delimiter leaves the text whole.
    VXAnsiStrings::SplitString(c.text, c.delimiter, list, c.keepEmpty);
    EXPECT_EQ(Items(list), c.items) << c.text;
  }

  Fill(list, {"a", "b"});
  EXPECT_EQ(VXAnsiStrings::JoinStrings(list, ", ", false), "a, b");
  Fill(list, {"", "a", "", "b", ""});
  // Without keepEmpty, empty items are skipped together with their separators.
  EXPECT_EQ(VXAnsiStrings::JoinStrings(list, ";", false), "a;b");
  EXPECT_EQ(VXAnsiStrings::JoinStrings(list, ";", true), ";a;;b;");
  list.Clear();
  EXPECT_EQ(VXAnsiStrings::JoinStrings(list, ", ", true), "");
}

TEST(VXAnsiStringsRoutines, SplitByCharAndSplitPath) {
  TVXAnsiStringList list;
  list.Add("stale");
  // SplitByChar clears the list and returns the count. A trailing empty piece is dropped (3, not
  // 4), but a leading one is kept.
  EXPECT_EQ(VXAnsiStrings::SplitByChar("a,,b,", ',', &list), 3);
  EXPECT_EQ(Items(list), (V{"a", "", "b"}));
  EXPECT_EQ(VXAnsiStrings::SplitByChar(",x", ',', &list), 2);
  EXPECT_EQ(Items(list), (V{"", "x"}));
  EXPECT_EQ(VXAnsiStrings::SplitByChar("", '/', &list), 0);
  EXPECT_EQ(list.Count(), 0);
  // With no list it only counts the pieces.
  EXPECT_EQ(VXAnsiStrings::SplitByChar("Firmy/2024/Styczeń", '/', nullptr), 3);

  std::vector<std::string> parts{"stale"};
  // SplitPath trims each piece, drops empty ones and replaces the vector's contents.
  VXAnsiStrings::SplitPath(" x \\ y \\\\", "\\", parts);
  EXPECT_EQ(parts, (V{"x", "y"}));
  VXAnsiStrings::SplitPath("Okno\\Szerokość", "\\", parts);
  EXPECT_EQ(parts, (V{"Okno", "Szerokość"}));
  VXAnsiStrings::SplitPath("  ", "\\", parts);
  EXPECT_TRUE(parts.empty());
}

TEST(VXAnsiStringsRoutines, AnsiIntToStrPadsToWidth) {
  EXPECT_EQ(VXAnsiStrings::AnsiIntToStr(42, 5), "   42");
  EXPECT_EQ(VXAnsiStrings::AnsiIntToStr(42, 0), "42");
  // The width is a minimum, so a longer number is never cut.
  EXPECT_EQ(VXAnsiStrings::AnsiIntToStr(12345, 3), "12345");
  EXPECT_EQ(VXAnsiStrings::AnsiIntToStr(-7, 4), "  -7");
  // The int minimum is written as -2147483647 - 1 because the literal 2147483648 is not an int.
  EXPECT_EQ(VXAnsiStrings::AnsiIntToStr(-2147483647 - 1, 0), "-2147483648");
}

TEST(VXAnsiStringsRoutines, ParseNumberRanges) {
  struct Case {
    std::string text;
    V numbers;
  };
  // Pieces are comma-separated and trimmed. A range may run downward (5-3 gives 3, 4, 5), and
  // leading zeros are dropped. A piece that is not a plain number or a two-number range is
  // skipped.
  for (const Case& c : std::vector<Case>{
           {"5-3, 7, x, 08", {"3", "4", "5", "7", "8"}},
           {"1,3-5", {"1", "3", "4", "5"}},
           {"", {}},
           {",, 2 ,", {"2"}},
           {"1-2-3, 4", {"4"}},     // "2-3" is not a number: the piece is skipped
           {"-3, 3-, 6", {"6"}},
           {" 1 - 2 ", {"1", "2"}},
           {"+1, 1e2, 9", {"9"}},
           {"2147483647", {"2147483647"}},
           {"1, 2147483648, 3", {"1"}},  // out of range ends the parsing
           {"4-4", {"4"}},
       }) {
    TVXAnsiStringList list;
    VXAnsiStrings::ParseNumberRanges(c.text, list);
    EXPECT_EQ(Items(list), c.numbers) << c.text;
  }

  TVXAnsiStringList kept;
  kept.Add("0");
  VXAnsiStrings::ParseNumberRanges("1", kept);
  EXPECT_EQ(Items(kept), (V{"0", "1"}));  // adds without clearing

  TVXAnsiStringList refusing;
  refusing.SetSorted(true);
  refusing.SetDuplicates(TDuplicates::dupError);
  // The second "1" makes the dupError list raise. Parsing stops there, so "3" is never added.
  VXAnsiStrings::ParseNumberRanges("1, 2, 1, 3", refusing);
  EXPECT_EQ(Items(refusing), (V{"1", "2"}));  // the list's error ends the parsing silently
}

TEST(VXAnsiStringsRoutines, ParseNumberRangesStopsAtItsLimitOnHugeRanges) {
  TVXAnsiStringList list;
  // The huge range is cut at MaxParsedNumbers items and parsing stops, so "5" is not added.
  VXAnsiStrings::ParseNumberRanges("1-2000000000, 5", list);
  ASSERT_EQ(list.Count(), VXAnsiStrings::MaxParsedNumbers);
  EXPECT_EQ(list[0], "1");
  EXPECT_EQ(list[list.Count() - 1], std::to_string(VXAnsiStrings::MaxParsedNumbers));

  list.Clear();
  // A downward range reaching the int maximum must yield 2147483640 through 2147483647: 8 numbers,
  // the last one 2147483647.
  VXAnsiStrings::ParseNumberRanges("2147483647-2147483640", list);
  EXPECT_EQ(list.Count(), 8);
  EXPECT_EQ(list[7], "2147483647");
}

}  // namespace
}  // namespace kv
