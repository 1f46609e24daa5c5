// TFormViewBitmaps: the page background bitmaps of a form page view. Rasterising a page background (a
// scanned 1-bit bitmap, a metafile, or a page of the form's PDF) is expensive, so the view keeps them as
// 32-bit images per page: the screen cache, filled on the GUI thread or by the page render thread
// (documents/core/RenderThread.h, which this object owns and serves as its IRenderTarget), the single
// current-page bitmap of forms that are not pre-rendered, and the two caches of the print preview. Also the
// seam filter run over rendered metafile pages. Owned by the form page view; GUI thread unless said.
//
// Concurrency: the screen cache is read and written only under FCachedBitmapsLock, held only to test or
// store an entry, never while rendering (lock order: render queue, bitmap size, this cache lock, the engine
// lock). Images are shared values, so a bitmap handed to the GUI thread stays valid while the render thread
// replaces the cache entry. The current-page bitmap and the preview caches belong to the GUI thread.
#pragma once

#include <QImage>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/ThreadSafety.h"
#include "documents/PdfView.h"
#include "documents/core/RenderThread.h"

namespace kv {

class OXNFormReportData;
class OXNFormDef;

struct TCachedBitmap {
  QImage Bitmap;    // 32-bit
  double DPI = 0;   // of a PDF page; 0 for others
};

struct TPreviewBitmap {
  QImage Bitmap;
  double Dpi = 0;
  TSplashType SplashType = TSplashType::stBGRA;
  bool Monochrome = false;
};

class TFormViewBitmaps : public IRenderTarget {
 public:
  TFormViewBitmaps();
  // Stops the render thread before the caches go.
  ~TFormViewBitmaps() override;
  TFormViewBitmaps(const TFormViewBitmaps&) = delete;
  TFormViewBitmaps& operator=(const TFormViewBitmaps&) = delete;

  // Binds a form (nullptr unbinds): the caches are cleared and sized to its pages, and the PDF attached to
  // its definition is opened as the form's PDF document (caching its pages). The form must outlive the
  // binding.
  void SetReport(OXNFormReportData* report);
  OXNFormReportData* Report() const { return FReport; }
  // The form's PDF document (nullptr without one).
  TPdfView* Pdf() const { return FPdf.get(); }
  TRenderThread& RenderThread() { return *FRenderThread; }

  // Whether page index is drawn from the PDF: the form has pages and the PDF has that page.
  bool PageFromPdf(int index) const;
  // The DPI of a PDF page for a bitmap width: width / the page's width in inches (its height for a
  // landscape page); 0 for other pages.
  double GetPdfDPI(int index, int width) const;
  // The size of page index in page units: its bitmap's logical size, its metafile's frame, its PDF page
  // (width and height swapped for a landscape page), or A4 (21000 x 29700) without a background.
  QSizeF PageSize(int index) const;
  // The page needs a background bitmap: it has an image or comes from the PDF.
  bool NeedsBackground(int index) const;

  // The bitmap to draw for page index at width x height pixels (null when the page has none). With
  // pre-rendered pages a missing page is waited for (the render thread renders it first) and then all
  // pages are queued; otherwise the page is rendered here. GUI thread.
  QImage GetPageBitmap(int index, int width, int height);
  // Renders the page into the cache (pre-rendered forms) or the current-page bitmap; GUI or render thread.
  void RenderPageToCache(int index, int width, int height) override;
  // True without a form, pages or background; else whether the cache holds a usable bitmap.
  bool IsPageCached(int index, int width, int height) override;
  int RenderPageCount() override;
  // Empties the three caches and the current-page bitmap.
  void ClearBitmapCache();

  // Repairs faint one- or two-pixel seams inside areas of one colour of a 32-bit page bitmap, in place.
  static void PostProcessBitmap(QImage& bitmap);

  // The page images of the print preview. askedImage is the picture the preview asks about (its bytes
  // without the kind byte), askedIsBitmap its kind. Sets bitmap (a PDF page, in the device format the form
  // asks for, 1-bit when printing monochrome) or bitmap32 (a 32-bit rendering of the page's bitmap or
  // metafile), or neither. Raises OXNException "Paint error" when the engine cannot draw a metafile.
  void GetPreviewBitmap(int index, const std::vector<uint8_t>& askedImage, bool askedIsBitmap, double width,
                        double height, bool printing, QImage& bitmap, QImage& bitmap32);

  // How many page backgrounds were rasterised (tests, benchmarks).
  int RenderCount() const { return FRenderCount.load(); }

 private:
  // Stops and joins the render thread, then lets it go.
  void EndRenderThread();
  bool UsableLocked(int index, int width, int height) KV_REQUIRES(FCachedBitmapsLock);
  bool PreRenderPages() const;
  // A new white 32-bit bitmap with the page's metafile or shrunk bitmap drawn in; null when the engine
  // fails or (checkAbandoned) the render thread is terminated or the size changed.
  QImage RasteriseImage(OXNFormDef& page, const std::vector<uint8_t>& image, int width, int height, bool checkAbandoned);

  OXNFormReportData* FReport = nullptr;
  std::unique_ptr<TPdfView> FPdf;
  TMutex FCachedBitmapsLock;
  std::vector<TCachedBitmap> FCachedBitmaps KV_GUARDED_BY(FCachedBitmapsLock);
  QImage FCurrentPageBitmap;
  int FCurrentPageBitmapIndex = -1;
  double FCurrentPageDPI = 0;
  std::vector<TPreviewBitmap> FPreviewBitmaps, FPreviewMonochromeBitmaps;
  std::atomic<int> FRenderCount{0};
  std::unique_ptr<TRenderThread> FRenderThread;  // last: it calls back into everything above
};

}  // namespace kv
