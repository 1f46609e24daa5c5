// Form definitions and filled forms: opening a 12-page definition with 300-dpi page images (page 1
// only, lazily, and all pages) beside `xz -d` (liblzma's .xz decoder, preset 2) on the same image
// bytes; and the compressed "OXR6" round trip of a 20-page x 100-field form with 10 appendices beside
// zlib level 9 compressing and inflating the same stream bytes alone. All in one run.
#include <benchmark/benchmark.h>
#include <lzma.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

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
    d.Xz.resize(lzma_stream_buffer_bound(d.Images.size()));
    size_t pos = 0;
    if (lzma_easy_buffer_encode(2, LZMA_CHECK_CRC32, nullptr, d.Images.data(), d.Images.size(), d.Xz.data(), &pos,
                                d.Xz.size()) != LZMA_OK)
      throw std::runtime_error("xz encode failed");
    d.Xz.resize(pos);
    return d;
  }();
  return data;
}

void BM_OpenDefinitionFirstPage(benchmark::State& state) {
  const TDefinitionData& d = Definition();
  for (auto _ : state) {
    OXNFormDefinition def;
    def.LoadDefinition(std::make_unique<TMemoryStream>(d.File));
    benchmark::DoNotOptimize(def.GetPage(0).FormImageBytes().data());
  }
}
BENCHMARK(BM_OpenDefinitionFirstPage)->Unit(benchmark::kMillisecond);

void BM_OpenDefinitionAllPages(benchmark::State& state) {
  const TDefinitionData& d = Definition();
  for (auto _ : state) {
    OXNFormDefinition def;
    def.LoadDefinition(std::make_unique<TMemoryStream>(d.File));
    def.DecompressAllPageImages();
    benchmark::DoNotOptimize(def.GetPage(11).FormImageBytes().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.Images.size()));
  state.counters["stored"] = static_cast<double>(d.File.size());
}
BENCHMARK(BM_OpenDefinitionAllPages)->Unit(benchmark::kMillisecond);

// The peer: `xz -d` of the same image bytes.
void BM_XzDecodeSameImages(benchmark::State& state) {
  const TDefinitionData& d = Definition();
  Bytes out(d.Images.size());
  for (auto _ : state) {
    uint64_t memlimit = UINT64_MAX;
    size_t inPos = 0, outPos = 0;
    if (lzma_stream_buffer_decode(&memlimit, 0, nullptr, d.Xz.data(), &inPos, d.Xz.size(), out.data(), &outPos,
                                  out.size()) != LZMA_OK)
      state.SkipWithError("xz decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.Images.size()));
  state.counters["stored"] = static_cast<double>(d.Xz.size());
}
BENCHMARK(BM_XzDecodeSameImages)->Unit(benchmark::kMillisecond);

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

void BM_FilledFormCompressedRoundTrip(benchmark::State& state) {
  TFilledForm& f = Filled();
  auto target = f.NewForm();
  for (auto _ : state) {
    TMemoryStream packed;
    f.Form->SaveReport(packed, true, true);
    packed.SetPosition(0);
    TZDecompressionStream z(packed);
    TMemoryStream plain;
    uint8_t buf[65536];
    for (size_t n; (n = z.Read(buf, sizeof buf)) > 0;) plain.WriteBuffer(buf, n);
    plain.SetPosition(0);
    target->LoadReport(plain, true);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.Plain.size()));
}
BENCHMARK(BM_FilledFormCompressedRoundTrip)->Unit(benchmark::kMillisecond);

// The peer: zlib level 9 compressing and inflating the same stream bytes alone.
void BM_ZlibLevel9SameBytes(benchmark::State& state) {
  const Bytes& plain = Filled().Plain;
  Bytes packed(compressBound(plain.size())), back(plain.size());
  for (auto _ : state) {
    uLongf packedLen = packed.size(), backLen = back.size();
    compress2(packed.data(), &packedLen, plain.data(), plain.size(), 9);
    uncompress(back.data(), &backLen, packed.data(), packedLen);
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
}
BENCHMARK(BM_ZlibLevel9SameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
