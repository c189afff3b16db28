#!/bin/sh
# cmake --install into a scratch prefix gives bin/flynote, share/flynote/ with every support
# file, the manual page, the guide, the copyright file and the changelog; the installed
# program, started in tmux on a fresh home, seeds the home from its own share folder and
# reaches the main menu.
# Usage: install_e2e.sh CMAKE BUILD-DIR E2E-LIB. Exit 77 (skipped) without tmux.
cmake=$1
build=$2
lib=$3
prefix=$(mktemp -d "${TMPDIR:-/tmp}/flynote_prefix.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null || {
  echo "FAIL: cmake --install failed"
  exit 1
}
program=$prefix/bin/flynote
for f in bin/flynote share/man/man1/flynote.1.gz share/doc/flynote/guide.md.gz share/doc/flynote/copyright share/doc/flynote/changelog.gz; do
  [ -f "$prefix/$f" ] || { echo "FAIL: the install lacks $f"; exit 1; }
done
shared="FNSCRN.COL FNSCRN.BW PILOT.GEN AIRCRAFT.GEN FLIGHT.GEN PRINTERS.PDR"
for f in $shared; do
  cmp -s "$build/share/flynote/$f" "$prefix/share/flynote/$f" ||
    { echo "FAIL: share/flynote/$f is not the built one"; exit 1; }
done

. "$lib"
trap 'cleanup; rm -rf "$prefix"' EXIT
start
wait_for "Press Enter to start FLYNOTE"
send Enter
wait_for "Pilot Information"
quit
[ "$(cat "$work/rc")" = "0" ] || fail "exit code $(cat "$work/rc"), not 0"
for f in $shared; do
  cmp -s "$prefix/share/flynote/$f" "$home/$f" || fail "the home's $f is not the installed one"
done
echo "PASS"
