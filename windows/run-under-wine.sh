#!/bin/sh
# Runs one Windows program under wine64 with a private, quiet prefix.
# Usage: run-under-wine.sh [--path DIR:DIR...] PROGRAM ARGS...   (--path: where its DLLs are)
set -eu
: "${WINEPREFIX:=${TMPDIR:-/tmp}/velmaris-wineprefix-$(id -u)}"
export WINEPREFIX
export WINEDEBUG=-all
# No Mono or Gecko installer prompts; the programs need neither.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ "${1:-}" = "--path" ]; then
    # Unix folders, colon-separated, as Windows paths on wine's Z: drive.
    WINEPATH=""
    old_ifs=$IFS
    IFS=:
    for dir in $2; do WINEPATH="${WINEPATH:+$WINEPATH;}Z:$dir"; done
    IFS=$old_ifs
    export WINEPATH
    shift 2
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
fi
# The program writes into a file that is passed on as it grows, never straight into our
# output: the wine server, the prefix's services and its desktop, started by whichever program
# needs them first, inherit that program's output and keep it open for as long as they run,
# which under a suite of programs side by side can be until its time is up, and a caller
# waiting for the end of the output (CTest does) waits that long.
out=$(mktemp "${TMPDIR:-/tmp}/velmaris-wine-out-XXXXXX")
trap 'rm -f "$out"' EXIT
/usr/lib/wine/wine64 "$@" >"$out" 2>&1 &
program=$!
tail -n +1 -s 0.1 -f --pid="$program" "$out" &
shower=$!
status=0
wait "$program" || status=$?
wait "$shower" || true
exit "$status"
