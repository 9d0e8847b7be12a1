#!/usr/bin/env bash
# The installed Debian package, checked from its installed paths:
#   tests/package/check-installed.sh BUILD_DIR PACKAGE.deb
# jetdb and libupdater installed in /usr/bin, the package's manual pages
# (read from the package: minimal machines may be set to install none),
# `jetdb --version`, and an export by the installed jetdb equal to the
# build's own and to mdb-export's. Prints "== N passed, M failed" last; exit 1 on any failure.
set -uo pipefail
build=${1:?usage: check-installed.sh BUILD_DIR PACKAGE.deb}
deb=${2:?usage: check-installed.sh BUILD_DIR PACKAGE.deb}
root=$(cd "$(dirname "$0")/../.." && pwd)
version=$(sed -nE 's/^CMAKE_PROJECT_VERSION:STATIC=(.*)$/\1/p' "$build/CMakeCache.txt")
sample="$root/demo/cad/kvlib.mdb"
passed=0
failed=0

check() {  # check NAME COMMAND...: one passed or failed case
  local name=$1
  shift
  if "$@"; then
    echo "ok: $name"
    passed=$((passed + 1))
  else
    echo "FAILED: $name"
    failed=$((failed + 1))
  fi
}

installed() { dpkg -L libupdater 2>/dev/null | grep -qx "$1" && [ -x "$1" ]; }
# A manual page of the package, decompressed, is a page with a NAME section.
man_page() {
  dpkg-deb --fsys-tarfile "$deb" | tar -xO ".$1" | zcat | grep -qx '\.SH NAME'
}
same_export() {
  local table=$1
  local scratch
  scratch=$(mktemp -d)
  cp "$sample" "$scratch/sample.mdb"
  /usr/bin/jetdb export "$scratch/sample.mdb" "$table" >"$scratch/installed.csv" &&
    "$build/src/tools/jetdb" export "$scratch/sample.mdb" "$table" >"$scratch/built.csv" &&
    mdb-export "$scratch/sample.mdb" "$table" >"$scratch/mdbtools.csv" &&
    [ -s "$scratch/installed.csv" ] &&
    cmp -s "$scratch/installed.csv" "$scratch/built.csv" &&
    cmp -s "$scratch/installed.csv" "$scratch/mdbtools.csv"
  local rc=$?
  rm -rf "$scratch"
  return $rc
}

for path in /usr/bin/jetdb /usr/bin/libupdater; do
  check "package installs $path" installed "$path"
done
for page in /usr/share/man/man1/jetdb.1.gz /usr/share/man/man1/libupdater.1.gz; do
  check "package holds the manual page $page" man_page "$page"
done
check "jetdb --version says jetdb $version" \
  test "$(/usr/bin/jetdb --version 2>&1)" = "jetdb $version"
for table in $(/usr/bin/jetdb tables "$sample"); do
  check "installed jetdb export $table equals the build's and mdb-export's" same_export "$table"
done

echo "== $passed passed, $failed failed"
[ "$failed" -eq 0 ]
