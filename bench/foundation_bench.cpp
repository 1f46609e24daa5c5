// Foundation hot paths beside their standard peers, in pairs (bench/Paired.h): the code page 1250 codec
// against glibc's iconv both ways (the converted bytes compared), and the program's number formatting
// against snprintf (the digits of the last amount compared; the separators differ by design).
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <string>

#include "bench/Paired.h"
#include "core/Formats.h"
#include "core/Text.h"

namespace {

using kv::bench::RunPaired;
using kv::bench::Side;

const std::string& SampleText() {
  static const std::string text = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "Zażółć gęślą jaźń, Kowalski Jan, ul. Długa 12/3, 00-950 Warszawa. ";
    return s;
  }();
  return text;
}

// Text converted through iconv from one encoding to another.
class TIconv {
 public:
  TIconv(const char* to, const char* from) : FCd(iconv_open(to, from)) {}
  ~TIconv() { iconv_close(FCd); }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;
  // Converts Text into the output buffer (sized for it) and keeps the written part.
  void Convert(const std::string& text) {
    FOut.resize(text.size() * 2);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size(), outLeft = FOut.size();
    char* o = FOut.data();
    iconv(FCd, &in, &inLeft, &o, &outLeft);
    FOut.resize(FOut.size() - outLeft);
    benchmark::DoNotOptimize(FOut.data());
  }
  const std::string& Out() const { return FOut; }

 private:
  iconv_t FCd;
  std::string FOut;
};

void Convert(benchmark::State& state, const std::string& text, std::string (*ours)(std::string_view), const char* to,
             const char* from) {
  std::string mine;
  TIconv iconv(to, from);
  RunPaired(state, {"glibc iconv", "in memory", 20},
            Side([&] { benchmark::DoNotOptimize(mine = ours(text)); }, [&] { return mine; }),
            Side([&] { iconv.Convert(text); }, [&] { return iconv.Out(); }));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_Utf8ToAnsi_VsIconv(benchmark::State& state) {
  Convert(state, SampleText(), kv::Utf8ToAnsi, "CP1250//TRANSLIT", "UTF-8");
}
BENCHMARK(BM_Utf8ToAnsi_VsIconv)->Iterations(25)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_AnsiToUtf8_VsIconv(benchmark::State& state) {
  Convert(state, kv::Utf8ToAnsi(SampleText()), kv::AnsiToUtf8, "UTF-8", "CP1250");
}
BENCHMARK(BM_AnsiToUtf8_VsIconv)->Iterations(25)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The digits of a formatted amount, without separators.
std::string Digits(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  return digits;
}

// An amount with thousands separators and two decimals, against snprintf's "%.2f"; each side formats the
// same run of amounts.
void BM_FormatFloatAmount_VsSnprintf(benchmark::State& state) {
  double ours = 1234567.891, peer = 1234567.891;
  std::string oursText, peerText;
  RunPaired(state, {"snprintf", "in memory", 1000},
            Side(
                [&] {
                  oursText = kv::FormatFloat("###,###,###,##0.00", ours);
                  benchmark::DoNotOptimize(oursText.data());
                  ours += 0.01;
                },
                [&] { return Digits(oursText); }),
            Side(
                [&] {
                  char buf[64];
                  std::snprintf(buf, sizeof buf, "%.2f", peer);
                  peerText = buf;
                  benchmark::DoNotOptimize(peerText.data());
                  peer += 0.01;
                },
                [&] { return Digits(peerText); }));
}
BENCHMARK(BM_FormatFloatAmount_VsSnprintf)->Iterations(25)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
