/*
 * Tests the wizard's input rules. The question asked on closing depends on three flags: new,
 * modified and cancelled. A child's relief is split between the parents month by month. A
 * partner's share of income and costs is rounded amount by amount.
 */
#include "pitwizard/core/PITInputRules.h"

#include <gtest/gtest.h>

namespace kv::pit {
namespace {

TEST(PITInputRules, CloseQuestionByStateAndButton) {
  const std::string changed = "Wprowadzono zmiany, czy chcesz je zapisać przed zamknięciem okna?";
  // The table covers all eight combinations of the three flags, and nullopt means no question is
  // asked.
  struct Case {
    bool isNew, modified, cancelled;
    std::optional<std::string> text;
  } cases[] = {
      {false, false, false, std::nullopt},
      {false, false, true, std::nullopt},
      {true, true, true, changed},
      {true, true, false, "Czy zapisać wprowadzone zmiany przed zamknięciem?"},
      {true, false, true, std::nullopt},
      {true, false, false, "Nie wprowadzono żadnych danych, czy zapisać nowe dane przed zamknięciem?"},
      {false, true, false, changed},
      {false, true, true, changed},
  };
  for (const Case& c : cases)
    EXPECT_EQ(InputCloseQuestion(c.isNew, c.modified, c.cancelled), c.text)
        << c.isNew << c.modified << c.cancelled;
}

// One month claimed by both parents splits 92.67 into 46.34 and 46.33, with the odd cent going to
// the taxpayer. The spouse's whole-year flag gives 12 × 92.67 = 1112.04.
TEST(PITInputRules, ChildReliefSplitsTheMonthsBetweenTheParents) {
  TChildMonths both;
  both.Fp[0] = both.Fm[0] = true;
  TChildRelief r = ChildRelief(both);
  EXPECT_DOUBLE_EQ(r.FPodatnik, 46.34);
  EXPECT_DOUBLE_EQ(r.FMalzonek, 46.33);

  TChildMonths alone;
  alone.Fp[0] = true;
  r = ChildRelief(alone);
  EXPECT_DOUBLE_EQ(r.FPodatnik, 92.67);
  EXPECT_DOUBLE_EQ(r.FMalzonek, 0);

  TChildMonths year;
  year.FMalzonekCalyRok = true;
  r = ChildRelief(year);
  EXPECT_DOUBLE_EQ(r.FPodatnik, 0);
  EXPECT_DOUBLE_EQ(r.FMalzonek, 1112.04);
}

// 33.33 % of 1000 is 333.30 and of 300 is 99.99. Their difference, 233.31, is compared with a
// tolerance because it comes from two rounded doubles.
TEST(PITInputRules, PartnerShareRoundsEachAmount) {
  const TShareAmounts s = PartnerShare(1000, 300, 33.33);
  EXPECT_DOUBLE_EQ(s.FPrzychod, 333.30);
  EXPECT_DOUBLE_EQ(s.FKoszty, 99.99);
  EXPECT_NEAR(s.FDochod, 233.31, 1e-9);
}

}  // namespace
}  // namespace kv::pit
