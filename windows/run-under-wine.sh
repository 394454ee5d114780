#!/bin/sh
# Runs one Windows test program under wine64 with a private, quiet prefix.
set -eu
: "${WINEPREFIX:=${TMPDIR:-/tmp}/velmaris-wineprefix-$(id -u)}"
export WINEPREFIX
export WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
fi
exec /usr/lib/wine/wine64 "$@"
