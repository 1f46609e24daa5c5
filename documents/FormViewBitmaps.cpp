// The page background bitmaps of the form page view: screen cache, current-page bitmap, preview caches,
// the seam filter.
#include "documents/FormViewBitmaps.h"

#include <QPainter>

#include <cmath>

#include "definitions/FormDef.h"
#include "definitions/FormDefinition.h"
#include "documents/VXGfxLib.h"
#include "engine/OXNExcept.h"
#include "filled/FormReportData.h"
#include "reports/model/FormReport.h"

namespace kv {

namespace {

// Returns an opaque white 32-bit canvas. Sizes below 1 are raised to 1, so even a zero or negative
// request yields a non-null image, and callers keep isNull for failed renders only.
QImage WhiteBitmap(int width, int height) {
  QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

// The picture bytes of a stored page image (after its kind byte).
const uint8_t* PictureData(const std::vector<uint8_t>& image) { return image.data() + 1; }
// Only used after a check that image.size() > 1 (RasteriseImage), so at least one picture byte
// follows the kind byte.
size_t PictureSize(const std::vector<uint8_t>& image) { return image.size() - 1; }

// Compares asked with stored minus its leading kind byte. For example, stored {k,1,2,3} matches
// asked {1,2,3}. A stored vector of one byte or less never matches anything.
bool SamePicture(const std::vector<uint8_t>& stored, const std::vector<uint8_t>& asked) {
  return stored.size() > 1 && asked.size() == stored.size() - 1 &&
         std::equal(asked.begin(), asked.end(), stored.begin() + 1);
}

// Weighted grey level of a pixel. The weights sum to 256, so white (255,255,255) gives 255 and
// black gives 0.
int Grey(QRgb c) { return (61 * qRed(c) + 174 * qGreen(c) + 21 * qBlue(c)) / 256; }

}  // namespace

// The render thread exists from construction, before any form is bound. SetReport replaces it each
// time a form is bound.
TFormViewBitmaps::TFormViewBitmaps() : FRenderThread(std::make_unique<TRenderThread>(*this)) { DocFX::LoadEngine(); }

// The thread is stopped before the caches are cleared, because it writes FCachedBitmaps and reads
// FReport.
TFormViewBitmaps::~TFormViewBitmaps() {
  EndRenderThread();
  ClearBitmapCache();
}

void TFormViewBitmaps::EndRenderThread() {
  // The thread asks FRenderThread whether its page is still wanted (RasteriseImage): it ends while the
  // pointer still names it, and only then is the pointer let go (reset clears it before destroying).
  if (FRenderThread) FRenderThread->Terminate();
  FRenderThread.reset();
}

// The thread is ended first and a fresh one is made last. So no thread runs while FReport, FPdf
// and the cache vectors change.
void TFormViewBitmaps::SetReport(OXNFormReportData* report) {
  // The render thread may be rendering a page of the old form: it ends before the form changes.
  EndRenderThread();
  ClearBitmapCache();
  FReport = report;
  FPdf.reset();
  // A PDF is opened only when the definition carries PDF bytes. If OpenPdf throws OXNException,
  // FPdf stays null and PageFromPdf is false for every page.
  if (report && !report->Definition().PdfDocument.empty()) {
    FPdf = std::make_unique<TPdfView>(true, false);
    FPdf->LoadPdf(report->Definition().PdfDocument);
    try {
      FPdf->OpenPdf();
    } catch (const OXNException&) {
      FPdf.reset();  // no readable PDF: the pages are drawn from their own images
    }
  }
  // Each cache gets one empty slot per definition page. With a null report all three become empty,
  // so every later index check against their size fails.
  const size_t pages = report ? static_cast<size_t>(report->Definition().PageCount()) : 0;
  {
    TMutexLock lock(FCachedBitmapsLock);
    FCachedBitmaps.assign(pages, {});
  }
  FPreviewBitmaps.assign(pages, {});
  FPreviewMonochromeBitmaps.assign(pages, {});
  // Created only after FReport, FPdf and the cache sizes are final, since the thread calls back
  // into all of them.
  FRenderThread = std::make_unique<TRenderThread>(*this);
}

int TFormViewBitmaps::RenderPageCount() { return FReport ? FReport->Definition().PageCount() : 0; }

bool TFormViewBitmaps::PreRenderPages() const { return FReport && FReport->Definition().PreRenderPages(); }

// TPdfView pages are numbered from 1, hence the index + 1 passed by the callers below.
bool TFormViewBitmaps::PageFromPdf(int index) const {
  return FReport && FReport->Definition().PageCount() > 0 && FPdf && index >= 0 && index < FPdf->PageCount();
}

// For example, a portrait page 8.27 inches wide rendered 827 pixels wide gives 100 DPI. A page
// reporting 0 inches yields 0 instead of a division by zero.
double TFormViewBitmaps::GetPdfDPI(int index, int width) const {
  if (!PageFromPdf(index)) return 0;
  const bool landscape = FReport->Definition().GetPage(index).Orientation == TGmOrientation::gmLandscape;
  const double inches = landscape ? FPdf->GetPageHeightInch(index + 1) : FPdf->GetPageWidthInch(index + 1);
  return inches > 0 ? width / inches : 0;
}

bool TFormViewBitmaps::NeedsBackground(int index) const {
  if (!FReport || index < 0 || index >= FReport->Definition().PageCount()) return false;
  if (PageFromPdf(index)) return true;
  // The image is decoded on first use (thread-safe): its kind byte is known only then.
  return FReport->Definition().GetPage(index).FormImageBytes().size() > 1;
}

// The size is chosen in this order: the PDF page, then the bitmap's logical size when both sides
// are positive, then the metafile frame from MetafileSize, else A4.
QSizeF TFormViewBitmaps::PageSize(int index) const {
  const QSizeF a4(21000, 29700);
  if (!FReport || index < 0 || index >= FReport->Definition().PageCount()) return a4;
  OXNFormDef& page = FReport->Definition().GetPage(index);
  if (PageFromPdf(index)) {
    const QSizeF size(FPdf->GetPageWidth(index + 1), FPdf->GetPageHeight(index + 1));
    return page.Orientation == TGmOrientation::gmLandscape ? size.transposed() : size;
  }
  const std::vector<uint8_t>& image = page.FormImageBytes();
  double w = 0, h = 0;
  if (page.IsBitmap() && page.BitmapLogicalX() > 0 && page.BitmapLogicalY() > 0)
    return {page.BitmapLogicalX(), page.BitmapLogicalY()};
  if (page.IsMetafile() && MetafileSize(image, w, h)) return {w, h};
  return a4;
}

// Caller holds FCachedBitmapsLock. An exact pixel match is usable. A PDF page is also usable at
// another size that maps to the stored DPI; since the DPI depends on width only, 827x1170 stored
// still serves 827x1169.
bool TFormViewBitmaps::UsableLocked(int index, int width, int height) {
  if (index < 0 || static_cast<size_t>(index) >= FCachedBitmaps.size()) return false;
  const TCachedBitmap& entry = FCachedBitmaps[static_cast<size_t>(index)];
  if (entry.Bitmap.isNull()) return false;
  if (entry.Bitmap.width() == width && entry.Bitmap.height() == height) return true;
  return PageFromPdf(index) && entry.DPI == GetPdfDPI(index, width);
}

QImage TFormViewBitmaps::RasteriseImage(OXNFormDef& page, const std::vector<uint8_t>& image, int width, int height,
                                        bool checkAbandoned) {
  // Checked before and after drawing. A terminated thread or a newly requested size makes the
  // result worthless, so null is returned and nothing is cached or counted.
  auto abandoned = [&] {
    return checkAbandoned && (FRenderThread->Terminated() || FRenderThread->SizeChanged(width, height));
  };
  if (image.size() <= 1 || abandoned()) return {};
  QImage bitmap = WhiteBitmap(width, height);
  if (page.IsBitmap()) {
    // A 1-bit scan is antialiased onto the white canvas. Other decodable images are scaled
    // smoothly. An undecodable scan leaves the canvas white and still counts as a render.
    const QImage scan = QImage::fromData(PictureData(image), static_cast<int>(PictureSize(image)));
    if (scan.depth() == 1) {
      VXGfxLib::AntialiasMonoTo32(scan, bitmap);
    } else if (!scan.isNull()) {
      QPainter painter(&bitmap);
      painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
      painter.drawImage(QRectF(0, 0, width, height), scan);
    }
  } else {
    // Engine calls are serialised by EngineLock. Any non-zero result from Render gives a null
    // image.
    TMutexLock lock(DocFX::EngineLock);
    if (DocFX::Render(bitmap, PictureData(image), PictureSize(image)) != 0) return {};
  }
  if (abandoned()) return {};
  // The seam filter runs only on metafile pages and only when the definition sets
  // UsePostProcessing.
  if (page.IsMetafile() && FReport->Definition().UsePostProcessing) PostProcessBitmap(bitmap);
  ++FRenderCount;
  return bitmap;
}

// Two targets: pre-rendered forms use the locked per-page cache, other forms use the single
// current-page bitmap. The lock is held only to test or clear and to store, never while rendering.
void TFormViewBitmaps::RenderPageToCache(int index, int width, int height) {
  if (!NeedsBackground(index)) return;
  const bool preRender = PreRenderPages();
  const bool fromPdf = PageFromPdf(index);
  const double dpi = fromPdf ? GetPdfDPI(index, width) : 0;
  if (preRender) {
    TMutexLock lock(FCachedBitmapsLock);
    if (UsableLocked(index, width, height)) return;
    // The stale entry is dropped before rendering, so a failed or abandoned render leaves the slot
    // null.
    FCachedBitmaps[static_cast<size_t>(index)] = {};
  } else {
    // Same reuse rule as UsableLocked: an exact size, or a PDF page at the same DPI.
    if (FCurrentPageBitmapIndex == index && !FCurrentPageBitmap.isNull() &&
        ((FCurrentPageBitmap.width() == width && FCurrentPageBitmap.height() == height) ||
         (fromPdf && FCurrentPageDPI == dpi)))
      return;
    FCurrentPageBitmap = QImage();
    FCurrentPageBitmapIndex = -1;
  }
  QImage bitmap;
  if (fromPdf) {
    bitmap = FPdf->RenderPageAs(TSplashType::stBGRA, index + 1, dpi);
    ++FRenderCount;
  } else {
    OXNFormDef& page = FReport->Definition().GetPage(index);
    // Abandonment is checked only for pre-rendered forms, the case the render thread serves.
    bitmap = RasteriseImage(page, page.FormImageBytes(), width, height, preRender);
  }
  if (bitmap.isNull()) return;
  if (preRender) {
    TMutexLock lock(FCachedBitmapsLock);
    FCachedBitmaps[static_cast<size_t>(index)] = {std::move(bitmap), dpi};
  } else {
    FCurrentPageBitmap = std::move(bitmap);
    FCurrentPageBitmapIndex = index;
    FCurrentPageDPI = dpi;
  }
}

// A page without a background counts as cached, so there is nothing to render for it.
bool TFormViewBitmaps::IsPageCached(int index, int width, int height) {
  if (!NeedsBackground(index)) return true;
  TMutexLock lock(FCachedBitmapsLock);
  return UsableLocked(index, width, height);
}

// Bitmap pages that do not come from the PDF are always rasterised here into the current-page
// bitmap, bypassing the cache and the thread, and are reused only at the exact size.
QImage TFormViewBitmaps::GetPageBitmap(int index, int width, int height) {
  if (!NeedsBackground(index)) return {};
  OXNFormDef& page = FReport->Definition().GetPage(index);
  if (page.IsBitmap() && !PageFromPdf(index)) {
    if (FCurrentPageBitmapIndex == index && FCurrentPageBitmap.width() == width &&
        FCurrentPageBitmap.height() == height)
      return FCurrentPageBitmap;
    FCurrentPageBitmap = RasteriseImage(page, page.FormImageBytes(), width, height, false);
    // The index is set to -1 on failure, so the next call retries.
    FCurrentPageBitmapIndex = FCurrentPageBitmap.isNull() ? -1 : index;
    return FCurrentPageBitmap;
  }
  if (!PreRenderPages()) {
    RenderPageToCache(index, width, height);
    return FCurrentPageBitmapIndex == index ? FCurrentPageBitmap : QImage();
  }
  // The size is published first. SizeChanged against it is what abandons renders in flight at an
  // older size.
  FRenderThread->SetBitmapSize(width, height);
  {
    TMutexLock lock(FCachedBitmapsLock);
    if (UsableLocked(index, width, height)) return FCachedBitmaps[static_cast<size_t>(index)].Bitmap;
  }
  FRenderThread->WaitForPage(index);
  QImage bitmap;
  {
    TMutexLock lock(FCachedBitmapsLock);
    bitmap = FCachedBitmaps[static_cast<size_t>(index)].Bitmap;  // null when the rendering was abandoned
  }
  FRenderThread->RenderAllPages(-1);
  return bitmap;
}

// Entries are emptied but the vectors keep their page-count sizes, so later indexing stays valid.
void TFormViewBitmaps::ClearBitmapCache() {
  {
    TMutexLock lock(FCachedBitmapsLock);
    for (TCachedBitmap& entry : FCachedBitmaps) entry = {};
  }
  FCurrentPageBitmap = QImage();
  FCurrentPageBitmapIndex = -1;
  for (TPreviewBitmap& entry : FPreviewBitmaps) entry = {};
  for (TPreviewBitmap& entry : FPreviewMonochromeBitmaps) entry = {};
}

// Rows run from 1 to height-3 so that rows y-1, y+1 and y+2 exist; for height 10, that is rows 1
// to 7. Rows are repaired top-down in place, so a repaired row serves as the row above for the
// next one. Alpha is kept.
void TFormViewBitmaps::PostProcessBitmap(QImage& bitmap) {
  if (bitmap.depth() != 32) return;
  const int width = bitmap.width(), height = bitmap.height();
  for (int y = 1; y <= height - 3; ++y) {
    const QRgb* above = reinterpret_cast<const QRgb*>(bitmap.constScanLine(y - 1));
    QRgb* row = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
    const QRgb* below1 = reinterpret_cast<const QRgb*>(bitmap.constScanLine(y + 1));
    const QRgb* below2 = reinterpret_cast<const QRgb*>(bitmap.constScanLine(y + 2));
    int start = 0, end = 0;
    QRgb runColour = 0;
    auto flush = [&] {
      // A run is recoloured only when more than 3 steps long. For example, start 10 and end 14
      // gives 5 pixels repainted with the colour above.
      if (end - start > 3)
        for (int x = start; x <= end; ++x) row[x] = (row[x] & 0xFF000000u) | runColour;
    };
    for (int x = 0; x < width; ++x) {
      const QRgb a = above[x] & 0xFFFFFF, d = row[x] & 0xFFFFFF, b = below1[x] & 0xFFFFFF, c = below2[x] & 0xFFFFFF;
      // For example, above 0xC0C0C0 (grey 192) and pixel 0xC8C8C8 (grey 200) differ by 8, under
      // 30. With the pixel below equal to above, this is a seam pixel.
      const bool seam = d != 0xFFFFFF && a != 0 && a < d && Grey(d) - Grey(a) < 30 &&
                        (b == a || (c == a && b != 0xFFFFFF));
      if (seam) {
        if (end > 0 && a == runColour) {
          ++end;
        } else {
          flush();
          start = end = x;
          runColour = a;
        }
      } else {
        flush();
        start = end = 0;
      }
    }
  }
}

// Both outputs are cleared first, so every early return leaves them null. SplashType is capped at
// 3 before the cast.
void TFormViewBitmaps::GetPreviewBitmap(int index, const std::vector<uint8_t>& askedImage, bool askedIsBitmap,
                                        double width, double height, bool printing, QImage& bitmap, QImage& bitmap32) {
  bitmap = QImage();
  bitmap32 = QImage();
  if (!FReport || index < 0 || index >= FReport->Definition().PageCount()) return;
  OXNFormReportData& form = *FReport;
  OXNFormDef& page = form.Definition().GetPage(index);
  const bool monochrome = form.RenderMonochromeImages();
  const auto formType = static_cast<TSplashType>(std::min<int>(form.SplashType, 3));
  if (PageFromPdf(index) && askedIsBitmap) {
    // Printing renders at the form's DPI and is not cached. Monochrome printing renders grey and
    // thresholds it to 1-bit.
    if (printing) {
      QImage printed = FPdf->RenderPageAs(monochrome ? TSplashType::stGray : formType, index + 1, form.DPI);
      bitmap = monochrome ? VXGfxLib::ThresholdToMono(printed) : printed;
      return;
    }
    const bool landscape = page.Orientation == TGmOrientation::gmLandscape;
    const double inches = landscape ? FPdf->GetPageHeightInch(index + 1) : FPdf->GetPageWidthInch(index + 1);
    double dpi = inches > 0 ? width / inches : 0;
    // On screen a mono form type is shown as grey. Cache hits need the same DPI, type and
    // monochrome flag.
    const TSplashType type = formType == TSplashType::stMono || monochrome ? TSplashType::stGray : formType;
    TPreviewBitmap& entry = FPreviewBitmaps[static_cast<size_t>(index)];
    if (!entry.Bitmap.isNull() && entry.Dpi == dpi && entry.SplashType == type && entry.Monochrome == monochrome) {
      bitmap = entry.Bitmap;
      return;
    }
    entry = {};
    // A page reporting 0 inches would give 0 DPI, so it is raised to 1 before rendering.
    if (dpi == 0) dpi = 1;
    QImage rendered = FPdf->RenderPageAs(type, index + 1, dpi);
    if (monochrome) VXGfxLib::WhitenAbove(rendered, 180);
    entry = {rendered, dpi, type, monochrome};
    bitmap = rendered;
    return;
  }
  const std::vector<uint8_t>& image = page.FormImageBytes();
  // Without a picture, when printing, or when the asked kind differs from the page's kind, neither
  // output is set.
  if (image.size() <= 1 || printing || askedIsBitmap != page.IsBitmap()) return;
  const int w = static_cast<int>(std::lround(width)), h = static_cast<int>(std::lround(height));
  std::vector<TPreviewBitmap>* cache = &FPreviewBitmaps;
  const std::vector<uint8_t>* source = &image;
  // For metafile pages the asked bytes pick both cache and source: the monochrome variant, the
  // main image, or nothing.
  if (!page.IsBitmap()) {
    if (SamePicture(page.MonochromeImage(), askedImage)) {
      cache = &FPreviewMonochromeBitmaps;
      source = &page.MonochromeImage();
    } else if (!SamePicture(image, askedImage)) {
      return;
    }
  }
  TPreviewBitmap& entry = (*cache)[static_cast<size_t>(index)];
  // Keyed only by pixel size, after rounding (lround: 594.5 becomes 595).
  if (!entry.Bitmap.isNull() && entry.Bitmap.width() == w && entry.Bitmap.height() == h) {
    bitmap32 = entry.Bitmap;
    return;
  }
  entry = {};
  QImage rendered = RasteriseImage(page, *source, w, h, false);
  if (rendered.isNull()) {
    // A metafile failure raises "Paint error". A bitmap failure returns quietly with both outputs
    // null.
    if (!page.IsBitmap()) throw OXNException("Paint error");
    return;
  }
  entry.Bitmap = rendered;
  bitmap32 = rendered;
}

}  // namespace kv
