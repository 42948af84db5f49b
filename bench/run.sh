#!/usr/bin/env bash
# Corpus benchmarks: the engine per file, tessarine-cli against exiftool and against the floor
# on the same tree with its peak memory (bench/cli_speed.sh), the results store (--db) against
# jsonl, its re-scan and two PostgreSQL shards (bench/store_speed.sh), and the window's
# extraction run against the CLI.
#
#   bash bench/run.sh BUILD_DIR            (make bench calls it with the build folder)
#
# The corpus is generated once into $TESSARINE_CORPUS (default BUILD_DIR/bench-corpus) by
# bench/make_corpus.py; the 50,000-file tree is ten hard-linked copies of the 5,000 files.
# Every timing is taken with a warm page cache (each tree is read once before it is timed).
set -euo pipefail

BUILD=${1:-build}
HERE=$(cd "$(dirname "$0")" && pwd)
CORPUS=${TESSARINE_CORPUS:-$BUILD/bench-corpus}
COUNT=${TESSARINE_CORPUS_COUNT:-5000}
CLI="$BUILD/tessarine-cli"
for f in "$CLI" "$BUILD/bench/bench_engine" "$BUILD/bench/bench_window_run"; do
  [ -x "$f" ] || { echo "missing $f: build the targets first" >&2; exit 2; }
done
command -v exiftool >/dev/null || { echo "exiftool is missing (libimage-exiftool-perl)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (package time)" >&2; exit 2; }

# ---- corpus --------------------------------------------------------------------------------
. "$HERE/corpus.sh"
find "$small" -type f | sort > "$CORPUS/list-small.txt"
find "$large" -type f | sort > "$CORPUS/list-large.txt"
head -n 10000 "$CORPUS/list-large.txt" > "$CORPUS/list-10k.txt"
n_small=$(wc -l < "$CORPUS/list-small.txt")
n_large=$(wc -l < "$CORPUS/list-large.txt")
n_10k=$(wc -l < "$CORPUS/list-10k.txt")
warm() { xargs -d '\n' cat < "$1" > /dev/null; }

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
# Best wall time of N runs of a command (seconds).
best_of() {
  local n=$1 best="" t0 t1 d
  shift
  for _ in $(seq "$n"); do
    t0=$(now); "$@" > /dev/null; t1=$(now)
    d=$(calc "$t1 - $t0")
    if [ -z "$best" ] || [ "$(calc "$d < $best")" = 1 ]; then best=$d; fi
  done
  echo "$best"
}
rate() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
cli_list() { "$CLI" --files-from "$1" || [ $? -eq 1 ]; }

echo "== Engine, per file (bench_engine) =="
TESSARINE_BENCH_SAMPLES="$CORPUS/samples" "$BUILD/bench/bench_engine" --benchmark_min_time=1

echo
bash "$HERE/cli_speed.sh" "$BUILD"

echo
echo "== The results store (--db) =="
bash "$HERE/store_speed.sh" "$BUILD" 3

echo
echo "== Extraction run in the window (offscreen) against tessarine-cli, $n_10k files =="
warm "$CORPUS/list-10k.txt"
TESSARINE_BENCH_LIST="$CORPUS/list-10k.txt" "$BUILD/bench/bench_window_run" \
  --benchmark_format=json --benchmark_out="$CORPUS/window.json" --benchmark_out_format=json \
  > /dev/null
python3 - "$CORPUS/window.json" <<'EOF'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
best = {}
for r in runs:
    if r.get("aggregate_name") == "min":
        best[r["run_name"].split("/")[0]] = r["real_time"] / 1000.0  # ms -> s
for name in ("cli", "bare_run", "window_run", "window_run_paced"):
    if name in best:
        ratio = "" if name == "cli" else f"   {best[name] / best['cli']:.2f}x the CLI"
        print(f"{name:17s} best of 3: {best[name]:8.3f} s{ratio}")
EOF

# The html report at 100,000 rows: its size against the CSV, and its load in headless Chromium.
python3 "$(dirname "$0")/html_report.py" "$BUILD"

# What asking for custom properties costs, per format (a corpus of its own, with custom parts).
echo
echo "== Custom properties asked for and not (bench/custom_speed.sh) =="
bash "$HERE/custom_speed.sh" "$BUILD"
