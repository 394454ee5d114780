#!/bin/bash
# Builds the Windows program with MinGW-w64 against the dependency prefix (scripts/windows-prefix.sh):
#   BUILD_DIR/bin/velmaris.exe and the Windows test programs,
#   BUILD_DIR/Velmaris/        the runnable folder (velmaris.exe, DLLs, plugins, qt.conf, icon),
#   BUILD_DIR/velmaris-setup.exe  the installer.
# Usage: scripts/build-windows.sh [BUILD_DIR]   (default build-win; JOBS=n sets the parallel jobs)
# Needs scripts/install-deps.sh --windows.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-win}
jobs=${JOBS:-$(nproc)}
prefix=$(scripts/windows-prefix.sh path)

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DVELMARIS_WIN_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DVELMARIS_BUILD_BENCH=OFF
cmake --build "$build" -j"$jobs"

app=$(cd "$build" && pwd)/Velmaris
rm -rf "$app"
cmake --install "$build" --prefix "$app" --strip >/dev/null
# The compiler's runtime DLLs come with their symbol tables (libstdc++ alone 23 MB).
x86_64-w64-mingw32-strip --strip-unneeded "$app"/lib*.dll

version=$(sed -n 's/^project(Velmaris VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
makensis -V2 -DAPP_DIR="$app" -DOUT_FILE="$(dirname "$app")/velmaris-setup.exe" -DVERSION="$version" \
    windows/installer.nsi
echo "Windows program: $app/velmaris.exe"
echo "Installer: $(dirname "$app")/velmaris-setup.exe ($(du -h "$(dirname "$app")/velmaris-setup.exe" | cut -f1))"
