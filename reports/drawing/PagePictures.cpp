// PNG pictures of report pages and the Qt painting scope of windowless callers.
#include "reports/drawing/PagePictures.h"

#include <QGuiApplication>
#include <QImage>
#include <QString>

#include "reports/drawing/PagePainter.h"
#include "reports/model/OXNReports.h"
#include "reports/model/TextMeasure.h"

namespace kv {

struct TReportPaintingScope::TState {
  // QGuiApplication keeps references to its argument count and vector for its whole life: they are
  // declared before it, so they go after it.
  int Argc = 1;
  char Arg0[7] = "kalvor";
  char* Argv[2] = {Arg0, nullptr};
  std::unique_ptr<QGuiApplication> App;
  // Made after the application and ended before it.
  TQtReportPainting Painting;
};

TReportPaintingScope::TReportPaintingScope() : FState(std::make_unique<TState>()) {
  if (!QGuiApplication::instance()) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    FState->App = std::make_unique<QGuiApplication>(FState->Argc, FState->Argv);
  }
  FState->Painting = InstallQtReportPainting();
}

TReportPaintingScope::~TReportPaintingScope() = default;

bool WritePagePng(const TReportPreview& preview, int index, int dpi, const std::string& fileName) {
  if (index < 1 || index > preview.PageCount()) return false;
  TPagePainter painter;
  return painter.PageImage(preview, index, dpi)
      .convertToFormat(QImage::Format_Grayscale8)
      .save(QString::fromStdString(fileName), "PNG");
}

}  // namespace kv
