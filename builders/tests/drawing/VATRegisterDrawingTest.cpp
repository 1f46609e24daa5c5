// The VAT register printout laid out with Qt's fonts and drawn by Qt: every text lies within its page, the
// pages written as PDF read back with pdftotext hold the headings, registers and totals, and with
// $KALVOR_BUILDERS_PNG_DIR set the pages are also written there as PNG pictures (to be looked at). Links
// the report drawing library, which the builders library itself does not.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "aggregation/VATAggregator.h"
#include "builders/VATRegisterReport.h"
#include "builders/tests/BuildersFixture.h"
#include "lists/tests/FakeListWindows.h"
#include "reports/drawing/PagePainter.h"
#include "reports/drawing/PagePictures.h"
#include "reports/tests/ReportsFixture.h"

namespace kv::test {
namespace {

int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class VATRegisterDrawingTest : public BuildersTest {};

TEST_F(VATRegisterDrawingTest, ThePrintoutDrawnByQtReadsBackFromItsPDF) {
  TReportPaintingScope painting;
  TKlient& k = NewFirm();
  WorkedVATMonth(k);
  TVATAggregator a(*FTree);
  a.OpenMonth(k.ID(), 2026, 3, true, true);
  a.Calc();

  const std::string pdf = TempFile(".pdf");
  int pages = 0;
  TFakeListWindowsScope windows;
  windows.Windows.OnSetReport = [&](OXNReport& report) {
    const TReportPreview& preview = *report.Printer();
    pages = preview.PageCount();
    for (int p = 1; p <= pages; ++p) {
      const TReportPage& page = preview.Page(p);
      for (const TDrawObject& o : page.Objects) {
        if (o.Text.empty()) continue;
        EXPECT_GE(o.Rect.Left, page.Margins.Left - 1) << o.Text;
        EXPECT_LE(o.Rect.Right, page.Width() - page.Margins.Right + 1) << o.Text;
        EXPECT_LE(o.Rect.Bottom, page.Height() - page.Margins.Bottom + 1) << o.Text;
      }
      if (const char* folder = std::getenv("KALVOR_BUILDERS_PNG_DIR"); folder && *folder) {
        EXPECT_TRUE(WritePagePng(preview, p, 100, std::string(folder) + "/raport-vat-" + std::to_string(p) + ".png"));
      }
    }
    ASSERT_TRUE(TPagePainter().WritePdf(preview, pdf));
  };
  RaportVAT(a);
  ASSERT_GE(pages, 1);
  const std::string text = PdfText(pdf);
  std::filesystem::remove(pdf);
  EXPECT_NE(text.find("Zestawienie rejestrów VAT za Marzec/2026 - Klient Klient"), std::string::npos) << text;
  EXPECT_NE(text.find("Zestawienie rejestrów VAT - podatek należny."), std::string::npos) << text;
  EXPECT_EQ(Occurrences(text, "Zestawienie rejestrów VAT - podatek naliczony"), 2) << text;
  EXPECT_NE(text.find("Rejestr VAT (podatek należny): Sprzedaż krajowa."), std::string::npos) << text;
  EXPECT_NE(text.find("Rejestr VAT (podatek naliczony): Środki trwałe."), std::string::npos) << text;
  EXPECT_NE(text.find("1 210,50"), std::string::npos) << text;
  EXPECT_NE(text.find("6 150,00"), std::string::npos) << text;
}

}  // namespace
}  // namespace kv::test
