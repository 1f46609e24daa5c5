// NIP, PESEL and REGON records: check digits, separators, PESEL century decoding and birth dates,
// and the conversion error of a non-digit. Test numbers are built here from their check-digit rules.
#include <gtest/gtest.h>

#include <string>

#include "core/DateUtils.h"
#include "core/Exceptions.h"
#include "vx/NIP.h"
#include "vx/PESEL.h"
#include "vx/REGON.h"

namespace kv {
namespace {

int WeightedSum(const std::string& digits, std::initializer_list<int> weights) {
  int sum = 0;
  size_t i = 0;
  for (int w : weights) sum += w * (digits[i++] - '0');
  return sum;
}

// The ten leading digits followed by their check digit.
std::string Pesel(const std::string& first10) {
  int s = WeightedSum(first10, {1, 3, 7, 9, 1, 3, 7, 9, 1, 3});
  return first10 + std::to_string((10 - s % 10) % 10);
}

int NipRemainder(const std::string& first9) { return WeightedSum(first9, {6, 5, 7, 2, 3, 4, 5, 6, 7}) % 11; }

std::string Regon9(const std::string& first8) {
  int r = WeightedSum(first8, {8, 9, 2, 3, 4, 5, 6, 7}) % 11;
  return first8 + std::to_string(r == 10 ? 0 : r);
}

std::string Regon14(const std::string& first13) {
  int r = WeightedSum(first13, {2, 4, 8, 5, 0, 9, 7, 3, 6, 1, 2, 4, 8}) % 11;
  return first13 + std::to_string(r == 10 ? 0 : r);
}

// Every number with one digit changed.
template <typename F>
void ForEachOneDigitChange(const std::string& number, F f) {
  for (size_t i = 0; i < number.size(); ++i)
    for (char c = '0'; c <= '9'; ++c)
      if (c != number[i]) {
        std::string changed = number;
        changed[i] = c;
        f(changed);
      }
}

// ---- NIP ----

TEST(IdentifiersTest, NipIsReadWithoutSeparators) {
  ASSERT_EQ(NipRemainder("123456321"), 8);
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"1234563218", true},      {"123-456-32-18", true}, {"123 456 32 18", true}, {"12-34-56-32-18", true},
      {" 123-45-63-218 ", true}, {"1234563217", false},   {"123456321", false},    {"12345632180", false},
      {"", false},
  };
  for (const Case& c : cases) {
    TNIP nip;
    nip.SetNIPStr(c.text);
    EXPECT_EQ(nip.FIsValid, c.valid) << c.text;
  }
  TNIP nip;
  nip.SetNIPStr("123-456-32 18");
  EXPECT_EQ(nip.FNIPStr, "1234563218");
  EXPECT_EQ(nip.FNIP, (std::array<int, 10>{1, 2, 3, 4, 5, 6, 3, 2, 1, 8}));
}

TEST(IdentifiersTest, NipWithRemainderTenIsNeverValid) {
  const std::string first9 = "000000003";
  ASSERT_EQ(NipRemainder(first9), 10);
  for (char last = '0'; last <= '9'; ++last) {
    TNIP nip;
    nip.SetNIPStr(first9 + last);
    EXPECT_FALSE(nip.FIsValid) << last;
  }
}

TEST(IdentifiersTest, NipOneDigitChangeIsInvalid) {
  // Weights 6 5 7 2 3 4 5 6 7 and the check digit are all prime to 11, so one changed digit always shows.
  ForEachOneDigitChange("1234563218", [](const std::string& changed) {
    TNIP nip;
    nip.SetNIPStr(changed);
    EXPECT_FALSE(nip.FIsValid) << changed;
  });
}

TEST(IdentifiersTest, NipNonDigitRaisesAndKeepsValidity) {
  TNIP nip;
  nip.SetNIPStr("1234563218");
  ASSERT_TRUE(nip.FIsValid);
  try {
    nip.SetNIPStr("98765A3218");
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'A' is not a valid integer value");
  }
  EXPECT_TRUE(nip.FIsValid);
  // The digits before the bad one were taken, those from it on are the old ones.
  EXPECT_EQ(nip.FNIP[0], 9);
  EXPECT_EQ(nip.FNIP[4], 5);
  EXPECT_EQ(nip.FNIP[5], 6);

  // A Polish letter counts as one character of the ten and is named whole.
  try {
    nip.SetNIPStr("12345632ą8");
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'ą' is not a valid integer value");
  }
  // A text of another length is not read at all.
  nip.SetNIPStr("12345A");
  EXPECT_FALSE(nip.FIsValid);
}

// ---- PESEL ----

TEST(IdentifiersTest, PeselDecodesAllFiveCenturies) {
  struct Case {
    const char* first10;
    int year, month, day;
  } cases[] = {
      {"8583151234", 1885, 3, 15},  {"8592311234", 1885, 12, 31}, {"7512311234", 1975, 12, 31},
      {"0001010000", 1900, 1, 1},   {"0227080362", 2002, 7, 8},   {"9932300000", 2099, 12, 30},
      {"1045304321", 2110, 5, 30},  {"9952315678", 2199, 12, 31}, {"0062282345", 2200, 2, 28},
      {"0571014567", 2205, 11, 1},
  };
  for (const Case& c : cases) {
    TPESEL p;
    p.SetPESELStr(Pesel(c.first10));
    EXPECT_TRUE(p.FIsValid) << c.first10;
    EXPECT_EQ(p.GetYear(), c.year) << c.first10;
    EXPECT_EQ(p.GetMonth(), c.month) << c.first10;
    EXPECT_EQ(p.GetDay(), c.day) << c.first10;
    EXPECT_EQ(p.BirthDate(), EncodeDate(c.year, c.month, c.day)) << c.first10;
  }
}

TEST(IdentifiersTest, PeselChecksMonthAndDay) {
  struct Case {
    const char* first10;
    bool valid;
  } cases[] = {
      {"0022291234", true},   // 2000-02-29: divisible by 400
      {"0422291234", true},   // 2004-02-29
      {"0322291234", false},  // 2003 is no leap year
      {"0002291234", false},  // 1900 is no leap year
      {"0062291234", false},  // 2200 neither
      {"9682291234", true},   // 1896-02-29
      {"0422301234", false},  // February 30th
      {"7504301234", true},   {"7504311234", false},  // April has 30 days
      {"7501311234", true},   {"7501321234", false},  {"7501001234", false},  // day 00
      {"7500101234", false},  {"7513101234", false},  // month 00 and 13
      {"7533101234", false},  {"7593101234", false},  {"7573101234", false},  // month 13 of other centuries
      {"7580101234", false},  {"7520101234", false},  // month 00 of other centuries
  };
  for (const Case& c : cases) {
    TPESEL p;
    p.SetPESELStr(Pesel(c.first10));
    EXPECT_EQ(p.FIsValid, c.valid) << c.first10;
  }
}

TEST(IdentifiersTest, PeselOneDigitChangeIsInvalid) {
  const std::string valid = Pesel("0227080362");
  TPESEL p;
  p.SetPESELStr(valid);
  ASSERT_TRUE(p.FIsValid);
  ForEachOneDigitChange(valid, [](const std::string& changed) {
    TPESEL q;
    q.SetPESELStr(changed);
    EXPECT_FALSE(q.FIsValid) << changed;
  });
}

TEST(IdentifiersTest, PeselBirthDateOfImpossibleDateRaises) {
  TPESEL p;
  p.SetPESELStr(Pesel("7513101234"));  // month 13
  EXPECT_THROW(p.BirthDate(), EConvertError);
  p.SetPESELStr(Pesel("0322291234"));  // 2003-02-29: bad date, right check digit
  EXPECT_FALSE(p.FIsValid);
  EXPECT_THROW(p.BirthDate(), EConvertError);
  TPESEL empty;
  EXPECT_THROW(empty.BirthDate(), EConvertError);
}

TEST(IdentifiersTest, PeselLengthAndNonDigit) {
  TPESEL p;
  const std::string valid = Pesel("0227080362");
  p.SetPESELStr(valid);
  ASSERT_TRUE(p.FIsValid);
  const auto digits = p.FPESEL;

  p.SetPESELStr(valid.substr(0, 10));
  EXPECT_FALSE(p.FIsValid);
  EXPECT_EQ(p.FPESELStr, valid.substr(0, 10));
  EXPECT_EQ(p.FPESEL, digits);  // not read
  p.SetPESELStr(valid + "0");
  EXPECT_FALSE(p.FIsValid);

  p.SetPESELStr(valid);
  try {
    p.SetPESELStr("9912 112345");
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "' ' is not a valid integer value");
  }
  EXPECT_TRUE(p.FIsValid);
  EXPECT_EQ(p.FPESEL[0], 9);
  EXPECT_EQ(p.FPESEL[3], 2);
  EXPECT_EQ(p.FPESEL[4], digits[4]);
  EXPECT_THROW(p.SetPESELStr("-0227080362"), EConvertError);
}

// ---- REGON ----

TEST(IdentifiersTest, RegonNineAndFourteenDigits) {
  const std::string r9 = Regon9("12345678");
  ASSERT_EQ(r9, "123456785");
  const std::string r14 = Regon14(r9 + "0002");
  // First nine failing their own check, the fourteenth digit right for the thirteen before it.
  const std::string bad9 = Regon14("123456784" "0002");
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {r9, true},
      {"123456784", false},
      {Regon9("00000003"), true},  // remainder 10 counts as check digit 0
      {"000000031", false},
      {r14, true},
      {r14.substr(0, 13) + char('0' + (r14[13] - '0' + 1) % 10), false},
      {bad9, false},
      {r9 + "0", false},  // 10 digits
      {"12345678", false},
      {"", false},
  };
  for (const Case& c : cases) {
    TREGON r;
    r.SetREGONStr(c.text);
    EXPECT_EQ(r.FIsValid, c.valid) << c.text;
  }
  ASSERT_EQ(Regon9("00000003"), "000000030");

  TREGON r;
  r.SetREGONStr(r14);
  EXPECT_EQ(r.FRegonLength, 14);
  EXPECT_TRUE(r.IsChecksum9Valid());
  EXPECT_TRUE(r.IsChecksum14Valid());
  r.SetREGONStr(bad9);
  EXPECT_FALSE(r.IsChecksum9Valid());
  EXPECT_TRUE(r.IsChecksum14Valid());
}

TEST(IdentifiersTest, RegonOneDigitChangeIsInvalid) {
  // With a check digit other than 0 no changed digit can pass (remainder 10 would need a check digit 0).
  for (const std::string& number : {Regon9("12345678"), Regon14(Regon9("12345678") + "0002")}) {
    ASSERT_NE(number.back(), '0');
    ForEachOneDigitChange(number, [](const std::string& changed) {
      TREGON r;
      r.SetREGONStr(changed);
      EXPECT_FALSE(r.FIsValid) << changed;
    });
  }
}

TEST(IdentifiersTest, RegonNonDigitRaises) {
  TREGON r;
  r.SetREGONStr("1234567850x01");  // 13 characters: not read
  EXPECT_FALSE(r.FIsValid);
  r.SetREGONStr("123456785");
  ASSERT_TRUE(r.FIsValid);
  try {
    r.SetREGONStr("12345678500x01");
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'x' is not a valid integer value");
  }
  EXPECT_TRUE(r.FIsValid);
}

}  // namespace
}  // namespace kv

