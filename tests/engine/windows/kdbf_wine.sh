#!/usr/bin/env bash
# kdbf.exe under wine: kdbf_wine.sh BIN_DIR PREFIX ARCH FIXTURES STEP
#   files  info, tags, check and keys of the key fixtures, a pack with its index, and a table
#          made and packed
#   lock   a table another process (hold_table.exe) holds exclusively cannot be packed ("in
#          use"); once it lets go, it can
#   names  tables whose names hold characters of several scripts (none of them in the ANSI code
#          page as a whole), created, filled, indexed, read and packed; the same in a directory
#          whose path is 300 characters long, and through the \\?\ prefix
#   recover  an append with a memo and a replace of several fields and a memo, on a table with
#          a structural index of four tags, ended by TerminateProcess before each of their
#          file-changing calls in turn (KES_FAULT=kill@N), by kill -9 of the wine process while
#          it waits before every third call (KES_FAULT=stop@N) and at random moments; the next
#          open puts the table back, kdbf check passes and every record is as it was or as
#          the command makes it; a shared open that takes a change back holds the table shared
#          like any other; an exclusive one (a pack) takes it back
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
# hold_table.exe keeps TABLE open (exclusively, or shared) from hold until let_go.
hold() {
  rm -f "$work/in" "$work/held"
  mkfifo "$work/in"
  timeout 120 $wine "$bin/hold_table.exe" "$@" <"$work/in" >"$work/held" 2>&1 &
  holder=$!
  exec 3>"$work/in"
  for _ in $(seq 1 600); do
    grep -q held "$work/held" 2>/dev/null && break
    sleep 0.1
  done
  grep -q held "$work/held" || { echo "the holder did not open the table"; cat "$work/held"; exit 1; }
}
let_go() { exec 3>&-; wait "$holder"; }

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
  recover)
    t="$work/rec.dbf"
    kdbf create "$t" --fields "ID N(6), CODE C(8), NAME C(20), NOTES M, VAL N(10,2), CHK N(10,2)" >/dev/null
    sets=()
    for i in 1 2 3; do
      memo=$(printf 'memo %.0s' $(seq 1 $((20 + 40 * i))))
      sets+=(--set "ID=$i, CODE=K$i, NAME=Name $i, NOTES=$memo, VAL=$i, CHK=$((2 * i))")
    done
    kdbf append "$t" "${sets[@]}" >/dev/null
    for tag in "CODE:CODE" "UNAME:UPPER(NAME)" "VAL:VAL" "IDCODE:STR(ID,6)+CODE"; do
      kdbf index "$t" --tag "${tag%%:*}" --on "${tag#*:}" --quiet >/dev/null
    done
    mkdir "$work/pristine"
    cp "$work"/rec.* "$work/pristine/"
    restore() { rm -f "$work"/rec.*; cp "$work"/pristine/rec.* "$work/"; }
    old=$(kdbf dump "$t")
    grown=$(printf 'grown %.0s' $(seq 1 150))
    fresh=$(printf 'new memo %.0s' $(seq 1 90))
    changes=("append|append|$t|--set|ID=4, CODE=K4, NAME=Newcomer, NOTES=$fresh, VAL=4, CHK=8"
             "replace|replace|$t|--recno|2|--set|CODE=R2, NAME=Replaced, NOTES=$grown, VAL=20, CHK=40")
    # After each stop the table must open, check clean and hold the old or the new records.
    verify() {
      local where=$1
      kdbf check "$t" >"$work/check" 2>&1 || { echo "$where: kdbf check failed:"; cat "$work/check"; exit 1; }
      got=$(kdbf dump "$t")
      [ "$got" = "$old" ] || [ "$got" = "$new" ] || {
        echo "$where: the table is neither old nor new:"; diff <(echo "$old") <(echo "$got") | head -20
        diff <(echo "$new") <(echo "$got") | head -20; exit 1; }
      ls "$work"/rec.dbf.*.kcj >/dev/null 2>&1 && { echo "$where: a journal is left:"; ls "$work"; exit 1; }
      return 0
    }
    points=0 recovered=0 midway=0 outside=0
    for change in "${changes[@]}"; do
      IFS='|' read -r -a args <<<"$change"
      name=${args[0]} args=("${args[@]:1}")
      restore
      began=$(date +%s%N)
      kdbf "${args[@]}" >/dev/null
      took=$((($(date +%s%N) - began) / 1000000))
      new=$(kdbf dump "$t")
      [ "$new" != "$old" ] || { echo "$name changed nothing"; exit 1; }
      n=1
      while :; do
        restore
        status=0
        KES_FAULT=kill@$n timeout 120 $wine "$bin/kdbf.exe" "${args[@]}" >/dev/null 2>&1 || status=$?
        if [ "$status" = 0 ]; then
          [ "$(kdbf dump "$t")" = "$new" ] || { echo "$name ran through with a kill at $n, but changed otherwise"; exit 1; }
          break
        fi
        [ "$status" = 86 ] || { echo "$name, kill at $n: exit $status"; exit 1; }
        ls "$work"/rec.dbf.*.kcj >/dev/null 2>&1 && recovered=$((recovered + 1))
        verify "$name, kill at $n"
        points=$((points + 1)) n=$((n + 1))
        [ $n -le 200 ] || { echo "$name: more than 200 calls"; exit 1; }
      done
      # The wine process killed from outside (kill -9) while it waits before one of the
      # command's file-changing calls (KES_FAULT=stop@N), every third of them.
      for ((at = 2; at < n; at += 3)); do
        restore
        rm -f "$work/stopped"
        KES_FAULT=stop@$at $wine "$bin/kdbf.exe" "${args[@]}" >/dev/null 2>"$work/stopped" &
        pid=$!
        for _ in $(seq 1 600); do
          grep -q stopped "$work/stopped" 2>/dev/null && break
          sleep 0.05
        done
        grep -q stopped "$work/stopped" || { echo "$name did not stop at $at"; kill -9 "$pid"; exit 1; }
        kill -9 "$pid"
        wait "$pid" 2>/dev/null || true
        verify "$name, kill -9 at $at"
        outside=$((outside + 1))
      done
      # And at random moments of the command's run (most of which is wine starting).
      for i in 1 2; do
        restore
        $wine "$bin/kdbf.exe" "${args[@]}" >/dev/null 2>&1 &
        pid=$!
        ms=$((took / 2 + RANDOM % (took / 2 + 1)))
        sleep "$((ms / 1000)).$(printf '%03d' $((ms % 1000)))"
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        ls "$work"/rec.dbf.*.kcj >/dev/null 2>&1 && midway=$((midway + 1))
        verify "$name, killed at random ($i)"
      done
    done
    [ "$recovered" -gt 0 ] || { echo "no kill left a journal to recover"; exit 1; }
    # A shared open that takes a dead writer's change back holds the table shared, as any
    # other: another process appends beside it, and a pack is refused.
    restore
    KES_FAULT=kill@4 timeout 120 $wine "$bin/kdbf.exe" "${args[@]}" >/dev/null 2>&1 || true
    ls "$work"/rec.dbf.*.kcj >/dev/null 2>&1 || { echo "the kill at 4 left no journal"; exit 1; }
    hold "$t" shared
    ls "$work"/rec.dbf.*.kcj >/dev/null 2>&1 && { echo "the shared open left the journal"; exit 1; }
    kdbf append "$t" --set "ID=9, CODE=K9" >/dev/null || { echo "no append beside the shared holder"; exit 1; }
    if kdbf pack "$t" >"$work/pack" 2>&1; then echo "pack ran beside the shared holder"; exit 1; fi
    grep -qi "in use" "$work/pack" || { echo "pack failed otherwise:"; cat "$work/pack"; exit 1; }
    let_go
    kdbf check "$t" >/dev/null || { echo "the table is not sound after the holder"; exit 1; }
    # An exclusive open (a pack) takes the change back through its own handle.
    for n in 4 12; do
      restore
      KES_FAULT=kill@$n timeout 120 $wine "$bin/kdbf.exe" "${args[@]}" >/dev/null 2>&1 || true
      ls "$work"/rec.dbf.*.kcj >/dev/null 2>&1 || { echo "the kill at $n left no journal"; exit 1; }
      kdbf pack "$t" >/dev/null || { echo "no pack after a kill at $n"; exit 1; }
      verify "a pack after a kill at $n"
    done
    echo "$points kills, $recovered of them with a change to take back; $outside kill -9 at" \
      "chosen calls, 4 at random moments ($midway during a change): every table old or new"
    ;;
  lock)
    kdbf create "$work/held.dbf" --fields "NAME C(10)" >/dev/null
    hold "$work/held.dbf"
    if kdbf pack "$work/held.dbf" >"$work/pack" 2>&1; then
      echo "pack ran on a table another process holds"; exit 1
    fi
    let_go
    grep -qi "in use" "$work/pack" || { echo "pack failed otherwise:"; cat "$work/pack"; exit 1; }
    kdbf pack "$work/held.dbf" >/dev/null
    echo "the lock of another process held, and let go"
    ;;
esac
