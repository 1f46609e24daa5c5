// The reference pages: fresh renderings of the kept scenes compared with the pictures in
// reports/tests/reference (written by the reportpng tool) within a tolerance that absorbs font
// rasterising differences but not a moved, lost or added text or line.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>

#include "reports/drawing/PagePainter.h"
#include "reports/tests/ReferenceScenes.h"

namespace kv {
namespace {

// The share of pixels whose grey levels differ by more than a third of the range.
double DifferingShare(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 1;
  long long differing = 0;
  for (int y = 0; y < a.height(); ++y) {
    const uchar* p = a.constScanLine(y);
    const uchar* q = b.constScanLine(y);
    for (int x = 0; x < a.width(); ++x) differing += std::abs(int(p[x]) - int(q[x])) > 85;
  }
  return double(differing) / (double(a.width()) * a.height());
}

// About 300 pixels of an A4 page at 100 dpi: less than one word moved.
constexpr double kTolerance = 0.0003;

TEST(ReferencePagesTest, RenderedPagesMatchTheKeptPictures) {
  for (test::TScene& scene : test::ReferenceScenes(KALVOR_FORMS_DIR)) {
    TPagePainter painter;
    for (int p = 1; p <= scene.Preview->PageCount(); ++p) {
      std::string name = scene.Name + "-" + std::to_string(p) + ".png";
      SCOPED_TRACE(name);
      QImage kept(QString::fromStdString(std::string(KALVOR_REPORTS_REFERENCE_DIR) + "/" + name));
      ASSERT_FALSE(kept.isNull());
      QImage fresh = painter.PageImage(*scene.Preview, p, 100).convertToFormat(QImage::Format_Grayscale8);
      EXPECT_LE(DifferingShare(fresh, kept.convertToFormat(QImage::Format_Grayscale8)), kTolerance);
    }
  }
}

TEST(ReferencePagesTest, AMovedTextIsNoticed) {
  std::vector<test::TScene> scenes = test::ReferenceScenes(KALVOR_FORMS_DIR);
  TReportPreview& preview = *scenes[0].Preview;
  TPagePainter painter;
  QImage before = painter.PageImage(preview, 1, 100).convertToFormat(QImage::Format_Grayscale8);
  for (TDrawObject& o : preview.Page(1).Objects)
    if (o.Text == "Kowalski & Syn") o.Rect.Top += 300, o.Rect.Bottom += 300;
  QImage after = painter.PageImage(preview, 1, 100).convertToFormat(QImage::Format_Grayscale8);
  EXPECT_GT(DifferingShare(before, after), kTolerance);
  EXPECT_EQ(DifferingShare(before, before), 0);
}

}  // namespace
}  // namespace kv
