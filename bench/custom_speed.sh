#!/usr/bin/env bash
# What asking tessarine-cli for custom properties costs, per format:
#   - CPU time (user + system) and wall time of `tessarine-cli --jobs 1` on the .xlsx, .xlsb and
#     .xls files of a tree whose workbooks carry 8-18 custom properties each
#     (bench/make_corpus.py --custom), with `-p all` against `-p all,custom` (and
#     `-p all,label`), best of RUNS, interleaved;
#   - the same tree not asked against a tree of the same workbooks without custom parts (what
#     carrying them costs when nobody asks: the part is never inflated);
#   - instructions (callgrind, user space; they do not move with the machine's load) of the
#     same runs, and of each of the seven formats' samples (custom.xlsx ... custom.htm, a
#     typical file with custom properties) read 200 times through --files-from.
#
#   bash bench/custom_speed.sh BUILD_DIR [RUNS]        (RUNS defaults to 5)
#
# The corpus is made once into $TESSARINE_CUSTOM_CORPUS (default BUILD_DIR/bench-custom):
# $TESSARINE_CORPUS_COUNT workbooks (default 2000) with custom properties and the same ones
# without, each also ten times over as hard links (the timed trees). CUSTOM_SPEED_CALLGRIND=0
# skips the instruction counts.
set -euo pipefail

BUILD=${1:-build}
RUNS=${2:-5}
HERE=$(cd "$(dirname "$0")" && pwd)
CORPUS=${TESSARINE_CUSTOM_CORPUS:-$BUILD/bench-custom}
COUNT=${TESSARINE_CORPUS_COUNT:-2000}
CLI="$BUILD/tessarine-cli"
[ -x "$CLI" ] || { echo "missing $CLI: build it first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (package time)" >&2; exit 2; }

make_tree() {  # name options...
  local name=$1
  shift
  if [ ! -f "$CORPUS/$name.done" ]; then
    rm -rf "${CORPUS:?}/$name" "${CORPUS:?}/$name-x10"
    python3 "$HERE/make_corpus.py" "$CORPUS/$name" --count "$COUNT" "$@" > /dev/null
    mkdir -p "$CORPUS/$name-x10"
    for i in 0 1 2 3 4 5 6 7 8 9; do cp -al "$CORPUS/$name" "$CORPUS/$name-x10/copy$i"; done
    touch "$CORPUS/$name.done"
  fi
}
make_tree custom --custom --samples "$CORPUS/samples"
make_tree plain
. "$HERE/timing.sh"

echo "machine: $(nproc) processors; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
warm "$CORPUS/custom-x10"
warm "$CORPUS/plain-x10"


echo
# Each format's files of the ten copies, listed over again until a run reads at least 30,000
# (the .xlsb and .xls are few): runs long enough to time.
lists=$(mktemp -d)
listed() {  # tree ext -> list file
  local out="$lists/$(basename "$1").$2" n
  find "$1" -type f -name "*.$2" | sort > "$out.once"
  n=$(wc -l < "$out.once")
  : > "$out"
  for _ in $(seq $(( (30000 + n - 1) / n ))); do cat "$out.once" >> "$out"; done
  echo "$out"
}
echo "== tessarine-cli --jobs 1 -q --files-from LIST, best of $RUNS (CPU s = user + system) =="
for ext in xlsx xlsb xls; do
  with=$(listed "$CORPUS/custom-x10" "$ext")
  without=$(listed "$CORPUS/plain-x10" "$ext")
  n=$(wc -l < "$with")
  for _ in $(seq "$RUNS"); do
    measure "$ext plain" "$CLI" -q --jobs 1 -p all --files-from "$without"
    measure "$ext all" "$CLI" -q --jobs 1 -p all --files-from "$with"
    measure "$ext custom" "$CLI" -q --jobs 1 -p all,custom --files-from "$with"
    measure "$ext label" "$CLI" -q --jobs 1 -p all,label --files-from "$with"
  done
  printf '%-5s %6d reads: no custom parts, -p all %6ss CPU %6ss wall | with them: -p all %6ss CPU %6ss wall,' \
    "$ext" "$n" "${cpu[$ext plain]}" "${wall[$ext plain]}" "${cpu[$ext all]}" "${wall[$ext all]}"
  printf ' all,custom %6ss CPU %6ss wall, all,label %6ss CPU\n' "${cpu[$ext custom]}" "${wall[$ext custom]}" \
    "${cpu[$ext label]}"
  echo "      custom asked / not asked: $(calc "${cpu[$ext custom]} / ${cpu[$ext all]}")x CPU," \
       "$(calc "${wall[$ext custom]} / ${wall[$ext all]}")x wall (wanted <= 1.2);" \
       "label asked / not: $(calc "${cpu[$ext label]} / ${cpu[$ext all]}")x CPU;" \
       "not asked, with parts / without: $(calc "${cpu[$ext all]} / ${cpu[$ext plain]}")x CPU"
done
rm -rf "$lists"

if [ "${CUSTOM_SPEED_CALLGRIND:-1}" = 1 ] && command -v valgrind > /dev/null; then
  ir() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 > /dev/null |
         awk '/Collected|refs:/ { gsub(/,/, "", $NF); print $NF }' | tail -n 1; }
  # The start of the program (loading, the first allocations) is the same in every run: taken
  # off, so that the ratios are those of the reading.
  empty=$(mktemp)
  start=$(ir "$CLI" -q --jobs 1 -p all,custom --files-from "$empty")
  echo
  echo "== instructions (callgrind), program start ($start) taken off =="
  for ext in xlsx xlsb xls; do
    a=$(ir "$CLI" -q --jobs 1 -e "$ext" -p all "$CORPUS/custom")
    c=$(ir "$CLI" -q --jobs 1 -e "$ext" -p all,custom "$CORPUS/custom")
    p=$(ir "$CLI" -q --jobs 1 -e "$ext" -p all "$CORPUS/plain")
    echo "  $ext tree ($COUNT-file corpus): custom asked / not $(calc "($c - $start) / ($a - $start)")x;" \
         "not asked, with parts / without $(calc "($a - $start) / ($p - $start)")x"
  done
  list=$(mktemp)
  for f in custom.xlsx custom.xlsb custom.xls custom.ods custom.fods custom.xml custom.htm; do
    for _ in $(seq 200); do echo "$CORPUS/samples/$f"; done > "$list"
    a=$(ir "$CLI" -q --jobs 1 -p all --files-from "$list")
    c=$(ir "$CLI" -q --jobs 1 -p all,custom --files-from "$list")
    printf '  %-12s x200: custom asked / not %sx (%s per file against %s)\n' "$f" \
      "$(calc "($c - $start) / ($a - $start)")" "$(( (c - start) / 200 ))" "$(( (a - start) / 200 ))"
  done
  rm -f "$list" "$empty"
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
