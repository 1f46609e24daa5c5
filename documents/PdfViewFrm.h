// The PDF view control (TOXNPdfView: one page of a TPdfView document on a scrolling canvas, with zoom
// modes, keys, wheel and panning, documents/core/PdfViewCore.h) and the PDF window around it
// (TPdfViewForm "Dokument": toolbar, page box, status bar, printing through the print dialog, whose preview
// and printout take their page images from the control, saving, its geometry and zoom kept in the settings
// store). The form document window opens documentation PDF files with TPdfViewForm::ShowPdfFile.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>

#include <memory>
#include <string>

#include "dbforms/OXNFrm.h"
#include "documents/core/PdfViewCore.h"
#include "reports/model/OXNReports.h"

class QAction;
class QLabel;
class QSpinBox;

namespace kv {

class OXNReport;
class TPdfView;

class TOXNPdfView : public QAbstractScrollArea, private IPdfViewPages {
 public:
  explicit TOXNPdfView(QWidget* parent = nullptr);
  ~TOXNPdfView() override;

  TPdfView* Pdf() const { return FPdf; }
  // A different document: page 0, scale 0, the zoom mode applied, PageChanged fired. Not owned.
  void SetPdf(TPdfView* pdf);
  int CurrentPage() const { return FCore.CurrentPage(); }
  void SetCurrentPage(int page);
  void FirstPage() { SetCurrentPage(0); }
  void LastPage() { SetCurrentPage(PageCount() - 1); }
  void NextPage() { if (CurrentPage() < PageCount() - 1) SetCurrentPage(CurrentPage() + 1); }
  void PrevPage() { if (CurrentPage() > 0) SetCurrentPage(CurrentPage() - 1); }
  int PageCount() override { return FCore.Pages() ? PdfPageCount() : 0; }
  double Scale() const { return FCore.Scale(); }
  void SetScale(double scale);
  OXNZoomMode ZoomMode() const { return FCore.ZoomMode(); }
  void SetZoomMode(OXNZoomMode mode);
  void ZoomIn(double factor);
  void ZoomOut(double factor);
  TPdfViewCore& Core() { return FCore; }
  std::function<void()> OnPageChanged;

  // The PDF report of a running print dialog (not owned; nullptr when none): its DPI, device type and
  // monochrome option rule the page images below.
  OXNReport* Report() const { return FReport; }
  void SetReport(OXNReport* report) { FReport = report; }
  // The print dialog's page images of the document (its page-image handler): nothing without a report,
  // without a document with pages, or when the asked image is no bitmap. Printing: page index rendered at
  // the report's DPI as 8-bit grey (monochrome) or the report's device type, 1-bit when monochrome; the
  // caller keeps it. Preview: rendered at the resolution that fills width x height, 8-bit grey when the
  // report's type is 1-bit or it renders monochrome (light greys then white); the last one is kept and
  // given again while page, resolution, type and monochrome flag stay.
  void GetPreviewBitmap(int index, bool isBitmap, double width, double height, bool printing, QImage& bitmap);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  TPageSize PageSize(int index) override;
  int PdfPageCount();
  void SyncView();
  void PageChanged();

  TPdfView* FPdf = nullptr;
  TPdfViewCore FCore;
  QImage FPageBitmap;
  int FBitmapPage = -1;
  double FBitmapResolution = 0;
  OXNReport* FReport = nullptr;
  QImage FPreviewBitmap;
  int FPreviewPage = -1;
  double FPreviewResolution = 0;
  TSplashType FPreviewType = TSplashType::stBGRA;
  bool FPreviewMonochrome = false;
  bool FSyncing = false;
};

class TPdfViewForm : public OXNForm {
 public:
  explicit TPdfViewForm(TBaseDBTree* dbo, QWidget* owner = nullptr, bool autoFree = true, bool topLevel = true);
  ~TPdfViewForm() override;

  // Shows the document in a new window (modeless); with freePdf the window frees it when it closes.
  static TPdfViewForm* EditPdf(TBaseDBTree* dbo, std::unique_ptr<TPdfView> pdf, const std::string& caption);
  static TPdfViewForm* EditPdf(TBaseDBTree* dbo, TPdfView* pdf, bool freePdf, const std::string& caption);
  // A new document read from the file, shown by EditPdf and freed by the window.
  static TPdfViewForm* ShowPdfFile(TBaseDBTree* dbo, const std::string& fileName, const std::string& caption);

  TPdfView* Pdf() const { return FPdf; }
  void SetPdf(TPdfView* pdf);
  void SetFormCaption(const std::string& caption);
  void SetFreePdf(bool value) { FFreePdf = value; }
  TOXNPdfView& PdfView() { return *FView; }
  QSpinBox* PageBox() const { return FPageBox; }
  QString StatusText() const;
  // A page number typed in the page box (clamped to 1 .. page count).
  void PageNumberTyped(int value);

  // "Drukuj": the print dialog with the document's PDF report ("Pdf"). printFile, when given, chooses the
  // PDF printer writing that file and prints at once (tests and the command line).
  void Print(const QString& printFile = {});
  // Saves the document's bytes: to the window's file, or (SaveAsNew or no file) to one a dialog chooses.
  bool Save(bool saveAsNew);
  void LoadState();
  void SaveState();

 protected:
  void DoBeforeShow() override;
  void DoClosed() override;
  bool CloseQuery() override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void PageChanged();
  void UpdateCaption();

  TOXNPdfView* FView = nullptr;
  QSpinBox* FPageBox = nullptr;
  QLabel* FStatus = nullptr;
  QAction* FFullPage = nullptr;
  QAction* FPageWidth = nullptr;
  TPdfView* FPdf = nullptr;
  std::unique_ptr<TPdfView> FOwnedPdf;
  bool FFreePdf = false;
  std::string FFormCaption;
  std::string FFileName;
  bool FStateLoading = false;
  bool FPageUpdating = false;
};

}  // namespace kv
