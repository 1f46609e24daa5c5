// The measuring canvas of every report: how wide and high a text is in a font, in page units, measured
// apart from any screen or printer so that layout is the same everywhere. One process-wide measurer, used
// on the GUI thread only; the Qt one (reports/drawing/PagePainter.h) is installed by InstallQtReportPainting, and
// without it a rough estimate (half the font size per character) stands in.
#pragma once

#include <string_view>

#include "core/ScopedInstall.h"
#include "reports/model/PageModel.h"

namespace kv {

struct TTextSize {
  double Width = 0, Height = 0;
};

class ITextMeasurer {
 public:
  virtual ~ITextMeasurer() = default;
  // Single line (width <= 0): the text's extent. Multiline: laid out in a rectangle that wide, broken at
  // word boundaries with wordWrap and at its own line breaks; a line longer than width (no wrap, or a word
  // too long) makes the result wider than width.
  virtual TTextSize Measure(const TReportFont& font, std::string_view text, double width, bool wordWrap) = 0;
};

ITextMeasurer& ReportMeasurer();
// Installs the process-wide measurer (nullptr: the estimate) for the scope's life.
[[nodiscard]] TScopedInstall<ITextMeasurer*> InstallReportMeasurer(ITextMeasurer* measurer);

}  // namespace kv
