// The pages kept as reference pictures (reports/tests/reference/*.png): the comb and split fixture form
// filled with values, and a table of a layout-tree report over two pages. The reference test renders
// them and compares with the kept pictures; the reportpng tool writes the pictures again.
#pragma once

#include <memory>
#include <string>
#include <vector>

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
  f.GetField("ZeroWpisane")->EDString = "0";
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
