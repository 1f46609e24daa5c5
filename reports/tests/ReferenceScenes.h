// The pages kept as reference pictures (reports/tests/reference/*.png): the comb and split fixture form
// filled with values, a form page with a metafile background, and a table of a layout-tree report over
// two pages. The reference test renders
// them and compares with the kept pictures; the reportpng tool writes the pictures again.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/Streams.h"
#include "filled/FormReportData.h"
#include "reports/FormReport.h"
#include "reports/TreeReport.h"

namespace kv::test {

// The values of the comb and split fixture "TestCombSplit_1".
inline void FillCombSplit(OXNFormReportData& f) {
  f.BeginLoading();
  f.SetStrings("NIP", "1234567890");
  f.SetCurrencies("Kwota", 1234.56);
  f.SetCurrencies("KwotaBezSeparatora", 1234567.5);
  f.SetCurrencies("KwotaZSeparatorem", 1234567.5);
  f.SetCurrencies("Zero", 0);
  f.SetCurrencies("ZeroWpisane", 0);
  f.GetField("ZeroWpisane")->EDString.assign(1, '0');  // typed in
  f.SetStrings("Pozycje", "WXYZ");
  f.SetStrings("Rozstrzelony", "A B C");
  f.SetStrings("Dlugi", "Tekst odrobinę za długi na to pole");
  f.SetBooleans("Zaznaczone", true);
  f.SetBooleans("Kolko", true);
  f.SetBooleans("Skreslone", false);
  f.SetStrings("Firma", "Kowalski & Syn");
  f.SetStrings("Konto", "1111222233334444");
  f.SetStrings("Uwagi", "Pierwsza linia uwag do zeznania, dość długa, by się złamać na dwie linie.");
  f.SetIntegers("Numer", 7);
  f.SetDates("Data", 45000);  // 2023-03-15
  f.SetDoubles("Ulamek", -3.14159);
  f.EndLoading(false);
  f.Setupo_NumerReferencyjny("ABC123");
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
    new TTRParagraph(&root, "Zestawienie kontrahentów\nstan na 2023-03-15");
    new TTREmptyArea(&root, 500);
    auto* table = new TTRTable(&root);
    auto* header = new TTRHeader(table);
    auto* top = new TTRColumnRow(header);
    auto* lp = new TTRColumn(top, "Lp.", 8);
    lp->RowSpan = 2;
    auto* dane = new TTRColumn(top, "Dane kontrahenta", 40);
    dane->ColSpan = 2;
    new TTRColumn(top, "", 22);  // covered by the span
    new TTRColumn(top, "Obroty", 30);
    auto* bottom = new TTRColumnRow(header);
    new TTRColumn(bottom, "", 8);  // covered by "Lp."
    new TTRColumn(bottom, "Nazwa", 40);
    new TTRColumn(bottom, "NIP", 22);
    new TTRColumn(bottom, "zł", 30);
    for (int i = 1; i <= 70; ++i) {
      auto* row = new TTRRow(table);
      new TTRCell(row, Variant(i), TAlignment::taRightJustify);
      new TTRCell(row, Variant("Kontrahent numer " + std::to_string(i) + (i % 7 == 0 ? " sp. z o.o. z długą nazwą firmy" : "")));
      new TTRCell(row, Variant("526-000-" + std::to_string(1000 + i)));
      new TTRCurrencyCell(row, i * 1234.5);
    }
    report.Render(false, false, false);
    scenes.push_back(std::move(s));
  }
  return scenes;
}

}  // namespace kv::test
