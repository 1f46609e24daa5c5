// The aggregators' golden trees: the worked examples are written into a page file, aggdump runs the named
// aggregator over it, and its output is compared line by line with the file in tests/aggdump/data.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "aggdump/AggDump.h"
#include "aggregation/tests/AggregationTestFixture.h"

namespace kv::test {
namespace {

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// aggdump's output lines for the arguments.
std::vector<std::string> RunAggDump(const std::string& args) {
  const std::string command = std::string(AGGDUMP_PATH) + " " + args + " 2>&1";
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

// With KALVOR_WRITE_GOLDEN set in the environment the files are written from the output instead (to be
// read and checked by hand before they are committed).
void ExpectGolden(const std::vector<std::string>& actual, const std::string& file) {
  if (std::getenv("KALVOR_WRITE_GOLDEN") != nullptr) {
    std::ofstream out(std::string(AGGDUMP_DATA_DIR) + "/" + file);
    for (const std::string& line : actual) out << line << "\n";
    return;
  }
  const std::vector<std::string> expected = ReadLines(std::string(AGGDUMP_DATA_DIR) + "/" + file);
  ASSERT_FALSE(expected.empty()) << file;
  for (size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
    const std::string a = i < actual.size() ? actual[i] : "(no line)";
    const std::string e = i < expected.size() ? expected[i] : "(no line)";
    ASSERT_EQ(a, e) << file << " line " << i + 1;
  }
}

class GoldenTreesTest : public AggregationTest {
 protected:
  // Closes the node cache so that aggdump reads the page file alone.
  std::string Close() {
    FTree.reset();
    return "'" + FPath + "'";
  }
};

// Sales and purchases of March 2026 in four registers: the rates, the totals, the exempt, non-deductible and
// zero-rated amounts, a document without VAT and one without a register.
TEST_F(GoldenTreesTest, VATMonth) {
  TKlient& k = NewClient();
  TRejestrVAT& sprzedaz = NewRegister(k, "Sprzedaż krajowa", TTypVAT::tvSprzedaz, DomainFixtureID(501));
  TRejestrVAT& zakup = NewRegister(k, "Zakupy", TTypVAT::tvZakup, DomainFixtureID(502));
  TRejestrVAT& st = NewRegister(k, "Środki trwałe", TTypVAT::tvZakupSrodkiTrwale, DomainFixtureID(503));
  TRejestrVAT& eksport = NewRegister(k, "Eksport", TTypVAT::tvSprzedazExport, DomainFixtureID(504));
  TMiesiac& mar = NewMonth(NewYear(k, 2026), 3);
  const TDateTime day = EncodeDate(2026, 3, 12);
  auto doc = [&](TRejestrVAT* reg, auto fill) {
    NewEntry(mar, day, [&](TDokumentKPiR& d) {
      if (reg) d.FRejestrVATRef.LoadID(reg->ID());
      fill(d);
    });
  };
  doc(&sprzedaz, [](TDokumentKPiR& d) {
    d.FNetto[0] = 1000.00;
    d.FVAT[0] = 230.00;
  });
  doc(&sprzedaz, [](TDokumentKPiR& d) {
    d.FNetto[0] = 210.50;
    d.FVAT[0] = 48.42;
    d.FNetto[2] = 100;
    d.FVAT[2] = 8;
    d.FNettoZW = 50;
  });
  doc(&sprzedaz, [](TDokumentKPiR& d) { d.FNettoBO = 300; });  // not subject to VAT here (NP)
  doc(&eksport, [](TDokumentKPiR& d) { d.FNetto0 = 500; });
  doc(&zakup, [](TDokumentKPiR& d) {
    d.FTypDokumentu = TTypDokumentu::tdZakup;
    d.FNetto[0] = 400;
    d.FVAT[0] = 92;
    d.FNettoZW = 20;
  });
  doc(&zakup, [](TDokumentKPiR& d) {  // without deduction
    d.FTypDokumentu = TTypDokumentu::tdZakup;
    d.FNettoBO = 100;
    d.FVATBO = 23;
  });
  doc(&st, [](TDokumentKPiR& d) {
    d.FTypDokumentu = TTypDokumentu::tdZakupSrodkaTrwalego;
    d.FNetto[0] = 2000;
    d.FVAT[0] = 460;
  });
  doc(&sprzedaz, [](TDokumentKPiR& d) {  // outside VAT: left out
    d.FTypDokumentuVAT = TTypDokumentuVAT::tdvNieVAT;
    d.FNetto[0] = 999;
  });
  doc(nullptr, [](TDokumentKPiR& d) { d.FNetto[0] = 777; });  // no register: left out
  ExpectGolden(RunAggDump(Close() + " vat 2026-03 --previous --vat-date"), "vat_month.txt");
}

// A tax-book year taking its inventory into account: revenue 5300, costs 4000, inventory from 1000 down to
// 700, so costs with the inventory 4300 and income 1000.
TEST_F(GoldenTreesTest, TaxBookYearWithInventory) {
  TKlient& k = NewClient();
  NewYear(k, 2025);
  TRok& y = Stored<TRok>(&Lata(k), "2026", [](TRok& r) {
    r.FRok = 2026;
    r.FFormaEwidencji = TFormaEwidencji::KPiR;
    r.FUwzglednijZapasy = true;
    r.FZapasOtwarcia = 1000;
    r.FZapasZamkniecia = 700;
  });
  TMiesiac& jan = NewMonth(y, 1);
  TMiesiac& feb = NewMonth(y, 2);
  auto entry = [&](TMiesiac& m, TKolumnyKPiR c1, double w1, TKolumnyKPiR c2, double w2) {
    NewEntry(m, EncodeDate(2026, m.FMiesiac, 5), [&](TDokumentKPiR& d) {
      d.FKolumna = c1;
      d.FWartosc = w1;
      d.FKolumna2 = c2;
      d.FWartosc2 = w2;
    });
  };
  entry(jan, TKolumnyKPiR::kPS, 3000, TKolumnyKPiR::kNDK, 0);
  entry(jan, TKolumnyKPiR::kZTH, 2000, TKolumnyKPiR::kNDK, 0);
  entry(feb, TKolumnyKPiR::kPS, 2000, TKolumnyKPiR::kPP, 300);
  entry(feb, TKolumnyKPiR::kPW, 1500, TKolumnyKPiR::kWNW, 500);
  entry(feb, TKolumnyKPiR::kUwagi, 40, TKolumnyKPiR::kNDK, 0);  // a column that is not summed
  ExpectGolden(RunAggDump(Close() + " kpir 2026"), "kpir_year_inventory.txt");
}

// The domain fixture's books: the VAT return of March with the earlier months, and the tax-book first
// quarter.
TEST_F(GoldenTreesTest, DomainFixture) {
  ExpectGolden(RunAggDump("--fixture 120 vat 2026-03 --previous --vat-date"), "fixture_vat_march.txt");
  ExpectGolden(RunAggDump("--fixture 120 kpir 2026-01..03"), "fixture_kpir_q1.txt");
}

TEST(AggDumpTest, PeriodsAndUsage) {
  TAggregatorPeriod p;
  ASSERT_TRUE(aggdump::ParsePeriod("2026-03", p));
  EXPECT_EQ(p.Kind, TAggregatorPeriod::pkMonth);
  EXPECT_EQ(p.Month, 3);
  ASSERT_TRUE(aggdump::ParsePeriod("2026-03..05", p));
  EXPECT_EQ(p.Kind, TAggregatorPeriod::pkMonths);
  EXPECT_EQ(p.LastMonth, 5);
  ASSERT_TRUE(aggdump::ParsePeriod("2026-Q4", p));
  EXPECT_EQ(p.Quarter, 4);
  ASSERT_TRUE(aggdump::ParsePeriod("2026", p));
  EXPECT_EQ(p.Kind, TAggregatorPeriod::pkYear);
  ASSERT_TRUE(aggdump::ParsePeriod("2026-03-15..2026-04-20", p));
  EXPECT_EQ(p.LastDay, EncodeDate(2026, 4, 20));
  for (const char* bad : {"2026-13", "2026-Q5", "26", "2026-03-15..2026-02-30", "x"})
    EXPECT_FALSE(aggdump::ParsePeriod(bad, p)) << bad;
  std::ostringstream out, err;
  EXPECT_EQ(aggdump::Run({"nofile.oxn", "nosuch", "2026"}, out, err), 2);
  EXPECT_NE(err.str().find("no aggregator named nosuch"), std::string::npos);
  EXPECT_NE(err.str().find("vat:"), std::string::npos);
}

}  // namespace
}  // namespace kv::test
