// reportpng: writes the reference pages of the reports library's tests as PNG pictures.
// Usage: reportpng <built-forms-folder> <out-folder> [dpi=100]
// The pictures go to reports/tests/reference; the reference test compares fresh renderings with them.
#include <QGuiApplication>

#include <cstdio>
#include <string>

#include "reports/drawing/PagePainter.h"
#include "reports/drawing/PagePictures.h"
#include "reports/tests/ReferenceScenes.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: reportpng <built-forms-folder> <out-folder> [dpi]\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const kv::TQtReportPainting painting = kv::InstallQtReportPainting();
  const int dpi = argc > 3 ? std::stoi(argv[3]) : 100;
  try {
    for (kv::test::TScene& scene : kv::test::ReferenceScenes(argv[1])) {
      for (int p = 1; p <= scene.Preview->PageCount(); ++p) {
        std::string file = std::string(argv[2]) + "/" + scene.Name + "-" + std::to_string(p) + ".png";
        if (!kv::WritePagePng(*scene.Preview, p, dpi, file)) {
          std::fprintf(stderr, "reportpng: cannot write %s\n", file.c_str());
          return 1;
        }
        std::printf("%s\n", file.c_str());
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "reportpng: %s\n", e.what());
    return 1;
  }
  return 0;
}
