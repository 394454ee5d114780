#!/bin/bash
# Runs the Windows build (scripts/build-windows.sh) under wine64, on a private X display, with a
# private Wine prefix and a private CUPS daemon; nothing of the machine's own is touched.
#   1. the Windows build of the test suite (tests that cannot run under wine are listed below);
#   2. velmaris.exe as a black box: start line in the log, main window on screen with its captions
#      (screenshots kept, read by OCR; again after the job: the row's status and the status line),
#      a PDF dropped into the watch folder becomes its CROPPED_ PDF with the same images as the
#      native program's, and a printer target prints the label to a CUPS queue; labels printed
#      to queues of 203 and 300 dpi still carry every code (windows/printer-resolution.sh);
#   3. the installer, run silently, and the installed program started once.
# Usage: scripts/test-windows.sh [WIN_BUILD_DIR [NATIVE_BUILD_DIR]]   (defaults build-win, build)
# Kept for a look afterwards: WIN_BUILD_DIR/smoke/ (screenshot*.png and what OCR read of them, logs).
# VELMARIS_WIN_SKIP_SUITE=1 leaves out step 1 (for work on the later steps).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
win=$(cd "${1:-build-win}" && pwd)
native=$(cd "${2:-build}" && pwd)
jobs=${JOBS:-$(nproc)}
export LC_ALL=C.UTF-8
PATH="$PATH:/usr/sbin:/sbin"
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

# Tests that cannot pass under wine, each with the reason. (Test programs that do not compile
# for Windows are left out in their CMakeLists.txt.)
EXCLUDED=(
    "DashboardTest.LogViewerShowsTheFileAsItIs  renames the log file while the program holds it open, which Windows refuses"
    "DashboardTest.LogViewerLayout  the dialog's label holds the log's path, and the test's data folder under wine's temporary folder is too long for 700 px: the dialog widens to 830"
    "DashboardTest.PathsDifferingOnlyInLetterCaseGiveTwoRows  on Windows two paths differing only in letter case are one file"
    "SettingsDialogTest.OutputFolderInTheWatchFolderIsWarnedAboutAndStillSaved  makes a directory symbolic link, which MinGW's std::filesystem cannot"
    "TemplateWidgetTest.SampleNameIsShownAsPlainText  a file name holding '<' and '>', which Windows does not allow"
    "LabelOutputTest.TemporaryFileHasNoNameAndReadsBackAtAnyOffset  a nameless temporary file is a POSIX notion; on Windows it has a name until closed"
    "LabelOutputTest.ANewOutputTakesTheFirstFreeNameAndNeverReplacesWhatIsThere  makes a dangling symbolic link, which MinGW's std::filesystem cannot"
    "Pipeline.ANameWithLineBreaksIsOneLineInTheLogTheStatusLineAndItsRow  a file name with line breaks, which Windows does not allow"
    "Pipeline.FileReplacedDuringItsJobIsNeverReportedFromTheOldVersion  under wine a loaded machine's window may see the page count late, and the 40 pages are then all read before the in-place rewrite lands: the old version is rightly done and the output the test reads is not the new one's (the job that never ended was not seen in some 300 runs under load, before and after the fix of the MuPDF store that freed items still in use)"
    "MainWindowPlace.ClosingKeepsThePlaceAndTheNextStartOpensThere  under wine the main window will not be made 900 px wide (it stays near 1450 px), so neither the saved place nor the next start's is the test's"
    "MainWindowPlace.StoredPlaceIsBroughtInsideTheScreenAsItIsNow  under wine the main window stays near 1450 px wide, wider than the screen it is to be brought into"
    "WindowFit.EveryWindowInEveryScreenCase  wine's window manager places and sizes the windows itself"
    "WatchFolder.NameThatIsNotUtf8IsProcessedUnderItsOwnBytes  names that are not UTF-8 exist only on POSIX file systems"
    "ProcessedOnce.UnderXvfb  runs through Linux's xvfb-run and env, which are no Windows programs"
    "Responsiveness.UnderXvfb  runs through Linux's xvfb-run and env, which are no Windows programs"
)

out=$win/smoke
rm -rf "$out"
mkdir -p "$out"
base=$(mktemp -d "${TMPDIR:-/tmp}/velmaris-wintest-XXXXXX")
chmod 755 "$base"
xvfb_pid="" cupsd_pid=""

cleanup() {
    local status=$?
    "$WINESERVER" -k >/dev/null 2>&1 || true
    timeout 30 "$WINESERVER" -w >/dev/null 2>&1 || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    [ -n "$cupsd_pid" ] && kill "$cupsd_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    cp "$base"/wine/drive_c/ProgramData/Velmaris/velmaris.log "$out/velmaris.log" 2>/dev/null || true
    rm -rf "$base"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

step() { echo "== windows: $* ($(date -u +%H:%M:%S))"; }
die() { echo "FAIL: $*"; exit 1; }

wait_for() { # SECONDS COMMAND... : true as soon as the command succeeds
    local limit=$1 t=0
    shift
    until "$@"; do
        t=$((t + 1))
        [ "$t" -le $((limit * 2)) ] || return 1
        sleep 0.5
    done
}

# What the label printer check needs (CUPS, Ghostscript, the native checker), before anything starts.
. windows/printer-resolution.sh
printer_resolution_tools
# The screenshots' captions are read with tesseract's Turkish model, and drawn with these fonts.
if ! command -v tesseract >/dev/null 2>&1 || ! tesseract --list-langs 2>/dev/null | grep -qx tur; then
    die "reading the main window's captions needs the Debian packages tesseract-ocr and tesseract-ocr-tur (scripts/install-deps.sh --windows installs them)"
fi
font_text=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
font_emoji=/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf
font_symbol=/usr/share/fonts/opentype/unifont/unifont_upper.otf
for font in "$font_text:fonts-dejavu-core" "$font_emoji:fonts-symbola" "$font_symbol:fonts-unifont"; do
    [ -f "${font%%:*}" ] || die "the captions' fonts need the Debian package ${font##*:} (scripts/install-deps.sh --windows installs it)"
done

# --- private X display -----------------------------------------------------------------
mkdir -p "$base/fb"
for n in $(seq 97 160); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -fbdir "$base/fb" -nolisten tcp -noreset >"$base/xvfb.log" 2>&1 &
    xvfb_pid=$!
    if wait_for 10 test -e "/tmp/.X11-unix/X$n"; then
        export DISPLAY=":$n"
        break
    fi
    kill "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
done
[ -n "$xvfb_pid" ] || die "no private X display"

# --- private CUPS with one raw queue that keeps what it is sent -------------------------
QUEUE=Velmaris_Smoke
mkdir -p "$base/cups" "$base/spool/tmp" "$base/cupscache" "$base/cupsstate" "$base/cupslog"
cat >"$base/cups/cups-files.conf" <<CONF
ServerRoot $base/cups
RequestRoot $base/spool
TempDir $base/spool/tmp
CacheDir $base/cupscache
StateDir $base/cupsstate
AccessLog $base/cupslog/access_log
ErrorLog $base/cupslog/error_log
PageLog $base/cupslog/page_log
Printcap $base/printcap
FileDevice No
CONF
if [ "$(id -u)" -ne 0 ]; then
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
/usr/sbin/cupsd -f -c "$base/cups/cupsd.conf" -s "$base/cups/cups-files.conf" >"$base/cupslog/cupsd.out" 2>&1 &
cupsd_pid=$!
export CUPS_SERVER=$base/cups.sock
wait_for 20 sh -c 'lpstat -r 2>/dev/null | grep -q "is running"' || die "private cupsd did not start"
lpadmin -p "$QUEUE" -E -v file:///dev/null -m raw
lpadmin -d "$QUEUE"

# --- private Wine prefix -----------------------------------------------------------------
export WINEPREFIX=$base/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export HOME=$base/home
mkdir -p "$HOME"
unset WAYLAND_DISPLAY PRINTER LPDEST 2>/dev/null || true
step "wine prefix"
for try in 1 2 3; do
    if timeout 300 "$WINE" wineboot -i >"$base/wineboot.log" 2>&1 && timeout 120 "$WINESERVER" -w; then
        [ -f "$WINEPREFIX/system.reg" ] && break
    fi
    echo "wineboot failed (try $try)"
    "$WINESERVER" -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
    [ "$try" = 3 ] && die "wine prefix could not be made"
    sleep 5
done
# Windows has Segoe UI for text, and Segoe UI Emoji and Segoe UI Symbol, Qt's fallbacks for the
# captions' emoji; wine has none. Debian's DejaVu Sans, Symbola and Unifont's upper planes stand in
# under those names: Symbola ends at Unicode 9, so the broom of "🧹 Tamamlananları Temizle ve Sil"
# (and of the log viewer's "🧹 Logları Temizle") comes from Unifont. Noto Color Emoji holds only
# colour bitmaps, which Qt draws as nothing under wine.
fonts=$WINEPREFIX/drive_c/windows/Fonts
mkdir -p "$fonts"
python3 windows/smoke/font_alias.py "$font_text" "Segoe UI" "$fonts/segoeui.ttf"
python3 windows/smoke/font_alias.py "$font_emoji" "Segoe UI Emoji" "$fonts/seguiemj.ttf"
python3 windows/smoke/font_alias.py "$font_symbol" "Segoe UI Symbol" "$fonts/seguisym.ttf"
# A symbol none of them holds would draw as a box.
python3 windows/smoke/font_alias.py --covers src "$fonts/segoeui.ttf" "$fonts/seguiemj.ttf" "$fonts/seguisym.ttf"
fontkey='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts'
timeout 120 "$WINE" reg add "$fontkey" /v 'Segoe UI (TrueType)' /t REG_SZ /d segoeui.ttf /f >/dev/null
timeout 120 "$WINE" reg add "$fontkey" /v 'Segoe UI Emoji (TrueType)' /t REG_SZ /d seguiemj.ttf /f >/dev/null
timeout 120 "$WINE" reg add "$fontkey" /v 'Segoe UI Symbol (TrueType)' /t REG_SZ /d seguisym.ttf /f >/dev/null
# No debugger for a program that crashes: it ends at once and its test fails (and is run again),
# instead of being held by winedbg until the test's time is up. Without a Debugger value wine
# starts winedbg all the same; a debugger that cannot be started is what ends the program.
timeout 120 "$WINE" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ \
    /d velmaris-no-debugger.exe /f >/dev/null
timeout 120 "$WINESERVER" -w

# --- 1. the test suite -----------------------------------------------------------------------
step "Windows test suite under wine"
if [ "${VELMARIS_WIN_SKIP_SUITE:-0}" = 1 ]; then
    echo "skipped (VELMARIS_WIN_SKIP_SUITE=1)"
else
exclude=""
for entry in "${EXCLUDED[@]}"; do
    exclude="${exclude:+$exclude|}^${entry%% *}\$"
done
if ! ctest --test-dir "$win" --output-on-failure -j"$jobs" --timeout 300 ${exclude:+-E "$exclude"} \
    >"$out/ctest.log" 2>&1; then
    # A test that fails is run once more on its own: wine sometimes stalls at start-up, and
    # some tests time out only when run side by side under wine. A second failure fails.
    grep -E '^\s+[0-9]+ - ' "$out/ctest.log" || true
    if ! ctest --test-dir "$win" --output-on-failure --rerun-failed --timeout 300 ${exclude:+-E "$exclude"} \
        >"$out/ctest-rerun.log" 2>&1; then
        cat "$out/ctest-rerun.log"
        die "Windows tests failed under wine"
    fi
    echo "passed on the second run:"
    grep -E 'Passed|Failed' "$out/ctest-rerun.log" || true
fi
tail -n 3 "$out/ctest.log"
fi
# Whatever the suite left running (a test program that hung) ends before the black-box runs.
"$WINESERVER" -k >/dev/null 2>&1 || true
timeout 60 "$WINESERVER" -w >/dev/null 2>&1 || true

# --- 2. velmaris.exe as a black box ----------------------------------------------------------
# Qt's GDI font engine fails on wine's fallback fonts; DirectWrite is what current Windows uses.
# Programs started by wine read their environment from the prefix.
timeout 120 "$WINE" reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /t REG_SZ /d 'windows:fontengine=directwrite' /f >/dev/null
timeout 120 "$WINESERVER" -w
drive=$WINEPREFIX/drive_c
data=$drive/ProgramData/Velmaris
LOG=$data/velmaris.log
mkdir -p "$data" "$drive/watch" "$drive/out" "$base/in"

# A label sheet: text in a base-14 font, bars and boxes.
cat >"$base/label.txt" <<'PAGE'
%%MediaBox 0 0 595 842
%%Font Helv Helvetica
0 0 0 rg
40 440 515 360 re S
BT /Helv 28 Tf 60 760 Td (VELMARIS KARGO) Tj ET
BT /Helv 16 Tf 60 720 Td (Alici: Test Operatoru) Tj ET
BT /Helv 16 Tf 60 695 Td (Adres: Izleme Klasoru 1, 34000 Istanbul) Tj ET
60 520 4 120 re f 68 520 2 120 re f 74 520 6 120 re f 84 520 2 120 re f 90 520 4 120 re f
98 520 8 120 re f 110 520 2 120 re f 116 520 4 120 re f 124 520 6 120 re f 134 520 2 120 re f
140 520 4 120 re f 148 520 2 120 re f 154 520 8 120 re f 166 520 4 120 re f 174 520 2 120 re f
0.5 g 320 520 200 120 re f
BT /Helv 12 Tf 0 g 60 120 Td (Ikinci etiket alani) Tj ET
PAGE
mutool create -o "$base/in/kargo.pdf" "$base/label.txt"

write_settings() { # FILE WATCH OUT PRINTER
    cat >"$1" <<JSON
{
    "watch_folder": "$2",
    "output_folder": "$3",
    "selected_printer": "$4",
    "print_scaling": "fit",
    "print_orientation": "auto",
    "margin_mm": 0,
    "pdf_quality": "high",
    "enable_threshold": true,
    "threshold_val": 180,
    "sharpen": true,
    "mode": "auto",
    "delete_after_print": false,
    "autostart": false,
    "active_template": "Kargo"
}
JSON
}
write_templates() { # FILE
    cat >"$1" <<'JSON'
{
    "Kargo": {
        "rectangles": [
            {"x": 0.0672, "y": 0.0499, "width": 0.8655, "height": 0.4275}
        ],
        "canvas_width": 595,
        "canvas_height": 842
    }
}
JSON
}

start_lines() {
    local n
    n=$(grep -c "Başlatıldı (Veri Klasörü" "$LOG" 2>/dev/null) || true
    echo "${n:-0}"
}
started_after() { [ "$(start_lines)" -gt "$1" ]; }

# Starts a Windows program folder's velmaris.exe and waits for its start line.
velmaris_pid=""
start_velmaris() { # EXE
    local before try
    for try in 1 2; do
        before=$(start_lines)
        timeout 600 "$WINE" "$1" >>"$out/velmaris-stdout.log" 2>&1 &
        velmaris_pid=$!
        if wait_for 120 started_after "$before"; then
            return 0
        fi
        echo "velmaris.exe wrote no start line (try $try)"
        stop_velmaris
    done
    return 1
}
stop_velmaris() {
    "$WINESERVER" -k >/dev/null 2>&1 || true
    timeout 60 "$WINESERVER" -w >/dev/null 2>&1 || true
    [ -n "$velmaris_pid" ] && wait "$velmaris_pid" 2>/dev/null || true
    velmaris_pid=""
}

extract_images() { # PDF DIR
    mkdir -p "$2"
    (cd "$2" && mutool extract "$1" >/dev/null)
}

# Jobs begun for a file, by the log: each file is processed once.
jobs_of() { grep -cF "Yazdırma Başlatıldı - Dosya: '$1'" "$LOG" || true; }
# The barcode guard's lines of a log, without their times, in a stable order.
guard_lines() { tr -d '\r' <"$1" | grep -E "\] - Barkod (korundu|okunamıyor)" | sed 's/^[^]]*\] - //' | sort || true; }
# Drops a file the way a downloader does: written under another name, then renamed into place.
drop() { # SOURCE DESTINATION
    cp "$1" "$2.part"
    mv "$2.part" "$2"
}

# Saves the screen as PNG until OCR reads every caption on it, for at most 30 s: on a loaded machine
# the window may still be painting. The last reading's verdict is printed.
screen_shows() { # PNG CAPTION...
    local png=$1 try
    shift
    for try in $(seq 10); do
        if python3 windows/smoke/images.py screenshot "$base/fb/Xvfb_screen0" "$png" >"$base/shot.txt" &&
            python3 windows/smoke/images.py captions "$png" "$@" >>"$base/shot.txt"; then
            cat "$base/shot.txt"
            [ "$try" = 1 ] || echo "(read on try $try)"
            return 0
        fi
        [ "$try" = 10 ] || sleep 2
    done
    cat "$base/shot.txt"
    return 1
}

step "velmaris.exe: start, main window, watch folder"
write_settings "$data/settings.json" 'C:\\watch' 'C:\\out' VIRTUAL_PDF
write_templates "$data/templates.json"
start_velmaris "$win/Velmaris/velmaris.exe" || die "velmaris.exe did not start"
grep -m1 "Başlatıldı (Veri Klasörü: C:\\\\ProgramData\\\\Velmaris)" "$LOG" ||
    die "start line without the data folder: $(grep 'Başlatıldı' "$LOG")"
sleep 8  # the window paints
# What the main window shows at start: its buttons, the queue's column heads, the count, the status line.
window_captions=("Manuel PDF Ekle" "Tamamlananları Temizle ve Sil" "Şablon Yöneticisi" "Ayarlar" "İşlem Logları"
    "Dosya Adı" "Tarih" "Durum" "İşlemler" "Tümünü Yazdır")
screen_shows "$out/screenshot.png" "${window_captions[@]}" "Kuyruktaki İş Sayısı: 0" "Klasör dinleniyor: C…watch" ||
    die "the main window does not show its captions"
drop "$base/in/kargo.pdf" "$drive/watch/kargo.pdf"
wait_for 180 test -s "$drive/out/CROPPED_kargo.pdf" || die "no CROPPED_kargo.pdf; log: $(tail -n 5 "$LOG")"
wait_for 30 grep -q "Yazdırıldı\|Sanal PDF" "$LOG" || true
sleep 2
# The job's row (file, template, status, its buttons) and the status line naming the output; OCR
# reads the path's ":\" as anything.
job_captions=("${window_captions[@]}" "Kuyruktaki İş Sayısı: 1" "kargo.pdf" "Şablon: Kargo"
    "Yazdırıldı (Sanal PDF)" "Yazdır" "Sil" "Sanal PDF Kaydedildi: C…CROPPED_kargo.pdf")
screen_shows "$out/screenshot-after-job.png" "${job_captions[@]}" ||
    die "after the job the main window does not show its row and the status line"
# The reading tells the pictures apart: the window at start has no such row.
if python3 windows/smoke/images.py captions "$out/screenshot.png" "${job_captions[@]}" >"$base/no-row.txt"; then
    die "the captions of the job's row were found in the screenshot taken before the job"
fi
echo "ok: the screenshot before the job is told apart: $(tail -n 1 "$base/no-row.txt")"
# Ended hard (wineserver -k), as by a crash or a power cut.
stop_velmaris
cp "$drive/out/CROPPED_kargo.pdf" "$out/CROPPED_kargo-windows.pdf"

# The carrier samples (real shipping labels with real barcodes), when the corpus is there.
corpus=${VELMARIS_CORPUS_DIR:-$root/../shared/corpus}/carrier-labels
carriers=()
if [ -d "$corpus" ]; then
    for f in "$corpus"/*.pdf; do carriers+=("$(basename "$f")"); done
fi
# Both halves of each page: wherever a carrier puts its codes, the guard looks at them.
write_carrier_templates() { # FILE
    cat >"$1" <<'JSON'
{
    "Kargo": {
        "rectangles": [
            {"x": 0.0, "y": 0.0, "width": 1.0, "height": 0.5},
            {"x": 0.0, "y": 0.5, "width": 1.0, "height": 0.5}
        ]
    }
}
JSON
}
if [ ${#carriers[@]} -gt 0 ]; then
    step "velmaris.exe after a hard end: ${#carriers[@]} carrier samples dropped into the watch folder"
    mkdir -p "$drive/carrier" "$drive/carrier-out"
    write_settings "$data/settings.json" 'C:\\carrier' 'C:\\carrier-out' VIRTUAL_PDF
    write_carrier_templates "$data/templates.json"
    start_velmaris "$win/Velmaris/velmaris.exe" || die "velmaris.exe did not start after it was ended hard"
    for name in "${carriers[@]}"; do drop "$corpus/$name" "$drive/carrier/$name"; done
    for name in "${carriers[@]}"; do
        wait_for 300 test -s "$drive/carrier-out/CROPPED_$name" || die "no CROPPED_$name; log: $(tail -n 5 "$LOG")"
    done
    # A repeated report came about 2 s after a job had ended: time for one to show.
    sleep 8
    stop_velmaris
else
    echo "carrier samples skipped: no corpus at $corpus (set VELMARIS_CORPUS_DIR)"
fi
grep -q "zaten çalışıyor" "$LOG" && die "a start after a hard end found the program still running"
for name in kargo.pdf "${carriers[@]}"; do
    n=$(jobs_of "$name")
    [ "$n" = 1 ] || die "$name was processed $n times; log: $(grep -F "$name" "$LOG" | tail -n 8)"
done
echo "ok: each of $((1 + ${#carriers[@]})) files processed once; every start after a hard end ran"

step "native program: the same PDFs for comparison"
native_run() { # WATCH OUT TEMPLATES_WRITER FILES... : the native program on the same input
    local nwatch=$1 nout=$2 templates=$3 nhome name
    shift 3
    nhome=$(mktemp -d "$base/native-home-XXXX")
    mkdir -p "$nhome/Velmaris" "$nwatch" "$nout"
    write_settings "$nhome/Velmaris/settings.json" "$nwatch" "$nout" VIRTUAL_PDF
    "$templates" "$nhome/Velmaris/templates.json"
    HOME=$nhome QT_QPA_PLATFORM=offscreen timeout 600 "$native/bin/velmaris" >>"$out/native-stdout.log" 2>&1 &
    local pid=$!
    sleep 1
    for name in "$@"; do cp "$base/in/$name" "$nwatch/$name" 2>/dev/null || cp "$corpus/$name" "$nwatch/$name"; done
    for name in "$@"; do
        wait_for 300 test -s "$nout/CROPPED_$name" || die "native program wrote no CROPPED_$name"
    done
    sleep 1
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    cp "$nhome/Velmaris/velmaris.log" "$out/native-$(basename "$nwatch").log"
}
native_run "$base/nwatch" "$base/nout" write_templates kargo.pdf
cp "$base/nout/CROPPED_kargo.pdf" "$out/CROPPED_kargo-native.pdf"
extract_images "$out/CROPPED_kargo-windows.pdf" "$base/img-win"
extract_images "$out/CROPPED_kargo-native.pdf" "$base/img-native"
python3 windows/smoke/images.py same-images "$base/img-win" "$base/img-native"
if [ ${#carriers[@]} -gt 0 ]; then
    native_run "$base/ncarrier" "$base/ncarrier-out" write_carrier_templates "${carriers[@]}"
    {
        printf '%-48s %-22s %-22s %s\n' "sample" "Windows labels" "native labels" "images"
        for name in "${carriers[@]}"; do
            extract_images "$drive/carrier-out/CROPPED_$name" "$base/cw/$name"
            extract_images "$base/ncarrier-out/CROPPED_$name" "$base/cn/$name"
            printf '%-48s %-22s %-22s %s\n' "$name" "$(ls "$base/cw/$name" | wc -l)" "$(ls "$base/cn/$name" | wc -l)" \
                "$(python3 windows/smoke/images.py same-images "$base/cw/$name" "$base/cn/$name" | tail -n 1)"
        done
    } | tee "$out/carrier-samples.txt"
    for name in "${carriers[@]}"; do
        python3 windows/smoke/images.py same-images "$base/cw/$name" "$base/cn/$name" >/dev/null ||
            die "the label images of $name differ between the Windows and the native program"
    done
    guard_lines "$LOG" >"$out/guard-windows.txt"
    guard_lines "$out/native-ncarrier.log" >"$out/guard-native.txt"
    diff -u "$out/guard-native.txt" "$out/guard-windows.txt" ||
        die "the barcode guard's log lines differ between the native and the Windows program"
    echo "ok: $(wc -l <"$out/guard-windows.txt") barcode guard lines identical to the native program's"
fi

step "velmaris.exe: printer target through wine's spooler to CUPS, a Turkish user's folder and file name"
# A station whose user is Gökhan: the watch folder under his profile, an order file named in Turkish.
tr_folder='C:\\users\\Gökhan\\Kargo Etiketleri'
tr_unix="$drive/users/Gökhan/Kargo Etiketleri"
tr_name='Sipariş_ğüşçöı İ.pdf'
mkdir -p "$tr_unix"
write_settings "$data/settings.json" "$tr_folder" 'C:\\out' "$QUEUE"
sed -i 's/"delete_after_print": false/"delete_after_print": true/' "$data/settings.json"
write_templates "$data/templates.json"
drop "$base/in/kargo.pdf" "$tr_unix/$tr_name"
start_velmaris "$win/Velmaris/velmaris.exe" || die "velmaris.exe did not start again"
wait_for 180 sh -c "ls '$base/spool'/d*-001 >/dev/null 2>&1" || die "nothing reached the CUPS queue; log: $(tail -n 5 "$LOG")"
wait_for 60 grep -q "Yazıcıya Gönderildi ($QUEUE)" "$LOG" || true
wait_for 30 grep -qF "Orijinal Dosya Silindi: C:\\users\\Gökhan\\Kargo Etiketleri\\$tr_name" "$LOG" ||
    die "the source was not deleted after print; log: $(tail -n 5 "$LOG")"
sleep 2
# The row under the file's Turkish name (OCR reads its "ı" after "ö" as an "l"), the printer and the
# deleted source in its status (wrapped after "(Dosya"), and the status line naming the printer.
screen_shows "$out/screenshot-printer.png" "Sipariş_ğüşçö… İ.pdf" "Şablon: Kargo" "Yazdırıldı ($QUEUE)" "Silindi" \
    "Fiziksel Yazıcıya Gönderildi: $QUEUE" || die "the main window does not show the printed file's row and the printer"
stop_velmaris
[ -e "$tr_unix/$tr_name" ] && die "$tr_name is still in the watch folder"
grep -qF "Gökhan" "$data/processed_files.json" && grep -qF "$tr_name" "$data/processed_files.json" ||
    die "the ledger does not record $tr_name under C:\\users\\Gökhan"
[ "$(jobs_of "$tr_name")" = 1 ] || die "$tr_name was processed $(jobs_of "$tr_name") times"
echo "ok: $tr_name in C:\\users\\Gökhan\\Kargo Etiketleri printed, deleted and recorded"
job=$(ls "$base/spool"/d*-001 | head -n 1)
cp "$job" "$out/printed-job.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pgmraw -r100 -sOutputFile="$base/printed.pgm" "$job"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pgmraw -r100 -sOutputFile="$base/label.pgm" "$out/CROPPED_kargo-windows.pdf"
python3 windows/smoke/images.py printed-page "$base/printed.pgm" "$base/label.pgm"

# --- label printers at 203 and 300 dpi: what the printer gets still scans ----------------------
printer_resolution_check

# --- 3. the installer ------------------------------------------------------------------------
step "installer: silent install, installed program started once, silent uninstall"
timeout 300 "$WINE" "$win/velmaris-setup.exe" /S || die "the installer failed"
timeout 60 "$WINESERVER" -w || true
installed="$drive/Program Files/Velmaris"
shortcut="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Velmaris.lnk"
[ -f "$installed/velmaris.exe" ] || die "nothing installed under Program Files"
[ -f "$installed/uninstall.exe" ] || die "no uninstaller"
[ -f "$shortcut" ] || die "no Start-menu entry"
write_settings "$data/settings.json" '' 'C:\\out' VIRTUAL_PDF
before=$(start_lines)
start_velmaris "$installed/velmaris.exe" || die "the installed program did not start"
sleep 3
stop_velmaris
[ "$(start_lines)" = $((before + 1)) ] || die "the installed program did not start exactly once"
echo "ok: installed to C:\\Program Files\\Velmaris and started"
# The autostart value the settings dialog writes for the installed program.
runkey='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
timeout 120 "$WINE" reg add "$runkey" /v Velmaris /t REG_SZ /d '"C:\Program Files\Velmaris\velmaris.exe"' /f >/dev/null
timeout 120 "$WINESERVER" -w
timeout 300 "$WINE" "$installed/uninstall.exe" /S || die "the uninstaller failed"
timeout 120 "$WINESERVER" -w || true
# The uninstaller copies itself away and removes the folder from there.
wait_for 60 sh -c "[ ! -e '$installed' ]" || die "the program folder is still there: $(ls "$installed")"
[ -e "$shortcut" ] && die "the Start-menu entry is still there"
if timeout 120 "$WINE" reg query "$runkey" /v Velmaris >/dev/null 2>&1; then die "the autostart Run value is still there"; fi
[ -f "$data/settings.json" ] && [ -f "$LOG" ] || die "the uninstaller took the data folder"
echo "ok: uninstalled: program folder, Start-menu entry and Run value gone, data folder kept"
step "passed"
