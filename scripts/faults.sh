#!/usr/bin/env bash
# Runs the fault table and the kill harness of the table engine in full: a failed write, a short
# write, a full disk and a failed read at every write and read of each change, and a kill before
# every file-changing call of pack, zap, an index build, appends and replaces; then the same for
# kdbf append, replace, delete --for with 60 random kills of each. CTest runs the first few
# points of each; this runs them all (debug preset, sanitizers on).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-/work} CCACHE_NOHASHDIR=1
cmake --preset debug >/dev/null
cmake --build --preset debug --target kindex_table_test kdbf -j "${KES_JOBS:-$(nproc)}" >/dev/null
KES_FAULTS_FULL=1 build/debug/bin/kindex_table_test --gtest_filter='Faults.*'
cmake --build --preset debug --target kdbf_repair_fault_test -j "${KES_JOBS:-$(nproc)}" >/dev/null
KES_FAULTS_FULL=1 build/debug/bin/kdbf_repair_fault_test
KES_FAULTS_FULL=1 python3 -B tests/engine/kdbf_record_faults_test.py build/debug/bin/kdbf
