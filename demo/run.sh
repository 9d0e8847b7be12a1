#!/usr/bin/env bash
# Builds libupdater and runs it on the demo installation:
#   demo/product/library/00000000.mdb       the installed ceramic library
#   demo/product/acad/system/kvlib.mdb      the installed CAD library
#   demo/updates/upgrade.mdb, upgradecad.mdb  the update images, put beside the executable
#   demo/registry.reg.in                    the registry, put beside the executable
# everything copied to a scratch folder first, so the checkout stays as it is.
# Then lists the backup copies the run made. Needs a Debian machine; missing
# build tools are installed with apt-get when run as root (or with sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

packages=(cmake ninja-build g++ libfmt-dev libcli11-dev)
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
cmake --build build-demo --target libupdater -j 2

scratch=$(mktemp -d "${TMPDIR:-/tmp}/libupdater-demo.XXXXXX")
cp -r demo/product "$scratch/product"
mkdir "$scratch/bin"
cp build-demo/src/app/libupdater demo/updates/upgrade.mdb demo/updates/upgradecad.mdb "$scratch/bin/"
sed "s|@PRODUCT@|$scratch/product|g" demo/registry.reg.in >"$scratch/bin/registry.reg"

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
echo "== done; remove $scratch when you have looked"
