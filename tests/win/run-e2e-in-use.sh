#!/usr/bin/env bash
# A library in use, and two updaters at once, end to end under Wine:
#
#   tests/win/run-e2e-in-use.sh BUILD_DIR
#
# BUILD_DIR is a mingw build (src/app/libupdater.exe,
# tests/win/hold_library.exe). Cases:
#   - the ceramic library held as a shared-mode Access user holds it (the
#     library open without delete sharing, its .ldb open and locked, one
#     user entry): the restore leaves it byte for byte as it was, makes
#     nothing beside it, and one log line names the computer and the user;
#     the CAD library is restored all the same;
#   - a .ldb nobody holds (left by a crash): the restore merges as usual and
#     the .ldb stays as it was;
#   - two restores started at once: the libraries are those one restore
#     gives (mdb-export of every table), nothing is left beside them.
# Prints one line per case and ends with "== N passed, M failed"; exit code
# 1 when any failed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/wine-prefix.sh"
. "$here/e2e-cases.sh"
export LIBUPDATER_WINE_TIMEOUT=${LIBUPDATER_WINE_TIMEOUT:-120}
# Wine reads the Unix command line and paths as UTF-8 text.
export LC_ALL=C.UTF-8

build=$(cd "${1:?usage: run-e2e-in-use.sh BUILD_DIR}" && pwd)
exe=$build/src/app/libupdater.exe
hold=$build/tests/win/hold_library.exe
for f in "$exe" "$hold"; do
  [ -f "$f" ] || { echo "run-e2e-in-use: missing $f" >&2; exit 2; }
done
command -v mdb-export >/dev/null || { echo "run-e2e-in-use: mdb-export is needed" >&2; exit 2; }
wine_use_loader_of "$exe" || exit 2

work=$(mktemp -d "${TMPDIR:-/tmp}/libupdater-in-use.XXXXXX")
holder=
cleanup() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null
  wine_stop
  rm -rf "$work"
}
trap cleanup EXIT



CERAMIC=product/ceramic/library/00000000.mdb
CAD=product/general/acad/system/kvlib.mdb
CERAMIC_SUMMARY="ceramic merge: 1 units updated, 2 inserted, 0 skipped"
CAD_SUMMARY="cells updated 1, inserted 3, skipped 0; groups created 3"

# An installation of the demo libraries in DIR, its registry branch P<n>.
n=0
make_case() {  # DIR
  local dir=$1
  n=$((n + 1))
  branch=P$n
  mkdir -p "$dir/bin" "$dir/product/ceramic/library" "$dir/product/general/acad/system"
  cp "$exe" "$dir/bin/libupdater.exe"
  cp "$root/demo/updates/upgrade.mdb" "$root/demo/cad/upgradecad.mdb" "$dir/bin/"
  cp "$root/demo/product/library/00000000.mdb" "$dir/$CERAMIC"
  cp "$root/demo/cad/kvlib.mdb" "$dir/$CAD"
  wine_run reg add "HKLM\\Software\\VARazodova\\$branch\\ceramic" /v Location /t REG_SZ \
    /d "$(win "$dir/product/ceramic")" /f >/dev/null 2>&1
  wine_run reg add "HKLM\\Software\\VARazodova\\$branch\\general" /v Location /t REG_SZ \
    /d "$(win "$dir/product/general")" /f >/dev/null 2>&1
}

# Starts a restore of the installation in DIR, logging to LOG; its pid in
# $started.
start_restore() {  # DIR LOG
  wine_run "$1/bin/libupdater.exe" \
    "<type>restore</type><regpath>$branch</regpath><quiet>1</quiet><log>$(win "$2")</log>" \
    >>"$1/stdout" 2>>"$1/stderr" &
  started=$!
}

# Runs a restore of DIR to its end; sets $status and $messages (the log
# lines without their timestamps).
run_restore() {  # DIR
  local log=$1/updater.log
  rm -f "$log"
  start_restore "$1" "$log"
  wait "$started"
  status=$?
  messages=""
  [ -f "$log" ] && messages=$(cut -c22- "$log")
}

# Names in the folders of both libraries other than the libraries, and
# other than EXCEPT.
left_beside() {  # DIR [EXCEPT]
  (cd "$1" && find product -type f ! -name 00000000.mdb ! -name kvlib.mdb ! -name "${2:-none}" |
    sort | paste -sd, -)
}

# Every table of an Access file as mdb-export shows it, lines sorted.
export_all() {  # FILE
  local table
  mdb-tables -1 "$1" | while read -r table; do
    [ -n "$table" ] || continue
    echo "== $table"
    mdb-export -Q -b hex "$1" "$table" | sort
  done
}

# A .ldb entry: computer and user padded with zero bytes to 32 each.
ldb_entry() {  # COMPUTER USER
  local name
  for name in "$1" "$2"; do
    printf '%s' "$name"
    head -c $((32 - ${#name})) /dev/zero
  done
}

echo "== Wine prefix"
wine_prefix_init "$work/prefix" || { echo "run-e2e-in-use: no Wine prefix" >&2; exit 2; }

# ---- the ceramic library held by a user -----------------------------------
dir=$work/held
make_case "$dir"
ldb=$dir/product/ceramic/library/00000000.ldb
wine_run "$hold" "$(win "$dir/$CERAMIC")" "$(win "$ldb")" PC-01 alice \
  "$(win "$dir/held.marker")" "$(win "$dir/release")" 120 >"$dir/hold.out" 2>&1 &
holder=$!
# Until the holder says it holds both files (or it ends without doing so).
while [ ! -f "$dir/held.marker" ] && kill -0 "$holder" 2>/dev/null; do sleep 0.1; done
problems=()
if [ ! -f "$dir/held.marker" ]; then
  problems+=("hold_library did not hold the library: $(cat "$dir/hold.out")")
else
  run_restore "$dir"
  [ "$status" = 0 ] || problems+=("exit code $status")
  cmp -s "$dir/$CERAMIC" "$root/demo/product/library/00000000.mdb" ||
    problems+=("the held library changed")
  left=$(left_beside "$dir" 00000000.ldb)
  [ -z "$left" ] || problems+=("files beside the libraries while held: $left")
  said=$(grep -c "ceramic library '$(win "$dir/$CERAMIC" | sed 's/\\/\\\\/g')' is in use (PC-01 alice): close the program that uses it and run the update again" <<<"$messages")
  [ "$said" = 1 ] || problems+=("the in-use line appears $said times in: $messages")
  in_use=$(grep -c "in use" <<<"$messages")
  [ "$in_use" = 1 ] || problems+=("$in_use lines say 'in use': $messages")
  grep -q "$CERAMIC_SUMMARY" <<<"$messages" && problems+=("the held library was merged: $messages")
  grep -q "$CAD_SUMMARY" <<<"$messages" || problems+=("no CAD summary in: $messages")
fi
touch "$dir/release"
wait "$holder"
holder=
verdict "held_library_left_as_it_was"

# ---- a .ldb nobody holds ---------------------------------------------------
dir=$work/stale
make_case "$dir"
ldb=$dir/product/ceramic/library/00000000.ldb
ldb_entry PC-09 crashed >"$ldb"
cp "$ldb" "$dir/ldb.before"
run_restore "$dir"
problems=()
[ "$status" = 0 ] || problems+=("exit code $status")
grep -q "$CERAMIC_SUMMARY" <<<"$messages" || problems+=("no ceramic summary in: $messages")
grep -q "$CAD_SUMMARY" <<<"$messages" || problems+=("no CAD summary in: $messages")
grep -q "in use" <<<"$messages" && problems+=("refused as in use: $messages")
cmp -s "$ldb" "$dir/ldb.before" || problems+=("the stale .ldb changed")
left=$(left_beside "$dir" 00000000.ldb)
[ -z "$left" ] || problems+=("files left beside the libraries: $left")
units=$(mdb-count "$dir/$CERAMIC" unit 2>/dev/null)
[ "$units" = 6 ] || problems+=("ceramic units after the restore: $units, expected 6")
cells=$(mdb-count "$dir/$CAD" kvcell 2>/dev/null)
[ "$cells" = 6 ] || problems+=("CAD cells after the restore: $cells, expected 6")
verdict "stale_ldb_is_no_obstacle"

# ---- two restores at once --------------------------------------------------
once=$work/once
make_case "$once"
run_restore "$once"
dir=$work/twice
make_case "$dir"
rm -f "$dir/updater.log"
start_restore "$dir" "$dir/updater.log"
first=$started
start_restore "$dir" "$dir/updater.log"
second=$started
problems=()
wait "$first" || problems+=("first restore: exit code $?")
wait "$second" || problems+=("second restore: exit code $?")
for library in "$CERAMIC" "$CAD"; do
  [ "$(export_all "$dir/$library")" = "$(export_all "$once/$library")" ] ||
    problems+=("$library differs from one restore's")
done
[ "$(export_all "$once/$CERAMIC")" != "$(export_all "$root/demo/product/library/00000000.mdb")" ] ||
  problems+=("the single restore changed nothing")
left=$(left_beside "$dir")
[ -z "$left" ] || problems+=("files left beside the libraries: $left")
verdict "two_restores_at_once"

cases_end
