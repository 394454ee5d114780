#!/bin/sh
# What a print job of the carrier samples hands the spooler and what scans on the printed
# pages, through Wine's spooler and PostScript driver into CUPS queues whose PPDs declare a
# 4 x 6 inch label at 203 and at 300 dpi. Run by printer-cups-test.sh (its private CUPS
# daemon and Wine prefix):
#   sh windows/printer-cups-test.sh measure <wine64> windows/printer-measure.sh \
#       <win_print_measure.exe> <velmaris-print-bench> <file.pdf>...
# For each resolution and for the job before and after labels were drawn at the printer's
# pixels: the bench writes the rasters it sends, the Windows program prints them, the
# spooled PostScript is measured and rendered back with Ghostscript at the queue's
# resolution, and the bench counts the codes on those pages.
set -eu
emulator=$1
base=$2
measure_exe=$3
bench=$4
shift 4


for dpi in 203 300; do
    sh "$(dirname "$0")/label-ppd.sh" "$dpi" >"$base/velmaris-$dpi.ppd"
    lpadmin -p "Velmaris_Etiket_$dpi" -E -v file:///dev/null -P "$base/velmaris-$dpi.ppd"
done

winpath() { echo "Z:$1" | sed 's|/|\\|g'; }

for dpi in 203 300; do
    for when in before after; do
        out="$base/measure/$dpi-$when"
        mkdir -p "$out"
        flag=""
        [ "$when" = before ] && flag="--before"
        "$bench" $flag --dpi "$dpi" --dump "$out" "$@" >"$out/bench.txt" 2>/dev/null
        for f in "$@"; do
            stem=$(basename "$f" .pdf)
            before_jobs=$(find "$base/spool" -maxdepth 1 -name 'd*-001' | sort)
            start=$(date +%s.%N)
            "$emulator" "$measure_exe" "$(winpath "$out/$stem")" "Velmaris_Etiket_$dpi" >"$out/$stem/print.txt" 2>&1 || true
            end=$(date +%s.%N)
            job=$(find "$base/spool" -maxdepth 1 -name 'd*-001' | sort | while read -r d; do
                echo "$before_jobs" | grep -qx "$d" || echo "$d"; done | tail -1)
            if [ -z "$job" ]; then
                echo "$dpi $when $stem: nothing spooled"; cat "$out/$stem/print.txt"; continue
            fi
            bytes=$(stat -c %s "$job")
            labels=$(grep -c '^label ' "$out/$stem/labels.txt")
            gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pgmraw -r"$dpi" -dDEVICEWIDTHPOINTS=288 -dDEVICEHEIGHTPOINTS=432 \
                -dFIXEDMEDIA -sOutputFile="$out/$stem/page-%d.pgm" "$job" 2>/dev/null || true
            printf '%s %s %-44s spooled %10s bytes for %s label(s), print %.2f s\n' "$dpi" "$when" "$stem" "$bytes" \
                "$labels" "$(echo "$end - $start" | bc)"
        done
        echo "$dpi dpi, $when: codes on the printed pages rendered back at $dpi dpi"
        "$bench" $flag --dpi "$dpi" --read "$out" "$@" 2>/dev/null | grep -v '^20[0-9][0-9]-'
    done
done
# The rasters, printed pages and logs stay where VELMARIS_MEASURE_KEEP says, if set.
if [ -n "${VELMARIS_MEASURE_KEEP:-}" ]; then
    mkdir -p "$VELMARIS_MEASURE_KEEP"
    cp -r "$base/measure/." "$VELMARIS_MEASURE_KEEP"
fi
