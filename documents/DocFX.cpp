// The engine over the report drawing's poppler document and metafile player.
#include "documents/DocFX.h"

#include <QPainter>

#include <atomic>
#include <cstring>

#include "definitions/WindowsMetafile.h"
#include "reports/drawing/EmfPlayer.h"
#include "reports/drawing/TextReportDocuments.h"

namespace kv::DocFX {

namespace {
// Only LoadEngine sets this; being atomic, EngineLoaded can read it without holding EngineLock.
std::atomic<bool> gLoaded{false};

// The rendered page in the device's pixel format: 32-bit BGRA, 24-bit BGR, 8-bit grey with a grey palette,
// or 1 bit a pixel (set = white, from the most significant bit of each byte).
QImage ToDeviceFormat(const QImage& rendered, TSplashType type) {
  switch (type) {
    case TSplashType::stBGRA: return rendered.convertToFormat(QImage::Format_ARGB32);
    case TSplashType::stBGR: return rendered.convertToFormat(QImage::Format_BGR888);
    case TSplashType::stGray: {
      const QImage grey = rendered.convertToFormat(QImage::Format_Grayscale8);
      QImage out(grey.size(), QImage::Format_Indexed8);
      // Indexed8 needs a colour table; entry i is grey (i, i, i), so each grey byte can be copied
      // straight in as its index.
      QList<QRgb> palette(256);
      for (int i = 0; i < 256; ++i) palette[i] = qRgb(i, i, i);
      out.setColorTable(palette);
      // Each row is copied on its own with width bytes, because scan lines can be padded past the
      // width.
      for (int y = 0; y < grey.height(); ++y) std::memcpy(out.scanLine(y), grey.constScanLine(y), grey.width());
      return out;
    }
    case TSplashType::stMono: {
      const QImage grey = rendered.convertToFormat(QImage::Format_Grayscale8);
      QImage out(grey.size(), QImage::Format_Mono);
      out.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
      // The image starts all black and only pixels brighter than 127 get a bit. For example, x =
      // 10 sets 0x80 >> 2 = 0x20 in byte 10 >> 3 = 1.
      out.fill(0);
      for (int y = 0; y < grey.height(); ++y) {
        const uchar* in = grey.constScanLine(y);
        uchar* bits = out.scanLine(y);
        for (int x = 0; x < grey.width(); ++x)
          if (in[x] > 127) bits[x >> 3] |= static_cast<uchar>(0x80 >> (x & 7));
      }
      return out;
    }
  }
  // Reached only for a type the switch does not list; the image is returned unconverted.
  return rendered;
}

}  // namespace

void LoadEngine() { gLoaded.store(true); }
bool EngineLoaded() { return gLoaded.load(); }

std::unique_ptr<TPdfHandle> PdfOpen(const uint8_t* data, size_t size) {
  // The bytes are copied into a vector, so the caller's buffer is not needed after the call.
  std::shared_ptr<TPdfDocument> document = TPdfDocument::FromData(std::vector<uint8_t>(data, data + size));
  if (!document) return nullptr;
  return std::make_unique<TPdfHandle>(TPdfHandle{std::move(document)});
}

int PdfPageCount(const TPdfHandle& document) { return document.Document->PageCount(); }

double PdfGetPageMediaWidth(const TPdfHandle& document, int page) {
  // Pages are counted from 1 here, and PagePoints takes a 0-based index.
  return document.Document->PagePoints(page - 1).width();
}

double PdfGetPageMediaHeight(const TPdfHandle& document, int page) {
  return document.Document->PagePoints(page - 1).height();
}

std::unique_ptr<TSplashDevice> PdfCreateSplashOutputDev(TSplashType type) {
  auto device = std::make_unique<TSplashDevice>();
  device->Type = type;
  return device;
}

void PdfRenderPage(const TPdfHandle& document, TSplashDevice& device, int page, double dpi) {
  const QImage rendered = document.Document->RenderPage(page - 1, dpi);
  // A page that fails to render leaves the device with a null bitmap and never keeps the previous
  // page.
  device.Bitmap = rendered.isNull() ? QImage() : ToDeviceFormat(rendered, device.Type);
}

int Render(QImage& target, const uint8_t* data, size_t size) {
  QPainter painter(&target);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  const QRectF rect(0, 0, target.width(), target.height());
  // The bytes are tried as an enhanced metafile first. A placeable metafile is converted and
  // played a second time.
  if (PlayEnhancedMetafile(painter, data, size, rect)) return 0;
  if (IsPlaceableMetafile(data, size)) {
    const std::vector<uint8_t> enhanced = PlaceableToEnhancedMetafile(data, size);
    if (PlayEnhancedMetafile(painter, enhanced.data(), enhanced.size(), rect)) return 0;
  }
  return 1;
}

}  // namespace kv::DocFX
