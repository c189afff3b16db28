#!/bin/sh
# The real program in tmux on a home holding a logbook written by mklogbook: Logbook >
# Currency Summary from the main menu as of 03/01/2026, Print, FILE, a file name; the file
# then holds the summary (26 lines ended by CR LF after a margin of four: the 23 of the
# form and, after a rule, the two lines naming what lapses within 30 days) with the same
# landing rows the form shows, and the form is back with its command bar, saying where the
# file is and how many lines it has. The form's notice line says what lapses in words.
# Usage: currency_e2e.sh PATH-TO-FLYNOTE PATH-TO-MKLOGBOOK. Exit 77 (skipped) without tmux.

program=$1
mklogbook=$2
. "$(dirname "$0")/e2e_lib.sh"

"$mklogbook" "$home" 2000 >/dev/null || fail "mklogbook could not write the logbook"

start FLYNOTE_TODAY=2026-03-01
wait_for "Press Enter to start FLYNOTE"
send Enter
wait_for "Currency Summary"
wait_for "Quit: ESC"
send Down Down Enter
wait_for "CURRENCY SUMMARY"
wait_for "Settings: the rules"
wait_for "As of: 03/01/26"
screen=$(tmux -L "$socket" capture-pane -p -t flynote)
printf '%s\n' "$screen" | sed -n 2p | grep -q "LAPSES IN 30 DAYS: instrument AIR, 1 landing date" ||
  fail "the form does not say what lapses within 30 days"

send p
wait_for "Choose destination for CURRENCY SUMMARY"
send Right Enter
wait_for "File Name"
send "summary.txt" Enter
# The form says where the summary went, on the bottom row until the next key.
wait_for "Report written to $home/SUMMARY.TXT: 26 lines."
file="$home/SUMMARY.TXT"
i=0
while [ ! -s "$file" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
[ -s "$file" ] || fail "no SUMMARY.TXT in the home"

[ "$(wc -l < "$file")" -eq 26 ] || fail "SUMMARY.TXT has $(wc -l < "$file") lines, not 26"
[ "$(grep -c "$(printf '\r')\$" "$file")" -eq 26 ] || fail "not every line ends with CR LF"
grep -q "^    LAPSES IN 30 DAYS: AIR MEL A320 day landings 03/19/26;" "$file" ||
  fail "SUMMARY.TXT does not name the landing date that lapses"
grep -q "^      instrument AIR 03/31/26" "$file" ||
  fail "SUMMARY.TXT does not name the instrument currency that lapses"
grep -q "^    CHARLES A. LINDQUIST  *03/01/26 CURRENCY SUMMARY" "$file" ||
  fail "the heading line is not in SUMMARY.TXT"
# Landing rows 1 to 3 of the form (screen rows 8 to 10, columns 3 to 50) are the file's
# lines 7 to 9 after the margin.
for r in 8 9 10; do
  row=$(printf '%s\n' "$screen" | sed -n "${r}p" | cut -c3-50 | sed 's/ *$//')
  [ -n "$row" ] || fail "landing row $((r - 7)) of the form is empty"
  line=$(sed -n "$((r - 1))p" "$file" | tr -d '\r' | cut -c5-52 | sed 's/ *$//')
  [ "$row" = "$line" ] || fail "the form shows \"$row\", the file \"$line\""
done

send Escape
wait_for "Quit: ESC"
quit_ok
echo "PASS"
exit 0
