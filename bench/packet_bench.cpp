// Node packets: packing and unpacking 100,000 typical nodes (a record with a key and eleven fields of mixed
// types under one- to three-character storage keys), side by side with a plain memcpy of the same bytes
// and with zlib alone (ZCompress / ZDecompress of the same bytes), and the whole wire path (pack and
// deflate, inflate and unpack). Throughput is the packet's plain bytes per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/Streams.h"
#include "engine/DataPacket.h"

namespace {

using namespace kv;

constexpr int kNodes = 100000;

struct TTypicalNode {
  TGUID ID, Parent, Ref;
  std::string Key, Name, Note;
  int32_t Number;
  Currency Amount;
  double Date, Rate;
  bool Flag;
  uint16_t Status, Kind;
  int64_t Big;
};

const std::vector<TTypicalNode>& Nodes() {
  static std::vector<TTypicalNode> nodes;
  if (nodes.empty()) {
    std::mt19937_64 rng(11);
    auto guid = [&] {
      const uint64_t words[2] = {rng(), rng()};
      return TGUID::FromBytes(reinterpret_cast<const uint8_t*>(words));
    };
    static const char* kNames[] = {"Usługi księgowe", "Zakup paliwa", "Materiały biurowe", "Czynsz za lokal"};
    nodes.resize(kNodes);
    const TGUID parent = guid();
    for (int i = 0; i < kNodes; ++i) {
      TTypicalNode& n = nodes[static_cast<size_t>(i)];
      n.ID = guid();
      n.Parent = parent;
      n.Ref = guid();
      n.Key = "FV " + std::to_string(i + 1) + "/2024";
      n.Name = kNames[rng() % 4];
      n.Note = "Płatność przelewem, termin " + std::to_string(7 + rng() % 60) + " dni";
      n.Number = static_cast<int32_t>(rng() % 100000);
      n.Amount = Currency::FromScaled(static_cast<int64_t>(rng() % 100000000));
      n.Date = 45000 + static_cast<double>(rng() % 365);
      n.Rate = 0.23;
      n.Flag = rng() & 1;
      n.Status = static_cast<uint16_t>(rng() % 5);
      n.Kind = static_cast<uint16_t>(rng() % 3);
      n.Big = static_cast<int64_t>(rng());
    }
  }
  return nodes;
}

void Pack(TDataPacket& packet) {
  packet.Clear();
  for (const TTypicalNode& n : Nodes()) {
    packet.BeginNode(n.ID, n.Key);
    OXNNodeHeader* header = packet.GetCurrentNode();
    header->Parent = n.Parent;
    header->ClassID = 2101;
    header->DateTimeCreated = n.Date;
    header->DateTimeLastModified = n.Date;
    header->Version = 1;
    packet.WriteInteger("L", n.Number);
    packet.WriteAnsiString("N", n.Name);
    packet.WriteCurrency("K", n.Amount);
    packet.WriteDate("D", n.Date);
    packet.WriteBoolean("F", n.Flag);
    packet.WriteNodeRef("R", n.Ref);
    packet.WriteDouble("St", n.Rate);
    packet.WriteWord("S", n.Status);
    packet.WriteEnum("Rd", n.Kind);
    packet.WriteInt64("Big", n.Big);
    packet.WriteAnsiString("Op", n.Note);
    packet.EndNode();
  }
}

// Opens every record and reads every field by name, as loading nodes does.
int64_t Unpack(TDataPacket& packet) {
  int64_t sum = 0;
  bool f;
  for (const TGUID* id = packet.OpenFirstNode(); id; id = packet.OpenNextNode()) {
    sum += packet.OpenedNodeKey().size();
    sum += packet.ReadInteger("L", f);
    sum += packet.ReadAnsiString("N", f).size();
    sum += packet.ReadCurrency("K", f).Value;
    sum += static_cast<int64_t>(packet.ReadDate("D", f));
    sum += packet.ReadBoolean("F", f);
    sum += packet.ReadNodeRef("R", f).D1;
    sum += static_cast<int64_t>(packet.ReadDouble("St", f));
    sum += packet.ReadWord("S", f);
    sum += packet.ReadEnum("Rd", f);
    sum += packet.ReadInt64("Big", f);
    sum += packet.ReadAnsiString("Op", f).size();
  }
  return sum;
}

const std::vector<uint8_t>& PackedBytes() {
  static std::vector<uint8_t> bytes;
  if (bytes.empty()) {
    TDataPacket packet;
    Pack(packet);
    const uint8_t* data = packet.Data();
    bytes.assign(data, data + packet.BufferLen());
  }
  return bytes;
}

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PackedBytes().size()));
  state.counters["packet_MB"] = static_cast<double>(PackedBytes().size()) / 1e6;
}

void BM_Packet_Pack(benchmark::State& state) {
  TDataPacket packet;  // reused, as a pooled packet is: it keeps its grown buffer
  for (auto _ : state) {
    Pack(packet);
    benchmark::DoNotOptimize(packet.BufferLen());
  }
  SetBytes(state);
}

void BM_Packet_Unpack(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = PackedBytes();
  TDataPacket packet;
  for (auto _ : state) {
    packet.SetData(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(Unpack(packet));
  }
  SetBytes(state);
}

void BM_Memcpy(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = PackedBytes();
  std::vector<uint8_t> copy(bytes.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state);
}

// Arg: zlib level (1 as crlFast and crlNone deflate, -1 zlib's default as crlNormal).
void BM_Zlib_Compress(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = PackedBytes();
  size_t out = 0;
  for (auto _ : state) {
    out = ZCompress(bytes.data(), bytes.size(), static_cast<int>(state.range(0))).size();
    benchmark::DoNotOptimize(out);
  }
  SetBytes(state);
  state.counters["ratio"] = static_cast<double>(bytes.size()) / static_cast<double>(out);
}

void BM_Zlib_Decompress(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = PackedBytes();
  const std::vector<uint8_t> deflated = ZCompress(bytes.data(), bytes.size(), static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ZDecompress(deflated.data(), deflated.size(), bytes.size()).size());
  SetBytes(state);
}

// The wire path: pack and deflate (crlFast), inflate and unpack.
void BM_Packet_PackAndDeflate(benchmark::State& state) {
  TDataPacket packet;
  for (auto _ : state) {
    Pack(packet);
    const uint8_t* header;
    std::span<const uint8_t> body;
    OXN::CompressDataPacket(packet, header, body, crlFast);
    benchmark::DoNotOptimize(body.size());
  }
  SetBytes(state);
}

void BM_Packet_InflateAndUnpack(benchmark::State& state) {
  TDataPacket source;
  source.SetData(PackedBytes().data(), PackedBytes().size());
  const uint8_t* header;
  std::span<const uint8_t> body;
  OXN::CompressDataPacket(source, header, body, crlFast);
  std::vector<uint8_t> wire(header, header + kDataPacketHeaderSize);
  wire.insert(wire.end(), body.begin(), body.end());
  TDataPacket packet;
  for (auto _ : state) {
    packet.SetData(wire.data(), wire.size());
    benchmark::DoNotOptimize(Unpack(packet));
  }
  SetBytes(state);
}

BENCHMARK(BM_Packet_Pack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Packet_Unpack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib_Compress)->Arg(1)->Arg(-1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib_Decompress)->Arg(1)->Arg(-1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Packet_PackAndDeflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Packet_InflateAndUnpack)->Unit(benchmark::kMillisecond);

}  // namespace
