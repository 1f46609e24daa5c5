// The year's tax-book sums kept from change notices: equal to a full recalculation after random edits,
// additions, deletions and a month renumbered, made through other node sets and applied; entries of a month
// made after the digest was first read; and the tax-book tree of a range of months made from it equal to the
// tree made from the documents.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "aggregation/KPiRAggregator.h"
#include "aggregation/KPiRDigest.h"
#include "aggregation/tests/AggregationTestFixture.h"

namespace kv::test {
namespace {

// The tree's lines "path = value (type, sort position)", values to a ten-thousandth.
std::vector<std::string> Lines(const TDataTreeNode& node, const std::string& path = {}) {
  std::vector<std::string> lines;
  for (const TDataTreeNode* c = node.FirstChild(); c != nullptr; c = c->NextSibling()) {
    const std::string p = path.empty() ? c->Name() : path + "\\" + c->Name();
    char value[64] = "null";
    if (!c->Value().IsEmptyOrNull()) std::snprintf(value, sizeof value, "%.4f", c->Value().AsDouble());
    lines.push_back(p + " = " + value + " (" + std::string(c->TypeInfo()) + ", " + std::to_string(c->SortPos()) + ")");
    for (std::string& line : Lines(*c, p)) lines.push_back(std::move(line));
  }
  return lines;
}

class KPiRDigestTest : public AggregationTest {
 protected:
  // The tree of months First to Last of the fixture's year made from the digest, and from the documents.
  void ExpectTheSameTree(int first, int last) {
    SCOPED_TRACE("months " + std::to_string(first) + ".." + std::to_string(last));
    TKPiRAggregator fromDigest(*FTree), fromDocuments(*FTree);
    fromDigest.OpenMonths(DomainFixtureID(1), 2026, first, last);
    fromDigest.Calc();
    EXPECT_TRUE(fromDigest.PendingMonths().Pending);  // the documents were never gathered
    fromDocuments.OpenMonths(DomainFixtureID(1), 2026, first, last);
    ASSERT_NE(fromDocuments.Docs(), nullptr);  // gathers them
    fromDocuments.Calc();
    EXPECT_EQ(Lines(*fromDigest.DataTree()->Root()), Lines(*fromDocuments.DataTree()->Root()));
    EXPECT_GT(fromDigest.DataTree()->Count(), 2);
  }

  static std::vector<int64_t> Flat(const TKPiRDigest::TSums& sums) {
    std::vector<int64_t> flat;
    for (const auto& row : sums)
      for (const Currency& c : row) flat.push_back(c.Value);
    return flat;
  }
  void ExpectCurrent(TKPiRDigest& digest) {
    EXPECT_EQ(Flat(digest.Sums()), Flat(TKPiRDigest::Recalculate(*FTree, As<TRok>(11))));
  }
};

TEST_F(KPiRDigestTest, TheSumsFollowRandomEditsAndEqualAFullRecalculation) {
  TRok& year = As<TRok>(11);
  TKPiRDigest digest(*FTree, year);
  ExpectCurrent(digest);
  ExpectTheSameTree(1, 12);
  EXPECT_NEAR(digest.Przychody(0), FFigures.PrzychodyRok, 1e-6);
  EXPECT_NEAR(digest.Koszty(3), FFigures.Koszty[3], 1e-6);

  std::mt19937 random(20261215);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TMiesiac& month = As<TMiesiac>(101 + static_cast<uint32_t>(pick(12)));
    std::unique_ptr<TNodeSet> set = ChildrenOf(Dokumenty(month));
    // A few edits of amounts and columns.
    for (int e = 0; e < 3 && set->Count() > 0; ++e) {
      TNode* doc = set->BeginEdit(set->GetVisibleNode(pick(set->Count()))->ID());
      if (dynamic_cast<TDokumentKPiR*>(doc) == nullptr) continue;
      doc->SetFieldValue("Wartosc", Variant(static_cast<double>(pick(100000)) / 100));
      doc->SetFieldValue("Kolumna", Variant(static_cast<int32_t>(pick(18))));
      doc->SetFieldValue("Wartosc2", Variant(static_cast<double>(pick(5000)) / 100));
      doc->SetFieldValue("Kolumna2", Variant(static_cast<int32_t>(pick(2) ? 14 : 0)));
    }
    // An addition, and now and then a deletion.
    auto* added = TNode::New<TDokumentKPiR>(*set, nullptr, "r" + std::to_string(round), &Dokumenty(month));
    added->FKolumna = TKolumnyKPiR::kPS;
    added->FWartosc = 12.34 + round;
    if (round % 3 == 0 && set->Count() > 1) {
      const TGUID victim = set->GetVisibleNode(0)->ID();
      if (victim != added->ID()) set->Delete(victim);
    }
    set->ApplyUpdates(true);
    ExpectCurrent(digest);
  }

  // A month renumbered carries its documents to another month of the sums.
  const double before = digest.Przychody(5);
  {
    std::unique_ptr<TNodeSet> months = ChildrenOf(year);
    months->BeginEdit(DomainFixtureID(105))->SetFieldValue("Miesiac", Variant(int32_t{13}));
    months->ApplyUpdates(true);
  }
  ExpectCurrent(digest);
  EXPECT_EQ(digest.Przychody(5), 0);
  EXPECT_GT(before, 0);

  // The trees of ranges of months are the same made from the edited digest and from the documents.
  ExpectTheSameTree(1, 12);
  ExpectTheSameTree(4, 6);

  // The sums give what the tax-book aggregator's tree gives: "K_9" is the revenue and what was booked in
  // column 9 itself.
  TKPiRAggregator a(*FTree);
  a.OpenMonths(DomainFixtureID(1), 2026, 1, 12);
  a.Calc();
  const TKPiRDigest::TSums sums = digest.Sums();
  double revenue = 0;
  for (int m = 1; m <= 12; ++m) revenue += digest.Przychody(m) + sums[static_cast<size_t>(m)][9].ToDouble();
  EXPECT_NEAR(a.DataTree()->Get("All\\K_9").AsDouble(), revenue, 1e-6);
}

// A month is made and booked into after the year's figures were first read, as a user books a new month:
// every later entry, edit and deletion of that month reaches the figures of a range of months, as the
// figures made from the documents show.
TEST_F(KPiRDigestTest, EntriesOfAMonthMadeAfterTheFirstReadingAreFollowed) {
  TKlient& k = NewClient();
  TRok& year = NewYear(k, 2011);
  auto entry = [&](TMiesiac& m, double amount) -> TDokumentKPiR& {
    return NewEntry(m, EncodeDate(2011, m.FMiesiac, 5), [&](TDokumentKPiR& d) {
      d.FKolumna = TKolumnyKPiR::kPS;
      d.FWartosc = amount;
    });
  };
  entry(NewMonth(year, 1), 100);
  auto revenue = [&](bool fromDigest) {
    TKPiRAggregator a(*FTree);
    CalcYear(a, k.ID(), 2011, fromDigest);
    const TDataTreeNode* node = a.DataTree()->GetNode("All\\K_7");
    return node != nullptr ? node->Value().AsDouble() : 0.0;
  };
  auto expectRevenue = [&](double expected, const char* step) {
    SCOPED_TRACE(step);
    EXPECT_DOUBLE_EQ(revenue(false), expected);
    EXPECT_DOUBLE_EQ(revenue(true), expected);
    EXPECT_DOUBLE_EQ(KPiRDigestOf(*FTree, year).Przychody(0), expected);
    EXPECT_EQ(Flat(KPiRDigestOf(*FTree, year).Sums()), Flat(TKPiRDigest::Recalculate(*FTree, year)));
  };
  expectRevenue(100, "January only");

  TMiesiac& february = NewMonth(year, 2);
  const TGUID first = entry(february, 1000).ID();
  expectRevenue(1100, "a new month with its first entry");
  entry(february, 300);
  expectRevenue(1400, "a second entry of the new month");
  {
    std::unique_ptr<TNodeSet> set = ChildrenOf(Dokumenty(february));
    set->BeginEdit(first)->SetFieldValue("Wartosc", Variant(2000.0));
    set->ApplyUpdates(true);
  }
  expectRevenue(2400, "an entry of the new month edited");
  {
    std::unique_ptr<TNodeSet> set = ChildrenOf(Dokumenty(february));
    set->Delete(first);
    set->ApplyUpdates(true);
  }
  expectRevenue(400, "an entry of the new month deleted");
}

}  // namespace
}  // namespace kv::test
