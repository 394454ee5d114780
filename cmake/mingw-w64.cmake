# Cross build for Windows with Debian's MinGW-w64 (posix threads).
#   Qt-free Windows layers only:
#     cmake -S . -B build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#   The whole program, its tests and the runnable folder (prefix from scripts/windows-prefix.sh path):
#     cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DVELMARIS_WIN_PREFIX=<prefix>
#   then cmake --build ... && ctest --test-dir ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH ${VELMARIS_WIN_PREFIX} /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# try_compile projects read this file again and need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELMARIS_WIN_PREFIX)

if(VELMARIS_WIN_PREFIX)
    set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
    # Qt's build tools (moc, uic, rcc) come from the host's Qt of the same version.
    set(QT_HOST_PATH /usr CACHE PATH "")
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
    # Libraries from the prefix only, linked statically: never the host's pkg-config files,
    # and zlib's archive rather than its DLL.
    set(ENV{PKG_CONFIG_LIBDIR} ${VELMARIS_WIN_PREFIX}/lib/pkgconfig)
    set(ENV{PKG_CONFIG_PATH} "")
    set(ZLIB_USE_STATIC_LIBS ON)
else()
    set(VELMARIS_WINDOWS_LAYERS_ONLY ON CACHE BOOL "Build only the Qt-free Windows layers" FORCE)
endif()

# Test programs run under Debian's wine64 loader when it is installed.
if(EXISTS /usr/lib/wine/wine64 AND VELMARIS_WIN_PREFIX)
    # They find the Qt DLLs in the prefix and the compiler's runtime DLLs beside the compiler
    # (CTest's test discovery takes the emulator as one path, so it gets a script of its own).
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
        OUTPUT_VARIABLE _runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(_runtime ${_runtime} DIRECTORY)
    file(WRITE ${CMAKE_BINARY_DIR}/run-under-wine.sh
        "#!/bin/sh\nexec '${CMAKE_CURRENT_LIST_DIR}/../windows/run-under-wine.sh' --path '${VELMARIS_WIN_PREFIX}/bin:${_runtime}:/usr/x86_64-w64-mingw32/lib' \"$@\"\n")
    file(CHMOD ${CMAKE_BINARY_DIR}/run-under-wine.sh PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
        GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/run-under-wine.sh CACHE FILEPATH "" FORCE)
elseif(EXISTS /usr/lib/wine/wine64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../windows/run-under-wine.sh CACHE FILEPATH "" FORCE)
endif()
