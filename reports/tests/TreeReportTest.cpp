// Layout-tree reports: tables across pages with the header repeated, spans, paragraphs, empty areas,
// page breaks, and every error text of the tree and its layout.
#include <gtest/gtest.h>

#include <functional>

#include "core/Text.h"
#include "engine/OXNExcept.h"
#include "reports/drawing/PagePainter.h"
#include "reports/model/TreeReport.h"
#include "reports/tests/ReportsFixture.h"

namespace kv {
namespace {

class TreeReportTest : public ::testing::Test {
 protected:
  // FReport is given this fixture's preview; FPreview is declared first, so it is already built
  // when this constructor runs.
  TreeReportTest() : FReport(&FPreview, "Lista", "Lista", "", "", "") {}

  // A table of three columns and the given number of rows ("r<i>" in the first cell).
  TTRTable& Table(int rows, bool repeatHeader = true) {
    // Each call adds another table under the root; Reset empties the root between layouts.
    auto& table = FReport.Root().Add<TTRTable>();
    auto& header = table.Add<TTRHeader>();
    header.RepeatOnEveryPage = repeatHeader;
    auto& cr = header.Add<TTRColumnRow>();
    // Column widths are percents of the report width; these three add up to 100.
    cr.Add<TTRColumn>("Kolumna A", 20);
    cr.Add<TTRColumn>("Kolumna B", 30);
    cr.Add<TTRColumn>("Kolumna C", 50);
    for (int i = 1; i <= rows; ++i) {
      auto& row = table.Add<TTRRow>();
      row.Add<TTRCell>(Variant("r" + std::to_string(i)));
      row.Add<TTRCell>(Variant(i));
      // Row i holds i * 100.5 as money, so row 120 shows 12 060,00, which the PDF case checks.
      row.Add<TTRCurrencyCell>(i * 100.5);
    }
    return table;
  }

  // How many objects with this text each page holds.
  std::vector<int> PerPage(const std::string& text) {
    std::vector<int> counts;
    for (int p = 1; p <= FPreview.PageCount(); ++p) {
      int n = 0;
      for (const TDrawObject& o : FPreview.Page(p).Objects) n += o.Text == text;
      counts.push_back(n);
    }
    return counts;
  }

  // The page holding an object with this text (0: none).
  int PageOf(const std::string& text) {
    for (int p = 1; p <= FPreview.PageCount(); ++p)
      for (const TDrawObject& o : FPreview.Page(p).Objects)
        if (o.Text == text) return p;
    return 0;
  }

  // Returns the first matching object in page order, or nullptr when no page holds the text.
  const TDrawObject* Find(const std::string& text) {
    for (int p = 1; p <= FPreview.PageCount(); ++p)
      for (const TDrawObject& o : FPreview.Page(p).Objects)
        if (o.Text == text) return &o;
    return nullptr;
  }

  // The message of what rendering raised, "OXN: " in front for an OXNException.
  std::string RenderError() {
    // OXNException is caught first and marked with "OXN: "; any other Exception gives its bare
    // message, and a render that raises nothing gives "no error".
    try {
      FReport.Render(false, false, false);
    } catch (const OXNException& e) {
      return std::string("OXN: ") + e.what();
    } catch (const Exception& e) {
      return e.what();
    }
    return "no error";
  }

  // Members are built in declaration order, and FReport's constructor takes this preview's
  // address, so the preview must come first.
  TReportPreview FPreview;
  OXNTreeReport FReport;
};

TEST_F(TreeReportTest, TableRowsContinueOnTheNextPagesWithTheHeaderRepeated) {
  TTRTable& table = Table(120);
  FReport.Render(false, false, false);
  ASSERT_GT(FPreview.PageCount(), 2);
  // Expected: the header's first column caption exactly once on every page.
  std::vector<int> expected(static_cast<size_t>(FPreview.PageCount()), 1);
  EXPECT_EQ(PerPage("Kolumna A"), expected);
  EXPECT_EQ(PageOf("r1"), 1);
  EXPECT_EQ(PageOf("r120"), FPreview.PageCount());
  // The repeated header stands at the top of each further page, above the first row of that page.
  auto* header = table.GetChildByClass<TTRHeader>(false);
  // The header has one extra position per page after the first, where it is drawn again.
  ASSERT_EQ(header->MultiPosCount(), FPreview.PageCount() - 1);
  // On further pages the flow starts at 300, where the repeated header stands.
  EXPECT_DOUBLE_EQ(header->Positions()[0].RTop, 300);
  EXPECT_EQ(header->Positions()[0].Page, 2);
  // Every row lies within the flow area of its page.
  for (TTRI* c = table.FirstChild(); c; c = c->NextSibling()) {
    auto* row = dynamic_cast<TTRRow*>(c);
    if (row) {
      // A row's bottom never passes FlowHeight less 300; the 1e-6 allows for rounding.
      EXPECT_LE(row->RBottom(), FReport.FlowHeight() - 300 + 1e-6);
    }
  }

  // After Reset the same report is built again without repeating the header, so its caption shows
  // only on page 1.
  FReport.Reset();
  Table(120, false);
  FReport.Render(false, false, false);
  std::vector<int> once(static_cast<size_t>(FPreview.PageCount()), 0);
  once[0] = 1;
  EXPECT_EQ(PerPage("Kolumna A"), once);
}

TEST_F(TreeReportTest, RowSpanGroupMovesToTheNextPageWhole) {
  TTRTable& table = Table(0);
  // Fill the first page almost to its end, then a group of three rows.
  int filler = 0;
  // Filler rows are added and the whole report is rendered after each one until a second page
  // appears; that row is then removed, so page 1 is just full.
  for (;; ++filler) {
    auto& row = table.Add<TTRRow>();
    row.Add<TTRCell>(Variant("f" + std::to_string(filler)));
    row.Add<TTRCell>(Variant(""));
    row.Add<TTRCell>(Variant(""));
    FReport.Render(false, false, false);
    if (FPreview.PageCount() > 1) {
      table.DeleteChild(&row);
      break;
    }
  }
  // Leave room for two rows only.
  table.DeleteChild(table.LastChild());
  auto& g1 = table.Add<TTRRow>();
  auto& span = g1.Add<TTRCell>(Variant("grupa"));
  // The first cell spans g1, g2 and g3, so the three rows form one group that is placed as a
  // whole.
  span.RowSpan = 3;
  g1.Add<TTRCell>(Variant("g1"));
  g1.Add<TTRCell>(Variant(""));
  for (const char* name : {"g2", "g3"}) {
    auto& g = table.Add<TTRRow>();
    g.Add<TTRCell>(Variant(""));
    g.Add<TTRCell>(Variant(name));
    g.Add<TTRCell>(Variant(""));
  }
  // The group does not fit in the room left on page 1, so all three rows move to page 2 together.
  FReport.Render(false, false, false);
  EXPECT_EQ(PageOf("g1"), 2);
  EXPECT_EQ(PageOf("g3"), 2);
  EXPECT_EQ(PageOf("grupa"), 2);
  const TDrawObject* cell = Find("grupa");
  const TDrawObject* last = Find("g3");
  ASSERT_TRUE(cell && last);
  EXPECT_NEAR(cell->Rect.Bottom, last->Rect.Bottom, 1e-6);  // one cell over the three rows
  EXPECT_TRUE(g1.IsFirstSpanRow);
  // LastSpanRow is a child index of the table: the header is child 0, so g3, the last child, has
  // index ChildCount() - 1.
  EXPECT_EQ(g1.LastSpanRow, table.ChildCount() - 1);
}

// A table's header is never left at the foot of a page without rows: it moves with its first row (or the
// first row-span group) to the next page. A heading kept with what follows moves along with them, through an
// empty area kept likewise.
TEST_F(TreeReportTest, AHeaderAndTheHeadingKeptWithItMoveWithTheFirstRows) {
  struct TCase {
    const char* Name;
    bool Heading;  // a heading and an empty area, both kept with the next object, above the table
    int Group;     // rows of the first row-span group (1: a plain row)
  };
  for (const TCase& c : {TCase{"a plain row", false, 1}, TCase{"a row-span group", false, 3},
                         TCase{"a kept heading", true, 1}, TCase{"a kept heading and a group", true, 2}}) {
    SCOPED_TRACE(c.Name);
    TTRParagraph* heading = nullptr;
    TTRTable* table = nullptr;
    auto build = [&](int filler) {
      FReport.Reset();
      TTRDocument& root = FReport.Root();
      // The empty area's height is the filler that pushes the table down the first page.
      root.Add<TTREmptyArea>(filler);
      if (c.Heading) {
        heading = &root.Add<TTRParagraph>("Nagłówek");
        heading->KeepWithNext = true;
        root.Add<TTREmptyArea>(100).KeepWithNext = true;
      }
      table = &Table(4);
      // Child 0 is the header, so GetChild(1) is the first row; its first cell spans the group's
      // rows.
      if (c.Group > 1) dynamic_cast<TTRBaseCell*>(table->GetChild(1)->FirstChild())->RowSpan = c.Group;
      FReport.Render(false, false, false);
    };
    auto row = [&](int i) { return dynamic_cast<TTRRow*>(table->GetChild(i)); };
    // A first build with no filler lays everything out, so the MinHeight values read below are
    // known.
    build(0);
    // The filler leaves room for the heading, the area, the header and half of the first row.
    const double above = c.Heading ? heading->MinHeight + 100 : 0;
    const double group = row(1)->MinHeight * c.Group;
    auto* header = table->GetChildByClass<TTRHeader>(false);
    // The flow runs from 300 down to FlowHeight less 300, as the row check in the first table case
    // shows.
    const double room = FReport.FlowHeight() - 300 - 300;
    // The room left over holds everything above the table and the header, plus only half the first
    // group, so the group cannot fit on page 1.
    build(static_cast<int>(room - above - header->MinHeight - group / 2));
    // Build made a new table, so the header is looked up again in it rather than reusing the one
    // from before the rebuild.
    header = table->GetChildByClass<TTRHeader>(false);
    EXPECT_EQ(header->Page(), 2);
    // The header begins at the top of page 2, or below the heading and the 100 high area when
    // those moved with it.
    EXPECT_DOUBLE_EQ(header->RTop, c.Heading ? 300 + heading->MinHeight + 100 : 300);
    EXPECT_EQ(header->MultiPosCount(), 0);  // drawn once, above its rows
    EXPECT_EQ(row(1)->Page(), 2);
    if (heading != nullptr) {
      EXPECT_EQ(heading->Page(), 2);
    }
    EXPECT_EQ(PerPage("Kolumna A"), (std::vector<int>{0, 1}));
    // With room for the first rows all stays on the first page.
    build(static_cast<int>(room - above - header->MinHeight - group - 100));
    EXPECT_EQ(table->GetChildByClass<TTRHeader>(false)->Page(), 1);
    EXPECT_EQ(row(1)->Page(), 1);
  }
}

TEST_F(TreeReportTest, ColumnSpanCoversTheNextColumns) {
  auto& table = FReport.Root().Add<TTRTable>();
  auto& header = table.Add<TTRHeader>();
  auto& top = header.Add<TTRColumnRow>();
  auto& wide = top.Add<TTRColumn>("Razem", 10);
  // ColSpan 4 makes this column cover itself and the next three columns of the row.
  wide.ColSpan = 4;
  for (int i = 0; i < 3; ++i) top.Add<TTRColumn>("ukryta", 10);
  top.Add<TTRColumn>("Inne", 60);
  auto& bottom = header.Add<TTRColumnRow>();
  for (int i = 0; i < 5; ++i) bottom.Add<TTRColumn>("k" + std::to_string(i), i < 4 ? 10 : 60);
  FReport.Render(false, false, false);
  // Widths are percents of Width less 25: four columns of 10 give 4 * 0.1 of it.
  EXPECT_NEAR(wide.RWidth, 4 * (FReport.Width() - 25) * 0.1, 1e-6);
  // The three columns covered by the span are never drawn.
  EXPECT_EQ(PerPage("ukryta"), std::vector<int>{0});
  const TDrawObject* inne = Find("Inne");
  const TDrawObject* k4 = Find("k4");
  ASSERT_TRUE(inne && k4);
  // The column after the span lines up with the fifth column of the row below.
  EXPECT_NEAR(inne->Rect.Left, k4->Rect.Left, 1e-6);
}

TEST_F(TreeReportTest, ParagraphsEmptyAreasAndPageBreaks) {
  TTRDocument& root = FReport.Root();
  root.FontSize = 10;
  std::string longLine(400, 'x');
  // A space every ten characters, starting at index 0, splits the line into 40 words of nine x's
  // each.
  for (int i = 0; i < 40; ++i) longLine[static_cast<size_t>(i * 10)] = ' ';
  auto& lines = root.Add<TTRParagraph>("pierwsza\ndruga");
  auto& shrunk = root.Add<TTRParagraph>(longLine);
  auto& wrapped = root.Add<TTRParagraph>(longLine);
  wrapped.WordWrap = true;
  auto& space = root.Add<TTREmptyArea>(1000);
  auto& after = root.Add<TTRParagraph>("po odstępie");
  root.Add<TTRNewPage>();
  root.Add<TTRParagraph>("druga strona");
  FReport.Render(false, false, false);
  // Line breaks kept: two lines high.
  EXPECT_GT(lines.MinHeight, 1.8 * (shrunk.MinHeight - 50));
  // Without word wrap the long line is squeezed to the document's width, with it broken into lines.
  const TDrawObject* squeezed = Find(longLine);
  ASSERT_NE(squeezed, nullptr);
  // The unwrapped line is drawn as stretch text, squeezed to fit instead of broken into lines.
  EXPECT_EQ(squeezed->Kind, TDrawKind::dkStretchText);
  EXPECT_GT(wrapped.MinHeight, 2 * shrunk.MinHeight - 100);
  // The empty area adds 10 mm.
  EXPECT_DOUBLE_EQ(after.RTop - space.RTop, 1000);
  EXPECT_EQ(PageOf("druga strona"), 2);
  EXPECT_EQ(FPreview.PageCount(), 2);
}

TEST_F(TreeReportTest, NewPageAtTheTopOfAPageStillStartsAFurtherPage) {
  // The page break stands at the very top of page 1, yet the paragraph after it still goes to page
  // 2.
  FReport.Root().Add<TTRNewPage>();
  FReport.Root().Add<TTRParagraph>("treść");
  FReport.Render(false, false, false);
  EXPECT_EQ(FPreview.PageCount(), 2);
  EXPECT_EQ(PageOf("treść"), 2);
}

TEST_F(TreeReportTest, ObjectTallerThanAPageStandsAloneOnItsPage) {
  FReport.Root().Add<TTRParagraph>("przed");
  // 40000 is taller than a page's flow, so the area gets a page of its own.
  auto& tall = FReport.Root().Add<TTREmptyArea>(40000);
  auto& next = FReport.Root().Add<TTRParagraph>("po");
  FReport.Render(false, false, false);
  // Its own page is page 2, at the top of the flow, and the next paragraph again starts on a new
  // page.
  EXPECT_EQ(tall.Page(), 2);
  EXPECT_DOUBLE_EQ(tall.RTop, 300);
  EXPECT_EQ(next.Page(), 3);
  EXPECT_DOUBLE_EQ(next.RTop, 300);
}

TEST_F(TreeReportTest, CurrencyCellShowsTheMoneyFormat) {
  TTRCurrencyCell cell(nullptr, 1234.5);
  // Trim drops the padding around the text; the format groups thousands with a space and uses a
  // comma and two decimals.
  EXPECT_EQ(Trim(cell.GetText()), "1 234,50");
  EXPECT_EQ(cell.Align, TAlignment::taRightJustify);
}

TEST_F(TreeReportTest, PaddingSetByTheRenderHandlerIsReplaced) {
  FReport.Root().Add<TTRParagraph>("tekst");
  int seen = 0;
  // The handler gets the report and its preview; the padding it sets is replaced by 25 before the
  // page is drawn.
  FReport.OnRender = [&](OXNTreeReport& r, TReportPreview* printer) {
    EXPECT_EQ(printer, &FPreview);
    r.TextPadding = 500;
    ++seen;
  };
  FReport.Render(false, false, false);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(FReport.TextPadding, 25);
  EXPECT_DOUBLE_EQ(FPreview.Canvas.TextBoxPadding, 25);
}

TEST_F(TreeReportTest, RenderHandlerSeesThePageSizeOfThePagesDrawnFromTheFirstRendering) {
  std::vector<double> heights, widths;
  FPreview.Orientation = TGmOrientation::gmLandscape;
  FReport.OnRender = [&](OXNTreeReport& r, TReportPreview*) {
    heights.push_back(r.Height());
    widths.push_back(r.Width());
  };
  FReport.Render(false, false, false);
  FReport.Render(false, false, false);
  // Landscape pages are 27700 wide and 19000 high, and the handler sees that size already on the
  // first render as well as the second.
  EXPECT_EQ(heights, (std::vector<double>{19000, 19000}));
  EXPECT_EQ(widths, (std::vector<double>{27700, 27700}));
}

TEST_F(TreeReportTest, LookIsCopiedFromTheContainerAtCreation) {
  TTRDocument& root = FReport.Root();
  root.FontSize = 14;
  root.VAlign = TGmVertAlignment::gmMiddle;
  auto& table = root.Add<TTRTable>();
  // The cell copies font size and vertical alignment from the root, and its border from the table,
  // when it is added.
  auto& cell = table.Add<TTRRow>().Add<TTRCell>(Variant("x"));
  EXPECT_EQ(cell.FontSize, 14);
  EXPECT_EQ(cell.VAlign, TGmVertAlignment::gmMiddle);
  EXPECT_EQ(cell.BorderStyle, TTRBorderStyle::trbSolid);  // from the table
  EXPECT_EQ(table.WidthPercent, 100);
}

TEST_F(TreeReportTest, TreeOperationsAndTheirErrors) {
  TTRDocument& root = FReport.Root();
  auto& a = root.Add<TTRParagraph>("a");
  auto& table = root.Add<TTRTable>();
  auto& header = table.Add<TTRHeader>();
  EXPECT_EQ(root.ChildCount(), 2);
  EXPECT_EQ(root.GetChild(1), &table);
  EXPECT_EQ(a.NextSibling(), &table);
  EXPECT_EQ(root.GetChildByClass<TTRHeader>(false), nullptr);
  // The false argument looks only at direct children, while true also searches the children's
  // children.
  EXPECT_EQ(root.GetChildByClass<TTRHeader>(true), &header);
  EXPECT_EQ(root.GetChildByClass<TTRContent>(true), nullptr);  // exactly that class
  try {
    root.GetChild(2);
    FAIL();
  } catch (const OXNException& e) {
    EXPECT_STREQ(e.what(), "Index out of bounds");
  }
  try {
    // The header belongs to the table, not to the root, so the root refuses to delete it.
    root.DeleteChild(&header);
    FAIL();
  } catch (const OXNException& e) {
    EXPECT_STREQ(e.what(), "Not my child");
  }
  // Deleting by index 0 removes the paragraph, so the table becomes the first child with no
  // previous sibling.
  root.DeleteChild(0);
  EXPECT_EQ(root.ChildCount(), 1);
  EXPECT_EQ(root.FirstChild(), &table);
  EXPECT_EQ(table.PrevSibling(), nullptr);
  FReport.Reset();
  EXPECT_EQ(root.ChildCount(), 0);
}

TEST_F(TreeReportTest, EveryLayoutErrorText) {
  struct Case {
    const char* Name;
    std::function<void(TTRDocument&)> Build;
    const char* Error;
  };
  const Case cases[] = {
      {"more cells than columns",
       [](TTRDocument& root) {
         auto& table = root.Add<TTRTable>();
         table.Add<TTRHeader>().Add<TTRColumnRow>().Add<TTRColumn>("A", 100);
         auto& row = table.Add<TTRRow>();
         row.Add<TTRCell>(Variant("jest"));
         // The table has one column, so the second cell is extra, and its text is the error
         // message.
         row.Add<TTRCell>(Variant("nadmiarowa"));
       },
       "OXN: nadmiarowa"},
      {"row span past the last row",
       [](TTRDocument& root) {
         auto& table = root.Add<TTRTable>();
         table.Add<TTRHeader>().Add<TTRColumnRow>().Add<TTRColumn>("A", 100);
         auto& cell = table.Add<TTRRow>().Add<TTRCell>(Variant("łączona"));
         // A span of two over the only row of the table reaches past its end.
         cell.RowSpan = 2;
       },
       "OXN: Błąd struktury tablicy, brak połączonego wiersza, komórka: łączona"},
      {"row span over a short row",
       [](TTRDocument& root) {
         auto& table = root.Add<TTRTable>();
         auto& cr = table.Add<TTRHeader>().Add<TTRColumnRow>();
         cr.Add<TTRColumn>("A", 50);
         cr.Add<TTRColumn>("B", 50);
         auto& first = table.Add<TTRRow>();
         first.Add<TTRCell>(Variant("x"));
         auto& cell = first.Add<TTRCell>(Variant("szeroka"));
         cell.RowSpan = 2;
         // The span's second row has a cell only for the first column, so the column the span
         // covers lacks one.
         cell.ColSpan = 1;
         auto& second = table.Add<TTRRow>();
         second.Add<TTRCell>(Variant("y"));
       },
       "OXN: Błąd struktury tablicy, brak połączonej komórki, powinno być 1 komórek, jest 0, komórka: szeroka"},
      {"multiline without width",
       [](TTRDocument& root) { root.Add<TTRContent>().Multiline = true; },
       "OXN: Szerokość pola multiline nie jest ustawiona."},
      {"row without a header",
       [](TTRDocument& root) { root.Add<TTRRow>().Add<TTRCell>(Variant("a")); },
       "OXN: Header node not found."},
      {"header without column rows",
       [](TTRDocument& root) {
         root.Add<TTRHeader>();
         root.Add<TTRRow>().Add<TTRCell>(Variant("a"));
       },
       "OXN: Header row node not found."},
      {"row with a cell fewer than columns",
       [](TTRDocument& root) {
         auto& table = root.Add<TTRTable>();
         auto& cr = table.Add<TTRHeader>().Add<TTRColumnRow>();
         cr.Add<TTRColumn>("Nazwa", 50);
         cr.Add<TTRColumn>("Kwota", 50);
         // Only one cell for two columns; the error is a plain Exception, so it has no "OXN: "
         // prefix.
         table.Add<TTRRow>().Add<TTRCell>(Variant("a"));
       },
       "Cell for column Kwota not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts from an empty root so no earlier case's nodes stay in the tree.
    FReport.Reset();
    c.Build(FReport.Root());
    EXPECT_EQ(RenderError(), c.Error);
  }
}

TEST_F(TreeReportTest, TablePagesReachPdf) {
  Table(120);
  FReport.Render(false, false, false);
  std::string pdf = test::TempFile(".pdf");
  ASSERT_TRUE(TPagePainter().WritePdf(FPreview, pdf));
  EXPECT_EQ(test::PdfPageCount(pdf), FPreview.PageCount());
  std::string last = test::PdfText(pdf, FPreview.PageCount());
  EXPECT_NE(last.find("Kolumna A"), std::string::npos);
  EXPECT_NE(last.find("r120"), std::string::npos);
  // Row 120 holds 120 * 100.5 = 12060, printed with a space between thousands and two decimals.
  EXPECT_NE(last.find("12 060,00"), std::string::npos);
  std::filesystem::remove(pdf);
}

}  // namespace
}  // namespace kv
