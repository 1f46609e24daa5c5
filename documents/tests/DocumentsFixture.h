// Test fixtures of the form windows' library: PDF files made in memory, pages of given sizes in points,
// each with a black square whose place tells the page; filled forms made from definitions in memory; the
// wait for the page render thread's next page; ink found on pictures.
#pragma once

#include <QImage>

#include <chrono>
#include <cstdio>
#include <functional>
#include <cstring>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/Streams.h"
#include "definitions/FormDef.h"
#include "definitions/FormDefinition.h"
#include "documents/FormViewBitmaps.h"
#include "filled/FormReportData.h"

namespace kv::testing {

// A PDF of pages of the given sizes in points; page k (from 1) has a black square of 72 points at
// (72 k, 72) from the top-left corner.
inline std::vector<uint8_t> MakePdf(const std::vector<std::pair<double, double>>& pages) {
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  auto object = [&](const std::string& body) {
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  const size_t n = pages.size();
  std::string kids;
  for (size_t i = 0; i < n; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
  for (size_t i = 0; i < n; ++i) {
    char box[128];
    std::snprintf(box, sizeof box, "[0 0 %.2f %.2f]", pages[i].first, pages[i].second);
    object("<< /Type /Page /Parent 2 0 R /MediaBox " + std::string(box) + " /Contents " + std::to_string(4 + 2 * i) +
           " 0 R >>");
    char content[128];
    std::snprintf(content, sizeof content, "0 g %.2f %.2f 72 72 re f", 72.0 * (i + 1), pages[i].second - 144);
    object("<< /Length " + std::to_string(std::strlen(content)) + " >>\nstream\n" + content + "\nendstream");
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t at : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return std::vector<uint8_t>(out.begin(), out.end());
}

// A filled form of a definition made in memory by build (pages, fields, PDF), in the font "DejaVu Sans"
// 10 unless build sets another.
inline std::unique_ptr<OXNFormReportData> MakeForm(const std::function<void(OXNFormDefinition&)>& build) {
  OXNFormDefinition d;
  d.Header.ReportID = "Test_1";
  d.FontName = "DejaVu Sans";
  d.FontSize = 10;
  build(d);
  TMemoryStream m;
  d.SaveToStream(m);
  auto form = std::make_unique<OXNFormReportData>(nullptr);
  form->LoadDefinition(std::make_unique<TMemoryStream>(m.Bytes()));
  return form;
}

// A form of the given number of pages, each with the transfer order's metafile picture (from the test
// forms' folder); its pages are pre-rendered, so the render thread has work for a while.
inline std::unique_ptr<OXNFormReportData> MetafilePagesForm(int pages) {
  OXNFormReportData order(nullptr);
  order.LoadDefinitionFile(std::string(KALVOR_FORMS_DIR) + "/PrzelewX2_1.oxr");
  const std::vector<uint8_t> picture = order.Definition().GetPage(0).FormImageBytes();
  return MakeForm([&](OXNFormDefinition& d) {
    for (int i = 0; i < pages; ++i) d.AddPage().SetImageBytes(picture);
  });
}

// Waits until the render thread of bitmaps has rendered one page more than when called (it is then at
// work on the next page of its queue, if any), or has no page left to render (a page leaves the queue only
// once it is rendered), so the wait holds however fast the thread is; false when neither came within a
// minute.
inline bool OneMorePageRenderedOrNoneLeft(TFormViewBitmaps& bitmaps) {
  const int done = bitmaps.RenderCount() + 1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (bitmaps.RenderCount() < done && !bitmaps.RenderThread().QueuedPages().empty()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

inline OXNFormField& AddField(OXNFormDef& page, const std::string& name, uint8_t type, double left, double top,
                              double right, double bottom) {
  OXNFormField& f = page.AddField();
  f.Name = name;
  f.FieldType = type;
  f.Left = left;
  f.Top = top;
  f.Right = right;
  f.Bottom = bottom;
  f.Visible = true;
  f.Index = page.FieldCount() - 1;
  return f;
}

// Whether a pixel of the 3 x 3 square around (x, y) is dark.
inline bool Dark(const QImage& image, int x, int y) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int px = x + dx, py = y + dy;
      if (px >= 0 && py >= 0 && px < image.width() && py < image.height() && qGray(image.pixel(px, py)) < 160)
        return true;
    }
  return false;
}

// The box of the pixels that are not white inside the rectangle (an empty box without any).
inline QRect Ink(const QImage& image, const QRect& within) {
  QRect box;
  for (int y = std::max(0, within.top()); y <= std::min(image.height() - 1, within.bottom()); ++y)
    for (int x = std::max(0, within.left()); x <= std::min(image.width() - 1, within.right()); ++x)
      if (qGray(image.pixel(x, y)) < 200) box |= QRect(x, y, 1, 1);
  return box;
}

}  // namespace kv::testing
