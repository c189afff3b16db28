#!/bin/sh
# The real program in tmux on a fresh home: Logbook > Pilot Information from the main menu,
# a name and a certificate date typed as "t", Esc; the name and today's day number are then
# in PILOT.TBL (read with python3-dbfread when it is there, else found in the file's bytes),
# and the form shows them again on the next visit.
# Usage: pilot_e2e.sh PATH-TO-FLYNOTE. Exit 77 (skipped) without tmux.

program=$1
. "$(dirname "$0")/e2e_lib.sh"

start FLYNOTE_TODAY=2026-03-14
open_pilot_form
send "Amelia Q. Aviator"
wait_for "Amelia Q. Aviator"
send Enter Enter "Commercial ASEL" Enter "CPL-4711" Enter t Enter
wait_for "03/14/26"
send Escape
wait_for "Quit: ESC"
[ -f "$home/PILOT.TBL" ] || fail "no PILOT.TBL in the home"

# 03/14/2026 is day 2461114.
if have_dbfread; then
  got=$(cd "$home" && /usr/bin/python3 -c "
from dbfread import DBF
rows = list(DBF('PILOT.TBL', encoding='cp437'))
v = list(rows[0].values())
print(len(rows), v[0], v[8], v[9], v[10])")
  [ "$got" = "1 Amelia Q. Aviator Commercial ASEL CPL-4711 2461114" ] ||
    fail "PILOT.TBL holds \"$got\""
else
  grep -qF "Amelia Q. Aviator" "$home/PILOT.TBL" || fail "the name is not in PILOT.TBL"
  grep -qF "2461114" "$home/PILOT.TBL" || fail "today's day number is not in PILOT.TBL"
fi

# Back into the form: the saved values are shown; Esc twice more ends the program.
send Enter
wait_for "PILOT INFORMATION"
wait_for "Amelia Q. Aviator"
wait_for "CPL-4711"
send Escape
wait_for "Quit: ESC"
quit_ok

# A signal while a name is being typed ends the program as Esc would: the form saves it.
tmux -L "$socket" kill-session -t flynote >/dev/null 2>&1
start FLYNOTE_TODAY=2026-03-14
open_pilot_form
wait_for "Amelia Q. Aviator"
send C-y "Bessie Coleman"
wait_for "Bessie Coleman"
kill -TERM "$(cat "$work/pid")"
wait_exit
[ "$(cat "$work/rc")" = "143" ] || fail "exit code $(cat "$work/rc") after SIGTERM, not 143"
grep -qF "Bessie Coleman" "$home/PILOT.TBL" || fail "the name typed before SIGTERM was not saved"

echo "PASS"
exit 0
