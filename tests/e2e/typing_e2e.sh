#!/bin/sh
# The real program in tmux on a fresh home, typed into as a pilot copying a paper logbook:
# in the pilot form "Zoë €" is typed as the name (the ë goes in as code page 437, the € has
# no place there and is refused with the bell) and "12/31/1999" as a certificate date; in
# the flight form a date that names no day keeps its text with the bell, "12/31/1998" is
# filed in 1998 and "Café" typed in Remarks goes in as code page 437. PILOT.TBL and
# FLIGHT.TBL are then read with python3-dbfread (encoding cp437) when it is there, else
# searched for their bytes.
# Usage: typing_e2e.sh PATH-TO-FLYNOTE. Exit 77 (skipped) without tmux.

program=$1
. "$(dirname "$0")/e2e_lib.sh"

# The line of the screen that holds the text, or nothing.
screen_line() {
  tmux -L "$socket" capture-pane -p -t flynote | grep -F -- "$1"
}

# Whether the program has rung the terminal's bell since its session started.
bell_rung() {
  [ "$(tmux -L "$socket" display-message -p -t flynote '#{window_bell_flag}')" = "1" ]
}

# Waits up to 10 s for the bell.
wait_bell() {
  i=0
  while [ $i -lt 100 ]; do
    bell_rung && return 0
    sleep 0.1
    i=$((i + 1))
  done
  fail "the bell did not ring for $1"
}

start FLYNOTE_TODAY=2026-03-14 LANG=C.UTF-8
open_pilot_form
bell_rung && fail "the bell rang before anything was typed"
send "Zoë €"
wait_for "Zoë"
wait_bell "the euro sign"
send Enter Enter C-Right C-Right "12/31/1999" Enter
wait_for "12/31/99"
send Escape
wait_for "Quit: ESC"
quit_ok

tmux -L "$socket" kill-session -t flynote >/dev/null 2>&1
start FLYNOTE_TODAY=2026-03-14 LANG=C.UTF-8
wait_for "Press Enter to start FLYNOTE"
send Enter
wait_for "Flight Records"
wait_for "Quit: ESC"
send Down Enter
wait_for "F3 Append"
begin_flight

# February has no 30th: the bell, and the text stays for correcting.
bell_rung && fail "the bell rang before the date was typed"
send "2/30/23" Enter
wait_bell "the refused date"
screen_line " Date " | grep -qF "2/30/23" || fail "the refused date was not kept"
# The date typed anew with a four-digit year, shown whole while it is edited.
send C-y "12/31/1998"
wait_for "12/31/1998"
send Enter "kbos" Enter "kpvd" Enter Enter "1.3" Enter "n4521q" Enter
new_aircraft c152 AIR SEL
# Shown again in the form's eight columns.
screen_line " Date " | grep -qF "12/31/98 " || fail "the date is not shown as 12/31/98"
send "Café"
wait_for "Café"
send Escape
stop_appending
quit_ok

flights="$home/FLIGHT.TBL"
pilot="$home/PILOT.TBL"
[ -f "$flights" ] || fail "no FLIGHT.TBL in the home"
[ -f "$pilot" ] || fail "no PILOT.TBL in the home"
if have_dbfread; then
  got=$(/usr/bin/python3 - "$flights" "$pilot" <<'PY'
import sys
from datetime import date
from dbfread import DBF
# Dates are Julian day numbers.
def day(n):
    return date.fromordinal(int(n) - 1721425).isoformat()
for r in DBF(sys.argv[1], encoding='cp437'):
    print(day(r['DATE']), r['AIRCRAFTID'].strip(), r['REMARKS'].strip())
for r in DBF(sys.argv[2], encoding='cp437'):
    v = list(r.values())
    print(v[0].strip(), day(v[10]))
PY
)
  want="1998-12-31 N4521Q Café
Zoë 1999-12-31"
  [ "$got" = "$want" ] || fail "the tables hold
$got"
else
  # 12/31/1998 is day 2451179, 12/31/1999 day 2451544; é is 82h and ë 89h in code page 437.
  grep -qF "2451179" "$flights" || fail "the flight's day number is not in FLIGHT.TBL"
  grep -qF "$(printf 'Caf\202')" "$flights" || fail "the remark is not in FLIGHT.TBL"
  grep -qF "2451544" "$pilot" || fail "the certificate's day number is not in PILOT.TBL"
  grep -qF "$(printf 'Zo\211')" "$pilot" || fail "the name is not in PILOT.TBL"
fi

echo "PASS"
exit 0
