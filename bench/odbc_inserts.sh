#!/usr/bin/env bash
# One-row INSERTs in auto-commit mode (ODBC's default) from a real ODBC
# client, unixODBC's isql, through the spreadsheet driver.
#
#   bench/odbc_inserts.sh [BUILD_DIR] [rounds] [ROWS...]
#       default: build/default 3 2000 4000 8000 16000
#
# For each row count, in interleaved rounds: one isql session that creates
# the sheet, runs the INSERTs one statement each and disconnects (the driver
# writes the workbook then), timed from isql's start to its end. The session
# reads the sheet back before it ends (a query of the connection sees its own
# rows) and a second, read-only session reads the written file: both must
# find every row, or the round counts as failed. Prints the median and the
# spread per row count, the time per 1,000 rows and the ratio to the time of
# half the rows (linear: about 2).
#
# isql loads the driver by its path (DRIVER=.../libtagsmithxls.so in the
# connect string) with ODBCSYSINI and ODBCINI naming an empty folder of the
# run: nothing is registered machine-wide. Not a test: the numbers depend on
# the machine, its disk and its load.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build/default}
rounds=${2:-3}
shift $(($# > 2 ? 2 : $#))
counts=("$@")
((${#counts[@]})) || counts=(2000 4000 8000 16000)
driver=$build/desktop/libtagsmithxls.so
[[ -f $driver ]] || { echo "missing: $driver" >&2; exit 1; }

source "$here/bench/rounds.sh"
prepare_work odbc-inserts isql
mkdir -p "$work/odbc"
export ODBCSYSINI=$work/odbc ODBCINI=$work/odbc/odbc.ini

for rows in "${counts[@]}"; do
  {
    echo "CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)"
    for ((i = 0; i < rows; i++)); do
      echo "INSERT INTO Tagsmith (Tag, ValueOfTag) VALUES ('/Exif/Image/Tag$i', 'value of row $i')"
    done
    echo 'SELECT * FROM [Tagsmith$]'
  } >"$work/inserts-$rows.sql"
done

connect() { # workbook readonly
  echo "DRIVER=$driver;DBQ=$1;ReadOnly=$2"
}
# Prints the rows a session printed: isql -d'|' writes one line per row.
rows_in() { grep -c '^/Exif/Image/Tag[0-9]*|value of row ' "$1" || true; }

declare -A times
run_once() { # rows
  local rows=$1 workbook=$work/book.xls start end
  rm -f "$workbook"
  start=$(date +%s%N)
  isql -b -d'|' -k "$(connect "$workbook" 0)" <"$work/inserts-$rows.sql" >"$work/session.txt" 2>&1
  end=$(date +%s%N)
  echo 'SELECT * FROM [Tagsmith$]' | isql -b -d'|' -k "$(connect "$workbook" 1)" >"$work/reread.txt" 2>&1
  local seen written
  seen=$(rows_in "$work/session.txt")
  written=$(rows_in "$work/reread.txt")
  if [[ $seen != "$rows" || $written != "$rows" ]]; then
    echo "failed: $rows rows, the session saw $seen, the file holds $written" >&2
    return
  fi
  times[$rows]+="$(((end - start) / 1000000)) "
}

for ((round = 0; round < rounds; round++)); do
  for ((k = 0; k < ${#counts[@]}; k++)); do
    run_once "${counts[$(((k + round) % ${#counts[@]}))]}"
  done
done

echo "isql, one-row INSERTs in auto-commit mode, $rounds rounds:"
previous=
for rows in "${counts[@]}"; do
  m=$(median "${times[$rows]:-}")
  [[ -n $m ]] || { printf '%6d rows: every round failed\n' "$rows"; previous=; continue; }
  line=$(printf '%6d rows: median %6s ms  (%s ms)  %s ms per 1,000 rows' "$rows" "$m" "$(spread "${times[$rows]}")" \
    "$(awk -v t="$m" -v n="$rows" 'BEGIN {printf "%.1f", t * 1000 / n}')")
  if [[ -n $previous && $rows == $((2 * ${previous%%:*})) ]]; then
    line+=$(awk -v a="$m" -v b="${previous#*:}" 'BEGIN {printf "  (%.2f x the time of half the rows)", a / (b > 0 ? b : 1)}')
  fi
  echo "$line"
  previous=$rows:$m
done
