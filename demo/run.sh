#!/usr/bin/env bash
# Builds libupdater and runs it on the demo installation:
#   demo/product/library/00000000.mdb       the installed ceramic library
#   demo/cad/kvlib.mdb                      the installed CAD library (put into acad/system)
#   demo/updates/upgrade.mdb, demo/cad/upgradecad.mdb  the update images, put beside the executable
#   demo/registry.reg.in                    the registry, put beside the executable
# everything copied to a scratch folder first, so the checkout stays as it is.
# First a backup run (lists the backup copies it made), then a restore run
# (shows the ceramic library's units and groups and the CAD library's cells
# before and after, and the merges' summary lines from the log). Needs a Debian machine; missing build
# tools are installed with apt-get when run as root (or with sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

packages=(cmake ninja-build g++ libfmt-dev libcli11-dev libsqlite3-dev libedit-dev libxxhash-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" != 0 ]; then
    command -v sudo >/dev/null || { echo "missing packages: ${missing[*]} (run as root to install them)" >&2; exit 1; }
    sudo=sudo
  fi
  echo "== installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

echo "== building libupdater"
cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLIBUPDATER_TESTS=OFF -DLIBUPDATER_BENCH=OFF >/dev/null
cmake --build build-demo --target libupdater jetdb -j 2

scratch=$(mktemp -d "${TMPDIR:-/tmp}/libupdater-demo.XXXXXX")
cp -r demo/product "$scratch/product"
mkdir "$scratch/bin"
cp build-demo/src/app/libupdater demo/updates/upgrade.mdb demo/cad/upgradecad.mdb "$scratch/bin/"
sed "s|@PRODUCT@|$scratch/product|g" demo/registry.reg.in >"$scratch/bin/registry.reg"
mkdir -p "$scratch/product/acad/system"
cp demo/cad/kvlib.mdb "$scratch/product/acad/system/kvlib.mdb"

tail="<type>backup</type><regpath>Demo</regpath><log>$scratch/updater.log</log>"
echo "== $scratch/bin/libupdater '$tail'"
"$scratch/bin/libupdater" "$tail"
echo "   exit code $?"

echo "== backup copies made in $scratch"
baks=$(cd "$scratch" && find . -name '*.bak' | sort)
if [ -z "$baks" ]; then
  echo "none" >&2
else
  (cd "$scratch" && ls -l $baks)
fi
if [ -s "$scratch/updater.log" ]; then
  echo "== messages"
  cat "$scratch/updater.log"
fi
[ "$(echo "$baks" | grep -c '\.bak$')" = 2 ] || { echo "expected two backup copies" >&2; exit 1; }

# ---- restore: upgrade.mdb is merged into the installed ceramic library.
library="$scratch/product/library/00000000.mdb"
cad="$scratch/product/acad/system/kvlib.mdb"
jetdb=build-demo/src/tools/jetdb
show() {
  # A copy, so that looking never touches the library itself.
  cp "$library" "$scratch/look.mdb"
  "$jetdb" sql "$scratch/look.mdb" "select id, groupid, name, class from unit" \
    "select groupid, parentid, groupname from tree" "select id, class, name from tree0" | sed 's/^/   /'
  echo "   ($(stat -c %s "$library") bytes)"
  rm -f "$scratch/look.mdb" "$scratch/look.mdb-log"
}
show_cad() {
  cp "$cad" "$scratch/look.mdb"
  "$jetdb" sql "$scratch/look.mdb" "select cellid, groupid, celllocation, cellname, info from kvcell" \
    "select groupid, upid, groupname from kvgroup" | sed 's/^/   /'
  rm -f "$scratch/look.mdb" "$scratch/look.mdb-log"
}
echo "== the installed ceramic library before the restore"
show
echo "== the installed CAD library before the restore"
show_cad
: >"$scratch/updater.log"
tail="<type>restore</type><regpath>Demo</regpath><log>$scratch/updater.log</log>"
echo "== TMPDIR=$scratch/tmp $scratch/bin/libupdater '$tail'"
mkdir -p "$scratch/tmp"
TMPDIR="$scratch/tmp" "$scratch/bin/libupdater" "$tail"
echo "   exit code $?"
echo "== the installed ceramic library after the restore (merged, then compacted)"
show
echo "== the installed CAD library after the restore"
show_cad
echo "== log"
cat "$scratch/updater.log"
"$jetdb" check "$library" | sed 's/^/   jetdb check (ceramic): /'
"$jetdb" check "$cad" | sed 's/^/   jetdb check (CAD): /'
grep -q "ceramic merge: 1 units updated, 2 inserted, 0 skipped" "$scratch/updater.log" ||
  { echo "the restore did not merge the ceramic update image" >&2; exit 1; }
grep -q "cells updated 1, inserted 3, skipped 0; groups created 3" "$scratch/updater.log" ||
  { echo "the restore did not merge the CAD update image" >&2; exit 1; }
left=$(find "$scratch/tmp" -type f | wc -l)
echo "   files left in the temporary folder: $left"
echo "== done; remove $scratch when you have looked"
