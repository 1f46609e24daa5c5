// Property access through the object model beside direct member access: reads and writes by index and
// by name. The node sets, indexes and filters read fields by index in their inner loops.
#include <benchmark/benchmark.h>

#include <memory>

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
  Registries() : Classes(Types) {
    Classes.Add(OXNObject::StaticClass(), 1);
    Classes.Add(TBenchNode::StaticClass(), 9001);
  }
  OXNTypes Types;
  OXNClassInfos Classes;
  TScopedInstall<OXNTypes*> TypesInstall = InstallOXNTypes(&Types);
  TScopedInstall<OXNClassInfos*> ClassesInstall = InstallOXNClassInfos(&Classes);
};
Registries& Engine() {
  static Registries r;
  return r;
}

void BM_DirectMemberRead(benchmark::State& state) {
  Engine();
  auto node = std::make_unique<TBenchNode>();
  TBenchNode* volatile p = node.get();
  int64_t sum = 0;
  for (auto _ : state) {
    sum += p->FLiczba;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_DirectMemberRead);

void BM_ReadIntegerByIndex(benchmark::State& state) {
  Engine();
  auto node = std::make_unique<TBenchNode>();
  OXNObject* volatile p = node.get();
  int64_t sum = 0;
  for (auto _ : state) {
    sum += p->GetInteger(0);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ReadIntegerByIndex);

void BM_DirectDoubleRead(benchmark::State& state) {
  Engine();
  auto node = std::make_unique<TBenchNode>();
  TBenchNode* volatile p = node.get();
  double sum = 0;
  for (auto _ : state) {
    sum += p->FKwota;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_DirectDoubleRead);

void BM_ReadDoubleByIndex(benchmark::State& state) {
  Engine();
  auto node = std::make_unique<TBenchNode>();
  OXNObject* volatile p = node.get();
  double sum = 0;
  for (auto _ : state) {
    sum += p->GetDouble(1);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ReadDoubleByIndex);

void BM_ReadIntegerByName(benchmark::State& state) {
  Engine();
  auto node = std::make_unique<TBenchNode>();
  OXNObject* volatile p = node.get();
  int64_t sum = 0;
  for (auto _ : state) {
    sum += p->GetInteger("Liczba");
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ReadIntegerByName);

void BM_DirectMemberWrite(benchmark::State& state) {
  Engine();
  auto node = std::make_unique<TBenchNode>();
  TBenchNode* volatile p = node.get();
  int32_t i = 0;
  for (auto _ : state) {
    p->FLiczba = ++i;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DirectMemberWrite);

void BM_WriteIntegerByIndex(benchmark::State& state) {
  Engine();
  auto node = std::make_unique<TBenchNode>();
  OXNObject* volatile p = node.get();
  int32_t i = 0;
  for (auto _ : state) {
    p->SetInteger(0, ++i);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WriteIntegerByIndex);

void BM_WriteIntegerByName(benchmark::State& state) {
  Engine();
  auto node = std::make_unique<TBenchNode>();
  OXNObject* volatile p = node.get();
  int32_t i = 0;
  for (auto _ : state) {
    p->SetInteger("Liczba", ++i);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WriteIntegerByName);

}  // namespace
}  // namespace kv
