// GUIDs, currency, the code page 1250 codec and Polish text handling.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/Currency.h"
#include "core/Exceptions.h"
#include "core/Guid.h"
#include "core/Text.h"

namespace kv {
namespace {

TGUID G(const char* text) { return StringToGUID(text); }

TEST(Guid, TextFormRoundTripsInUpperCaseBraces) {
  const TGUID g = G("{0123abcd-4567-89ef-0a1b-2c3d4e5f6071}");
  EXPECT_EQ(GUIDToString(g), "{0123ABCD-4567-89EF-0A1B-2C3D4E5F6071}");
  EXPECT_EQ(g.D1, 0x0123ABCDu);
  EXPECT_EQ(g.D2, 0x4567);
  EXPECT_EQ(g.D4[0], 0x0A);
  EXPECT_EQ(g.D4[7], 0x71);
  // Memory order: D1 little-endian first.
  EXPECT_EQ(g.Bytes()[0], 0xCD);
  EXPECT_EQ(TGUID::FromBytes(g.Bytes().data()), g);
}

TEST(Guid, MalformedTextIsRefused) {
  for (const char* bad : {"", "0123ABCD-4567-89EF-0A1B-2C3D4E5F6071", "{0123ABCD-4567-89EF-0A1B-2C3D4E5F607}",
                          "{0123ABCD_4567-89EF-0A1B-2C3D4E5F6071}", "{0123ABCG-4567-89EF-0A1B-2C3D4E5F6071}"}) {
    EXPECT_FALSE(TryStringToGUID(bad)) << bad;
  }
  EXPECT_THROW(StringToGUID("nope"), EConvertError);
}

TEST(Guid, OrderingIsBySignedHalvesAndAntisymmetric) {
  // Bytes 7 and 15 are the top bytes of the halves: 0x80 there makes a half negative.
  TGUID negative{}, positive{}, small{};
  negative.D4[7] = 0x80;  // byte 15: second half negative
  positive.D1 = 1;
  small.D4[7] = 1;        // second half 2^56
  TGUID firstNegative{};
  firstNegative.D3 = 0x8000;  // byte 7 = 0x80: first half negative
  EXPECT_EQ(GuidCompare(positive, GUID_NULL), 1);
  EXPECT_EQ(GuidCompare(firstNegative, GUID_NULL), -1);
  EXPECT_EQ(GuidCompare(negative, GUID_NULL), -1);
  EXPECT_EQ(GuidCompare(small, positive), -1);  // first halves decide first
  std::vector<TGUID> all = {negative, positive, small, firstNegative, GUID_NULL};
  for (int i = 0; i < 20; ++i) all.push_back(NewGuid());
  for (const TGUID& a : all)
    for (const TGUID& b : all) EXPECT_EQ(GuidCompare(a, b), -GuidCompare(b, a));
}

TEST(Guid, NewGuidsAreVersion4AndDistinct) {
  std::unordered_set<TGUID> seen;
  for (int i = 0; i < 1000; ++i) {
    const TGUID g = NewGuid();
    EXPECT_EQ(g.D3 >> 12, 4);
    EXPECT_FALSE(g.IsEmpty());
    EXPECT_TRUE(seen.insert(g).second);
  }
  std::set<TGUID, GuidLess> sorted(seen.begin(), seen.end());
  EXPECT_EQ(sorted.size(), seen.size());
}

TEST(Currency, HoldsTenThousandthsAndRoundsHalvesToEven) {
  EXPECT_EQ(Currency::FromDouble(12.34).Value, 123400);
  EXPECT_EQ(Currency::FromDouble(0.00005).Value, 0);   // half -> even (0)
  EXPECT_EQ(Currency::FromDouble(0.00025).Value, 2);   // half -> even (2)
  EXPECT_EQ(Currency::FromDouble(0.00035).Value, 4);   // half -> even (4)
  EXPECT_EQ(Currency::FromDouble(-1.5).Value, -15000);
  EXPECT_DOUBLE_EQ(Currency::FromScaled(-12345).ToDouble(), -1.2345);
  EXPECT_EQ((Currency::FromInt(2) + Currency::FromScaled(5)).Value, 20005);
  EXPECT_LT(Currency::FromInt(-1), Currency());
}

TEST(Text, PolishLettersRoundTripThroughCodePage1250) {
  const std::string polish = "ąćęłńóśźż ĄĆĘŁŃÓŚŹŻ";
  const std::string ansi = Utf8ToAnsi(polish);
  EXPECT_EQ(ansi.size(), Utf8Length(polish));
  EXPECT_EQ(static_cast<unsigned char>(ansi[0]), 0xB9);   // ą
  EXPECT_EQ(static_cast<unsigned char>(ansi[10]), 0xA5);  // Ą
  EXPECT_EQ(AnsiToUtf8(ansi), polish);
  // Every byte decodes and encodes back to itself.
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
}

TEST(Text, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToAnsi("a€b"), "a\x80" "b");
  EXPECT_EQ(Utf8ToAnsi("日本"), "??");
  EXPECT_EQ(Utf8ToAnsi("x\xC3"), "x?");  // truncated sequence
  EXPECT_EQ(NormalizeAnsi("Zażółć 日"), "Zażółć ?");
}

TEST(Text, LengthsAndSlicesCountCharacters) {
  EXPECT_EQ(Utf8Length("Łódź"), 4u);
  EXPECT_EQ(Utf8Copy("Łódź", 1, 2), "ód");
  EXPECT_EQ(Utf8Copy("Łódź", 3), "ź");
  EXPECT_EQ(Utf8Copy("Łódź", 9), "");
}

TEST(Text, PolishCaseMappingAndCollation) {
  EXPECT_EQ(AnsiUpperCase("zażółć gęślą jaźń"), "ZAŻÓŁĆ GĘŚLĄ JAŹŃ");
  EXPECT_EQ(AnsiLowerCase("ŁÓDŹ"), "łódź");
  EXPECT_NE(AnsiCompareStr("abc", "ABC"), 0);
  EXPECT_EQ(AnsiCompareText("abc", "ABC"), 0);
  EXPECT_TRUE(AnsiSameText("Żółw", "żÓŁW"));
  // Polish alphabet order: a < ą < b, l < ł < m, z < ź < ż.
  EXPECT_LT(AnsiCompareStr("a", "ą"), 0);
  EXPECT_LT(AnsiCompareStr("ą", "b"), 0);
  EXPECT_LT(AnsiCompareStr("łza", "mama"), 0);
  EXPECT_LT(AnsiCompareStr("lis", "łza"), 0);
  EXPECT_LT(AnsiCompareStr("źle", "żaba"), 0);
  EXPECT_LT(CompareStr("B", "a"), 0);  // ordinal
}

// Sorting compares the sort keys in place of the collator: every pair of texts must order alike both ways,
// equal keys exactly where the collator finds the texts equal (a sort then leaves equal texts alike).
TEST(Text, SortKeysOrderAsTheCollatorComparesTexts) {
  const std::string texts[] = {
      "", " ", "a", "A", "ą", "Ą", "b", "abc", "ABC", "Abc", "łza", "Łza", "lis", "mama", "źle", "żaba", "Żaba",
      "Łódź", "łódź", "LODZ", "Lodz", "ćma", "Ćwik", "cwik", "Ślęzak", "Slezak", "śnieg", "Ósemka", "osemka",
      "Kowal", "Kowalski", "Kowalska", "sp. z o.o.", "sp z oo", "S.A.", "SA", "12", "2", "Faktura 10/2011",
      "Faktura 9/2011", "e\xCC\x81", "\xC3\xA9", "ß", "ss", "Wiśniewska Ąbek 7", "Wiśniewska Ąbek 7 ",
  };
  for (const bool ignoreCase : {false, true}) {
    std::vector<std::string> keys;
    for (const std::string& text : texts) {
      std::string key = "x";  // a key is appended
      ASSERT_TRUE(AppendAnsiSortKey(text, ignoreCase, key)) << text;
      keys.push_back(key.substr(1));
      std::string again;
      ASSERT_TRUE(AppendAnsiSortKey(text, ignoreCase, again));  // the second time from the thread's keys
      EXPECT_EQ(again, keys.back()) << text;
    }
    for (size_t i = 0; i < std::size(texts); ++i)
      for (size_t j = 0; j < std::size(texts); ++j) {
        const int byKeys = keys[i].compare(keys[j]);
        const int sign = byKeys < 0 ? -1 : (byKeys > 0 ? 1 : 0);
        const int byCollator = ignoreCase ? AnsiCompareText(texts[i], texts[j]) : AnsiCompareStr(texts[i], texts[j]);
        EXPECT_EQ(sign, byCollator) << texts[i] << " / " << texts[j] << (ignoreCase ? " ignoring case" : "");
      }
  }
  // A text that is not UTF-8 has no key, and the keys are left as they were.
  std::string keys = "abc";
  EXPECT_FALSE(AppendAnsiSortKey("Ł\xC5", false, keys));
  EXPECT_FALSE(AppendAnsiSortKey("\xFF\xFE", true, keys));
  EXPECT_EQ(keys, "abc");
}

TEST(Text, TrimAndAsciiHelpers) {
  EXPECT_EQ(Trim(" \t x y \r\n"), "x y");
  EXPECT_EQ(UpperCaseAscii("ab-ą"), "AB-ą");
  EXPECT_TRUE(SameTextAscii("True", "tRUE"));
  EXPECT_FALSE(SameTextAscii("True", "Tru"));
}

// A text is ASCII when no byte has its high bit, wherever that byte stands (the whole words and the tail).
TEST(Text, IsAsciiFindsAHighByteWhereverItStands) {
  EXPECT_TRUE(IsAscii(""));
  EXPECT_TRUE(IsAscii(std::string(1, '\0')));
  const std::string plain = "Kwota brutto do zapłaty";  // one Polish letter: two bytes above 0x7F
  EXPECT_FALSE(IsAscii(plain));
  for (size_t length = 1; length <= 27; ++length) {
    const std::string ascii(length, '\x7F');
    EXPECT_TRUE(IsAscii(ascii)) << length;
    for (size_t at = 0; at < length; ++at) {
      std::string high = ascii;
      high[at] = '\x80';
      EXPECT_FALSE(IsAscii(high)) << length << " " << at;
      EXPECT_TRUE(IsAscii(std::string_view(high).substr(at + 1))) << length << " " << at;
    }
  }
}

}  // namespace
}  // namespace kv
