#!/usr/bin/env bash
# Fuzzes the inspector's repair on mutated tables (seeds from the corpus of real tables, as the
# table/memo fuzzer makes them), its CSV reader and its --set grammar, each for a bounded time
# (libFuzzer, ASan, UBSan). A crash input stays under build/fuzz/crashes-<target>/.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
seconds=${KES_FUZZ_SECONDS:-20}
cmake --preset fuzz >build/fuzz-kdbf-configure.log 2>&1 || { tail -n 40 build/fuzz-kdbf-configure.log; exit 1; }
cmake --build build/fuzz --target fuzz_repair fuzz_csv fuzz_set -j 4 >build/fuzz-kdbf-build.log 2>&1 || {
  tail -n 60 build/fuzz-kdbf-build.log
  exit 1
}
bash scripts/fuzz-seeds.sh build/fuzz/seeds-dbf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in fuzz_repair fuzz_csv fuzz_set; do
  case $target in
    fuzz_repair) seeds=build/fuzz/seeds-dbf; max=32768 ;;
    fuzz_csv) seeds=fuzz/kdbf/corpus-csv; max=4096 ;;
    fuzz_set) seeds=fuzz/kdbf/corpus-set; max=1024 ;;
  esac
  mkdir -p "$work/$target"
  cp "$seeds"/* "$work/$target/"
  crashes=build/fuzz/crashes-${target#fuzz_}
  log=build/fuzz/$target.log
  mkdir -p "$crashes"
  build/fuzz/bin/$target "$work/$target" -max_total_time="$seconds" -max_len=$max \
    -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 -artifact_prefix="$crashes/" \
    >"$log" 2>&1 || {
    sed -n '/ERROR: \|runtime error\|ALARM\|out-of-memory\|deadly signal/,$p' "$log" | head -n 80
    tail -n 5 "$log"
    echo "crash input kept: $(ls -t "$crashes" | head -n 3 | sed "s|^|$crashes/|" | tr '\n' ' ')"
    exit 1
  }
  bash scripts/fuzz-held.sh "$log"
  echo "$target: ${seconds}s, no failure (log: $log)"
done
