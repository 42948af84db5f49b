# Sourced by the benchmark scripts: a warm page cache, arithmetic, and the best wall and CPU
# time (user + system) of repeated runs of a command, kept per key in ${wall[key]} and ${cpu[key]}.
warm() { find "$1" -type f -print0 | xargs -0 cat > /dev/null; }
calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }
declare -A wall cpu
measure() {  # key command...
  local key=$1 out w c
  shift
  out=$( { /usr/bin/time -f "%e %U %S" "$@" > /dev/null || true; } 2>&1 | tail -n 1)
  w=$(echo "$out" | awk '{ print $1 }')
  c=$(echo "$out" | awk '{ print $2 + $3 }')
  if [ -z "${wall[$key]:-}" ] || [ "$(calc "$w < ${wall[$key]}")" = 1.000 ]; then wall[$key]=$w; fi
  if [ -z "${cpu[$key]:-}" ] || [ "$(calc "$c < ${cpu[$key]}")" = 1.000 ]; then cpu[$key]=$c; fi
}
