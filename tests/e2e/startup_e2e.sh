#!/bin/sh
# The real program in tmux on a fresh home: it starts, shows the splash box (also after the
# terminal was too small for a while) and the main menu; Esc ends it after the backup
# reminder with exit code 0 and a 388-byte LOG.CFG. Then runs ended by SIGINT at the menu,
# SIGTERM at the splash box and SIGHUP in a form must end just as cleanly, with 128 + the
# signal as their status, SIGTERM leaving LOG.CFG as it was. TERM=dumb and an unknown
# terminal type are refused; --help and --version fail when their text cannot be written.
# Usage: startup_e2e.sh PATH-TO-FLYNOTE. Exit 77 (skipped) without tmux.

program=$1
. "$(dirname "$0")/e2e_lib.sh"

start
wait_for "Press Enter to start FLYNOTE"
wait_for "A Computerized Logbook For Aviators"
# Too small a terminal shows the notice, and a key typed blind meanwhile does nothing: the
# splash box is still there once the terminal is large enough again.
tmux -L "$socket" resize-window -t flynote -x 70 -y 20
wait_for "FLYNOTE needs a terminal of at least 80 x 25"
send Enter
sleep 1
tmux -L "$socket" resize-window -t flynote -x 80 -y 25
wait_for "A Computerized Logbook For Aviators"
sleep 0.3
tmux -L "$socket" capture-pane -p -t flynote | grep -qF "Press Enter to start FLYNOTE" ||
  fail "a key typed while the terminal was too small was acted on"
send Enter
wait_for "Pilot Information"
wait_for "Quit: ESC"
send Right
wait_for "Aircraft List"
send Left Left
wait_for "Re-Build Index Files"
quit_ok
# The terminal is given back as it was: off the alternate screen, cursor shown.
state=$(tmux -L "$socket" display-message -p -t flynote '#{alternate_on} #{cursor_flag}')
[ "$state" = "0 1" ] || fail "terminal not restored (alternate screen, cursor: $state)"
[ -f "$home/LOG.CFG" ] || fail "no LOG.CFG in the home"
size=$(wc -c < "$home/LOG.CFG")
[ "$size" -eq 388 ] || fail "LOG.CFG holds $size bytes, not 388"
for f in FNSCRN.COL FNSCRN.BW PILOT.GEN AIRCRAFT.GEN FLIGHT.GEN PRINTERS.PDR; do
  [ -f "$home/$f" ] || fail "the home lacks $f"
done
# Nothing was chosen, so the position stays at its default, item 1 of menu 1.
menu=$(od -An -tu1 -j249 -N2 "$home/LOG.CFG" | tr -s ' ')
[ "$menu" = " 1 1" ] || fail "LastMenuItem and LastMenu are$menu, not 1 1"
tmux -L "$socket" kill-session -t flynote

cp "$home/LOG.CFG" "$work/LOG.CFG.before"

start
wait_for "Press Enter to start FLYNOTE"
send Enter
wait_for "Pilot Information"
kill -INT "$(cat "$work/pid")"
wait_exit
[ "$(cat "$work/rc")" = "130" ] || fail "after SIGINT: exit code $(cat "$work/rc"), not 130"
state=$(tmux -L "$socket" display-message -p -t flynote '#{alternate_on} #{cursor_flag}')
[ "$state" = "0 1" ] || fail "after SIGINT: terminal not restored ($state)"
size=$(wc -c < "$home/LOG.CFG")
[ "$size" -eq 388 ] || fail "after SIGINT: LOG.CFG holds $size bytes"
tmux -L "$socket" kill-session -t flynote

start
wait_for "Press Enter to start FLYNOTE"
kill -TERM "$(cat "$work/pid")"
wait_exit
[ "$(cat "$work/rc")" = "143" ] || fail "after SIGTERM: exit code $(cat "$work/rc"), not 143"
cmp -s "$home/LOG.CFG" "$work/LOG.CFG.before" || fail "SIGTERM at the splash box changed LOG.CFG"

# SIGHUP in a form (the terminal went away): the same clean end, status 129.
start
open_pilot_form
kill -HUP "$(cat "$work/pid")"
wait_exit
[ "$(cat "$work/rc")" = "129" ] || fail "after SIGHUP: exit code $(cat "$work/rc"), not 129"

# A terminal that cannot place the cursor is refused before anything is drawn.
for term in dumb unknown-terminal-type; do
  start TERM=$term
  wait_exit
  [ "$(cat "$work/rc")" = "1" ] || fail "TERM=$term: exit code $(cat "$work/rc"), not 1"
  wait_for "flynote: "
  tmux -L "$socket" capture-pane -p -t flynote | grep -q "\"$term\"" ||
    fail "TERM=$term: the message does not name the terminal"
done

# Text that cannot be written is a failure, said on standard error.
for option in --help --version; do
  if "$program" "$option" >/dev/full 2>"$work/err"; then
    fail "$option >/dev/full ended with status 0"
  fi
  grep -q "standard output: No space left on device" "$work/err" ||
    fail "$option >/dev/full: no message (stderr: $(cat "$work/err"))"
done

echo "PASS"
exit 0
