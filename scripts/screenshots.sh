#!/usr/bin/env bash
# Screenshots of the screening shell as a user sees it, on a virtual display with a window
# manager: the splash window while the program loads, and the Window menu's Cascade and Tile over
# four notebooks and two editors. Run by hand (not part of CI); the pictures go to DIR
# (build/screenshots by default). Uses the debug build and a sample installation of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/screenshots}
cd "$root"
bash scripts/deps.sh
cmake --build --preset debug --target kestrine-screening kestrine-sample >/dev/null
bin=$root/build/debug/bin
sample=$root/build/screenshots-sample
if [ ! -f "$sample/registry.ini" ]; then
  "$bin/kestrine-sample" "$sample" --quiet
fi
mkdir -p "$out"
display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1280x860x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$wm" "$xvfb" 2>/dev/null || true' EXIT
export DISPLAY=$display QT_QPA_PLATFORM=xcb KESTRINE_REGISTRY=$sample/registry.ini
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
wm=$!
sleep 1
cd "$sample"
shell() { timeout 120 "$bin/kestrine-screening" "$@" >/dev/null; }
shell --no-notebook --splash-shot "$out/splash.png" --screenshot "$out/loaded.png"
shell --notebooks 4 --editors --arrange cascade --screenshot "$out/cascade.png"
shell --notebooks 4 --editors --arrange tile --screenshot "$out/tile.png"
ls -l "$out"
