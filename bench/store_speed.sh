#!/usr/bin/env bash
# The results store of tessarine-cli (--db), three ratios from one run:
#   - the first scan into SQLite against the same run writing jsonl to a file (target <= 1.15),
#     with its peak memory (maximum resident set, target <= 64 MiB);
#   - a re-scan of the unchanged tree against the first scan (target >= 20), and the requests
#     per file of a re-scan on the simulated share with 1 ms per request (target <= 1.5);
#   - two shards at once into PostgreSQL against one run into it (target >= 1.6).
#
#   bash bench/store_speed.sh BUILD_DIR [RUNS]     (RUNS defaults to 3; best of RUNS kept)
#
# The tree is the 50,000 files of bench/cli_speed.sh (made here when missing); the share is
# bench/slow_share (fuse3, `scripts/install-deps.sh --bench`) over its 2,000-file tree; the
# PostgreSQL server is a throwaway cluster on a Unix socket, run as nobody when run as root.
set -euo pipefail

BUILD=${1:-build}
RUNS=${2:-3}
HERE=$(cd "$(dirname "$0")" && pwd)
CORPUS=${TESSARINE_CORPUS:-$BUILD/bench-corpus}
COUNT=${TESSARINE_CORPUS_COUNT:-5000}
CLI="$BUILD/tessarine-cli"
[ -x "$CLI" ] || { echo "missing $CLI: build it first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (package time)" >&2; exit 2; }

. "$HERE/corpus.sh"
large=$(cd "$large" && pwd)
n=$(find "$large" -type f | wc -l)
work=$(mktemp -d)
pg=""
cleanup() {
  if [ -n "$pg" ]; then as_owner "$pg_bin/pg_ctl" -D "$pg/data" -m immediate -w stop > /dev/null 2>&1 || true; fi
  rm -rf "$work" ${pg:+"$pg"}
}
trap cleanup EXIT
. "$HERE/timing.sh"
seconds() { local t0 t1; t0=$(date +%s.%N); "$@" > /dev/null 2>&1 || true; t1=$(date +%s.%N); calc "$t1 - $t0"; }
# CPU time (user + system) of a command, in seconds.
cpu() { /usr/bin/time -f "%U %S" -o "$work/cpu" "$@" > /dev/null 2>&1 || true; awk '{ print $1 + $2 }' "$work/cpu"; }
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
as_owner() { if [ "$(id -u)" = 0 ]; then setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; else "$@"; fi; }

echo "machine: $(nproc) processors; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "tree: $n files in $large"
find "$large" -type f -print0 | xargs -0 cat > /dev/null

# ---- first scan into SQLite against jsonl to a file, re-scan -----------------------------------
jsonl="" first="" rescan="" walk=""
for _ in $(seq "$RUNS"); do
  jsonl=$(min "$(seconds "$CLI" -q -o "$work/out.jsonl" "$large")" "$jsonl")
  rm -f "$work/store.sqlite"*
  first=$(min "$(seconds "$CLI" -q --db "$work/store.sqlite" "$large")" "$first")
  rescan=$(min "$(seconds "$CLI" -q --db "$work/store.sqlite" "$large")" "$rescan")
  # The floor of a re-scan: the walk alone (its listings, no file taken).
  walk=$(min "$(seconds "$CLI" -q -e no-such-extension "$large")" "$walk")
done
cpu_jsonl=$(cpu "$CLI" -q -o "$work/out.jsonl" "$large")
rm -f "$work/store.sqlite"*
cpu_first=$(cpu "$CLI" -q --db "$work/store.sqlite" "$large")
cpu_rescan=$(cpu "$CLI" -q --db "$work/store.sqlite" "$large")
rm -f "$work/store.sqlite"*
rss=$( { /usr/bin/time -v "$CLI" -q --db "$work/store.sqlite" "$large" > /dev/null; } 2>&1 |
       awk -F: '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }')
stored=$(python3 -c "import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute('select count(*) from files').fetchone()[0])" "$work/store.sqlite")
echo
echo "first scan into SQLite:   $first s; jsonl to a file: $jsonl s  ->  $(calc "$first / $jsonl")x (target <= 1.15)"
echo "  CPU time (user + system): $cpu_first s against $cpu_jsonl s  ->  $(calc "$cpu_first / $cpu_jsonl")x"
echo "  peak memory of the first scan: $rss MiB (target <= 64); rows stored: $stored of $n"
echo "re-scan, nothing changed: $rescan s  ->  first scan / re-scan = $(calc "$first / $rescan")x (target >= 20)"
echo "  CPU time: $cpu_rescan s  ->  $(calc "$cpu_first / $cpu_rescan")x; the walk alone: $walk s" \
     "(first scan / walk = $(calc "$first / $walk")x, the most a re-scan can reach)"

# ---- re-scan on the simulated share ------------------------------------------------------------
SHARE="$BUILD/bench/slow_share"
if [ -x "$SHARE" ]; then
  tree="$CORPUS/tree-2000"
  if [ ! -f "$tree.done" ]; then
    rm -rf "$tree"
    python3 "$HERE/make_corpus.py" "$tree" --count 2000
    touch "$tree.done"
  fi
  tree=$(cd "$tree" && pwd)
  mnt=$(mktemp -d)
  "$SHARE" "$tree" "$mnt" 1000 &
  share_pid=$!
  for _ in $(seq 50); do [ -f "$mnt/.share-stats" ] && break; sleep 0.1; done
  requests() { awk '$1 == "total" { print $2 }' "$mnt/.share-stats"; }
  files=$(find "$mnt" -type f -name '*.xl*' | wc -l)
  "$CLI" -q --db "$work/share.sqlite" "$mnt" > /dev/null 2>&1 || true
  r0=$(requests)
  t=$(seconds "$CLI" -q --db "$work/share.sqlite" "$mnt")
  r1=$(requests)
  fusermount3 -u "$mnt" 2>/dev/null || umount "$mnt" 2>/dev/null || true
  wait "$share_pid" 2>/dev/null || true
  rmdir "$mnt"
  echo "re-scan on the share (1 ms per request, $files files): $(calc "($r1 - $r0) / $files") requests per file" \
       "(target <= 1.5), $t s"
else
  echo "re-scan on the share: skipped ($SHARE missing: scripts/install-deps.sh --bench, then build)"
fi

# ---- PostgreSQL: two shards at once against one run --------------------------------------------
pg_bin=$(dirname "$(ls /usr/lib/postgresql/*/bin/pg_ctl | sort | tail -n 1)")
pg=$(mktemp -d)
chmod 755 "$pg"
[ "$(id -u)" = 0 ] && chown 65534:65534 "$pg"
as_owner env LC_ALL=C "$pg_bin/initdb" -D "$pg/data" -A trust -U postgres -E UTF8 --no-sync > /dev/null
as_owner "$pg_bin/pg_ctl" -D "$pg/data" -l "$pg/log" -w -o "-k $pg -c listen_addresses=''" start > /dev/null
url() { echo "postgresql://postgres@/$1?host=$pg"; }
# Each shard with --jobs 1, as the recipes run one per slot, against one run with --jobs 1; then
# with the default jobs (the processors: one run already keeps both of this machine's busy).
i=0
for jobs in 1 "$(nproc)"; do
  one="" two=""
  for _ in $(seq "$RUNS"); do
    i=$((i + 1))
    "$pg_bin/psql" -X -q -h "$pg" -U postgres -d postgres -c "CREATE DATABASE one$i" -c "CREATE DATABASE two$i"
    one=$(min "$(seconds "$CLI" -q -j "$jobs" --db "$(url one$i)" "$large")" "$one")
    t0=$(date +%s.%N)
    "$CLI" -q -j "$jobs" --db "$(url two$i)" --shard 1/2 "$large" & a=$!
    "$CLI" -q -j "$jobs" --db "$(url two$i)" --shard 2/2 "$large" & b=$!
    wait $a $b || true
    t1=$(date +%s.%N)
    two=$(min "$(calc "$t1 - $t0")" "$two")
  done
  rows=$("$pg_bin/psql" -X -q -A -t -h "$pg" -U postgres -d "two$i" -c "SELECT count(*) FROM files")
  echo "PostgreSQL, --jobs $jobs: one run $one s; two shards at once $two s  ->  $(calc "$one / $two")x" \
       "(target >= 1.6); rows stored by the shards: $rows of $n"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
