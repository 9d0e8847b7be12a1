# Wine helpers for the Windows tests; source this file, do not run it.
#
#   wine_prefix_init DIR              make DIR a fresh, headless Wine prefix
#   wine_chinese_locale DIR           later Wine runs get ANSI code page 936
#   wine_run PROGRAM ARGS...          run a Windows program in $WINEPREFIX
#   wine_stop                         end the prefix's wine server
#
# Only the 64-bit loader (/usr/lib/wine/wine64) is used: the wine32 package
# breaks /usr/bin/wine on kernels with 32-bit execution switched off.

WINE64=${WINE64:-/usr/lib/wine/wine64}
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

wine_run() {
  timeout "$LIBUPDATER_WINE_TIMEOUT" "$WINE64" "$@"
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
