// The shipped annual return PIT37_17 and its attachment PITO_18 as built from forms/sources: their pages
// draw the form's sections and numbered positions behind fields that lie on the page without overlapping,
// every position the e-filing schema walk reads (its XML name is its number) stands under the label of
// that number, and every caption that names positions names the ones it means.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "filled/FormReportData.h"
#include "tools/tests/MetafileRecords.h"

namespace kv {
namespace {

std::string Built(const std::string& reportID) { return std::string(KALVOR_FORMS_DIR) + "/" + reportID + ".oxr"; }

struct TDefinition {
  const char* ReportID;
  int Pages;
  std::vector<const char*> Captions;
  std::set<std::string> XMLNumbers;  // the positions read by their number
};

std::set<std::string> Range(int first, int last, std::set<std::string> more = {}) {
  for (int n = first; n <= last; ++n) more.insert(std::to_string(n));
  return more;
}

const std::vector<TDefinition>& Definitions() {
  static const std::vector<TDefinition> definitions = {
      {"PIT37_17", 3,
       {"PIT-37", "ZEZNANIE O WYSOKOŚCI OSIĄGNIĘTEGO DOCHODU", "A. MIEJSCE I CEL SKŁADANIA ZEZNANIA",
        "B. DANE IDENTYFIKACYJNE I AKTUALNY ADRES ZAMIESZKANIA",
        "C. DOCHODY / STRATY – Z TYTUŁÓW, OD KTÓRYCH ZALICZKI NA PODATEK POBIERAJĄ PŁATNICY",
        "D. ODLICZENIA OD DOCHODU", "E. OBLICZENIE PODATKU", "F. ODLICZENIA OD PODATKU",
        "G. KWOTA DO ZAPŁATY / NADPŁATA", "H. INFORMACJA O ZAŁĄCZNIKACH", "K. ADNOTACJE URZĘDU SKARBOWEGO"},
       Range(37, 121, {"6.1", "6.2", "6.3", "6.4", "7", "8"})},
      {"PITO_18", 2,
       {"PIT/O", "INFORMACJA O ODLICZENIACH", "A. DANE IDENTYFIKACYJNE PODATNIKA", "B. ODLICZENIA OD DOCHODU",
        "C. ODLICZENIA OD PODATKU", "D.1. DANE DZIECI"},
       Range(6, 28)},
  };
  return definitions;
}

bool Overlap(const OXNFormField& a, const OXNFormField& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

TEST(AnnualReturnDefinitions, PagesDrawTheSectionsBehindFieldsThatNeverOverlap) {
  for (const TDefinition& def : Definitions()) {
    SCOPED_TRACE(def.ReportID);
    OXNFormReportData form(nullptr);
    form.LoadDefinitionFile(Built(def.ReportID));
    ASSERT_EQ(form.Definition().PageCount(), def.Pages);
    std::set<std::string> captions;
    for (int p = 0; p < def.Pages; ++p) {
      OXNFormDef& page = form.Definition().GetPage(p);
      const std::vector<uint8_t>& img = page.FormImageBytes();
      ASSERT_TRUE(page.IsMetafile());
      const test::TMetafileRecords m = test::ReadMetafileRecords(img.data() + 1, img.size() - 1);
      ASSERT_TRUE(m.Valid);
      for (const test::TMetafileText& t : m.Texts) captions.insert(t.Text);
      for (int i = 0; i < page.FieldCount(); ++i) {
        const OXNFormField& f = page.GetField(i);
        SCOPED_TRACE(f.Name);
        EXPECT_GE(f.Left, 0);
        EXPECT_GE(f.Top, 0);
        EXPECT_LE(f.Right, m.Frame.Right);
        EXPECT_LE(f.Bottom, m.Frame.Bottom);
        EXPECT_LT(f.Left, f.Right);
        EXPECT_LT(f.Top, f.Bottom);
        for (int j = i + 1; j < page.FieldCount(); ++j)
          EXPECT_FALSE(Overlap(f, page.GetField(j))) << page.GetField(j).Name;
      }
    }
    for (const char* caption : def.Captions) EXPECT_EQ(captions.count(caption), 1u) << caption;
  }
}

// A position read by its number has its field in the box under the label "<number>." (or, for the boxes of
// a choice, the label "<box>." of its option beside it), once on the form.
TEST(AnnualReturnDefinitions, EveryNumberedPositionStandsUnderItsLabel) {
  for (const TDefinition& def : Definitions()) {
    SCOPED_TRACE(def.ReportID);
    OXNFormReportData form(nullptr);
    form.LoadDefinitionFile(Built(def.ReportID));
    std::set<std::string> found;
    for (int p = 0; p < form.Definition().PageCount(); ++p) {
      OXNFormDef& page = form.Definition().GetPage(p);
      const std::vector<uint8_t>& img = page.FormImageBytes();
      const test::TMetafileRecords m = test::ReadMetafileRecords(img.data() + 1, img.size() - 1);
      for (int i = 0; i < page.FieldCount(); ++i) {
        const OXNFormField& f = page.GetField(i);
        if (f.XMLName.empty() || f.XMLName.find_first_not_of("0123456789.") != std::string::npos) continue;
        SCOPED_TRACE(f.Name + " " + f.XMLName);
        EXPECT_TRUE(found.insert(f.XMLName).second) << "twice";
        const size_t dot = f.XMLName.find('.');
        // A box of a choice ("6.2") is labelled by its option's number right of it, the others above them.
        const std::string label = (dot == std::string::npos ? f.XMLName : f.XMLName.substr(dot + 1)) + ".";
        bool labelled = false;
        for (const test::TMetafileText& t : m.Texts) {
          if (t.Text.rfind(label, 0) != 0 || (t.Text.size() > label.size() && t.Text[label.size()] != ' ')) continue;
          const bool above = t.Left >= f.Left - 200 && t.Left <= f.Left + 100 && t.Top < f.Top && t.Top >= f.Top - 600;
          const bool beside = t.Left > f.Right && t.Left <= f.Right + 200 && std::abs(t.Top - f.Top) < 300;
          labelled = labelled || (dot == std::string::npos ? above : beside);
        }
        EXPECT_TRUE(labelled) << "no label " << label;
      }
    }
    EXPECT_EQ(found, def.XMLNumbers);
  }
}

// The positions a caption names: the numbers after each "poz." with those listed beside them ("93, 95 i 97
// (94, 96 i 98)", "7 lub 8", "103 do 108" for the whole range). A journal citation ("Nr 51, poz. 307")
// names no position.
std::vector<int> NamedPositions(const std::string& text) {
  std::vector<int> named;
  for (size_t at = text.find("poz. "); at != std::string::npos; at = text.find("poz. ", at + 1)) {
    const size_t nr = text.rfind("Nr ", at);
    if (nr != std::string::npos && at - nr < 12) continue;
    size_t i = at + 5;
    bool range = false;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      const size_t end = text.find_first_not_of("0123456789", i);
      const int n = std::stoi(text.substr(i, end - i));
      for (int from = range ? named.back() + 1 : n; from <= n; ++from) named.push_back(from);
      i = end == std::string::npos ? text.size() : end;
      range = false;
      for (bool more = true; more && i < text.size();) {
        more = false;
        for (const char* sep : {", ", " i ", " lub ", " do ", " (", ")", "(", ","}) {
          if (text.compare(i, std::char_traits<char>::length(sep), sep) != 0) continue;
          range = range || std::string(sep) == " do ";
          i += std::char_traits<char>::length(sep);
          more = true;
          break;
        }
      }
    }
  }
  return named;
}

// A caption that names positions, found by its beginning, and the fields it means, in its order (a
// position of several boxes as their names joined by '/').
struct TCaptionReference {
  const char* Beginning;
  std::vector<std::string> Fields;
};

const std::map<std::string, std::vector<TCaptionReference>>& CaptionReferences() {
  static const std::map<std::string, std::vector<TCaptionReference>> references = {
      {"PIT37_17",
       {{"Kwadrat w poz. 7 lub 8", {"SpArt29_4", "SpArt29_4_M", "SpO1/SpO2/SpO3/SpO4"}},
        {"Dochód po odliczeniach",
         {"DochodRazem", "DochodRazem_M", "ZUSSpoleczne", "ZUSSpoleczneZagr", "OdliczeniaPITO", "ZUSSpoleczne_M",
          "ZUSSpoleczneZagr_M", "OdliczeniaPITO_M"}},
        {"Podstawa obliczenia podatku", {"DochodPoOdliczeniach", "DochodPoOdliczeniach_M"}},
        {"Podatek obliczony od podstawy", {"PodstawaOpodatkowania"}},
        {"Kwota odliczeń od podatku",
         {"Zdrowotne", "Zdrowotne_M", "ZdrowotneZagr", "ZdrowotneZagr_M", "OdliczeniaPodatkuPITO",
          "OdliczeniaPodatkuPITO_M", "PodatekObliczony"}},
        {"Podatek po odliczeniach", {"PodatekObliczony", "OdliczeniaOdPodatku"}},
        {"Podatek należny", {"PodatekPoOdliczeniach", "DoliczeniaDoPodatku"}},
        {"Suma zaliczek pobranych przez płatników", {"ZaliczkiRazem", "ZaliczkiRazem_M"}},
        {"Różnica między podatkiem należnym", {"PodatekNalezny", "SumaZaliczekOdPoczatkuRok", "PodatekNalezny"}},
        {"Nadpłata", {"SumaZaliczekOdPoczatkuRok", "PodatekNalezny", "SumaZaliczekOdPoczatkuRok"}},
        {"Z kwoty podatku należnego proszę przekazać", {"PodatekNalezny"}},
        {"W przypadku niewpłacenia", {"NadwyzkaNaleznego"}}}},
      {"PITO_18", {}},
  };
  return references;
}

// Each number a caption names is looked up in the definition's numbering (the fields whose XML name is the
// number, or "<number>.<box>"), and must be the position the caption means; no caption naming positions is
// left out of the table.
TEST(AnnualReturnDefinitions, CaptionsNameThePositionsTheyMean) {
  for (const TDefinition& def : Definitions()) {
    SCOPED_TRACE(def.ReportID);
    OXNFormReportData form(nullptr);
    form.LoadDefinitionFile(Built(def.ReportID));
    std::map<int, std::string> numbering;
    std::vector<std::string> captions;
    for (int p = 0; p < form.Definition().PageCount(); ++p) {
      OXNFormDef& page = form.Definition().GetPage(p);
      for (int i = 0; i < page.FieldCount(); ++i) {
        const OXNFormField& f = page.GetField(i);
        const size_t digits = f.XMLName.find_first_not_of("0123456789");
        if (f.XMLName.empty() || digits == 0 || (digits != std::string::npos && f.XMLName[digits] != '.')) continue;
        std::string& names = numbering[std::stoi(f.XMLName)];
        names += (names.empty() ? "" : "/") + f.Name;
      }
      const std::vector<uint8_t>& img = page.FormImageBytes();
      for (const test::TMetafileText& t : test::ReadMetafileRecords(img.data() + 1, img.size() - 1).Texts)
        if (!NamedPositions(t.Text).empty()) captions.push_back(t.Text);
    }
    const std::vector<TCaptionReference>& references = CaptionReferences().at(def.ReportID);
    EXPECT_EQ(captions.size(), references.size());
    for (const TCaptionReference& ref : references) {
      SCOPED_TRACE(ref.Beginning);
      const auto caption = std::find_if(captions.begin(), captions.end(),
                                        [&](const std::string& c) { return c.rfind(ref.Beginning, 0) == 0; });
      ASSERT_NE(caption, captions.end());
      std::vector<std::string> named;
      for (int n : NamedPositions(*caption)) named.push_back(numbering.count(n) ? numbering[n] : "poz. " + std::to_string(n));
      EXPECT_EQ(named, ref.Fields) << *caption;
    }
  }
}

}  // namespace
}  // namespace kv
