#!/usr/bin/env bash
# Library text and paths beyond any ANSI code page, end to end under Wine:
#
#   tests/win/run-e2e-unicode.sh WIN_BUILD_DIR NATIVE_BUILD_DIR
#
# Update images whose units, groups and cells carry Hangul, an emoji and
# U+20000 (made from the demo images with the native jetdb) are restored
# into an installation whose folders (install folders, the executable's
# folder, the temporary folder) are named with 한국어, U+20000 and 😀, its
# registry keys written where a 32-bit installer writes them
# (`reg add /reg:32`, the Wow6432Node view). The same restore runs natively
# on POSIX. Under Wine with ANSI code page 936 and again with 1252, the
# libraries must equal the POSIX ones table by table (mdb-export, and the
# native `jetdb export`, which also shows characters beyond the BMP), and the
# texts must be there as written.
#
# Prints one line per case and ends with "== N passed, M failed".
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/wine-prefix.sh"
. "$here/e2e-cases.sh"
export LIBUPDATER_WINE_TIMEOUT=${LIBUPDATER_WINE_TIMEOUT:-120}

usage="usage: run-e2e-unicode.sh WIN_BUILD_DIR NATIVE_BUILD_DIR"
build=$(cd "${1:?$usage}" && pwd)
native=$(cd "${2:?$usage}" && pwd)
exe=$build/src/app/libupdater.exe
native_exe=$native/src/app/libupdater
jetdb=$native/src/tools/jetdb
for f in "$exe" "$native_exe" "$jetdb"; do
  [ -x "$f" ] || [ -f "$f" ] || { echo "run-e2e-unicode: missing $f" >&2; exit 2; }
done
command -v mdb-export >/dev/null || { echo "run-e2e-unicode: mdb-export is needed" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/libupdater-unicode.XXXXXX")
cleanup() {
  wine_stop
  rm -rf "$work"
}
trap cleanup EXIT



# The texts the update carries; none of them has a character in code page
# 936 or 1252 beyond its ASCII.
BRAND='한국 타일 😀 𠀀'
# Indexed columns (group names, cell names) take only characters of the
# Basic Multilingual Plane: the General sort order has keys for no others.
GROUP='욕실 한국'
CELL='볼트 😀 𠀀'
CAD_GROUP='한국 볼트'
# Folder names no ANSI code page holds.
FOLDER='한국어-𠀀-😀'

ceramic_tables=(unit tree tree0 factory)
cad_tables=(kvcell kvgroup)

echo "== update images with texts beyond the code pages"
images=$work/images
mkdir -p "$images"
cp "$root/demo/updates/upgrade.mdb" "$root/demo/cad/upgradecad.mdb" "$images/"
"$jetdb" sql "$images/upgrade.mdb" \
  "update unit set brand='$BRAND', comment='주석 𠀀 😀'" \
  "update tree set groupname='$GROUP' where groupid=12" >/dev/null &&
  "$jetdb" sql "$images/upgradecad.mdb" \
    "update kvcell set cellname='$CELL' where cellid=2" \
    "update kvgroup set groupname='$CAD_GROUP' where groupid=12" >/dev/null ||
  { echo "run-e2e-unicode: cannot write the update images" >&2; exit 2; }

# An installation under DIR: DIR/$FOLDER/{bin,product/{ceramic,general},tmp}.
make_install() {  # DIR EXECUTABLE
  local base=$1/$FOLDER
  mkdir -p "$base/bin" "$base/product/ceramic/library" "$base/product/general/acad/system" "$base/tmp"
  cp "$2" "$base/bin/"
  cp "$images/upgrade.mdb" "$images/upgradecad.mdb" "$base/bin/"
  cp "$root/demo/product/library/00000000.mdb" "$base/product/ceramic/library/"
  cp "$root/demo/cad/kvlib.mdb" "$base/product/general/acad/system/"
}

# Every table of both libraries, as mdb-export and jetdb export print them.
export_all() {  # DIR OUT
  local base=$1/$FOLDER/product t
  : >"$2"
  for t in "${ceramic_tables[@]}"; do
    { echo "-- ceramic $t"; mdb-export "$base/ceramic/library/00000000.mdb" "$t"
      "$jetdb" export "$base/ceramic/library/00000000.mdb" "$t"; } >>"$2" 2>&1
  done
  for t in "${cad_tables[@]}"; do
    { echo "-- cad $t"; mdb-export "$base/general/acad/system/kvlib.mdb" "$t"
      "$jetdb" export "$base/general/acad/system/kvlib.mdb" "$t"; } >>"$2" 2>&1
  done
}

echo "== the same restore on POSIX"
posix=$work/posix
make_install "$posix" "$native_exe"
base=$posix/$FOLDER
printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\VARazodova\\产品 😀\\ceramic]\n"Location"="%s"\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\VARazodova\\产品 😀\\general]\n"Location"="%s"\n' \
  "$base/product/ceramic" "$base/product/general" >"$posix/registry.reg"
LC_ALL=C.UTF-8 TMPDIR=$base/tmp LIBUPDATER_REGISTRY=$posix/registry.reg \
  "$base/bin/libupdater" "<type>restore</type><regpath>产品 😀</regpath><quiet>1</quiet><log>$posix/updater.log</log>" \
  >"$posix/stdout" 2>&1
export_all "$posix" "$work/posix.txt"
problems=()
grep -q "ceramic merge: 1 units updated, 2 inserted" "$posix/updater.log" 2>/dev/null ||
  problems+=("no ceramic summary: $(cat "$posix/updater.log" 2>/dev/null)")
for text in "$BRAND" "$GROUP" "$CELL" "$CAD_GROUP"; do
  grep -qF "$text" "$work/posix.txt" || problems+=("'$text' is not in the POSIX libraries")
done
verdict "posix_restore_keeps_every_character"

# One Wine case: a fresh prefix in the current locale, keys in the 32-bit
# view, the temporary folder renamed, the restore, the comparison.
wine_case() {  # LABEL
  local label=$1 dir=$work/$1
  if ! wine_prefix_init "$dir/prefix"; then
    fail "$label" "no Wine prefix"
    return
  fi
  make_install "$dir" "$exe"
  local base=$dir/$FOLDER branch='产品 😀' view
  wine_use_loader_of "$exe" >/dev/null 2>&1 || true
  local bits
  bits=$(pe_bits "$exe")
  view=/reg:32
  for area in ceramic general; do
    wine_run reg add "HKLM\\Software\\VARazodova\\$branch\\$area" /v Location /t REG_SZ \
      /d "$(win "$base/product/$area")" /f $view >/dev/null 2>&1
  done
  for variable in TEMP TMP; do
    wine_run reg add 'HKCU\Environment' /v "$variable" /t REG_SZ /d "$(win "$base/tmp")" /f >/dev/null 2>&1
  done
  wine_stop
  local log=$dir/updater.log
  wine_run "$base/bin/libupdater.exe" \
    "<type>restore</type><regpath>$branch</regpath><quiet>1</quiet><log>$(win "$log")</log>" \
    >"$dir/stdout" 2>&1
  export_all "$dir" "$dir/libraries.txt"
  problems=()
  if [ ! -f "$log" ] || ! grep -aq "ceramic merge: 1 units updated, 2 inserted" "$log"; then
    problems+=("no ceramic summary ($bits-bit): $(cat "$log" 2>/dev/null)")
  fi
  if ! cmp -s "$work/posix.txt" "$dir/libraries.txt"; then
    problems+=("the libraries differ from the POSIX restore's:"
      "$(diff "$work/posix.txt" "$dir/libraries.txt" | head -20)")
  fi
  local left
  left=$(cd "$base/product" && find . \( -name '*-log' -o -name '*.old' -o -name '*.compacting' \
    -o -name '*.restoring*' -o -name '*.lock' \) | paste -sd, -)
  [ -z "$left" ] || problems+=("files left beside the libraries: $left")
  left=$(find "$base/tmp" -type f | paste -sd, -)
  [ -z "$left" ] || problems+=("files left in the temporary folder: $left")
  verdict "$label"
  wine_stop
}

echo "== Wine, ANSI code page 1252"
export LC_ALL=C.UTF-8
if locale -a 2>/dev/null | grep -qix 'en_US.utf-\?8'; then export LC_ALL=en_US.UTF-8; fi
wine_case "wine_cp1252_equals_posix"
echo "== Wine, ANSI code page 936"
if wine_chinese_locale "$work/locale"; then
  wine_case "wine_cp936_equals_posix"
else
  fail "wine_cp936_equals_posix" "no zh_CN locale for Wine"
fi
cases_end
