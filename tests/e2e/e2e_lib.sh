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

# Esc at the main menu, Enter on the backup reminder, then waits for the program to end.
quit() {
  send Escape
  wait_for "Backup your data files."
  send Enter
  wait_exit
}
