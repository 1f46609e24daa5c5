#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them (all, or those matching a filter).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh bench

BUILD=build/bench
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKALVOR_TESTS=OFF -DKALVOR_BENCH=ON >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
for b in "$BUILD"/bench/*_bench; do
  [ -x "$b" ] || continue
  "$b" ${1:+--benchmark_filter="$1"}
done
