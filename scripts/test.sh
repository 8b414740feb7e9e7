#!/usr/bin/env bash
# Installs what is missing, builds everything with the sanitizers and runs every test:
# the unit and integration tests through CTest, then each step of scripts/test.d/ in order
# (fuzzers for a bounded time, the Windows build under wine, ...).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)
cmake --preset debug -DKES_WERROR=ON >/dev/null
cmake --build --preset debug -j "$jobs" >build/debug-build.log 2>&1 || { tail -n 80 build/debug-build.log; exit 1; }
ctest --preset debug -j "$jobs" --timeout 600
for step in scripts/test.d/*.sh; do
  [ -e "$step" ] || continue
  echo "== $(basename "$step")"
  bash "$step"
done
