// The program's test runner: one QApplication for the window tests (offscreen unless told otherwise), the leak check's
// suppressions of Qt's own allocations (ui/tests/lsan.supp), then every test.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

extern "C" const char* __lsan_default_options() { return "suppressions=" KALVOR_UI_LSAN_SUPP; }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);  // the tests never need a display, the listing neither
  QApplication::setStyle("Fusion");
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
