#!/bin/sh
# The real program on a fresh home: a CSV file of another logbook imported from the command
# line (a dry run first), the flights seen in Logbook > Flight Records in tmux, the program
# left with Esc: it then keeps a backup, which --list-backups shows; the SQLite copy's tally
# view holds the flights' totals (read with python3's sqlite3 when it is there).
# Usage: exchange_e2e.sh PATH-TO-FLYNOTE. Exit 77 (skipped) without tmux.

program=$1
. "$(dirname "$0")/e2e_lib.sh"

csv="$work/other.csv"
printf '%s\r\n' \
  'Date,Tail Number,Model,Category/Class,Total Flight Time,Landings,Night,PIC,Route,Comments' \
  '2026-03-01,N733LM,C172N,ASEL,1.5,2,0.5,1.5,KBOS KORH KBED,"Night, with a friend"' \
  '2026-03-02,N733LM,C172N,ASEL,0.7,1,,0.7,KBED,' >"$csv"

out=$("$program" --home "$home" --import-csv "$csv" --dry-run) || fail "the dry run failed"
echo "$out" | grep -qF "2 would be imported" || fail "dry run said: $out"
[ -f "$home/FLIGHT.TBL" ] && fail "the dry run wrote FLIGHT.TBL"
out=$("$program" --home "$home" --import-csv "$csv") || fail "the import failed"
echo "$out" | grep -qF "2 imported, 0 skipped as duplicates, 1 aircraft added" ||
  fail "the import said: $out"
out=$("$program" --home "$home" --import-csv "$csv") || fail "the second import failed"
echo "$out" | grep -qF "0 imported, 2 skipped as duplicates" || fail "again: $out"

start FLYNOTE_TODAY=2026-03-14
wait_for "Press Enter to start FLYNOTE"
send Enter
wait_for "Quit: ESC"
send Down Enter
wait_for "FLIGHT RECORDS"
wait_for "KBED"
wait_for "N733LM"
send Escape
wait_for "Quit: ESC"
quit
[ -d "$home/backups" ] || fail "no backup after the program's end"
# The newest backup, made at the end, holds all five files (the one before the second import
# had no FLIGHT.CFG yet: the program makes it when it first opens the logbook's forms).
"$program" --home "$home" --list-backups | tail -n 1 |
  grep -qE '^  [0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{6}(-[0-9]{2})?  5 files' ||
  fail "--list-backups: $("$program" --home "$home" --list-backups)"

"$program" --home "$home" --export-sqlite "$work/log.db" >/dev/null || fail "the SQLite copy failed"
if /usr/bin/python3 -c 'import sqlite3' >/dev/null 2>&1; then
  got=$(/usr/bin/python3 -c "
import sqlite3
row = sqlite3.connect('$work/log.db').execute(
    'SELECT flights, flight_time, pic_night, pic_total, landings_total FROM tally_sheet').fetchone()
print(*row)")
  [ "$got" = "2 132 30 132 3" ] || fail "tally_sheet holds \"$got\""
fi
echo "ok"
