#!/bin/sh
# Installs what is missing, builds everything and runs every test: the native tests
# (GUI tests run on Qt's offscreen platform) and the Windows layers, cross-compiled
# with MinGW-w64 and run under wine64.
set -eu
cd "$(dirname "$0")/.."
JOBS=$(nproc 2>/dev/null || echo 2)

scripts/install-deps.sh --windows

cmake -S . -B build
cmake --build build -j"$JOBS"
# Tests that drive the real watcher, program instances and timers are sensitive to a loaded
# machine: one that fails is run once more, and fails the run only if it fails again.
ctest --test-dir build --output-on-failure -j"$JOBS" --repeat until-pass:2

cmake -S . -B build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
cmake --build build-mingw -j"$JOBS"
ctest --test-dir build-mingw --output-on-failure
