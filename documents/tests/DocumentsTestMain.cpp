// The test program of the form windows' library: a QApplication on the offscreen platform (fonts and
// painting need one) with the report drawing's Qt measuring canvas installed, then the tests.
#include <gtest/gtest.h>

#include <QApplication>

#include "reports/drawing/PagePainter.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  const kv::TQtReportPainting painting = kv::InstallQtReportPainting();
  return RUN_ALL_TESTS();
}
