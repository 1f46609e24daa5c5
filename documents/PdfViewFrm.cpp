#include "documents/PdfViewFrm.h"

#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

#include "core/Exceptions.h"
#include "documents/DocumentBoxes.h"
#include "documents/PdfView.h"
#include "documents/PrintFrm.h"
#include "documents/VXGfxLib.h"
#include "reports/drawing/TextReportDocuments.h"
#include "reports/model/TextReport.h"
#include "sql/SQLStorageParams.h"
#include "vx/VXLibSettings.h"

namespace kv {

namespace {
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
TSQLParamsOxnara& Store() { return VXLib::SettingsDB(); }
}  // namespace

// ---- TOXNPdfView --------------------------------------------------------------------------------------

TOXNPdfView::TOXNPdfView(QWidget* parent) : QAbstractScrollArea(parent), FCore(logicalDpiX(), logicalDpiY()) {
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setAutoFillBackground(true);
  QPalette palette = viewport()->palette();
  palette.setColor(QPalette::Window, QColor(128, 128, 128));
  viewport()->setPalette(palette);
}

TOXNPdfView::~TOXNPdfView() = default;

int TOXNPdfView::PdfPageCount() { return FPdf && FPdf->PdfLoaded() ? FPdf->PageCount() : 0; }

TPageSize TOXNPdfView::PageSize(int index) {
  return {FPdf->GetPageWidth(index + 1), FPdf->GetPageHeight(index + 1)};
}

void TOXNPdfView::SetPdf(TPdfView* pdf) {
  if (pdf == FPdf && FCore.Pages()) return;
  if (pdf != FPdf) {
    FPreviewBitmap = QImage();
    FPreviewPage = -1;
  }
  FPdf = pdf;
  FPageBitmap = QImage();
  FBitmapPage = -1;
  FCore.SetPages(pdf ? this : nullptr);
  SyncView();
  PageChanged();
}

void TOXNPdfView::SetCurrentPage(int page) {
  FCore.SetCurrentPage(page);
  SyncView();
  PageChanged();
}

void TOXNPdfView::SetScale(double scale) {
  FCore.SetScale(scale);
  SyncView();
}

void TOXNPdfView::SetZoomMode(OXNZoomMode mode) {
  FCore.SetZoomMode(mode);
  SyncView();
}

void TOXNPdfView::ZoomIn(double factor) {
  FCore.ZoomIn(factor);
  SyncView();
}

void TOXNPdfView::ZoomOut(double factor) {
  FCore.ZoomOut(factor);
  SyncView();
}

void TOXNPdfView::PageChanged() {
  if (OnPageChanged) OnPageChanged();
}

void TOXNPdfView::SyncView() {
  FSyncing = true;
  setHorizontalScrollBarPolicy(FCore.HorzScrollBar() ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(FCore.VertScrollBar() ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  QSize client = viewport()->size();
  horizontalScrollBar()->setRange(0, std::max(0, FCore.ViewWidth() - client.width()));
  horizontalScrollBar()->setPageStep(client.width());
  verticalScrollBar()->setRange(0, std::max(0, FCore.ViewHeight() - client.height()));
  verticalScrollBar()->setPageStep(client.height());
  verticalScrollBar()->setSingleStep(std::max(1, client.height() / 8));
  horizontalScrollBar()->setValue(FCore.ScrollX());
  verticalScrollBar()->setValue(FCore.ScrollY());
  FSyncing = false;
  viewport()->update();
}

void TOXNPdfView::scrollContentsBy(int, int) {
  if (FSyncing) return;
  FCore.ScrollTo(horizontalScrollBar()->value(), verticalScrollBar()->value());
  viewport()->update();
}

void TOXNPdfView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  FCore.SetClientSize(viewport()->width(), viewport()->height(), width(), height());
  SyncView();
}

void TOXNPdfView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  if (!FPdf || FCore.CurrentPage() < 0 || FCore.ViewWidth() <= 0) return;
  double resolution = FCore.PageResolution();
  QSize view(FCore.ViewWidth(), FCore.ViewHeight());
  if (FBitmapPage != FCore.CurrentPage() ||
      (FPageBitmap.size() != view && FBitmapResolution != resolution)) {
    FPageBitmap = FPdf->RenderPageAs(TSplashType::stBGR, FCore.CurrentPage() + 1, resolution);
    FBitmapPage = FCore.CurrentPage();
    FBitmapResolution = resolution;
  }
  painter.drawImage(-FCore.ScrollX(), -FCore.ScrollY(), FPageBitmap);
}

void TOXNPdfView::GetPreviewBitmap(int index, bool isBitmap, double width, double height, bool printing,
                                   QImage& bitmap) {
  bitmap = QImage();
  if (!FReport || !isBitmap || PdfPageCount() == 0 || index < 0 || index >= PdfPageCount()) return;
  const bool monochrome = FReport->RenderMonochromeImages();
  if (printing) {
    const QImage printed =
        FPdf->RenderPageAs(monochrome ? TSplashType::stGray : FReport->SplashType(), index + 1, FReport->DPI());
    bitmap = monochrome ? VXGfxLib::ThresholdToMono(printed) : printed;
    return;
  }
  // The resolution that fills the asked size: along the width of an upright page, the height of a wide one.
  const double widthInch = FPdf->GetPageWidthInch(index + 1), heightInch = FPdf->GetPageHeightInch(index + 1);
  double resolution = heightInch > widthInch ? (widthInch > 0 ? width / widthInch : 0)
                                             : (heightInch > 0 ? height / heightInch : 0);
  const TSplashType type =
      FReport->SplashType() == TSplashType::stMono || monochrome ? TSplashType::stGray : FReport->SplashType();
  if (!FPreviewBitmap.isNull() && FPreviewPage == index && FPreviewResolution == resolution &&
      FPreviewType == type && FPreviewMonochrome == monochrome) {
    bitmap = FPreviewBitmap;
    return;
  }
  FPreviewBitmap = QImage();
  FPreviewPage = -1;
  QImage rendered = FPdf->RenderPageAs(type, index + 1, resolution == 0 ? 1 : resolution);
  if (monochrome) VXGfxLib::WhitenAbove(rendered, 180);
  FPreviewBitmap = rendered;
  FPreviewPage = index;
  FPreviewResolution = resolution;
  FPreviewType = type;
  FPreviewMonochrome = monochrome;
  bitmap = rendered;
}

void TOXNPdfView::keyPressEvent(QKeyEvent* event) {
  int page = FCore.CurrentPage();
  if ((event->modifiers() & Qt::ControlModifier) && event->key() >= Qt::Key_1 && event->key() <= Qt::Key_9) {
    FCore.CtrlDigit(event->key() - Qt::Key_0);
    setFocus();
  } else {
    TPdfViewKey key = TPdfViewKey::pvkOther;
    switch (event->key()) {
      case Qt::Key_Left: key = TPdfViewKey::pvkLeft; break;
      case Qt::Key_Right: key = TPdfViewKey::pvkRight; break;
      case Qt::Key_Up: key = TPdfViewKey::pvkUp; break;
      case Qt::Key_Down: key = TPdfViewKey::pvkDown; break;
      case Qt::Key_Space: key = TPdfViewKey::pvkSpace; break;
      case Qt::Key_PageUp: key = TPdfViewKey::pvkPageUp; break;
      case Qt::Key_PageDown: key = TPdfViewKey::pvkPageDown; break;
      default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    FCore.KeyDown(key);
  }
  SyncView();
  if (page != FCore.CurrentPage()) PageChanged();
  event->accept();
}

void TOXNPdfView::wheelEvent(QWheelEvent* event) {
  FCore.Wheel(event->angleDelta().y());
  SyncView();
  event->accept();
}

void TOXNPdfView::mousePressEvent(QMouseEvent* event) {
  setFocus();
  if (event->button() == Qt::LeftButton) FCore.MouseDown(event->position().toPoint().x(), event->position().toPoint().y());
}

void TOXNPdfView::mouseMoveEvent(QMouseEvent* event) {
  FCore.MouseMove(event->position().toPoint().x(), event->position().toPoint().y());
  SyncView();
}

void TOXNPdfView::mouseReleaseEvent(QMouseEvent*) { FCore.MouseUp(); }

// ---- TPdfViewForm -------------------------------------------------------------------------------------

TPdfViewForm::TPdfViewForm(TBaseDBTree* dbo, QWidget* owner, bool autoFree, bool topLevel)
    : OXNForm(dbo, owner, autoFree, topLevel) {
  setWindowTitle(Q("Dokument"));
  resize(950, 540);
  setMinimumSize(500, 300);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* toolbar = new QToolBar(this);
  layout->addWidget(toolbar);
  FView = new TOXNPdfView(this);
  layout->addWidget(FView, 1);
  auto* status = new QStatusBar(this);
  FStatus = new QLabel(status);
  status->addWidget(FStatus);
  layout->addWidget(status);

  QAction* print = toolbar->addAction(Q("Drukuj"), this, [this] { Print(); });
  print->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  QAction* save = new QAction(Q("&Zapisz"), this);
  save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  QObject::connect(save, &QAction::triggered, this, [this] { Save(false); });
  addAction(save);
  QAction* closeAction = new QAction(Q("Zamknij"), this);
  closeAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
  QObject::connect(closeAction, &QAction::triggered, this, [this] { close(); });
  addAction(closeAction);
  toolbar->addSeparator();
  FFullPage = toolbar->addAction(Q("Widok cała strona"));
  FFullPage->setCheckable(true);
  FPageWidth = toolbar->addAction(Q("Widok na szerokość strony"));
  FPageWidth->setCheckable(true);
  FPageWidth->setChecked(true);
  QObject::connect(FFullPage, &QAction::triggered, this, [this](bool on) {
    if (on) FPageWidth->setChecked(false);
    FView->SetZoomMode(on ? OXNZoomMode::fvzFitPage : OXNZoomMode::fvzFree);
  });
  QObject::connect(FPageWidth, &QAction::triggered, this, [this](bool on) {
    if (on) FFullPage->setChecked(false);
    FView->SetZoomMode(on ? OXNZoomMode::fvzFitWidth : OXNZoomMode::fvzFree);
  });
  toolbar->addAction(Q("Powiększ"), this, [this] {
    FFullPage->setChecked(false);
    FPageWidth->setChecked(false);
    FView->ZoomIn(0.2);
  });
  toolbar->addAction(Q("Pomniejsz"), this, [this] {
    FFullPage->setChecked(false);
    FPageWidth->setChecked(false);
    FView->ZoomOut(0.2);
  });
  toolbar->addSeparator();
  auto toTop = [this] { FView->Core().ScrollTo(FView->Core().ScrollX(), 0); };
  toolbar->addAction(Q("Pierwsza strona"), this, [this, toTop] { FView->FirstPage(); toTop(); });
  toolbar->addAction(Q("Poprzednia strona"), this, [this, toTop] { FView->PrevPage(); toTop(); });
  FPageBox = new QSpinBox(toolbar);
  FPageBox->setToolTip(Q("Strona"));
  FPageBox->setMinimum(1);
  toolbar->addWidget(FPageBox);
  toolbar->addAction(Q("Następna strona"), this, [this, toTop] { FView->NextPage(); toTop(); });
  toolbar->addAction(Q("Ostatnia strona"), this, [this, toTop] { FView->LastPage(); toTop(); });
  QObject::connect(FPageBox, &QSpinBox::valueChanged, this, [this](int value) {
    if (!FPageUpdating) PageNumberTyped(value);
  });
  FView->OnPageChanged = [this] { PageChanged(); };
  FView->SetZoomMode(OXNZoomMode::fvzFitWidth);
}

TPdfViewForm::~TPdfViewForm() { FView->SetPdf(nullptr); }

TPdfViewForm* TPdfViewForm::EditPdf(TBaseDBTree* dbo, TPdfView* pdf, bool freePdf, const std::string& caption) {
  auto* form = new TPdfViewForm(dbo, nullptr, true, true);
  form->SetFormCaption(caption);
  form->FFreePdf = freePdf;
  form->SetPdf(pdf);
  form->Show();
  return form;
}

TPdfViewForm* TPdfViewForm::EditPdf(TBaseDBTree* dbo, std::unique_ptr<TPdfView> pdf, const std::string& caption) {
  TPdfViewForm* form = EditPdf(dbo, pdf.get(), true, caption);
  form->FOwnedPdf = std::move(pdf);
  return form;
}

TPdfViewForm* TPdfViewForm::ShowPdfFile(TBaseDBTree* dbo, const std::string& fileName, const std::string& caption) {
  auto pdf = std::make_unique<TPdfView>(false, true);
  pdf->LoadPdf(fileName);
  return EditPdf(dbo, std::move(pdf), caption);
}

void TPdfViewForm::SetPdf(TPdfView* pdf) {
  FPdf = pdf;
  UpdateCaption();
  if (pdf) {
    FView->SetPdf(pdf);
    LoadState();
  }
}

void TPdfViewForm::SetFormCaption(const std::string& caption) {
  FFormCaption = caption;
  UpdateCaption();
}

void TPdfViewForm::UpdateCaption() {
  if (FPdf)
    setWindowTitle(QString::fromStdString(FFormCaption + " (" + FPdf->FileName() + ")"));
  else
    setWindowTitle(FFormCaption.empty() ? Q("Dokument") : QString::fromStdString(FFormCaption));
}

QString TPdfViewForm::StatusText() const { return FStatus->text(); }

void TPdfViewForm::PageChanged() {
  FPageUpdating = true;
  FPageBox->setMaximum(std::max(1, FView->PageCount()));
  FPageBox->setValue(FView->CurrentPage() + 1);
  FPageUpdating = false;
  FStatus->setText(Q("Strona %1 z %2").arg(FView->CurrentPage() + 1).arg(FView->PageCount()));
}

void TPdfViewForm::PageNumberTyped(int value) {
  int clamped = ClampPageBox(value, FView->PageCount());
  if (clamped != value) {
    FPageUpdating = true;
    FPageBox->setValue(clamped);
    FPageUpdating = false;
  }
  FView->SetCurrentPage(clamped - 1);
}

void TPdfViewForm::LoadState() {
  if (!FPdf) return;
  FStateLoading = true;
  TSQLParamsOxnara& store = Store();
  int w = static_cast<int>(store.GetInteger("PdfViewForm\\Width", width()));
  int h = static_cast<int>(store.GetInteger("PdfViewForm\\Height", height()));
  int state = static_cast<int>(store.GetInteger("PdfViewForm\\State", 0));
  int mode = static_cast<int>(store.GetInteger("PdfViewForm\\ZoomMode", 2));
  double scale = store.GetDouble("PdfViewForm\\Scale", FView->Scale());
  FitIntoWorkArea(*this, QSize(w, h));
  if (state == 2) setWindowState(Qt::WindowMaximized);
  if (mode < 0 || mode > 3) mode = 2;
  FView->SetZoomMode(static_cast<OXNZoomMode>(mode));
  FFullPage->setChecked(mode == 1);
  FPageWidth->setChecked(mode == 2);
  if (mode == 0 && scale > 0) FView->SetScale(scale);
  FStateLoading = false;
}

void TPdfViewForm::SaveState() {
  if (FStateLoading || !FPdf) return;
  TSQLParamsOxnara& store = Store();
  store.SetInteger("PdfViewForm\\Width", width());
  store.SetInteger("PdfViewForm\\Height", height());
  if (!isMinimized()) store.SetInteger("PdfViewForm\\State", isMaximized() ? 2 : 0);
  store.SetDouble("PdfViewForm\\Scale", FView->Scale());
  store.SetInteger("PdfViewForm\\ZoomMode", static_cast<int>(FView->ZoomMode()));
}

void TPdfViewForm::DoBeforeShow() {
  FView->setFocus();
  if (FView->Pdf() != FPdf) FView->SetPdf(FPdf);
  PageChanged();
}

bool TPdfViewForm::CloseQuery() {
  SaveState();
  SetModalResult(1);
  return true;
}

void TPdfViewForm::DoClosed() {
  if (FFreePdf) {
    FView->SetPdf(nullptr);
    FPdf = nullptr;
    FOwnedPdf.reset();
  }
}

void TPdfViewForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  if (event->key() == Qt::Key_Tab) return;
  OXNForm::keyPressEvent(event);
}

bool TPdfViewForm::Save(bool saveAsNew) {
  if (!FPdf) return false;
  std::string target = FFileName;
  if (target.empty() || saveAsNew) {
    QString chosen = QFileDialog::getSaveFileName(this, Q("Zapisz jako..."), QString::fromStdString(FPdf->FileName()),
                                                  Q("Plik PDF (*.pdf)"));
    if (chosen.isEmpty()) return true;
    if (!chosen.endsWith(".pdf", Qt::CaseInsensitive)) chosen += ".pdf";
    target = chosen.toStdString();
    SetModalResult(1);
  }
  FPdf->SavePdf(target);
  return true;
}

void TPdfViewForm::Print(const QString& printFile) {
  if (!FPdf) return;
  try {
    TPrintForm dialog(DBOwner(), this, false, false);
    OXNPdfReport report(&dialog.Preview(), "Pdf", FPdf->FileName(), FPdf->FileName());
    report.SetPdf(TPdfDocument::FromData(FPdf->PdfData()));
    if (!report.Pdf()) throw Exception("Invalid PDF file.");
    // The control answers for the report while the dialog is open.
    struct TReportBinding {
      TOXNPdfView& View;
      ~TReportBinding() { View.SetReport(nullptr); }
    } binding{*FView};
    FView->SetReport(&report);
    dialog.SetHeaderFooterVisible(false);
    // The preview and the printout take the page images from the control.
    dialog.SetPageImageHandler([this](int index, const std::vector<uint8_t>&, bool isBitmap, double width,
                                      double height, bool printing, QImage& bitmap, QImage&) {
      FView->GetPreviewBitmap(index, isBitmap, width, height, printing, bitmap);
    });
    dialog.BeginPropsLoading();
    TPrintOptions& o = dialog.Options();
    o.PrintGraysEnabled = o.PrintTextEnabled = o.PrintBackgroundEnabled = true;
    o.PrintText = o.PrintBackground = true;
    o.ScaleEnabled = true;
    o.Scale = TScaleChoice::sc100;
    o.ScaleValue = 100;
    o.AlignEnabled = true;
    o.DPIEnabled = true;
    o.DPIText = "600";
    o.SplashEnabled = true;
    o.SplashIndex = 0;
    dialog.EndPropsLoading();
    dialog.SetReport(&report);
    if (!printFile.isEmpty()) {
      dialog.SetPdfFileName(printFile);
      dialog.SetPrinterIndex(static_cast<int>(dialog.Printers().size()) - 1);
      dialog.Print();
    } else if (!report.Canceled) {
      dialog.ShowModal(true);
    }
  } catch (const std::exception& e) {
    ShowErrorBox(this, std::string("Wystąpił błąd podczas tworzenia wydruku: ") + e.what(), "Błąd podczas wydruku");
  }
}

}  // namespace kv
