// Form page rendering: TestForm_1 and the comb and split fixture rendered to PDF and read back with
// pdftotext, the fields' printed boxes, the shipped transfer orders' comb cells and period, the text
// formatting rules, squeezing, page setup and scale.
#include <gtest/gtest.h>

#include <algorithm>

#include "catalogue/Przelew.h"
#include "core/Streams.h"
#include "core/Text.h"
#include "definitions/FormDef.h"
#include "engine/OXNExcept.h"
#include "filled/FormReportData.h"
#include "reports/drawing/PagePainter.h"
#include "reports/model/FormReport.h"
#include "reports/tests/ReferenceScenes.h"
#include "reports/tests/ReportsFixture.h"

namespace kv {
namespace {

std::string Built(const std::string& reportID) { return std::string(KALVOR_FORMS_DIR) + "/" + reportID + ".oxr"; }

std::unique_ptr<OXNFormReportData> LoadForm(const std::string& reportID) {
  auto form = std::make_unique<OXNFormReportData>(nullptr);
  form->LoadDefinitionFile(Built(reportID));
  return form;
}

// The objects of a page holding exactly this text.
std::vector<const TDrawObject*> WithText(const TReportPage& page, const std::string& text) {
  std::vector<const TDrawObject*> out;
  for (const TDrawObject& o : page.Objects)
    if (o.Text == text) out.push_back(&o);
  return out;
}

// The texts of a page's objects joined in drawing order (comb cells one character each).
std::string AllText(const TReportPage& page) {
  std::string s;
  for (const TDrawObject& o : page.Objects) s += o.Text;
  return s;
}

class FormReportTest : public ::testing::Test {
 protected:
  void FillCombSplit(OXNFormReportData& f) { test::FillCombSplit(f); }

  TReportPreview FPreview;
};

TEST_F(FormReportTest, TestForm1RendersItsFormattedValuesToPdf) {
  auto form = LoadForm("TestForm_1");
  form->Fields().SetStrings("Nip", "5260001246");
  form->Fields().SetCurrencies("Przychod", 12345.6);
  form->Fields().SetCurrencies("Koszty", 2345.6);  // the script computes Dochod and Podatek
  form->Fields().SetStrings("NazwaFirmy", "Firma Testowa sp. z o.o.");
  form->Fields().SetIntegers("Rodzaj", 2);
  OXNFormReport report(&FPreview, "", "TestForm_1", "Formularz testowy", "", "");
  report.SetReport(form.get());
  report.Render(false, false, false);
  ASSERT_EQ(FPreview.PageCount(), 1);
  std::string pdf = test::TempFile(".pdf");
  ASSERT_TRUE(TPagePainter().WritePdf(FPreview, pdf));
  std::string text = test::PdfText(pdf);
  for (const char* expected : {"12 345,60", "2 345,60", "10 000,00", "1 900,00", "Firma Testowa sp. z o.o.", "Korekta",
                               "Formularz testowy"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  // The NIP is a comb of ten cells.
  EXPECT_EQ(WithText(FPreview.Page(1), "5").size(), 1u);
  std::filesystem::remove(pdf);
}

TEST_F(FormReportTest, CombAndSplitFixtureRendersToPdf) {
  auto form = LoadForm("TestCombSplit_1");
  FillCombSplit(*form);
  OXNFormReport report(&FPreview, "", "", "", "", "");
  report.SetReport(form.get());
  report.Render(false, false, false);
  std::string pdf = test::TempFile(".pdf");
  ASSERT_TRUE(TPagePainter().WritePdf(FPreview, pdf));
  std::string text = test::PdfText(pdf);
  for (const char* expected : {"1 234", "1234567,50", "1 234 567,50", "0,00", "Kowalski & Syn", "ABC123", "007",
                               "15.03.2023", "(3,142)"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  EXPECT_EQ(text.find("Kowalski && Syn"), std::string::npos);
  std::filesystem::remove(pdf);
}

// A field's text with "&" is drawn as it is (the first "&" was doubled for another toolkit's prefix
// characters, so the printout showed "&&").
TEST_F(FormReportTest, AmpersandInAFieldTextIsNotDoubled) {
  auto form = LoadForm("TestCombSplit_1");
  FillCombSplit(*form);
  OXNFormReport report(&FPreview, "", "", "", "", "");
  report.SetReport(form.get());
  report.Render(false, false, false);
  EXPECT_EQ(WithText(FPreview.Page(1), "Kowalski & Syn").size(), 1u);
  EXPECT_TRUE(WithText(FPreview.Page(1), "Kowalski && Syn").empty());
  OXNFormField& firma = *form->Fields().GetField("Firma");
  ASSERT_NE(firma.Obj, nullptr);
  EXPECT_EQ(FPreview.Page(1).Objects[firma.Obj->ObjectIndex].Text, "Kowalski & Syn");
  EXPECT_EQ(&form->Fields().GetField(firma.Obj), &firma);
}

TEST_F(FormReportTest, FieldBoxesFollowTheBackgroundsScaleAndPlace) {
  auto form = LoadForm("TestCombSplit_1");
  FPreview.PrinterMinimumMargins = {500, 400, 500, 400};
  OXNFormReport report(&FPreview, "", "", "", "", "");
  report.SetReport(form.get());
  report.Render(false, false, false);
  // A4 bitmap on an A4 page less 5 mm and 4 mm margins, fitted: the height decides.
  const TReportPage& page = FPreview.Page(1);
  EXPECT_DOUBLE_EQ(page.Margins.Left, 500);
  EXPECT_DOUBLE_EQ(page.Margins.Top, 400);
  double H = 29700 - 800 - FPreview.FooterHeight, W = 21000 - 1000;
  double scale = std::min(W / 21000, H / 29700);
  EXPECT_DOUBLE_EQ(report.CurrentPageScale(), scale);
  OXNFormField& nip = *form->Fields().GetField("NIP");
  EXPECT_NEAR(double(nip.SLeft), 2000 * scale, 1e-6);  // aligned left and top
  EXPECT_NEAR(double(nip.STop), 2000 * scale, 1e-6);
  EXPECT_NEAR(double(nip.SRight), 7000 * scale, 1e-6);
  EXPECT_NEAR(double(nip.SCharWidth), 500 * scale, 1e-6);
  // The background is drawn first, into the image rectangle from the canvas origin.
  ASSERT_FALSE(page.Objects.empty());
  EXPECT_EQ(page.Objects[0].Kind, TDrawKind::dkPicture);
  EXPECT_NEAR(page.Objects[0].Rect.Left, 500, 1e-6);
  EXPECT_NEAR(page.Objects[0].Rect.Bottom, 400 + 29700 * scale, 1e-6);

  report.UseCustomScale = true;
  report.CustomScale = 50;
  report.UseCustomMargins = true;
  report.Render(false, false, false);
  EXPECT_DOUBLE_EQ(report.CurrentPageScale(), 0.5);
  EXPECT_NEAR(double(nip.SRight), 3500, 1e-6);
  EXPECT_DOUBLE_EQ(FPreview.Page(1).Margins.Left, 1000);
}

TEST_F(FormReportTest, CustomAlignmentCentresTheScaledPage) {
  auto form = LoadForm("TestCombSplit_1");
  OXNFormReport report(&FPreview, "", "", "", "", "");
  report.SetReport(form.get());
  report.UseCustomScale = true;
  report.CustomScale = 50;
  report.UseCustomAlign = true;
  report.CustomAlign = TAlignment::taCenter;
  report.UseCustomVAlign = true;
  report.CustomVAlign = TGmVertAlignment::gmBottom;
  report.Render(false, false, false);
  OXNFormField& nip = *form->Fields().GetField("NIP");
  double H = 29700 - FPreview.FooterHeight;
  EXPECT_NEAR(double(nip.SLeft), (21000 - 10500) / 2.0 + 1000, 1e-6);
  EXPECT_NEAR(double(nip.STop), H - 14850 + 1000, 1e-6);
}

TEST_F(FormReportTest, CombSplitAndSpreadFieldsPlaceTheirCharacters) {
  auto form = LoadForm("TestCombSplit_1");
  FillCombSplit(*form);
  OXNFormReport report(&FPreview, "", "", "", "", "");
  report.UseCustomScale = true;  // scale 1: page units are definition units
  report.SetReport(form.get());
  report.Render(false, false, false);
  const TReportPage& page = FPreview.Page(1);
  // Comb with a fixed pitch: ten cells of 500 from the left edge.
  auto one = [&](const std::string& t) {
    auto v = WithText(page, t);
    EXPECT_EQ(v.size(), 1u) << t;
    return v.empty() ? TRectD{} : v[0]->Rect;
  };
  EXPECT_NEAR(one("1").Left, 2000, 1e-6);
  EXPECT_NEAR(one("0").Left, 2000 + 9 * 500, 1e-6);
  EXPECT_NEAR(one("0").Right, 7000, 1e-6);
  // Split: the integer part left of the split area, the fraction in the rightmost 1000.
  TRectD fraction = one("56");
  EXPECT_NEAR(fraction.Left, 7000, 1e-6);
  EXPECT_NEAR(fraction.Right, 8000, 1e-6);
  EXPECT_NEAR(one("1 234").Right, 7000, 1e-6);
  // Listed offsets: W at 0, X at 1500, ...
  EXPECT_NEAR(one("Z").Left, 2000 + 4500, 1e-6);
  // Spread: the characters fill the box exactly.
  TRectD a = one("A"), c = one("C");
  EXPECT_NEAR(a.Left, 2000, 1e-6);
  EXPECT_NEAR(c.Right, 12000, 1e-3);
  // Master and slaves: four characters each, the last slave takes the rest.
  EXPECT_EQ(one("1111").Left, 2000);
  EXPECT_EQ(one("2222").Left, 5000);
  EXPECT_EQ(one("33334444").Left, 8000);
  // Empty if zero, but a typed zero prints.
  EXPECT_EQ(AllText(page).find("0,000,00"), std::string::npos);
  EXPECT_EQ(WithText(page, "0,00").size(), 1u);
}

// The text boxes of a page lying within a box, from the left.
std::vector<const TDrawObject*> TextsWithin(const TReportPage& page, double l, double t, double r, double b) {
  std::vector<const TDrawObject*> out;
  for (const TDrawObject& o : page.Objects)
    if (o.Kind == TDrawKind::dkTextBox && !o.Text.empty() && o.Rect.Left >= l - 1e-6 && o.Rect.Right <= r + 1e-6 &&
        o.Rect.Top >= t - 1e-6 && o.Rect.Bottom <= b + 1e-6)
      out.push_back(&o);
  std::stable_sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->Rect.Left < b->Rect.Left; });
  return out;
}

// A comb field of a transfer order prints one character to a cell of CharWidth, from its left edge, in
// both copies; a short text leaves the cells on its right empty.
TEST_F(FormReportTest, TransferOrdersPutOneCharacterInEachCombCellFromTheLeft) {
  struct Case {
    const char* reportID;
    void (*fill)(OXNFormReportData&);
    const char* field;
    const char* text;
  } cases[] = {
      {"PrzelewX2_1", &test::FillTransferOrder, "NazwaOdbiorcy", "Hurtownia Kwiat sp. z o.o."},
      {"PrzelewX2_1", &test::FillTransferOrder, "RachunekOdbiorcy", "12102010260000120201234567"},
      {"PrzelewX2_1", &test::FillTransferOrder, "Waluta", "PLN"},
      {"PrzelewX2_1", &test::FillTransferOrder, "Tytulem1", "Faktura FV 1/2026"},
      {"PrzelewPodatki_2", &test::FillTaxTransferOrder, "Zobowiazanie", "VAT za luty"},
      {"PrzelewPodatki_2", &test::FillTaxTransferOrder, "ID", "5261040828"},
      {"PrzelewPodatki_2", &test::FillTaxTransferOrder, "TypID", "N"},
      {"PrzelewPodatki_2", &test::FillTaxTransferOrder, "SymbolFormularza", "VAT-7"},
      {"PrzelewPodatki_2", &test::FillTaxTransferOrder, "NazwaZleceniodawcy1", "Żabka sp. z o.o., Warszawa"},
  };
  for (const Case& c : cases) {
    auto form = LoadForm(c.reportID);
    c.fill(*form);
    OXNFormReport report(&FPreview, "", "", "", "", "");
    report.UseCustomScale = true;  // scale 1: page units are definition units
    report.SetReport(form.get());
    report.Render(false, false, false);
    std::vector<std::string> chars;
    for (size_t i = 0; i < Utf8Length(c.text); ++i) chars.push_back(Utf8Copy(c.text, i, 1));
    for (const std::string copy : {"", "_2"}) {
      SCOPED_TRACE(std::string(c.field) + copy);
      const OXNFormField& f = *form->Fields().GetField(c.field + copy);
      const double cell = double(f.SCharWidth);
      ASSERT_GT(cell, 0);
      auto texts = TextsWithin(FPreview.Page(1), double(f.SLeft), double(f.STop), double(f.SRight), double(f.SBottom));
      ASSERT_EQ(texts.size(), chars.size());
      for (size_t i = 0; i < chars.size(); ++i) {
        EXPECT_EQ(texts[i]->Text, chars[i]) << i;
        EXPECT_NEAR(texts[i]->Rect.Left, double(f.SLeft) + i * cell, 1e-6) << i;
        EXPECT_NEAR(texts[i]->Rect.Right, double(f.SLeft) + (i + 1) * cell, 1e-6) << i;
      }
    }
  }
}

// The tax order's period is the year's last two digits, the period type and its number in two digits
// (two pairs for a day), each character in the next cell: "26M02", never "26M 2 0".
TEST_F(FormReportTest, TheTaxOrderPrintsItsPeriodInTheOfficialForm) {
  struct Case {
    const char* type;
    int16_t rok, numer1, numer2;
    const char* period;
  } cases[] = {
      {"tfppVAT7", 2026, 2, 0, "26M02"},
      {"tfppVAT7K", 2026, 1, 0, "26K01"},
      {"tfppPIT36", 2025, 0, 0, "25R"},
      {"tfppPCC3", 2026, 15, 3, "26J1503"},
      {"tfppVAT7", 2009, 12, 0, "09M12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    auto form = LoadForm("PrzelewPodatki_2");
    TPrzelewPodatkowy o(nullptr);
    o.SetTypFormularzaStr(c.type);
    o.Rok = c.rok;
    o.NumerOkresu1 = c.numer1;
    o.NumerOkresu2 = c.numer2;
    form->CreateNewReport();
    o.FillForm(*form);
    OXNFormReport report(&FPreview, "", "", "", "", "");
    report.UseCustomScale = true;
    report.SetReport(form.get());
    report.Render(false, false, false);
    for (const std::string copy : {"", "_2"}) {
      const OXNFormField& rok = *form->Fields().GetField("Rok" + copy);
      const OXNFormField& last = *form->Fields().GetField("NumerOkresu2" + copy);
      auto texts = TextsWithin(FPreview.Page(1), double(rok.SLeft), double(rok.STop), double(last.SRight),
                               double(rok.SBottom));
      std::string shown;
      for (size_t i = 0; i < texts.size(); ++i) {
        shown += texts[i]->Text;
        EXPECT_NEAR(texts[i]->Rect.Left, double(rok.SLeft) + i * double(rok.SCharWidth), 1e-6) << copy << i;
      }
      EXPECT_EQ(shown, c.period) << copy;
    }
  }
}

TEST_F(FormReportTest, TextSlightlyTooLongIsSqueezedNotClipped) {
  auto form = LoadForm("TestCombSplit_1");
  FillCombSplit(*form);
  OXNFormReport report(&FPreview, "", "", "", "", "");
  report.UseCustomScale = true;
  report.SetReport(form.get());
  report.Render(false, false, false);
  auto squeezed = WithText(FPreview.Page(1), "Tekst odrobinę za długi na to pole");
  ASSERT_EQ(squeezed.size(), 1u);
  EXPECT_EQ(squeezed[0]->Kind, TDrawKind::dkStretchText);
  EXPECT_NEAR(squeezed[0]->Rect.Left, 2000, 1e-6);
  EXPECT_NEAR(squeezed[0]->Rect.Right, 5000, 1e-6);
  EXPECT_GT(squeezed[0]->Natural.Width(), 3000);
  // A comb whose text needs more cells than fit is compressed by its factor.
  form->Fields().GetField("NIP")->MaxLength = 0;
  form->Fields().SetStrings("NIP", "123456789012");
  report.Render(false, false, false);
  auto last = WithText(FPreview.Page(1), "2");
  ASSERT_FALSE(last.empty());
  EXPECT_NEAR(last.back()->Rect.Right, 7000, 1e-6);
}

TEST_F(FormReportTest, CheckMarksCrossOutAndTextsOff) {
  auto form = LoadForm("TestCombSplit_1");
  FillCombSplit(*form);
  OXNFormReport report(&FPreview, "", "", "", "", "");
  report.UseCustomScale = true;
  report.SetReport(form.get());
  report.Render(false, false, false);
  const TReportPage& page = FPreview.Page(1);
  auto count = [&](TDrawKind kind, double left) {
    return std::count_if(page.Objects.begin(), page.Objects.end(),
                         [&](const TDrawObject& o) { return o.Kind == kind && std::abs(o.Rect.Left - left) < 1e-6; });
  };
  EXPECT_EQ(count(TDrawKind::dkLine, 2000), 2 + 1);  // two diagonals, and the underline of "Numer"
  EXPECT_EQ(count(TDrawKind::dkEllipse, 3000), 1);
  // Crossed-out and unchecked: no white box and no mark, the printed box stays visible.
  EXPECT_EQ(count(TDrawKind::dkRectangle, 4000), 0);
  EXPECT_EQ(count(TDrawKind::dkLine, 4000), 0);
  // Texts off: the receipt number label still prints, values and marks do not.
  report.RenderText = false;
  report.Render(false, false, false);
  EXPECT_EQ(WithText(FPreview.Page(1), "ABC123").size(), 1u);
  EXPECT_TRUE(WithText(FPreview.Page(1), "Kowalski & Syn").empty());
  EXPECT_EQ(count(TDrawKind::dkEllipse, 3000), 0);
}

TEST_F(FormReportTest, FieldTextFormattingRules) {
  TFormatSettings fs;
  FillFormatSettings(fs);
  fs.CurrencyString.clear();
  OXNFormReportData form(nullptr);
  OXNFormField f;
  struct Case {
    const char* Name;
    uint8_t Type;
    double Value;
    int Precision;
    bool Separate, EmptyIfZero;
    const char* DrawFormat;
    const char* Expected;
  };
  const Case cases[] = {
      {"currency grouped", kFieldTypeCurrency, 1234567.5, 2, true, false, "", "1 234 567,50"},
      {"currency plain", kFieldTypeCurrency, 1234567.5, 2, false, false, "", "1234567,50"},
      {"currency hidden zero", kFieldTypeCurrency, 0, 2, true, true, "", ""},
      {"currency zero shown", kFieldTypeCurrency, 0, 2, true, false, "", "0,00"},
      {"currency negative", kFieldTypeCurrency, -12.5, 2, true, false, "", "-12,50"},
      {"currency whole", kFieldTypeCurrency, 1234.5, 0, true, false, "", "1 235"},
      {"currency free precision", kFieldTypeCurrency, 1234.5, -1, true, false, "", "1234,5"},
      {"double fixed", kFieldTypeDouble, 1234.5678, 2, true, false, "", "1234,57"},
      {"double draw format", kFieldTypeDouble, 1234.5678, 2, true, false, ".1n", "1 234,6"},
      {"integer", kFieldTypeInteger, 42, 0, true, false, "", "42"},
      {"integer hidden zero", kFieldTypeInteger, 0, 0, true, true, "", ""},
      {"integer draw format", kFieldTypeInteger, 7, 0, true, false, ".3d", "007"},
      {"integer width", kFieldTypeInteger, 7, 0, true, false, "4d", "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    f = OXNFormField{};
    f.FieldType = c.Type;
    f.DCurrency = f.DDouble = c.Value;
    f.DInteger = static_cast<int32_t>(c.Value);
    f.Precision = static_cast<int16_t>(c.Precision);
    f.SeparateThousands = c.Separate;
    f.EmptyIfZero = c.EmptyIfZero;
    f.DrawFormat = c.DrawFormat;
    EXPECT_EQ(FormatFieldText(form, f, fs), c.Expected);
  }
  f = OXNFormField{};
  f.FieldType = kFieldTypeString;
  f.IsLabel = true;
  f.Name = "kvuid";
  EXPECT_EQ(FormatFieldText(form, f, fs), "Dokument wygenerowany przez program Kalvor  -  www.kalvor.pl");
  f.Name = "Napis";
  f.Caption = "Podpis";
  EXPECT_EQ(FormatFieldText(form, f, fs), "Podpis");
  f = OXNFormField{};
  f.FieldType = kFieldTypeInteger;
  f.PickUp = f.DropDownList = true;
  f.List = "Zeznanie;1\r\nKorekta;2";
  ParseOptionList(f);
  f.DInteger = 2;
  EXPECT_EQ(FormatFieldText(form, f, fs), "Korekta");
  f.DInteger = -1;
  EXPECT_EQ(FormatFieldText(form, f, fs), "");
  f.DInteger = 5;
  EXPECT_EQ(FormatFieldText(form, f, fs), "");
  f = OXNFormField{};
  f.FieldType = kFieldTypeDate;
  f.EmptyIfZero = true;
  EXPECT_EQ(FormatFieldText(form, f, fs), "");
  f.EmptyIfZero = false;
  f.DDate = 45000;
  EXPECT_EQ(FormatFieldText(form, f, fs), "2023-03-15");
}

TEST_F(FormReportTest, WithoutAFormRenderingRaises) {
  OXNFormReport report(&FPreview, "X", "", "", "", "");
  try {
    report.Render(false, false, false);
    FAIL();
  } catch (const OXNException& e) {
    EXPECT_STREQ(e.what(), "OXNFormReport.RenderReport: report data not assigned.");
  }
  try {
    report.RenderPage(0);
    FAIL();
  } catch (const OXNException& e) {
    EXPECT_STREQ(e.what(), "OXNFormReport.RenderReport: dane raportu nie przypisane.");
  }
  EXPECT_EQ(report.GetReportID(), "X");
  EXPECT_EQ(report.GetPageCount(), 0);
}

TEST_F(FormReportTest, PageWithoutBackgroundHasScaleOneAndNoOffset) {
  auto form = LoadForm("TestForm_1");
  OXNFormReport report(&FPreview, "", "", "", "", "");
  report.SetReport(form.get());
  report.Render(false, false, false);
  OXNFormField& nip = *form->Fields().GetField("Nip");
  EXPECT_DOUBLE_EQ(report.CurrentPageScale(), 1);
  EXPECT_DOUBLE_EQ(double(nip.SLeft), 1000);
  EXPECT_DOUBLE_EQ(double(nip.STop), 1000);
  EXPECT_EQ(report.GetReportID(), "TestForm_1");
}

// A 1-bit BMP of 16 x rows pixels (palette black, white) whose scan lines start with the given bytes.
std::vector<uint8_t> OneBitBitmap(const std::vector<uint8_t>& firstBytes, uint16_t bitsPerPixel = 1) {
  const uint32_t rows = static_cast<uint32_t>(firstBytes.size()), stride = 4, bits = 14 + 40 + 8;
  std::vector<uint8_t> b(bits + rows * stride, 0);
  auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i)); };
  b[0] = 'B', b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  put32(10, bits);
  put32(14, 40);
  put32(18, 16);
  put32(22, rows);
  b[26] = 1, b[28] = static_cast<uint8_t>(bitsPerPixel);
  put32(46, 2);
  put32(54 + 4, 0x00FFFFFF);  // palette: 0 black, 1 white
  for (uint32_t r = 0; r < rows; ++r) b[bits + r * stride] = firstBytes[r], b[bits + r * stride + 1] = 0xFF;
  return b;
}

// A 1-bit bitmap background prints as a copy whose scan lines starting with 0x80 start with 0xFF; other
// bitmaps, and the page's own image, stay as they are.
TEST_F(FormReportTest, OneBitBitmapBackgroundPrintsItsScanLineFixedCopy) {
  const std::vector<uint8_t> bmp = OneBitBitmap({0x80, 0x7F, 0x80, 0x00});
  const std::vector<uint8_t> fixed = FixOneBitScanLines(bmp);
  ASSERT_EQ(fixed.size(), bmp.size());
  const size_t bits = 62;
  EXPECT_EQ(fixed[bits], 0xFF);
  EXPECT_EQ(fixed[bits + 4], 0x7F);
  EXPECT_EQ(fixed[bits + 8], 0xFF);
  EXPECT_EQ(fixed[bits + 12], 0x00);
  EXPECT_EQ(fixed[bits + 1], 0xFF);
  const std::vector<uint8_t> fourBits = OneBitBitmap({0x80}, 4);
  EXPECT_EQ(FixOneBitScanLines(fourBits), fourBits);
  for (size_t n = 0; n < bmp.size(); ++n)  // cut copies are mended as far as their bits go
    FixOneBitScanLines(std::vector<uint8_t>(bmp.begin(), bmp.begin() + static_cast<std::ptrdiff_t>(n)));

  OXNFormDefinition d;
  d.Header.ReportID = "Bmp_1";
  std::vector<uint8_t> image{2};
  image.insert(image.end(), bmp.begin(), bmp.end());
  d.AddPage().SetImageBytes(image);
  TMemoryStream m;
  d.SaveToStream(m);
  OXNFormReportData form(nullptr);
  form.LoadDefinition(std::make_unique<TMemoryStream>(m.Bytes()));
  OXNFormReport report(&FPreview, "", "", "", "", "");
  report.SetReport(&form);
  report.Render(false, false, false);
  const TDrawObject* picture = nullptr;
  for (const TDrawObject& o : FPreview.Page(1).Objects)
    if (o.Kind == TDrawKind::dkPicture) picture = &o;
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(*picture->Picture, fixed);
  EXPECT_EQ(form.Definition().GetPage(0).FormImageBytes()[1 + bits], 0x80);
  // Drawn: the first eight pixels of the fixed lines are white (the bottom-up bitmap's first line is
  // the lowest); unfixed, the fourth of them would be black.
  const QImage drawn = TPagePainter().PageImage(FPreview, 1, 100);
  const double x = picture->Rect.Left / 2540 * 100, rowHeight = picture->Rect.Height() / 4 / 2540 * 100;
  const double pixel3 = x + picture->Rect.Width() * 3.5 / 16 / 2540 * 100;  // the bitmap's fourth column
  auto grey = [&](int row) { return qGray(drawn.pixel(int(pixel3), int(picture->Rect.Top / 2540 * 100 + rowHeight * (row + 0.5)))); };
  EXPECT_GT(grey(3), 200);  // first scan line: 0x80 made 0xFF
  EXPECT_LT(grey(0), 60);   // last scan line: 0x00, black
}

}  // namespace
}  // namespace kv
