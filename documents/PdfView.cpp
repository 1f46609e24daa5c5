// The PDF document: bytes, the engine's document and device, page sizes, rendering and the page cache.
#include "documents/PdfView.h"

#include <cstring>

#include "engine/OXNExcept.h"

namespace kv {

namespace {
// With this factor one point is 35.2783 hundredths of a millimetre: a page 842 points high
// measures about 29704.3.
constexpr double kMillimetresPerPoint = 0.352783;  // the page-size factor of the forms (not 25.4 / 72)
}

TPdfView::TPdfView(bool cacheBitmaps, bool freeBitmaps) : FCacheBitmaps(cacheBitmaps), FFreeBitmaps(freeBitmaps) {
  DocFX::LoadEngine();
}

TPdfView::~TPdfView() { Clear(); }

// Each step takes the engine lock on its own, so Clear holds it in turns rather than once.
void TPdfView::Clear() {
  ClosePdf();
  UnLoadPdf();
  DestroySplashDevice();
  ClearBitmaps();
}

void TPdfView::LoadPdf(TStream& stream, int64_t count) {
  ClosePdf();
  // A count of 0 or less reads nothing and leaves the bytes empty; otherwise count bytes are read
  // from the stream's position.
  FPdfData.assign(static_cast<size_t>(std::max<int64_t>(count, 0)), 0);
  if (!FPdfData.empty()) stream.ReadBuffer(FPdfData.data(), FPdfData.size());
  FFileName.clear();
}

void TPdfView::LoadPdf(const std::string& fileName) {
  ClosePdf();
  TFileStream file(fileName, TFileMode::fmOpenRead);
  // Only this overload keeps the file name; the other loads clear it.
  FPdfData.assign(static_cast<size_t>(file.Size()), 0);
  if (!FPdfData.empty()) file.ReadBuffer(FPdfData.data(), FPdfData.size());
  FFileName = fileName;
}

void TPdfView::LoadPdf(const uint8_t* data, size_t length) {
  ClosePdf();
  FPdfData.assign(data, data + length);
  FFileName.clear();
}

void TPdfView::LoadPdf(const std::vector<uint8_t>& buffer) { LoadPdf(buffer.data(), buffer.size()); }

// The document stays open, but PageCount and the page sizes then raise "PDF file not loaded."
// because they check the bytes first.
void TPdfView::UnLoadPdf() { FPdfData.clear(); }

void TPdfView::OpenLocked() {
  if (FPdfData.empty()) throw OXNException("PDF file not loaded.");
  // The cache is emptied on each open, and then sized to one empty slot per page only when
  // caching.
  FBitmaps.clear();
  FDocument = DocFX::PdfOpen(FPdfData.data(), FPdfData.size());
  if (!FDocument) {
    // A failed open leaves no page count from an earlier document.
    FPageCount = 0;
    throw OXNException("Invalid PDF file.");
  }
  FPageCount = DocFX::PdfPageCount(*FDocument);
  if (FCacheBitmaps) FBitmaps.resize(static_cast<size_t>(FPageCount));
}

void TPdfView::OpenPdf() {
  TMutexLock lock(DocFX::EngineLock);
  OpenLocked();
}

void TPdfView::ClosePdf() {
  TMutexLock lock(DocFX::EngineLock);
  FDocument.reset();
  FPageCount = 0;
}

bool TPdfView::PdfOpened() {
  TMutexLock lock(DocFX::EngineLock);
  return FDocument != nullptr;
}

bool TPdfView::SplashDevCreated() {
  TMutexLock lock(DocFX::EngineLock);
  return FDevice != nullptr;
}

TSplashType TPdfView::SplashType() {
  TMutexLock lock(DocFX::EngineLock);
  return FSplashType;
}

int TPdfView::PageCount() {
  if (FPdfData.empty()) throw OXNException("PDF file not loaded.");
  TMutexLock lock(DocFX::EngineLock);
  // Opening on demand under the same hold means two threads asking at once open the document only
  // once.
  if (!FDocument) OpenLocked();
  return FPageCount;
}

double TPdfView::PageMedia(int page, bool height, const char* notLoaded) {
  if (FPdfData.empty()) throw OXNException(notLoaded);
  // Only 0 is refused here; other page numbers go to the engine as given.
  if (page == 0) throw OXNException("Page = 0");
  TMutexLock lock(DocFX::EngineLock);
  if (!FDocument) OpenLocked();
  return height ? DocFX::PdfGetPageMediaHeight(*FDocument, page) : DocFX::PdfGetPageMediaWidth(*FDocument, page);
}

double TPdfView::GetPageHeight(int page) { return PageMedia(page, true, "PDF file not loaded.") * kMillimetresPerPoint * 100; }
double TPdfView::GetPageWidth(int page) { return PageMedia(page, false, "PDF nie załadowany.") * kMillimetresPerPoint * 100; }
// A page 842 points high is 842 / 72, about 11.69 inches.
double TPdfView::GetPageHeightInch(int page) { return PageMedia(page, true, "PDF file not loaded.") / 72; }
double TPdfView::GetPageWidthInch(int page) { return PageMedia(page, false, "PDF nie załadowany.") / 72; }

void TPdfView::CreateDeviceLocked(TSplashType type) {
  // A device of the same type is reused across pages; a different type drops the old device before
  // the new one is made.
  if (FDevice && FSplashType == type) return;
  FDevice.reset();
  FDevice = DocFX::PdfCreateSplashOutputDev(type);
  // On failure FDevice is null and FSplashType keeps the old type.
  if (!FDevice) throw OXNException("SplashDev create error.");
  FSplashType = type;
}

void TPdfView::CreateSplashDevice(TSplashType type) {
  TMutexLock lock(DocFX::EngineLock);
  CreateDeviceLocked(type);
}

void TPdfView::DestroySplashDevice() {
  TMutexLock lock(DocFX::EngineLock);
  FDevice.reset();
}

QImage TPdfView::RenderLocked(int page, double dpi) {
  if (!FDevice) throw OXNException("SplashDev not created.");
  if (page == 0) throw OXNException("Page = 0");
  if (!FDocument) OpenLocked();
  DocFX::PdfRenderPage(*FDocument, *FDevice, page, dpi);
  // The caller's own reference: the device's next rendering replaces its bitmap, it never draws into it.
  QImage bitmap = FDevice->Bitmap;
  // When not caching, FBitmaps stays empty, so this check also keeps the bitmap out of the cache.
  if (FCacheBitmaps && page >= 1 && static_cast<size_t>(page) <= FBitmaps.size()) {
    FBitmaps[static_cast<size_t>(page - 1)] = bitmap;  // an older bitmap of the page goes
  }
  return bitmap;
}

QImage TPdfView::RenderPage(int page, double dpi) {
  TMutexLock lock(DocFX::EngineLock);
  return RenderLocked(page, dpi);
}

QImage TPdfView::RenderPageAs(TSplashType type, int page, double dpi) {
  TMutexLock lock(DocFX::EngineLock);
  CreateDeviceLocked(type);
  return RenderLocked(page, dpi);
}

QImage TPdfView::GetBitmap(int index) {
  TMutexLock lock(DocFX::EngineLock);
  // The index counts from 0: index 0 is page 1.
  if (!FCacheBitmaps || index < 0 || static_cast<size_t>(index) >= FBitmaps.size()) return {};
  return FBitmaps[static_cast<size_t>(index)];
}

void TPdfView::ClearBitmaps() {
  TMutexLock lock(DocFX::EngineLock);
  // The slots stay, one per page, so later renderings fill them again.
  std::fill(FBitmaps.begin(), FBitmaps.end(), QImage());
}

void TPdfView::SavePdf(const std::string& fileName) const {
  TFileStream file(fileName, TFileMode::fmCreate);
  if (!FPdfData.empty()) file.WriteBuffer(FPdfData.data(), FPdfData.size());
}

void TPdfView::SavePdf(TStream& stream, bool writeLen) const {
  // The 32-bit length comes before the bytes, so a reader can take the count before reading the
  // bytes themselves.
  if (writeLen) stream.WriteValue<int32_t>(static_cast<int32_t>(FPdfData.size()));
  if (!FPdfData.empty()) stream.WriteBuffer(FPdfData.data(), FPdfData.size());
}

}  // namespace kv
