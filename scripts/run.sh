#!/usr/bin/env bash
# Installs what is missing, builds the release programs, makes the sample installation under
# build/sample when it is missing, and starts vy_util on it (the window when a display is
# available; without one it says what can be run instead). Arguments go to vy_util, so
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
# The restore runs the user file converter from the home directory.
cp -f build/release/bin/uprev35 "$sample/uprev35"
cd "$sample"
export KESTRINE_REGISTRY="$sample/registry.ini"
if [ "${1:-}" = "screening" ]; then
  shift
  exec "$root/build/release/bin/kestrine-screening" "$@"
fi
# The same test vy_util makes: no display unless X or Wayland is reachable and Qt may draw there.
display=yes
case "${QT_QPA_PLATFORM:-}" in offscreen* | minimal*) display= ;; esac
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || display=
if [ -n "$display" ] || [ $# -gt 0 ]; then
  exec "$root/build/release/bin/vy_util" "$@"
fi
status=0
"$root/build/release/bin/vy_util" || status=$?
cat <<EOF

Without a display the window cannot be shown; these run here:
  bash $root/scripts/run.sh -i
      reindexes the sample installation in batch mode
  $root/build/release/bin/kdbf
      inspects and repairs its tables, for example
      kdbf check $sample/dbfs/VY_AVG.DBF
      kdbf dump $sample/datadict/FILEMAST.DBF
      (kdbf help lists the commands; kdbf repair mends a damaged table)
The sample installation is in $sample
EOF
exit "$status"
