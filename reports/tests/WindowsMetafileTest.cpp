// Placeable Windows metafiles as page backgrounds: sized by their placement box, drawn through their
// translation into an enhanced metafile (shapes, texts in code page 1250, clips), their monochrome copy,
// and damaged files translated and played safely.
#include <gtest/gtest.h>

#include <random>

#include "core/Streams.h"
#include "core/Text.h"
#include "definitions/WindowsMetafile.h"
#include "filled/FormReportData.h"
#include "reports/drawing/EmfPlayer.h"
#include "reports/drawing/PagePainter.h"
#include "reports/model/FormReport.h"
#include "reports/tests/ReportsFixture.h"

namespace kv {
namespace {

// Writes a placeable Windows metafile record by record.
class TWmfWriter {
 public:
  TWmfWriter(int16_t right, int16_t bottom, uint16_t inch) : FRight(right), FBottom(bottom), FInch(inch) {}
  void Record(uint16_t function, const std::vector<uint16_t>& params = {}) {
    Put32(static_cast<uint32_t>(3 + params.size()));
    Put16(function);
    for (uint16_t p : params) Put16(p);
  }
  // Text parameters: a count, then the code page 1250 bytes padded to a whole word.
  static std::vector<uint16_t> Text(const std::string& utf8) {
    const std::string ansi = Utf8ToAnsi(utf8);
    std::vector<uint16_t> words{static_cast<uint16_t>(ansi.size())};
    for (size_t i = 0; i < ansi.size(); i += 2)
      words.push_back(static_cast<uint8_t>(ansi[i]) | (i + 1 < ansi.size() ? static_cast<uint8_t>(ansi[i + 1]) << 8 : 0));
    return words;
  }
  std::vector<uint8_t> Finish() {
    Record(0);
    std::vector<uint8_t> records = std::move(FBytes);
    Put32(0x9AC6CDD7);
    for (uint16_t w : {uint16_t(0), uint16_t(0), uint16_t(0), uint16_t(FRight), uint16_t(FBottom), FInch}) Put16(w);
    Put32(0);
    Put16(0);
    for (uint16_t w : {uint16_t(1), uint16_t(9), uint16_t(0x300)}) Put16(w);
    Put32(static_cast<uint32_t>((18 + records.size()) / 2));
    Put16(8);
    Put32(64);
    Put16(0);
    FBytes.insert(FBytes.end(), records.begin(), records.end());
    return FBytes;
  }

 private:
  void Put16(uint16_t v) { FBytes.push_back(static_cast<uint8_t>(v)), FBytes.push_back(static_cast<uint8_t>(v >> 8)); }
  void Put32(uint32_t v) { Put16(static_cast<uint16_t>(v)), Put16(static_cast<uint16_t>(v >> 16)); }
  std::vector<uint8_t> FBytes;
  int16_t FRight, FBottom;
  uint16_t FInch;
};

// A4 in tenths of a millimetre: a red box with a black frame at (10, 10)-(100, 40) mm and a white block
// in it, a text beside it,
// a blue pie from 3 to 12 o'clock in (10, 60)-(50, 100) mm clipped to x below 40 mm.
std::vector<uint8_t> SampleWmf() {
  TWmfWriter w(2100, 2970, 254);
  w.Record(0x020B, {0, 0});         // window origin (y, x)
  w.Record(0x020C, {2970, 2100});   // window extent (y, x)
  w.Record(0x02FC, {0, 0x00FF, 0, 0});  // red solid brush: slot 0
  w.Record(0x012D, {0});
  w.Record(0x02FA, {0, 3, 0, 0, 0});    // black pen, 3 wide: slot 1
  w.Record(0x012D, {1});
  w.Record(0x041B, {400, 1000, 100, 100});  // rectangle (bottom, right, top, left)
  w.Record(0x061D, {0x0062, 0x00FF, 100, 100, 150, 150});  // white (15, 15)-(25, 25) mm: height, width, y, x
  std::vector<uint16_t> font(9, 0);         // height, width, escapement, orientation, weight, flag bytes
  font[0] = static_cast<uint16_t>(-50);
  font[4] = 400;
  const std::string face = "DejaVu Sans";
  for (size_t i = 0; i < 32; i += 2)
    font.push_back(static_cast<uint8_t>(i < face.size() ? face[i] : 0) | (i + 1 < face.size() ? static_cast<uint8_t>(face[i + 1]) << 8 : 0));
  w.Record(0x02FB, font);                   // slot 2
  w.Record(0x012D, {2});
  std::vector<uint16_t> text = TWmfWriter::Text("Zażółć WMF");
  text.push_back(200);                      // y, x
  text.push_back(1200);
  w.Record(0x0521, text);
  w.Record(0x01F0, {0});                    // the red brush deleted: its slot is taken by the blue one
  w.Record(0x02FC, {0, 0, 0x00FF, 0});
  w.Record(0x012D, {0});
  w.Record(0x001E);                         // save, clip, pie, restore
  w.Record(0x0416, {1000, 400, 600, 100});  // intersect the clip (bottom, right, top, left)
  w.Record(0x081A, {600, 300, 800, 500, 1000, 500, 600, 100});  // pie: end (y, x), start (y, x), box
  w.Record(0x0127, {static_cast<uint16_t>(-1)});
  return w.Finish();
}

std::unique_ptr<OXNFormReportData> FormWithBackground(const std::vector<uint8_t>& wmf) {
  OXNFormDefinition d;
  d.Header.ReportID = "Wmf_1";
  std::vector<uint8_t> image{kPageImageMetafile};
  image.insert(image.end(), wmf.begin(), wmf.end());
  d.AddPage().SetImageBytes(image);
  TMemoryStream m;
  d.SaveToStream(m);
  auto form = std::make_unique<OXNFormReportData>(nullptr);
  form->LoadDefinition(std::make_unique<TMemoryStream>(m.Bytes()));
  return form;
}

QColor At(const QImage& image, double xMm, double yMm) {
  return QColor(image.pixel(int(xMm / 25.4 * 100), int(yMm / 25.4 * 100)));
}

TEST(WindowsMetafileTest, FormPageDrawsAPlaceableMetafileBackgroundAndItsMonochromeCopy) {
  const std::vector<uint8_t> wmf = SampleWmf();
  double w = 0, h = 0;
  ASSERT_TRUE(PlaceableMetafileSize(wmf.data(), wmf.size(), w, h));
  EXPECT_DOUBLE_EQ(w, 21000);
  EXPECT_DOUBLE_EQ(h, 29700);
  auto form = FormWithBackground(wmf);
  TReportPreview preview;
  OXNFormReport report(&preview, "", "", "", "", "");
  report.SetReport(form.get());
  report.Render(false, false, false);
  EXPECT_DOUBLE_EQ(report.CurrentPageScale(), 1);

  TPagePainter painter;
  const QImage colour = painter.PageImage(preview, 1, 100);
  EXPECT_EQ(At(colour, 55, 25), QColor(Qt::red));
  EXPECT_EQ(At(colour, 5, 5), QColor(Qt::white));
  EXPECT_EQ(At(colour, 20, 20), QColor(Qt::white));  // the block made white
  EXPECT_EQ(At(colour, 35, 70), QColor(Qt::blue));   // the pie's quarter, inside the clip
  EXPECT_EQ(At(colour, 45, 70), QColor(Qt::white));  // the pie's quarter outside the clip
  EXPECT_EQ(At(colour, 25, 90), QColor(Qt::white));  // the opposite quarter
  std::string pdf = test::TempFile(".pdf");
  ASSERT_TRUE(painter.WritePdf(preview, pdf));
  EXPECT_NE(test::PdfText(pdf).find("Zażółć WMF"), std::string::npos);
  std::filesystem::remove(pdf);

  report.SetRenderMonochromeImages(true);
  ASSERT_FALSE(form->Definition().GetPage(0).MonochromeImage().empty());
  report.Render(false, false, false);
  const QImage mono = TPagePainter().PageImage(preview, 1, 100);
  EXPECT_EQ(At(mono, 55, 25), QColor(Qt::white));
  EXPECT_EQ(At(mono, 35, 70), QColor(Qt::white));
  int frame = 255;  // the black frame's left edge stays
  for (int x = 36; x <= 43; ++x) frame = std::min(frame, qGray(mono.pixel(x, 98)));
  EXPECT_LT(frame, 100);
}

TEST(WindowsMetafileTest, DamagedMetafilesTranslateAndPlaySafely) {
  const std::vector<uint8_t> wmf = SampleWmf();
  QImage image(200, 280, QImage::Format_RGB32);
  QPainter painter(&image);
  auto play = [&](const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> emf = PlaceableToEnhancedMetafile(bytes.data(), bytes.size());
    PlayEnhancedMetafile(painter, emf.data(), emf.size(), QRectF(0, 0, 200, 280));
  };
  for (size_t n = 0; n <= wmf.size(); ++n) play(std::vector<uint8_t>(wmf.begin(), wmf.begin() + static_cast<std::ptrdiff_t>(n)));
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> copy = wmf;
    for (int k = 0; k < 1 + round % 4; ++k) {
      size_t at = random() % copy.size();
      copy[at] = round % 3 == 0 ? static_cast<uint8_t>(random()) : static_cast<uint8_t>(copy[at] ^ (1u << (random() % 8)));
    }
    play(copy);
  }
}

}  // namespace
}  // namespace kv
