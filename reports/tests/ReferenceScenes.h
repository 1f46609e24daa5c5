// The pages kept as reference pictures (reports/tests/reference/*.png): the comb and split fixture form
// filled with values, the two shipped transfer orders filled as their makers fill them, a form page with a
// metafile background, a table of a layout-tree report over two pages, and the shapes of the report base
// with a metafile of clips, arcs and raster operations. The reference test renders them and compares with
// the kept pictures; the reportpng tool writes the pictures again.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "catalogue/Przelew.h"
#include "core/DateUtils.h"
#include "core/Streams.h"
#include "filled/FormReportData.h"
#include "reports/model/FormReport.h"
#include "reports/model/TreeReport.h"

namespace kv::test {

// The values of the comb and split fixture "TestCombSplit_1".
inline void FillCombSplit(OXNFormReportData& f) {
  f.BeginLoading();
  f.Fields().SetStrings("NIP", "1234567890");
  f.Fields().SetCurrencies("Kwota", 1234.56);
  f.Fields().SetCurrencies("KwotaBezSeparatora", 1234567.5);
  f.Fields().SetCurrencies("KwotaZSeparatorem", 1234567.5);
  f.Fields().SetCurrencies("Zero", 0);
  f.Fields().SetCurrencies("ZeroWpisane", 0);
  f.Fields().GetField("ZeroWpisane")->EDString.assign(1, '0');  // typed in
  f.Fields().SetStrings("Pozycje", "WXYZ");
  f.Fields().SetStrings("Rozstrzelony", "A B C");
  f.Fields().SetStrings("Dlugi", "Tekst odrobinę za długi na to pole");
  f.Fields().SetBooleans("Zaznaczone", true);
  f.Fields().SetBooleans("Kolko", true);
  f.Fields().SetBooleans("Skreslone", false);
  f.Fields().SetStrings("Firma", "Kowalski & Syn");
  f.Fields().SetStrings("Konto", "1111222233334444");
  f.Fields().SetStrings("Uwagi", "Pierwsza linia uwag do zeznania, dość długa, by się złamać na dwie linie.");
  f.Fields().SetIntegers("Numer", 7);
  f.Fields().SetDates("Data", 45000);  // 2023-03-15
  f.Fields().SetDoubles("Ulamek", -3.14159);
  f.EndLoading(false);
  f.Setupo_NumerReferencyjny("ABC123");
}

// The two shipped transfer orders as their makers fill them: a plain transfer ("PrzelewX2_1") and a VAT
// payment for February 2026 ("PrzelewPodatki_2").
inline void FillTransferOrder(OXNFormReportData& f) {
  TPrzelew o(nullptr);
  o.NazwaOdbiorcy = "Hurtownia Kwiat sp. z o.o.";
  o.RachunekOdbiorcy = "12102010260000120201234567";
  o.Kwota = 1234.56;
  o.RachunekZleceniodawcy = "61109010140000071219812874";
  o.NazwaZleceniodawcy = "Jan Kowalski, Warszawa";
  o.Opis = "Faktura FV 1/2026";
  o.Data = EncodeDate(2026, 3, 20);
  f.CreateNewReport();
  o.FillForm(f);
}
inline void FillTaxTransferOrder(OXNFormReportData& f) {
  TPrzelewPodatkowy o(nullptr);
  o.SetTypFormularzaStr("tfppVAT7");
  o.NazwaOdbiorcy = "US Warszawa-Śródmieście";
  o.RachunekOdbiorcy = "57101010100165522222000000";
  o.Kwota = 4321;
  o.RachunekZleceniodawcy = "61109010140000071219812874";
  o.NazwaZleceniodawcy = "Żabka sp. z o.o., Warszawa";
  o.TypIdentyfikatora = "N";
  o.Identyfikator = "5261040828";
  o.Rok = 2026;
  o.NumerOkresu1 = 2;
  o.SetZobowiazanie("VAT za luty");
  o.Data = EncodeDate(2026, 3, 25);
  f.CreateNewReport();
  o.FillForm(f);
}

// Writes an enhanced metafile record by record: a reference device of 2480 x 3508 pixels on 210 x 297
// mm, the frame of a whole A4 page.
class TEmfWriter {
 public:
  TEmfWriter() {
    Record(1, {0, 0, 2480, 3508, 0, 0, 21000, 29700, 0x464D4520, 0x10000, 0, 0, 0, 0, 0, 0, 2480, 3508, 210, 297});
  }
  void Record(uint32_t type, const std::vector<uint32_t>& words = {}, const std::u16string& text = {}) {
    size_t at = FBytes.size();
    Put(type);
    Put(0);
    for (uint32_t w : words) Put(w);
    for (char16_t c : text) FBytes.push_back(static_cast<uint8_t>(c)), FBytes.push_back(static_cast<uint8_t>(c >> 8));
    while (FBytes.size() % 4) FBytes.push_back(0);
    uint32_t size = static_cast<uint32_t>(FBytes.size() - at);
    std::memcpy(&FBytes[at + 4], &size, 4);
    ++FRecords;
  }
  std::vector<uint8_t> Finish() {
    Record(14, {0, 0, 20});
    uint32_t total = static_cast<uint32_t>(FBytes.size());
    std::memcpy(&FBytes[48], &total, 4);
    std::memcpy(&FBytes[52], &FRecords, 4);
    return FBytes;
  }

 private:
  void Put(uint32_t v) {
    for (int i = 0; i < 4; ++i) FBytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::vector<uint8_t> FBytes;
  uint32_t FRecords = 0;
};

// A red box with a black frame at pixels (100, 100)-(1000, 400) and the text "Formularz EMF" beside it.
inline std::vector<uint8_t> SampleMetafile() {
  TEmfWriter w;
  w.Record(39, {1, 0, 0x0000FF, 0});  // red solid brush
  w.Record(37, {1});
  w.Record(38, {2, 0, 3, 0, 0x000000});  // black pen, 3 wide
  w.Record(37, {2});
  w.Record(43, {100, 100, 1000, 400});  // rectangle
  std::vector<uint32_t> font(8, 0);  // handle, LOGFONTW up to its face name
  font[0] = 3;
  font[1] = static_cast<uint32_t>(-60);  // height
  font[5] = 400;                          // weight
  std::u16string face = u"DejaVu Sans";
  face.resize(32, u'\0');
  w.Record(82, font, face);
  w.Record(37, {3});
  w.Record(24, {0});
  std::u16string text = u"Formularz EMF";
  // bounds, graphics mode, scales, then EMRTEXT: reference, count, offset of the text (76), options,
  // rectangle, offset of the spacing (0).
  w.Record(84, {0, 0, 0, 0, 1, 0, 0, 1200, 200, static_cast<uint32_t>(text.size()), 76, 0, 0, 0, 0, 0, 0}, text);
  return w.Finish();
}

// A device-independent bitmap one row high of 24-bit pixels (0xRRGGBB): its info header and bits as the
// words of a record.
inline std::vector<uint32_t> DibRow(const std::vector<uint32_t>& pixels, uint32_t& infoBytes, uint32_t& bitBytes) {
  std::vector<uint8_t> bits;
  for (uint32_t p : pixels) bits.insert(bits.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)});
  while (bits.size() % 4) bits.push_back(0);
  std::vector<uint32_t> words{40, uint32_t(pixels.size()), 1, 0x00180001, 0, uint32_t(bits.size()), 0, 0, 0, 0};
  for (size_t i = 0; i < bits.size(); i += 4)
    words.push_back(bits[i] | bits[i + 1] << 8 | bits[i + 2] << 16 | uint32_t(bits[i + 3]) << 24);
  infoBytes = 40;
  bitBytes = static_cast<uint32_t>(bits.size());
  return words;
}

// A metafile of clipping, arcs and raster operations (pixels of its 2480 x 3508 reference device):
// - a red square (0, 0)-(1200, 1200) clipped to (300, 300)-(900, 900); then, the clip saved, a blue one
//   with (450, 450)-(750, 750) cut out of the clip, the clip restored; a green band clipped to the region
//   (1500, 300)-(1800, 600); the clip dropped, a black square (2000, 1000)-(2100, 1100); a grey square
//   clipped to the ellipse (1900, 200)-(2300, 600) by a path;
// - a pie (200, 1500)-(800, 2100) from 3 to 12 o'clock, a chord (1000, 1500)-(1600, 2100) the same, and
//   clockwise a pie (1800, 1500)-(2400, 2100) from 3 to 12 o'clock (three quarters);
// - at y 2400-2700: a red pattern fill (100-500); black (600-900) with a white square (650, 2450)-(750,
//   2550); red (1000-1400) under a white|black bitmap by AND; red (1500-1900) under a black|blue bitmap
//   by OR (stretched DIB).
inline std::vector<uint8_t> RecordsMetafile() {
  TEmfWriter w;
  auto brush = [&](uint32_t handle, uint32_t bgr) {
    w.Record(39, {handle, 0, bgr, 0});
    w.Record(37, {handle});
  };
  w.Record(37, {0x80000008});  // no pen
  brush(1, 0x0000FF);
  w.Record(30, {300, 300, 900, 900});     // intersect the clip
  w.Record(43, {0, 0, 1200, 1200});
  w.Record(33);                           // save
  w.Record(29, {450, 450, 750, 750});     // exclude
  brush(2, 0xFF0000);
  w.Record(43, {0, 0, 1200, 1200});
  w.Record(34, {static_cast<uint32_t>(-1)});  // restore
  // A region of one rectangle (header of 32 bytes), copied as the clip.
  w.Record(75, {48, 5, 32, 1, 1, 16, 1500, 300, 1800, 600, 1500, 300, 1800, 600});
  brush(3, 0x00FF00);
  w.Record(43, {0, 0, 2400, 1200});
  w.Record(75, {0, 5});                   // no clip
  w.Record(37, {0x80000004});             // black stock brush
  w.Record(43, {2000, 1000, 2100, 1100});
  w.Record(59);                           // a path of an ellipse, selected as the clip
  w.Record(42, {1900, 200, 2300, 600});
  w.Record(60);
  w.Record(67, {5});
  w.Record(37, {0x80000002});             // grey stock brush
  w.Record(43, {1900, 200, 2300, 600});
  w.Record(75, {0, 5});
  w.Record(37, {0x80000007});             // black pen
  brush(4, 0x808000);
  w.Record(47, {200, 1500, 800, 2100, 800, 1800, 500, 1500});     // pie
  w.Record(46, {1000, 1500, 1600, 2100, 1600, 1800, 1300, 1500});  // chord
  w.Record(57, {2});                                               // clockwise
  w.Record(47, {1800, 1500, 2400, 2100, 2400, 1800, 2100, 1500});
  w.Record(57, {1});
  w.Record(45, {200, 2100, 800, 2300, 800, 2200, 200, 2200});      // an arc (upper half)
  w.Record(37, {0x80000008});
  brush(5, 0x0000FF);
  const uint32_t one = 0x3F800000;  // 1.0f
  auto blit = [&](uint32_t x, uint32_t rop) {  // no source
    w.Record(76, {0, 0, 0, 0, x, 2400, 400, 300, rop, 0, 0, one, 0, 0, one, 0, 0, 0, 0, 0, 0, 0, 0});
  };
  blit(100, 0x00F00021);   // PATCOPY
  w.Record(76, {0, 0, 0, 0, 600, 2400, 300, 300, 0x00000042, 0, 0, one, 0, 0, one, 0, 0, 0, 0, 0, 0, 0, 0});
  w.Record(76, {0, 0, 0, 0, 650, 2450, 100, 100, 0x00FF0062, 0, 0, one, 0, 0, one, 0, 0, 0, 0, 0, 0, 0, 0});
  blit(1000, 0x00F00021);
  blit(1500, 0x00F00021);
  blit(1000, 0x00AA0029);  // leaves the destination
  uint32_t info = 0, bits = 0;
  std::vector<uint32_t> andWords = {0, 0, 0, 0, 1000, 2400, 400, 300, 0x008800C6, 0, 0, one, 0, 0, one, 0, 0,
                                    0, 0, 0, 0, 0, 0, 2, 1};  // STRETCHBLT, the source 2 x 1
  std::vector<uint32_t> dib = DibRow({0xFFFFFF, 0x000000}, info, bits);
  andWords[19] = 108, andWords[20] = info, andWords[21] = 108 + info, andWords[22] = bits;
  andWords.insert(andWords.end(), dib.begin(), dib.end());
  w.Record(77, andWords);
  dib = DibRow({0x000000, 0x0000FF}, info, bits);
  std::vector<uint32_t> orWords = {0, 0, 0, 0, 1500, 2400, 0, 0, 2, 1, 80, info, 80 + info, bits, 0, 0x00EE0086, 400, 300};
  orWords.insert(orWords.end(), dib.begin(), dib.end());
  w.Record(81, orWords);
  return w.Finish();
}

struct TScene {
  std::string Name;  // the picture is <Name>-<page>.png
  std::unique_ptr<TReportPreview> Preview = std::make_unique<TReportPreview>();
};

// The scenes, rendered; formsDir holds the built fixture definitions.
inline std::vector<TScene> ReferenceScenes(const std::string& formsDir) {
  std::vector<TScene> scenes;
  {
    TScene s;
    s.Name = "combsplit";
    OXNFormReportData form(nullptr);
    form.LoadDefinitionFile(formsDir + "/TestCombSplit_1.oxr");
    FillCombSplit(form);
    OXNFormReport report(s.Preview.get(), "", "", "", "", "");
    report.SetReport(&form);
    report.Render(false, false, false);
    scenes.push_back(std::move(s));
  }
  for (const auto& [name, reportID, fill] :
       {std::tuple{"przelew", "PrzelewX2_1", &FillTransferOrder},
        std::tuple{"przelewpodatki", "PrzelewPodatki_2", &FillTaxTransferOrder}}) {
    TScene s;
    s.Name = name;
    OXNFormReportData form(nullptr);
    form.LoadDefinitionFile(formsDir + "/" + reportID + ".oxr");
    fill(form);
    OXNFormReport report(s.Preview.get(), "", "", "", "", "");
    report.SetReport(&form);
    report.Render(false, false, false);
    scenes.push_back(std::move(s));
  }
  {
    TScene s;
    s.Name = "metafile";
    OXNFormDefinition d;
    d.Header.ReportID = "Emf_1";
    std::vector<uint8_t> image{kPageImageMetafile};
    std::vector<uint8_t> emf = SampleMetafile();
    image.insert(image.end(), emf.begin(), emf.end());
    d.AddPage().SetImageBytes(image);
    TMemoryStream m;
    d.SaveToStream(m);
    OXNFormReportData form(nullptr);
    form.LoadDefinition(std::make_unique<TMemoryStream>(m.Bytes()));
    OXNFormReport report(s.Preview.get(), "", "", "", "", "");
    report.SetReport(&form);
    report.Render(false, false, false);
    scenes.push_back(std::move(s));
  }
  {
    TScene s;
    s.Name = "table";
    OXNTreeReport report(s.Preview.get(), "Lista", "Lista kontrahentów", "Lista kontrahentów", "", "");
    TTRDocument& root = report.Root();
    root.FontSize = 9;
    root.Add<TTRParagraph>("Zestawienie kontrahentów\nstan na 2023-03-15");
    root.Add<TTREmptyArea>(500);
    auto& table = root.Add<TTRTable>();
    auto& header = table.Add<TTRHeader>();
    auto& top = header.Add<TTRColumnRow>();
    auto& lp = top.Add<TTRColumn>("Lp.", 8);
    lp.RowSpan = 2;
    auto& dane = top.Add<TTRColumn>("Dane kontrahenta", 40);
    dane.ColSpan = 2;
    top.Add<TTRColumn>("", 22);  // covered by the span
    top.Add<TTRColumn>("Obroty", 30);
    auto& bottom = header.Add<TTRColumnRow>();
    bottom.Add<TTRColumn>("", 8);  // covered by "Lp."
    bottom.Add<TTRColumn>("Nazwa", 40);
    bottom.Add<TTRColumn>("NIP", 22);
    bottom.Add<TTRColumn>("zł", 30);
    for (int i = 1; i <= 70; ++i) {
      auto& row = table.Add<TTRRow>();
      row.Add<TTRCell>(Variant(i), TAlignment::taRightJustify);
      row.Add<TTRCell>(Variant("Kontrahent numer " + std::to_string(i) + (i % 7 == 0 ? " sp. z o.o. z długą nazwą firmy" : "")));
      row.Add<TTRCell>(Variant("526-000-" + std::to_string(1000 + i)));
      row.Add<TTRCurrencyCell>(i * 1234.5);
    }
    report.Render(false, false, false);
    scenes.push_back(std::move(s));
  }
  {
    // The shapes and turned texts of the report base, and the metafile of clips, arcs and raster
    // operations in the lower half of the page.
    TScene s;
    s.Name = "shapes";
    OXNReport report(s.Preview.get(), "Ksztalty", "", "", "", "");
    report.NewPage();
    TCanvasState& c = s.Preview->Canvas;
    c.Brush.Color = 0xC0C0C0;
    c.Pen.Width = 6;
    report.RoundRect(1000, 1000, 6000, 4000, 1500, 1000);
    report.Chord(7000, 1000, 12000, 6000, 12000, 3500, 9500, 1000);
    report.Pie(13000, 1000, 18000, 6000, 18000, 3500, 15500, 1000);
    c.Font.Size = 14;
    report.FloatOut(1000, 7000, 1234567.891, "#,##0.00 zł");
    report.RotateOut(10000, 11000, 90, "Tekst obrócony o 90°");
    report.RotateOut(12000, 11000, 45, "o 45°");
    report.RotateOut(14000, 7500, -30, "o -30°");
    report.Draw(1000, 14500, std::make_shared<const std::vector<uint8_t>>(RecordsMetafile()), 0.5);
    scenes.push_back(std::move(s));
  }
  return scenes;
}

}  // namespace kv::test
