# MinGW-w64 cross toolchain for building the Windows dependency prefix
# (scripts/build-windows-deps.sh sets VELMARIS_WIN_PREFIX and VELMARIS_WIN_WORK).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-ar CACHE FILEPATH "")
set(CMAKE_RANLIB x86_64-w64-mingw32-ranlib CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH $ENV{VELMARIS_WIN_PREFIX} /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Same bytes from the same sources wherever they are built: no build paths, no time stamps.
set(_repro "-ffile-prefix-map=$ENV{VELMARIS_WIN_WORK}=/build -ffile-prefix-map=$ENV{VELMARIS_WIN_PREFIX}=/prefix")
set(CMAKE_C_FLAGS_INIT "${_repro}")
set(CMAKE_CXX_FLAGS_INIT "${_repro}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp")
