# What a label printer gets still scans: velmaris.exe under wine prints labels into CUPS queues
# whose PPDs declare a 4 x 6 inch label at 203 and at 300 dpi, each spooled job is rendered
# back with Ghostscript at its queue's resolution, and every code that reads on a page of the
# PDF must read on that label's printed page (velmaris_printed_codes of the native build).
# Labels: a sheet of codes the checker writes, and carrier samples when the corpus is there.
# Sourced by scripts/test-windows.sh once its private CUPS daemon, Wine prefix and helpers
# (step, die, wait_for, drop, write_settings, start_velmaris, stop_velmaris) are in place;
# the figures are kept in WIN_BUILD_DIR/smoke/printer-resolution.txt.

# What the check needs, named plainly before anything starts when it is missing.
printer_resolution_tools() {
    local missing=""
    command -v gs >/dev/null 2>&1 || missing="$missing ghostscript"
    command -v lpadmin >/dev/null 2>&1 || missing="$missing cups-client"
    [ -x /usr/sbin/cupsd ] || missing="$missing cups"
    [ -z "$missing" ] || die "the printer checks need the Debian packages:$missing (scripts/install-deps.sh --windows installs them)"
    [ -x "$native/bin/velmaris_printed_codes" ] ||
        die "no $native/bin/velmaris_printed_codes: build the native program and tests first (cmake --build $native)"
}

printer_resolution_check() {
    local checker=$native/bin/velmaris_printed_codes dpi name stem
    step "velmaris.exe to label printers at 203 and 300 dpi: every code on the page still reads when printed"
    printer_resolution_tools

    local in=$base/resolution-in report=$out/printer-resolution.txt
    mkdir -p "$in"
    "$checker" --sheet "$in/kodlar.pdf" >/dev/null 2>&1 || die "$checker could not write its sheet of codes"
    local labels=(kodlar.pdf)
    for name in dhl__dhl_privat.pdf dhl__dhl_international_eu_privat.pdf dhl_netherlands__dhl_nl.pdf \
        deutsche_post__briefmarke.pdf; do
        if [ -f "$corpus/$name" ]; then
            cp "$corpus/$name" "$in/$name"
            labels+=("$name")
        fi
    done
    [ ${#labels[@]} -gt 1 ] || echo "carrier samples left out: no corpus at $corpus (set VELMARIS_CORPUS_DIR)"
    write_templates_whole() {
        cat >"$1" <<'JSON'
{
    "Kargo": {
        "rectangles": [{"x": 0.0, "y": 0.0, "width": 1.0, "height": 1.0}]
    }
}
JSON
    }

    : >"$report"
    local failed=0
    for dpi in 203 300; do
        local queue=Velmaris_Etiket_$dpi folder=$drive/resolution$dpi pages=$base/resolution-pages/$dpi
        sh windows/label-ppd.sh "$dpi" >"$base/label-$dpi.ppd"
        lpadmin -p "$queue" -E -v file:///dev/null -P "$base/label-$dpi.ppd" || die "CUPS refused the $dpi dpi queue"
        mkdir -p "$folder" "$pages"
        write_settings "$data/settings.json" "C:\\\\resolution$dpi" 'C:\\out' "$queue"
        write_templates_whole "$data/templates.json"
        local before sent
        before=$(find "$base/spool" -maxdepth 1 -name 'd*-001' | sort)
        start_velmaris "$win/Velmaris/velmaris.exe" || die "velmaris.exe did not start for the $dpi dpi queue"
        for name in "${labels[@]}"; do drop "$in/$name" "$folder/$name"; done
        wait_for 120 sh -c "[ \$(grep -cF -- '-> Yazıcıya Gönderildi ($queue)' '$LOG') -ge ${#labels[@]} ]" ||
            die "not every label reached the $dpi dpi queue; log: $(tail -n 5 "$LOG")"
        # Each job's own spool file, named by its title in the job's control file.
        local job id file
        for job in $(find "$base/spool" -maxdepth 1 -name 'd*-001' | sort); do
            echo "$before" | grep -qxF "$job" && continue
            id=$(basename "$job" -001)
            id=${id#d}
            wait_for 10 sh -c "grep -aq 'Velmaris - ' '$base/spool/c$id'" || die "job $id has no control file naming it"
            file=""
            for name in "${labels[@]}"; do
                grep -aqF "Velmaris - $name" "$base/spool/c$id" && file=$name
            done
            [ -n "$file" ] || die "job $id of the $dpi dpi queue names none of the labels"
            stem=${file%.pdf}
            gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pgmraw -r"$dpi" -dDEVICEWIDTHPOINTS=288 -dDEVICEHEIGHTPOINTS=432 \
                -dFIXEDMEDIA -sOutputFile="$pages/$stem-%03d.pgm" "$job" || die "Ghostscript could not render job $id"
            echo "$dpi dpi, $file: $(stat -c %s "$job") bytes spooled" >>"$report"
        done
        stop_velmaris
        for name in "${labels[@]}"; do
            stem=${name%.pdf}
            ls "$pages/$stem"-*.pgm >/dev/null 2>&1 || die "no printed page of $name at $dpi dpi"
            # shellcheck disable=SC2046
            if ! "$checker" "$in/$name" $(ls "$pages/$stem"-*.pgm 2>/dev/null) 2>/dev/null |
                grep -v '^20[0-9][0-9]-' | sed "s|^|$dpi dpi: |; s|$in/||" >>"$report"; then
                failed=1
            fi
        done
    done
    cat "$report"
    [ "$failed" = 0 ] || die "a code that reads on the page does not read on the label printer's page (see above)"
    echo "ok: every code that reads on the page reads on the printed pages at 203 and 300 dpi"
}
