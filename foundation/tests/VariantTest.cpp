// Variant kinds, conversions, errors and comparison.
#include <gtest/gtest.h>

#include "core/Exceptions.h"
#include "core/Variant.h"

namespace kv {
namespace {

// Each case pairs a variant made by one constructor or factory with the numeric type code that
// VType must report; on a mismatch TypeName of the expected code is printed so the failing kind
// can be identified.
TEST(Variant, KindsKeepTheirOleCodes) {
  struct Case {
    Variant v;
    TVarType type;
  } cases[] = {
      {Variant(), 0},          {Variant::Null(), 1},        {Variant(int16_t(1)), 2},
      {Variant(1), 3},         {Variant(1.0f), 4},          {Variant(1.5), 5},
      {Variant(Currency::FromInt(1)), 6}, {Variant::Date(1), 7}, {Variant(true), 11},
      {Variant(int8_t(1)), 16}, {Variant(uint8_t(1)), 17},  {Variant(uint16_t(1)), 18},
      {Variant(uint32_t(1)), 19}, {Variant(int64_t(1)), 20}, {Variant(uint64_t(1)), 21},
      {Variant::AnsiString("a"), 256}, {Variant("a"), 258},
  };
  for (const auto& c : cases) EXPECT_EQ(c.v.VType(), c.type) << Variant::TypeName(c.type);
  // An array built from a list of values reports the array flag combined with the variant element
  // code, not the code of its first element.
  EXPECT_EQ(Variant::Array({1, 2}).VType(), varArray | varVariant);
}

// Text is read with a comma as the decimal separator, midway values round to the even integer for
// both doubles and currency, true converts to -1, and currency is scaled by 10000, so
// FromScaled(12345) prints as "1,2345" and 12.345 becomes 123450.
TEST(Variant, ConvertsBetweenKindsWithTheProgramFormats) {
  EXPECT_EQ(Variant("42").AsInteger(), 42);
  EXPECT_EQ(Variant("2,5").AsDouble(), 2.5);
  EXPECT_EQ(Variant(2.5).AsInteger(), 2);   // halves to even
  EXPECT_EQ(Variant(3.5).AsInteger(), 4);
  EXPECT_EQ(Variant(true).AsInteger(), -1);
  EXPECT_EQ(Variant().AsInteger(), 0);
  EXPECT_EQ(Variant(1.5).AsString(), "1,5");
  EXPECT_EQ(Variant(Currency::FromScaled(12345)).AsString(), "1,2345");
  EXPECT_EQ(Variant(Currency::FromScaled(25000)).AsInteger(), 2);  // 2.5 -> 2
  EXPECT_EQ(Variant(Currency::FromScaled(35000)).AsInteger(), 4);
  EXPECT_EQ(Variant(Currency::FromScaled(-25000)).AsInteger(), -2);
  EXPECT_EQ(Variant(12.345).AsCurrency().Value, 123450);
  EXPECT_EQ(Variant(true).AsString(), "True");
  EXPECT_TRUE(Variant("true").AsBoolean());
  EXPECT_FALSE(Variant("0").AsBoolean());
  EXPECT_TRUE(Variant(7).AsBoolean());
  // A date text converts to a day count, and a date variant of that same count prints back as that
  // text, so the two conversions round-trip.
  EXPECT_EQ(Variant("2024-02-29").AsDateTime(), 45351.0);
  EXPECT_EQ(Variant::Date(45351.0).AsString(), "2024-02-29");
  EXPECT_EQ(VarToStr(Variant::Null()), "");
  EXPECT_EQ(Variant::AnsiString("żółw").AsString(), "żółw");
}

// FAIL is reached only when the conversion does not throw; the message names the source kind and
// the target kind, each in parentheses.
TEST(Variant, ImpossibleConversionsRaiseTheCastError) {
  try {
    Variant::Null().AsInteger();
    FAIL();
  } catch (const EVariantTypeCastError& e) {
    EXPECT_STREQ(e.what(), "Could not convert variant of type (Null) into type (Integer)");
  }
  try {
    Variant("abc").AsDouble();
    FAIL();
  } catch (const EVariantTypeCastError& e) {
    EXPECT_STREQ(e.what(), "Could not convert variant of type (UnicodeString) into type (Double)");
  }
  EXPECT_THROW(Variant("x").AsBoolean(), EVariantTypeCastError);
  // A double far outside the integer range is only required to raise the broader EVariantError,
  // not necessarily the cast error.
  EXPECT_THROW(Variant(1e300).AsInteger(), EVariantError);
  EXPECT_THROW(Variant::Array({}).AsString(), EVariantTypeCastError);
}

// Equality compares numbers by value across integer and floating kinds, but a number never equals
// its text form, and Null differs from an empty variant.
TEST(Variant, EqualityAndComparison) {
  EXPECT_EQ(Variant(1), Variant(int64_t(1)));
  EXPECT_EQ(Variant(1), Variant(1.0));
  EXPECT_FALSE(Variant(1) == Variant("1"));
  EXPECT_EQ(Variant("a"), Variant::AnsiString("a"));
  EXPECT_EQ(Variant::Null(), Variant::Null());
  EXPECT_FALSE(Variant::Null() == Variant());

  // VarCompare yields -1, 0 or 1; an empty variant sorts before any number, and text compared with
  // a number is read as a number, so "10" ranks above 9.
  EXPECT_EQ(VarCompare(Variant(), Variant(-5)), -1);     // nothing sorts first
  EXPECT_EQ(VarCompare(Variant(2), Variant(10)), -1);
  EXPECT_EQ(VarCompare(Variant(2.5), Variant(2)), 1);
  EXPECT_EQ(VarCompare(Variant("10"), Variant(9)), 1);   // text read as a number
  EXPECT_EQ(VarCompare(Variant("ą"), Variant("b")), -1); // Polish collation
  EXPECT_EQ(VarCompare(Variant(Currency::FromInt(3)), Variant(Currency::FromInt(3))), 0);
  // VarCompareValue reports text that cannot be read as a number as simply not equal, instead of
  // raising an error.
  EXPECT_EQ(VarCompareValue(Variant("x"), Variant(1)), TVariantRelationship::vrNotEqual);
}

// A copy shares its item storage with the original until MutableItems is called, which detaches b
// so that a keeps only its two items.
TEST(Variant, ArraysShareUntilChanged) {
  Variant a = Variant::Array({1, "two"});
  Variant b = a;
  b.MutableItems().push_back(3.0);
  EXPECT_EQ(a.Items().size(), 2u);
  EXPECT_EQ(b.Items().size(), 3u);
  EXPECT_EQ(b.Items()[1].AsString(), "two");
}

}  // namespace
}  // namespace kv
