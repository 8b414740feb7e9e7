#!/usr/bin/env bash
# Builds the table/memo fuzzer with clang (fuzz preset) and runs it for a bounded time on seeds
# made from the corpus of real tables (tests/corpus). Fails on a crash, leak, sanitizer report or hang.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
seconds=${KES_FUZZ_SECONDS:-30}
cmake --preset fuzz -B build/fuzz >/dev/null
cmake --build build/fuzz --target fuzz_dbf -j 4 >build/fuzz-build.log 2>&1 || {
  tail -n 40 build/fuzz-build.log
  exit 1
}
seeds=build/fuzz/seeds-dbf
# Seed: 2-byte table length, the table, then its memo file (when one is beside it).
bash scripts/fuzz-seeds.sh "$seeds"
mkdir -p build/fuzz/work-dbf build/fuzz/crashes-dbf
log=build/fuzz/fuzz-dbf.log
# A crash input stays under build/fuzz/crashes-dbf/; the report's stack is printed.
build/fuzz/bin/fuzz_dbf build/fuzz/work-dbf "$seeds" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -max_len=32768 -print_final_stats=0 -artifact_prefix=build/fuzz/crashes-dbf/ \
  >"$log" 2>&1 || {
  sed -n '/ERROR: \|runtime error\|ALARM\|out-of-memory\|deadly signal/,$p' "$log" | head -n 80
  tail -n 5 "$log"
  echo "crash input kept: $(ls -t build/fuzz/crashes-dbf | head -n 3 | sed 's|^|build/fuzz/crashes-dbf/|' | tr '\n' ' ')"
  exit 1
}
bash scripts/fuzz-held.sh "$log"
echo "fuzz_dbf: $(ls "$seeds" | wc -l) seeds, ${seconds}s, no failure"
