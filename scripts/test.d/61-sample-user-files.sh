#!/usr/bin/env bash
# The sample installation's user files backed up and packed by "vy_util -fu" without a display:
# no message box (only the packing notice), status 0, the backup folder holds every user file,
# and every user table and its backup pass `kdbf check`; then "vy_util -c" finds every file sound
# and prints nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${KES_BIN:-$root/build/debug/bin}
bin=$(cd "$bin" && pwd)
for tool in kestrine-sample vy_util kdbf uprev35; do
  [ -x "$bin/$tool" ] || { echo "61-sample-user-files: $bin/$tool missing"; exit 1; }
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

"$bin/kestrine-sample" "$home" --companies 300 --quiet
[ -x "$home/uprev35" ] || { echo "61-sample-user-files: uprev35 not in the sample"; exit 1; }
log=$home/vy_util.log
status=0
(cd "$home" && KESTRINE_REGISTRY="$home/registry.ini" KESTRINE_LOCK_DIR="$home" QT_QPA_PLATFORM=offscreen \
  timeout 300 "$bin/vy_util" -fu) >"$log" 2>&1 </dev/null || status=$?
# Without a display every message box is written to standard error with its title.
if [ "$status" != 0 ] || grep -q '^Kestrine' "$log"; then
  echo "61-sample-user-files: vy_util -fu ended with status $status:"; cat "$log"; exit 1
fi
for f in "$home"/user/*; do
  [ -f "$f" ] || continue
  [ -s "$home/user/backup/$(basename "$f")" ] || { echo "61-sample-user-files: $f not backed up"; exit 1; }
done
(cd "$home" && "$bin/uprev35") || { echo "61-sample-user-files: uprev35 failed"; exit 1; }

failed=0
while IFS= read -r -d '' table; do
  if ! out=$("$bin/kdbf" check "$table" 2>&1); then
    echo "$out"; failed=1
  fi
done < <(find "$home/user" "$home/user/backup" -iname '*.dbf' -print0)
[ "$failed" = 0 ] || { echo "61-sample-user-files: kdbf check failed"; exit 1; }

# The check of every file finds the packed installation sound and says nothing.
status=0
(cd "$home" && env -u XDG_RUNTIME_DIR KESTRINE_REGISTRY="$home/registry.ini" KESTRINE_LOCK_DIR="$home" \
  QT_QPA_PLATFORM=offscreen timeout 300 "$bin/vy_util" -c) >"$log" 2>&1 </dev/null || status=$?
if [ "$status" != 0 ] || [ -s "$log" ]; then
  echo "61-sample-user-files: vy_util -c ended with status $status:"; cat "$log"; exit 1
fi
echo "61-sample-user-files: ok"
