#!/usr/bin/env bash
# The fuzz benchmark: runs each libFuzzer target until it has executed KES_FUZZ_RUNS inputs (10
# million by default), shared among KES_FUZZ_JOBS worker processes (4 by default; each runs its
# share, and the executions of all of them are counted), on its seeds, and prints the
# executions, the time each target took and the executions per second; a target whose inputs
# keep memory from one to the next (libFuzzer then stops its leak check) fails. Not part of CI,
# whose fuzz steps run for a bounded time (scripts/test.d/2*-fuzz-*.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
runs=${KES_FUZZ_RUNS:-10000000}
jobs=${KES_FUZZ_JOBS:-4}
targets=${KES_FUZZ_TARGETS:-"fuzz_dbf fuzz_index_reader fuzz_expr fuzz_repair fuzz_csv fuzz_set"}
cmake --preset fuzz >build/fuzz-bench-configure.log 2>&1 || { tail -n 40 build/fuzz-bench-configure.log; exit 1; }
# shellcheck disable=SC2086
cmake --build build/fuzz --target $targets -j "${KES_JOBS:-4}" \
  >build/fuzz-bench-build.log 2>&1 || { tail -n 60 build/fuzz-bench-build.log; exit 1; }
bash scripts/fuzz-seeds.sh build/fuzz/seeds-dbf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for target in $targets; do
  mkdir -p "$work/$target/corpus" "$work/$target/logs"
  case $target in
    fuzz_dbf | fuzz_repair) seeds=build/fuzz/seeds-dbf; max=32768 ;;
    fuzz_index_reader) seeds=fuzz/index/corpus; max=65536 ;;
    fuzz_expr) seeds=fuzz/expr/corpus; max=512 ;;
    fuzz_csv) seeds=fuzz/kdbf/corpus-csv; max=4096 ;;
    fuzz_set) seeds=fuzz/kdbf/corpus-set; max=1024 ;;
  esac
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work/$target/corpus/" 2>/dev/null || true
  start=$(date +%s.%N)
  # The workers share one growing corpus; each writes fuzz-<n>.log in its directory.
  (cd "$work/$target/logs" && "$root/build/fuzz/bin/$target" "$work/$target/corpus" \
    -runs=$(((runs + jobs - 1) / jobs)) -jobs="$jobs" -workers="$jobs" -max_len=$max \
    -rss_limit_mb=2048 -timeout=10 -artifact_prefix="$work/" -print_final_stats=1 \
    >"$work/$target.log" 2>&1) || {
    tail -n 40 "$work/$target.log" "$work/$target"/logs/fuzz-*.log 2>/dev/null | tail -n 60
    failed=1
  }
  end=$(date +%s.%N)
  bash scripts/fuzz-held.sh "$work/$target"/logs/fuzz-*.log || failed=1
  done_runs=$(cat "$work/$target"/logs/fuzz-*.log 2>/dev/null |
    grep -o 'stat::number_of_executed_units: *[0-9]*' | grep -o '[0-9]*$' |
    awk '{ s += $1 } END { print s + 0 }')
  awk -v t="$target" -v n="$done_runs" -v a="$start" -v b="$end" -v j="$jobs" -v goal="$runs" \
    'BEGIN { s = b - a; printf "%-18s %10d runs %8.1f s %9.0f runs/s (%d workers)%s\n", t, n, s,
             n / s, j, (n >= goal ? "" : "  SHORT OF THE GOAL") }'
done
exit $failed
