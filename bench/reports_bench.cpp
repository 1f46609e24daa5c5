// Rendering a filled form to PDF, beside Qt drawing the same page images alone into the same
// QPdfWriter. The form: 12 A4 pages, each with a 300-dpi background (2480 x 3508 pixels, PNG) and 100
// fields filled with values (amounts with thousands separators, split amounts, texts, combs, check
// boxes). One iteration of the form's line: render the form into the page list and write all pages to a
// PDF file. The peer's line decodes the same 12 pictures and draws each on its page of a PDF file of the
// same resolution. The two take turns in pairs (bench/Paired.h); each turn's file must hold the 12 pages.
// Aim: the fields add at most 30 % to drawing the backgrounds (a ratio of at most 1.3).
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/Paired.h"
#include "core/Streams.h"
#include "filled/FormReportData.h"
#include "reports/drawing/PagePainter.h"
#include "reports/model/FormReport.h"

namespace kv {
namespace {

constexpr int kPages = 12, kFieldsPerPage = 100, kDpi = 300;
constexpr int kPixelsX = 2480, kPixelsY = 3508;

void EnsureApplication() {
  static int argc = 1;
  static char name[] = "reports_bench";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    auto* a = new QGuiApplication(argc, argv);
    // Installed for the whole run, as the application is.
    static TQtReportPainting painting = InstallQtReportPainting();
    return a;
  }();
  (void)app;
}

// A printed-form-like page: frames, grey bands and captions, as a PNG file.
std::vector<uint8_t> PageImage(int page) {
  QImage image(kPixelsX, kPixelsY, QImage::Format_Grayscale8);
  image.fill(255);
  QPainter p(&image);
  p.setPen(QPen(Qt::black, 3));
  p.drawRect(60, 60, kPixelsX - 120, kPixelsY - 120);
  QFont font("DejaVu Sans");
  font.setPixelSize(30);
  p.setFont(font);
  for (int row = 0; row < kFieldsPerPage / 4; ++row) {
    const int y = 200 + row * 130;
    p.fillRect(80, y, kPixelsX - 160, 36, QColor(220, 220, 220));
    p.drawText(90, y + 28, QString("Strona %1, część %2: pozycje formularza").arg(page + 1).arg(row + 1));
    for (int col = 0; col < 4; ++col) p.drawRect(100 + col * 590, y + 44, 560, 70);
  }
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

struct TBenchForm {
  std::unique_ptr<OXNFormReportData> Form;
  std::vector<std::vector<uint8_t>> Images;
};

const TBenchForm& Form() {
  static const TBenchForm form = [] {
    EnsureApplication();
    TBenchForm f;
    OXNFormDefinition d;
    d.Header.ReportID = "Bench_1";
    d.FontName = "DejaVu Sans";
    d.FontSize = 9;
    const double unitsPerPixel = 21000.0 / kPixelsX;
    for (int pg = 0; pg < kPages; ++pg) {
      OXNFormDef& page = d.AddPage();
      page.FitToPage = true;
      f.Images.push_back(PageImage(pg));
      std::vector<uint8_t> image{2};
      image.insert(image.end(), f.Images.back().begin(), f.Images.back().end());
      page.SetImageBytes(std::move(image));
      for (int i = 0; i < kFieldsPerPage; ++i) {
        OXNFormField& fld = page.AddField();
        const int row = i / 4, col = i % 4;
        std::string name(1, 'P');  // built by appending, which GCC 12's -Wrestrict does not misread
        name += std::to_string(pg);
        name += '_';
        name += std::to_string(i);
        fld.Name = std::move(name);
        fld.Left = (100 + col * 590 + 5) * unitsPerPixel;
        fld.Right = (100 + col * 590 + 555) * unitsPerPixel;
        fld.Top = (200 + row * 130 + 48) * unitsPerPixel;
        fld.Bottom = (200 + row * 130 + 110) * unitsPerPixel;
        fld.Stored = true;
        fld.Index = i;
        fld.FontUseReport = true;
        fld.SpaceWidthPercent = 100;
        fld.SeparateThousands = true;
        switch (i % 5) {
          case 0: fld.FieldType = kFieldTypeCurrency; fld.Precision = 2; fld.Alignment = TAlignment::taRightJustify; break;
          case 1: fld.FieldType = kFieldTypeCurrency; fld.Precision = 2; fld.SplitWidth = 700; fld.Alignment = TAlignment::taRightJustify; break;
          case 2: fld.FieldType = kFieldTypeString; break;
          case 3: fld.FieldType = kFieldTypeString; fld.CharWidth = 450; break;
          default: fld.FieldType = kFieldTypeBoolean; fld.Right = fld.Left + 400; break;
        }
      }
    }
    TMemoryStream m;
    d.SaveToStream(m);
    f.Form = std::make_unique<OXNFormReportData>(nullptr);
    f.Form->LoadDefinition(std::make_unique<TMemoryStream>(m.Bytes()));
    OXNFormReportData& form = *f.Form;
    form.BeginLoading();
    TFormReportFields& fields = form.Fields();
    for (int pg = 0; pg < kPages; ++pg)
      for (int i = 0; i < kFieldsPerPage; ++i) {
        OXNFormField& fld = form.Definition().GetPage(pg).GetField(i);
        switch (fld.FieldType) {
          case kFieldTypeCurrency: fields.SetCurrency(fld, 1234567.89 + i); break;
          case kFieldTypeString: fields.SetString(fld, fld.CharWidth ? "5260001246" : "Firma Testowa sp. z o.o."); break;
          default: fields.SetBoolean(fld, i % 2 == 0); break;
        }
      }
    form.EndLoading(false);
    return f;
  }();
  return form;
}

std::string OutFile(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("kv-reports-bench-") + name + ".pdf")).string();
}

// The pages of a PDF file QPdfWriter wrote: its page objects ("/Type /Page", not "/Type /Pages").
int PdfPages(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int pages = 0;
  for (size_t at = bytes.find("/Type /Page"); at != std::string::npos; at = bytes.find("/Type /Page", at + 1))
    pages += at + 11 >= bytes.size() || bytes[at + 11] != 's';
  return pages;
}

// The peer: the page images alone, decoded and drawn into the same kind of PDF file.
void DrawImagesAlone() {
  const TBenchForm& f = Form();
  QPdfWriter writer(QString::fromStdString(OutFile("images")));
  writer.setResolution(600);
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
  QPainter painter(&writer);
  const double scale = 600 / kPageUnitsPerInch;
  for (int pg = 0; pg < kPages; ++pg) {
    if (pg > 0) writer.newPage();
    const std::vector<uint8_t>& bytes = f.Images[static_cast<size_t>(pg)];
    QImage image = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()));
    painter.save();
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRectF(0, 0, 21000, 29700), image);
    painter.restore();
  }
  painter.end();
}

void RenderForm() {
  const TBenchForm& f = Form();
  TReportPreview preview;
  OXNFormReport report(&preview, "", "", "", "", "");
  report.SetReport(f.Form.get());
  report.Render(false, false, false);
  TPagePainter painter;
  painter.WritePdf(preview, OutFile("form"), {}, 600);
}

// The form against the images alone, in pairs; both PDF files must hold the 12 pages.
void BM_FormToPdf_VsImagesAlone(benchmark::State& state) {
  Form();
  bench::RunPaired(state, {"Qt drawing the page images alone", "a PDF file, not synced"},
                   bench::Side(RenderForm, [] { return PdfPages(OutFile("form")); }),
                   bench::Side(DrawImagesAlone, [] { return PdfPages(OutFile("images")); }));
  state.counters["pages"] = kPages;
}
BENCHMARK(BM_FormToPdf_VsImagesAlone)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kv
