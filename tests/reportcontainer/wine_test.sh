#!/usr/bin/env bash
# One step of the wine tests of Plindor.dll: wine_test.sh STEP BIN_DIR PREFIX ARCH [ARGS...]
#   prefix      create the wine prefix unless it exists (reused on later runs)
#   register    regsvr32 the server and check its registry entries
#   client      run wine_client.exe with ARGS
#   windowed    run wine_client.exe with ARGS where windows can be created
#   script      run the VBScript ARGS[0] with cscript
#   unregister  regsvr32 /u the server (which succeeds also when it is not registered)
#   sidebyside  (64-bit prefix) the 32-bit server of build ARGS[0] registered beside this one:
#               unregistering either bitness leaves the other creatable by its ProgID, from
#               the client and from the VBScript ARGS[1]
#   lonely      copy the server and client beside a broken engine (ARGS[0]: missing, noentry)
#               and run the client there
# No display is used: message boxes go through the test seams.
set -euo pipefail
step=$1 bin=$2 prefix=$3 arch=$4
shift 4
export WINEPREFIX=$prefix WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
case $arch in
  win32) wine=wine ;;
  *) wine=/usr/lib/wine/wine64 ;;
esac

# Every wine call is bounded; a call that times out takes its wineserver with it.
run() {
  local rc=0
  timeout 180 "$@" || rc=$?
  if [ "$rc" -eq 124 ]; then
    echo "timed out: $*" >&2
    wineserver -k || true
  fi
  return "$rc"
}

# script LOADER FILE: runs the VBScript with the loader's cscript (wine: 32-bit, wine64: 64-bit).
script() {
  local out
  out=$(run "$1" cscript //nologo "$(winepath -w "$2" 2>/dev/null | tr -d '\r')" | tr -d '\r') || true
  echo "$out"
  # cscript ends quietly on a script error: only the closing line proves the script ran.
  grep -q ' passed, 0 failed$' <<<"$out"
}

dll_path() { winepath -w "$bin/Plindor.dll" 2>/dev/null | tr -d '\r'; }

case $step in
  prefix)
    if [ ! -f "$prefix/system.reg" ]; then
      rm -rf "$prefix"
      run $wine wineboot -i >/dev/null 2>&1
    fi
    wineserver -w
    ;;
  register)
    run $wine regsvr32 /s "$(dll_path)"
    clsid='{95C89022-751B-490B-AA57-6F2905AB945C}'
    query() { run $wine reg query "$@" 2>/dev/null | tr -d '\r'; }
    query "HKCR\\CLSID\\$clsid\\InprocServer32" /v ThreadingModel | grep -q 'Apartment' ||
      { echo "ThreadingModel Apartment missing"; exit 1; }
    query "HKCR\\CLSID\\$clsid\\InprocServer32" | grep -qi 'Plindor.dll' ||
      { echo "InprocServer32 path missing"; exit 1; }
    query "HKCR\\Plindor.CrystalReportsContainer\\CLSID" | grep -qi "$clsid" ||
      { echo "ProgID missing"; exit 1; }
    query "HKCR\\Interface\\{9692C894-20AC-4601-BAFE-6AF0F9F191CC}" | grep -q '_CrystalReportsContainer' ||
      { echo "interface missing"; exit 1; }
    query "HKCR\\TypeLib\\{B7FC632D-B101-4573-956D-FAD6F952C2E5}" >/dev/null ||
      { echo "type library missing"; exit 1; }
    echo "registered"
    ;;
  client)
    run $wine "$bin/wine_client.exe" "$@" | tr -d '\r'
    ;;
  windowed)
    # Wine's null display driver gives windows without a display. For this step only: a message
    # box not caught by the test seams would wait there for a click.
    drivers='HKCU\Software\Wine\Drivers'
    run $wine reg add "$drivers" /v Graphics /d null /f >/dev/null
    # The desktop process keeps the driver it started with until the prefix's processes end.
    wineserver -w
    rc=0
    run $wine "$bin/wine_client.exe" "$@" | tr -d '\r' || rc=$?
    run $wine reg delete "$drivers" /v Graphics /f >/dev/null || true
    wineserver -w
    exit "$rc"
    ;;
  script)
    script "$wine" "$1"
    ;;
  lonely)
    dir="$bin/../lonely-$1"
    rm -rf "$dir" && mkdir -p "$dir"
    cp "$bin/Plindor.dll" "$bin/wine_client.exe" "$bin/crstandin.dll" "$bin/crwrap32.dll" "$dir/"
    # noentry: a crpe32.dll that has none of the engine's entry points.
    [ "$1" = noentry ] && cp "$bin/crwrap32.dll" "$dir/crpe32.dll"
    (cd "$dir" && run $wine ./wine_client.exe "$1" | tr -d '\r')
    ;;
  unregister)
    run $wine regsvr32 /u /s "$(dll_path)"
    echo "unregistered"
    ;;
  sidebyside)
    peer=$1
    if [ ! -f "$peer/Plindor.dll" ] || [ "$arch" != win64 ]; then
      echo "needs the 32-bit build in $peer and a 64-bit prefix"
      exit 77
    fi
    d32=$(winepath -w "$peer/Plindor.dll" 2>/dev/null | tr -d '\r')
    d64=$(dll_path)
    # wine is the 32-bit loader, $wine the 64-bit one.
    client32() { run wine "$peer/wine_client.exe" "$@" | tr -d '\r'; }
    client64() { run $wine "$bin/wine_client.exe" "$@" | tr -d '\r'; }
    run $wine regsvr32 /s "$d64"
    run wine regsvr32 /s "$d32"
    echo "-- both registered, 32-bit unregistered"
    run wine regsvr32 /u /s "$d32"
    client64 registered
    script $wine "$2"
    echo "-- both registered, 64-bit unregistered"
    run wine regsvr32 /s "$d32"
    run $wine regsvr32 /u /s "$d64"
    client32 registered
    script wine "$2"
    echo "-- neither registered"
    run wine regsvr32 /u /s "$d32"
    client32 unregistered
    client64 unregistered
    ;;
  *)
    echo "unknown step $step" >&2
    exit 2
    ;;
esac
