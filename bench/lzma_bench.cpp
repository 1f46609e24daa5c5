// The LZMA block container's encode and decode speed (plain MB/s) beside raw liblzma LZMA1 at the same
// settings (level 2: 2 MiB dictionary, 32 fast bytes, BT4, normal mode) and beside `xz -2` (liblzma's
// preset 2 in the .xz format), on the same data in the same run. Sizes: a small BLOB, one chunk, and a
// form-definition-sized body. The "stored" counter is the compressed size in bytes.
#include <benchmark/benchmark.h>
#include <lzma.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Streams.h"
#include "engine/VXLZMA.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Bookkeeping-like records: words, amounts, dates and a random 16-byte id each, so the data compresses
// about as well as node packets and form definitions do.
const Bytes& Data(size_t size) {
  static std::map<size_t, Bytes> cache;
  if (auto it = cache.find(size); it != cache.end()) return it->second;
  static const char* const kWords[] = {"Faktura VAT ", "Kontrahent ", "Nazwisko ", "Przychód ", "Koszt ",
                                       "Podatek należny ", "Zaliczka ", "KPiR ", "Uwagi: brak ", "NIP "};
  std::mt19937 gen(2024);
  Bytes b;
  b.reserve(size + 256);
  while (b.size() < size) {
    for (int i = 0; i < 4; ++i) {
      const char* w = kWords[gen() % 10];
      b.insert(b.end(), w, w + std::strlen(w));
    }
    const std::string amount = std::to_string(gen() % 100000) + "," + std::to_string(10 + gen() % 90) + " 2024-" +
                               std::to_string(1 + gen() % 12) + "-" + std::to_string(1 + gen() % 28) + ";";
    b.insert(b.end(), amount.begin(), amount.end());
    for (int i = 0; i < 16; ++i) b.push_back(static_cast<uint8_t>(gen()));
  }
  b.resize(size);
  return cache.emplace(size, std::move(b)).first->second;
}

lzma_options_lzma Level2Options() {
  lzma_options_lzma o;
  std::memset(&o, 0, sizeof o);
  lzma_lzma_preset(&o, 2);
  o.dict_size = 2u << 20;
  o.nice_len = 32;
  o.mf = LZMA_MF_BT4;
  o.mode = LZMA_MODE_NORMAL;
  o.lc = 3;
  o.lp = 0;
  o.pb = 2;
  o.depth = 0;
  return o;
}

Bytes ContainerEncode(const Bytes& data) {
  kv::TMemoryStream out;
  kv::TLZMABlockWriter writer(out);
  writer.Write(data.data(), data.size());
  writer.Finish();
  return out.TakeBytes();
}

// Raw LZMA1 without end marker, the coded data of the container without its chunk CRCs and header.
size_t RawEncode(const Bytes& data, Bytes& out) {
  lzma_options_lzma o = Level2Options();
  o.ext_flags = 0;
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &o}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&s, filters) != LZMA_OK) throw std::runtime_error("lzma_raw_encoder");
  s.next_in = data.data();
  s.avail_in = data.size();
  s.next_out = out.data();
  s.avail_out = out.size();
  const lzma_ret ret = lzma_code(&s, LZMA_FINISH);
  const size_t n = s.total_out;
  lzma_end(&s);
  if (ret != LZMA_STREAM_END) throw std::runtime_error("raw encode");
  return n;
}

void RawDecode(const uint8_t* coded, size_t size, Bytes& out) {
  lzma_options_lzma o = Level2Options();
  o.ext_flags = 0;
  lzma_set_ext_size(o, out.size());
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &o}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&s, filters) != LZMA_OK) throw std::runtime_error("lzma_raw_decoder");
  s.next_in = coded;
  s.avail_in = size;
  s.next_out = out.data();
  s.avail_out = out.size();
  const lzma_ret ret = lzma_code(&s, LZMA_RUN);
  lzma_end(&s);
  if (ret != LZMA_STREAM_END) throw std::runtime_error("raw decode");
}

size_t XzEncode(const Bytes& data, Bytes& out) {
  size_t pos = 0;
  if (lzma_easy_buffer_encode(2, LZMA_CHECK_CRC64, nullptr, data.data(), data.size(), out.data(), &pos, out.size()) !=
      LZMA_OK)
    throw std::runtime_error("xz encode");
  return pos;
}

void Report(benchmark::State& state, size_t plain, size_t stored) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(plain));
  state.counters["stored"] = static_cast<double>(stored);
}

void BM_ContainerEncode(benchmark::State& state) {
  const Bytes& data = Data(static_cast<size_t>(state.range(0)));
  size_t stored = 0;
  for (auto _ : state) {
    Bytes block = ContainerEncode(data);
    stored = block.size();
    benchmark::DoNotOptimize(block.data());
  }
  Report(state, data.size(), stored);
}

void BM_RawLZMA1Encode(benchmark::State& state) {
  const Bytes& data = Data(static_cast<size_t>(state.range(0)));
  Bytes out(data.size() + data.size() / 16 + 4096);
  size_t stored = 0;
  for (auto _ : state) {
    stored = RawEncode(data, out);
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, data.size(), stored);
}

void BM_Xz2Encode(benchmark::State& state) {
  const Bytes& data = Data(static_cast<size_t>(state.range(0)));
  Bytes out(lzma_stream_buffer_bound(data.size()));
  size_t stored = 0;
  for (auto _ : state) {
    stored = XzEncode(data, out);
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, data.size(), stored);
}

void BM_ContainerDecode(benchmark::State& state) {
  const Bytes& data = Data(static_cast<size_t>(state.range(0)));
  const Bytes block = ContainerEncode(data);
  kv::TMemoryStream in(block);
  Bytes out(data.size());
  for (auto _ : state) {
    in.SetPosition(0);
    kv::TLZMABlockReader reader(in);
    reader.Read(out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  if (out != data) state.SkipWithError("container round trip differs");
  Report(state, data.size(), block.size());
}

void BM_RawLZMA1Decode(benchmark::State& state) {
  const Bytes& data = Data(static_cast<size_t>(state.range(0)));
  Bytes coded(data.size() + data.size() / 16 + 4096);
  coded.resize(RawEncode(data, coded));
  Bytes out(data.size());
  for (auto _ : state) {
    RawDecode(coded.data(), coded.size(), out);
    benchmark::DoNotOptimize(out.data());
  }
  if (out != data) state.SkipWithError("raw round trip differs");
  Report(state, data.size(), coded.size());
}

void BM_Xz2Decode(benchmark::State& state) {
  const Bytes& data = Data(static_cast<size_t>(state.range(0)));
  Bytes coded(lzma_stream_buffer_bound(data.size()));
  coded.resize(XzEncode(data, coded));
  Bytes out(data.size());
  for (auto _ : state) {
    uint64_t memlimit = UINT64_MAX;
    size_t inPos = 0, outPos = 0;
    if (lzma_stream_buffer_decode(&memlimit, 0, nullptr, coded.data(), &inPos, coded.size(), out.data(), &outPos,
                                  out.size()) != LZMA_OK)
      state.SkipWithError("xz decode");
    benchmark::DoNotOptimize(out.data());
  }
  if (out != data) state.SkipWithError("xz round trip differs");
  Report(state, data.size(), coded.size());
}

#define LZMA_SIZES ->Arg(4 << 10)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_ContainerEncode) LZMA_SIZES;
BENCHMARK(BM_RawLZMA1Encode) LZMA_SIZES;
BENCHMARK(BM_Xz2Encode) LZMA_SIZES;
BENCHMARK(BM_ContainerDecode) LZMA_SIZES;
BENCHMARK(BM_RawLZMA1Decode) LZMA_SIZES;
BENCHMARK(BM_Xz2Decode) LZMA_SIZES;

}  // namespace
