#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer, UndefinedBehaviorSanitizer) and runs
# each for a number of seconds. This clang build also checks the lock annotations (-Wthread-safety, errors):
# every library the targets link is compiled here, and the form-script interpreter besides. The targets are
# built at -O1 with line tables: they run briefly, and the build is the larger part of their time. Usage: scripts/fuzz.sh [seconds per target, default 20] [name filter]
# The corpus each target grows is kept in build/fuzz/corpus/<target>; a crash leaves its input in
# build/fuzz/crashes/ and makes the script fail. Each target also starts from its committed seeds,
# fuzz/corpus/<target>: those the generator fuzz/fuzz_seeds.cpp writes (built here, run by hand with
# build/fuzz/fuzz/fuzz_seeds fuzz/corpus when an input format changes) and inputs kept from past findings.
# A target whose own set-up fails stops with "fuzz set-up failed: ..." and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_PER_TARGET=${1:-20}
FILTER=${2:-}

bash scripts/setup.sh  # clang and its runtime (libFuzzer, the sanitizers) among the packages

BUILD=build/fuzz
FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
FLAGS="$FLAGS -Wthread-safety -Werror=thread-safety"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DKALVOR_FUZZ=ON -DKALVOR_TESTS=OFF -DKALVOR_BENCH=OFF >/dev/null
source scripts/jobs.sh
cmake --build "$BUILD" --target fuzz_targets script -j "$JOBS"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$BUILD/crashes"
# The targets run side by side, as many at once as JOBS allows; their reports follow in name order.
run_target() {
  local target=$1 name corpus seeds=()
  name=$(basename "$target")
  corpus="$BUILD/corpus/$name"
  mkdir -p "$corpus"
  [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
  rm -f "$BUILD/$name.failed"
  "$target" "$corpus" "${seeds[@]}" -max_total_time="$SECONDS_PER_TARGET" -rss_limit_mb=2048 \
      -timeout=25 -print_final_stats=1 -artifact_prefix="$BUILD/crashes/$name-" 2>"$BUILD/$name.log" ||
    touch "$BUILD/$name.failed"
}
names=()
for target in "$BUILD"/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  [[ -n "$FILTER" && "$name" != *"$FILTER"* ]] && continue
  names+=("$name")
  while (( $(jobs -rp | wc -l) >= JOBS )); do wait -n || true; done
  run_target "$target" &
done
wait
status=0
for name in "${names[@]}"; do
  echo "== $name: ${SECONDS_PER_TARGET}s"
  if [ -e "$BUILD/$name.failed" ]; then
    tail -n 60 "$BUILD/$name.log"
    echo "== $name FAILED (log: $BUILD/$name.log)"
    status=1
  else
    grep -E "^stat::number_of_executed_units|^stat::new_units_added" "$BUILD/$name.log" || true
  fi
done
exit $status
