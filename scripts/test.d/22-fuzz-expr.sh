#!/usr/bin/env bash
# Fuzzes the expression compiler and evaluator for a bounded time (libFuzzer, ASan, UBSan).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
seconds=${KES_FUZZ_SECONDS:-45}
cmake --preset fuzz >build/fuzz-expr-configure.log 2>&1 || { tail -n 40 build/fuzz-expr-configure.log; exit 1; }
cmake --build build/fuzz --target fuzz_expr -j 4 >build/fuzz-expr-build.log 2>&1 || { tail -n 60 build/fuzz-expr-build.log; exit 1; }
# The corpus grows in a scratch copy; a crash input stays under build/fuzz/crashes-expr/.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp fuzz/expr/corpus/* "$work/"
crashes=build/fuzz/crashes-expr
log=build/fuzz/fuzz-expr.log
mkdir -p "$crashes"
build/fuzz/bin/fuzz_expr -max_total_time="$seconds" -max_len=512 -rss_limit_mb=1024 -timeout=10 \
  -artifact_prefix="$crashes/" "$work" >"$log" 2>&1 || {
  # The sanitizer's report with its stack, then the input that caused it.
  sed -n '/ERROR: \|runtime error\|ALARM\|out-of-memory\|deadly signal/,$p' "$log" | head -n 80
  tail -n 5 "$log"
  echo "crash input kept: $(ls -t "$crashes" | head -n 3 | sed "s|^|$crashes/|" | tr '\n' ' ')"
  exit 1
}
bash scripts/fuzz-held.sh "$log"
echo "fuzz_expr: ${seconds}s, no failure (log: $log)"
