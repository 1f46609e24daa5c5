// The printed lists laid out with Qt's fonts and drawn by Qt: every text lies on its page, a long company
// list repeats its header on every page, an envelope and a short stocktaking list take one page. The pages
// are written as PNG pictures into $KALVOR_LISTS_PNG_DIR when it is set (to be looked at). Links the report
// drawing library, which the lists library itself does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "lists/PrintedLists.h"
#include "lists/tests/PrintedListsFixture.h"
#include "reports/drawing/PagePictures.h"
#include "reports/model/TreeReport.h"

namespace kv::test {
namespace {

// The texts of each page (page 1 first) after checking that every text object lies within its page.
std::vector<std::vector<std::string>> CheckedPages(const TReportPreview& preview, const std::string& name) {
  std::vector<std::vector<std::string>> texts;
  const char* folder = std::getenv("KALVOR_LISTS_PNG_DIR");
  for (int p = 1; p <= preview.PageCount(); ++p) {
    const TReportPage& page = preview.Page(p);
    texts.emplace_back();
    for (const TDrawObject& o : page.Objects) {
      if (o.Text.empty()) continue;
      texts.back().push_back(o.Text);
      EXPECT_GE(o.Rect.Left, page.Margins.Left - 1) << o.Text;
      EXPECT_LE(o.Rect.Right, page.Width() - page.Margins.Right + 1) << o.Text;
      EXPECT_GE(o.Rect.Top, page.Margins.Top - 1) << o.Text;
      EXPECT_LE(o.Rect.Bottom, page.Height() - page.Margins.Bottom + 1) << o.Text;
    }
    if (folder && *folder) {
      EXPECT_TRUE(WritePagePng(preview, p, 100, std::string(folder) + "/" + name + "-" + std::to_string(p) + ".png"));
    }
  }
  return texts;
}

int Count(const std::vector<std::string>& texts, const std::string& text) {
  return static_cast<int>(std::count(texts.begin(), texts.end(), text));
}

TEST_F(PrintedListsTest, CompanyListDrawnByQtRepeatsItsHeaderOnEveryPage) {
  TReportPaintingScope painting;
  for (int i = 1; i <= 80; ++i) Company("Firma nr " + std::to_string(1000 + i) + " spółka z ograniczoną odpowiedzialnością");
  auto companies = ByNazwa(Klienci());
  std::vector<std::vector<std::string>> pages;
  FOnSetReport = [&](OXNTreeReport& report) { pages = CheckedPages(*report.Printer(), "spis-firm"); };
  PrintSpisFirm(*FTree, *companies, true, false);
  ASSERT_GE(pages.size(), 2u);
  for (const auto& page : pages) {
    EXPECT_EQ(Count(page, "Lp."), 1);
    EXPECT_EQ(Count(page, "Telefon"), 1);
  }
  EXPECT_EQ(Count(pages.back(), "81"), 1);
}

TEST_F(EnvelopeTest, EnvelopeDrawnByQtIsOnePage) {
  TReportPaintingScope painting;
  std::vector<std::vector<std::string>> pages;
  FOnSetReport = [&](OXNTreeReport& report) {
    // The print window hides the page header and footer.
    for (int p = 1; p <= report.Printer()->PageCount(); ++p)
      report.Printer()->Page(p).ShowHeader = report.Printer()->Page(p).ShowFooter = false;
    pages = CheckedPages(*report.Printer(), "koperta");
  };
  Envelope(*FEmployee->Parent(), TKopertaAddressee::Pracownik, FEmployee->ID(), 2002);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(Count(pages[0], "Alfa"), 1);
  EXPECT_EQ(Count(pages[0], "Urząd Skarbowy Warszawa-Śródmieście"), 1);
  EXPECT_EQ(Count(pages[0], "02-013 Warszawa"), 1);
}

TEST_F(StocktakingTest, StocktakingListDrawnByQtIsOnePage) {
  TReportPaintingScope painting;
  std::vector<std::vector<std::string>> pages;
  FOnSetReport = [&](OXNTreeReport& report) { pages = CheckedPages(*report.Printer(), "remanent"); };
  ProcessRemanent(*FSpace, Products(), nullptr);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(Count(pages[0], "RAZEM WARTOŚĆ SPISU Z NATURY"), 1);
  EXPECT_EQ(Count(pages[0], "Spis zakończono na pozycji 2."), 1);
  EXPECT_EQ(Count(pages[0], "Podpis właściciela zakładu (wspólników)"), 1);
}

}  // namespace
}  // namespace kv::test
