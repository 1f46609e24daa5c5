// The shipped annual return PIT37_17 and its attachment PITO_18 as built from forms/sources: their pages
// draw the form's sections and numbered positions behind fields that lie on the page without overlapping,
// and every position the e-filing schema walk reads (its XML name is its number) stands under the label of
// that number.
#include <gtest/gtest.h>

#include <cstdlib>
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

}  // namespace
}  // namespace kv
