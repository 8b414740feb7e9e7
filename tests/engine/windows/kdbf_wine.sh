#!/usr/bin/env bash
# kdbf.exe under wine: kdbf_wine.sh BIN_DIR PREFIX ARCH FIXTURES STEP
#   files  info, tags, check and keys of the key fixtures, a pack with its index, and a table
#          made and packed
#   lock   a table another process (hold_table.exe) holds exclusively cannot be packed ("in
#          use"); once it lets go, it can
#   names  tables whose names hold characters of several scripts (none of them in the ANSI code
#          page as a whole), created, filled, indexed, read and packed; the same in a directory
#          whose path is 300 characters long, and through the \\?\ prefix
set -euo pipefail
bin=$1 prefix=$2 arch=$3 fixtures=$4 step=$5
export WINEPREFIX=$prefix WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
case $arch in
  win32) wine=wine ;;
  *) wine=/usr/lib/wine/wine64 ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$fixtures"/*.dbf "$fixtures"/*.cdx "$work/"
kdbf() { timeout 120 $wine "$bin/kdbf.exe" "$@" | tr -d '\r'; }

case $step in
  files)
    for t in intdbl stamps nonull; do
      kdbf info "$work/$t.dbf" >/dev/null
      kdbf tags "$work/$t.dbf" >/dev/null
      kdbf check "$work/$t.dbf"
    done
    kdbf keys "$work/intdbl.dbf" ID | grep -q . || { echo "no keys listed"; exit 1; }
    # Pack renames the new table and its rebuilt index over the old ones.
    kdbf pack "$work/intdbl.dbf" >/dev/null
    kdbf check "$work/intdbl.dbf"
    [ ! -e "$work/intdbl.dbf.kpm" ] || { echo "pack left its marker"; exit 1; }
    kdbf create "$work/made.dbf" --fields "NAME C(10), AMOUNT N(8,2)" >/dev/null
    kdbf info "$work/made.dbf" | grep -qi "name" || { echo "made table unreadable"; exit 1; }
    kdbf pack "$work/made.dbf" >/dev/null
    # Repair commits its mended files over the originals: a count past the records.
    kdbf append "$work/made.dbf" --set "NAME=a" --set "NAME=b" >/dev/null
    printf '\011' | dd of="$work/made.dbf" bs=1 seek=4 conv=notrunc 2>/dev/null
    status=0
    kdbf repair "$work/made.dbf" >"$work/repair" || status=$?
    [ "$status" = 1 ] || { echo "repair answered $status:"; cat "$work/repair"; exit 1; }
    kdbf check "$work/made.dbf" >/dev/null
    [ ! -e "$work/made.dbf.kpm" ] || { echo "repair left its marker"; exit 1; }
    echo "kdbf.exe read and wrote the tables"
    ;;
  names)
    # The names as the file system holds them: each one made by kdbf.exe must be listed as
    # itself (not as its UTF-8 bytes read one by one), and opened again by that name.
    wpath() { printf 'Z:%s' "${1//\//\\}"; }
    long="$work"
    while [ ${#long} -lt 300 ]; do long="$long/Verzeichnis-Übersicht-$((${#long} % 7))"; done
    mkdir -p "$long"
    for dir in "$work" "$long"; do
      for entry in 'Preis€:1252' 'Šibenik:1250' 'Łódź:1250' 'Отчёт:1251' 'Müller Übersicht:1252'; do
        name=${entry%:*}
        t=$(wpath "$dir/$name.dbf")
        kdbf create "$t" --fields "NAME C(20)" --codepage "${entry#*:}" >/dev/null || { echo "create $name in ${#dir}-character directory failed"; exit 1; }
        [ -e "$dir/$name.dbf" ] || { echo "no file named $name.dbf:"; ls "$dir"; exit 1; }
        kdbf append "$t" --set "NAME=$name" >/dev/null
        kdbf index "$t" --tag NAME --on "UPPER(NAME)" >/dev/null
        kdbf dump "$t" | grep -qF "NAME=$name" || { echo "$name did not read back"; kdbf dump "$t"; exit 1; }
        kdbf pack "$t" >/dev/null
        kdbf check "$t" >/dev/null || { echo "$name is not sound after the pack"; exit 1; }
        [ -e "$dir/$name.cdx" ] || { echo "the index of $name is not beside it"; ls "$dir"; exit 1; }
      done
    done
    [ ${#long} -ge 300 ] || { echo "the long directory is short"; exit 1; }
    # The \\?\ prefix names the same files.
    kdbf dump "\\\\?\\$(wpath "$work/Łódź.dbf")" | grep -qF "NAME=Łódź" || { echo "the \\?\ form was refused"; exit 1; }
    echo "kdbf.exe made, read and packed tables of every name, and in a path of ${#long} characters"
    ;;
  lock)
    kdbf create "$work/held.dbf" --fields "NAME C(10)" >/dev/null
    mkfifo "$work/in"
    timeout 120 $wine "$bin/hold_table.exe" "$work/held.dbf" <"$work/in" >"$work/held" 2>&1 &
    holder=$!
    exec 3>"$work/in"
    for _ in $(seq 1 600); do
      grep -q held "$work/held" 2>/dev/null && break
      sleep 0.1
    done
    grep -q held "$work/held" || { echo "the holder did not open the table"; cat "$work/held"; exit 1; }
    if kdbf pack "$work/held.dbf" >"$work/pack" 2>&1; then
      echo "pack ran on a table another process holds"; exit 1
    fi
    exec 3>&-
    grep -qi "in use" "$work/pack" || { echo "pack failed otherwise:"; cat "$work/pack"; exit 1; }
    wait "$holder"
    kdbf pack "$work/held.dbf" >/dev/null
    echo "the lock of another process held, and let go"
    ;;
esac
