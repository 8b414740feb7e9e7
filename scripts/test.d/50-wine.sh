#!/usr/bin/env bash
# The report container's Windows build (mingw-w64, 32- and 64-bit) and its tests under wine:
# registration, the scenario table through IDispatch and the dual interface, the type library,
# the version block, several apartments at once, the message box's owner and unregistration. The
# 32-bit build comes first: the 64-bit tests register its server beside their own. The wine
# prefixes live in the build directories and are reused by later runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
for tool in i686-w64-mingw32-g++ x86_64-w64-mingw32-g++ i686-w64-mingw32-widl wine wineserver; do
  command -v "$tool" >/dev/null || { echo "50-wine: $tool is missing (scripts/deps.sh installs it)" >&2; exit 1; }
done
for preset in mingw32 mingw64; do
  echo "-- $preset"
  cmake --preset "$preset" >"build/$preset-configure.log" 2>&1 || { tail -n 40 "build/$preset-configure.log"; exit 1; }
  cmake --build --preset "$preset" -j 4 >"build/$preset-build.log" 2>&1 || { tail -n 60 "build/$preset-build.log"; exit 1; }
  ctest --preset "$preset" --timeout 300
done
