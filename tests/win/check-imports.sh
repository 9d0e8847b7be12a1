#!/usr/bin/env bash
# The Windows programs need no DLL beside them: every DLL that libupdater.exe
# and jetdb.exe import, as built and as shipped (ship/, cmake/Ship.cmake), is
# one that Windows itself installs.
#
#   tests/win/check-imports.sh BUILD_DIR...
#
# Reads the import tables with `objdump -p`: the mingw objdump of the
# program's architecture, else the system's objdump when it reads that PE
# format. Needs no Wine. Prints each program's architecture, size and DLLs,
# one ok/FAIL line per check, and "== N passed, M failed" last; exit code 1
# when any check failed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# (for pe_bits; nothing here starts Wine)
. "$here/wine-prefix.sh"
[ $# -gt 0 ] || { echo "usage: check-imports.sh BUILD_DIR..." >&2; exit 2; }

# DLLs of Windows itself, lower case; api-ms-win-crt-*.dll are matched apart.
system_dlls=(
  kernel32.dll  # base API: files, processes, threads, memory, code pages
  advapi32.dll  # registry (RegOpenKeyEx, RegQueryValueEx) and security
  user32.dll    # windows, messages, dialogs, message boxes
  gdi32.dll     # drawing and fonts, for the progress dialog
  comctl32.dll  # common controls (the progress bar); in System32 since Windows 95 and NT 4
  ole32.dll     # COM
  oleaut32.dll  # OLE Automation: BSTR, VARIANT
  shell32.dll   # shell functions (known folders, command-line splitting)
  msvcrt.dll    # the C runtime mingw-w64 links to by default: a System32 part of every Windows since 2000
  ucrtbase.dll  # the Universal C runtime: part of Windows 10 and later (an update on Vista to 8.1)
)
# api-ms-win-crt-*.dll: names of the Universal C runtime's API sets, which
# the Windows loader maps to ucrtbase.dll; no such file needs shipping.
is_system_dll() {
  local name=${1,,} known
  [[ $name == api-ms-win-crt-*.dll ]] && return 0
  for known in "${system_dlls[@]}"; do
    [ "$name" = "$known" ] && return 0
  done
  return 1
}

objdump_for() {  # BITS: prints the objdump to use, nothing when none reads the format
  local cross format
  case $1 in
    64) cross=x86_64-w64-mingw32-objdump format=pei-x86-64 ;;
    32) cross=i686-w64-mingw32-objdump format=pei-i386 ;;
    *) return 0 ;;
  esac
  if command -v "$cross" >/dev/null 2>&1; then
    echo "$cross"
  elif command -v objdump >/dev/null 2>&1 && objdump -i 2>/dev/null | grep -qw "$format"; then
    echo objdump
  fi
}

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok   $1"; }
fail() { failed=$((failed + 1)); echo "FAIL $1"; }

# Every imported DLL is Windows' own.
check_imports() {  # EXE
  local exe=$1 bits objdump dlls dll foreign=()
  if [ ! -f "$exe" ]; then
    fail "$exe: missing"
    return
  fi
  bits=$(pe_bits "$exe")
  objdump=$(objdump_for "$bits")
  if [ -z "$bits" ] || [ -z "$objdump" ]; then
    fail "$exe: not a PE executable, or no objdump here reads its format"
    return
  fi
  dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' | tr -d '\r' | sort -fu)
  echo "$exe: $bits-bit, $(stat -c %s "$exe") bytes, imports: $(echo $dlls)"
  # Every Windows program imports at least KERNEL32: none read means the
  # table was not understood.
  if [ -z "$dlls" ]; then
    fail "$exe: no import table read by $objdump -p"
    return
  fi
  for dll in $dlls; do
    is_system_dll "$dll" || foreign+=("$dll")
  done
  if [ ${#foreign[@]} = 0 ]; then
    pass "$exe imports Windows' own DLLs only"
  else
    fail "$exe imports DLLs that Windows does not have: ${foreign[*]}"
  fi
}

# A shipped copy carries no symbols or debug sections, and its debug link
# names the debug file that lies beside it.
check_stripped() {  # EXE
  local exe=$1 objdump sections link want problems=()
  [ -f "$exe" ] || return 0  # reported missing by check_imports
  objdump=$(objdump_for "$(pe_bits "$exe")")
  [ -n "$objdump" ] || return 0  # likewise
  sections=$("$objdump" -h "$exe" | awk '$1 ~ /^[0-9]+$/ {print $2}')
  grep -q '^\.debug_' <<<"$sections" && problems+=("debug sections: $(grep '^\.debug_' <<<"$sections" | paste -sd' ' -)")
  [ "$("$objdump" -t "$exe" 2>/dev/null | grep -c '^\[')" = 0 ] || problems+=("symbol table kept")
  if grep -qx '\.gnu_debuglink' <<<"$sections"; then
    # The section holds the file name, a NUL, padding and a checksum.
    link=$("$objdump" -s -j .gnu_debuglink "$exe" | sed -n 's/^ [0-9a-f]\{4,\} \([0-9a-f ]\{35\}\).*/\1/p' | tr -d ' \n')
    want=$(printf '%s' "$(basename "$exe").debug" | od -An -v -t x1 | tr -d ' \n')00
    [[ $link == "$want"* ]] || problems+=("the debug link does not name $(basename "$exe").debug")
    [ -f "$exe.debug" ] || problems+=("no $exe.debug")
  else
    problems+=("no .gnu_debuglink section")
  fi
  if [ ${#problems[@]} = 0 ]; then
    pass "$exe stripped, its debug link naming $(basename "$exe").debug"
  else
    fail "$exe as shipped: $(printf '%s; ' "${problems[@]}" | sed 's/; $//')"
  fi
}

for build in "$@"; do
  build=${build%/}
  for exe in src/app/libupdater.exe src/tools/jetdb.exe; do
    check_imports "$build/$exe"
  done
  for exe in libupdater.exe jetdb.exe; do
    check_imports "$build/ship/$exe"
    check_stripped "$build/ship/$exe"
  done
done

echo "== $passed passed, $failed failed"
[ "$failed" = 0 ]
