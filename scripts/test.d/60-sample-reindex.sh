#!/usr/bin/env bash
# The sample installation, reindexed by "vy_util -i" without a display after some of its index
# files were removed or damaged; then `kdbf check` on every table and a look at the rebuilt files.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${KES_BIN:-$root/build/debug/bin}
bin=$(cd "$bin" && pwd)
for tool in kestrine-sample vy_util kdbf; do
  [ -x "$bin/$tool" ] || { echo "60-sample-reindex: $bin/$tool missing"; exit 1; }
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

"$bin/kestrine-sample" "$home" --companies 300 --quiet
rm -f "$home/static/VY_CI.CDX" "$home/user/PFCOMP.CDX" "$home/dbfs/PSDPRICE.IDX"
printf 'not an index' > "$home/dbfs/VY_GR.CDX"

log=$home/vy_util.log
(cd "$home" && KESTRINE_REGISTRY="$home/registry.ini" KESTRINE_LOCK_DIR="$home" QT_QPA_PLATFORM=offscreen \
  timeout 300 "$bin/vy_util" -i) >"$log" 2>&1 </dev/null || { cat "$log"; exit 1; }
# Without a display every message box is written to standard error with its title.
if grep -q '^Kestrine' "$log"; then
  echo "60-sample-reindex: the reindexing reported problems:"; cat "$log"; exit 1
fi
for f in static/VY_CI.CDX user/PFCOMP.CDX dbfs/PSDPRICE.IDX; do
  [ -s "$home/$f" ] || { echo "60-sample-reindex: $f was not rebuilt"; exit 1; }
done

failed=0
while IFS= read -r -d '' table; do
  if ! out=$("$bin/kdbf" check "$table" 2>&1); then
    echo "$out"; failed=1
  fi
done < <(find "$home/static" "$home/dbfs" "$home/user" "$home/datadict" -iname '*.dbf' -print0)
[ "$failed" = 0 ] || { echo "60-sample-reindex: kdbf check failed"; exit 1; }
echo "60-sample-reindex: ok"
