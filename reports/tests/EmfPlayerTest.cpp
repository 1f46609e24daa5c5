// Metafile page backgrounds: the player draws shapes and texts by the metafile's frame, a form page with
// a metafile background prints it, and monochrome printing draws the copy without coloured fills.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/Streams.h"
#include "filled/FormReportData.h"
#include "reports/drawing/EmfPlayer.h"
#include "reports/drawing/PagePainter.h"
#include "reports/model/FormReport.h"
#include "reports/tests/ReferenceScenes.h"
#include "reports/tests/ReportsFixture.h"

namespace kv {
namespace {

using test::SampleMetafile;

TEST(EmfPlayerTest, PlaysShapesAndTextsIntoTheTarget) {
  std::vector<uint8_t> emf = SampleMetafile();
  ASSERT_TRUE(IsEnhancedMetafile(emf.data(), emf.size()));
  EXPECT_FALSE(IsEnhancedMetafile(emf.data(), 60));
  QImage image(827, 1169, QImage::Format_RGB32);  // A4 at 100 dpi
  image.fill(Qt::white);
  {
    QPainter p(&image);
    ASSERT_TRUE(PlayEnhancedMetafile(p, emf.data(), emf.size(), QRectF(0, 0, 827, 1169)));
  }
  // Pixel (550, 250) of the 300-dpi reference device is (183, 83) here: inside the red box.
  EXPECT_EQ(QColor(image.pixel(183, 83)), QColor(Qt::red));
  EXPECT_EQ(QColor(image.pixel(20, 20)), QColor(Qt::white));
  EXPECT_LT(qGray(image.pixel(33, 60)), 100);  // its frame's left edge at x = 100 / 3
  // A cut record list draws what is whole and stops.
  std::vector<uint8_t> cut(emf.begin(), emf.begin() + 120);
  QPainter p(&image);
  EXPECT_TRUE(PlayEnhancedMetafile(p, cut.data(), cut.size(), QRectF(0, 0, 827, 1169)));
}

TEST(EmfPlayerTest, FormPageWithAMetafileBackgroundPrintsItAndItsMonochromeCopy) {
  OXNFormDefinition d;
  d.Header.ReportID = "Emf_1";
  OXNFormDef& page = d.AddPage();
  std::vector<uint8_t> image{kPageImageMetafile};
  std::vector<uint8_t> emf = SampleMetafile();
  image.insert(image.end(), emf.begin(), emf.end());
  page.SetImageBytes(image);
  TMemoryStream m;
  d.SaveToStream(m);
  OXNFormReportData form(nullptr);
  form.LoadDefinition(std::make_unique<TMemoryStream>(m.Bytes()));

  TReportPreview preview;
  OXNFormReport report(&preview, "", "", "", "", "");
  report.SetReport(&form);
  report.Render(false, false, false);
  EXPECT_DOUBLE_EQ(report.CurrentPageScale(), 1);
  TPagePainter painter;
  QImage colour = painter.PageImage(preview, 1, 100);
  EXPECT_EQ(QColor(colour.pixel(183, 83)), QColor(Qt::red));
  std::string pdf = test::TempFile(".pdf");
  ASSERT_TRUE(painter.WritePdf(preview, pdf));
  EXPECT_NE(test::PdfText(pdf).find("Formularz EMF"), std::string::npos);
  std::filesystem::remove(pdf);

  report.SetRenderMonochromeImages(true);
  EXPECT_TRUE(form.RenderMonochromeImages());
  report.Render(false, false, false);
  QImage mono = TPagePainter().PageImage(preview, 1, 100);
  EXPECT_EQ(QColor(mono.pixel(183, 83)), QColor(Qt::white));
  EXPECT_LT(qGray(mono.pixel(33, 60)), 100);  // the black frame stays
}

TEST(EmfPlayerTest, PathsAreFilledAndStroked) {
  test::TEmfWriter w;
  auto pair = [](int x, int y) { return static_cast<uint32_t>(x & 0xFFFF) | static_cast<uint32_t>(y) << 16; };
  w.Record(39, {1, 0, 0xFF0000, 0});  // blue solid brush
  w.Record(37, {1});
  w.Record(59, {});                   // a triangle in a path, filled
  w.Record(27, {100, 1000});
  w.Record(89, {0, 0, 0, 0, 2, pair(1000, 1000), pair(550, 1600)});
  w.Record(61, {});
  w.Record(60, {});
  w.Record(62, {0, 0, 0, 0});
  w.Record(37, {0x80000007});         // the black stock pen: a Bézier curve stroked
  w.Record(85, {0, 0, 0, 0, 4, pair(1500, 1000), pair(1500, 1600), pair(2100, 1600), pair(2100, 1000)});
  std::vector<uint8_t> emf = w.Finish();
  QImage image(827, 1169, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter p(&image);
    ASSERT_TRUE(PlayEnhancedMetafile(p, emf.data(), emf.size(), QRectF(0, 0, 827, 1169)));
  }
  EXPECT_EQ(QColor(image.pixel(183, 400)), QColor(Qt::blue));   // inside the triangle
  EXPECT_EQ(QColor(image.pixel(60, 500)), QColor(Qt::white));   // beside it
  int curve = 0;                                                 // the curve's lowest stretch
  for (int y = 440; y <= 500; ++y) curve += qGray(image.pixel(600, y)) < 160;
  EXPECT_GT(curve, 0);
}

// The records metafile played onto an A4 page at 100 dpi (its device pixels divided by three).
QImage PlayRecords() {
  const std::vector<uint8_t> emf = test::RecordsMetafile();
  QImage image(827, 1169, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  PlayEnhancedMetafile(p, emf.data(), emf.size(), QRectF(0, 0, 827, 1169));
  return image;
}
// The colour at a pixel of the reference device.
QColor At(const QImage& image, int x, int y) { return QColor(image.pixel(x / 3, y / 3)); }

TEST(EmfPlayerTest, ClippingKeepsTheDrawingInsideTheClip) {
  const QImage image = PlayRecords();
  EXPECT_EQ(At(image, 600, 600), QColor(Qt::red));     // in the clip, in the hole cut out of the blue
  EXPECT_EQ(At(image, 150, 150), QColor(Qt::white));   // outside the first clip
  EXPECT_EQ(At(image, 1050, 600), QColor(Qt::white));
  EXPECT_EQ(At(image, 360, 360), QColor(Qt::blue));    // the blue square inside the clip, outside the hole
  EXPECT_EQ(At(image, 1650, 450), QColor(Qt::green));  // the region made the clip
  EXPECT_EQ(At(image, 1650, 900), QColor(Qt::white));
  EXPECT_EQ(At(image, 2050, 1050), QColor(Qt::black)); // drawn after the clip was dropped
  EXPECT_EQ(At(image, 2100, 400), QColor(128, 128, 128));  // the ellipse's path as the clip
  EXPECT_EQ(At(image, 1920, 220), QColor(Qt::white));
}

TEST(EmfPlayerTest, ArcsChordsAndPiesFollowTheArcDirection) {
  const QImage image = PlayRecords();
  const QColor fill(0, 128, 128);
  EXPECT_EQ(At(image, 650, 1650), fill);               // the pie's upper right quarter
  EXPECT_EQ(At(image, 530, 1770), fill);               // by its centre
  EXPECT_EQ(At(image, 350, 1950), QColor(Qt::white));
  EXPECT_EQ(At(image, 1500, 1600), fill);              // the chord's segment
  EXPECT_EQ(At(image, 1330, 1770), QColor(Qt::white)); // not its centre
  EXPECT_EQ(At(image, 1950, 1950), fill);              // clockwise: three quarters
  EXPECT_EQ(At(image, 2250, 1650), QColor(Qt::white));
  int arc = 0, below = 0;                              // the arc's upper half only
  for (int y = 2090 / 3; y <= 2200 / 3; ++y) arc += qGray(image.pixel(500 / 3, y)) < 128;
  for (int y = 2210 / 3; y <= 2310 / 3; ++y) below += qGray(image.pixel(500 / 3, y)) < 128;
  EXPECT_GT(arc, 0);
  EXPECT_EQ(below, 0);
}

TEST(EmfPlayerTest, RasterOperationsOfBlocksAreDrawn) {
  const QImage image = PlayRecords();
  EXPECT_EQ(At(image, 300, 2550), QColor(Qt::red));     // pattern copy
  EXPECT_EQ(At(image, 620, 2420), QColor(Qt::black));   // blackness
  EXPECT_EQ(At(image, 700, 2500), QColor(Qt::white));   // whiteness over it
  EXPECT_EQ(At(image, 1100, 2550), QColor(Qt::red));    // AND: white leaves the red
  EXPECT_EQ(At(image, 1300, 2550), QColor(Qt::black));  // and black is black
  EXPECT_EQ(At(image, 1600, 2550), QColor(Qt::red));    // OR: black leaves the red
  EXPECT_EQ(At(image, 1800, 2550), QColor(Qt::blue));
}

// Every cut and a few thousand changed copies of a metafile play without reading outside its bytes (the
// sanitizer build checks the reads).
TEST(EmfPlayerTest, DamagedMetafilesPlaySafely) {
  for (const std::vector<uint8_t>& emf : {SampleMetafile(), test::RecordsMetafile()}) {
    QImage image(200, 280, QImage::Format_RGB32);
    QPainter painter(&image);
    for (size_t n = 0; n <= emf.size(); ++n) PlayEnhancedMetafile(painter, emf.data(), n, QRectF(0, 0, 200, 280));
    std::mt19937 random(42);
    for (int round = 0; round < 3000; ++round) {
      std::vector<uint8_t> copy = emf;
      for (int k = 0; k < 1 + round % 4; ++k) {
        size_t at = random() % copy.size();
        copy[at] = round % 3 == 0 ? static_cast<uint8_t>(random()) : static_cast<uint8_t>(copy[at] ^ (1u << (random() % 8)));
      }
      PlayEnhancedMetafile(painter, copy.data(), copy.size(), QRectF(0, 0, 200, 280));
    }
  }
}

}  // namespace
}  // namespace kv
