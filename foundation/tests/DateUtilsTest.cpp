// Calendar arithmetic on TDateTime: encoding and decoding over the whole range, the class library's
// conventions for values before 1899-12-30 and for millisecond rounding, month steps.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "core/DateUtils.h"
#include "core/Exceptions.h"

namespace kv {
namespace {

// Year, month and day, filled by DecodeDate in Ymd and also used as an input triple in the tables
// below.
struct TYmd {
  int Y, M, D;
};

// Decodes the date part of v into a TYmd; for a value outside year 1 to 9999, or NaN or infinity,
// all three fields come back 0.
TYmd Ymd(TDateTime v) {
  TYmd r;
  DecodeDate(v, r.Y, r.M, r.D);
  return r;
}

// Value counts days from 1899-12-30, which is 0. DayOfWeek runs 1 to 7 with 1 as Sunday:
// 1970-01-01, a Thursday, gives 5.
TEST(DateUtils, KnownDaysAndTheirNumbers) {
  struct Case {
    int y, m, d;
    double value;
    int dayOfWeek;
  } cases[] = {
      {1899, 12, 30, 0, 7},    {1899, 12, 29, -1, 6}, {1900, 1, 1, 2, 2},         {2000, 2, 29, 36585, 3},
      {2024, 2, 29, 45351, 5}, {1, 1, 1, -693593, 2}, {9999, 12, 31, 2958465, 6}, {1970, 1, 1, 25569, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.value) << c.y << "-" << c.m << "-" << c.d;
    const TYmd back = Ymd(c.value);
    EXPECT_EQ(back.Y, c.y);
    EXPECT_EQ(back.M, c.m);
    EXPECT_EQ(back.D, c.d);
    // Adds 18:00 to each date, away from zero, because a time before 1899-12-30 is stored as a
    // negative fraction. For example, -1 becomes -1.75, which is still 1899-12-29 and gives 6. The
    // weekday must not change with the time.
    EXPECT_EQ(DayOfWeek(c.value >= 0 ? c.value + 0.75 : c.value - 0.75), c.dayOfWeek) << c.value;
  }
}

// Starts one day after 0001-01-01, which seeds prev. Each following day must be the next day, the
// 1st after a month's last day, or January 1st after December 31st. Encoding it again must give d
// back.
TEST(DateUtils, EveryDayFromYearOneToYear9999FollowsTheCalendar) {
  TYmd prev = Ymd(EncodeDate(1, 1, 1));
  for (double d = -693592; d <= 2958465; ++d) {
    const TYmd cur = Ymd(d);
    const bool nextDay = cur.Y == prev.Y && cur.M == prev.M && cur.D == prev.D + 1;
    const bool nextMonth =
        cur.Y == prev.Y && cur.M == prev.M + 1 && cur.D == 1 && prev.D == DaysInAMonth(prev.Y, prev.M);
    const bool nextYear = cur.Y == prev.Y + 1 && cur.M == 1 && cur.D == 1 && prev.M == 12 && prev.D == 31;
    // ASSERT stops at the first break, so one bad conversion does not flood the output over
    // millions of days.
    ASSERT_TRUE(nextDay || nextMonth || nextYear) << d;
    ASSERT_EQ(EncodeDate(cur.Y, cur.M, cur.D), d);
    prev = cur;
  }
}

TEST(DateUtils, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_EQ(DaysInAMonth(2024, 2), 29);
  EXPECT_EQ(DaysInAMonth(2023, 2), 28);
  EXPECT_EQ(DaysInAMonth(2023, 4), 30);
  EXPECT_EQ(DaysInAMonth(2023, 12), 31);
  // A month out of range gives 0 instead of raising.
  EXPECT_EQ(DaysInAMonth(2023, 13), 0);
}

TEST(DateUtils, ImpossibleDatesAndTimesRaise) {
  for (auto [y, m, d] : {TYmd{2023, 2, 29}, TYmd{2024, 13, 1}, TYmd{2024, 0, 1}, TYmd{2024, 1, 0}, TYmd{0, 1, 1},
                         TYmd{10000, 1, 1}, TYmd{2024, 4, 31}}) {
    EXPECT_FALSE(IsValidDate(y, m, d));
    // Seeded with 123, so that a failing TryEncodeDate shows it leaves the output untouched.
    TDateTime out = 123;
    EXPECT_FALSE(TryEncodeDate(y, m, d, out));
    EXPECT_EQ(out, 123);
    try {
      EncodeDate(y, m, d);
      ADD_FAILURE() << y << "-" << m << "-" << d;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "Invalid argument to date encode");
    }
  }
  TDateTime out;
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, out));
  EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, out));
  EXPECT_FALSE(TryEncodeTime(0, 0, 60, 0, out));
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, out));
  EXPECT_FALSE(TryEncodeTime(-1, 0, 0, 0, out));
  try {
    EncodeTime(25, 0, 0, 0);
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Invalid argument to time encode");
  }
}

TEST(DateUtils, TimesDecodeToWholeMilliseconds) {
  int h, n, s, ms;
  DecodeTime(EncodeTime(23, 59, 59, 999), h, n, s, ms);
  EXPECT_EQ((std::array{h, n, s, ms}), (std::array{23, 59, 59, 999}));
  DecodeTime(45351 + EncodeTime(12, 34, 56, 789), h, n, s, ms);
  EXPECT_EQ((std::array{h, n, s, ms}), (std::array{12, 34, 56, 789}));
  // Less than half a millisecond before midnight is already the next day, date and time alike.
  const TDateTime almost = 45351 + 0.9999999999;
  DecodeTime(almost, h, n, s, ms);
  EXPECT_EQ((std::array{h, n, s, ms}), (std::array{0, 0, 0, 0}));
  EXPECT_EQ(Ymd(almost).D, 1);
  EXPECT_EQ(DayOfWeek(almost), 6);
  // Far from 1899 the millisecond is still exact: the product is taken in extended precision.
  DecodeTime(1461061.161719751, h, n, s, ms);
  EXPECT_EQ((std::array{h, n, s, ms}), (std::array{3, 52, 52, 586}));
}

TEST(DateUtils, ValuesBefore1899KeepAPositiveTimeOfDay) {
  int h, n, s, ms;
  // DateOf drops the fraction toward zero and TimeOf keeps the signed rest. DecodeTime reads the
  // size of the rest, so 0.25 of a day is 06:00.
  EXPECT_EQ(DateOf(-1.25), -1);
  EXPECT_EQ(TimeOf(-1.25), -0.25);
  EXPECT_EQ(Ymd(-1.25).D, 29);
  DecodeTime(-1.25, h, n, s, ms);
  EXPECT_EQ(h, 6);
  EXPECT_EQ(DayOfWeek(-1.25), 6);
  // -0.25 is a time of the day 0 itself.
  EXPECT_EQ(Ymd(-0.25).D, 30);
  DecodeTime(-0.25, h, n, s, ms);
  EXPECT_EQ(h, 6);
  EXPECT_EQ(DateOf(45351.75), 45351);
  EXPECT_EQ(TimeOf(45351.75), 0.75);
}

// Each value lies below day -693593, beyond 9999-12-31, or is not finite. Decoding yields zeros,
// yet DayOfWeek still stays within 1 to 7.
TEST(DateUtils, NoDateBeforeYearOneOrBeyondTheRange) {
  for (double v :
       {-693594.0, -1e9, 1e300, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    const TYmd r = Ymd(v);
    EXPECT_EQ(r.Y, 0) << v;
    EXPECT_EQ(r.M, 0);
    EXPECT_EQ(r.D, 0);
    const int w = DayOfWeek(v);
    EXPECT_TRUE(w >= 1 && w <= 7);
  }
  EXPECT_EQ(YearOf(45351.5), 2024);
  EXPECT_EQ(MonthOf(45351.5), 2);
  EXPECT_EQ(DayOf(45351.5), 29);
}

// The day is clipped to the length of the target month. For example, 2024-05-31 plus 25 months
// lands in 2026-06, which has 30 days. A step may cross 1899-12-30, where the values change sign.
TEST(DateUtils, IncMonthClipsTheDayAndKeepsTheTime) {
  struct Case {
    TYmd from;
    int months;
    TYmd to;
  } cases[] = {
      {{2024, 1, 31}, 1, {2024, 2, 29}},  {{2023, 1, 31}, 1, {2023, 2, 28}},   {{2024, 3, 31}, -13, {2023, 2, 28}},
      {{2024, 12, 15}, 1, {2025, 1, 15}}, {{2024, 1, 15}, -1, {2023, 12, 15}}, {{2024, 5, 31}, 0, {2024, 5, 31}},
      {{2024, 5, 31}, 25, {2026, 6, 30}}, {{2024, 5, 31}, -24, {2022, 5, 31}}, {{1899, 12, 29}, 1, {1900, 1, 29}},
  };
  for (const auto& c : cases) {
    const TDateTime result = IncMonth(EncodeDate(c.from.Y, c.from.M, c.from.D), c.months);
    EXPECT_EQ(result, EncodeDate(c.to.Y, c.to.M, c.to.D)) << c.from.Y << "-" << c.from.M << "-" << c.from.D;
  }
  const TDateTime noon = EncodeDate(2024, 1, 31) + 0.5;
  EXPECT_EQ(IncMonth(noon, 1), EncodeDate(2024, 2, 29) + 0.5);
  // The result lies before 1899-12-30, so its time is subtracted from the new day.
  EXPECT_EQ(IncMonth(-1.25, -1), EncodeDate(1899, 11, 29) - 0.25);  // 06:00 on the new day as well
  // A step past 9999-12 or before 0001-01 raises instead of clipping.
  EXPECT_THROW(IncMonth(EncodeDate(9999, 12, 1), 1), EConvertError);
  EXPECT_THROW(IncMonth(EncodeDate(1, 1, 1), -1), EConvertError);
}

TEST(DateUtils, StartAndEndOfTheMonth) {
  const TDateTime v = EncodeDate(2024, 2, 10) + 0.3;
  EXPECT_EQ(StartOfTheMonth(v), EncodeDate(2024, 2, 1));
  // The end of the month is its last day at 23:59:59.999.
  EXPECT_EQ(EndOfTheMonth(v), EncodeDate(2024, 2, 29) + EncodeTime(23, 59, 59, 999));
  int h, n, s, ms;
  // The month lies before 1899-12-30. Its end must still decode as the 30th at 23:59:59.999, so
  // the time is kept on the negative side.
  DecodeTime(EndOfTheMonth(EncodeDate(1899, 11, 5)), h, n, s, ms);
  EXPECT_EQ(Ymd(EndOfTheMonth(EncodeDate(1899, 11, 5))).D, 30);
  EXPECT_EQ((std::array{h, n, s, ms}), (std::array{23, 59, 59, 999}));
}

}  // namespace
}  // namespace kv
