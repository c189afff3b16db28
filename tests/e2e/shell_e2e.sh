#!/bin/sh
# The real program in tmux on a fresh home: Utilities > Execute DOS Commands starts the
# user's shell (here /bin/sh) on the cleared terminal with the memory line and "Type EXIT to
# return to program..."; the prompt the shell takes from its environment is marked with
# "Flynote... "; Ctrl-C and Ctrl-Z go to the shell, never to the program; after exit the
# menu is back and a flight appended then is in FLIGHT.TBL.
# Usage: shell_e2e.sh PATH-TO-FLYNOTE. Exit 77 (skipped) without tmux.

program=$1
. "$(dirname "$0")/e2e_lib.sh"

start FLYNOTE_TODAY=2026-03-14 SHELL=/bin/sh ENV= HOME="$work" PS1=ready PROMPT=
wait_for "Press Enter to start FLYNOTE"
send Enter
wait_for "Quit: ESC"
send Left
wait_for "Execute DOS Commands"
send e
wait_for "Type EXIT to return to program..."
# The cleared screen: the memory line first, then how to come back.
tmux -L "$socket" capture-pane -p -t flynote | sed -n 1p |
  grep -qE '^Approximate memory available: [0-9]+K$' || fail "no memory line on top"
tmux -L "$socket" capture-pane -p -t flynote | sed -n 2p |
  grep -qx 'Type EXIT to return to program...' || fail "no EXIT line under it"
wait_for "Flynote... ready"

send 'echo "[$PS1]"' Enter
wait_for "[Flynote... ready]"
send 'echo "[$PROMPT]"' Enter
wait_for "[Flynote... ]"

# Ctrl-C ends what the shell runs, Ctrl-Z at its prompt does nothing: the program lives on.
send 'sleep 20' Enter
sleep 0.5
send C-c
sleep 0.3
send C-z
sleep 0.3
send 'echo "alive-$((6 * 7))"' Enter
wait_for "alive-42"
kill -0 "$(cat "$work/pid")" 2>/dev/null || fail "the program ended while the shell ran"
[ -s "$work/rc" ] && fail "the program ended while the shell ran"

send exit Enter
wait_for "Quit: ESC"
wait_for "Execute DOS Commands"

# A flight appended after the shell: Right wraps to Logbook, F picks Flight Records.
send Right
wait_for "Pilot Information"
send f
wait_for "FLIGHT RECORDS"
wait_for "F3 Append"
begin_flight
send "03/14/26" Enter "kbos" Enter "kpvd" Enter Enter "1.3" Enter "n4521q" Enter
new_aircraft c152 AIR SEL
send "AFTER THE SHELL"
send Escape
stop_appending
quit_ok

table="$home/FLIGHT.TBL"
[ -f "$table" ] || fail "no FLIGHT.TBL in the home"
if have_dbfread; then
  got=$(dbf_rows "$table" DATE FROM TO AIRCRAFTID MAKEMODEL REMARKS)
  [ "$got" = "2461114 KBOS KPVD N4521Q C152 AFTER THE SHELL" ] || fail "FLIGHT.TBL holds
$got"
else
  grep -qF "AFTER THE SHELL" "$table" || fail "the remark is not in FLIGHT.TBL"
fi

echo "PASS"
exit 0
