// TPdfView: one PDF document held in memory and turned into page bitmaps through the engine (DocFX.h):
// the PDF bytes, the engine's document opened on first use, page count and page sizes, one output device
// of a chosen pixel format, page rendering at a resolution and an optional cache of the rendered pages.
// Filled forms whose pages come from a PDF carry one; the form page view's background cache and the print
// preview draw from it, from the GUI thread and from the page render thread.
//
// Thread safety: the engine's document, the device, the page count and the cache are touched only under
// the engine lock (DocFX::EngineLock). RenderPageAs makes the device, renders and takes the bitmap under
// one hold, so callers on two threads each get their own page in their own format; the separate steps
// (CreateSplashDevice, RenderPage, GetBitmap) serve a single caller. Loading and saving the bytes belong
// to the owning (GUI) thread while no other thread renders.
#pragma once

#include <QImage>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Streams.h"
#include "documents/DocFX.h"

namespace kv {

class TPdfView {
 public:
  // Loads the engine. cacheBitmaps keeps the rendered bitmap of each page; freeBitmaps lets a new
  // rendering of a page replace the cached one.
  TPdfView(bool cacheBitmaps, bool freeBitmaps);
  ~TPdfView();
  TPdfView(const TPdfView&) = delete;
  TPdfView& operator=(const TPdfView&) = delete;

  // Closes the document, drops the bytes, the device and the cached bitmaps.
  void Clear();
  // Each closes an open document and replaces the bytes.
  void LoadPdf(TStream& stream, int64_t count);
  void LoadPdf(const std::string& fileName);
  void LoadPdf(const uint8_t* data, size_t length);
  void LoadPdf(const std::vector<uint8_t>& buffer);
  // Empties the bytes; an open document stays open.
  void UnLoadPdf();
  // Raises OXNException "PDF file not loaded." without bytes and "Invalid PDF file." when the engine
  // cannot open them.
  void OpenPdf();
  void ClosePdf();

  // Opens the document when needed. "PDF file not loaded." without bytes.
  int PageCount();
  // Page size (page from 1) in hundredths of a millimetre (points x 35.2783) and in inches. "Page = 0" for
  // page 0; without bytes "PDF file not loaded." (heights) or "PDF nie załadowany." (widths).
  double GetPageHeight(int page);
  double GetPageWidth(int page);
  double GetPageHeightInch(int page);
  double GetPageWidthInch(int page);

  // A device of the same type is kept; another type replaces it. "SplashDev create error." on failure.
  void CreateSplashDevice(TSplashType type);
  void DestroySplashDevice();
  // Renders page (from 1) at dpi with the current device: "SplashDev not created." without one, "Page = 0"
  // for page 0. When caching, the bitmap is also kept as the page's (replacing an older one).
  QImage RenderPage(int page, double dpi);
  // Under one hold of the engine lock: the device of that type, the rendering and the bitmap taken.
  QImage RenderPageAs(TSplashType type, int page, double dpi);
  // The cached bitmap of page index + 1 (null when none or not caching).
  QImage GetBitmap(int index);
  // Empties the cache.
  void ClearBitmaps();

  // Writes the bytes to a file (an empty file without bytes), or to a stream (with writeLen a 32-bit
  // length first).
  void SavePdf(const std::string& fileName) const;
  void SavePdf(TStream& stream, bool writeLen) const;

  const std::vector<uint8_t>& PdfData() const { return FPdfData; }
  const std::string& FileName() const { return FFileName; }
  bool PdfLoaded() const { return !FPdfData.empty(); }
  bool PdfOpened();
  bool SplashDevCreated();
  TSplashType SplashType();
  bool CacheBitmaps() const { return FCacheBitmaps; }
  // Bitmaps are shared values: the cache and every caller hold their own reference, so "the cache owns
  // its bitmaps" only says that a new rendering of a page replaces the cached one.
  bool FreeBitmaps() const { return FFreeBitmaps; }

 private:
  void OpenLocked() KV_REQUIRES(DocFX::EngineLock);
  void CreateDeviceLocked(TSplashType type) KV_REQUIRES(DocFX::EngineLock);
  QImage RenderLocked(int page, double dpi) KV_REQUIRES(DocFX::EngineLock);
  double PageMedia(int page, bool height, const char* notLoaded);

  std::string FFileName;
  int FPageCount KV_GUARDED_BY(DocFX::EngineLock) = 0;
  std::unique_ptr<DocFX::TPdfHandle> FDocument KV_GUARDED_BY(DocFX::EngineLock);
  std::unique_ptr<DocFX::TSplashDevice> FDevice KV_GUARDED_BY(DocFX::EngineLock);
  const bool FCacheBitmaps;
  std::vector<QImage> FBitmaps KV_GUARDED_BY(DocFX::EngineLock);  // index = page - 1
  std::vector<uint8_t> FPdfData;
  TSplashType FSplashType KV_GUARDED_BY(DocFX::EngineLock) = TSplashType::stBGRA;
  const bool FFreeBitmaps;
};

}  // namespace kv
