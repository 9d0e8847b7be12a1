#!/usr/bin/env bash
# A screenshot of the progress dialog half-way through a run, taken under
# Xvfb with a Wine virtual desktop:
#
#   tests/win/screenshot-progress.sh BUILD_DIR OUT.png
#
# Needs xvfb and imagemagick. The dialog's layout is checked on the live
# window by win_tests (progress_dialog_test.cc); this picture is for people.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-prefix.sh"
build=$(cd "${1:?usage: screenshot-progress.sh BUILD_DIR OUT.png}" && pwd)
out=${2:?usage: screenshot-progress.sh BUILD_DIR OUT.png}
demo=$build/tests/win/progress_demo.exe
[ -f "$demo" ] || { echo "screenshot: missing $demo" >&2; exit 2; }
wine_use_loader_of "$demo" || exit 2

work=$(mktemp -d "${TMPDIR:-/tmp}/libupdater-shot.XXXXXX")
display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
cleanup() {
  wine_stop
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export DISPLAY=$display
sleep 1

wine_prefix_init "$work/prefix" || exit 1
# This run wants the X11 driver: put it back.
wine_run reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f >/dev/null 2>&1
wine_stop

# The demo holds the dialog half-way for as long as wine_run lets it live;
# wine_stop ends it once the picture is taken.
wine_run explorer "/desktop=shot,640x360" "$demo" 200 100 $((LIBUPDATER_WINE_TIMEOUT * 1000)) \
  >"$work/demo.out" 2>&1 &
shown=$!
until grep -q paused "$work/demo.out" 2>/dev/null; do
  kill -0 "$shown" 2>/dev/null || break
  sleep 0.2
done
grep -q paused "$work/demo.out" || { echo "screenshot: the demo never reached its pause" >&2; exit 1; }
sleep 1
import -display "$display" -window root "$out" && echo "screenshot: $out"
