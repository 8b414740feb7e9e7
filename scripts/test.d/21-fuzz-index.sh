#!/usr/bin/env bash
# Fuzzes the index file reader (tree walks, seeks, inserts and deletes on damaged pages) for a
# bounded time (libFuzzer, ASan, UBSan).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
seconds=${KES_FUZZ_SECONDS:-45}
cmake --preset fuzz >build/fuzz-index-configure.log 2>&1 || { tail -n 40 build/fuzz-index-configure.log; exit 1; }
cmake --build build/fuzz --target fuzz_index_reader -j 4 >build/fuzz-index-build.log 2>&1 || { tail -n 60 build/fuzz-index-build.log; exit 1; }
# The corpus grows in a scratch copy; a crash input stays under build/fuzz/crashes-index/.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp fuzz/index/corpus/* "$work/"
crashes=build/fuzz/crashes-index
log=build/fuzz/fuzz-index.log
mkdir -p "$crashes"
build/fuzz/bin/fuzz_index_reader -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=1024 \
  -timeout=10 \
  -artifact_prefix="$crashes/" "$work" >"$log" 2>&1 || {
  # The sanitizer's report with its stack, then the input that caused it.
  sed -n '/ERROR: \|runtime error\|ALARM\|out-of-memory\|deadly signal/,$p' "$log" | head -n 80
  tail -n 5 "$log"
  echo "crash input kept: $(ls -t "$crashes" | head -n 3 | sed "s|^|$crashes/|" | tr '\n' ' ')"
  exit 1
}
bash scripts/fuzz-held.sh "$log"
echo "fuzz_index_reader: ${seconds}s, no failure (log: $log)"
