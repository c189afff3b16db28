#!/bin/sh
# The real program in tmux, as a pilot meets trouble: a new flight left at once is not
# filed; a flight typed is; an index cut to 29 bytes (a crash during its build) is rebuilt
# when Flight Records opens; a second copy of the program on the same logbook is refused
# with a box while the first has the form open, and changes nothing.
# Usage: durability_e2e.sh PATH-TO-FLYNOTE. Exit 77 (skipped) without tmux.

program=$1
. "$(dirname "$0")/e2e_lib.sh"

open_form() {
  wait_for "Press Enter to start FLYNOTE"
  send Enter
  wait_for "Quit: ESC"
  [ "$1" = "again" ] || send Down
  send Enter
  wait_for "FLIGHT RECORDS"
  wait_for "F3 Append"
}

records() { od -An -tu4 -j4 -N4 "$home/FLIGHT.TBL" | tr -d ' '; }

start FLYNOTE_TODAY=2026-03-14
open_form
# F3, PROCEED, and out at once: nothing is filed.
send F3
wait_for "Ready to append a new flight record."
send Enter
wait_for "Esc: Save & Exit"
send Escape
wait_for "F3 Append"
# A flight typed is filed; CANCEL at the next prompt.
send F3
wait_for "Ready to append a new flight record."
send Enter
wait_for "Esc: Save & Exit"
send "03/14/26" Enter "kbos" Enter "kpvd" Enter Enter "1.2" Enter
send Escape
wait_for "Ready to append a new flight record."
send Right Enter
wait_for "F3 Append"
send Escape
wait_for "Quit: ESC"
quit
[ "$(records)" = "1" ] || fail "FLIGHT.TBL counts $(records) flights, not 1"

# A crash during the index build left 29 bytes: the form opens and lists the flight.
head -c 29 "$home/FLIGHT.IND" > "$work/cut" && mv "$work/cut" "$home/FLIGHT.IND"
tmux -L "$socket" kill-session -t flynote
start FLYNOTE_TODAY=2026-03-14
open_form again
wait_for "03/14/26          KBOS   KPVD"
tmux -L "$socket" capture-pane -p -t flynote | grep -qE "ERROR|Zerur" && fail "an error box"
[ "$(stat -c %s "$home/FLIGHT.IND")" -gt 29 ] || fail "FLIGHT.IND was not rebuilt"

# A second copy on the same logbook while the form is open here.
before=$(md5sum < "$home/FLIGHT.TBL")
tmux -L "$socket" new-session -d -s second -x 80 -y 25 \
  "TERM=xterm-256color FLYNOTE_TODAY=2026-03-14 $program --home $home; sleep 30"
second() { tmux -L "$socket" capture-pane -p -t second; }
i=0
until second | grep -qF "Press Enter to start FLYNOTE"; do
  i=$((i + 1)); [ $i -lt 100 ] || fail "the second copy did not start"; sleep 0.1
done
tmux -L "$socket" send-keys -t second Enter
sleep 0.5
tmux -L "$socket" send-keys -t second Enter
i=0
until second | grep -qF "open in another FLYNOTE"; do
  i=$((i + 1))
  [ $i -lt 100 ] || { second; fail "the second copy was not refused"; }
  sleep 0.1
done
tmux -L "$socket" kill-session -t second
[ "$(md5sum < "$home/FLIGHT.TBL")" = "$before" ] || fail "the second copy changed FLIGHT.TBL"
send Escape
wait_for "Quit: ESC"
quit
[ "$(cat "$work/rc")" = "0" ] || fail "exit code $(cat "$work/rc"), not 0"
echo "PASS"
exit 0
