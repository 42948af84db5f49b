#!/usr/bin/env bash
# tessarine-cli's speed on a generated tree, all ratios from one run:
#   - files per second of `tessarine-cli --jobs 1 TREE` against `exiftool -j -q -r TREE`;
#   - against the floor (bench/floor.c: walk, open, read and inflate the needed parts, nothing
#     else), by wall time, by CPU time (user + system), and by instructions (callgrind);
#   - `--jobs 2` against `--jobs 1`;
#   - peak memory (maximum resident set) at 5,000 and 50,000 files, per format.
#
#   bash bench/cli_speed.sh BUILD_DIR [RUNS]       (bench/run.sh calls it; RUNS defaults to 5)
#
# The corpus is made once by bench/make_corpus.py into $TESSARINE_CORPUS (default
# BUILD_DIR/bench-corpus); the 50,000-file tree is ten hard-linked copies of the 5,000 files.
# Every timing is taken with a warm page cache, the programs interleaved, the best of RUNS
# kept; exiftool runs once on the 5,000 files, the others on the 50,000. On a shared machine the figures move with the load: the load average is printed
# before and after, and the instruction counts (CLI_SPEED_CALLGRIND=0 skips them) do not move.
set -euo pipefail

BUILD=${1:-build}
RUNS=${2:-5}
HERE=$(cd "$(dirname "$0")" && pwd)
CORPUS=${TESSARINE_CORPUS:-$BUILD/bench-corpus}
COUNT=${TESSARINE_CORPUS_COUNT:-5000}
CLI="$BUILD/tessarine-cli"
FLOOR="$BUILD/bench/bench_floor"
for f in "$CLI" "$FLOOR"; do
  [ -x "$f" ] || { echo "missing $f: build the targets first" >&2; exit 2; }
done
command -v exiftool >/dev/null || { echo "exiftool is missing (libimage-exiftool-perl)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (package time)" >&2; exit 2; }

. "$HERE/corpus.sh"
n_small=$(find "$small" -type f | wc -l)
n_large=$(find "$large" -type f | wc -l)
. "$HERE/timing.sh"

echo "machine: $(nproc) processors; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "tree: $n_small files in $small ($(du -sh "$small" | cut -f1))"
warm "$small"

# ---- exiftool (slow: once) ------------------------------------------------------------------
exif_json="$CORPUS/exiftool.json"
exif=$( { /usr/bin/time -f "%e" exiftool -j -q -r "$small" > "$exif_json" || true; } 2>&1)
exif=$(echo "$exif" | tail -n 1)
exif_files=$(grep -c '"SourceFile"' "$exif_json" || true)

# ---- floor, --jobs 1, --jobs 2: interleaved, best of RUNS ------------------------------------
# The programs below are timed on the 50,000-file tree (the same files ten times over, so the
# same page cache): runs of seconds, in which the start of a program does not count.
lines=$("$CLI" --jobs 1 "$small" | wc -l)
errors=$("$CLI" --jobs 1 "$small" | grep -c '"Error":' || true)
warm "$large"
# What two processes get at once on this machine now: two floors side by side against one.
# --jobs 2 cannot be faster than --jobs 1 by more than this.
two_floors() { "$FLOOR" "$large" > /dev/null & "$FLOOR" "$large" > /dev/null; wait; }
for _ in $(seq "$RUNS"); do
  t0=$(date +%s.%N); two_floors; t1=$(date +%s.%N)
  d=$(calc "$t1 - $t0")
  if [ -z "${wall[two]:-}" ] || [ "$(calc "$d < ${wall[two]}")" = 1.000 ]; then wall[two]=$d; fi
  measure floor "$FLOOR" "$large"
  measure j1 "$CLI" --jobs 1 "$large"
  measure j2 "$CLI" --jobs 2 "$large"
done

rate() { awk -v n="$1" -v t="$2" 'BEGIN { printf "%.0f", n / t }'; }
echo
echo "== best of $RUNS (wall s / CPU s = user + system) =="
printf '%-34s %8s s wall %8s s CPU %8s files/s\n' "exiftool -j -q -r, $n_small files (once)" "$exif" "-" \
  "$(rate "$exif_files" "$exif")"
printf '%-34s %8s s wall %8s s CPU %8s files/s\n' "floor (bench/floor.c), $n_large files" "${wall[floor]}" \
  "${cpu[floor]}" "$(rate "$n_large" "${wall[floor]}")"
printf '%-34s %8s s wall %8s s CPU %8s files/s\n' "tessarine-cli --jobs 1, $n_large files" "${wall[j1]}" \
  "${cpu[j1]}" "$(rate "$n_large" "${wall[j1]}")"
printf '%-34s %8s s wall %8s s CPU %8s files/s\n' "tessarine-cli --jobs 2, $n_large files" "${wall[j2]}" \
  "${cpu[j2]}" "$(rate "$n_large" "${wall[j2]}")"
echo "(tessarine-cli on the $n_small-file tree: $lines lines, $errors errors)"
echo
echo "ratios:"
echo "  --jobs 1 against exiftool, files/s:      $(calc "($n_large / ${wall[j1]}) / ($exif_files / $exif)")x   (wanted >= 130)"
echo "  --jobs 1 against the floor, wall time:   $(calc "${wall[j1]} / ${wall[floor]}")x   (wanted <= 1.5)"
echo "  --jobs 1 against the floor, CPU time:    $(calc "${cpu[j1]} / ${cpu[floor]}")x"
echo "  --jobs 2 against --jobs 1, files/s:      $(calc "${wall[j1]} / ${wall[j2]}")x   (wanted >= 1.8)"
echo "  processors the runs got (CPU / wall):    floor $(calc "${cpu[floor]} / ${wall[floor]}")," \
     "--jobs 1 $(calc "${cpu[j1]} / ${wall[j1]}"), --jobs 2 $(calc "${cpu[j2]} / ${wall[j2]}")"
echo "  what the machine gives two at once:      $(calc "2 * ${wall[floor]} / ${wall[two]}")x one" \
     "(two floors side by side against one: the most --jobs 2 can gain here)"

if [ "${CLI_SPEED_CALLGRIND:-1}" = 1 ] && command -v valgrind > /dev/null; then
  ir() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 > /dev/null |
         awk '/Collected|refs:/ { gsub(/,/, "", $NF); print $NF }' | tail -n 1; }
  ir_floor=$(ir "$FLOOR" "$small")
  ir_cli=$( ir "$CLI" --jobs 1 "$small")
  echo "  --jobs 1 against the floor, instructions (callgrind, user space): $(calc "$ir_cli / $ir_floor")x" \
       "($ir_cli / $ir_floor)"
  # What every run pays before its first file (loading the program and its libraries): what a
  # script that runs the program once per file pays per file.
  echo "  start-up of a run without files, instructions: $(ir "$CLI" --files-from /dev/null)"
fi

# ---- peak memory --------------------------------------------------------------------------
echo
echo "== Peak memory (maximum resident set, /usr/bin/time -v) =="
warm "$large"
peak() {  # tree args...
  local tree=$1
  shift
  { /usr/bin/time -v "$CLI" "$@" "$tree" > /dev/null || true; } 2>&1 |
    awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); printf "%.1f MiB", $2 / 1024 }'
}
for args in "--jobs 1" "--jobs 2" "--jobs 2 --format csv" "--jobs 2 --format text"; do
  # shellcheck disable=SC2086
  printf '%-26s %6d files: %s   %6d files: %s\n' "$args" "$n_small" "$(peak "$small" $args)" "$n_large" \
    "$(peak "$large" $args)"
done
echo "(text holds the whole table until the end: its column widths need every row)"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
