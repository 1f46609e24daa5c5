// Field painting of the form page view: the value-to-text table, and pixel checks of check marks, squeezed
// texts and invalid values drawn on a QImage.
#include "documents/FormFieldPainter.h"

#include <gtest/gtest.h>

#include "definitions/FormDef.h"
#include "documents/tests/DocumentsFixture.h"

namespace kv {
namespace {

using testing::AddField;
using testing::Dark;
using testing::Ink;
using testing::MakeForm;

// Field coordinates are divided by ten to give pixels: a field from 1000 to 3000 covers pixels 100
// to 300.
constexpr double kPixelsPerUnit = 0.1;  // 1 pixel a tenth of a millimetre

// Paints page 0 at the origin on a white picture, so a pixel is non-white only if a field drew it;
// the default 900 x 400 holds fields up to 9000 x 4000.
QImage Paint(OXNFormReportData& form, QSize size = {900, 400}) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  TFormFieldPainter painter(form);
  QPainter p(&image);
  painter.PaintPage(p, 0, QPointF(0, 0), kPixelsPerUnit);
  return image;
}

TEST(FormFieldPainterTest, ValuesBecomeTextsByTheFieldsDisplayRules) {
  auto form = MakeForm([](OXNFormDefinition& d) {
    OXNFormDef& page = d.AddPage();
    // Nine fields for the nine rows below; the loop finds each row's field by its index, so the
    // two counts must match.
    for (int i = 0; i < 9; ++i) AddField(page, "F" + std::to_string(i), kFieldTypeCurrency, 0, 0, 1000, 500);
  });
  OXNFormDef& page = form->Definition().GetPage(0);
  struct TRow {
    uint8_t Type;
    double Value;
    std::function<void(OXNFormField&)> Setup;
    const char* Text;
  };
  const TRow rows[] = {
      {kFieldTypeCurrency, 1234.5, [](OXNFormField& f) { f.Precision = 2, f.SeparateThousands = true; }, "1 234,50"},
      {kFieldTypeCurrency, 1234.5, [](OXNFormField& f) { f.Precision = 2; }, "1234,50"},
      {kFieldTypeCurrency, 0, [](OXNFormField& f) { f.Precision = 2, f.EmptyIfZero = true; }, ""},
      {kFieldTypeCurrency, 0,
       [](OXNFormField& f) { f.Precision = 2, f.EmptyIfZero = f.ShowZeroIfTyped = true, f.EDString = "0"; }, "0,00"},
      {kFieldTypeDouble, -2.5, [](OXNFormField& f) { f.Precision = 3; }, "-2,500"},
      {kFieldTypeInteger, 0, [](OXNFormField& f) { f.EmptyIfZero = true; }, ""},
      {kFieldTypeInteger, 7, [](OXNFormField& f) { f.IsValid = false, f.DString = "12a"; }, "12a"},  // what was typed
      {kFieldTypeString, 0, [](OXNFormField& f) {
         f.PickUp = f.DropDownList = true, f.ListIDs = {"1", "2"}, f.ListStrings = {"jeden", "dwa"}, f.DString = "2";
       }, "dwa"},
      {kFieldTypeDate, 45366, [](OXNFormField& f) { f.DateFormat = "dd.mm.yyyy"; }, "15.03.2024"},
  };
  TFormFieldPainter painter(*form);
  // Each row rewrites its own field from scratch: type, validity and value first, then the row's
  // options, so a row sees no setting of another.
  for (size_t i = 0; i < std::size(rows); ++i) {
    OXNFormField& f = page.GetField(static_cast<int>(i));
    f.FieldType = rows[i].Type;
    f.IsValid = true;
    // One value fills the currency, double and date slots (the integer gets it truncated), so a
    // single column serves every type.
    f.DCurrency = f.DDouble = f.DDate = rows[i].Value;
    f.DInteger = static_cast<int32_t>(rows[i].Value);
    // Setup runs after validity is reset to true, so only the row that clears it shows the typed
    // text instead of the value.
    rows[i].Setup(f);
    EXPECT_EQ(painter.FieldText(f), rows[i].Text) << "row " << i;
  }
}

TEST(FormFieldPainterTest, CheckMarksFollowTheDrawFormatAndTheBorder) {
  auto form = MakeForm([](OXNFormDefinition& d) {
    OXNFormDef& page = d.AddPage();
    // The four boxes span pixels 0–100, 200–300, 400–500 and 600–700, all 100 high.
    AddField(page, "Kolo", kFieldTypeBoolean, 0, 0, 1000, 1000).DrawFormat = "O";
    AddField(page, "Kreska", kFieldTypeBoolean, 2000, 0, 3000, 1000).DrawFormat = "-";
    OXNFormField& cross = AddField(page, "Krzyz", kFieldTypeBoolean, 4000, 0, 5000, 1000);
    cross.DrawFormat = "O";
    cross.Border = TFormsLineStyle::lsSolid;  // a border draws the cross whatever the format
    AddField(page, "Nie", kFieldTypeBoolean, 6000, 0, 7000, 1000);
  });
  OXNFormDef& page = form->Definition().GetPage(0);
  // The first three are checked; the fourth, unchecked, must leave its box blank.
  for (int i = 0; i < 3; ++i) page.GetField(i).DBoolean = true;
  page.GetField(3).DBoolean = false;
  const QImage image = Paint(*form);
  // The ellipse: its edge, not its centre or the corners.
  EXPECT_TRUE(Dark(image, 1, 50));
  EXPECT_FALSE(Dark(image, 50, 50));
  EXPECT_FALSE(Dark(image, 8, 8));
  // The stroke through the middle.
  EXPECT_TRUE(Dark(image, 250, 50));
  // A quarter of the way down, above the stroke drawn across the middle at 50.
  EXPECT_FALSE(Dark(image, 250, 25));
  // The cross from corner to corner.
  EXPECT_TRUE(Dark(image, 450, 50));
  // Both diagonals of the 400–500 box cross row 20 near its ends, 20 from each side, and leave its
  // middle column blank.
  EXPECT_TRUE(Dark(image, 420, 20));
  EXPECT_TRUE(Dark(image, 480, 20));
  EXPECT_FALSE(Dark(image, 450, 20));
  // False: nothing.
  EXPECT_TRUE(Ink(image, QRect(600, 0, 101, 101)).isEmpty());
}

TEST(FormFieldPainterTest, ATextWiderThanItsFieldIsSqueezedIntoItNotClipped) {
  const std::string longText = "Przedsiębiorstwo Handlowo-Usługowe Kowalski";
  auto form = MakeForm([](OXNFormDefinition& d) {
    OXNFormDef& page = d.AddPage();
    // The narrow field spans pixels 100–300 across and 100–150 down; the wide one spans 100–800
    // across and 250–300 down.
    AddField(page, "Waskie", kFieldTypeString, 1000, 1000, 3000, 1500);
    AddField(page, "Szerokie", kFieldTypeString, 1000, 2500, 8000, 3000);
  });
  OXNFormDef& page = form->Definition().GetPage(0);
  page.GetField(0).DString = longText;
  page.GetField(1).DString = "Kowalski";
  const QImage image = Paint(*form);
  // The band from row 90 to 159 holds only the narrow field's text.
  const QRect narrow = Ink(image, QRect(0, 90, 900, 70));
  ASSERT_FALSE(narrow.isEmpty());
  EXPECT_GE(narrow.left(), 100);
  EXPECT_LE(narrow.right(), 300);
  // More than 170 of the 200 pixels it has, so the text is spread over the field rather than cut
  // at its right edge.
  EXPECT_GT(narrow.width(), 170);  // the whole text fills the field's width
  // A short text keeps its natural width at the left of its field.
  const QRect wide = Ink(image, QRect(0, 240, 900, 70));
  ASSERT_FALSE(wide.isEmpty());
  EXPECT_LT(wide.right(), 300);
  // Painting stores each field's pixel edges, 1000 and 3000 units at a tenth, in PLeft and PRight.
  EXPECT_EQ(page.GetField(0).PLeft, 100);
  EXPECT_EQ(page.GetField(0).PRight, 300);
}

TEST(FormFieldPainterTest, AnInvalidValueIsDrawnInRedWithWhatWasTyped) {
  auto form = MakeForm([](OXNFormDefinition& d) {
    AddField(d.AddPage(), "Kwota", kFieldTypeCurrency, 1000, 1000, 5000, 1600).Precision = 2;
  });
  OXNFormField& f = form->Definition().GetPage(0).GetField(0);
  f.IsValid = false;
  f.DString = "12+*3";
  const QImage image = Paint(*form);
  int red = 0, black = 0;
  // The field covers pixels 100–500 across and 100–160 down.
  for (int y = 100; y < 160; ++y)
    for (int x = 100; x < 500; ++x) {
      const QRgb c = image.pixel(x, y);
      if (qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90) ++red;
      // Red pixels have a high red part and so never count as black here; any black would mean
      // part of the text was drawn normally.
      if (qRed(c) < 90 && qGreen(c) < 90) ++black;
    }
  EXPECT_GT(red, 20);
  EXPECT_EQ(black, 0);
}

}  // namespace
}  // namespace kv
