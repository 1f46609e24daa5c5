// Node packets: packing and unpacking 100,000 typical nodes (a record with a key and eleven fields of mixed
// types under one- to three-character storage keys) against a plain memcpy of the same bytes, and the
// whole wire path (pack and deflate, inflate and unpack) against zlib alone (ZCompress / ZDecompress of the
// same bytes), in pairs (bench/Paired.h). Throughput is the packet's plain bytes per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/Paired.h"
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

// The unpacked sum of a packet's bytes (a whole packet, or a header and its deflated body).
int64_t UnpackedSum(const std::vector<uint8_t>& bytes) {
  TDataPacket packet;
  packet.SetData(bytes.data(), bytes.size());
  return Unpack(packet);
}

// Packing the nodes against copying the packed bytes; the bytes are compared.
void BM_Packet_Pack_VsMemcpy(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = PackedBytes();
  TDataPacket packet;  // reused, as a pooled packet is: it keeps its grown buffer
  std::vector<uint8_t> copy(bytes.size());
  bench::RunPaired(state, {"memcpy of the packed bytes", "in memory"},
                   bench::Side(
                       [&] {
                         Pack(packet);
                         benchmark::DoNotOptimize(packet.BufferLen());
                       },
                       [&] { return std::vector<uint8_t>(packet.Data(), packet.Data() + packet.BufferLen()); }),
                   bench::Side(
                       [&] {
                         std::memcpy(copy.data(), bytes.data(), bytes.size());
                         benchmark::DoNotOptimize(copy.data());
                         benchmark::ClobberMemory();
                       },
                       [&] { return copy; }));
  SetBytes(state);
}

// Reading every field of every node against copying the packed bytes; each side's bytes handled are
// compared.
void BM_Packet_Unpack_VsMemcpy(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = PackedBytes();
  TDataPacket packet;
  std::vector<uint8_t> copy(bytes.size());
  int64_t sum = 0;
  bench::RunPaired(state, {"memcpy of the packed bytes", "in memory"},
                   bench::Side(
                       [&] {
                         packet.SetData(bytes.data(), bytes.size());
                         sum = Unpack(packet);
                         benchmark::DoNotOptimize(sum);
                       },
                       [&] { return packet.BufferLen(); }),
                   bench::Side(
                       [&] {
                         std::memcpy(copy.data(), bytes.data(), bytes.size());
                         benchmark::DoNotOptimize(copy.data());
                         benchmark::ClobberMemory();
                       },
                       [&] { return copy.size(); }));
  SetBytes(state);
}

// The wire path's sending half, packing and deflating (crlFast), against zlib alone deflating the packed
// bytes at the same level (1); both outputs must unpack to the same sum.
void BM_Packet_PackAndDeflate_VsZlib(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = PackedBytes();
  TDataPacket packet;
  std::vector<uint8_t> wire, deflated;
  bench::RunPaired(state, {"zlib alone (ZCompress, level 1)", "in memory"},
                   bench::Side(
                       [&] {
                         Pack(packet);
                         const uint8_t* header;
                         std::span<const uint8_t> body;
                         OXN::CompressDataPacket(packet, header, body, crlFast);
                         wire.assign(header, header + kDataPacketHeaderSize);
                         wire.insert(wire.end(), body.begin(), body.end());
                       },
                       [&] { return UnpackedSum(wire); }),
                   bench::Side(
                       [&] {
                         deflated = ZCompress(bytes.data(), bytes.size(), 1);
                         benchmark::DoNotOptimize(deflated.data());
                       },
                       [&] { return UnpackedSum(ZDecompress(deflated.data(), deflated.size(), bytes.size())); }));
  SetBytes(state);
  state.counters["zlib_ratio"] = static_cast<double>(bytes.size()) / static_cast<double>(deflated.size());
}

// The receiving half, inflating and unpacking, against zlib alone inflating the same bytes; ours unpacks to
// the sum of the packed bytes.
void BM_Packet_InflateAndUnpack_VsZlib(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = PackedBytes();
  TDataPacket source;
  source.SetData(bytes.data(), bytes.size());
  const uint8_t* header;
  std::span<const uint8_t> body;
  OXN::CompressDataPacket(source, header, body, crlFast);
  std::vector<uint8_t> wire(header, header + kDataPacketHeaderSize);
  wire.insert(wire.end(), body.begin(), body.end());
  const std::vector<uint8_t> deflated = ZCompress(bytes.data(), bytes.size(), 1);
  const int64_t expected = UnpackedSum(bytes);
  TDataPacket packet;
  int64_t sum = 0;
  std::vector<uint8_t> inflated;
  bench::RunPaired(state, {"zlib alone (ZDecompress)", "in memory"},
                   bench::Side(
                       [&] {
                         packet.SetData(wire.data(), wire.size());
                         sum = Unpack(packet);
                         benchmark::DoNotOptimize(sum);
                       },
                       [&] { return sum; }),
                   bench::Side(
                       [&] {
                         inflated = ZDecompress(deflated.data(), deflated.size(), bytes.size());
                         benchmark::DoNotOptimize(inflated.data());
                       },
                       [&] { return inflated == bytes ? expected : -1; }));
  SetBytes(state);
}

BENCHMARK(BM_Packet_Pack_VsMemcpy)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Packet_Unpack_VsMemcpy)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Packet_PackAndDeflate_VsZlib)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Packet_InflateAndUnpack_VsZlib)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
