#!/bin/sh
# The manual page renders without a warning under mandoc and groff, and names every option
# the program's --help lists (so the two cannot drift apart).
# Usage: man_lint.sh PAGE [PATH-TO-FLYNOTE]. Exit 77 (skipped) with neither formatter.
page=$1
program=$2
status=0
checked=0

if command -v mandoc >/dev/null 2>&1; then
  checked=1
  out=$(mandoc -T lint -W warning "$page" 2>&1) || status=1
  if [ -n "$out" ]; then
    echo "mandoc -T lint:"
    echo "$out"
    status=1
  fi
fi
if command -v groff >/dev/null 2>&1; then
  checked=1
  out=$(LC_ALL=C groff -man -ww -z "$page" 2>&1) || status=1
  if [ -n "$out" ]; then
    echo "groff -man -ww -z:"
    echo "$out"
    status=1
  fi
fi
if [ "$checked" -eq 0 ]; then
  echo "neither mandoc nor groff is installed; skipping"
  exit 77
fi

if [ -n "$program" ]; then
  help=$("$program" --help) || { echo "flynote --help failed"; exit 1; }
  # The page as text, without hyphenation or adjustment, so that an option is one word.
  text=$(mandoc -T ascii -O width=200 "$page" 2>/dev/null || groff -man -T ascii -rLL=200n "$page")
  text=$(printf '%s\n' "$text" | sed 's/.\x08//g')
  for option in $(printf '%s\n' "$help" | grep -oE -- '(--[a-z][a-z-]*|/[A-Z]+)' | sort -u); do
    printf '%s\n' "$text" | grep -qF -- "$option" || {
      echo "--help lists $option; the manual page does not"
      status=1
    }
  done
  # And each CSV layout --help names.
  for layout in $(printf '%s\n' "$help" | sed -n 's/.*--csv-format NAME.*: \(.*\)$/\1/p' |
    tr -d ',' | sed 's/(the default)//'); do
    printf '%s\n' "$text" | grep -qw -- "$layout" || {
      echo "--help names the CSV layout $layout; the manual page does not"
      status=1
    }
  done
fi
exit $status
