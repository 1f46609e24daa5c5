// The form page view on the screen (offscreen): a filled page painted with its background and fields, Page
// Down through a page and on to the next, and a click on a field asking for its editor.
#include "documents/FormView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include "definitions/FormDef.h"
#include "documents/tests/DocumentsFixture.h"
#include "reports/tests/ReferenceScenes.h"

namespace kv {
namespace {

using testing::AddField;
using testing::Ink;
using testing::MakeForm;

void Key(QWidget& widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(&widget, &press);
}

void Mouse(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
  QMouseEvent event(type, QPointF(at), widget.mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(&widget, &event);
}

TEST(FormViewTest, AFilledPageIsPaintedWithItsBackgroundAndFields) {
  OXNFormReportData form(nullptr);
  form.LoadDefinitionFile(std::string(KALVOR_FORMS_DIR) + "/PrzelewX2_1.oxr");
  test::FillTransferOrder(form);
  TOXNFormView view;
  view.resize(700, 500);
  view.SetReport(&form);
  view.Core().SetZoomMode(OXNZoomMode::fvzFitWidth);
  const QImage image = view.viewport()->grab().toImage();
  EXPECT_GT(view.Core().ViewWidth(), 600);
  // The scroll bars follow the view: only the vertical one in this mode, at the top of the page.
  EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(view.verticalScrollBar()->value(), 0);
  EXPECT_EQ(view.verticalScrollBar()->maximum(), view.Core().ViewHeight() - view.viewport()->height());
  EXPECT_EQ(view.Core().ClientHeight(), view.viewport()->height());
  // The order's frame colour (the metafile) and black field texts both show.
  int tinted = 0, black = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = image.pixel(x, y);
      if (qRed(c) > qGreen(c) + 40) ++tinted;
      if (qGray(c) < 60) ++black;
    }
  EXPECT_GT(tinted, 500);
  EXPECT_GT(black, 500);
}

TEST(FormViewTest, PageDownGoesThroughThePageAndOnToTheNext) {
  auto form = MakeForm([](OXNFormDefinition& d) {
    d.AddPage();
    d.AddPage();
  });
  TOXNFormView view;
  view.resize(600, 400);
  view.SetReport(form.get());
  int changes = 0;
  view.OnPageChanged = [&] { ++changes; };
  int presses = 0;
  while (view.Core().CurrentPage() == 0 && presses < 10) {
    Key(view, Qt::Key_PageDown);
    ++presses;
  }
  EXPECT_EQ(view.Core().CurrentPage(), 1);
  EXPECT_GE(presses, 3);  // an A4 page at 100 % is taller than two client heights of 400
  EXPECT_EQ(view.Core().VisibleOffsetY(), 0);
  EXPECT_EQ(changes, 1);
  Key(view, Qt::Key_1, Qt::ControlModifier);
  EXPECT_EQ(view.Core().CurrentPage(), 0);
}

TEST(FormViewTest, AClickOnAFieldAsksForItsEditor) {
  auto form = MakeForm([](OXNFormDefinition& d) { AddField(d.AddPage(), "Kwota", kFieldTypeCurrency, 1000, 1000, 6000, 1600); });
  TOXNFormView view;
  view.resize(600, 400);
  view.SetReport(form.get());
  view.viewport()->grab();  // a paint lays the fields out
  OXNFormField* edited = nullptr;
  view.OnBeginEdit = [&](OXNFormField& field) { edited = &field; };
  const QPoint inside(100, 45);
  Mouse(*view.viewport(), QEvent::MouseMove, inside, Qt::NoButton);
  Mouse(*view.viewport(), QEvent::MouseButtonPress, inside, Qt::LeftButton);
  Mouse(*view.viewport(), QEvent::MouseButtonRelease, inside, Qt::NoButton);
  ASSERT_NE(edited, nullptr);
  EXPECT_EQ(edited->Name, "Kwota");
}

}  // namespace
}  // namespace kv
