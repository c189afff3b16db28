#!/bin/sh
# The real program in tmux on a logbook of 500 flights written by mklogbook: Logbook >
# Tally Sheet, Calculate, Print, FILE, a name typed; the sheet is then in the home with the
# flight count and the total flight time that python3 adds up from FLIGHT.TBL (dbfread),
# or at least its frame when dbfread is not there. Then PDF: the same sheet as TALLY.PDF,
# read back with pdftotext.
# Usage: tally_e2e.sh PATH-TO-FLYNOTE PATH-TO-MKLOGBOOK. Exit 77 (skipped) without tmux.

program=$1
mklogbook=$2
. "$(dirname "$0")/e2e_lib.sh"

# Waits up to 10 s for the text to leave the screen.
wait_gone() {
  i=0
  while tmux -L "$socket" capture-pane -p -t flynote | grep -qF -- "$1"; do
    sleep 0.1
    i=$((i + 1))
    [ $i -lt 100 ] || fail "\"$1\" did not go"
  done
}

mkdir -p "$home"
"$mklogbook" "$home" 500 >/dev/null || fail "mklogbook did not write the logbook"

start FLYNOTE_TODAY=2026-03-14
wait_for "Press Enter to start FLYNOTE"
send Enter
wait_for "Tally Sheet"
wait_for "Quit: ESC"
send t
wait_for "Select Tally To Calculate Totals"
send c
wait_for "TOTAL FLIGHT TIME"
# The prompt goes once the totals are in.
wait_gone "Select Tally To Calculate"
screen=$(tmux -L "$socket" capture-pane -p -t flynote)
send p
wait_for "Choose destination for TALLY SHEET."
send Right Enter
wait_for "File Name"
send "tally.txt" Enter
wait_gone "Choose destination"
[ -f "$home/TALLY.TXT" ] || fail "no TALLY.TXT in the home"
grep -qF "TALLY SHEET" "$home/TALLY.TXT" || fail "the sheet has no title"
grep -qF "Filter: (All Flights)" "$home/TALLY.TXT" || fail "the sheet has no filter line"
grep -qF "Date: 03/14/26" "$home/TALLY.TXT" || fail "the sheet has no date"
lines=$(wc -l < "$home/TALLY.TXT")
[ "$lines" -eq 23 ] || fail "the sheet has $lines lines, not 23"

if have_dbfread; then
  want=$(cd "$home" && /usr/bin/python3 -c "
from dbfread import DBF
rows = [r for r in DBF('FLIGHT.TBL', encoding='cp437')]
minutes = sum(int(r['FLTTIME'] or 0) for r in rows)
tenths = (minutes * 10 + 30) // 60
print('%d FLIGHTS' % len(rows), '%d.%d' % (tenths // 10, tenths % 10))")
  flights=${want% *}
  hours=${want##* }
  grep -qF "$flights" "$home/TALLY.TXT" || fail "the sheet does not say $flights"
  grep "TOTAL FLIGHT TIME" "$home/TALLY.TXT" | grep -qF " $hours" ||
    fail "the sheet's total flight time is not $hours"
  echo "$screen" | grep "FLIGHTS" | grep -qF " $hours" || fail "the form does not show $hours"
fi

# The same sheet as a PDF document.
send p
wait_for "Choose destination for TALLY SHEET."
send Right Enter
wait_for "File Name"
send "tally.pdf" Enter
wait_gone "Choose destination"
[ -f "$home/TALLY.PDF" ] || fail "no TALLY.PDF in the home"
if command -v pdftotext >/dev/null 2>&1; then
  pdftotext -layout "$home/TALLY.PDF" "$work/pdf.txt" || fail "pdftotext could not read TALLY.PDF"
  grep -qF "TOTAL FLIGHT TIME" "$work/pdf.txt" || fail "the PDF does not hold the sheet"
fi

send Escape
wait_for "Quit: ESC"
quit_ok
echo "tally e2e passed"
