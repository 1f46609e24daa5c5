// ID collections against the standard hashed set: one million random GUIDs added to and looked up in a
// bucket-mode TGUIDCollection (65,536 buckets as a large index would use, 1,024 as the engine's server
// collections use) and in std::unordered_set<TGUID>, in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <shared_mutex>
#include <unordered_set>
#include <vector>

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

// Args: bits per bucket, initial items per bucket.
void BM_GUIDCollection_Add(benchmark::State& state) {
  const auto& ids = Ids(1);
  for (auto _ : state) {
    kv::TGUIDCollection c(true, false, static_cast<uint16_t>(state.range(1)), static_cast<uint8_t>(state.range(0)));
    for (const TGUID& g : ids) c.Add(g);
    benchmark::DoNotOptimize(c.Count());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kItems));
}

void BM_UnorderedSet_Add(benchmark::State& state) {
  const auto& ids = Ids(1);
  for (auto _ : state) {
    std::unordered_set<TGUID> s;
    for (const TGUID& g : ids) s.insert(g);
    benchmark::DoNotOptimize(s.size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kItems));
}

// Looks up every present GUID, then as many absent ones.
void BM_GUIDCollection_Exists(benchmark::State& state) {
  const auto& ids = Ids(1);
  const auto& absent = Ids(2);
  const auto& lookups = Shuffled();
  kv::TGUIDCollection c(true, false, static_cast<uint16_t>(state.range(1)), static_cast<uint8_t>(state.range(0)));
  for (const TGUID& g : ids) c.Add(g);
  for (auto _ : state) {
    size_t hits = 0;
    for (const TGUID& g : lookups) hits += c.Exists(g);
    for (const TGUID& g : absent) hits += c.Exists(g);
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kItems * 2));
}

void BM_UnorderedSet_Exists(benchmark::State& state) {
  const auto& ids = Ids(1);
  const auto& absent = Ids(2);
  const auto& lookups = Shuffled();
  std::unordered_set<TGUID> s(ids.begin(), ids.end());
  for (auto _ : state) {
    size_t hits = 0;
    for (const TGUID& g : lookups) hits += s.count(g);
    for (const TGUID& g : absent) hits += s.count(g);
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kItems * 2));
}

// The server's per-client collection: thread-safe, so every look-up takes the read lock.
void BM_GUIDCollection_ExistsThreadSafe(benchmark::State& state) {
  const auto& ids = Ids(1);
  const auto& lookups = Shuffled();
  kv::TGUIDCollection c(true, true, 16, 16);
  for (const TGUID& g : ids) c.Add(g);
  for (auto _ : state) {
    size_t hits = 0;
    for (const TGUID& g : lookups) hits += c.Exists(g);
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kItems));
}

// Its peer: the standard set behind std::shared_mutex.
void BM_UnorderedSet_ExistsSharedMutex(benchmark::State& state) {
  const auto& ids = Ids(1);
  const auto& lookups = Shuffled();
  std::unordered_set<TGUID> s(ids.begin(), ids.end());
  std::shared_mutex lock;
  for (auto _ : state) {
    size_t hits = 0;
    for (const TGUID& g : lookups) {
      std::shared_lock<std::shared_mutex> read(lock);
      hits += s.count(g);
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kItems));
}

BENCHMARK(BM_GUIDCollection_Add)->Args({16, 16})->Args({10, 10})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedSet_Add)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GUIDCollection_Exists)->Args({16, 16})->Args({10, 10})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedSet_Exists)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GUIDCollection_ExistsThreadSafe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedSet_ExistsSharedMutex)->Unit(benchmark::kMillisecond);

}  // namespace
