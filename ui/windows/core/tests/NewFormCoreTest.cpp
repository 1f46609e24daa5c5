// The "Nowy dokument" window's rules over a catalogue of a few definitions: the category tree, the node
// selected on show, the list by node, root category and search text (sorted by the Polish collator), and
// the choice.
#include <gtest/gtest.h>

#include "catalogue/FormReports.h"
#include "catalogue/ReportCategory.h"
#include "definitions/FormReportInfo.h"
#include "windows/core/NewFormCore.h"

namespace kv {
namespace {

// Two categories and five definitions. PIT-37-1 is the only one not current, so it alone appears
// under "Wcześniejsze wersje".
class NewFormCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FCatalogue.RootCategory().AddChild(std::make_unique<TReportCategory>("PIT", "Podatek dochodowy"));
    FCatalogue.RootCategory().AddChild(std::make_unique<TReportCategory>("VAT", "Podatek od towarów i usług"));
    Form("PIT-37-1", "PIT-37", "Zeznanie roczne PIT-37", "PIT", false);
    Form("PIT-37-2", "PIT-37", "Zeznanie roczne PIT-37", "PIT", true);
    Form("PIT-11-1", "PIT-11", "Łączna informacja PIT-11", "PIT", true);
    Form("VAT-7-1", "VAT-7", "Deklaracja VAT-7", "VAT", true);
    Form("PIT-40-1", "PIT-40", "Lista PIT-40", "PIT", true);
  }
  // Adds a definition with its data file found and one category, resolved in the catalogue.
  void Form(const char* id, const char* symbol, const char* description, const char* category, bool current) {
    OXNFormReportInfo& info = FCatalogue.Add(id);
    info.Symbol = symbol;
    info.Description = description;
    info.ReportCategoryStrings = {category};
    info.ReportCategories = {FCatalogue.GetCategory(category)};
    info.DataFileFound = true;
    info.IsCurrent = current;
  }
  static std::vector<std::string> Ids(const TNewFormCore& core) {
    std::vector<std::string> ids;
    for (const TNewFormRow& row : core.Rows()) ids.push_back(row.Info->ReportID);
    return ids;
  }
  OXNFormReports FCatalogue;
};

TEST_F(NewFormCoreTest, TheTreeHoldsTheRootWithCurrentAndEarlierVersionsAndTheSectionsBelowEach) {
  TNewFormCore core(FCatalogue, "ROOT");
  EXPECT_EQ(core.RootNode().Caption, "Wszystkie formularze");
  ASSERT_EQ(core.RootNode().Children.size(), 2u);
  EXPECT_EQ(core.RootNode().Children[0].get(), core.RootCurrentNode());
  EXPECT_EQ(core.RootCurrentNode()->Caption, "Aktualne");
  EXPECT_EQ(core.RootObsoleteNode()->Caption, "Wcześniejsze wersje");
  for (TNewFormCategoryNode* top : {core.RootCurrentNode(), core.RootObsoleteNode()}) {
    ASSERT_EQ(top->Children.size(), 2u);
    EXPECT_EQ(top->Children[0]->Caption, "Podatek dochodowy");
    EXPECT_EQ(top->Children[0]->Parent, top);
    EXPECT_EQ(top->Children[1]->Category->Name(), "VAT");
  }
  // Selected on show: the category of the explorer's fast filter, else "Aktualne".
  EXPECT_EQ(core.InitialNode(""), core.RootCurrentNode());
  EXPECT_EQ(core.InitialNode("XYZ"), core.RootCurrentNode());
  EXPECT_EQ(core.InitialNode("VAT"), core.RootCurrentNode()->Children[1].get());
}

TEST_F(NewFormCoreTest, TheListFollowsTheNodeTheRootCategoryAndTheSearchText) {
  struct TCase {
    const char* RootCategory;
    int Top;      // 0 the root, 1 "Aktualne", 2 "Wcześniejsze wersje"
    int Section;  // -1: the top node itself
    const char* Search;
    std::vector<std::string> Expected;  // in the list's order
    const char* SelectedCategory;
  };
  // Rows are sorted by description: "Deklaracja", "Lista", "Łączna", "Zeznanie", which gives
  // VAT-7-1, PIT-40-1, PIT-11-1, PIT-37-2. The root category "PIT" drops VAT-7-1. Search matches
  // the symbol or description ignoring case, so "pit-3" finds PIT-37-2 and "ŁĄCZNA" finds
  // PIT-11-1. SelectedCategory reports ROOT, ROOTCUR or ROOTOBS for the top nodes and the
  // category's name for a section.
  const TCase cases[] = {
      // Sorted by the Polish collator: "Ł" after "L", before "Z".
      {"ROOT", 1, -1, "", {"VAT-7-1", "PIT-40-1", "PIT-11-1", "PIT-37-2"}, "ROOTCUR"},
      {"ROOT", 2, -1, "", {"PIT-37-1"}, "ROOTOBS"},
      {"ROOT", 0, -1, "", {"VAT-7-1", "PIT-40-1", "PIT-11-1", "PIT-37-1", "PIT-37-2"}, "ROOT"},
      {"PIT", 1, -1, "", {"PIT-40-1", "PIT-11-1", "PIT-37-2"}, "ROOTCUR"},
      {"ROOT", 1, 1, "", {"VAT-7-1"}, "VAT"},
      {"ROOT", 2, 0, "", {"PIT-37-1"}, "PIT"},
      {"ROOT", 1, -1, "pit-3", {"PIT-37-2"}, "ROOTCUR"},
      {"ROOT", 1, -1, "ŁĄCZNA", {"PIT-11-1"}, "ROOTCUR"},
      {"NIEMA", 1, -1, "", {}, "ROOTCUR"},  // a root category the catalogue does not know
  };
  for (const TCase& c : cases) {
    TNewFormCore core(FCatalogue, c.RootCategory);
    // Maps Top to a node: 0 is the root, 1 is "Aktualne", and 2 is "Wcześniejsze wersje".
    TNewFormCategoryNode* top = c.Top == 0 ? &core.RootNode() : c.Top == 1 ? core.RootCurrentNode() : core.RootObsoleteNode();
    const TNewFormCategoryNode* node = c.Section < 0 ? top : top->Children[static_cast<size_t>(c.Section)].get();
    core.Fill(node, c.Search);
    EXPECT_EQ(Ids(core), c.Expected) << c.RootCategory << " " << c.Top << " " << c.Section << " " << c.Search;
    EXPECT_EQ(core.SelectedCategory(), c.SelectedCategory);
  }
  TNewFormCore core(FCatalogue, "ROOT");
  core.Fill(core.RootCurrentNode(), "");
  ASSERT_FALSE(core.Rows().empty());
  EXPECT_EQ(core.Rows()[0].Caption, "Deklaracja VAT-7");
  EXPECT_EQ(core.Rows()[0].Symbol, "VAT-7");
  // A null node empties the list.
  core.Fill(nullptr, "");
  EXPECT_TRUE(core.Rows().empty());
}

TEST_F(NewFormCoreTest, ChoosingTakesTheRowsDefinitionAndNothingWithoutARow) {
  TNewFormCore core(FCatalogue, "ROOT");
  core.Fill(core.InitialNode(""), "");
  // Indexes -1 and one past the last row are refused, and nothing is chosen.
  EXPECT_FALSE(core.CanChoose(-1));
  EXPECT_FALSE(core.Choose(-1));
  EXPECT_FALSE(core.Choose(static_cast<int>(core.Rows().size())));
  EXPECT_EQ(core.SelectedForm(), nullptr);
  EXPECT_EQ(core.SelectedReportID(), "");
  // Row 2 of the "Aktualne" list is PIT-11-1, per the order above.
  ASSERT_TRUE(core.Choose(2));
  EXPECT_EQ(core.SelectedReportID(), "PIT-11-1");
  // A new search clears the choice.
  core.Fill(core.RootCurrentNode(), "VAT");
  EXPECT_EQ(core.SelectedForm(), nullptr);
}

}  // namespace
}  // namespace kv
