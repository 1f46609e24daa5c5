// bench_bare_window: the peer of the program's start benchmark (app_start_bench.cpp): a Qt Widgets program
// that shows one empty main window, reports "shown" on its standard output once the window is shown and
// painted, and ends.
#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
  QApplication::setStyle("Fusion");
  QApplication application(argc, argv);
  QMainWindow window;
  window.resize(800, 600);
  window.show();
  QTimer::singleShot(0, [&window] {
    window.grab();  // painted, as the program's probe paints its window
    std::printf("bare window shown\n");
    std::fflush(stdout);
    QApplication::quit();
  });
  return QApplication::exec();
}
