#!/usr/bin/env bash
# Fuzzes the expression compiler and evaluator for a bounded time (libFuzzer, ASan, UBSan).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
seconds=${KES_FUZZ_SECONDS:-45}
cmake --preset fuzz >build/fuzz-expr-configure.log 2>&1 || { tail -n 40 build/fuzz-expr-configure.log; exit 1; }
cmake --build build/fuzz --target fuzz_expr -j 4 >build/fuzz-expr-build.log 2>&1 || { tail -n 60 build/fuzz-expr-build.log; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp fuzz/expr/corpus/* "$work/"
build/fuzz/bin/fuzz_expr -max_total_time="$seconds" -max_len=512 -rss_limit_mb=1024 -timeout=10 \
  -artifact_prefix="$work/" "$work" 2>&1 | tail -n 5
