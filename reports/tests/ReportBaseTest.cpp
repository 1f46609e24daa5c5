// The report base: print ranges and the manual duplex sequence, rendering into a reused page list,
// parameters, and the page model drawn to PDF.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QPrinter>

#include "reports/drawing/PagePainter.h"
#include "reports/model/OXNReports.h"
#include "reports/tests/ReferenceScenes.h"
#include "reports/tests/ReportsFixture.h"

namespace kv {
namespace {

using test::TFakeNotifier;
using test::TFakePrinter;

// A report of N pages, each with its number as text.
class TNumberedReport : public OXNReport {
 public:
  // The captions go in as title, centre, left, right; the construction test below finds them in
  // preview.Title and in Header[1], Header[0] and Header[2].
  TNumberedReport(TReportPreview* preview, int pages) : OXNReport(preview, "Test", "Tytuł", "Środek", "Lewy", "Prawy"), FPages(pages) {}
  int GetPageCount() override { return FPages; }
  // Each page gets one NewPage and one text "Strona i", so page i holds exactly one object; the
  // reuse test counts on that single object.
  void RenderReport() override {
    for (int i = 1; i <= FPages; ++i) {
      NewPage();
      TextOut(1000, 1000, "Strona " + std::to_string(i));
    }
  }
  // Public so a test can change the page count between two renderings.
  int FPages;
};

// One duplex case: Pages is the list given to PrintPages, OddFirst and EvenReversed set the
// report's flags, Answer is the notifier's reply to the paper prompt, Jobs are the expected
// printer jobs in order, Asked says whether the prompt is expected, and Result is the expected
// return value.
struct TDuplexCase {
  const char* Name;
  std::vector<int> Pages;
  bool OddFirst, EvenReversed, Answer;
  std::vector<std::vector<int>> Jobs;
  bool Asked, Result;
};

TEST(ReportBaseTest, PrintPagesSendsTheDuplexSequence) {
  // With odd pages first, {1, 2, 3, 4} goes out as {1, 3}, a prompt, then {2, 4}, or {4, 2} when
  // reversed. A refused prompt stops after the first job and returns false. A list of one parity
  // is one job with no prompt, and the list's own order is kept inside each job: {3, 1, 4, 2}
  // gives {3, 1} and {4, 2}.
  const TDuplexCase cases[] = {
      {"plain", {1, 2, 3, 4}, false, false, true, {{1, 2, 3, 4}}, false, true},
      {"odd first", {1, 2, 3, 4}, true, false, true, {{1, 3}, {2, 4}}, true, true},
      {"even reversed", {1, 2, 3, 4}, true, true, true, {{1, 3}, {4, 2}}, true, true},
      {"prompt cancelled", {1, 2, 3, 4}, true, false, false, {{1, 3}}, true, false},
      {"only even", {2, 4}, true, false, true, {{2, 4}}, false, true},
      {"only even reversed", {2, 4}, true, true, true, {{4, 2}}, false, true},
      {"only odd", {1, 3}, true, true, true, {{1, 3}}, false, true},
      {"list order kept", {3, 1, 4, 2}, true, false, true, {{3, 1}, {4, 2}}, true, true},
  };
  for (const TDuplexCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TReportPreview preview;
    TNumberedReport report(&preview, 4);
    TFakePrinter printer;
    TFakeNotifier notifier;
    notifier.Answer = c.Answer;
    report.PrintDevice = &printer;
    report.Notifier = &notifier;
    report.PrintOddPagesFirst = c.OddFirst;
    report.PrintEvenPagesInReverseOrder = c.EvenReversed;
    // Checked against printer.Copies in every case, the duplex split included.
    report.Copies = 2;
    report.Render(false, false, false);
    EXPECT_EQ(report.PrintPages(c.Pages), c.Result);
    EXPECT_EQ(printer.Jobs, c.Jobs);
    EXPECT_EQ(printer.Copies, 2);
    // Asserted so that Asked[0] is never read from an empty list.
    ASSERT_EQ(notifier.Asked.size(), c.Asked ? 1u : 0u);
    if (c.Asked) {
      EXPECT_EQ(notifier.Asked[0], "Drukowanie: Proszę przełożyć papier.");
    }
  }
}

// A range whose start is past its end, as 3 to 2, still succeeds and sends an empty job. Page
// numbers given as strings keep their order, and Print sends every page.
TEST(ReportBaseTest, PrintRangeListsThePagesAndAnEmptyRangeSendsAnEmptyList) {
  TReportPreview preview;
  TNumberedReport report(&preview, 4);
  TFakePrinter printer;
  report.PrintDevice = &printer;
  report.Render(false, false, false);
  EXPECT_TRUE(report.PrintRange(2, 4));
  EXPECT_TRUE(report.PrintRange(3, 2));
  EXPECT_TRUE(report.PrintPages(std::vector<std::string>{"4", "1"}));
  EXPECT_TRUE(report.Print());
  EXPECT_EQ(printer.Jobs, (std::vector<std::vector<int>>{{2, 3, 4}, {}, {4, 1}, {1, 2, 3, 4}}));
}

TEST(ReportBaseTest, RenderWithPrintingFollowsThePrintDialog) {
  // The dialog records the page range it was offered and returns Choice; an empty Choice acts as a
  // cancelled dialog.
  struct TDialog : IPrintDialog {
    std::optional<TPrintDialogChoice> Choice;
    std::optional<TPrintDialogChoice> Execute(int minPage, int maxPage) override {
      Range = {minPage, maxPage};
      return Choice;
    }
    std::pair<int, int> Range;
  };
  TReportPreview preview;
  TNumberedReport report(&preview, 3);
  TFakePrinter printer;
  TDialog dialog;
  report.PrintDevice = &printer;
  report.PrintDialog = &dialog;
  // With Choice still empty nothing is printed, and the dialog was offered pages 1 to 3 of the
  // three-page report.
  report.Render(true, true, false);  // cancelled
  EXPECT_TRUE(printer.Jobs.empty());
  EXPECT_EQ(dialog.Range, std::make_pair(1, 3));
  // Page numbers 2 to 3 give the job {2, 3}.
  dialog.Choice = TPrintDialogChoice{TPrintDialogChoice::prPageNums, 2, 3};
  report.Render(true, true, false);
  dialog.Choice = TPrintDialogChoice{TPrintDialogChoice::prSelection, 1, 1};
  report.Render(true, true, false);  // the current page after rendering is page 1
  // With the second argument false the stored prSelection choice is not followed and all three
  // pages go out.
  report.Render(true, false, false);
  EXPECT_EQ(printer.Jobs, (std::vector<std::vector<int>>{{2, 3}, {1}, {1, 2, 3}}));
}

TEST(ReportBaseTest, RenderingTwiceKeepsOnlyTheSecondRenderingsPages) {
  TReportPreview preview;
  TNumberedReport report(&preview, 4);
  report.Render(false, false, false);
  // The address of page 1 is kept to show that the second rendering reuses the page object rather
  // than replacing it.
  TReportPage* first = &preview.Page(1);
  // The second rendering makes 2 pages instead of 4; the extra pages must be gone afterwards.
  report.FPages = 2;
  report.Render(false, false, false);
  ASSERT_EQ(preview.PageCount(), 2);
  EXPECT_EQ(&preview.Page(1), first);  // the page objects are reused
  ASSERT_EQ(preview.Page(2).Objects.size(), 1u);
  EXPECT_EQ(preview.Page(2).Objects[0].Text, "Strona 2");
  // After rendering the current page is page 1, which is why a selection print sends {1}.
  EXPECT_EQ(preview.CurrentPageIndex(), 1);
}

TEST(ReportBaseTest, ConstructionSetsDefaultsCaptionsAndFont) {
  TReportPreview preview;
  TNumberedReport report(&preview, 1);
  EXPECT_EQ(preview.Title, "Tytuł");
  EXPECT_EQ(preview.Header[0], "Lewy");
  EXPECT_EQ(preview.Header[1], "Środek");
  EXPECT_EQ(preview.Header[2], "Prawy");
  EXPECT_EQ(preview.HeaderFont, "Tahoma");
  EXPECT_TRUE(report.RenderText && report.RenderBackground && report.AllowPrinting && report.AutoCorrectMargins);
  EXPECT_FALSE(report.UseCustomScale || report.UseCustomMargins || report.UseCustomAlign || report.UseCustomVAlign);
  EXPECT_EQ(report.CustomScale, 100);
  EXPECT_EQ(report.CustomAlign, TAlignment::taCenter);
  EXPECT_EQ(report.CustomLeftMargin, 1000);
  EXPECT_EQ(report.DPI(), 600);
  EXPECT_EQ(report.SplashType(), TSplashType::stMono);
}

// Calling ReportParams alone leaves HasParams false; it turns true only once a node hangs under
// the parameter root.
TEST(ReportBaseTest, HasParamsNeedsAChildOfTheRoot) {
  TReportPreview preview;
  TNumberedReport report(&preview, 1);
  EXPECT_FALSE(report.HasParams());
  report.ReportParams();
  EXPECT_FALSE(report.HasParams());
  new TDataTreeNode(report.ReportParams().Root(), 3, "Rok");
  EXPECT_TRUE(report.HasParams());
}

// With the origin at (100, 200) the box (0, 0, 10, 20) has five points; point 2 is the far corner
// (110, 220), and point 4 repeats point 0 to close the outline.
TEST(ReportBaseTest, BoxIsAClosedPolylineFromTheCanvasOrigin) {
  TReportPreview preview;
  TNumberedReport report(&preview, 1);
  preview.Canvas.Origin = {100, 200};
  report.NewPage();
  const TDrawObject& box = report.Box(0, 0, 10, 20);
  ASSERT_EQ(box.Points.size(), 5u);
  EXPECT_DOUBLE_EQ(box.Points[2].X, 110);
  EXPECT_DOUBLE_EQ(box.Points[2].Y, 220);
  EXPECT_DOUBLE_EQ(box.Points[4].X, box.Points[0].X);
}

// FloatOut, RotateOut, RoundRect, Chord, Pie and Draw add their objects from the canvas origin with the
// canvas's pen and brush; Draw sizes a picture by its own size times the scale.
TEST(ReportBaseTest, ShapeAndTextPrimitivesAddTheirObjects) {
  TReportPreview preview;
  TNumberedReport report(&preview, 1);
  preview.Canvas.Origin = {1000, 2000};
  preview.Canvas.Brush.Color = 0x00FF00;
  report.NewPage();
  // The format gives a space as thousands separator and a comma as decimal mark: 1234.5 becomes "1
  // 234,50".
  EXPECT_EQ(report.FloatOut(0, 0, 1234.5, "#,##0.00").Text, "1 234,50");
  const TDrawObject& turned = report.RotateOut(10, 20, 90, "Pionowo");
  EXPECT_EQ(turned.Kind, TDrawKind::dkText);
  EXPECT_DOUBLE_EQ(turned.Angle, 90);
  // The text's point moves by the origin: 10 + 1000 = 1010.
  EXPECT_DOUBLE_EQ(turned.Rect.Left, 1010);
  const TDrawObject& round = report.RoundRect(0, 0, 500, 300, 100, 60);
  EXPECT_EQ(round.Kind, TDrawKind::dkRoundRect);
  // 300 + 2000 = 2300, while the corner size (100, 60) stays unshifted in Points[0].
  EXPECT_DOUBLE_EQ(round.Rect.Bottom, 2300);
  ASSERT_EQ(round.Points.size(), 1u);
  EXPECT_DOUBLE_EQ(round.Points[0].Y, 60);  // a size, not moved by the origin
  const TDrawObject& pie = report.Pie(0, 0, 400, 400, 400, 200, 200, 0);
  EXPECT_EQ(pie.Kind, TDrawKind::dkPie);
  EXPECT_EQ(pie.Brush.Color, 0x00FF00u);
  ASSERT_EQ(pie.Points.size(), 2u);
  // The arc's start (400, 200) becomes X 1400 and its end (200, 0) becomes Y 2000; the canvas
  // brush colour is copied onto the object.
  EXPECT_DOUBLE_EQ(pie.Points[0].X, 1400);
  EXPECT_DOUBLE_EQ(pie.Points[1].Y, 2000);
  EXPECT_EQ(report.Chord(0, 0, 400, 400, 400, 200, 200, 0).Kind, TDrawKind::dkChord);
  EXPECT_DOUBLE_EQ(OXNReport::GmPoint(3, 4).Y, 4);

  auto emf = std::make_shared<const std::vector<uint8_t>>(test::SampleMetafile());  // frame: A4
  const TDrawObject& half = report.Draw(100, 100, emf, 0.5);
  EXPECT_EQ(half.Kind, TDrawKind::dkPicture);
  // The sample metafile's frame is 21000 x 29700 in hundredths of a millimetre, so scale 0.5 gives
  // 10500 x 14850, and the left edge is 100 + 1000 = 1100.
  EXPECT_DOUBLE_EQ(half.Rect.Right - half.Rect.Left, 10500);
  EXPECT_DOUBLE_EQ(half.Rect.Bottom - half.Rect.Top, 14850);
  EXPECT_DOUBLE_EQ(half.Rect.Left, 1100);
  // A 96 x 48 pixel bitmap is an inch by half an inch.
  QImage bitmap(96, 48, QImage::Format_RGB32);
  bitmap.fill(Qt::black);
  QByteArray bmp;
  QBuffer buffer(&bmp);
  buffer.open(QIODevice::WriteOnly);
  bitmap.save(&buffer, "BMP");
  auto bytes = std::make_shared<const std::vector<uint8_t>>(bmp.begin(), bmp.end());
  // Scale 2 makes the inch-wide bitmap 2 x 2540 wide and the half-inch height 2540 high.
  const TDrawObject& inch = report.Draw(0, 0, bytes, 2);
  EXPECT_DOUBLE_EQ(inch.Rect.Right - inch.Rect.Left, 2 * 2540);
  EXPECT_DOUBLE_EQ(inch.Rect.Bottom - inch.Rect.Top, 2540);
  auto junk = std::make_shared<const std::vector<uint8_t>>(10, uint8_t{7});
  // Bytes that are neither metafile nor bitmap give a picture of zero width.
  const TDrawObject& none = report.Draw(0, 0, junk, 1);
  EXPECT_DOUBLE_EQ(none.Rect.Right, none.Rect.Left);
}

// The shapes as drawn: a pie from 3 to 12 o'clock fills the upper right quarter with the centre; the chord
// of the same ellipse part leaves the centre; a text turned by 90 degrees runs upwards from its point.
TEST(ReportBaseTest, ChordPieRoundRectAndTurnedTextAreDrawn) {
  TReportPreview preview;
  TNumberedReport report(&preview, 1);
  report.NewPage();
  preview.Canvas.Brush.Color = 0x000000;
  preview.Canvas.Pen.Style = TPenStyle::psClear;
  // At 2540 units an inch and a 100 dpi rendering, this pie's box is (1, 1)-(3, 3) inches. From
  // (3, 2) to (2, 1) it runs counter-clockwise over the upper right quarter, so (2.5, 1.5) is dark
  // and (2.5, 2.5) is not.
  report.Pie(2540, 2540, 7620, 7620, 7620, 5080, 5080, 2540);        // centre (2, 2) inches, radius 1
  // The chord cuts along the line from (6, 2) to (5, 1) inches; (5.6, 1.4) lies beyond it inside
  // the circle, while the centre (5, 2) stays outside the segment.
  report.Chord(10160, 2540, 15240, 7620, 15240, 5080, 12700, 2540);  // centre (5, 2)
  // A box of (1, 4)-(3, 5) inches with one-inch corner ellipses, so (1.02, 4.02) falls in a
  // cut-away corner.
  report.RoundRect(2540, 10160, 7620, 12700, 2540, 2540);
  preview.Canvas.Font.Size = 20;
  report.RotateOut(12700, 15240, 90, "Pionowo");                    // from (5, 6) up
  const QImage image = TPagePainter().PageImage(preview, 1, 100);
  auto dark = [&](double xInch, double yInch) { return qGray(image.pixel(int(xInch * 100), int(yInch * 100))) < 100; };
  EXPECT_TRUE(dark(2.5, 1.5));    // the pie's quarter
  EXPECT_TRUE(dark(2.05, 1.95));  // by its centre
  EXPECT_FALSE(dark(1.5, 2.5));   // the opposite quarter
  EXPECT_FALSE(dark(2.5, 2.5));
  EXPECT_TRUE(dark(5.6, 1.4));    // the chord's segment
  EXPECT_FALSE(dark(5.05, 1.95)); // no centre
  EXPECT_TRUE(dark(2.5, 4.5));    // the rounded rectangle; its corner is cut
  EXPECT_FALSE(dark(1.02, 4.02));
  // Dark pixels are counted in a narrow column above the text point (500, 600) and in a strip to
  // its right; turned text must fill the first and leave the second empty.
  int above = 0, right = 0;
  for (int y = 450; y < 600; ++y)
    for (int x = 500; x < 530; ++x) above += qGray(image.pixel(x, y)) < 128;
  for (int y = 600; y < 630; ++y)
    for (int x = 520; x < 700; ++x) right += qGray(image.pixel(x, y)) < 128;
  EXPECT_GT(above, 100);
  EXPECT_EQ(right, 0);
}

TEST(ReportBaseTest, PagesReachAPdfFileWithTheirTexts) {
  TReportPreview preview;
  TNumberedReport report(&preview, 3);
  report.Render(false, false, false);
  std::string pdf = test::TempFile(".pdf");
  ASSERT_TRUE(TPagePainter().WritePdf(preview, pdf));
  EXPECT_EQ(test::PdfPageCount(pdf), 3);
  // The centre header caption "Środek" is drawn onto each page as well as the page's own text.
  EXPECT_NE(test::PdfText(pdf, 2).find("Strona 2"), std::string::npos);
  EXPECT_NE(test::PdfText(pdf, 2).find("Środek"), std::string::npos);
  std::filesystem::remove(pdf);
}

TEST(ReportBaseTest, QtPrinterDevicePrintsTheJobsPagesInOrder) {
  TReportPreview preview;
  TNumberedReport report(&preview, 3);
  report.Render(false, false, false);
  std::string pdf = test::TempFile(".pdf");
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf));
  TQtPrinterDevice device(printer);
  report.PrintDevice = &device;
  // Pages 7 and 0 lie outside the 3 pages and are dropped; 3 and 1 keep their list order, so the
  // PDF's first page holds "Strona 3".
  ASSERT_TRUE(report.PrintPages(std::vector<int>{7, 3, 0, 1}));  // pages it lacks are left out
  EXPECT_EQ(test::PdfPageCount(pdf), 2);
  EXPECT_NE(test::PdfText(pdf, 1).find("Strona 3"), std::string::npos);
  EXPECT_NE(test::PdfText(pdf, 2).find("Strona 1"), std::string::npos);
  std::filesystem::remove(pdf);
}

}  // namespace
}  // namespace kv
