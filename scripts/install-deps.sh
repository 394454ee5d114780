#!/bin/sh
# Installs every Debian 12 package the build and the tests need. Idempotent.
# Usage: scripts/install-deps.sh [--windows]   (--windows adds the cross compiler, wine and CUPS)
set -eu

PKGS="build-essential cmake pkg-config git
qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-translations-l10n libgl-dev
libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev libharfbuzz-dev
libjpeg-dev zlib1g-dev libfreetype-dev libpng-dev libbrotli-dev
libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev
libzbar-dev libzxing-dev
nlohmann-json3-dev libgtest-dev
xvfb xauth fonts-dejavu-core fonts-noto-color-emoji mupdf-tools"

WINPKGS="g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine64 cups cups-client cups-bsd ghostscript"

want="$PKGS"
if [ "${1:-}" = "--windows" ]; then want="$PKGS $WINPKGS"; fi

missing=""
for p in $want; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update
    # shellcheck disable=SC2086
    $SUDO apt-get install -y --no-install-recommends $missing
fi
