#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for the given number of seconds each, FUZZ_JOBS at a time (2 by default),
# on copies of their corpora plus the fixtures; prints the figures each run ends with.
# A finding (crash, undefined behaviour, leak, hang past -timeout, memory past -rss_limit_mb) fails the
# script: its input stays in BUILD_DIR/fuzz-runs/<target>/artifacts/, and is printed in base64 with the
# command that replays it. The working corpora in BUILD_DIR/fuzz-runs/ grow from run to run.
# Usage: scripts/run-fuzzers.sh BUILD_DIR SECONDS [TARGET...]   (FUZZ_JOBS=n runs n targets at once;
# default 2; without targets, every fuzz_*.cpp of tests/fuzz)
set -euo pipefail
build=${1:?build dir}
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
out="$build/fuzz-runs"
mkdir -p "$out"

# Exits 1 when the target found something (or did not run at all).
run_one() {
  local name=$1
  local work="$out/$name"
  mkdir -p "$work/corpus"
  # Artifacts of an earlier run were reported by it; this run's verdict is its own.
  rm -rf "$work/artifacts"
  mkdir -p "$work/artifacts"
  cp -n "$root/tests/fuzz/corpus/$name/"* "$work/corpus/" 2>/dev/null || true
  local status=0
  "$build/tests/$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" "$root/tests/data" >"$work/log" 2>&1 || status=$?
  echo "== $name: $(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "$work/log" | tail -1)"
  local artifacts
  artifacts=$(find "$work/artifacts" -type f | sort)
  if [ "$status" -eq 0 ] && [ -z "$artifacts" ]; then return 0; fi
  echo "!! $name: FINDING (libFuzzer exit status $status); log: $work/log"
  grep -E 'ERROR: |runtime error|SUMMARY:' "$work/log" | head -5 | sed 's/^/   /' || true
  local a
  for a in $artifacts; do
    echo "   input kept in $a ($(stat -c %s "$a") bytes); replay: $build/tests/$name $a"
    if [ "$(stat -c %s "$a")" -le 65536 ]; then
      echo "   base64:"
      base64 -w 100 "$a" | sed 's/^/     /'
    fi
  done
  [ -n "$artifacts" ] || tail -20 "$work/log" | sed 's/^/   | /'
  return 1
}

shift 2 || true
targets=${*:-$(cd "$root/tests/fuzz" && ls fuzz_*.cpp | sed 's/\.cpp$//')}
pids=()
failed=0
for t in $targets; do
  run_one "$t" &
  pids+=($!)
  if [ ${#pids[@]} -ge "${FUZZ_JOBS:-2}" ]; then
    wait "${pids[0]}" || failed=$((failed + 1))
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || failed=$((failed + 1)); done
if [ "$failed" -gt 0 ]; then
  echo "fuzzing: $failed target(s) found something; see above" >&2
  exit 1
fi
echo "fuzzing: no finding in $(echo $targets | wc -w) targets, ${seconds} s each"
