// Foundation hot paths beside their standard peers: the code page 1250 codec against glibc's iconv,
// and the program's number formatting against snprintf.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <string>

#include "core/Formats.h"
#include "core/Text.h"

namespace {

const std::string& SampleText() {
  static const std::string text = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "Zażółć gęślą jaźń, Kowalski Jan, ul. Długa 12/3, 00-950 Warszawa. ";
    return s;
  }();
  return text;
}

void BM_Utf8ToAnsi(benchmark::State& state) {
  const std::string& text = SampleText();
  for (auto _ : state) benchmark::DoNotOptimize(kv::Utf8ToAnsi(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Utf8ToAnsi);

void BM_IconvUtf8ToCp1250(benchmark::State& state) {
  const std::string& text = SampleText();
  iconv_t cd = iconv_open("CP1250//TRANSLIT", "UTF-8");
  std::string out(text.size(), '\0');
  for (auto _ : state) {
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size(), outLeft = out.size();
    char* o = out.data();
    iconv(cd, &in, &inLeft, &o, &outLeft);
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_IconvUtf8ToCp1250);

void BM_AnsiToUtf8(benchmark::State& state) {
  const std::string ansi = kv::Utf8ToAnsi(SampleText());
  for (auto _ : state) benchmark::DoNotOptimize(kv::AnsiToUtf8(ansi));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(ansi.size()));
}
BENCHMARK(BM_AnsiToUtf8);

void BM_FormatFloatAmount(benchmark::State& state) {
  double v = 1234567.891;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kv::FormatFloat("###,###,###,##0.00", v));
    v += 0.01;
  }
}
BENCHMARK(BM_FormatFloatAmount);

void BM_SnprintfAmount(benchmark::State& state) {
  double v = 1234567.891;
  char buf[64];
  for (auto _ : state) {
    std::snprintf(buf, sizeof buf, "%.2f", v);
    benchmark::DoNotOptimize(std::string(buf));
    v += 0.01;
  }
}
BENCHMARK(BM_SnprintfAmount);

}  // namespace
