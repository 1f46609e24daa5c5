// Form definitions and filled forms: opening a 12-page definition with 300-dpi page images (page 1
// only, lazily, and all pages) beside `xz -d` (liblzma's .xz decoder, preset 2) on the same image
// bytes; and the compressed "OXR6" round trip of a 20-page x 100-field form with 10 appendices beside
// zlib level 9 compressing and inflating the same stream bytes alone. Each in pairs (bench/Paired.h), the
// bytes each side gives compared.
#include <benchmark/benchmark.h>
#include <lzma.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchXz.h"
#include "bench/Paired.h"
#include "filled/FormReportData.h"

namespace {

using namespace kv;
using Bytes = std::vector<uint8_t>;

// An 8-bit grey BMP of an A4 page at 300 dpi (2480 x 3508) that looks like a scanned form: white paper,
// frames of fields, printed text as short dark runs, light scanner noise.
Bytes PageBitmap(int page) {
  const int32_t w = 2480, h = 3508;
  const uint32_t pixels = static_cast<uint32_t>(w) * h, offset = 54 + 1024, size = offset + pixels;
  Bytes b(size, 0);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, size);
  put32(10, offset);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  b[26] = 1;
  b[28] = 8;
  for (int i = 0; i < 256; ++i) b[54 + i * 4] = b[55 + i * 4] = b[56 + i * 4] = static_cast<uint8_t>(i);
  std::mt19937 gen(page);
  uint8_t* px = &b[offset];
  for (uint32_t i = 0; i < pixels; ++i) px[i] = static_cast<uint8_t>(250 + gen() % 6);
  for (int row = 200; row < h - 200; row += 150) {
    for (int x = 150; x < w - 150; ++x) px[row * w + x] = 20;                  // frame lines
    for (int x = 200; x < w - 200; x += 37)                                      // printed text
      for (int dx = 0; dx < 20; ++dx)
        for (int dy = 20; dy < 60; dy += 3) px[(row + dy) * w + x + dx] = static_cast<uint8_t>(gen() % 60);
  }
  return b;
}

struct TDefinitionData {
  Bytes File;    // the ".oxr" file
  Bytes Images;  // the page images as stored (kind byte + BMP), concatenated
  Bytes Xz;      // the same image bytes in .xz, preset 2
  Bytes FirstImage, FirstXz;  // the first page's image, and it alone in .xz
};

const TDefinitionData& Definition() {
  static TDefinitionData data = [] {
    TDefinitionData d;
    OXNFormDefinition def;
    def.Header.ReportID = "BENCH_1";
    for (int p = 0; p < 12; ++p) {
      OXNFormDef& page = def.AddPage();
      for (int i = 0; i < 100; ++i) {
        OXNFormField& f = page.AddField();
        f.Name = "P_" + std::to_string(p) + "_" + std::to_string(i);
        f.FieldType = kFieldTypeCurrency;
        f.Top = 500 + i * 250;
        f.Bottom = f.Top + 200;
        f.Right = 9000;
      }
      Bytes img{2};
      Bytes bmp = PageBitmap(p);
      img.insert(img.end(), bmp.begin(), bmp.end());
      d.Images.insert(d.Images.end(), img.begin(), img.end());
      page.SetImageBytes(std::move(img));
    }
    TMemoryStream m;
    def.SaveToStream(m);
    d.File = m.TakeBytes();
    d.Xz = kv::bench::XzEncode(d.Images, LZMA_CHECK_CRC32);
    d.FirstImage.assign(def.GetPage(0).FormImageBytes().begin(), def.GetPage(0).FormImageBytes().end());
    d.FirstXz = kv::bench::XzEncode(d.FirstImage, LZMA_CHECK_CRC32);
    return d;
  }();
  return data;
}

using kv::bench::XzDecode;

const kv::bench::TPairInfo kXzDecode{"xz -d (liblzma, preset 2) of the same image bytes", "in memory"};

// Opening the definition for its first page (the others stay compressed) against `xz -d` of the first
// page's image alone; the image bytes are compared.
void BM_OpenDefinitionFirstPage_VsXz(benchmark::State& state) {
  const TDefinitionData& d = Definition();
  Bytes ours, peer;
  kv::bench::RunPaired(state, kXzDecode,
                       kv::bench::Side(
                           [&] {
                             OXNFormDefinition def;
                             def.LoadDefinition(std::make_unique<TMemoryStream>(d.File));
                             const auto& image = def.GetPage(0).FormImageBytes();
                             ours.assign(image.begin(), image.end());
                           },
                           [&] { return ours; }),
                       kv::bench::Side([&] { peer = XzDecode(d.FirstXz, d.FirstImage.size()); }, [&] { return peer; }));
  state.counters["stored"] = static_cast<double>(d.File.size());
}
BENCHMARK(BM_OpenDefinitionFirstPage_VsXz)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

// Opening it with all page images against `xz -d` of all the images; the image bytes are compared.
void BM_OpenDefinitionAllPages_VsXz(benchmark::State& state) {
  const TDefinitionData& d = Definition();
  Bytes ours, peer;
  kv::bench::RunPaired(state, kXzDecode,
                       kv::bench::Side(
                           [&] {
                             OXNFormDefinition def;
                             def.LoadDefinition(std::make_unique<TMemoryStream>(d.File));
                             def.DecompressAllPageImages();
                             ours.clear();
                             for (int p = 0; p < def.PageCount(); ++p) {
                               const auto& image = def.GetPage(p).FormImageBytes();
                               ours.insert(ours.end(), image.begin(), image.end());
                             }
                           },
                           [&] { return ours; }),
                       kv::bench::Side([&] { peer = XzDecode(d.Xz, d.Images.size()); }, [&] { return peer; }));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.Images.size()));
  state.counters["stored"] = static_cast<double>(d.File.size());
  state.counters["peer_stored"] = static_cast<double>(d.Xz.size());
}
BENCHMARK(BM_OpenDefinitionAllPages_VsXz)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// A definition of 20 pages x 100 fields for the filled-form stream, and its appendix.
Bytes FormDefinitionBytes(const std::string& id, int pages) {
  OXNFormDefinition def;
  def.Header.ReportID = id;
  for (int p = 0; p < pages; ++p) {
    OXNFormDef& page = def.AddPage();
    for (int i = 0; i < 100; ++i) {
      OXNFormField& f = page.AddField();
      f.Name = "P_" + std::to_string(p) + "_" + std::to_string(i);
      f.FieldType = i % 3 == 0 ? kFieldTypeString : kFieldTypeCurrency;
      f.Stored = true;
    }
  }
  TMemoryStream m;
  def.SaveToStream(m);
  return m.TakeBytes();
}

struct TBenchCatalogue : IFormCatalogue {
  Bytes Appendix = FormDefinitionBytes("ZAL_1", 2);
  std::unique_ptr<OXNFormReportData> CreateAppendix(std::string_view, std::string_view, OXNFormReportData& owner) override {
    auto a = std::make_unique<OXNFormReportData>(this, &owner);
    a->LoadDefinition(std::make_unique<TMemoryStream>(Appendix));
    return a;
  }
};

void Fill(OXNFormReportData& f, int seed) {
  OXNFormDefinition& d = f.Definition();
  for (int p = 0; p < d.PageCount(); ++p)
    for (int i = 0; i < d.GetPage(p).FieldCount(); ++i) {
      OXNFormField& field = d.GetPage(p).GetField(i);
      field.DCurrency = field.EDCurrency = (seed * 7919 + p * 131 + i * 17) % 100000 / 100.0;
      if (field.FieldType == kFieldTypeString) field.DString = field.EDString = "Tekst pola " + std::to_string(i);
    }
}

struct TFilledForm {
  TBenchCatalogue Catalogue;
  Bytes Main = FormDefinitionBytes("MAIN_1", 20);
  std::unique_ptr<OXNFormReportData> Form;
  Bytes Plain;
  TFilledForm() {
    Form = NewForm();
    Fill(*Form, 1);
    for (int a = 0; a < 10; ++a) {
      auto app = Catalogue.CreateAppendix("ZAL_1", "", *Form);
      Fill(*app, a + 2);
      Form->Appendixes().AddAppendix(std::move(app));
    }
    TMemoryStream m;
    Form->SaveReport(m, true, false);
    Plain = m.TakeBytes();
  }
  std::unique_ptr<OXNFormReportData> NewForm() {
    auto f = std::make_unique<OXNFormReportData>(&Catalogue);
    f->LoadDefinition(std::make_unique<TMemoryStream>(Main));
    return f;
  }
};

TFilledForm& Filled() {
  static TFilledForm f;
  return f;
}

// The compressed "OXR6" round trip (saved compressed, inflated, loaded into another form) against zlib
// level 9 compressing and inflating the same stream bytes alone; the loaded form saved again must give the
// bytes zlib gave back.
void BM_FilledFormCompressedRoundTrip_VsZlib9(benchmark::State& state) {
  TFilledForm& f = Filled();
  auto target = f.NewForm();
  const Bytes& plain = f.Plain;
  Bytes packed(compressBound(plain.size())), back(plain.size());
  kv::bench::RunPaired(state, {"zlib level 9 alone on the same stream bytes", "in memory"},
                       kv::bench::Side(
                           [&] {
                             TMemoryStream saved;
                             f.Form->SaveReport(saved, true, true);
                             saved.SetPosition(0);
                             TZDecompressionStream z(saved);
                             TMemoryStream inflated;
                             uint8_t buf[65536];
                             for (size_t n; (n = z.Read(buf, sizeof buf)) > 0;) inflated.WriteBuffer(buf, n);
                             inflated.SetPosition(0);
                             target->LoadReport(inflated, true);
                           },
                           [&] {
                             TMemoryStream again;
                             target->SaveReport(again, true, false);
                             return again.TakeBytes();
                           }),
                       kv::bench::Side(
                           [&] {
                             uLongf packedLen = packed.size(), backLen = back.size();
                             compress2(packed.data(), &packedLen, plain.data(), plain.size(), 9);
                             uncompress(back.data(), &backLen, packed.data(), packedLen);
                             benchmark::DoNotOptimize(back.data());
                           },
                           [&] { return back; }));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.Plain.size()));
}
BENCHMARK(BM_FilledFormCompressedRoundTrip_VsZlib9)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
