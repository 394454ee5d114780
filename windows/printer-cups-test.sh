#!/bin/sh
# Runs a printer test program under wine64 against a CUPS daemon of its own: private
# configuration, socket, spool, Wine prefix and home under one temporary folder, all removed
# at the end. The system's CUPS (running or not) is never touched.
# Usage: printer-cups-test.sh list|job <emulator> <program.exe>
#        printer-cups-test.sh measure <emulator> <script> <arguments>...
#   list: the program checks the printer list against the queues below.
#   job:  the program prints known labels; each job's PostScript, kept in the spool, is rendered
#         with Ghostscript and the program checks where the labels landed.
#   measure: runs `sh <script> <emulator> <temporary folder> <arguments>...` with the daemon
#         and prefix in place (windows/printer-measure.sh).
set -eu
kind=$1
emulator=$2
program=$3
shift 3

PATH="$PATH:/usr/sbin:/sbin"  # lpadmin lives there, often off a user's PATH
skip() { echo "skipped: $*"; exit 77; }
[ -n "$emulator" ] && [ -x "$emulator" ] || skip "no Windows emulator (wine64)"
[ -x /usr/sbin/cupsd ] || skip "cupsd not installed"
command -v lpadmin >/dev/null 2>&1 || skip "lpadmin not installed"
if [ "$kind" != list ]; then command -v gs >/dev/null 2>&1 || skip "Ghostscript not installed"; fi

# The same names as windows/win_printer_fixture.h. CUPS allows no spaces in queue names; the
# programs add a Windows printer with spaces on top of the default queue.
DEFAULT_QUEUE="Velmaris_Test_Yazıcı_ĞÜŞ"
SECOND_QUEUE="Velmaris_Test_İkinci"

export LC_ALL=C.UTF-8
base=$(mktemp -d "${TMPDIR:-/tmp}/velmaris-printer-XXXXXX")
chmod 755 "$base"  # cupsd's helpers may run as another user
cupsd_pid=""

cleanup() {
    status=$?
    if [ -d "$base/wine" ] && [ -x /usr/lib/wine/wineserver ]; then
        WINEPREFIX="$base/wine" /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
        WINEPREFIX="$base/wine" /usr/lib/wine/wineserver -w >/dev/null 2>&1 || true
    fi
    if [ -n "$cupsd_pid" ]; then
        kill "$cupsd_pid" 2>/dev/null || true
        wait "$cupsd_pid" 2>/dev/null || true
    fi
    rm -rf "$base"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

mkdir -p "$base/cups" "$base/spool/tmp" "$base/cache" "$base/state" "$base/log" "$base/home" "$base/work"
cat >"$base/cups/cups-files.conf" <<CONF
ServerRoot $base/cups
RequestRoot $base/spool
TempDir $base/spool/tmp
CacheDir $base/cache
StateDir $base/state
AccessLog $base/log/access_log
ErrorLog $base/log/error_log
PageLog $base/log/page_log
Printcap $base/printcap
FileDevice No
CONF
if [ "$(id -u)" -ne 0 ]; then
    # Not root: the daemon and its helpers run as this user.
    printf 'User %s\nGroup %s\nSystemGroup %s\n' "$(id -un)" "$(id -gn)" "$(id -gn)" >>"$base/cups/cups-files.conf"
fi
cat >"$base/cups/cupsd.conf" <<CONF
Listen $base/cups.sock
LogLevel warn
Browsing No
WebInterface No
PreserveJobFiles Yes
PreserveJobHistory Yes
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF

/usr/sbin/cupsd -f -c "$base/cups/cupsd.conf" -s "$base/cups/cups-files.conf" >"$base/log/cupsd.out" 2>&1 &
cupsd_pid=$!
export CUPS_SERVER="$base/cups.sock"
tries=0
until lpstat -r 2>/dev/null | grep -q "is running"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$cupsd_pid" 2>/dev/null; then
        echo "FAIL: private cupsd did not start"
        cat "$base/log/cupsd.out" "$base/log/error_log" 2>/dev/null || true
        exit 1
    fi
    sleep 0.1
done

# Raw queues: what the Windows driver produced stays in the spool as it was sent.
for queue in "$DEFAULT_QUEUE" "$SECOND_QUEUE"; do
    if ! lpadmin -p "$queue" -E -v file:///dev/null -m raw 2>"$base/log/lpadmin.err"; then
        cat "$base/log/lpadmin.err"
        exit 1
    fi
done
lpadmin -d "$DEFAULT_QUEUE"
echo "private CUPS at $CUPS_SERVER: $(lpstat -d)"

export WINEPREFIX="$base/wine"
export HOME="$base/home"
unset DISPLAY WAYLAND_DISPLAY PRINTER LPDEST 2>/dev/null || true

if [ "$kind" = list ]; then
    "$emulator" "$program"
    exit $?
fi
if [ "$kind" = measure ]; then
    sh "$program" "$emulator" "$base" "$@"
    exit $?
fi

"$emulator" "$program" print "$base/work" || exit 1
manifest="$base/work/manifest.txt"
jobs=$(sed -n 's/^jobs //p' "$manifest")
status=0
spooled=$(find "$base/spool" -maxdepth 1 -name 'd*-001' | wc -l)
if [ "$spooled" -eq "$jobs" ]; then
    echo "ok: $jobs jobs reached the spooler, and no other"
else
    echo "FAIL: $spooled jobs in the spool, $jobs printed"
    status=1
fi
k=1
while [ "$k" -le "$jobs" ]; do
    id=$(printf %05d "$k")
    title=$(sed -n "s/^title $k //p" "$manifest")
    # The job's name, as the spooler recorded it (the control file is written shortly after).
    tries=0
    until grep -a -q -F "$title" "$base/spool/c$id" 2>/dev/null || [ "$tries" -ge 50 ]; do
        tries=$((tries + 1))
        sleep 0.1
    done
    if grep -a -q -F "$title" "$base/spool/c$id" 2>/dev/null; then
        echo "ok: job $k is named \"$title\""
    else
        echo "FAIL: job $k is not named \"$title\""
        status=1
    fi
    # shellcheck disable=SC2046
    set -- $(sed -n "s/^job $k //p" "$manifest")
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r"$1"x"$2" -g"$3"x"$4" -dFIXEDMEDIA \
        -sOutputFile="$base/work/job$k-%d.ppm" "$base/spool/d$id-001" || status=1
    "$emulator" "$program" check "$base/work" "$k" || status=1
    rm -f "$base/work/job$k-"*.ppm
    k=$((k + 1))
done
exit "$status"
