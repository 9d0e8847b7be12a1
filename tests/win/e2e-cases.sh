# What the Wine end-to-end scripts share; source this file, do not run it.
#
#   pass LABEL                 count a case that passed and say so
#   fail LABEL [DETAIL...]     count a case that failed, with one line a detail
#   verdict LABEL              pass or fail by the array "problems"
#   win PATH                   the Windows path Wine gives a Unix path
#   cases_end                  the closing line "== N passed, M failed";
#                              returns 1 when any failed

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok   $1"; }
fail() {
  failed=$((failed + 1))
  echo "FAIL $1"
  shift
  printf '     %s\n' "$@"
}
verdict() {
  if [ ${#problems[@]} = 0 ]; then pass "$1"; else fail "$1" "${problems[@]}"; fi
}

# Drive Z: is the Unix root.
win() { printf 'Z:%s' "${1//\//\\}"; }

cases_end() {
  echo "== $passed passed, $failed failed"
  [ "$failed" = 0 ]
}
