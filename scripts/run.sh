#!/usr/bin/env bash
# Installs what is missing, builds the release programs and runs the table inspector on the
# bundled sample table.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >build/release-build.log 2>&1 || { tail -n 80 build/release-build.log; exit 1; }
exec build/release/bin/kdbf info samples/customer.dbf "$@"
