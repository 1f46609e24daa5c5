// The income aggregators' tests' fixture: the aggregation tests' engine and helpers, with the node cache
// opened on the income fixture's page file (aggregation/fixture/IncomeFixture.h) in place of the domain's.
#pragma once

#include <string>

#include "aggregation/fixture/IncomeFixture.h"
#include "aggregation/tests/AggregationTestFixture.h"

namespace kv::test {

class IncomeTest : public AggregationTest {
 protected:
  void SetUp() override {
    AggregationTest::SetUp();
    FTree.reset();
    FPath = (FDir / "income.oxn").string();
    WriteIncomeFixture(FPath);
    OpenTree();
  }

  static TGUID ID(TIncomeFixtureNode node) { return IncomeFixtureID(node); }
  static constexpr int kYear = kIncomeFixtureYear;
};

}  // namespace kv::test
