#!/usr/bin/env bash
# `jetdb convert` against the mdbtools pipeline that does the same job, as
# whole processes (not a test):
#   convert   jetdb convert FILE OUT.sqlite
#   mdbtools  ( mdb-schema FILE sqlite; echo 'BEGIN;';
#               mdb-export -I sqlite FILE TABLE  (for each table);
#               echo 'COMMIT;' ) | sqlite3 OUT2.sqlite
# on a file built in the run: one table of ROWS rows (Long Integer primary
# key, an indexed Text, Currency, Double, Date/Time, Yes/No and Memo),
# made with `jetdb create`, `jetdb sql` and `jetdb import`. Each runs three
# times; the medians, rows per second and the ratio (the pipeline's time
# over convert's: how many times faster convert is) are printed with the
# machine's load average. Both outputs are checked to hold every row.
# mdb-schema's SQLite schema (mdbtools 1.0) has no primary key and no
# index, even with --indexes: convert builds both, the pipeline neither.
# Everything is written in a temporary folder, removed at the end.
#
#   bench/convert_bench.sh [BUILD_DIR|JETDB] [ROWS]   (default: the checkout's
#                                                     build/, 100000 rows)
#
# Needs mdbtools and the sqlite3 shell (apt-get install mdbtools sqlite3).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

target=${1:-$root/build}
rows=${2:-100000}
jetdb=$target
[ -d "$target" ] && jetdb=$target/src/tools/jetdb
if [ ! -x "$jetdb" ]; then
  echo "convert_bench: no jetdb at $jetdb (build the jetdb target first)" >&2
  exit 2
fi
for program in mdb-schema mdb-export mdb-tables sqlite3; do
  if ! command -v "$program" >/dev/null; then
    echo "convert_bench: $program is missing (apt-get install mdbtools sqlite3)" >&2
    exit 2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/convert_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
file=$work/bench.mdb

# ---- The file: ROWS rows of the kinds of value an Access table holds.
"$jetdb" create "$file" >/dev/null
"$jetdb" sql "$file" "CREATE TABLE unit (id LONG CONSTRAINT pk PRIMARY KEY, name TEXT(60),
  price CURRENCY, weight DOUBLE, added DATETIME, active YESNO, note MEMO)" >/dev/null
"$jetdb" sql "$file" "CREATE INDEX by_name ON unit (name)" >/dev/null
awk -v rows="$rows" 'BEGIN {
  print "id,name,price,weight,added,active,note"
  for (i = 1; i <= rows; i++) {
    printf "%d,unit %d %d,%.4f,%.17g,%04d-%02d-%02d %02d:%02d:%02d,%d,%s\n",
      i, (i * 2654435761) % 1000003, i, (i * 37 % 1000000) / 100, i * 0.3 + 1 / 7,
      1990 + i % 30, 1 + i % 12, 1 + i % 28, i % 24, i % 60, (i * 7) % 60, i % 2,
      substr("a note on the unit: its glaze; its kiln and its firing curve", 1, 20 + i % 40)
  }
}' >"$work/unit.csv"
"$jetdb" import "$file" unit "$work/unit.csv" >/dev/null
echo "file: $rows rows, $(du -k "$file" | cut -f1) KB   load $(cut -d' ' -f1-3 /proc/loadavg)"

# ---- The two ways, three runs each.
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }

run_convert() {
  rm -f "$work/out.sqlite"
  "$jetdb" convert "$file" "$work/out.sqlite" >/dev/null
}
run_mdbtools() {
  rm -f "$work/out2.sqlite"
  {
    mdb-schema "$file" sqlite
    echo 'BEGIN;'
    mdb-tables -1 "$file" | while IFS= read -r table; do
      mdb-export -I sqlite "$file" "$table"
    done
    echo 'COMMIT;'
  } | sqlite3 "$work/out2.sqlite"
}

convert_times=()
mdbtools_times=()
for run in 1 2 3; do
  start=$(now)
  run_convert
  convert_times+=("$(elapsed "$start" "$(now)")")
  start=$(now)
  run_mdbtools
  mdbtools_times+=("$(elapsed "$start" "$(now)")")
  echo "run $run: convert ${convert_times[-1]} s, mdbtools ${mdbtools_times[-1]} s"
done

for out in out.sqlite out2.sqlite; do
  got=$(sqlite3 "$work/$out" 'SELECT count(*) FROM unit')
  if [ "$got" != "$rows" ]; then
    echo "convert_bench: $out holds $got rows, not $rows" >&2
    exit 1
  fi
done

convert=$(median "${convert_times[@]}")
mdbtools=$(median "${mdbtools_times[@]}")
awk -v c="$convert" -v m="$mdbtools" -v n="$rows" 'BEGIN {
  printf "convert   median %7.3f s %10.0f rows/s\n", c, n / c
  printf "mdbtools  median %7.3f s %10.0f rows/s\n", m, n / m
  printf "convert is %.1f times faster (mdbtools / convert)\n", m / c
}'
echo "load $(cut -d' ' -f1-3 /proc/loadavg)"
