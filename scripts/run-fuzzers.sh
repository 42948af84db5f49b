#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for the given number of seconds each, FUZZ_JOBS at a time (2 by default),
# on copies of their corpora plus the fixtures; prints the figures each run ends with.
# Usage: scripts/run-fuzzers.sh BUILD_DIR SECONDS [TARGET...]   (FUZZ_JOBS=n runs n targets at once;
# default 2; without targets, every fuzz_*.cpp of tests/fuzz)
set -euo pipefail
build=${1:?build dir}
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
out="$build/fuzz-runs"
mkdir -p "$out"
run_one() {
  local name=$1
  local work="$out/$name"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp -n "$root/tests/fuzz/corpus/$name/"* "$work/corpus/" 2>/dev/null || true
  "$build/tests/$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" "$root/tests/data" >"$work/log" 2>&1 || true
  echo "== $name: $(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "$work/log" | tail -1)"
  ls "$work/artifacts" | sed "s/^/   artifact: /"
}
shift 2 || true
targets=${*:-$(cd "$root/tests/fuzz" && ls fuzz_*.cpp | sed 's/\.cpp$//')}
pids=()
for t in $targets; do
  run_one "$t" &
  pids+=($!)
  if [ ${#pids[@]} -ge "${FUZZ_JOBS:-2}" ]; then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
done
wait
