#!/bin/sh
# Runs one Windows test program under Wine and prints what it reported. The report goes through a file and Wine's own
# output into another: Wine's background processes may keep any pipe they inherit open long after the test ended.
# Usage: wine-test.sh <wine> <seconds> <DLL folders, ":" between> <program.exe> [arguments]
wine=$1
seconds=$2
WINEPATH="Z:$(printf '%s' "$3" | sed 's|:|;Z:|g');${WINEPATH:-}"
export WINEPATH
program=$4
shift 4
work=$(mktemp -d)
timeout -k 10 "$seconds" "$wine" "$program" -o "$work/report.txt,txt" "$@" >"$work/wine.txt" 2>&1 </dev/null
status=$?
cat "$work/report.txt" 2>/dev/null
if [ "$status" -ne 0 ]; then
    [ "$status" -eq 124 ] && echo "$program: no end within $seconds s"
    grep -v ':fixme:' "$work/wine.txt" | tail -n 20
fi
rm -rf "$work"
exit "$status"
