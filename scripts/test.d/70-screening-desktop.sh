#!/usr/bin/env bash
# The screening core's tests of what a user does with windows (the Window menu, clicks, Cascade
# and Tile, the splash), run once more on a virtual display under a real window manager, where
# activation and painting go through the X server. Skipped where Xvfb or openbox is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${KES_BIN:-$root/build/debug/bin}
test=$bin/kscreeningapp_test
[ -x "$test" ] || { echo "70-screening-desktop: $test missing"; exit 1; }
if ! command -v Xvfb >/dev/null || ! command -v openbox >/dev/null; then
  echo "70-screening-desktop: skipped (needs Xvfb and openbox)"
  exit 0
fi
display=:$((70 + RANDOM % 20))
Xvfb "$display" -screen 0 1280x860x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
wm=
trap 'kill $wm $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
DISPLAY=$display openbox >/dev/null 2>&1 &
wm=$!
sleep 1
log=$(mktemp)
if ! DISPLAY=$display QT_QPA_PLATFORM=xcb timeout 120 "$test" \
    --gtest_filter='ShellTest.*:WindowsTest.*' >"$log" 2>&1; then
  cat "$log"; rm -f "$log"; exit 1
fi
grep -E '^\[  PASSED  \]' "$log" | sed 's/^/70-screening-desktop: /'
rm -f "$log"
