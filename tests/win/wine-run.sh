#!/usr/bin/env bash
# Runs one Windows program under Wine, headless, for CTest (the cross build's
# CMAKE_CROSSCOMPILING_EMULATOR): wine-run.sh PROGRAM.exe ARGS...
#
# With LIBUPDATER_WINEPREFIX set, the program runs in that prefix (made by
# the caller with wine_prefix_init, which also stops its server). Otherwise
# a fresh prefix is made for this one run and removed afterwards.
# The program runs on the loader of its architecture (wine-prefix.sh).
# Exit code: the program's; 77 (CTest's skip code here) for a 32-bit program
# where no 32-bit Wine loader is installed; 124 on timeout.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-prefix.sh"

program=$1
shift
if [ "$(pe_bits "$program")" = 32 ] && [ ! -x "$WINE32" ]; then
  echo "wine-run: skipped: $(basename "$program") is a 32-bit Windows program and" \
       "this machine has no 32-bit Wine loader ($WINE32)" >&2
  exit 77
fi

if [ -n "${LIBUPDATER_WINEPREFIX:-}" ]; then
  export WINEPREFIX=$LIBUPDATER_WINEPREFIX
  wine_run "$program" "$@"
  exit $?
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/libupdater-wine.XXXXXX")
cleanup() {
  wine_stop
  rm -rf "$scratch"
}
trap cleanup EXIT
wine_prefix_init "$scratch/prefix" || exit 1
wine_run "$program" "$@"
