#!/bin/sh
# Installs every Debian 12 package the build and the tests need. Idempotent.
# Usage: scripts/install-deps.sh [--windows | --windows-sources]
#   --windows          adds the cross compiler, wine, CUPS and NSIS (the Windows program and installer),
#                      the fonts wine draws the captions with, and tesseract with its Turkish model (the
#                      wine run reads the screenshots' captions)
#   --windows-sources  also adds deb-src lines to apt's sources, for building the Windows dependency
#                      prefix from Debian's source packages (scripts/windows-prefix.sh pack/verify)
set -eu

PKGS="build-essential cmake pkg-config git
qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-translations-l10n libgl-dev
libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev libharfbuzz-dev
libjpeg-dev zlib1g-dev libfreetype-dev libpng-dev libbrotli-dev
libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev
libzbar-dev libzxing-dev
nlohmann-json3-dev libgtest-dev
xvfb xauth fonts-dejavu-core fonts-noto-color-emoji mupdf-tools"

WINPKGS="g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine64 cups cups-client cups-bsd ghostscript
libz-mingw-w64-dev ninja-build nsis xz-utils python3 fonts-symbola qt6-translations-l10n
fonts-unifont tesseract-ocr tesseract-ocr-tur"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

want="$PKGS"
case "${1:-}" in
    --windows) want="$PKGS $WINPKGS" ;;
    --windows-sources)
        # zbar's source is configured anew with the autotools.
        want="$PKGS $WINPKGS dpkg-dev autoconf automake autopoint libtool"
        # Source lines beside the binary ones, same servers and suites.
        if ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
            for f in /etc/apt/sources.list.d/*.sources; do
                [ -f "$f" ] || continue
                sed 's/^Types: deb$/Types: deb-src/' "$f" | $SUDO tee "${f%.sources}-src.sources" >/dev/null
            done
            if [ -f /etc/apt/sources.list ]; then
                sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $SUDO tee /etc/apt/sources.list.d/velmaris-src.list >/dev/null
            fi
            $SUDO apt-get update
        fi
        ;;
esac

missing=""
for p in $want; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update
    # shellcheck disable=SC2086
    $SUDO apt-get install -y --no-install-recommends $missing
fi
