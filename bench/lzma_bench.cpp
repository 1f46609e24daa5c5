// The LZMA block container's encode and decode speed (plain MB/s) beside raw liblzma LZMA1 at the same
// settings (level 2: 2 MiB dictionary, 32 fast bytes, BT4, normal mode) and beside `xz -2` (liblzma's
// preset 2 in the .xz format), on the same data, in pairs (bench/Paired.h); each side's output (decoded back,
// for the encoders) is compared. Sizes: a small BLOB, one chunk, and a form-definition-sized body. The
// "stored" and "peer_stored" counters are the compressed sizes in bytes.
#include <benchmark/benchmark.h>
#include <lzma.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchXz.h"
#include "bench/Paired.h"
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

Bytes ContainerDecode(const Bytes& block, size_t size) {
  kv::TMemoryStream in(block);
  Bytes out(size);
  kv::TLZMABlockReader reader(in);
  reader.Read(out.data(), out.size());
  return out;
}

using kv::bench::XzDecode;

// One peer of the container: its encoder and decoder on the benchmark's data.
struct TPeerCodec {
  const char* Name;
  size_t (*Encode)(const Bytes& data, Bytes& out);
  Bytes (*Decode)(const Bytes& coded, size_t size);
  size_t (*Bound)(size_t size);
};

size_t RawBound(size_t size) { return size + size / 16 + 4096; }
Bytes RawDecodeBytes(const Bytes& coded, size_t size) {
  Bytes out(size);
  RawDecode(coded.data(), coded.size(), out);
  return out;
}
size_t XzBound(size_t size) { return lzma_stream_buffer_bound(size); }

const TPeerCodec kRawLZMA1{"raw liblzma LZMA1, the same settings", RawEncode, RawDecodeBytes, RawBound};
const TPeerCodec kXz2{"xz -2 (liblzma preset 2, .xz format)", XzEncode, XzDecode, XzBound};

// Several runs a turn for the small sizes (a few microseconds each).
kv::bench::TPairInfo Info(const TPeerCodec& peer, size_t size) {
  return {peer.Name, "in memory", size <= (64 << 10) ? 20 : 1};
}

// Encoding against the peer's encoder; each side's output decoded back by its own decoder is compared.
void EncodeVs(benchmark::State& state, const TPeerCodec& peer) {
  const Bytes& data = Data(static_cast<size_t>(state.range(0)));
  Bytes block, coded(peer.Bound(data.size()));
  size_t stored = 0;
  kv::bench::RunPaired(state, Info(peer, data.size()),
                       kv::bench::Side(
                           [&] {
                             block = ContainerEncode(data);
                             benchmark::DoNotOptimize(block.data());
                           },
                           [&] { return ContainerDecode(block, data.size()); }),
                       kv::bench::Side(
                           [&] {
                             stored = peer.Encode(data, coded);
                             benchmark::DoNotOptimize(coded.data());
                           },
                           [&] {
                             const Bytes written(coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(stored));
                             return peer.Decode(written, data.size());
                           }));
  Report(state, data.size(), block.size());
  state.counters["peer_stored"] = static_cast<double>(stored);
}

// Decoding against the peer's decoder, each of its own encoding of the same data; the outputs are compared.
void DecodeVs(benchmark::State& state, const TPeerCodec& peer) {
  const Bytes& data = Data(static_cast<size_t>(state.range(0)));
  const Bytes block = ContainerEncode(data);
  Bytes coded(peer.Bound(data.size()));
  coded.resize(peer.Encode(data, coded));
  Bytes ours, theirs;
  kv::bench::RunPaired(state, Info(peer, data.size()),
                       kv::bench::Side([&] { ours = ContainerDecode(block, data.size()); }, [&] { return ours; }),
                       kv::bench::Side([&] { theirs = peer.Decode(coded, data.size()); }, [&] { return theirs; }));
  if (ours != data) state.SkipWithError("container round trip differs");
  Report(state, data.size(), block.size());
  state.counters["peer_stored"] = static_cast<double>(coded.size());
}

void BM_ContainerEncode_VsRawLZMA1(benchmark::State& state) { EncodeVs(state, kRawLZMA1); }
void BM_ContainerEncode_VsXz2(benchmark::State& state) { EncodeVs(state, kXz2); }
void BM_ContainerDecode_VsRawLZMA1(benchmark::State& state) { DecodeVs(state, kRawLZMA1); }
void BM_ContainerDecode_VsXz2(benchmark::State& state) { DecodeVs(state, kXz2); }

#define LZMA_SIZES \
  ->Arg(4 << 10)->Arg(64 << 10)->Arg(4 << 20)->Iterations(9)->UseManualTime()->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_ContainerEncode_VsRawLZMA1) LZMA_SIZES;
BENCHMARK(BM_ContainerEncode_VsXz2) LZMA_SIZES;
BENCHMARK(BM_ContainerDecode_VsRawLZMA1) LZMA_SIZES;
BENCHMARK(BM_ContainerDecode_VsXz2) LZMA_SIZES;

}  // namespace
