#!/usr/bin/env bash
# The updater end to end under Wine: libupdater.exe of a Windows build run in
# a fresh, headless Wine prefix on folders of its own, its registry filled
# with `reg add`, its messages read through <log> (and <quiet>1</quiet>, so
# no box waits), its outcome read from the files it leaves.
#
#   tests/win/run-e2e.sh BUILD_DIR
#
# BUILD_DIR is a mingw build, 64- or 32-bit (src/app/libupdater.exe,
# tests/win/press_ok.exe); reg and cmd run in its architecture. Prints one
# line per case; exit code 1 when any failed. The same cases as the native
# end-to-end suite, plus the registry cases that need a real registry, GBK
# text under code page 936, and one real message box pressed by press_ok.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-prefix.sh"
. "$here/e2e-cases.sh"
export LIBUPDATER_WINE_TIMEOUT=${LIBUPDATER_WINE_TIMEOUT:-60}
# Wine reads the Unix command line and paths as UTF-8 text.
export LC_ALL=C.UTF-8

build=$(cd "${1:?usage: run-e2e.sh BUILD_DIR}" && pwd)
exe=$build/src/app/libupdater.exe
press_ok=$build/tests/win/press_ok.exe
for f in "$exe" "$press_ok"; do
  [ -f "$f" ] || { echo "run-e2e: missing $f" >&2; exit 2; }
done
wine_use_loader_of "$exe" || exit 2

work=$(mktemp -d "${TMPDIR:-/tmp}/libupdater-e2e.XXXXXX")
cleanup() {
  wine_stop
  rm -rf "$work"
}
trap cleanup EXIT



reg_put() {  # KEY TYPE DATA
  wine_run reg add "HKLM\\Software\\VARazodova\\$1" /v Location /t "$2" /d "$3" /f >/dev/null 2>&1
}

# A case folder: bin/ with a copy of the executable, product/{ceramic,general}.
# FILES letters: U upgrade.mdb, C upgradecad.mdb, L ceramic library,
# S acad/system/kvlib.mdb, P acad/kvlib.mdb.
make_case() {  # DIR FILES [CERAMIC_FOLDER]
  local dir=$1 files=$2 ceramic=${3:-$1/product/ceramic}
  mkdir -p "$dir/bin" "$ceramic" "$dir/product/general"
  cp "$exe" "$dir/bin/libupdater.exe"
  [[ $files == *U* ]] && printf 'ceramic image' >"$dir/bin/upgrade.mdb"
  [[ $files == *C* ]] && printf 'cad image' >"$dir/bin/upgradecad.mdb"
  [[ $files == *L* ]] && mkdir -p "$ceramic/library" && printf 'ceramic library' >"$ceramic/library/00000000.mdb"
  [[ $files == *S* ]] && mkdir -p "$dir/product/general/acad/system" &&
    printf 'cad system' >"$dir/product/general/acad/system/kvlib.mdb"
  [[ $files == *P* ]] && mkdir -p "$dir/product/general/acad" &&
    printf 'cad plain' >"$dir/product/general/acad/kvlib.mdb"
  return 0
}

# Runs the case's executable with TAIL plus <quiet> and <log>; sets $messages
# to the logged messages without their timestamps, one per line, and $status.
run_updater() {  # DIR TAIL
  local dir=$1 tail=$2 log=$1/updater.log
  rm -f "$log"
  wine_run "$dir/bin/libupdater.exe" "$tail<quiet>1</quiet><log>$(win "$log")</log>" \
    >"$dir/stdout" 2>"$dir/stderr"
  status=$?
  messages=""
  [ -f "$log" ] && messages=$(cut -c22- "$log")
}

# The .bak files under DIR, relative to it, sorted, comma-separated.
baks() {
  (cd "$1" && find . -name '*.bak' | sed 's|^\./||' | sort | paste -sd, -)
}

# Checks exit code, messages and .bak files (each a copy of its library).
check() {  # LABEL DIR EXPECTED_MESSAGES EXPECTED_BAKS
  local label=$1 dir=$2 want_messages=$3 want_baks=$4 problems=()
  [ "$status" = 0 ] || problems+=("exit code $status")
  [ "$messages" = "$want_messages" ] ||
    problems+=("messages: '$messages'" "expected: '$want_messages'")
  local got_baks
  got_baks=$(baks "$dir")
  [ "$got_baks" = "$want_baks" ] || problems+=("backups: '$got_baks'" "expected: '$want_baks'")
  local bak
  for bak in ${got_baks//,/ }; do
    cmp -s "$dir/$bak" "$dir/${bak%.bak}" || problems+=("$bak differs from its library")
  done
  verdict "$label"
}

echo "== Wine prefix (code page of the prefix: as installed)"
wine_prefix_init "$work/prefix" || { echo "run-e2e: no Wine prefix" >&2; exit 2; }

# ---- the native suite's backup scenarios ---------------------------------
CB=product/ceramic/library/00000000.mdb.bak
SB=product/general/acad/system/kvlib.mdb.bak
PB=product/general/acad/kvlib.mdb.bak
BACKUP='<type>backup</type><regpath>P{n}</regpath>'
MSG="libupdater: Can not find file"
# label | tail | files | messages ({bin} {ceramic}; ^ between) | backups
scenarios=(
  "both_libraries|$BACKUP|UCLS||$CB,$SB"
  "tags_in_any_order|<regpath>P{n}</regpath> junk <TYPE>backup</Type>|UCLS||$CB,$SB"
  "no_ceramic_image|$BACKUP|CLS|$MSG '{bin}\\upgrade.mdb'|$SB"
  "no_ceramic_files|$BACKUP|CS|$MSG '{bin}\\upgrade.mdb'|$SB"
  "no_ceramic_library|$BACKUP|UCS|$MSG '{ceramic}\\library\\00000000.mdb'|$SB"
  "no_cad_image|$BACKUP|ULS|$MSG '{bin}\\upgradecad.mdb'|$CB"
  "no_image_at_all|$BACKUP|LS|$MSG '{bin}\\upgrade.mdb'^$MSG '{bin}\\upgradecad.mdb'|"
  "cad_plain_only|$BACKUP|UCLP||$CB,$PB"
  "cad_system_wins|$BACKUP|UCLSP||$CB,$SB"
  "no_cad_library|$BACKUP|UL||$CB"
  "capital_type|<type>Backup</type><regpath>P{n}</regpath>|UCLS||"
  "type_with_spaces|<type> backup </type><regpath>P{n}</regpath>|UCLS||"
  "empty_type_checks_files|<type></type><regpath>P{n}</regpath>|CL|$MSG '{bin}\\upgrade.mdb'|"
  "restore_names_missing_files|<type>restore</type><regpath>P{n}</regpath>|LS|$MSG '{bin}\\upgrade.mdb'^$MSG '{bin}\\upgradecad.mdb'|"
  "no_type_tag|<regpath>P{n}</regpath>|CLS||"
  "no_regpath_tag|<type>backup</type>|CLS||"
  "unknown_branch|<type>backup</type><regpath>Q{n}</regpath>|CLS||"
  "empty_branch|<type>backup</type><regpath></regpath>|CLS||"
)
n=0
for scenario in "${scenarios[@]}"; do
  n=$((n + 1))
  IFS='|' read -r label tail files want_messages want_baks <<<"$scenario"
  dir=$work/case-$n
  make_case "$dir" "$files"
  reg_put "P$n\\ceramic" REG_SZ "$(win "$dir/product/ceramic")"
  reg_put "P$n\\general" REG_SZ "$(win "$dir/product/general")"
  run_updater "$dir" "${tail//\{n\}/$n}"
  want_messages=${want_messages//\{bin\}/$(win "$dir/bin")}
  want_messages=${want_messages//\{ceramic\}/$(win "$dir/product/ceramic")}
  check "$label" "$dir" "${want_messages//^/$'\n'}" "$want_baks"
done

# No command line at all: nothing happens, nothing is said.
n=$((n + 1)); dir=$work/case-$n
make_case "$dir" CLS
wine_run "$dir/bin/libupdater.exe" >"$dir/stdout" 2>"$dir/stderr"
status=$?
messages=$(cat "$dir/stderr")
check "no_command_line" "$dir" "" ""

# ---- registry cases: values as the real registry holds them --------------
n=$((n + 1)); dir=$work/case-$n
# A ceramic folder whose Windows name is exactly 199 characters, and the same
# folder named with a trailing backslash: 200 characters, too long to read.
prefix=$(win "$dir/product/")
long=$dir/product/$(printf '%*s' $((199 - ${#prefix})) '' | tr ' ' c)
make_case "$dir" UL "$long"
reg_put "P$n\\ceramic" REG_SZ "$(win "$long")"
run_updater "$dir" "<type>backup</type><regpath>P$n</regpath>"
check "location_of_199_characters" "$dir" "" "${long#$dir/}/library/00000000.mdb.bak"
rm -f "$long/library/00000000.mdb.bak"
reg_put "P$n\\ceramic" REG_SZ "$(win "$long")\\"
run_updater "$dir" "<type>backup</type><regpath>P$n</regpath>"
check "location_of_200_characters" "$dir" "" ""

n=$((n + 1)); dir=$work/case-$n
make_case "$dir" UL
reg_put "P$n\\ceramic" REG_DWORD 7
run_updater "$dir" "<type>backup</type><regpath>P$n</regpath>"
check "location_not_text" "$dir" "" ""
reg_put "P$n\\ceramic" REG_EXPAND_SZ "$(win "$dir/product/ceramic")"
run_updater "$dir" "<type>backup</type><regpath>P$n</regpath>"
check "location_expandable_text" "$dir" "" "$CB"

n=$((n + 1)); dir=$work/case-$n
make_case "$dir" U
reg_put "P$n\\ceramic" REG_SZ "$(win "$dir/product/ceramic")\\"
run_updater "$dir" "<type>backup</type><regpath>P$n</regpath>"
check "location_ending_in_backslash" "$dir" \
  "$MSG '$(win "$dir/product/ceramic")\\\\library\\00000000.mdb'" ""
make_case "$dir" L
run_updater "$dir" "<type>backup</type><regpath>P$n</regpath>"
check "location_ending_in_backslash_backs_up" "$dir" "" "$CB"

n=$((n + 1)); dir=$work/case-$n
make_case "$dir" UCLS
reg_put "P$n\\ceramic" REG_SZ "$(win "$dir/product/ceramic")"
reg_put "P$n\\general" REG_SZ "$(win "$dir/product/general")"
run_updater "$dir" "<type>backup</type><regpath>P$n</regpath>"
printf 'second, longer' >"$dir/product/ceramic/library/00000000.mdb"
run_updater "$dir" "<type>backup</type><regpath>P$n</regpath>"
check "second_backup_replaces_the_first" "$dir" "" "$CB,$SB"

# ---- a raw command line, as an installer passes it ------------------------
# Started through cmd, the program gets the line exactly as written; a branch
# name with two spaces survives only when the line is read whole (the C
# runtime's argv would split it at the spaces).
n=$((n + 1)); dir=$work/case-$n
make_case "$dir" UL
reg_put "P$n  twice\\ceramic" REG_SZ "$(win "$dir/product/ceramic")"
rm -f "$dir/updater.log"
raw="$(win "$dir/bin/libupdater.exe") <type>backup</type><regpath>P$n  twice</regpath>"
raw="$raw<quiet>1</quiet><log>$(win "$dir/updater.log")</log>"
wine_run cmd /c "$(printf '%s' "$raw" | sed 's/[<>]/^&/g')" >"$dir/stdout" 2>"$dir/stderr"
status=$?
messages=""
[ -f "$dir/updater.log" ] && messages=$(cut -c22- "$dir/updater.log")
check "raw_command_line_keeps_spaces" "$dir" "" "$CB"

# ---- restore: the demo libraries merged (and the ceramic one compacted) ---
# The Windows build's own engine writes the files; mdbtools reads them back.
n=$((n + 1)); dir=$work/case-$n
make_case "$dir" ""
root=$(cd "$here/../.." && pwd)
mkdir -p "$dir/product/ceramic/library" "$dir/product/general/acad/system"
cp "$root/demo/product/library/00000000.mdb" "$dir/product/ceramic/library/"
cp "$root/demo/cad/kvlib.mdb" "$dir/product/general/acad/system/"
cp "$root/demo/updates/upgrade.mdb" "$root/demo/cad/upgradecad.mdb" "$dir/bin/"
reg_put "P$n\\ceramic" REG_SZ "$(win "$dir/product/ceramic")"
reg_put "P$n\\general" REG_SZ "$(win "$dir/product/general")"
run_updater "$dir" "<type>restore</type><regpath>P$n</regpath>"
problems=()
[ "$status" = 0 ] || problems+=("exit code $status")
grep -q "ceramic merge: 1 units updated, 2 inserted, 0 skipped" <<<"$messages" ||
  problems+=("no ceramic summary in: $messages")
grep -q "cells updated 1, inserted 3, skipped 0; groups created 3" <<<"$messages" ||
  problems+=("no CAD summary in: $messages")
left=$(cd "$dir" && find . \( -name '*-log' -o -name '*.old' -o -name '*.compacting' -o -name '*.restoring*' \) | paste -sd, -)
[ -z "$left" ] || problems+=("files left beside the libraries: $left")
if command -v mdb-count >/dev/null; then
  units=$(mdb-count "$dir/product/ceramic/library/00000000.mdb" unit)
  [ "$units" = 6 ] || problems+=("ceramic units after the restore: $units, expected 6")
  cells=$(mdb-count "$dir/product/general/acad/system/kvlib.mdb" kvcell)
  [ "$cells" = 6 ] || problems+=("CAD cells after the restore: $cells, expected 6")
fi
# The native jetdb, when a native build lies beside: the whole-file check.
jetdb=$root/build/src/tools/jetdb
if [ -x "$jetdb" ]; then
  for library in product/ceramic/library/00000000.mdb product/general/acad/system/kvlib.mdb; do
    "$jetdb" check --strict "$dir/$library" >"$dir/check.txt" 2>&1 || problems+=("jetdb check $library: $(tail -1 "$dir/check.txt")")
  done
fi
verdict "restore_merges_both_libraries"

# ---- one real message box, pressed by press_ok ----------------------------
n=$((n + 1)); dir=$work/case-$n
make_case "$dir" L
reg_put "P$n\\ceramic" REG_SZ "$(win "$dir/product/ceramic")"
wine_run "$dir/bin/libupdater.exe" "<type>backup</type><regpath>P$n</regpath>" \
  >/dev/null 2>"$dir/stderr" &
updater=$!
box_text=$(wine_run "$press_ok" libupdater 30 2>"$dir/press_ok.err" | tr -d '\r')
pressed=$?
wait "$updater"
status=$?
messages=$box_text
[ "$pressed" = 0 ] || messages="(no box pressed: $(cat "$dir/press_ok.err"))"
check "message_box_pressed" "$dir" "Can not find file '$(win "$dir/bin")\\upgrade.mdb'" ""

# ---- GBK: code page 936, Chinese branch name and folders ------------------
echo "== Wine prefix with code page 936"
wine_stop
if wine_chinese_locale "$work/locale" && wine_prefix_init "$work/prefix-936"; then
  n=$((n + 1)); dir=$work/case-$n
  branch='产品 版本 A'
  ceramic=$dir/产品/陶瓷
  make_case "$dir" CLS "$ceramic"
  reg_put "$branch\\ceramic" REG_SZ "$(win "$ceramic")"
  reg_put "$branch\\general" REG_SZ "$(win "$dir/product/general")"
  run_updater "$dir" "<type>backup</type><regpath>$branch</regpath>"
  # The log holds code page 936 text.
  messages=$(printf '%s' "$messages" | iconv -f GBK -t UTF-8 2>/dev/null || echo "(not GBK text)")
  check "gbk_branch_no_image" "$dir" "$MSG '$(win "$dir/bin")\\upgrade.mdb'" "$SB"
  printf 'ceramic image' >"$dir/bin/upgrade.mdb"
  mv "$ceramic/library/00000000.mdb" "$dir/library.mdb"
  run_updater "$dir" "<type>backup</type><regpath>$branch</regpath>"
  messages=$(printf '%s' "$messages" | iconv -f GBK -t UTF-8 2>/dev/null || echo "(not GBK text)")
  check "gbk_missing_library_named_in_936" "$dir" \
    "$MSG '$(win "$ceramic")\\library\\00000000.mdb'" "$SB"
  mv "$dir/library.mdb" "$ceramic/library/00000000.mdb"
  run_updater "$dir" "<type>backup</type><regpath>$branch</regpath>"
  check "gbk_backup_in_chinese_folder" "$dir" "" "${ceramic#$dir/}/library/00000000.mdb.bak,$SB"
else
  fail "gbk_prefix" "could not make a Wine prefix with code page 936"
fi

cases_end
