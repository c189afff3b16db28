#!/bin/sh
# The real program in tmux on a home holding a 200-flight logbook: Report > Flight Report,
# a definition made (Date, Flt. Time totalled, Aircraft ID sorted with a break, a title)
# and saved as E2ETIME.RDF; then a new run loads it and prints it to the file E2EOUT.TXT.
# The printout is checked by adding up its detail lines again: every aircraft's subtotal
# and the grand total must be the sums of the flight times printed above them.
# Usage: report_e2e.sh PATH-TO-FLYNOTE PATH-TO-MKLOGBOOK. Exit 77 (skipped) without tmux.

program=$1
mklogbook=$2
. "$(dirname "$0")/e2e_lib.sh"

"$mklogbook" "$home" 200 >/dev/null || fail "mklogbook could not write the logbook"

open_report_form() {
  wait_for "Press Enter to start FLYNOTE"
  send Enter
  wait_for "Quit: ESC"
  # LOG.CFG keeps the menu's place for the next run.
  [ "$1" = "again" ] || send Right
  wait_for "Aircraft List"
  send Enter
  wait_for "FLIGHT REPORT"
  wait_for "F7 Run"
}

start FLYNOTE_TODAY=2026-03-14
open_report_form
send F3
wait_for "P: print"
send p Down Down Down Down Down Down p t Down Down Down p s b
sleep 0.3
send Escape
wait_for "F9 Clear"
send F2
wait_for "Header: title, totals only"
send C-y "E2E HOURS"
sleep 0.3
send Escape
wait_for "F9 Clear"
send F6
wait_for "Save Report"
send "e2etime"
sleep 0.3
send F1
wait_for "F9 Clear"
sleep 0.3
[ -f "$home/E2ETIME.RDF" ] || fail "no E2ETIME.RDF after saving"
size=$(wc -c <"$home/E2ETIME.RDF")
[ "$size" -eq 1058 ] || fail "E2ETIME.RDF holds $size bytes, not 1058"
send Escape
wait_for "Quit: ESC"
quit_ok

# A new run: the definition is loaded and printed to a file.
start FLYNOTE_TODAY=2026-03-14
open_report_form again
send F5
wait_for "Load Report"
wait_for "E2ETIME"
send Enter
wait_for "E2E HOURS"
wait_for "Printed width:  28"
send F7
wait_for "Choose destination for report."
send Right Enter
wait_for "File Name"
send "e2eout" Enter
wait_for "F9 Clear"
i=0
while [ ! -s "$home/E2EOUT.TXT" ] && [ $i -lt 50 ]; do
  sleep 0.1
  i=$((i + 1))
done
send Escape
wait_for "Quit: ESC"
quit_ok

out="$home/E2EOUT.TXT"
[ -s "$out" ] || fail "no report file E2EOUT.TXT"
grep -q "^E2E HOURS  *Page:        1" "$out" || fail "the report's first page heading is missing"
/usr/bin/python3 - "$out" <<'PY' || fail "the printout does not add up"
import sys
lines = open(sys.argv[1], newline="").read().split("\r\n")
def minutes(text):
    return round(float(text) * 60)
group, groups, grand, subtotals, shown_total = 0, [], None, 0, 0
aircraft = None
for i, line in enumerate(lines):
    if len(line) >= 21 and line[2] == "/" and line[5] == "/":
        acft = line[20:].strip()
        if aircraft is not None and acft != aircraft and group:
            sys.exit("a new aircraft began without a subtotal: " + line)
        aircraft = acft
        group += minutes(line[9:19])
        groups.append(minutes(line[9:19]))
    elif line.startswith("-" * 61) and i + 1 < len(lines) and lines[i + 1].strip() and lines[i + 1][:9].strip() == "":
        shown = minutes(lines[i + 1][9:19])
        # Printed hours are rounded: allow half a tenth per flight of the group.
        if abs(shown - group) > 3 * max(1, len(groups)):
            sys.exit("subtotal %s, the flights add up to %d minutes" % (lines[i + 1].strip(), group))
        subtotals += 1
        shown_total += shown
        group, groups, aircraft = 0, [], None
    elif line.startswith("=" * 61) and i + 2 < len(lines) and lines[i + 2].startswith("=" * 61):
        grand = lines[i + 1]
if subtotals < 2 or grand is None:
    sys.exit("%d subtotals, grand total %r" % (subtotals, grand))
if abs(minutes(grand[9:19]) - shown_total) > 3 * subtotals:
    sys.exit("grand total %s, the subtotals add up to %d minutes" % (grand.strip(), shown_total))
print("subtotals:", subtotals, "grand total:", grand.strip())
PY
exit 0
