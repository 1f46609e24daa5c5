#!/usr/bin/env bash
# Builds the benchmarks in release mode, runs them (all, or those matching a filter) and prints the table
# rows of the paired comparisons (work, ours, peer, ratio, durability, date and load) for
# docs/benchmarks.md; with --update-docs it writes them into the table there, replacing the rows of the
# same work and keeping the others.
# Usage: scripts/bench.sh [--update-docs] [filter]
set -euo pipefail
cd "$(dirname "$0")/.."

UPDATE_DOCS=0
if [[ "${1:-}" == --update-docs ]]; then
  UPDATE_DOCS=1
  shift
fi
FILTER="${1:-}"

bash scripts/setup.sh bench

BUILD=build/bench
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKALVOR_TESTS=OFF -DKALVOR_BENCH=ON >/dev/null
cmake --build "$BUILD" -j "${KV_BENCH_JOBS:-3}"

OUT="$BUILD/results"
rm -rf "$OUT"
mkdir -p "$OUT"
for b in "$BUILD"/bench/*_bench; do
  [ -x "$b" ] || continue
  name=$(basename "$b")
  # The JSON file carries the counters the table is made from (the CSV reporter cannot: its columns must
  # be the same for every benchmark of a file).
  QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$b" ${FILTER:+--benchmark_filter="$FILTER"} \
    --benchmark_out="$OUT/$name.json" --benchmark_out_format=json
done

# One row per paired benchmark (those with the ratio and both sides' times); the load average is the one
# minute figure when the benchmark's program started.
ROWS="$OUT/rows.md"
jq -r '
  def num: if . >= 100 then round elif . >= 10 then (. * 10 | round) / 10
           elif . >= 1 then (. * 100 | round) / 100 else (. * 1000 | round) / 1000 end | tostring;
  def ms: if . >= 1 then "\(num) ms" else "\(. * 1000 | num) µs" end;
  def work: .name | sub("/iterations:[0-9]+"; "") | sub("/manual_time"; "") | sub("^kv::"; "") | sub("^BM_"; "");
  (.context.date[0:10]) as $date
  | (.context.load_avg // [0] | .[0] * 10 | round / 10 | tostring) as $load
  | .benchmarks[]
  | select(.ours_ms != null and .peer_ms != null or .error_occurred == true)
  | (.label // "" | split(" | ")) as $side
  | if .error_occurred == true then
      "| \(work) | | | error: \(.error_message) | | \($date), load \($load) |"
    else
      "| \(work) | \(.ours_ms | ms) | \($side[0] // "peer"): \(.peer_ms | ms) | \(.ratio | num) | \($side[1] // "") | \($date), load \($load) |"
    end
' $(find "$OUT" -name '*_bench.json' -size +0 | sort) < /dev/null > "$ROWS"

echo
echo "| Work | Ours | Peer | Ratio | Durability | Date, load average |"
echo "|---|---|---|---|---|---|"
cat "$ROWS"

if [[ $UPDATE_DOCS == 1 ]]; then
  # The table lies between the two marker lines; a row is replaced by the new row of the same work.
  awk -v rows="$ROWS" '
    BEGIN {
      while ((getline line < rows) > 0) {
        split(line, cells, " \\| ")
        work = cells[1]
        sub(/^\| /, "", work)
        fresh[work] = line
        order[++count] = work
      }
    }
    /^<!-- bench.sh table -->$/ { print; inside = 1; next }
    inside && /^<!-- end of the bench.sh table -->$/ {
      for (i = 1; i <= count; i++) if (!(order[i] in written)) print fresh[order[i]]
      inside = 0
      print
      next
    }
    inside && /^\| / && !/^\| Work \|/ && !/^\|---/ {
      split($0, cells, " \\| ")
      work = cells[1]
      sub(/^\| /, "", work)
      if (work in fresh) { print fresh[work]; written[work] = 1 } else print
      next
    }
    { print }
  ' docs/benchmarks.md > "$OUT/benchmarks.md"
  cp "$OUT/benchmarks.md" docs/benchmarks.md
  echo "docs/benchmarks.md: table renewed"
fi
