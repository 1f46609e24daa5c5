// TPrintForm ("Drukowanie"): the one print dialog of the program. A preview of any OXNReport (the report
// draws into the dialog's page list, Preview()) beside the printer, copies, page range, manual duplex,
// rendering options, scale, alignment and margins; the options are remembered per printer and report in
// the settings store with the printer's own settings (documents/core/PrintSettings.h). Prints through Qt
// PrintSupport (the system's printers, CUPS on Linux) or into a PDF file (the last printer of the list).
// The preview and the printout draw the pictures and PDF pages of a form through a page-image handler (the
// form view's page images); the dialog saves the rendered pages to a PDF file and opens one ("Zapisz",
// "Otwórz").
// Used by the form document window, the rich-text editor, the PDF window and the list printouts.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbforms/OXNFrm.h"
#include "documents/core/FormViewCore.h"
#include "documents/core/PrintSettings.h"
#include "reports/model/PageModel.h"

namespace kv {

class OXNReport;
class TPrintFormControls;

class TPrintForm : public OXNForm {
 public:
  // The printer entry that writes a PDF file (always the last of the printer list).
  static constexpr const char* kPdfPrinterName = "Drukuj do pliku PDF";

  explicit TPrintForm(TBaseDBTree* dbo, QWidget* owner = nullptr, bool autoFree = true, bool topLevel = false);
  ~TPrintForm() override;

  // The page list ("GMP") a report draws into: create the report on it, then set Report.
  TReportPreview& Preview() { return FPreview; }
  OXNReport* Report() const { return FReport; }
  // Selects the printer remembered for the report's ReportID and shows the "Parametry raportu" panel when
  // the report has parameters and a workspace that renders it. The report is not owned.
  void SetReport(OXNReport* report);
  bool ShowPrintProgress() const { return FShowPrintProgress; }
  void SetShowPrintProgress(bool value) { FShowPrintProgress = value; }
  OXNZoomMode ZoomMode() const { return FZoomMode; }
  void SetZoomMode(OXNZoomMode mode);
  // The report was printed.
  bool Printed() const { return FPrinted; }

  // Re-renders the report without printing and refreshes the preview and the page box.
  void RefreshReport();
  // "Drukuj": prints the chosen range with the options shown; True when the report printed (the dialog
  // then closes). Failures show their error box and answer False.
  bool Print();

  // Between these two a caller sets Options() (enables, ticks and fills the controls that make sense for
  // its report) without storing them; EndPropsLoading shows them.
  void BeginPropsLoading();
  void EndPropsLoading();
  TPrintOptions& Options() { return FOptions; }

  // The printers a print dialog offers: the system's (CUPS), then kPdfPrinterName, which is always there.
  static QStringList PrinterNames();
  // The printers of the list (the system's, then kPdfPrinterName) and the one in use.
  QStringList Printers() const;
  int PrinterIndex() const { return FPrevPrinterIndex; }
  // Chooses a printer as the list does: the options are stored for the printer in use, then loaded for
  // the new one and applied to the report.
  void SetPrinterIndex(int index);
  // The file the PDF printer writes; asked by a save dialog when empty.
  QString PdfFileName() const { return FPdfFileName; }
  void SetPdfFileName(const QString& fileName) { FPdfFileName = fileName; }
  // The preview's page (1-based) and page count.
  int CurrentPage() const;
  int PageCount() const;
  void SetCurrentPage(int page);
  // Hides the page header and footer of the preview and the printout.
  void SetHeaderFooterVisible(bool visible);

  // Supplies the page images of the preview and the printout: asked for each picture and PDF page a page
  // draws, with the form page's index (0-based; a PDF page's own index), the picture's bytes (empty for a
  // PDF page), whether it is a bitmap (PDF pages are), its size in pixels of the screen or the printer, and
  // the printing flag (True while printing to a printer or a PDF file). It sets bitmap or bitmap32, or
  // neither, and the page then draws its own picture.
  using TPageImageHandler = std::function<void(int index, const std::vector<uint8_t>& image, bool isBitmap,
                                               double width, double height, bool printing, QImage& bitmap,
                                               QImage& bitmap32)>;
  void SetPageImageHandler(TPageImageHandler handler);
  const TPageImageHandler& PageImageHandler() const { return FPageImages; }

  // "Zapisz": the rendered pages into a PDF file (a save dialog chooses it when the name is empty); False
  // after a cancelled dialog or a failure (its box shown).
  bool SavePreview(const QString& fileName = {});
  // "Otwórz": the pages of a PDF file (an open dialog chooses it when the name is empty) replace the
  // preview's pages; each keeps its PDF page's paper size and prints as it is. A file that is no PDF gives its box and changes nothing.
  bool LoadPreview(const QString& fileName = {});
  // The PDF file dialogs of SavePreview, LoadPreview and of printing to the PDF printer (tests install
  // their own): answers the chosen file, empty when cancelled.
  std::function<QString(bool save)> AskFileName;

 protected:
  void DoBeforeShow() override;
  bool CloseQuery() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class TPrintFormControls;
  void ChangePrinter(int index, bool internal);
  void LoadSettings();
  void StoreSettings();
  void OptionsChanged(bool rerender);
  void ShowOptions();
  void ReadOptions();
  void PageShown();
  QString AskPdfFile(bool save, const QString& caption, const QString& filter);

  TReportPreview FPreview;
  OXNReport* FReport = nullptr;
  TPrintOptions FOptions;
  bool FShowPrintProgress = false;
  bool FPropsLoading = false;
  int FPrevPrinterIndex = -1;
  OXNZoomMode FZoomMode = OXNZoomMode::fvzFitPage;
  int FZoomFactor = 100;
  bool FPrinted = false;
  bool FFormStateLoading = false;
  QString FPdfFileName;
  TPageImageHandler FPageImages;
  std::unique_ptr<TPrintFormControls> FControls;
};

}  // namespace kv
