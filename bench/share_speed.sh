#!/usr/bin/env bash
# Speed where the workbooks live: a network share simulated by bench/slow_share.c (a FUSE view
# of the benchmark tree that waits DELAY on every lookup, getattr, opendir, readdir, open and
# read, with the kernel's caches off, and counts the requests). For each delay it prints files
# per second and round trips (requests the share served) per workbook of:
#   - tessarine-cli with its default options, over the folder;
#   - the window's run ("3. Start Extracting", offscreen) over the list of its files;
#   - the window's folder scan ("1. Add All Excel File(s) In Folder", every file);
#   - exiftool -r over the folder (on a part of the tree: it is slow).
#
#   sudo bash bench/share_speed.sh BUILD_DIR [DELAYS_US...]     (default delays: 1000 20000)
#
# Needs FUSE (root, or a user allowed to mount with fusermount3) and the packages of
# `scripts/install-deps.sh --bench`. The tree is 2,000 workbooks of bench/make_corpus.py in
# $TESSARINE_CORPUS (default BUILD_DIR/bench-corpus).
set -euo pipefail

BUILD=${1:-build}
shift || true
DELAYS=("$@")
[ ${#DELAYS[@]} -gt 0 ] || DELAYS=(1000 20000)
HERE=$(cd "$(dirname "$0")" && pwd)
CORPUS=${TESSARINE_CORPUS:-$BUILD/bench-corpus}
COUNT=2000
CLI="$BUILD/tessarine-cli"
SHARE="$BUILD/bench/slow_share"
for f in "$CLI" "$SHARE" "$BUILD/bench/bench_window_run" "$BUILD/bench/bench_folder_scan"; do
  [ -x "$f" ] || { echo "missing $f: build the targets first (fuse3 and libfuse3-dev for slow_share)" >&2; exit 2; }
done
command -v exiftool >/dev/null || { echo "exiftool is missing (libimage-exiftool-perl)" >&2; exit 2; }

tree="$CORPUS/tree-$COUNT"
if [ ! -f "$tree.done" ]; then
  rm -rf "$tree"
  python3 "$HERE/make_corpus.py" "$tree" --count "$COUNT"
  touch "$tree.done"
fi
tree=$(cd "$tree" && pwd)

mnt=$(mktemp -d)
work=$(mktemp -d)
share_pid=""
unmount() {
  if [ -n "$share_pid" ]; then
    fusermount3 -u "$mnt" 2>/dev/null || umount "$mnt" 2>/dev/null || true
    wait "$share_pid" 2>/dev/null || true
    share_pid=""
  fi
}
trap 'unmount; rm -rf "$mnt" "$work"' EXIT

requests() { awk '$1 == "total" { print $2 }' "$mnt/.share-stats"; }
now() { date +%s.%N; }
# One measured step: NAME FILES COMMAND... ; prints files/s and requests per file.
measure() {
  local name=$1 files=$2 r0 r1 t0 t1
  shift 2
  r0=$(requests); t0=$(now)
  "$@" > /dev/null 2>&1 || true
  t1=$(now); r1=$(requests)
  awk -v n="$name" -v f="$files" -v t="$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" -v r=$((r1 - r0)) \
    'BEGIN { printf "  %-32s %8.0f files/s   %6.2f round trips per workbook   (%d files, %.2f s)\n", n, f / t, r / f, f, t }'
}

for delay in "${DELAYS[@]}"; do
  "$SHARE" "$tree" "$mnt" "$delay" &
  share_pid=$!
  for _ in $(seq 50); do [ -f "$mnt/.share-stats" ] && break; sleep 0.1; done
  [ -f "$mnt/.share-stats" ] || { echo "the share did not mount" >&2; exit 1; }
  echo "== A share that waits $((delay / 1000)) ms on every request, $COUNT workbooks =="
  find "$mnt" -type f -name '*.xl*' | sort > "$work/list.txt"
  n=$(wc -l < "$work/list.txt")
  # The FUSE daemon meets each file slowly the first time (its own table of files, not the
  # client's caches, which stay off): every file is opened once before anything is measured,
  # as a real server knows its files, so that the first program measured does not pay for it.
  xargs -d '\n' -P 128 -n 8 head -qc 1 < "$work/list.txt" > /dev/null

  measure "tessarine-cli (default options)" "$n" "$CLI" -q "$mnt"
  # Three runs of the list (the benchmark's repetitions).
  measure "the window's run" "$((3 * n))" env TESSARINE_BENCH_LIST="$work/list.txt" "$BUILD/bench/bench_window_run" \
    --benchmark_filter='^window_run/' --benchmark_repetitions=1
  measure "the window's folder scan" "$n" env TESSARINE_BENCH_FOLDER="$mnt" "$BUILD/bench/bench_folder_scan" \
    --benchmark_filter=GivenFolder
  # exiftool reads one file after another: a part of the tree tells its rate.
  part=$((delay >= 10000 ? 20 : 200))
  head -n "$part" "$work/list.txt" > "$work/part.txt"
  measure "exiftool (first $part files)" "$part" exiftool -j -q -@ "$work/part.txt"
  unmount
  echo
done
