#!/usr/bin/env bash
# Installs what is missing, builds the release programs, makes the sample installation under
# build/sample when it is missing, and starts vy_util on it (the window when a display is
# available; without one the program shows nothing and returns). Arguments go to vy_util, so
# `bash scripts/run.sh -i` reindexes the sample in batch mode.
#
# `bash scripts/run.sh screening [--no-notebook] [--screenshot FILE.png]` starts the screening
# shell kestrine-screening on the same installation instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >build/release-build.log 2>&1 || { tail -n 80 build/release-build.log; exit 1; }
sample=$root/build/sample
if [ ! -f "$sample/registry.ini" ]; then
  echo "Writing the sample installation to $sample ..."
  build/release/bin/kestrine-sample "$sample" --quiet
fi
cd "$sample"
export KESTRINE_REGISTRY="$sample/registry.ini"
if [ "${1:-}" = "screening" ]; then
  shift
  exec "$root/build/release/bin/kestrine-screening" "$@"
fi
exec "$root/build/release/bin/vy_util" "$@"
