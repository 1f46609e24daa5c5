// The pairing harness every comparison in bench/ runs through: our side and the peer take turns (ours,
// peer, ours, peer ...), one pair per benchmark iteration, so load on the shared machine falls on both
// alike; the ratio is the median of the per-pair ratios; each pair's results are compared and a difference
// stops the benchmark with an error. scripts/bench.sh reads the counters and the label it sets into the
// table of docs/benchmarks.md.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kv::bench {

// What stands beside the figures: the peer's name and set-up, the durability both sides run at, and the
// processors (the label of the benchmark's line reads "<peer> | <durability>", then " | <processors>" where
// the benchmark places its sides itself; scripts/bench.sh names the processors it pins the others to).
struct TPairInfo {
  TPairInfo(std::string peer, std::string durability = "in memory", int batch = 1, std::string cores = {})
      : Peer(std::move(peer)), Durability(std::move(durability)), Batch(batch), Cores(std::move(cores)) {}

  std::string Peer;
  std::string Durability;
  int Batch;  // runs of a side in each of its turns (work of a few microseconds), timed together
  std::string Cores;
};

struct TNoPrepare {
  void operator()() const {}
};

// One side of a pair: Prepare (not timed), Run (timed), then Result (not timed), whose value is compared
// with the other side's.
template <class TRun, class TResult, class TPrepare = TNoPrepare>
struct TPairSide {
  TRun Run;
  TResult Result;
  TPrepare Prepare;
};

template <class TRun, class TResult, class TPrepare = TNoPrepare>
TPairSide<TRun, TResult, TPrepare> Side(TRun run, TResult result, TPrepare prepare = {}) {
  return {std::move(run), std::move(result), std::move(prepare)};
}

// The median (of an even count, the mean of the middle two); 0 for none.
inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
  const double upper = values[mid];
  if (values.size() % 2 != 0) return upper;
  return (upper + *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid))) / 2;
}

// Amounts as whole grosze, the unit both sides' money figures are compared in (sums taken in another order
// differ in the last bits of a double, never in grosze).
template <class TRange>
std::vector<int64_t> Grosze(const TRange& amounts) {
  std::vector<int64_t> out;
  for (double amount : amounts) out.push_back(std::llround(amount * 100));
  return out;
}

// What the two write modes of the storage comparisons survive, for their labels. Saved: both sides
// acknowledge an update once it is synced (ours: `Save` after it, in the redo log; SQLite synchronous=FULL),
// so neither a crash of the process nor a power cut loses it. Save interval: ours acknowledges an update once
// it is in memory and its thread syncs it within a second (the program's setting), so a crash of the process
// loses up to a second of updates; SQLite with synchronous=OFF has handed each commit to the system, which a
// crash of the process does not lose. A power cut may lose the last second on either side.
inline const char* const kDurabilitySaved =
    "each update synced before it is acknowledged (ours: Save after it; SQLite synchronous=FULL): survives a "
    "process crash and a power cut";
inline const char* const kDurabilitySaveInterval =
    "ours: in memory, synced by its thread within 1 s (the program's setting), a process crash loses up to 1 s; "
    "SQLite synchronous=OFF: each commit handed to the system, a process crash loses nothing";

// The medians of one paired run.
struct TPairedFigures {
  double OursMs = 0, PeerMs = 0, Ratio = 0;
  int Pairs = 0;
};

// Puts the figures on the benchmark's line: ours_ms, peer_ms (medians of each side's turns), ratio (the
// median of the per-pair ratios), pairs, and the label.
inline void ReportPaired(benchmark::State& state, const TPairInfo& info, const TPairedFigures& figures) {
  state.counters["ours_ms"] = figures.OursMs;
  state.counters["peer_ms"] = figures.PeerMs;
  state.counters["ratio"] = figures.Ratio;
  state.counters["pairs"] = figures.Pairs;
  state.SetLabel(info.Peer + " | " + info.Durability + (info.Cores.empty() ? "" : " | " + info.Cores));
}

// Where two results differ: " at position N" (or " in size") for results held in sequences, else "".
template <class TA, class TB>
std::string WhereDifferent(const TA& a, const TB& b) {
  if constexpr (requires { a.size(); a[0] == b[0]; }) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
      if (!(a[i] == b[i])) return " at position " + std::to_string(i);
    return " in size (" + std::to_string(a.size()) + " against " + std::to_string(b.size()) + ")";
  }
  return {};
}

// Runs the pairs, one a benchmark iteration (the benchmark gives their count: Iterations(n)); the time on
// the line is our side's (UseManualTime). The first pair whose results differ stops the run with an error.
template <class TOurs, class TPeer>
void RunPaired(benchmark::State& state, const TPairInfo& info, TOurs&& ours, TPeer&& peer) {
  using TClock = std::chrono::steady_clock;
  std::vector<double> oursMs, peerMs, ratios;
  auto turn = [&](auto& side) {
    side.Prepare();
    const TClock::time_point start = TClock::now();
    for (int i = 0; i < info.Batch; ++i) side.Run();
    return std::chrono::duration<double, std::milli>(TClock::now() - start).count() / info.Batch;
  };
  for (auto _ : state) {
    const double a = turn(ours);
    const auto oursResult = ours.Result();
    const double b = turn(peer);
    const auto peerResult = peer.Result();
    oursMs.push_back(a);
    peerMs.push_back(b);
    ratios.push_back(b > 0 ? a / b : 0);
    state.SetIterationTime(a / 1000);
    if (!(oursResult == peerResult)) {
      const std::string text = "our and the peer's results differ in pair " + std::to_string(oursMs.size()) +
                               WhereDifferent(oursResult, peerResult);
      state.SkipWithError(text.c_str());
      break;
    }
  }
  ReportPaired(state, info, {Median(oursMs), Median(peerMs), Median(ratios), static_cast<int>(ratios.size())});
}

}  // namespace kv::bench
