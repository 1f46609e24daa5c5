// The income aggregators' golden trees: the income fixture's books (aggregation/fixture/IncomeFixture.h) are
// written into a page file, aggdump runs the company and owner aggregators over it, and its output is
// compared line by line with the files in tests/aggdump/data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "aggregation/fixture/IncomeFixture.h"
#include "aggregation/tests/IncomeTestFixture.h"

namespace kv::test {
namespace {

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class IncomeGoldenTreesTest : public IncomeTest {
 protected:
  // aggdump's output lines for the aggregator, the period and the subject, over the income fixture's page
  // file (the node cache closed first, so that aggdump reads the file alone).
  std::vector<std::string> AggDump(const std::string& aggregator, const std::string& period, TIncomeFixtureNode subject) {
    FTree.reset();
    const std::string command = std::string(AGGDUMP_PATH) + " '" + FPath + "' " + aggregator + " " + period +
                                " --subject '" + GUIDToString(ID(subject)) + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) text.append(buf, n);
    EXPECT_EQ(::pclose(pipe), 0) << text;
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // With KALVOR_WRITE_GOLDEN set in the environment the file is written from the output instead (to be
  // read and checked by hand before it is committed).
  static void ExpectGolden(const std::vector<std::string>& actual, const std::string& file) {
    const std::string path = std::string(AGGDUMP_DATA_DIR) + "/" + file;
    if (std::getenv("KALVOR_WRITE_GOLDEN") != nullptr) {
      std::ofstream out(path);
      for (const std::string& line : actual) out << line << "\n";
      return;
    }
    const std::vector<std::string> expected = ReadLines(path);
    ASSERT_FALSE(expected.empty()) << file;
    for (size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
      const std::string a = i < actual.size() ? actual[i] : "(no line)";
      const std::string e = i < expected.size() ? expected[i] : "(no line)";
      ASSERT_EQ(a, e) << file << " line " << i + 1;
    }
  }
};

// The tax-book company's year: revenue 5300, costs 3700 plus the inventory's fall of 600, February the
// latest month with entries.
TEST_F(IncomeGoldenTreesTest, TaxBookCompanyYear) {
  ExpectGolden(AggDump("firma", "2011", TIncomeFixtureNode::Ksiega), "firma_ksiega_2011.txt");
}

// The lump-sum company's year: the rates 8,5 (1000.60, tax 85.06 as the sum of the records' rounded taxes,
// part 0.67) and 3 (500, 15, 0.33); and January to June, whose month figures are June's.
TEST_F(IncomeGoldenTreesTest, LumpSumCompany) {
  ExpectGolden(AggDump("firma", "2011", TIncomeFixtureNode::Ryczalt), "firma_ryczalt_2011.txt");
  ExpectGolden(AggDump("firma", "2011-01..06", TIncomeFixtureNode::Ryczalt), "firma_ryczalt_2011_01_06.txt");
}

// Jan Kowalski's year: 33 % of the tax-book company (his revenue 1749.00); in lump-sum mode 100 % of the
// lump-sum company, the advance at 8,5 % 85.05 against the company's 85.06, all advances 100.05.
TEST_F(IncomeGoldenTreesTest, OwnerYear) {
  ExpectGolden(AggDump("wlasciciel", "2011", TIncomeFixtureNode::Wlasciciel), "wlasciciel_2011.txt");
  ExpectGolden(AggDump("wlasciciel-ryczalt", "2011", TIncomeFixtureNode::Wlasciciel),
               "wlasciciel_ryczalt_2011.txt");
}

// Anna Nowak's year in lump-sum mode: two shares of one company (30 % to April, 50 % from May) under its one
// entry; the share of a company that is gone and the share of 0 % passed over.
TEST_F(IncomeGoldenTreesTest, OwnerWithTwoSharesOfOneCompany) {
  ExpectGolden(AggDump("wlasciciel-ryczalt", "2011", TIncomeFixtureNode::Wspolnik), "wspolnik_ryczalt_2011.txt");
}

}  // namespace
}  // namespace kv::test
