# Shared harness of the end-to-end scripts: the real program in a detached 80 x 25 tmux
# session on a fresh home in a scratch directory, removed again on exit.
# Set program to the program's path, then source this file; without tmux it exits 77
# (skipped). Then: start [NAME=VALUE ...] runs the program (its pid lands in $work/pid, its
# exit code in $work/rc); send types keys; wait_for waits for a text on the screen;
# wait_exit waits for the program to end; quit leaves it from the main menu; fail stops
# with the screen shown.

if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed; skipping"
  exit 77
fi
if [ ! -x "$program" ]; then
  echo "no program at $program"
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/flynote_e2e.XXXXXX")
socket="flynote-e2e-$$"
home="$work/home"
cleanup() {
  tmux -L "$socket" kill-server >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $1"
  echo "---- screen ----"
  tmux -L "$socket" capture-pane -p -t flynote 2>/dev/null
  echo "----------------"
  exit 1
}

# Waits up to 10 s for the text to appear on the screen.
wait_for() {
  i=0
  while [ $i -lt 100 ]; do
    if tmux -L "$socket" capture-pane -p -t flynote 2>/dev/null | grep -qF -- "$1"; then
      return 0
    fi
    sleep 0.1
    i=$((i + 1))
  done
  fail "\"$1\" did not appear"
}

# Waits up to 10 s for the program to write its exit code.
wait_exit() {
  i=0
  while [ $i -lt 100 ]; do
    [ -s "$work/rc" ] && return 0
    sleep 0.1
    i=$((i + 1))
  done
  fail "the program did not end"
}

send() {
  tmux -L "$socket" send-keys -t flynote "$@"
}

# The arguments are environment settings for the program.
start() {
  rm -f "$work/rc" "$work/pid"
  # A server whose last session was just killed may still be going away: wait until it has
  # gone and try again, so that the new session is not lost with it.
  tmux -L "$socket" kill-server >/dev/null 2>&1
  tries=0
  while :; do
    tmux -L "$socket" -f /dev/null new-session -d -s flynote -x 80 -y 25 \
      "TERM=xterm-256color $* sh -c 'echo \$\$ > $work/pid; exec $program --home $home'; echo \$? > '$work/rc'; sleep 30" \
      >/dev/null 2>&1
    sleep 0.2
    tmux -L "$socket" has-session -t flynote >/dev/null 2>&1 && break
    tries=$((tries + 1))
    [ $tries -lt 10 ] || fail "tmux would not start a session"
  done
  tmux -L "$socket" set-option -s escape-time 0 >/dev/null
}

# Esc at the main menu, Enter on the last box (the backup reminder, or the note that the
# data files are as in the last backup), then waits for the program to end.
quit() {
  send Escape
  i=0
  until tmux -L "$socket" capture-pane -p -t flynote 2>/dev/null |
    grep -qE -- "Backup your data files\.|Your data files are as in the last"; do
    i=$((i + 1))
    [ $i -lt 100 ] || fail "the last box did not appear"
    sleep 0.1
  done
  send Enter
  wait_exit
}

# quit, then fails unless the program ended with exit code 0.
quit_ok() {
  quit
  [ "$(cat "$work/rc")" = "0" ] || fail "exit code $(cat "$work/rc"), not 0"
}

# From the title screen on a fresh home: Logbook, item 1 (Pilot Information), with Enter
# on the highlighted first item; waits for the form to take keys.
open_pilot_form() {
  wait_for "Press Enter to start FLYNOTE"
  send Enter
  wait_for "Pilot Information"
  wait_for "Quit: ESC"
  send Enter
  wait_for "PILOT INFORMATION"
  wait_for "Esc: Save & Exit"
}

# In the flight records list: F3, Enter on the question; waits for the new flight's form.
begin_flight() {
  send F3
  wait_for "Ready to append a new flight record."
  send Enter
  wait_for "Esc: Save & Exit"
}

# With the aircraft window up for an aircraft not on file: types its make/model, category
# and class, saves it with Esc and waits for the flight to show the make/model.
new_aircraft() {
  wait_for "Aircraft Records"
  sleep 0.3
  send Tab "$1" Tab "$2" Tab "$3"
  sleep 0.3
  send Escape
  wait_for "Make/Model $(printf '%s' "$1" | tr '[:lower:]' '[:upper:]')"
}

# At "Ready to append a new flight record.": declines, leaves the flight records and waits
# for the main menu.
stop_appending() {
  wait_for "Ready to append a new flight record."
  send Right Enter
  wait_for "F3 Append"
  send Escape
  wait_for "Quit: ESC"
}

# True when python3 can read the tables (python3-dbfread).
have_dbfread() {
  /usr/bin/python3 -c 'import dbfread' >/dev/null 2>&1
}

# dbf_rows FILE FIELD...: a line per record of the table, its fields stripped and joined
# by blanks, trailing blanks cut.
dbf_rows() {
  /usr/bin/python3 - "$@" <<'PY'
import sys
from dbfread import DBF
for r in DBF(sys.argv[1], encoding='cp437'):
    print(' '.join(str(r[f]).strip() for f in sys.argv[2:]).rstrip())
PY
}
