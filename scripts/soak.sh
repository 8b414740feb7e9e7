#!/usr/bin/env bash
# Runs the soak across processes for a minute or more (KES_SOAK_SECONDS, default 60): readers
# that check a rule tying three fields of a record together while the engine's writers and one
# that writes the way other programs do replace those fields. CTest runs it for a second and a
# half.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-/work} CCACHE_NOHASHDIR=1
cmake --preset debug >/dev/null
cmake --build --preset debug --target engine_process_test -j "${KES_JOBS:-$(nproc)}" >/dev/null
KES_SOAK_SECONDS=${KES_SOAK_SECONDS:-60} build/debug/bin/engine_process_test \
    --gtest_filter='Processes.ReadersNeverSeeAHalfChangedRecord'
