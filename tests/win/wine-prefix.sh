# Wine helpers for the Windows tests; source this file, do not run it.
#
#   wine_prefix_init DIR              make DIR a fresh, headless Wine prefix
#   wine_chinese_locale DIR           later Wine runs get ANSI code page 936
#   wine_run PROGRAM ARGS...          run a Windows program in $WINEPREFIX
#   wine_use_loader_of PROGRAM.exe    Wine's own programs (reg, cmd, explorer)
#                                     run in PROGRAM's architecture from here on
#   wine_stop                         end the prefix's wine server
#
# Each program runs on the loader of its own architecture: the 64-bit one
# (/usr/lib/wine/wine64) for 64-bit programs, the 32-bit one (/usr/lib/wine/wine,
# package wine32:i386) for 32-bit programs. /usr/bin/wine is never called: with
# wine32 installed it always takes the 32-bit loader, which cannot start on a
# kernel with 32-bit execution switched off. Prefixes are made by the 64-bit
# loader and serve both architectures (the 32-bit half when wine32 is there).

WINE64=${WINE64:-/usr/lib/wine/wine64}
WINE32=${WINE32:-/usr/lib/wine/wine}
wine_own_bits=64
WINESERVER=${WINESERVER:-wineserver}
LIBUPDATER_WINE_TIMEOUT=${LIBUPDATER_WINE_TIMEOUT:-300}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko download prompts while the prefix is made.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

# Makes a fresh prefix in DIR (emptied first): windows go to the null
# graphics driver, so nothing needs a display.
wine_prefix_init() {
  local dir=$1
  rm -rf "$dir"
  mkdir -p "$dir"
  export WINEPREFIX
  WINEPREFIX=$(cd "$dir" && pwd)
  timeout 120 "$WINE64" wineboot --init >/dev/null 2>&1 || {
    echo "wine-prefix: wineboot failed for $WINEPREFIX" >&2
    return 1
  }
  timeout 60 "$WINE64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f \
    >/dev/null 2>&1 || return 1
  # The graphics driver is read when the server starts.
  "$WINESERVER" -k >/dev/null 2>&1 || true
  "$WINESERVER" -w >/dev/null 2>&1 || true
}

# Wine takes its ANSI code page from the Unix locale's name: zh_CN gives
# 936 (GBK), while the locale's UTF-8 codeset keeps the Unix side (command
# line, file names) readable. The locale is compiled into DIR when the
# system lacks it. Start a fresh prefix (or at least the server) afterwards.
wine_chinese_locale() {
  local dir=$1
  if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf-\?8'; then
    mkdir -p "$dir"
    localedef -i zh_CN -f UTF-8 "$dir/zh_CN.UTF-8" >/dev/null 2>&1 ||
      [ -d "$dir/zh_CN.UTF-8" ] || return 1
    export LOCPATH=$dir
  fi
  # (This shell itself may not find the compiled locale; Wine will.)
  { export LC_ALL=zh_CN.UTF-8; } 2>/dev/null
}

# Prints the loader for PROGRAM: by its architecture when it is a file, else
# (one of Wine's own programs) the one wine_use_loader_of chose. Fails for a
# 32-bit program when no 32-bit loader is installed.
wine_loader() {
  local bits=
  [ -f "$1" ] && bits=$(pe_bits "$1")
  case ${bits:-$wine_own_bits} in
    32) [ -x "$WINE32" ] && echo "$WINE32" ;;
    *) echo "$WINE64" ;;
  esac
}

# A 32-bit program sees the registry's 32-bit view (HKLM\Software\Wow6432Node),
# which is where the 32-bit reg writes: an installer and the program it starts
# share one architecture.
wine_use_loader_of() {
  local bits
  bits=$(pe_bits "$1")
  if [ -z "$bits" ]; then
    echo "wine-prefix: $1 is not a Windows program" >&2
    return 1
  fi
  if [ "$bits" = 32 ] && [ ! -x "$WINE32" ]; then
    echo "wine-prefix: $1 is a 32-bit Windows program and there is no 32-bit Wine loader" \
         "($WINE32, package wine32:i386)" >&2
    return 1
  fi
  wine_own_bits=$bits
}

wine_run() {
  local loader
  if ! loader=$(wine_loader "$1"); then
    echo "wine-prefix: no 32-bit Wine loader ($WINE32) for $1" >&2
    return 126
  fi
  timeout "$LIBUPDATER_WINE_TIMEOUT" "$loader" "$@"
}

wine_stop() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
  "$WINESERVER" -w >/dev/null 2>&1 || true
}

# Prints 32 or 64 for a PE executable, nothing for anything else.
pe_bits() {
  local magic
  # The PE header's offset is at 0x3c; the optional header magic sits 24
  # bytes after the "PE\0\0" signature: 0x10b for PE32, 0x20b for PE32+.
  local pe_offset
  pe_offset=$(od -An -t u4 -j 60 -N 4 "$1" 2>/dev/null | tr -d ' ')
  [ -n "$pe_offset" ] || return 0
  magic=$(od -An -t x2 -j $((pe_offset + 24)) -N 2 "$1" 2>/dev/null | tr -d ' ')
  case $magic in
    010b) echo 32 ;;
    020b) echo 64 ;;
  esac
}
