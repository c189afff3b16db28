#!/bin/sh
# The real program in tmux on a fresh home: Logbook > Flight Records, F3, a flight typed
# with an aircraft not yet on file (the aircraft window opens to add it), Esc; a second one
# by Ctrl-J ditto values; CANCEL, Esc, Esc. Both flights are then in FLIGHT.TBL, read with
# python3-dbfread when it is there, else found in the file's bytes, and the form lists them
# on the next visit.
# Usage: flight_e2e.sh PATH-TO-FLYNOTE. Exit 77 (skipped) without tmux.

program=$1
. "$(dirname "$0")/e2e_lib.sh"

# Menu Logbook, item 2: one Down from the first item on a fresh home; LOG.CFG keeps the
# menu's place for the next run, so then Enter alone.
open_form() {
  wait_for "Press Enter to start FLYNOTE"
  send Enter
  wait_for "Flight Records"
  wait_for "Quit: ESC"
  [ "$1" = "again" ] || send Down
  send Enter
  wait_for "FLIGHT RECORDS"
  wait_for "F3 Append"
}

start FLYNOTE_TODAY=2026-03-14
open_form
begin_flight
send "03/14/26" Enter "kbos" Enter "kpvd" Enter Enter "1.3" Enter "n4521q" Enter
new_aircraft c152 AIR SEL
# The window is gone and the flight took the aircraft's data; the cursor is on Remarks.
send "E2E CHECKRIDE"
send Escape
wait_for "Ready to append a new flight record."
# The second flight: date, departure point, destination and aircraft by Ctrl-J.
send Enter
wait_for "Esc: Save & Exit"
send C-j C-j C-j Enter "0.9" Enter C-j
sleep 0.3
send Escape
stop_appending
quit_ok

table="$home/FLIGHT.TBL"
[ -f "$table" ] || fail "no FLIGHT.TBL in the home"
if have_dbfread; then
  got=$(dbf_rows "$table" DATE FROM TO FLTTIME AIRCRAFTID MAKEMODEL CATEGORY CLASS REMARKS)
  want="2461114 KBOS KPVD 78 N4521Q C152 AIR SEL E2E CHECKRIDE
2461114 KPVD KBOS 54 N4521Q C152 AIR SEL"
  [ "$got" = "$want" ] || fail "FLIGHT.TBL holds
$got"
else
  grep -qF "E2E CHECKRIDE" "$table" || fail "the remark is not in FLIGHT.TBL"
  grep -qF "N4521Q" "$table" || fail "the aircraft is not in FLIGHT.TBL"
fi

# The next visit lists both flights, the last one marked.
tmux -L "$socket" kill-session -t flynote
start FLYNOTE_TODAY=2026-03-14
open_form again
wait_for "03/14/26 N4521Q   KBOS   KPVD"
wait_for "► 03/14/26 N4521Q   KPVD   KBOS   ◄"
send Escape
wait_for "Quit: ESC"
quit

echo "PASS"
exit 0
