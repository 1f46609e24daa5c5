// The form windows' page backgrounds. The form: 20 A4 pages drawn from an attached PDF (each page with
// frames, grey bands, 60 captions and 40 lines of text, as a tax form's PDF has).
// - BM_FirstPdfPageAt150_VsPdftoppm: opening the form in a fresh view and fetching the first page's
//   background at 150 % (144 dpi: 1190 x 1684 pixels for its 595 x 842-point pages), beside poppler's own pdftoppm rendering the same page
//   at the same resolution (a process of its own, writing a PPM file). Both must give the same pixel size.
//   Aim: at most 300 ms.
// - BM_CachedPagesMemory/<zoom>: the screen cache holding all 20 pages at 100, 200 and 300 %. Counters: the
//   bitmaps' bytes (MB) and the growth of the process' resident memory (MB). Budget: the growth stays
//   within the bitmaps' own bytes plus 10 % (no copies kept beside the cache).
// - BM_PrintTenPdfPagesAt600_VsPdftoppm (below): printing 10 pages of the PDF at 600 dpi into a PDF file as
//   the print dialog does (a PDF report, rasterised at its DPI, through QPrinter's PDF output), beside
//   pdftoppm -r 600 of the same 10 pages (its pictures thrown away). Aim: at most 20 s; peak memory of the
//   process under 1 GB (counter peak_rss_mb).
// - BM_RepaintThousandFields_VsPlainText (below): a full repaint of 1,000 fields at 1920 x 1080 beside a
//   plain QPainter text loop of the same glyphs.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/Paired.h"
#include "core/Streams.h"
#include "definitions/FormDefinition.h"
#include "definitions/FormDef.h"
#include "documents/FormFieldPainter.h"
#include "documents/FormViewBitmaps.h"
#include "filled/FormReportData.h"
#include "reports/drawing/PagePainter.h"
#include "reports/drawing/TextReportDocuments.h"
#include "reports/model/TextReport.h"

extern char** environ;

namespace kv {
namespace {

constexpr int kPages = 20;
constexpr double kScreenPixelsPerUnit = 96.0 / 2540;

void EnsureApplication() {
  static int argc = 1;
  static char name[] = "documents_bench";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
}

// A folder of the run's files, removed at the end of the run.
std::string Folder() {
  struct TFolder {
    std::filesystem::path Path =
        std::filesystem::temp_directory_path() / ("kv-documents-bench-" + std::to_string(::getpid()));
    TFolder() { std::filesystem::create_directories(Path); }
    ~TFolder() {
      std::error_code ec;
      std::filesystem::remove_all(Path, ec);
    }
  };
  static const TFolder folder;
  return folder.Path.string();
}

// The form's PDF, written once.
const std::string& PdfFile() {
  static const std::string file = [] {
    EnsureApplication();
    const std::string name = Folder() + "/form.pdf";
    QPdfWriter writer(QString::fromStdString(name));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(300);
    QPainter p(&writer);
    QFont font("DejaVu Sans");
    font.setPixelSize(30);
    p.setFont(font);
    for (int page = 0; page < kPages; ++page) {
      if (page > 0) writer.newPage();
      p.setPen(QPen(Qt::black, 3));
      p.drawRect(60, 60, 2360, 3388);
      for (int band = 0; band < 12; ++band) p.fillRect(80, 200 + band * 270, 2320, 60, QColor(200, 200, 200));
      for (int i = 0; i < 60; ++i)
        p.drawText(100 + (i % 3) * 780, 250 + (i / 3) * 160,
                   QString("%1. Przychód z działalności gospodarczej, strona %2").arg(i + 1).arg(page + 1));
      p.setPen(QPen(Qt::black, 1));
      for (int i = 0; i < 40; ++i) p.drawLine(100, 300 + i * 80, 2380, 300 + i * 80);
    }
    p.end();
    return name;
  }();
  return file;
}

std::vector<uint8_t> ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A filled form of 20 pages drawn from the PDF.
std::unique_ptr<OXNFormReportData> PdfForm() {
  OXNFormDefinition d;
  d.Header.ReportID = "Bench_1";
  d.PdfDocument = ReadFile(PdfFile());
  for (int i = 0; i < kPages; ++i) d.AddPage();
  TMemoryStream m;
  d.SaveToStream(m);
  auto form = std::make_unique<OXNFormReportData>(nullptr);
  form->LoadDefinition(std::make_unique<TMemoryStream>(m.Bytes()));
  return form;
}

// The pixel size of a binary PPM file (its header).
std::pair<int, int> PpmSize(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::string magic;
  int w = 0, h = 0;
  in >> magic >> w >> h;
  return {w, h};
}

void RunPdftoppm(int dpi, const std::string& out) {
  const std::string r = std::to_string(dpi);
  std::vector<std::string> args = {"pdftoppm", "-r", r, "-f", "1", "-l", "1", "-singlefile", PdfFile(), out};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "pdftoppm", nullptr, nullptr, argv.data(), environ) != 0) return;
  int status = 0;
  waitpid(pid, &status, 0);
}

void BM_FirstPdfPageAt150_VsPdftoppm(benchmark::State& state) {
  EnsureApplication();
  const auto form = PdfForm();
  QSize ours;
  const std::string out = Folder() + "/page";
  auto oursSide = bench::Side(
      [&] {
        TFormViewBitmaps view;
        view.SetReport(form.get());
        const QSizeF page = view.PageSize(0);  // the PDF page's size, as the view sizes itself
        const int width = static_cast<int>(std::lround(page.width() * kScreenPixelsPerUnit * 1.5));
        const int height = static_cast<int>(std::lround(page.height() * kScreenPixelsPerUnit * 1.5));
        ours = view.GetPageBitmap(0, width, height).size();
      },
      [&] { return std::pair(ours.width(), ours.height()); });
  auto peerSide = bench::Side([&] { RunPdftoppm(144, out); }, [&] { return PpmSize(out + ".ppm"); });
  bench::RunPaired(state, {"pdftoppm -r 144 of the same page", "in memory; the peer writes a PPM file"}, oursSide,
                   peerSide);
}
BENCHMARK(BM_FirstPdfPageAt150_VsPdftoppm)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// The resident memory of the process in bytes.
double ResidentBytes() {
  std::ifstream in("/proc/self/statm");
  long size = 0, resident = 0;
  in >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

void BM_CachedPagesMemory(benchmark::State& state) {
  EnsureApplication();
  const auto form = PdfForm();
  const double zoom = state.range(0) / 100.0;
  const int width = static_cast<int>(std::lround(21000 * kScreenPixelsPerUnit * zoom));
  const int height = static_cast<int>(std::lround(29700 * kScreenPixelsPerUnit * zoom));
  double bitmapBytes = 0, growth = 0;
  for (auto _ : state) {
    TFormViewBitmaps view;
    view.SetReport(form.get());
    const double before = ResidentBytes();
    bitmapBytes = 0;
    for (int page = 0; page < kPages; ++page) {
      const QImage image = view.GetPageBitmap(page, width, height);
      bitmapBytes += static_cast<double>(image.sizeInBytes());
    }
    growth = ResidentBytes() - before;
  }
  state.counters["bitmaps_mb"] = bitmapBytes / 1e6;
  state.counters["rss_growth_mb"] = growth / 1e6;
  state.counters["within_budget"] = growth <= bitmapBytes * 1.1 ? 1 : 0;
}
BENCHMARK(BM_CachedPagesMemory)->Arg(100)->Arg(200)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// - BM_RepaintThousandFields_VsPlainText: a full repaint of the fields of a page holding 1,000 filled
//   fields (amounts with thousands separators, texts, dates) at 1920 x 1080, beside a plain QPainter loop
//   drawing the same 1,000 texts in the same font at the same places. Both count the texts drawn.
//   Aim: at most 16 ms.
constexpr int kFields = 1000;

std::unique_ptr<OXNFormReportData> ThousandFields() {
  OXNFormDefinition d;
  d.Header.ReportID = "Bench_2";
  d.FontName = "DejaVu Sans";
  d.FontSize = 9;
  OXNFormDef& page = d.AddPage();
  for (int i = 0; i < kFields; ++i) {
    OXNFormField& f = page.AddField();
    f.Name = std::string("F").append(std::to_string(i));
    f.FieldType = i % 3 == 0 ? kFieldTypeCurrency : kFieldTypeString;
    f.Precision = 2;
    f.SeparateThousands = true;
    f.Alignment = i % 3 == 0 ? TAlignment::taRightJustify : TAlignment::taLeftJustify;
    f.Left = 300 + (i % 10) * 5000;
    f.Top = 300 + (i / 10) * 280;
    f.Right = f.Left + 4800;
    f.Bottom = f.Top + 260;
    f.Visible = true;
    f.Index = i;
  }
  TMemoryStream m;
  d.SaveToStream(m);
  auto form = std::make_unique<OXNFormReportData>(nullptr);
  form->LoadDefinition(std::make_unique<TMemoryStream>(m.Bytes()));
  form->CreateNewReport();
  OXNFormDef& p = form->Definition().GetPage(0);
  for (int i = 0; i < kFields; ++i) {
    OXNFormField& f = p.GetField(i);
    if (f.FieldType == kFieldTypeCurrency) f.DCurrency = 1234.5 * (i + 1);
    else f.DString = std::string("Kowalski ").append(std::to_string(i));
  }
  return form;
}

void BM_RepaintThousandFields_VsPlainText(benchmark::State& state) {
  EnsureApplication();
  static TQtReportPainting painting = InstallQtReportPainting();
  const auto form = ThousandFields();
  // 50000 x 28300 page units over 1920 x 1080 pixels.
  const double ppu = 1920.0 / 51000;
  QImage oursImage(1920, 1080, QImage::Format_RGB32), peerImage(1920, 1080, QImage::Format_RGB32);
  TFormFieldPainter painter(*form);
  std::vector<std::string> texts;
  std::vector<QRectF> boxes;
  OXNFormDef& page = form->Definition().GetPage(0);
  for (int i = 0; i < kFields; ++i) {
    OXNFormField& f = page.GetField(i);
    texts.push_back(painter.FieldText(f));
    boxes.emplace_back(double(f.Left) * ppu, double(f.Top) * ppu, double(f.Right - f.Left) * ppu,
                       double(f.Bottom - f.Top) * ppu);
  }
  int oursCount = 0, peerCount = 0;
  auto oursSide = bench::Side(
      [&] {
        oursImage.fill(Qt::white);
        QPainter p(&oursImage);
        painter.PaintPage(p, 0, QPointF(0, 0), ppu);
        oursCount = 0;
        for (int i = 0; i < kFields; ++i) oursCount += page.GetField(i).PRight > page.GetField(i).PLeft;
      },
      [&] { return oursCount; });
  auto peerSide = bench::Side(
      [&] {
        peerImage.fill(Qt::white);
        QPainter p(&peerImage);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        QFont font("DejaVu Sans");
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(9 * 2540.0 / 72 * ppu))));
        p.setFont(font);
        peerCount = 0;
        for (int i = 0; i < kFields; ++i) {
          p.fillRect(boxes[static_cast<size_t>(i)], Qt::white);
          p.drawText(boxes[static_cast<size_t>(i)], (i % 3 == 0 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop,
                     QString::fromStdString(texts[static_cast<size_t>(i)]));
          ++peerCount;
        }
      },
      [&] { return peerCount; });
  bench::RunPaired(state, {"a plain QPainter loop of the same 1,000 texts", "in memory"}, oursSide, peerSide);
}
BENCHMARK(BM_RepaintThousandFields_VsPlainText)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);


constexpr int kPrintedPages = 10;

// The number of pages of a PDF file (its "/Type /Page" objects as Qt writes them), 0 when unreadable.
int PdfPageCount(const std::string& name) {
  const std::vector<uint8_t> bytes = ReadFile(name);
  std::shared_ptr<TPdfDocument> pdf = TPdfDocument::FromData(bytes);
  return pdf ? pdf->PageCount() : 0;
}

double PeakResidentMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024;
}

void BM_PrintTenPdfPagesAt600_VsPdftoppm(benchmark::State& state) {
  EnsureApplication();
  const std::vector<uint8_t> bytes = ReadFile(PdfFile());
  const std::string printed = Folder() + "/printed.pdf";
  std::vector<int> pages;
  for (int p = 1; p <= kPrintedPages; ++p) pages.push_back(p);
  int oursPages = 0, peerPages = 0;
  auto oursSide = bench::Side(
      [&] {
        TReportPreview preview;
        OXNPdfReport report(&preview, "Pdf");
        report.SetPdf(TPdfDocument::FromData(bytes));
        report.SetDPI(600);
        report.Render(false, false, false);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(printed));
        TQtPrinterDevice device(printer);
        device.PrintJob(preview, pages, 1);
      },
      [&] { return oursPages = PdfPageCount(printed); });
  auto peerSide = bench::Side(
      [&] {
        std::vector<std::string> args = {"pdftoppm", "-r", "600", "-f", "1", "-l", std::to_string(kPrintedPages),
                                         PdfFile()};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        int status = -1;
        if (posix_spawnp(&pid, "pdftoppm", &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
        peerPages = status == 0 ? kPrintedPages : 0;
      },
      [&] { return peerPages; });
  bench::RunPaired(state, {"pdftoppm -r 600 of the same 10 pages", "to a PDF file; the peer's pictures to /dev/null"},
                   oursSide, peerSide);
  state.counters["pages"] = oursPages;
  state.counters["peak_rss_mb"] = PeakResidentMB();
}
BENCHMARK(BM_PrintTenPdfPagesAt600_VsPdftoppm)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kv
