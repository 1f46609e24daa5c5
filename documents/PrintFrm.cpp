#include "documents/PrintFrm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QFile>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QStandardPaths>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "documents/DataTreeView.h"
#include "documents/DocumentBoxes.h"
#include "bridge/QtBridge.h"
#include "controls/ScrollPanel.h"
#include "reports/drawing/EmfPlayer.h"
#include "reports/drawing/TextReportDocuments.h"
#include "reports/drawing/PagePainter.h"
#include "reports/model/OXNReports.h"
#include "sql/SQLStorageParams.h"
#include "vx/VXLibSettings.h"

namespace kv {

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// The help context of the dialog and the filter of the preview's files (a saved preview is a PDF file).
constexpr int kHelpContext = 17;
constexpr const char* kPreviewFilter = "Podgląd wydruku PDF (*.pdf)";

// Collects the jobs of one print operation (the duplex sequence makes two) and writes them as one PDF file.
class TPdfFileJobs : public IReportPrinter {
 public:
  bool PrintJob(const TReportPreview&, const std::vector<int>& pages, int copies) override {
    for (int c = 0; c < std::max(1, copies); ++c) Pages.insert(Pages.end(), pages.begin(), pages.end());
    return true;
  }
  std::vector<int> Pages;
};

// Calls back after every resize of the watched widget (the preview's viewport, whose size is known only
// once the window has been laid out).
class TResizeWatcher : public QObject {
 public:
  TResizeWatcher(QWidget* watched, std::function<void()> resized) : QObject(watched), FResized(std::move(resized)) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) FResized();
    return false;
  }

 private:
  std::function<void()> FResized;
};

class TNotifier : public IReportNotifier {
 public:
  explicit TNotifier(QWidget* where) : FWhere(where) {}
  bool Confirm(const std::string& text, const std::string& caption) override {
    return AskOkCancel(FWhere, text, caption);
  }

 private:
  QWidget* FWhere;
};

TSQLParamsOxnara& Store() { return VXLib::SettingsDB(); }

// The printer of that name with its driver's defaults (A4), or the PDF file printer.
std::unique_ptr<QPrinter> MakePrinter(const std::string& name) {
  std::unique_ptr<QPrinter> printer;
  if (name == TPrintForm::kPdfPrinterName) {
    printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
  } else {
    printer = std::make_unique<QPrinter>(QPrinterInfo::printerInfo(QString::fromStdString(name)), QPrinter::HighResolution);
  }
  printer->setPageSize(QPageSize(QPageSize::A4));
  return printer;
}

// An enhanced or a placeable Windows metafile.
bool IsMetafileBytes(const std::vector<uint8_t>& bytes) {
  static constexpr uint8_t kPlaceable[4] = {0xD7, 0xCD, 0xC6, 0x9A};
  return IsEnhancedMetafile(bytes.data(), bytes.size()) ||
         (bytes.size() >= 4 && std::equal(kPlaceable, kPlaceable + 4, bytes.begin()));
}

// A picture or PDF page of preview page `page` drawn from the image the handler gives at its size on the
// painter's device (the screen, the printer, the PDF file); False (the page draws its own) when it gives
// none or fails.
bool DrawHandlerImage(const TPrintForm::TPageImageHandler& handler, QPainter& p, const TDrawObject& o, int page,
                      bool printing) {
  static const std::vector<uint8_t> kNoBytes;
  const QRectF target(o.Rect.Left, o.Rect.Top, o.Rect.Width(), o.Rect.Height());
  const QRectF pixels = p.transform().mapRect(target);
  const bool external = o.Kind == TDrawKind::dkExternalPage;
  const std::vector<uint8_t>& bytes = !external && o.Picture ? *o.Picture : kNoBytes;
  const bool isBitmap = external || !IsMetafileBytes(bytes);
  QImage bitmap, bitmap32;
  try {
    handler(external ? o.PageIndex : page - 1, bytes, isBitmap, pixels.width(), pixels.height(), printing, bitmap,
            bitmap32);
  } catch (const std::exception&) {
    return false;
  }
  const QImage& image = bitmap32.isNull() ? bitmap : bitmap32;
  if (image.isNull()) return false;
  p.drawImage(target, image);
  return true;
}

}  // namespace

// The preview: the current page of the page list, drawn by the report painter at the zoom of the dialog.
class TPrintPreviewPage : public QWidget {
 public:
  explicit TPrintPreviewPage(TPrintForm& form) : FForm(form) { setAutoFillBackground(false); }
  double Scale = 0.02;  // pixels per page unit

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(128, 128, 128));
    TReportPreview& preview = FForm.Preview();
    int page = FForm.CurrentPage();
    if (page < 1 || page > preview.PageCount()) return;
    QRectF paper(8, 8, preview.Page(page).Width() * Scale, preview.Page(page).Height() * Scale);
    painter.fillRect(paper.translated(3, 3), Qt::black);
    painter.fillRect(paper, Qt::white);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(paper.topLeft());
    painter.scale(Scale, Scale);
    if (FForm.PageImageHandler())
      FPainter.DrawImage = [this, page](QPainter& p, const TDrawObject& o) { return DrawPageImage(p, o, page); };
    else
      FPainter.DrawImage = nullptr;
    FPainter.PaintPage(painter, preview, page);
  }

  bool DrawPageImage(QPainter& p, const TDrawObject& o, int page) {
    return DrawHandlerImage(FForm.PageImageHandler(), p, o, page, false);
  }

 private:
  TPrintForm& FForm;
  TPagePainter FPainter;
};

class TPrintFormControls {
 public:
  QComboBox* Printers = nullptr;
  QSpinBox* Copies = nullptr;
  QRadioButton *EveryPage = nullptr, *CurrentPage = nullptr, *SelectedPages = nullptr;
  QLineEdit* PagesText = nullptr;
  QCheckBox *OddFirst = nullptr, *EvenReversed = nullptr;
  QCheckBox *PrintGrays = nullptr, *PrintBackground = nullptr, *PrintText = nullptr;
  QComboBox *DPI = nullptr, *Splash = nullptr;
  QRadioButton *Scale100 = nullptr, *ExpandPage = nullptr, *CustomScale = nullptr;
  QSpinBox* ScaleValue = nullptr;
  QComboBox *Align = nullptr, *VAlign = nullptr;
  QRadioButton *DefaultMargins = nullptr, *CustomMargins = nullptr;
  QLineEdit *Top = nullptr, *Bottom = nullptr, *Left = nullptr, *Right = nullptr;
  QPushButton *Print = nullptr, *Setup = nullptr, *Reset = nullptr, *Exit = nullptr;
  QSpinBox* PageBox = nullptr;
  QLabel* Status = nullptr;
  QScrollArea* Scroll = nullptr;
  TPrintPreviewPage* Page = nullptr;
  QGroupBox* ParamsPanel = nullptr;
  TDataTreeView* Params = nullptr;
  bool Updating = false;
  std::unique_ptr<QPrinter> Printer;
  std::string PrinterName;
};

TPrintForm::TPrintForm(TBaseDBTree* dbo, QWidget* owner, bool autoFree, bool topLevel)
    : OXNForm(dbo, owner, autoFree, topLevel), FControls(std::make_unique<TPrintFormControls>()) {
  TPrintFormControls& c = *FControls;
  setWindowTitle(Q("Drukowanie"));
  resize(1200, 680);
  FPreview.Footer[0] = "Dokument wygenerowany przez program Kalvor - www.kalvor.pl";
  FPreview.Footer[2] = "Strona {PAGE} z {NUMPAGES}";

  auto* root = new QVBoxLayout(this);
  auto* toolbar = new QToolBar(this);
  root->addWidget(toolbar);
  auto* body = new QHBoxLayout;
  root->addLayout(body, 1);
  c.Scroll = new QScrollArea(this);
  c.Scroll->setObjectName("GMP");
  c.Page = new TPrintPreviewPage(*this);
  c.Scroll->setWidget(c.Page);
  c.Scroll->setWidgetResizable(false);
  body->addWidget(c.Scroll, 1);
  // The page fits the preview's room once the window has been laid out, and again whenever that room changes.
  new TResizeWatcher(c.Scroll->viewport(), [this] { SetZoomMode(FZoomMode); });

  c.ParamsPanel = new QGroupBox(Q("Parametry raportu"), this);
  c.ParamsPanel->setFixedWidth(260);
  auto* pl = new QVBoxLayout(c.ParamsPanel);
  c.Params = new TDataTreeView(c.ParamsPanel);
  c.Params->setObjectName("ReportParams");
  pl->addWidget(c.Params);
  c.ParamsPanel->setVisible(false);
  body->addWidget(c.ParamsPanel);
  c.Params->OnDataNodeChanged = [this](TDataTreeNode&) {
    if (!FReport) return;
    FReport->InvokeRenderSpace();
    PageShown();
  };

  // The options scroll when the window is lower than they are (a laptop's screen).
  // The options scroll when the window is lower than they are (a laptop's screen); the buttons below them
  // stay in sight.
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  body->addLayout(column);
  auto* options = new QGroupBox(Q("Opcje wydruku"));
  options->setFixedWidth(380);
  auto* ol = new QVBoxLayout(options);
  column->addWidget(new TScrollPanel(options, this), 1);
  ol->addWidget(new QLabel(Q("Drukarka"), options));
  c.Printers = new QComboBox(options);
  c.Printers->setObjectName("comboPrinters");
  c.Printers->addItems(PrinterNames());
  ol->addWidget(c.Printers);
  auto* copiesRow = new QHBoxLayout;
  copiesRow->addWidget(new QLabel(Q("Kopie"), options));
  c.Copies = new QSpinBox(options);
  c.Copies->setObjectName("editCopies");
  c.Copies->setRange(1, 999);
  copiesRow->addWidget(c.Copies);
  ol->addLayout(copiesRow);

  auto* range = new QGroupBox(Q("Zakres stron"), options);
  auto* rl = new QVBoxLayout(range);
  c.EveryPage = new QRadioButton(Q("Wszystko"), range);
  c.CurrentPage = new QRadioButton(Q("Bieżąca strona"), range);
  c.SelectedPages = new QRadioButton(Q("Strony:"), range);
  c.PagesText = new QLineEdit(range);
  c.PagesText->setObjectName("editSelectedPages");
  rl->addWidget(c.EveryPage);
  rl->addWidget(c.CurrentPage);
  rl->addWidget(c.SelectedPages);
  rl->addWidget(c.PagesText);
  auto* note = new QLabel(Q("Wstaw numery stron i/lub zakresy stron oddzielone\nprzecinkami, na przykład 1,3,5-12"), range);
  rl->addWidget(note);
  ol->addWidget(range);

  auto* duplex = new QGroupBox(Q("Ręczny dupleks"), options);
  auto* dl = new QHBoxLayout(duplex);
  c.OddFirst = new QCheckBox(Q("Najpierw nieparzyste"), duplex);
  c.EvenReversed = new QCheckBox(Q("Parzyste odwrotnie"), duplex);
  dl->addWidget(c.OddFirst);
  dl->addWidget(c.EvenReversed);
  ol->addWidget(duplex);

  c.PrintGrays = new QCheckBox(Q("Drukuj &cieniowania"), options);
  c.PrintGrays->setText(Q("Drukuj za&cieniowania"));
  c.PrintBackground = new QCheckBox(Q("Drukuj &tło"), options);
  c.PrintText = new QCheckBox(Q("Drukuj obliczenia"), options);
  ol->addWidget(c.PrintGrays);
  ol->addWidget(c.PrintBackground);
  ol->addWidget(c.PrintText);

  auto* quality = new QGroupBox(Q("Jakość wydruku"), options);
  auto* ql = new QGridLayout(quality);
  ql->addWidget(new QLabel(Q("Rozdzielczość tła DPI:"), quality), 0, 0);
  c.DPI = new QComboBox(quality);
  c.DPI->setEditable(true);
  c.DPI->addItems({"300", "400", "600"});
  ql->addWidget(c.DPI, 0, 1);
  ql->addWidget(new QLabel(Q("Kolory tła:"), quality), 1, 0);
  c.Splash = new QComboBox(quality);
  c.Splash->addItems({Q("Czarno-białe"), Q("Odcienie szarości"), Q("Kolor")});
  ql->addWidget(c.Splash, 1, 1);
  ol->addWidget(quality);

  auto* scale = new QGroupBox(Q("Skala"), options);
  auto* sl = new QGridLayout(scale);
  c.Scale100 = new QRadioButton(Q("100%"), scale);
  c.ExpandPage = new QRadioButton(Q("Dopasuj do rozmiaru papieru"), scale);
  c.CustomScale = new QRadioButton(Q("Podana:"), scale);
  c.ScaleValue = new QSpinBox(scale);
  c.ScaleValue->setObjectName("editScale");
  c.ScaleValue->setRange(0, 1000);
  sl->addWidget(c.Scale100, 0, 0);
  sl->addWidget(c.ExpandPage, 1, 0, 1, 2);
  sl->addWidget(c.CustomScale, 2, 0);
  sl->addWidget(c.ScaleValue, 2, 1);
  ol->addWidget(scale);

  auto* align = new QGroupBox(Q("Wyrównanie"), options);
  auto* al = new QGridLayout(align);
  c.Align = new QComboBox(align);
  c.Align->addItems({Q("Domyślnie"), Q("Do lewej"), Q("Do środka"), Q("Do prawej")});
  c.VAlign = new QComboBox(align);
  c.VAlign->addItems({Q("Domyślnie"), Q("Do góry"), Q("Do środka"), Q("Do dołu")});
  al->addWidget(new QLabel(Q("W poziomie:"), align), 0, 0);
  al->addWidget(c.Align, 0, 1);
  al->addWidget(new QLabel(Q("W pionie:"), align), 1, 0);
  al->addWidget(c.VAlign, 1, 1);
  ol->addWidget(align);

  auto* margins = new QGroupBox(Q("Marginesy"), options);
  auto* ml = new QGridLayout(margins);
  c.DefaultMargins = new QRadioButton(Q("Domyślne"), margins);
  c.CustomMargins = new QRadioButton(Q("Podane w cm:"), margins);
  c.Top = new QLineEdit(margins);
  c.Bottom = new QLineEdit(margins);
  c.Left = new QLineEdit(margins);
  c.Right = new QLineEdit(margins);
  ml->addWidget(c.DefaultMargins, 0, 0, 1, 2);
  ml->addWidget(c.CustomMargins, 0, 2, 1, 2);
  const std::pair<const char*, QLineEdit*> edges[4] = {
      {"Górny:", c.Top}, {"Dolny:", c.Bottom}, {"Lewy:", c.Left}, {"Prawy:", c.Right}};
  for (int i = 0; i < 4; ++i) {
    ml->addWidget(new QLabel(Q(edges[i].first), margins), 1 + i / 2, (i % 2) * 2);
    ml->addWidget(edges[i].second, 1 + i / 2, (i % 2) * 2 + 1);
  }
  ol->addWidget(margins);

  auto* buttons = new QGridLayout;
  c.Print = new QPushButton(Q("Drukuj"), this);
  c.Setup = new QPushButton(Q("&Właściwości"), this);
  c.Reset = new QPushButton(Q("&Przywróć domyślne ustawienia"), this);
  c.Exit = new QPushButton(Q("&Wyjdź"), this);
  buttons->addWidget(c.Print, 0, 0);
  buttons->addWidget(c.Exit, 0, 1);
  buttons->addWidget(c.Setup, 1, 0);
  buttons->addWidget(c.Reset, 1, 1);
  ol->addStretch();
  column->addLayout(buttons);
  c.Setup->setEnabled(false);

  toolbar->addAction(Q("Drukuj"), this, [this] { Print(); });
  toolbar->addAction(Q("Otwórz"), this, [this] { LoadPreview(); });
  toolbar->addAction(Q("Zapisz"), this, [this] { SavePreview(); });
  toolbar->addSeparator();
  toolbar->addAction(Q("Widok cała strona"), this, [this] { SetZoomMode(OXNZoomMode::fvzFitPage); });
  toolbar->addAction(Q("Widok na szerokość strony"), this, [this] { SetZoomMode(OXNZoomMode::fvzFitWidth); });
  toolbar->addAction(Q("Powiększ"), this, [this] {
    FZoomFactor = std::min(800, FZoomFactor * 5 / 4 + 1);
    SetZoomMode(OXNZoomMode::fvzFree);
  });
  toolbar->addAction(Q("Pomniejsz"), this, [this] {
    FZoomFactor = std::max(10, FZoomFactor * 4 / 5);
    SetZoomMode(OXNZoomMode::fvzFree);
  });
  toolbar->addAction(Q("Miniatury"));  // a toolbar item without an effect
  toolbar->addSeparator();
  toolbar->addAction(Q("Pierwsza strona"), this, [this] { SetCurrentPage(1); });
  toolbar->addAction(Q("Poprzednia strona"), this, [this] { SetCurrentPage(CurrentPage() - 1); });
  c.PageBox = new QSpinBox(toolbar);
  c.PageBox->setToolTip(Q("Strona"));
  c.PageBox->setRange(0, 0);
  toolbar->addWidget(c.PageBox);
  toolbar->addAction(Q("Następna strona"), this, [this] { SetCurrentPage(CurrentPage() + 1); });
  toolbar->addAction(Q("Ostatnia strona"), this, [this] { SetCurrentPage(PageCount()); });
  toolbar->addSeparator();
  QAction* help = toolbar->addAction(Q("Pomoc"), this, [] { UIBridge::ShowHelp(kHelpContext); });
  help->setShortcut(QKeySequence(Qt::Key_F1));
  help->setShortcutContext(Qt::WindowShortcut);
  c.Status = new QLabel(this);
  root->addWidget(c.Status);

  new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this, [this] { Print(); });
  new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this, [this] { SavePreview(); });

  // Creation defaults: the rendering boxes, the scale, the alignment, the DPI and the colour list disabled.
  ShowOptions();
  auto changed = [this](bool rerender) {
    return [this, rerender] {
      if (FControls->Updating) return;
      ReadOptions();
      OptionsChanged(rerender);
    };
  };
  for (QCheckBox* box : {c.PrintGrays, c.PrintBackground, c.PrintText})
    QObject::connect(box, &QCheckBox::toggled, this, changed(true));
  for (QCheckBox* box : {c.OddFirst, c.EvenReversed}) QObject::connect(box, &QCheckBox::toggled, this, changed(false));
  for (QRadioButton* r : {c.Scale100, c.ExpandPage, c.CustomScale, c.DefaultMargins, c.CustomMargins})
    QObject::connect(r, &QRadioButton::toggled, this, changed(true));
  QObject::connect(c.EveryPage, &QRadioButton::toggled, this, [this](bool on) {
    if (on && !FControls->Updating) FControls->PagesText->clear();
  });
  QObject::connect(c.CurrentPage, &QRadioButton::toggled, this, [this](bool on) {
    if (on && !FControls->Updating) FControls->PagesText->clear();
  });
  for (QRadioButton* r : {c.EveryPage, c.CurrentPage, c.SelectedPages})
    QObject::connect(r, &QRadioButton::toggled, this, changed(false));
  QObject::connect(c.SelectedPages, &QRadioButton::toggled, this, [this](bool on) {
    if (on && isVisible() && !FControls->Updating) FControls->PagesText->setFocus();
  });
  QObject::connect(c.PagesText, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (!text.isEmpty()) FControls->SelectedPages->setChecked(true);
    ReadOptions();
    OptionsChanged(false);
  });
  QObject::connect(c.Copies, &QSpinBox::valueChanged, this, changed(false));
  QObject::connect(c.ScaleValue, &QSpinBox::valueChanged, this, changed(true));
  for (QComboBox* box : {c.Splash, c.Align, c.VAlign})
    QObject::connect(box, &QComboBox::currentIndexChanged, this, changed(true));
  QObject::connect(c.DPI, &QComboBox::currentTextChanged, this, changed(true));
  for (QLineEdit* e : {c.Top, c.Bottom, c.Left, c.Right})
    QObject::connect(e, &QLineEdit::editingFinished, this, changed(true));
  QObject::connect(c.Printers, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!FControls->Updating) ChangePrinter(index, false);
  });
  QObject::connect(c.PageBox, &QSpinBox::valueChanged, this, [this](int page) {
    if (!FControls->Updating) SetCurrentPage(page);
  });
  QObject::connect(c.Print, &QPushButton::clicked, this, [this] { Print(); });
  QObject::connect(c.Exit, &QPushButton::clicked, this, [this] { close(); });
  // The driver's defaults: a fresh printer of the same name; the options shown stay and are stored with it.
  QObject::connect(c.Reset, &QPushButton::clicked, this, [this] {
    if (FPrevPrinterIndex < 0) return;
    FControls->Printer = MakePrinter(FControls->PrinterName);
    FPreview.Orientation = TGmOrientation::gmPortrait;
    RefreshReport();
    StoreSettings();
  });
}

TPrintForm::~TPrintForm() = default;

QStringList TPrintForm::PrinterNames() {
  QStringList names = QPrinterInfo::availablePrinterNames();
  names << Q(kPdfPrinterName);
  return names;
}

QStringList TPrintForm::Printers() const {
  QStringList list;
  for (int i = 0; i < FControls->Printers->count(); ++i) list << FControls->Printers->itemText(i);
  return list;
}

void TPrintForm::SetReport(OXNReport* report) {
  FReport = report;
  bool params = report && report->HasParams() && (report->RenderSpace || report->ProcessReport);
  FControls->Params->SetDataTree(params ? &report->ReportParams() : nullptr);
  FControls->ParamsPanel->setVisible(params);
  if (!report) return;
  std::string remembered = Store().GetString(ReportPrinterKey(report->ReportID()));
  int index = FControls->Printers->findText(QString::fromStdString(remembered));
  if (index >= 0 && !remembered.empty()) {
    FControls->Updating = true;
    FControls->Printers->setCurrentIndex(index);
    FControls->Updating = false;
  }
}

void TPrintForm::SetZoomMode(OXNZoomMode mode) {
  FZoomMode = mode;
  TPrintFormControls& c = *FControls;
  int page = CurrentPage();
  double w = kA4Width, h = kA4Height;
  if (page >= 1 && page <= FPreview.PageCount()) {
    w = FPreview.Page(page).Width();
    h = FPreview.Page(page).Height();
  }
  QSize client = c.Scroll->viewport()->size() - QSize(16, 16);
  switch (mode) {
    case OXNZoomMode::fvzFree: c.Page->Scale = FZoomFactor / 100.0 * logicalDpiX() / kPageUnitsPerInch; break;
    case OXNZoomMode::fvzFitPage: c.Page->Scale = std::min(client.width() / w, client.height() / h); break;
    case OXNZoomMode::fvzFitWidth: c.Page->Scale = client.width() / w; break;
    case OXNZoomMode::fvzFitHeight: c.Page->Scale = client.height() / h; break;
  }
  if (c.Page->Scale <= 0) c.Page->Scale = 0.01;
  c.Page->resize(static_cast<int>(w * c.Page->Scale) + 16, static_cast<int>(h * c.Page->Scale) + 16);
  c.Page->update();
}

int TPrintForm::CurrentPage() const { return FPreview.CurrentPageIndex(); }
int TPrintForm::PageCount() const { return FPreview.PageCount(); }

void TPrintForm::SetCurrentPage(int page) {
  if (FPreview.PageCount() == 0) return;
  page = std::clamp(page, 1, FPreview.PageCount());
  FPreview.SetCurrentPage(page);
  PageShown();
  if (FReport) FReport->PageChanged();
}

void TPrintForm::PageShown() {
  TPrintFormControls& c = *FControls;
  c.Updating = true;
  c.PageBox->setRange(FPreview.PageCount() > 0 ? 1 : 0, FPreview.PageCount());
  c.PageBox->setValue(FPreview.CurrentPageIndex());
  c.Updating = false;
  c.Status->setText(Q("Strona %1 z %2").arg(FPreview.CurrentPageIndex()).arg(FPreview.PageCount()));
  SetZoomMode(FZoomMode);
}

void TPrintForm::SetHeaderFooterVisible(bool visible) {
  if (visible) return;
  for (int i = 0; i < 3; ++i) FPreview.Header[i].clear(), FPreview.Footer[i].clear();
}

void TPrintForm::RefreshReport() {
  if (!FReport) return;
  int page = CurrentPage();
  FReport->Render(false, false, FShowPrintProgress);
  if (page >= 1 && page <= FPreview.PageCount()) FPreview.SetCurrentPage(page);
  PageShown();
}

void TPrintForm::SetPageImageHandler(TPageImageHandler handler) {
  FPageImages = std::move(handler);
  FControls->Page->update();
}

QString TPrintForm::AskPdfFile(bool save, const QString& caption, const QString& filter) {
  if (AskFileName) return AskFileName(save);
  QFileDialog dialog(this, caption, QString(), filter);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setDefaultSuffix("pdf");
  dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
  if (save && !FPreview.Title.empty())
    dialog.selectFile(QString::fromStdString(FPreview.Title).replace('/', '-') + ".pdf");
  return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().front()
                                                                                 : QString();
}

bool TPrintForm::SavePreview(const QString& fileName) {
  QString name = fileName;
  if (name.isEmpty()) {
    name = AskPdfFile(true, Q("Zapisz"), Q(kPreviewFilter));
    if (name.isEmpty()) return false;
  }
  if (FPreview.PageCount() == 0 || !TPagePainter().WritePdf(FPreview, name.toStdString())) {
    ShowErrorBox(this, "Wystąpił błąd podczas zapisywania pliku.", "Błąd");
    return false;
  }
  return true;
}

bool TPrintForm::LoadPreview(const QString& fileName) {
  QString name = fileName;
  if (name.isEmpty()) {
    name = AskPdfFile(false, Q("Otwórz"), Q(kPreviewFilter));
    if (name.isEmpty()) return false;
  }
  std::shared_ptr<TPdfDocument> document;
  QFile file(name);
  if (file.open(QIODevice::ReadOnly)) {
    const QByteArray bytes = file.readAll();
    document = TPdfDocument::FromData(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
  if (!document || document->PageCount() == 0) {
    ShowErrorBox(this, "Plik \"" + name.toStdString() + "\" nie jest zapisanym podglądem wydruku (PDF).", "Błąd");
    return false;
  }
  FPreview.Clear();
  for (int i = 0; i < document->PageCount(); ++i) {
    TReportPage& page = FPreview.NewPage();
    page.Clear();
    const TPointD size = document->PageSize(i);
    page.Orientation = size.X > size.Y ? TGmOrientation::gmLandscape : TGmOrientation::gmPortrait;
    if (size.X > 0 && size.Y > 0) page.Paper = size;  // printed and saved again on its own paper
    page.ShowHeader = page.ShowFooter = false;
    page.Margins = {};
    TDrawObject object;
    object.Kind = TDrawKind::dkExternalPage;
    object.Rect = {0, 0, page.Width(), page.Height()};
    object.External = document;
    object.PageIndex = i;
    FPreview.Add(std::move(object));
  }
  FPreview.SetCurrentPage(1);
  PageShown();
  return true;
}

void TPrintForm::BeginPropsLoading() { FPropsLoading = true; }

void TPrintForm::EndPropsLoading() {
  FPropsLoading = false;
  ShowOptions();
}

void TPrintForm::ShowOptions() {
  TPrintFormControls& c = *FControls;
  const TPrintOptions& o = FOptions;
  c.Updating = true;
  c.Copies->setValue(o.Copies);
  c.EveryPage->setChecked(o.Range == TPageRange::prEveryPage);
  c.CurrentPage->setChecked(o.Range == TPageRange::prCurrentPage);
  c.SelectedPages->setChecked(o.Range == TPageRange::prSelectedPages);
  c.PagesText->setText(QString::fromStdString(o.PagesText));
  c.OddFirst->setChecked(o.OddFirst);
  c.EvenReversed->setChecked(o.EvenReversed);
  c.PrintGrays->setChecked(o.PrintGrays);
  c.PrintGrays->setEnabled(o.PrintGraysEnabled);
  c.PrintBackground->setChecked(o.PrintBackground);
  c.PrintBackground->setEnabled(o.PrintBackgroundEnabled);
  c.PrintText->setChecked(o.PrintText);
  c.PrintText->setEnabled(o.PrintTextEnabled);
  c.DPI->setEditText(QString::fromStdString(o.DPIText));
  c.DPI->setEnabled(o.DPIEnabled);
  c.Splash->setCurrentIndex(o.SplashIndex);
  c.Splash->setEnabled(o.SplashEnabled);
  c.Scale100->setChecked(o.Scale == TScaleChoice::sc100);
  c.ExpandPage->setChecked(o.Scale == TScaleChoice::scExpandPage);
  c.CustomScale->setChecked(o.Scale == TScaleChoice::scCustom);
  for (QWidget* w : {static_cast<QWidget*>(c.Scale100), static_cast<QWidget*>(c.ExpandPage),
                     static_cast<QWidget*>(c.CustomScale), static_cast<QWidget*>(c.ScaleValue)})
    w->setEnabled(o.ScaleEnabled);
  c.ScaleValue->setValue(o.ScaleValue);
  c.Align->setCurrentIndex(o.Align);
  c.VAlign->setCurrentIndex(o.VAlign);
  c.Align->setEnabled(o.AlignEnabled);
  c.VAlign->setEnabled(o.AlignEnabled);
  c.DefaultMargins->setChecked(!o.CustomMargins);
  c.CustomMargins->setChecked(o.CustomMargins);
  auto cm = [](double v) { return QLocale(QLocale::Polish).toString(v, 'g', 6); };
  c.Top->setText(cm(o.TopMargin));
  c.Bottom->setText(cm(o.BottomMargin));
  c.Left->setText(cm(o.LeftMargin));
  c.Right->setText(cm(o.RightMargin));
  c.Updating = false;
}

void TPrintForm::ReadOptions() {
  TPrintFormControls& c = *FControls;
  TPrintOptions& o = FOptions;
  o.Copies = c.Copies->value();
  o.Range = c.SelectedPages->isChecked() ? TPageRange::prSelectedPages
            : c.CurrentPage->isChecked() ? TPageRange::prCurrentPage
                                         : TPageRange::prEveryPage;
  o.PagesText = c.PagesText->text().toStdString();
  o.OddFirst = c.OddFirst->isChecked();
  o.EvenReversed = c.EvenReversed->isChecked();
  o.PrintGrays = c.PrintGrays->isChecked();
  o.PrintBackground = c.PrintBackground->isChecked();
  o.PrintText = c.PrintText->isChecked();
  o.DPIText = c.DPI->currentText().toStdString();
  o.SplashIndex = c.Splash->currentIndex();
  o.Scale = c.CustomScale->isChecked()  ? TScaleChoice::scCustom
            : c.ExpandPage->isChecked() ? TScaleChoice::scExpandPage
                                        : TScaleChoice::sc100;
  o.ScaleValue = c.ScaleValue->value();
  o.Align = std::max(0, c.Align->currentIndex());
  o.VAlign = std::max(0, c.VAlign->currentIndex());
  o.CustomMargins = c.CustomMargins->isChecked();
  // An unreadable margin keeps the one before.
  QLocale pl(QLocale::Polish);
  auto read = [&pl](QLineEdit* edit, double& value) {
    bool ok = false;
    double v = pl.toDouble(edit->text(), &ok);
    if (!ok) v = edit->text().toDouble(&ok);
    if (ok) value = v;
  };
  read(c.Top, o.TopMargin);
  read(c.Bottom, o.BottomMargin);
  read(c.Left, o.LeftMargin);
  read(c.Right, o.RightMargin);
}

void TPrintForm::OptionsChanged(bool rerender) {
  if (FReport && !FPropsLoading && ApplyPrintOptions(FOptions, *FReport) && rerender) RefreshReport();
  StoreSettings();
}

static TPrinterDeviceMode DeviceModeOf(QPrinter& printer, const std::string& name) {
  TPrinterDeviceMode mode;
  mode.DeviceName = name;
  QPageLayout layout = printer.pageLayout();
  mode.Landscape = layout.orientation() == QPageLayout::Landscape;
  mode.PageSizeId = static_cast<int>(layout.pageSize().id());
  QSizeF mm = layout.pageSize().size(QPageSize::Millimeter);
  mode.PaperWidthMM = mm.width();
  mode.PaperHeightMM = mm.height();
  mode.Color = printer.colorMode() == QPrinter::Color;
  mode.Duplex = printer.duplex() == QPrinter::DuplexLongSide ? 1 : printer.duplex() == QPrinter::DuplexShortSide ? 2 : 0;
  mode.Resolution = printer.resolution();
  return mode;
}

void TPrintForm::StoreSettings() {
  if (FPropsLoading || !FReport || FPrevPrinterIndex < 0 || !FControls->Printer) return;
  std::string prefix = PrinterSettingsPrefix(FControls->PrinterName, FReport->ReportID());
  StorePrintOptions(Store(), prefix, FOptions);
  StoreDeviceMode(Store(), prefix, DeviceModeOf(*FControls->Printer, FControls->PrinterName));
}

void TPrintForm::LoadSettings() {
  if (FPrevPrinterIndex < 0) return;
  FPropsLoading = true;
  std::string reportID = FReport ? FReport->ReportID() : std::string();
  std::string prefix = PrinterSettingsPrefix(FControls->PrinterName, reportID);
  LoadPrintOptions(Store(), prefix, FOptions);
  QPrinter& printer = *FControls->Printer;
  if (std::optional<TPrinterDeviceMode> mode = LoadDeviceMode(Store(), prefix, FControls->PrinterName)) {
    QPageSize size = mode->PageSizeId > 0 ? QPageSize(static_cast<QPageSize::PageSizeId>(mode->PageSizeId))
                                          : QPageSize(QSizeF(mode->PaperWidthMM, mode->PaperHeightMM),
                                                      QPageSize::Millimeter);
    printer.setPageLayout(QPageLayout(size, mode->Landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                      QMarginsF(0, 0, 0, 0)));
    printer.setColorMode(mode->Color ? QPrinter::Color : QPrinter::GrayScale);
    printer.setDuplex(mode->Duplex == 1   ? QPrinter::DuplexLongSide
                      : mode->Duplex == 2 ? QPrinter::DuplexShortSide
                                          : QPrinter::DuplexNone);
    if (mode->Resolution > 0) printer.setResolution(mode->Resolution);
  }
  FPreview.Orientation = printer.pageLayout().orientation() == QPageLayout::Landscape ? TGmOrientation::gmLandscape
                                                                                       : TGmOrientation::gmPortrait;
  ShowOptions();
  FPropsLoading = false;
}

void TPrintForm::SetPrinterIndex(int index) {
  FControls->Updating = true;
  FControls->Printers->setCurrentIndex(index);
  FControls->Updating = false;
  ChangePrinter(index, false);
}

void TPrintForm::ChangePrinter(int index, bool internal) {
  TPrintFormControls& c = *FControls;
  if (index < 0 || index >= c.Printers->count()) return;
  if (!internal && index == FPrevPrinterIndex) return;
  if (!internal) StoreSettings();
  c.PrinterName = c.Printers->itemText(index).toStdString();
  c.Printer = MakePrinter(c.PrinterName);
  FPrevPrinterIndex = index;
  LoadSettings();
  if (FReport) {
    ApplyPrintOptions(FOptions, *FReport);
    RefreshReport();
    Store().SetString(ReportPrinterKey(FReport->ReportID()), c.PrinterName);
  }
}

bool TPrintForm::Print() {
  if (!FReport) return false;
  ReadOptions();
  FReport->PrintOddPagesFirst = FOptions.OddFirst;
  FReport->PrintEvenPagesInReverseOrder = FOptions.EvenReversed;
  FReport->Copies = FOptions.Copies;
  // A dialog never shown has not set up its printer nor rendered the report yet.
  if (!FControls->Printer) ChangePrinter(std::max(0, FControls->Printers->currentIndex()), true);
  std::vector<int> pages;
  switch (FOptions.Range) {
    case TPageRange::prEveryPage:
      for (int p = 1; p <= FPreview.PageCount(); ++p) pages.push_back(p);
      break;
    case TPageRange::prCurrentPage: pages.push_back(FPreview.CurrentPageIndex()); break;
    case TPageRange::prSelectedPages:
      if (FOptions.PagesText.empty()) {
        ShowErrorBox(this, kNoPagesTyped, "Błąd");
        return false;
      }
      pages = ParsePageList(FOptions.PagesText);
      if (pages.empty()) {
        ShowErrorBox(this, kInvalidPages, "Błąd");
        return false;
      }
      break;
  }
  bool toPdf = FControls->PrinterName == kPdfPrinterName;
  if (toPdf && FPdfFileName.isEmpty()) {
    FPdfFileName = AskPdfFile(true, Q("Drukowanie"), Q("Plik PDF (*.pdf)"));
    if (FPdfFileName.isEmpty()) return false;
  }
  TNotifier notifier(this);
  TPdfFileJobs pdfJobs;
  QPrinter& printer = *FControls->Printer;
  printer.setDocName(QString::fromStdString(FPreview.Title.empty() ? "<document>" : FPreview.Title));
  TQtPrinterDevice device(printer);
  // Pictures and PDF pages print from the handler's images at the printer's resolution (a PDF page at the
  // form's DPI, 1-bit when it prints monochrome).
  if (FPageImages)
    device.DrawImage = [this](QPainter& p, const TDrawObject& o, int page) {
      return DrawHandlerImage(FPageImages, p, o, page, true);
    };
  bool ok = false;
  try {
    FReport->PrintDevice = toPdf ? static_cast<IReportPrinter*>(&pdfJobs) : &device;
    FReport->Notifier = &notifier;
    ok = FReport->PrintPages(pages);
    if (ok && toPdf) {
      printer.setOutputFileName(FPdfFileName);
      ok = device.PrintJob(FPreview, pdfJobs.Pages, 1);
    }
    FReport->PrintDevice = nullptr;
    FReport->Notifier = nullptr;
  } catch (const std::exception&) {
    FReport->PrintDevice = nullptr;
    FReport->Notifier = nullptr;
    ShowErrorBox(this, kPrintFailed, "Błąd");
    return false;
  }
  if (!ok) return false;
  FPrinted = true;
  SetModalResult(1);
  close();
  return true;
}

void TPrintForm::DoBeforeShow() {
  FFormStateLoading = true;
  TSQLParamsOxnara& store = Store();
  int w = static_cast<int>(store.GetInteger("PrintForm\\Width", width()));
  int h = static_cast<int>(store.GetInteger("PrintForm\\Height", height()));
  int state = static_cast<int>(store.GetInteger("PrintForm\\State", 0));
  FitIntoWorkArea(*this, QSize(w, h));
  if (state == 2) setWindowState(Qt::WindowMaximized);
  FFormStateLoading = false;
  int index = FControls->Printers->currentIndex();
  if (index < 0 && FControls->Printers->count() > 0) index = 0;
  ChangePrinter(index, true);
  SetZoomMode(FZoomMode);
}

bool TPrintForm::CloseQuery() {
  if (!FFormStateLoading) {
    TSQLParamsOxnara& store = Store();
    store.SetInteger("PrintForm\\Width", width());
    store.SetInteger("PrintForm\\Height", height());
    if (!isMinimized()) store.SetInteger("PrintForm\\State", isMaximized() ? 2 : 0);
  }
  return true;
}

void TPrintForm::resizeEvent(QResizeEvent* event) {
  OXNForm::resizeEvent(event);
  if (FControls && FControls->Page) SetZoomMode(FZoomMode);
}

}  // namespace kv
