// DocFX: the PDF and metafile rendering engine of the form windows, with the one process-wide engine lock
// under which every call into it is made, from the GUI thread and from the page render threads alike.
// PDF documents are read by the report drawing's poppler document (reports/drawing/TextReportDocuments.h),
// metafiles played by its metafile player. Users: the PDF document (PdfView.h) and the page background
// cache of the form page view (FormViewBitmaps.h). Lock order: render queue, bitmap size, page-bitmap
// cache, then this engine lock (innermost).
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/ThreadSafety.h"
#include "reports/model/OXNReports.h"  // TSplashType, the pixel format of a device

namespace kv {

class TPdfDocument;

namespace DocFX {

// The engine lock. Every function below that takes an engine object requires it.
inline TMutex EngineLock;

// Initialises the engine once per process (idempotent); a TPdfView and the form page view call it when
// they are made.
void LoadEngine();
bool EngineLoaded();

// An open PDF document of the engine.
struct TPdfHandle {
  std::shared_ptr<TPdfDocument> Document;
};
// An output device: its pixel format and the bitmap of the last page rendered into it.
struct TSplashDevice {
  TSplashType Type = TSplashType::stBGRA;
  QImage Bitmap;
};

// Nullptr when the bytes are no PDF the engine can open; the bytes stay the caller's.
std::unique_ptr<TPdfHandle> PdfOpen(const uint8_t* data, size_t size) KV_REQUIRES(EngineLock);
int PdfPageCount(const TPdfHandle& document) KV_REQUIRES(EngineLock);
// Media size of a page (from 1) in points; 0 for a page the document lacks.
double PdfGetPageMediaWidth(const TPdfHandle& document, int page) KV_REQUIRES(EngineLock);
double PdfGetPageMediaHeight(const TPdfHandle& document, int page) KV_REQUIRES(EngineLock);
std::unique_ptr<TSplashDevice> PdfCreateSplashOutputDev(TSplashType type) KV_REQUIRES(EngineLock);
// Renders the page (from 1) at dpi into the device's bitmap (empty for a page the document lacks).
void PdfRenderPage(const TPdfHandle& document, TSplashDevice& device, int page, double dpi) KV_REQUIRES(EngineLock);

// Draws an enhanced metafile, or a placeable Windows metafile, over (0, 0, width, height) of the image;
// 0 on success, 1 when the bytes are no metafile the player knows.
int Render(QImage& target, const uint8_t* data, size_t size) KV_REQUIRES(EngineLock);

}  // namespace DocFX
}  // namespace kv
