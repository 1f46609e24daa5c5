// Text and PDF reports: a rich text laid out over pages, an older RTF document, PDF pages scaled and
// aligned on the paper, reuse of the page list, and the errors without data.
#include <gtest/gtest.h>

#include <QFile>
#include <QPageSize>
#include <QPdfWriter>

#include <fstream>
#include <iterator>
#include <utility>

#include "engine/Engine.h"
#include "engine/OXNExcept.h"
#include "core/Streams.h"
#include "filled/FormReportData.h"
#include "reports/drawing/TextReportDocuments.h"
#include "reports/model/ArchiveNodes.h"
#include "reports/model/FormReport.h"
#include "reports/model/TextReport.h"
#include "reports/tests/ReportsFixture.h"

namespace kv {
namespace {

std::vector<uint8_t> ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A PDF of the given page count and size, each page saying its number.
std::vector<uint8_t> MakePdf(int pages, QPageSize::PageSizeId size) {
  std::string file = test::TempFile(".source.pdf");
  {
    // The writer and painter live in this inner block so both are destroyed, the painter first and
    // then the writer, and the PDF is complete on disk before ReadFile reads it below.
    QPdfWriter writer(QString::fromStdString(file));
    writer.setPageSize(QPageSize(size));
    // At 300 per inch the painter's coordinates are device pixels, so the text at (300, 600)
    // stands one inch from the left and two inches from the top of each page.
    writer.setResolution(300);
    QPainter painter(&writer);
    QFont font("DejaVu Sans");
    font.setPointSize(40);
    painter.setFont(font);
    for (int i = 1; i <= pages; ++i) {
      // The writer already starts on a page, so newPage is called only between pages; calling it
      // for the first page too would add a blank page at the front.
      if (i > 1) writer.newPage();
      painter.drawText(QPointF(300, 600), QString("Strona PDF %1").arg(i));
    }
  }
  std::vector<uint8_t> bytes = ReadFile(file);
  // Only the bytes are returned; the source file is removed so repeated runs leave nothing behind.
  std::filesystem::remove(file);
  return bytes;
}

TEST(TextReportTest, RichTextIsLaidOutOverPages) {
  TReportPreview preview;
  OXNTextReport report(&preview, "Tekst", "Notatka");
  try {
    // Without RichText the report raises OXNException with this exact message; FAIL marks the case
    // where nothing is thrown.
    report.Render(false, false, false);
    FAIL();
  } catch (const OXNException& e) {
    EXPECT_STREQ(e.what(), "OXNTextReport.RenderReport: tekst nie jest przypisany.");
  }
  std::string html = "<h1>Notatka służbowa</h1>";
  // The heading and 120 paragraphs are long enough to need at least two pages, which the assertion
  // below requires.
  for (int i = 1; i <= 120; ++i) html += "<p>Akapit numer " + std::to_string(i) + " treści notatki.</p>";
  report.RichText = html;
  report.Render(false, false, false);
  ASSERT_GE(preview.PageCount(), 2);
  EXPECT_EQ(report.GetPageCount(), preview.PageCount());
  // Text pages carry no page header, and their left margin is 1000, that is 10 mm.
  EXPECT_FALSE(preview.Page(1).ShowHeader);
  EXPECT_DOUBLE_EQ(preview.Page(1).Margins.Left, 1000);
  std::string pdf = test::TempFile(".pdf");
  ASSERT_TRUE(TPagePainter().WritePdf(preview, pdf));
  EXPECT_EQ(test::PdfPageCount(pdf), preview.PageCount());
  std::string first = test::PdfText(pdf, 1), last = test::PdfText(pdf, preview.PageCount());
  EXPECT_NE(first.find("Notatka służbowa"), std::string::npos) << first;
  // The trailing space keeps this from matching paragraphs 10 to 19 or 100 to 120, so only
  // paragraph 1 counts.
  EXPECT_NE(first.find("Akapit numer 1 "), std::string::npos);
  EXPECT_NE(last.find("Akapit numer 120"), std::string::npos);
  // The last paragraph must be absent from page 1, which shows the text was split over pages
  // rather than squeezed onto one.
  EXPECT_EQ(first.find("Akapit numer 120"), std::string::npos);
  std::filesystem::remove(pdf);
}

// The report model lays rich text out only through the layouter the drawing library installs.
TEST(TextReportTest, WithoutARichTextLayouterRenderingRaises) {
  // std::exchange takes out the installed layouter and leaves nullptr; it is put back below so the
  // rest of this case and later cases lay out normally.
  auto installed = std::exchange(ReportSettings().LayoutRichText, nullptr);
  TReportPreview preview;
  OXNTextReport report(&preview, "Tekst");
  report.RichText = "<p>tekst</p>";
  // Without a layouter, rendering raises an Exception, which EXPECT_THROW catches by the base
  // type.
  EXPECT_THROW(report.Render(false, false, false), Exception);
  ReportSettings().LayoutRichText = std::move(installed);
  // The same report renders once the layouter is back, and its one short paragraph fits on a
  // single page.
  report.Render(false, false, false);
  EXPECT_EQ(preview.PageCount(), 1);
}

TEST(TextReportTest, AnRtfDocumentPrintsItsText) {
  TEngineScope engine;
  RegisterArchiveNodeClasses();
  OXNTextNode node;
  // The RTF names Tahoma in its font table; the check below makes sure only the body text, not the
  // table, reaches the printed page.
  node.SetTextContent("{\\rtf1\\ansi{\\fonttbl{\\f0 Tahoma;}}\\f0 Zaliczka na podatek\\par Druga linia\\par}");
  TReportPreview preview;
  OXNTextReport report(&preview, "Tekst");
  report.SetTextFromNode(node);
  // The report keeps the node's address, not a copy; node is declared before report, so it is
  // destroyed after it.
  EXPECT_EQ(report.Text, &node);
  report.Render(false, false, false);
  std::string pdf = test::TempFile(".pdf");
  ASSERT_TRUE(TPagePainter().WritePdf(preview, pdf));
  std::string text = test::PdfText(pdf);
  EXPECT_NE(text.find("Zaliczka na podatek"), std::string::npos) << text;
  EXPECT_EQ(text.find("Tahoma"), std::string::npos);
  std::filesystem::remove(pdf);
}

TEST(TextReportTest, PdfPagesAreScaledAndAlignedOnThePaper) {
  TReportPreview preview;
  OXNPdfReport report(&preview, "Pdf");
  // With no PDF set the report has no pages, and both Render and RenderPage raise, each with its
  // own message.
  EXPECT_EQ(report.GetPageCount(), 0);
  try {
    report.Render(false, false, false);
    FAIL();
  } catch (const OXNException& e) {
    EXPECT_STREQ(e.what(), "OXNPdfReport.RenderReport: dane pdf nie przypisane.");
  }
  try {
    report.RenderPage(0);
    FAIL();
  } catch (const OXNException& e) {
    EXPECT_STREQ(e.what(), "OXNPdfReport.RenderForm: brak danych PDF.");
  }
  // Two bytes that are not a PDF make FromData return nullptr instead of raising.
  EXPECT_EQ(TPdfDocument::FromData({'n', 'o'}), nullptr);

  auto a5 = TPdfDocument::FromData(MakePdf(1, QPageSize::A5));
  ASSERT_NE(a5, nullptr);
  report.SetPdf(a5);
  report.Render(false, false, false);
  // Smaller than the paper: printed at 100 %, at the top left.
  EXPECT_DOUBLE_EQ(report.CurrentPageScale(), 1);
  const TDrawObject& placed = preview.Page(1).Objects.at(0);
  EXPECT_EQ(placed.Kind, TDrawKind::dkExternalPage);
  EXPECT_NEAR(placed.Rect.Left, 0, 1e-6);
  const TPointD size = a5->PageSize(0);  // A5 in whole points
  // A5 is 148 mm wide, 14800 in these units; the tolerance of 20 covers rounding the page size to
  // whole points.
  EXPECT_NEAR(size.X, 14800, 20);
  // At scale 1 the placed rectangle is exactly as wide as the PDF page itself.
  EXPECT_NEAR(placed.Rect.Width(), size.X, 1e-6);
  // Enlarged to fit with ExpandPage; flush right and centred vertically with the custom alignments.
  report.ExpandPage = true;
  report.UseCustomAlign = true;
  report.CustomAlign = TAlignment::taRightJustify;
  report.UseCustomVAlign = true;
  report.CustomVAlign = TGmVertAlignment::gmMiddle;
  report.Render(false, false, false);
  const TDrawObject& enlarged = preview.Page(1).Objects.at(0);
  // The scale is the smaller of the two paper-to-page ratios on A4 (21000 by 29700), so the whole
  // page fits; for A5 the height ratio, about 1.414, is the smaller one.
  EXPECT_NEAR(report.CurrentPageScale(), std::min(21000 / size.X, 29700 / size.Y), 1e-9);
  // Right justification puts the right edge at the paper width of 21000.
  EXPECT_NEAR(enlarged.Rect.Right, 21000, 2);
  // Middle alignment puts the top at half of the paper height left over beside the page.
  EXPECT_NEAR(enlarged.Rect.Top, (29700 - enlarged.Rect.Height()) / 2, 2);
  // The page is drawn: dark pixels where its text stands.
  QImage image = TPagePainter().PageImage(preview, 1, 50);
  int dark = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 128;
  EXPECT_GT(dark, 20);
}

TEST(TextReportTest, APdfRenderedIntoALongerPageListReusesItsFirstPages) {
  TReportPreview preview;
  // The preview already holds five pages before the report renders.
  for (int i = 0; i < 5; ++i) preview.NewPage();
  TReportPage* first = &preview.Page(1);
  OXNPdfReport report(&preview, "Pdf", "", "Środek");
  report.SetPdf(TPdfDocument::FromData(MakePdf(3, QPageSize::A4)));
  EXPECT_EQ(report.GetPageCount(), 3);
  report.Render(false, false, false);
  // Rendering cuts the page list down to the PDF's three pages.
  ASSERT_EQ(preview.PageCount(), 3);
  // Page 1 keeps its address, so existing pages are reused rather than replaced.
  EXPECT_EQ(&preview.Page(1), first);
  EXPECT_TRUE(preview.Page(2).ShowHeader);  // the centre caption is set
  EXPECT_FALSE(preview.Page(2).ShowFooter);
  const TDrawObject& placed = preview.Page(3).Objects.at(0);
  // PageIndex counts PDF pages from 0, so preview page 3 shows PDF page 2.
  EXPECT_EQ(placed.PageIndex, 2);
  // With a header shown, the PDF page starts 200 below the header's height.
  EXPECT_NEAR(placed.Rect.Top, preview.HeaderHeight + 200, 1e-6);  // below the header line
}

TEST(TextReportTest, FormPagesAreDrawnFromTheAttachedPdf) {
  OXNFormDefinition d;
  d.Header.ReportID = "Pdf_1";
  for (int i = 0; i < 2; ++i) {
    OXNFormField& f = d.AddPage().AddField();
    f.Name = "Pole" + std::to_string(i);
    f.FieldType = kFieldTypeString;
    f.Left = 2000, f.Top = 2000, f.Right = 8000, f.Bottom = 2600;
    f.Visible = true;
  }
  d.GetPage(1).Orientation = TGmOrientation::gmLandscape;
  // Both fields share one position, one on each of the two form pages.
  d.PdfDocument = MakePdf(1, QPageSize::A5);  // one PDF page for two form pages
  TMemoryStream m;
  d.SaveToStream(m);
  OXNFormReportData form(nullptr);
  // The definition goes through SaveToStream and LoadDefinition, so the form is read back from its
  // stored form, embedded PDF included.
  form.LoadDefinition(std::make_unique<TMemoryStream>(m.Bytes()));

  TReportPreview preview;
  OXNFormReport report(&preview, "", "", "", "", "");
  report.SetReport(&form);
  ASSERT_NE(report.Pdf(), nullptr);
  // Form page 0 has a matching PDF page, while form page 1 lies past the PDF's only page.
  EXPECT_TRUE(report.RenderFromPdf(0));
  EXPECT_FALSE(report.RenderFromPdf(1));
  report.Render(false, false, false);
  const TDrawObject& background = preview.Page(1).Objects.at(0);
  EXPECT_EQ(background.Kind, TDrawKind::dkExternalPage);
  EXPECT_EQ(background.PageIndex, 0);
  EXPECT_NEAR(background.Rect.Width(), report.Pdf()->PageSize(0).X, 1e-6);  // the page's fixed scale 1
  QImage image = TPagePainter().PageImage(preview, 1, 50);
  int dark = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 128;
  EXPECT_GT(dark, 20);
  // The second page has no PDF page: no background.
  for (const TDrawObject& o : preview.Page(2).Objects) EXPECT_NE(o.Kind, TDrawKind::dkExternalPage);
  // Without RenderBackground even page 1, which has a PDF page, gets no external page drawn.
  report.RenderBackground = false;
  report.Render(false, false, false);
  for (const TDrawObject& o : preview.Page(1).Objects) EXPECT_NE(o.Kind, TDrawKind::dkExternalPage);
}

}  // namespace
}  // namespace kv
