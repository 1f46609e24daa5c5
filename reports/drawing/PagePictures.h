// Pictures of report pages for tests and tools that lay reports out without a window: a scope in which Qt
// draws and measures (an offscreen QGuiApplication when none runs, and the Qt measuring canvas), and PNG
// files of pages. The header is plain C++, so callers above the report layer need no Qt; the unit draws
// through reports/drawing/PagePainter.h. GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "reports/model/PageModel.h"

namespace kv {

// While it lives, texts are measured and pages drawn by Qt. Starts an offscreen QGuiApplication when none
// runs (and ends it again); puts the previous measuring canvas back when it goes.
class TReportPaintingScope {
 public:
  TReportPaintingScope();
  ~TReportPaintingScope();
  TReportPaintingScope(const TReportPaintingScope&) = delete;
  TReportPaintingScope& operator=(const TReportPaintingScope&) = delete;

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// Writes page index (1-based) of the preview as a greyscale PNG picture at dpi; false when the page does
// not exist or the file cannot be written. REQUIRES: a TReportPaintingScope (or the program's own Qt).
bool WritePagePng(const TReportPreview& preview, int index, int dpi, const std::string& fileName);

}  // namespace kv
