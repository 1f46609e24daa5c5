// ID collections against the standard hashed set: one million random GUIDs added to and looked up in a
// bucket-mode TGUIDCollection (65,536 buckets as a large index would use, 1,024 as the engine's server
// collections use) and in std::unordered_set<TGUID>, the two taking turns in pairs (bench/Paired.h).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <shared_mutex>
#include <unordered_set>
#include <vector>

#include "bench/Paired.h"
#include "engine/GUIDCollection.h"

namespace {

using kv::TGUID;

constexpr size_t kItems = 1000000;

const std::vector<TGUID>& Ids(unsigned seed) {
  static std::vector<TGUID> present, absent;
  std::vector<TGUID>& out = seed == 1 ? present : absent;
  if (out.empty()) {
    std::mt19937_64 rng(seed);
    out.resize(kItems);
    for (TGUID& g : out) {
      const uint64_t words[2] = {rng(), rng()};
      g = TGUID::FromBytes(reinterpret_cast<const uint8_t*>(words));
    }
  }
  return out;
}

// The present GUIDs in another order: looked up in insertion order, the standard set would walk its nodes
// in allocation order, which no real caller does.
const std::vector<TGUID>& Shuffled() {
  static std::vector<TGUID> out;
  if (out.empty()) {
    out = Ids(1);
    std::shuffle(out.begin(), out.end(), std::mt19937_64(3));
  }
  return out;
}

const kv::bench::TPairInfo kStandardSet{"std::unordered_set<TGUID>", "in memory"};

// Args: bits per bucket, initial items per bucket. The counts after the adds are compared.
void BM_GUIDCollection_Add_VsUnorderedSet(benchmark::State& state) {
  const auto& ids = Ids(1);
  size_t ours = 0, peer = 0;
  kv::bench::RunPaired(state, kStandardSet,
                       kv::bench::Side(
                           [&] {
                             kv::TGUIDCollection c(true, false, static_cast<uint16_t>(state.range(1)),
                                                   static_cast<uint8_t>(state.range(0)));
                             for (const TGUID& g : ids) c.Add(g);
                             ours = static_cast<size_t>(c.Count());
                           },
                           [&] { return ours; }),
                       kv::bench::Side(
                           [&] {
                             std::unordered_set<TGUID> s;
                             for (const TGUID& g : ids) s.insert(g);
                             peer = s.size();
                           },
                           [&] { return peer; }));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kItems));
}

// Looks up every present GUID, then as many absent ones; the hits are compared.
void BM_GUIDCollection_Exists_VsUnorderedSet(benchmark::State& state) {
  const auto& ids = Ids(1);
  const auto& absent = Ids(2);
  const auto& lookups = Shuffled();
  kv::TGUIDCollection c(true, false, static_cast<uint16_t>(state.range(1)), static_cast<uint8_t>(state.range(0)));
  for (const TGUID& g : ids) c.Add(g);
  std::unordered_set<TGUID> s(ids.begin(), ids.end());
  size_t ours = 0, peer = 0;
  kv::bench::RunPaired(state, kStandardSet,
                       kv::bench::Side(
                           [&] {
                             ours = 0;
                             for (const TGUID& g : lookups) ours += c.Exists(g);
                             for (const TGUID& g : absent) ours += c.Exists(g);
                             benchmark::DoNotOptimize(ours);
                           },
                           [&] { return ours; }),
                       kv::bench::Side(
                           [&] {
                             peer = 0;
                             for (const TGUID& g : lookups) peer += s.count(g);
                             for (const TGUID& g : absent) peer += s.count(g);
                             benchmark::DoNotOptimize(peer);
                           },
                           [&] { return peer; }));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kItems * 2));
}

// The server's per-client collection: thread-safe, so every look-up takes the read lock; its peer is the
// standard set behind std::shared_mutex. The hits are compared.
void BM_GUIDCollection_ExistsThreadSafe_VsSharedMutex(benchmark::State& state) {
  const auto& ids = Ids(1);
  const auto& lookups = Shuffled();
  kv::TGUIDCollection c(true, true, 16, 16);
  for (const TGUID& g : ids) c.Add(g);
  std::unordered_set<TGUID> s(ids.begin(), ids.end());
  std::shared_mutex lock;
  size_t ours = 0, peer = 0;
  kv::bench::RunPaired(state, {"std::unordered_set<TGUID> behind std::shared_mutex", "in memory"},
                       kv::bench::Side(
                           [&] {
                             ours = 0;
                             for (const TGUID& g : lookups) ours += c.Exists(g);
                             benchmark::DoNotOptimize(ours);
                           },
                           [&] { return ours; }),
                       kv::bench::Side(
                           [&] {
                             peer = 0;
                             for (const TGUID& g : lookups) {
                               std::shared_lock<std::shared_mutex> read(lock);
                               peer += s.count(g);
                             }
                             benchmark::DoNotOptimize(peer);
                           },
                           [&] { return peer; }));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kItems));
}

BENCHMARK(BM_GUIDCollection_Add_VsUnorderedSet)
    ->Args({16, 16})
    ->Args({10, 10})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GUIDCollection_Exists_VsUnorderedSet)
    ->Args({16, 16})
    ->Args({10, 10})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GUIDCollection_ExistsThreadSafe_VsSharedMutex)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
