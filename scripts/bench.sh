#!/usr/bin/env bash
# Builds the benchmarks in release mode, runs them (all, or those matching a filter) and prints the table
# rows of the paired comparisons (work, ours, peer, ratio, durability, processors, date and load) for
# docs/benchmarks.md; with --update-docs it writes them into the table there: a run of all of them replaces
# the whole table, a filtered run the rows of the same work, keeping the others.
# Each benchmark program runs pinned to two processors (KV_BENCH_CPUS, a taskset list; default 2,3), both
# sides of its pairs on the same two; the server benchmark places its sides itself (server_bench.cpp).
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

if [[ -z "${KV_BENCH_CPUS:-}" ]]; then
  KV_BENCH_CPUS=2,3
  (($(nproc) < 4)) && KV_BENCH_CPUS=0,1
fi
IFS=, read -ra CPU_ITEMS <<< "$KV_BENCH_CPUS"
CORES_TEXT="${#CPU_ITEMS[@]} ($KV_BENCH_CPUS)"

OUT="$BUILD/results"
FAILED=()
rm -rf "$OUT"
mkdir -p "$OUT"
for b in "$BUILD"/bench/*_bench; do
  [ -x "$b" ] || continue
  name=$(basename "$b")
  # The JSON file carries the counters the table is made from (the CSV reporter cannot: its columns must
  # be the same for every benchmark of a file).
  PIN=(taskset -c "$KV_BENCH_CPUS")
  [[ $name == server_bench ]] && PIN=()
  # A program that fails is named and the others still run; the run then fails and changes no table.
  QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "${PIN[@]}" "$b" ${FILTER:+--benchmark_filter="$FILTER"} \
    --benchmark_out="$OUT/$name.json" --benchmark_out_format=json || FAILED+=("$name")
done

# One row per paired benchmark (those with the ratio and both sides' times); the load average is the one
# minute figure when the benchmark's program started.
ROWS="$OUT/rows.md"
jq -r --arg cores "$CORES_TEXT" '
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
      "| \(work) | | | error: \(.error_message) | | | \($date), load \($load) |"
    else
      "| \(work) | \(.ours_ms | ms) | \($side[0] // "peer"): \(.peer_ms | ms) | \(.ratio | num) | \($side[1] // "") | \($side[2] // $cores) | \($date), load \($load) |"
    end
' $(find "$OUT" -name '*_bench.json' -size +0 | sort) < /dev/null > "$ROWS"

# The time budgets: benchmarks of our work alone against an aim (a counter budget_ms), with no peer.
BUDGETS="$OUT/budgets.md"
jq -r --arg cores "$CORES_TEXT" '
  def num: if . >= 100 then round elif . >= 10 then (. * 10 | round) / 10
           elif . >= 1 then (. * 100 | round) / 100 else (. * 1000 | round) / 1000 end | tostring;
  def work: .name | sub("/iterations:[0-9]+"; "") | sub("/manual_time"; "") | sub("^kv::"; "") | sub("^BM_"; "");
  (.context.date[0:10]) as $date
  | (.context.load_avg // [0] | .[0] * 10 | round / 10 | tostring) as $load
  | .benchmarks[]
  | select(.budget_ms != null and .error_occurred != true)
  | (.build_ms // .real_time) as $ms
  | "| \(work) | \($ms | num) ms | \(.budget_ms | num) ms | \(if $ms < .budget_ms then "yes" else "no" end) | \($cores) | \($date), load \($load) |"
' $(find "$OUT" -name '*_bench.json' -size +0 | sort) < /dev/null > "$BUDGETS"

TABLE_HEADER="| Work | Ours | Peer | Ratio | Durability | Processors | Date, load average |"
TABLE_RULE="|---|---|---|---|---|---|---|"
BUDGET_HEADER="| Work | Ours | Budget | Within | Processors | Date, load average |"
BUDGET_RULE="|---|---|---|---|---|---|"
echo
echo "$TABLE_HEADER"
echo "$TABLE_RULE"
cat "$ROWS"
echo
echo "$BUDGET_HEADER"
echo "$BUDGET_RULE"
cat "$BUDGETS"

# Renews the table of docs/benchmarks.md between the marker lines "<!-- NAME -->" and "<!-- end of the NAME
# -->" from the rows file: a row is replaced by the new row of the same work; a run of every benchmark (no
# filter) replaces the whole table.
renew_table() {
  local name=$1 rows=$2 header=$3 rule=$4 whole=0
  [[ -z "$FILTER" ]] && whole=1
  awk -v rows="$rows" -v whole="$whole" -v begin="<!-- $name -->" -v end="<!-- end of the $name -->" \
      -v header="$header" -v rule="$rule" '
    BEGIN {
      while ((getline line < rows) > 0) {
        split(line, cells, " \\| ")
        work = cells[1]
        sub(/^\| /, "", work)
        fresh[work] = line
        order[++count] = work
      }
    }
    $0 == begin { print; print header; print rule; inside = 1; next }
    inside && $0 == end {
      for (i = 1; i <= count; i++) if (!(order[i] in written)) print fresh[order[i]]
      inside = 0
      print
      next
    }
    inside && (/^\| Work \|/ || /^\|---/) { next }
    inside && /^\| / && whole { next }
    inside && /^\| / {
      split($0, cells, " \\| ")
      work = cells[1]
      sub(/^\| /, "", work)
      if (work in fresh) { print fresh[work]; written[work] = 1 } else print
      next
    }
    { print }
  ' docs/benchmarks.md > "$OUT/benchmarks.md"
  cp "$OUT/benchmarks.md" docs/benchmarks.md
}

if ((${#FAILED[@]} > 0)); then
  echo "failed: ${FAILED[*]}" >&2
  exit 1
fi

if [[ $UPDATE_DOCS == 1 ]]; then
  renew_table "bench.sh table" "$ROWS" "$TABLE_HEADER" "$TABLE_RULE"
  renew_table "bench.sh budgets" "$BUDGETS" "$BUDGET_HEADER" "$BUDGET_RULE"
  echo "docs/benchmarks.md: tables renewed"
fi
