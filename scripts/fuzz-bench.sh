#!/usr/bin/env bash
# The fuzz benchmark: runs each libFuzzer target for KES_FUZZ_RUNS executions (10 million by
# default) on its seeds and prints the executions per second and the time each took. Not part
# of CI, whose fuzz steps run for a bounded time (scripts/test.d/2*-fuzz-*.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
runs=${KES_FUZZ_RUNS:-10000000}
cmake --preset fuzz >build/fuzz-bench-configure.log 2>&1 || { tail -n 40 build/fuzz-bench-configure.log; exit 1; }
cmake --build build/fuzz --target fuzz_dbf fuzz_index_reader fuzz_expr -j "${KES_JOBS:-4}" \
  >build/fuzz-bench-build.log 2>&1 || { tail -n 60 build/fuzz-bench-build.log; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in fuzz_dbf fuzz_index_reader fuzz_expr; do
  mkdir -p "$work/$target"
  case $target in
    fuzz_dbf) seeds=build/fuzz/seeds-dbf; max=32768 ;;
    fuzz_index_reader) seeds=fuzz/index/corpus; max=65536 ;;
    fuzz_expr) seeds=fuzz/expr/corpus; max=512 ;;
  esac
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work/$target/" 2>/dev/null || true
  start=$(date +%s.%N)
  build/fuzz/bin/$target "$work/$target" -runs="$runs" -max_len=$max -rss_limit_mb=2048 \
    -timeout=10 -artifact_prefix="$work/" -print_final_stats=1 >"$work/$target.log" 2>&1 || {
    tail -n 40 "$work/$target.log"
    exit 1
  }
  end=$(date +%s.%N)
  done_runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$target.log" | grep -o '[0-9]*$' || echo 0)
  awk -v t="$target" -v n="$done_runs" -v a="$start" -v b="$end" \
    'BEGIN { s = b - a; printf "%-18s %10d runs %8.1f s %9.0f runs/s\n", t, n, s, n / s }'
done
