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
exec /usr/lib/wine/wine64 "$@"
