// Property access through the object model beside direct member access: reads and writes by index and
// by name, in pairs (bench/Paired.h), each turn 100,000 accesses. The node sets, indexes and filters read
// fields by index in their inner loops.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/Paired.h"
#include "engine/OXNClassInfo.h"
#include "engine/OXNObject.h"

namespace kv {
namespace {

class TBenchNode : public OXNObject {
  OXN_CLASS(TBenchNode, OXNObject)

 public:
  int32_t FLiczba = 0;
  double FKwota = 0;
  std::string FNazwa = "Kowalski";
  static void DeclareProperties(OXNProperties<TBenchNode>& p) {
    p.Member("Liczba", &TBenchNode::FLiczba).Alias("L");
    p.Member("Kwota", &TBenchNode::FKwota);
    p.Member("Nazwa", &TBenchNode::FNazwa);
  }
};

struct Registries {
  // Types is declared before Classes, so it is already constructed when Classes is built from it;
  // swapping the two declarations would hand Classes an unconstructed object.
  Registries() : Classes(Types) {
    // The base class is registered first, then the node class the benchmarks create.
    Classes.Add(OXNObject::StaticClass(), 1);
    Classes.Add(TBenchNode::StaticClass(), 9001);
  }
  OXNTypes Types;
  OXNClassInfos Classes;
  // The two installs are initialised after Types and Classes but before the constructor body runs,
  // and they are destroyed first, in reverse order of declaration, while the registries still
  // exist.
  TScopedInstall<OXNTypes*> TypesInstall = InstallOXNTypes(&Types);
  TScopedInstall<OXNClassInfos*> ClassesInstall = InstallOXNClassInfos(&Classes);
};
Registries& Engine() {
  // A function-local static is built once, on the first call, so every benchmark shares one set of
  // registries.
  static Registries r;
  return r;
}

// Each turn makes this many accesses on one node; the figures are per turn.
constexpr int kAccesses = 100000;

const bench::TPairInfo kDirect{"direct member access", "in memory"};

// Reads through the object model (Read) against reads of the member (Direct), each summed over a turn; the
// sums are compared.
template <class TSum, class TRead, class TDirect>
void ReadPaired(benchmark::State& state, TRead read, TDirect direct) {
  // Called only for its side effect, so the classes are registered before any node is made.
  Engine();
  auto ours = std::make_unique<TBenchNode>(), peer = std::make_unique<TBenchNode>();
  // Both nodes hold the same values, so the two sums of a turn match: 7 × 100,000 = 700,000, and
  // 0.25 × 100,000 = 25,000 exactly in binary.
  ours->FLiczba = peer->FLiczba = 7;
  ours->FKwota = peer->FKwota = 0.25;
  // The volatile pointers are reloaded on every access, so the compiler cannot hoist the read out
  // of the loop or fold the sum into one multiplication.
  OXNObject* volatile object = ours.get();
  TBenchNode* volatile member = peer.get();
  TSum oursSum = 0, peerSum = 0;
  bench::RunPaired(state, kDirect,
                   bench::Side(
                       [&] {
                         // Reset each turn, so the compared value is one turn's sum, not a total
                         // across turns.
                         oursSum = 0;
                         for (int i = 0; i < kAccesses; ++i) {
                           oursSum += read(*object);
                           benchmark::DoNotOptimize(oursSum);
                         }
                       },
                       [&] { return oursSum; }),
                   bench::Side(
                       [&] {
                         peerSum = 0;
                         for (int i = 0; i < kAccesses; ++i) {
                           peerSum += direct(*member);
                           benchmark::DoNotOptimize(peerSum);
                         }
                       },
                       [&] { return peerSum; }));
  // With 15 iterations this reports 1,500,000 items per side.
  state.SetItemsProcessed(state.iterations() * kAccesses);
}

void BM_ReadIntegerByIndex_VsDirect(benchmark::State& state) {
  // The by-index sums equal the direct sums only while index 0 is FLiczba (and index 1 FKwota
  // below), the order in which DeclareProperties declares them.
  ReadPaired<int64_t>(state, [](OXNObject& o) { return o.GetInteger(0); }, [](TBenchNode& n) { return n.FLiczba; });
}
// With UseManualTime the library uses the times the code reports through SetIterationTime, not the
// wall time of the loop.
BENCHMARK(BM_ReadIntegerByIndex_VsDirect)->Iterations(15)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ReadDoubleByIndex_VsDirect(benchmark::State& state) {
  ReadPaired<double>(state, [](OXNObject& o) { return o.GetDouble(1); }, [](TBenchNode& n) { return n.FKwota; });
}
BENCHMARK(BM_ReadDoubleByIndex_VsDirect)->Iterations(15)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ReadIntegerByName_VsDirect(benchmark::State& state) {
  ReadPaired<int64_t>(state, [](OXNObject& o) { return o.GetInteger("Liczba"); },
                      [](TBenchNode& n) { return n.FLiczba; });
}
BENCHMARK(BM_ReadIntegerByName_VsDirect)->Iterations(15)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Writes of 1, 2, 3 ... through the object model (Write) against writes of the member; the last value
// written is compared.
template <class TWrite>
void WritePaired(benchmark::State& state, TWrite write) {
  Engine();
  auto ours = std::make_unique<TBenchNode>(), peer = std::make_unique<TBenchNode>();
  OXNObject* volatile object = ours.get();
  TBenchNode* volatile member = peer.get();
  bench::RunPaired(state, kDirect,
                   bench::Side(
                       [&] {
                         // Counting from 1 leaves 100,000 as the last write, which differs from
                         // the initial 0, so a side that wrote nothing would not match.
                         for (int32_t i = 1; i <= kAccesses; ++i) {
                           write(*object, i);
                           // ClobberMemory makes every store happen, so the loop is not collapsed
                           // into a single final write.
                           benchmark::ClobberMemory();
                         }
                       },
                       [&] { return ours->FLiczba; }),
                   bench::Side(
                       [&] {
                         for (int32_t i = 1; i <= kAccesses; ++i) {
                           member->FLiczba = i;
                           benchmark::ClobberMemory();
                         }
                       },
                       [&] { return peer->FLiczba; }));
  state.SetItemsProcessed(state.iterations() * kAccesses);
}

void BM_WriteIntegerByIndex_VsDirect(benchmark::State& state) {
  WritePaired(state, [](OXNObject& o, int32_t v) { o.SetInteger(0, v); });
}
BENCHMARK(BM_WriteIntegerByIndex_VsDirect)->Iterations(15)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_WriteIntegerByName_VsDirect(benchmark::State& state) {
  WritePaired(state, [](OXNObject& o, int32_t v) { o.SetInteger("Liczba", v); });
}
BENCHMARK(BM_WriteIntegerByName_VsDirect)->Iterations(15)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kv
