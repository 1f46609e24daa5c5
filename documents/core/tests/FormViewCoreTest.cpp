// The form page view's rules without a display: zoom and fit modes, page clamps, PageDown at the bottom,
// dragging to pan, the wheel, the keys, the fields a paint covers and the hint texts.
#include "documents/core/FormViewCore.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/Streams.h"
#include "definitions/FormDef.h"
#include "definitions/FormDefinition.h"
#include "filled/FormReportData.h"

namespace kv {
namespace {

// These are pixels per model unit at 96 pixels per inch and 2540 units per inch. An A4 page of
// 21000 x 29700 units is about 794 x 1123 pixels at scale 1, the ViewHeight the tests start from.
constexpr double kPixelsPerUnit = 96.0 / 2540;

class TFakePages : public IFormViewPages {
 public:
  TPageSize PageSize(int) override { return {}; }  // A4
  bool PageHasBackground(int) override { return true; }
};

// Counts each callback and records the fields given to BeginEdit and StaticFieldClicked, so tests
// can check what the view asked of its window.
class TFakeWindow : public IFormViewWindow {
 public:
  void Repaint() override { ++Repaints; }
  void PageChanged() override { ++PageChanges; }
  void EndEdit() override { ++EndEdits; }
  void BeginEdit(OXNFormField& field) override { Edited.push_back(&field); }
  void ShowHelp() override { ++Helps; }
  void StaticFieldClicked(OXNFormField& field) override { Explained.push_back(&field); }
  std::vector<OXNFormField*> Explained;
  int Repaints = 0, PageChanges = 0, EndEdits = 0, Helps = 0;
  std::vector<OXNFormField*> Edited;
};

// A three-page form; page 0 has a field near the top and one far below with a label.
std::unique_ptr<OXNFormReportData> ThreePages() {
  OXNFormDefinition d;
  d.Header.ReportID = "Test_1";
  for (int p = 0; p < 3; ++p) {
    OXNFormDef& page = d.AddPage();
    OXNFormField& top = page.AddField();
    top.Name = "Gora" + std::to_string(p);
    // At scale 1 this field spans about 38..227 pixels across and 38..57 down, while the low field
    // starts near 1058, below a 600-pixel client.
    top.Left = 1000, top.Top = 1000, top.Right = 6000, top.Bottom = 1500;
    top.Visible = true;
    OXNFormField& low = page.AddField();
    low.Name = "Dol" + std::to_string(p);
    low.Left = 1000, low.Top = 28000, low.Right = 6000, low.Bottom = 28500;
    low.Visible = true;
    low.Index = 1;
  }
  TMemoryStream m;
  d.SaveToStream(m);
  auto form = std::make_unique<OXNFormReportData>(nullptr);
  form->LoadDefinition(std::make_unique<TMemoryStream>(m.Bytes()));
  return form;
}

struct TFixture {
  std::unique_ptr<OXNFormReportData> Form = ThreePages();
  TFakePages Pages;
  TFakeWindow Window;
  TFormViewCore View{Pages, Window, kPixelsPerUnit};
  TFixture() {
    // These sizes drive the expectations below: fit to width gives 820 - 30 = 790 pixels of page,
    // and fit to page gives 600 pixels of height.
    View.Resized(820, 620, 800, 600);
    View.SetReport(Form.get());
    // Fields get their pixel rectangles here, before any test calls FieldAt or paints.
    View.LayoutFields(0, 0);
  }
};

TEST(FormViewCoreTest, ZoomAndFitModesSetTheScaleAndTheScrollBars) {
  TFixture t;
  t.View.ZoomIn(0.1);
  // ZoomIn adds its step to the scale (1.0 + 0.1) and switches to free zoom.
  EXPECT_DOUBLE_EQ(t.View.Scale(), 1.1);
  EXPECT_EQ(t.View.ZoomMode(), OXNZoomMode::fvzFree);
  t.View.SetScale(1);
  t.View.ZoomOut(0.1);
  EXPECT_DOUBLE_EQ(t.View.Scale(), 0.9);
  EXPECT_TRUE(t.View.HorzScrollBarVisible() && t.View.VertScrollBarVisible());

  t.View.SetZoomMode(OXNZoomMode::fvzFitWidth);
  EXPECT_FALSE(t.View.HorzScrollBarVisible());
  EXPECT_TRUE(t.View.VertScrollBarVisible());
  // 790 / (21000 x 96 / 2540) gives a scale of about 0.995.
  EXPECT_DOUBLE_EQ(t.View.Scale(), (820 - 30) / 21000.0 / kPixelsPerUnit);
  EXPECT_EQ(t.View.ViewWidth(), 790);
  t.View.Resized(1020, 620, 1000, 600);  // a resize recomputes the scale
  EXPECT_EQ(t.View.ViewWidth(), 990);

  t.View.SetZoomMode(OXNZoomMode::fvzFitPage);
  EXPECT_EQ(t.View.ViewHeight(), 600);
  EXPECT_FALSE(t.View.HorzScrollBarVisible() || t.View.VertScrollBarVisible());
  t.View.ZoomFitHeight();  // once, then free
  EXPECT_EQ(t.View.ZoomMode(), OXNZoomMode::fvzFree);
  // ZoomFitHeight fits once, to 590 pixels rather than the 600 of fit-page mode, then drops back
  // to free zoom.
  EXPECT_EQ(t.View.ViewHeight(), 590);
}

TEST(FormViewCoreTest, PagesAreClampedAndEachChangeCommitsTheEditor) {
  TFixture t;
  t.View.SetCurrentPage(99);
  EXPECT_EQ(t.View.CurrentPage(), 2);
  t.View.SetCurrentPage(-5);
  EXPECT_EQ(t.View.CurrentPage(), 0);
  // Both clamped changes went through EndEdit, so an open editor is committed on every page
  // change.
  EXPECT_EQ(t.Window.EndEdits, 2);
  t.View.SetReport(nullptr);
  t.View.SetCurrentPage(1);
  EXPECT_EQ(t.View.CurrentPage(), -1);
  EXPECT_EQ(t.View.ViewWidth(), 0);
}

TEST(FormViewCoreTest, PageDownScrollsAClientHeightAndAtTheBottomMovesToTheNextPage) {
  TFixture t;
  ASSERT_EQ(t.View.ViewHeight(), 1123);
  t.View.HandleKey(kKeyPageDown, false);
  // The page is 1123 pixels high in a 600-pixel client, so the offset stops at 1123 - 600 = 523.
  EXPECT_EQ(t.View.VisibleOffsetY(), 523);  // 600 down, kept within the page
  EXPECT_EQ(t.View.CurrentPage(), 0);
  t.View.HandleKey(kKeyPageDown, false);
  EXPECT_EQ(t.View.CurrentPage(), 1);
  EXPECT_EQ(t.View.VisibleOffsetY(), 0);
  t.View.HandleKey(kKeyPageUp, false);  // at the top: the previous page, at its bottom
  EXPECT_EQ(t.View.CurrentPage(), 0);
  EXPECT_EQ(t.View.VisibleOffsetY(), 523);
  t.View.LastPage();
  t.View.SetVisibleOffsetY(10000);
  t.View.PageDown();  // the last page's bottom: nothing
  EXPECT_EQ(t.View.CurrentPage(), 2);
}

TEST(FormViewCoreTest, CtrlDigitsChoosePagesAndDigitsAloneDoNothing) {
  TFixture t;
  // A digit without Ctrl is not handled and returns false. With Ctrl it selects the page numbered
  // from 1, so '3' gives index 2.
  EXPECT_FALSE(t.View.HandleKey('3', false));
  EXPECT_EQ(t.View.CurrentPage(), 0);
  EXPECT_TRUE(t.View.HandleKey('3', true));
  EXPECT_EQ(t.View.CurrentPage(), 2);
  EXPECT_TRUE(t.View.HandleKey('9', true));  // clamped
  EXPECT_EQ(t.View.CurrentPage(), 2);
  t.View.HandleKey(kKeyF1, false);
  EXPECT_EQ(t.Window.Helps, 1);
}

TEST(FormViewCoreTest, ADragOfTwoPixelsOpensTheEditorAndOfThreePans) {
  TFixture t;
  t.View.SetVisibleOffsetX(0);
  // At scale 2.0 the top field spans about 76..453 across and 76..113 down. After the 100-pixel
  // scroll, the point (100, 5) falls inside it.
  t.View.ZoomIn(1);  // 200 %: room to pan both ways
  t.View.SetVisibleOffsetY(100);
  // Laying out at the negative scroll offsets puts the field rectangles in client coordinates,
  // which FieldAt tests.
  t.View.LayoutFields(-t.View.VisibleOffsetX(), -t.View.VisibleOffsetY());
  OXNFormField* top = t.View.FieldAt(100, 5);
  ASSERT_NE(top, nullptr);
  // Two pixels: no panning; the release opens the field's editor.
  t.View.MouseMove(100, 5, false);
  t.View.MouseDown(100, 5);
  t.View.MouseMove(102, 5, true);
  EXPECT_FALSE(t.View.Panning());
  EXPECT_EQ(t.View.VisibleOffsetY(), 100);
  t.View.MouseUp(102, 5);
  ASSERT_EQ(t.Window.Edited.size(), 1u);
  EXPECT_EQ(t.Window.Edited[0], top);
  // Three pixels: panning, and the release after it opens nothing.
  t.View.MouseMove(100, 5, false);
  t.View.MouseDown(100, 5);
  t.View.MouseMove(100, 8, true);
  EXPECT_TRUE(t.View.Panning());
  // Panning moves the view against the drag: three pixels down lowers the offset from 100 to 97.
  EXPECT_EQ(t.View.VisibleOffsetY(), 97);
  t.View.MouseUp(100, 8);
  EXPECT_EQ(t.Window.Edited.size(), 1u);
}

TEST(FormViewCoreTest, TheWheelScrollsANotchAndAtTheTopGivesTheInheritedAnswer) {
  TFixture t;
  // Scrolling up at the top is not handled and returns false. A notch down (-120) moves 120 pixels
  // and returns true.
  EXPECT_FALSE(t.View.MouseWheel(120, 10, 10, false));
  EXPECT_EQ(t.View.VisibleOffsetY(), 0);
  EXPECT_TRUE(t.View.MouseWheel(-120, 10, 10, false));
  EXPECT_EQ(t.View.VisibleOffsetY(), 120);
}

TEST(FormViewCoreTest, APaintCoversTheFieldsInViewAndThoseWithALabelBelowIt) {
  TFixture t;
  OXNFormDef& page = t.Form->Definition().GetPage(0);
  std::vector<OXNFormField*> painted = t.View.LayoutFields(0, 0);
  // Only the top field meets the 600-pixel view. Its left edge is 1000 x 96 / 2540 = 37.8, rounded
  // to 38.
  EXPECT_EQ(painted, std::vector<OXNFormField*>{&page.GetField(0)});
  EXPECT_EQ(page.GetField(0).PLeft, 38);
  page.GetField(1).LabelText = "1.";
  painted = t.View.LayoutFields(0, 0);
  // A label makes the low field painted too, though its rectangle lies below the view.
  EXPECT_EQ(painted.size(), 2u);
}

TEST(FormViewCoreTest, AutomaticallyFilledFieldsExplainThemselves) {
  OXNFormField field;
  field.Static = true;
  // A static field with no hint gets the general text, and a hint starting with "$" names an
  // appendix. Any other hint is shown as it stands, and no field gives empty text.
  EXPECT_EQ(FieldHint(&field).Text,
            "To pole jest wypełnianie automatycznie na podstawie zawartości\r\ninnych pól tego formularza lub pól "
            "innych formularzy.");
  EXPECT_EQ(FieldHint(&field).Caption, "Pole wypełniane automatycznie");
  field.Hint = "$PIT/O";
  EXPECT_EQ(FieldHint(&field).Text,
            "To pole jest wypełnianie automatycznie na podstawie załącznika PIT/O.\r\nKliknij na przycisk \"Dodaj "
            "załącznik\" na pasku narzędzi tego formularza\r\nby dodać nowy załącznik.");
  field.Hint = "Kwota w złotych";
  EXPECT_EQ(FieldHint(&field).Text, "Kwota w złotych");
  EXPECT_EQ(FieldHint(nullptr).Text, "");
}

TEST(FormViewCoreTest, AClickOnAnAutomaticFieldExplainsItWithABalloon) {
  TFixture t;
  OXNFormField& top = t.Form->Definition().GetPage(0).GetField(0);
  top.Static = true;
  t.View.MouseMove(100, 45, false);
  // y 45 lies inside the top field (about 38..57 at scale 1). The static field sets the balloon
  // caption as the hint without becoming the hover field.
  EXPECT_EQ(t.View.HoverField(), nullptr);  // a static field never becomes the hover field
  EXPECT_EQ(t.View.Hint().Caption, "Pole wypełniane automatycznie");
  t.View.MouseDown(100, 45);
  t.View.MouseUp(100, 45);
  EXPECT_EQ(t.Window.Explained, std::vector<OXNFormField*>{&top});
  EXPECT_TRUE(t.Window.Edited.empty());
  const TFieldBalloon plain = StaticFieldBalloon(top);
  EXPECT_EQ(plain.Tag, 0);
  EXPECT_EQ(plain.MaxMs, 5000);
  // The balloon wraps the text in a font tag and turns "\r\n" into <br>. The appendix form sets
  // tag 1 and a minimum show time, and bolds the appendix name.
  EXPECT_EQ(plain.Text,
            "<FONT face=\"Segoe UI\" size=\"11\">To pole jest wypełnianie automatycznie na podstawie zawartości<br>"
            "innych pól tego formularza lub pól innych formularzy.</font>");
  top.Hint = "$PIT/O";
  const TFieldBalloon appendix = StaticFieldBalloon(top);
  EXPECT_EQ(appendix.Tag, 1);
  EXPECT_EQ(appendix.MinMs, 4000);
  EXPECT_NE(appendix.Text.find("<b>PIT/O</b>"), std::string::npos);
}

TEST(FormViewCoreTest, TheExplanationPageOpensAtTheNearestAnchorBeforeTheField) {
  TFixture t;
  // The name is trimmed: " PIT37 " gains ".html" while "pit.htm" is kept. A trailing slash on the
  // folder is not doubled, and a blank name gives an empty path.
  EXPECT_EQ(DynamicHelpFileName("/opt/kalvor", " PIT37 "), "/opt/kalvor/html/PIT37.html");
  EXPECT_EQ(DynamicHelpFileName("/opt/kalvor/", "pit.htm"), "/opt/kalvor/html/pit.htm");
  EXPECT_EQ(DynamicHelpFileName("/opt/kalvor", "  "), "");
  OXNFormDefinition& d = t.Form->Definition();
  d.GetPage(0).GetField(0).HelpAnchor = "poz1";
  // The anchor is the nearest one found going back from the field, across earlier pages, so once
  // page 1 has "poz4" it wins over page 0's "poz1". Without a field, the file name comes back
  // bare.
  EXPECT_EQ(DynamicHelpAddress(*t.Form, &d.GetPage(0).GetField(1), "f.html"), "f.html#poz1");
  EXPECT_EQ(DynamicHelpAddress(*t.Form, &d.GetPage(2).GetField(1), "f.html"), "f.html#poz1");  // back over pages
  d.GetPage(1).GetField(1).HelpAnchor = "poz4";
  EXPECT_EQ(DynamicHelpAddress(*t.Form, &d.GetPage(2).GetField(0), "f.html"), "f.html#poz4");
  EXPECT_EQ(DynamicHelpAddress(*t.Form, nullptr, "f.html"), "f.html");
}

}  // namespace
}  // namespace kv
