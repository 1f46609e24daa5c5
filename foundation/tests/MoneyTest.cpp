// Exact money arithmetic: shares, percentages and quotients of amounts rounded half away from zero in
// integers, from a grosz up to 10^9 zł.
#include <gtest/gtest.h>

#include <limits>

#include "core/Exceptions.h"
#include "core/Money.h"

namespace kv {
namespace {

Currency C(int64_t scaled) { return Currency::FromScaled(scaled); }

// Half-grosz products: a floating product lands a hair below the half and loses the grosz.
TEST(Money, PercentRoundsHalvesAwayFromZero) {
  struct TCase {
    double Amount, Percent;
    int Places;
    double Expected;
  } cases[] = {
      {8193.80, 87.5, 2, 7169.58},   // 7169.575
      {8193.80, 12.5, 2, 1024.23},   // 1024.225
      {8192.38, 75, 2, 6144.29},     // 6144.285
      {8192.38, 25, 2, 2048.10},     // 2048.095
      {65536.18, 25, 2, 16384.05},   // 16384.045
      {0.50, 33, 2, 0.17},           // 0.165
      {0.50, 67, 2, 0.34},           // 0.335
      {-0.50, 33, 2, -0.17},         // halves away from zero in both signs
      {-8193.80, 87.5, 2, -7169.58},
      {132302.80, 8.75, 2, 11576.50},  // 11576.495
      {136290.80, 8.75, 2, 11925.45},  // 11925.445
      {1000000000.04, 87.5, 2, 875000000.04},   // 875000000.035
      {1000000000.04, 12.5, 2, 125000000.01},   // 125000000.005
      {999999999.99, 50, 2, 500000000.00},      // 499999999.995
      {999999999.99, 9.76, 2, 97600000.00},     // 97599999.999024
      {2.5, 100, 0, 3},
      {-2.5, 100, 0, -3},
      {0.00005, 100, 4, 0.0001},
      {1234.5678, 0, 2, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Amount << " x " << c.Percent << " %");
    EXPECT_EQ(Money::Percent(c.Amount, c.Percent, c.Places), c.Expected);
    EXPECT_EQ(Money::Percent(Money::FromAmount(c.Amount), c.Percent, c.Places), Money::FromAmount(c.Expected));
  }
}

TEST(Money, RoundShareAndDivideWorkInWholeTenThousandths) {
  EXPECT_EQ(Money::Round(C(12345), 2), C(12300));    // 1.2345 -> 1.23
  EXPECT_EQ(Money::Round(C(12350), 2), C(12400));    // 1.2350 -> 1.24
  EXPECT_EQ(Money::Round(C(-12350), 2), C(-12400));
  EXPECT_EQ(Money::Round(C(25000), 0), C(30000));
  EXPECT_EQ(Money::Round(1234.49, 0), 1234);
  EXPECT_EQ(Money::Round(1234.5, 0), 1235);
  EXPECT_EQ(Money::Round(10000000000.005, 2), 10000000000.01);
  // 1000 x 123 / 223 = 551.5695...; 551.57 / 1.23 = 448.4308...
  EXPECT_EQ(Money::Share(Money::FromAmount(1000), Money::FromAmount(123), Money::FromAmount(223), 2),
            Money::FromAmount(551.57));
  EXPECT_EQ(Money::Divide(Money::FromAmount(551.57), 1.23, 2), Money::FromAmount(448.43));
  // Ties (0.01 x 1 / 2 = 0.005, 0.03 / 2 = 0.015) and shares of 10^9 zł.
  EXPECT_EQ(Money::Share(Money::FromAmount(0.01), C(1), C(2), 2), Money::FromAmount(0.01));
  EXPECT_EQ(Money::Share(Money::FromAmount(-0.01), C(1), C(2), 2), Money::FromAmount(-0.01));
  EXPECT_EQ(Money::Share(Money::FromAmount(1e9), Money::FromAmount(1e9), Money::FromAmount(3e9), 2),
            Money::FromAmount(333333333.33));
  EXPECT_EQ(Money::Divide(Money::FromAmount(1230000000.00), 1.23, 2), Money::FromAmount(1e9));
  EXPECT_EQ(Money::Divide(Money::FromAmount(0.03), 2, 2), Money::FromAmount(0.02));  // 0.015
  // Amounts at an exchange rate: 7711.405, 8192.745, 8206.245, 4.3 x 10^9 + 0.005.
  EXPECT_EQ(Money::Times(1793.35, 4.3, 2), 7711.41);
  EXPECT_EQ(Money::Times(1986.12, 4.125, 2), 8192.75);
  EXPECT_EQ(Money::Times(-2049.00, 4.005, 2), -8206.25);
  EXPECT_EQ(Money::Times(Money::FromAmount(1000000000.05), 4.3, 2), Money::FromAmount(4300000000.22));
}

TEST(Money, RefusesWhatItCannotComputeExactly) {
  EXPECT_THROW(Money::FromAmount(1e300), Exception);
  EXPECT_THROW(Money::FromAmount(std::numeric_limits<double>::quiet_NaN()), Exception);
  EXPECT_THROW(Money::Share(C(1), C(1), C(0), 2), Exception);
  EXPECT_THROW(Money::Divide(C(1), 0, 2), Exception);
  EXPECT_THROW(Money::Percent(C(1), 1e12, 2), Exception);
  EXPECT_THROW(Money::Round(C(1), 5), Exception);
  EXPECT_THROW(Money::Percent(Money::FromAmount(9e14), 200, 2), Exception);  // beyond Currency
  // Amounts held as doubles beyond Currency pass through unrounded, as the floating rounding kept them.
  EXPECT_EQ(Money::Round(1e300, 2), 1e300);
}

}  // namespace
}  // namespace kv
