#!/bin/bash
# Builds the Windows dependency prefix (Qt, MuPDF, OpenCV, GoogleTest and what they need)
# from Debian 12's source packages with the MinGW-w64 cross compiler.
# Usage: scripts/build-windows-deps.sh PREFIX WORKDIR [STEP...]
#   PREFIX  where the libraries are installed (must not exist unless steps are given)
#   WORKDIR scratch space for sources and build trees (about 1.5 GB)
#   STEP    fetch qtbase libpng libjpeg freetype harfbuzz openjpeg jbig2dec mujs gumbo
#           mupdf opencv zxing zbar googletest json finish (default: all, in this order)
# Needs scripts/install-deps.sh --windows-sources (cross compiler, deb-src lines, ninja, autotools).
# zxing-cpp is not served by Debian's source archive here: its upstream archive is taken from
# VELMARIS_ZXING_ARCHIVE (default ../shared/mirror/zxing-cpp-1.4.0.tar.xz beside the clone)
# and must have the SHA-256 below.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { sed -n 2,9p "$0"; exit 2; }
mkdir -p "$1" "$2"
PREFIX=$(cd "$1" && pwd)
WORK=$(cd "$2" && pwd)
shift 2
JOBS=${JOBS:-$(nproc)}
TOOLCHAIN=$here/windows/deps/toolchain.cmake
SOURCES=$here/windows/deps/sources.txt
export VELMARIS_WIN_PREFIX=$PREFIX VELMARIS_WIN_WORK=$WORK
# Timestamps in archives and generated files follow the sources, not the clock.
export SOURCE_DATE_EPOCH=1700000000
export TZ=UTC LC_ALL=C
HOST=x86_64-w64-mingw32
CC=$HOST-gcc-posix
CXX=$HOST-g++-posix
REPRO="-ffile-prefix-map=$WORK=/build -ffile-prefix-map=$PREFIX=/prefix"

ZXING_VERSION=1.4.0
ZXING_SHA256=ba55c7c737e8525d84ab9be7d7c540af18f81be3a1ac987d37769c8d1d33532e
ZXING_ARCHIVE=${VELMARIS_ZXING_ARCHIVE:-$here/../shared/mirror/zxing-cpp-$ZXING_VERSION.tar.xz}

log() { echo "== windows deps: $* ($(date -u +%H:%M:%S))"; }

version_of() { awk -v n="$1" '$1 == n { print $2 }' "$SOURCES"; }

# The unpacked source tree of a Debian source package.
srcdir() {
    local d
    d=$(find "$WORK/src/$1" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    [ -n "$d" ] || { echo "source of $1 missing: run the fetch step" >&2; exit 1; }
    echo "$d"
}

cmake_build() { # NAME SOURCEDIR [cmake options...]
    local name=$1 src=$2
    shift 2
    rm -rf "$WORK/build/$name"
    mkdir -p "$WORK/build"
    cmake -G Ninja -S "$src" -B "$WORK/build/$name" \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib "$@" >"$WORK/build/$name.configure.log"
    cmake --build "$WORK/build/$name" -j"$JOBS" >"$WORK/build/$name.build.log"
    cmake --install "$WORK/build/$name" >/dev/null
}

step_fetch() {
    mkdir -p "$WORK/src"
    local name version tries
    grep -v '^#' "$SOURCES" | while read -r name version; do
        [ -n "$name" ] || continue
        if [ -f "$WORK/src/$name/.done-$version" ]; then continue; fi
        log "fetch $name $version"
        rm -rf "$WORK/src/$name"
        mkdir -p "$WORK/src/$name"
        for tries in 1 2 3; do
            if (cd "$WORK/src/$name" && apt-get source -q --only-source "$name=$version" >fetch.log 2>&1); then
                touch "$WORK/src/$name/.done-$version"
                break
            fi
            [ "$tries" = 3 ] && { cat "$WORK/src/$name/fetch.log"; exit 1; }
            sleep 10
        done
    done
}

step_qtbase() {
    log "qtbase"
    local s
    s=$(srcdir qt6-base)
    # Without OpenGL the Windows platform plugin still reaches for the dynamic-OpenGL loader.
    sed -i 's/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' \
        "$s/src/plugins/platforms/windows/qwindowswindow.cpp"
    cmake_build qtbase "$s" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_testlib=ON \
        -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_xml=OFF -DFEATURE_printsupport=OFF \
        -DFEATURE_concurrent=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF \
        -DFEATURE_tabletevent=OFF -DFEATURE_icu=OFF -DFEATURE_zstd=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
        -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
        -DFEATURE_system_doubleconversion=OFF
}

ZLIB_OPTS=(-DZLIB_LIBRARY=/usr/$HOST/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$HOST/include)

step_libpng() {
    log "libpng"
    cmake_build libpng "$(srcdir libpng1.6)" "${ZLIB_OPTS[@]}" \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
}

step_libjpeg() {
    log "libjpeg-turbo"
    # Its own install-path logic takes a relative CMAKE_INSTALL_LIBDIR from the working folder.
    cmake_build libjpeg "$(srcdir libjpeg-turbo)" -DCMAKE_INSTALL_LIBDIR="$PREFIX/lib" \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
    # Only the library is wanted, not its command-line tools and manuals.
    rm -f "$PREFIX"/bin/{cjpeg,djpeg,jpegtran,rdjpgcom,wrjpgcom,tjbench}.exe
    rm -rf "$PREFIX/share/man" "$PREFIX/share/doc/libjpeg-turbo"
}

step_freetype() {
    log "freetype"
    cmake_build freetype "$(srcdir freetype)" "${ZLIB_OPTS[@]}" -DBUILD_SHARED_LIBS=OFF \
        -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
        -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
}

step_harfbuzz() {
    log "harfbuzz"
    cmake_build harfbuzz "$(srcdir harfbuzz)" -DBUILD_SHARED_LIBS=OFF \
        -DHB_HAVE_FREETYPE=ON -DHB_HAVE_GLIB=OFF -DHB_HAVE_ICU=OFF -DHB_HAVE_GOBJECT=OFF \
        -DHB_BUILD_UTILS=OFF -DHB_BUILD_SUBSET=OFF
}

step_openjpeg() {
    log "openjpeg"
    cmake_build openjpeg "$(srcdir openjpeg2)" -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON \
        -DBUILD_CODEC=OFF -DBUILD_TESTING=OFF -DBUILD_DOC=OFF
}

# A plain static archive from C files (for sources whose own build does not cross-compile).
c_archive() { # NAME OUTLIB CFLAGS FILES...
    local name=$1 lib=$2 flags=$3 f
    shift 3
    rm -rf "$WORK/build/$name"
    mkdir -p "$WORK/build/$name" "$PREFIX/lib" "$PREFIX/include"
    for f in "$@"; do
        # shellcheck disable=SC2086
        $CC -O2 $REPRO $flags -c "$f" -o "$WORK/build/$name/$(basename "${f%.c}").o"
    done
    (cd "$WORK/build/$name" && $HOST-ar rcsD "$PREFIX/lib/$lib" $(ls ./*.o | sort))
}

step_jbig2dec() {
    log "jbig2dec"
    local s
    s=$(srcdir jbig2dec)
    # jbig2.h redefines inline for old compilers; MinGW then emits duplicate runtime functions.
    c_archive jbig2dec libjbig2dec.a "-Dinline=__inline__ -DHAVE_STDINT_H" \
        "$s"/jbig2.c "$s"/jbig2_arith.c "$s"/jbig2_arith_int.c "$s"/jbig2_arith_iaid.c \
        "$s"/jbig2_huffman.c "$s"/jbig2_hufftab.c "$s"/jbig2_segment.c "$s"/jbig2_page.c \
        "$s"/jbig2_symbol_dict.c "$s"/jbig2_text.c "$s"/jbig2_generic.c "$s"/jbig2_refinement.c \
        "$s"/jbig2_mmr.c "$s"/jbig2_halftone.c "$s"/jbig2_image.c "$s"/jbig2_image_pbm.c
    install -m 644 "$s"/jbig2.h "$PREFIX/include/"
}

step_mujs() {
    log "mujs"
    local s
    s=$(srcdir mujs)
    c_archive mujs libmujs.a "" "$s"/one.c
    install -m 644 "$s"/mujs.h "$PREFIX/include/"
}

# gumbo's source is not served; MuPDF needs its symbols only for HTML input.
step_gumbo() {
    log "gumbo stand-in"
    install -m 644 /usr/include/gumbo.h /usr/include/tag_enum.h "$PREFIX/include/"
    c_archive gumbo libgumbo.a "-I$PREFIX/include" "$here/windows/deps/gumbo_stub.c"
}

step_mupdf() {
    log "mupdf"
    local s f p
    s=$(srcdir mupdf)
    # The +ds source lacks the font files but ships the C files made from them:
    # old placeholders keep make from trying to regenerate those.
    find "$s/generated/resources/fonts" -name '*.c' | while read -r f; do
        p=${f#"$s"/generated/}
        p=$s/${p%.c}
        if [ ! -e "$p" ]; then mkdir -p "$(dirname "$p")"; : >"$p"; touch -d 2000-01-01 "$p"; fi
    done
    rm -rf "$s/build"
    PKG_CONFIG_LIBDIR=$PREFIX/lib/pkgconfig PKG_CONFIG_PATH= make -C "$s" -j"$JOBS" \
        OS=mingw64-cross build=release verbose=no \
        CC="$CC" CXX="$CXX" LD="$CC" AR="$HOST-ar" WINDRES="$HOST-windres" \
        USE_SYSTEM_LIBS=yes USE_SYSTEM_MUJS=yes USE_SYSTEM_LCMS2=yes USE_SYSTEM_GUMBO=yes \
        HAVE_X11=no HAVE_GLUT=no HAVE_CURL=no HAVE_OBJCOPY=no HAVE_LIBCRYPTO=no \
        XCFLAGS="$REPRO -DFZ_ENABLE_ICC=0 -DTOFU -DTOFU_CJK -DOPJ_STATIC -I$PREFIX/include -I$PREFIX/include/freetype2 -I$PREFIX/include/harfbuzz -I$PREFIX/include/openjpeg-2.5" \
        prefix="$PREFIX" libs install-libs >"$WORK/build/mupdf.build.log"
}

step_opencv() {
    log "opencv"
    local off=""
    local m
    for m in TIFF WEBP OPENJPEG JASPER OPENEXR IPP OPENCL ITT EIGEN LAPACK PROTOBUF ADE QUIRC \
        FFMPEG GSTREAMER DSHOW MSMF WIN32UI QT GTK VTK 1394 OPENGL DIRECTX VA CUDA OPENVX OPENNI2 \
        GDAL GDCM IMGCODEC_HDR IMGCODEC_SUNRASTER IMGCODEC_PXM IMGCODEC_PFM OBSENSOR; do
        off="$off -DWITH_$m=OFF"
    done
    # shellcheck disable=SC2086
    cmake_build opencv "$(srcdir opencv)" "${ZLIB_OPTS[@]}" \
        -DBUILD_LIST=core,imgproc,imgcodecs -DBUILD_SHARED_LIBS=OFF \
        -DBUILD_TESTS=OFF -DBUILD_PERF_TESTS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_opencv_apps=OFF \
        -DBUILD_DOCS=OFF -DBUILD_JAVA=OFF -DBUILD_opencv_python3=OFF -DOPENCV_GENERATE_PKGCONFIG=OFF \
        -DWITH_PNG=ON -DBUILD_PNG=OFF -DWITH_JPEG=ON -DBUILD_JPEG=OFF -DBUILD_ZLIB=OFF $off \
        -DCPU_DISPATCH= -DOPENCV_DLLVERSION= -DOPENCV_DEBUG_POSTFIX= \
        -DOPENCV_LIB_INSTALL_PATH=lib -DOPENCV_3P_LIB_INSTALL_PATH=lib/opencv4/3rdparty \
        -DOPENCV_INCLUDE_INSTALL_PATH=include/opencv4 -DOPENCV_CONFIG_INSTALL_PATH=lib/cmake/opencv4 \
        -DOPENCV_BIN_INSTALL_PATH=bin -DOPENCV_OTHER_INSTALL_PATH=share/opencv4 \
        -DOPENCV_LICENSES_INSTALL_PATH=share/licenses/opencv4 -DINSTALL_CREATE_DISTRIB=OFF
}

# zxing-cpp 1.4.0, the version of Debian's libzxing-dev, so both programs read codes alike.
step_zxing() {
    log "zxing-cpp $ZXING_VERSION"
    if [ ! -f "$ZXING_ARCHIVE" ]; then
        echo "zxing-cpp's source is missing: $ZXING_ARCHIVE does not exist." >&2
        echo "Put zxing-cpp-$ZXING_VERSION.tar.xz (git archive of upstream's tag v$ZXING_VERSION," >&2
        echo "SHA-256 $ZXING_SHA256) there or name it in VELMARIS_ZXING_ARCHIVE." >&2
        exit 1
    fi
    local sum
    sum=$(sha256sum "$ZXING_ARCHIVE" | cut -d' ' -f1)
    if [ "$sum" != "$ZXING_SHA256" ]; then
        echo "$ZXING_ARCHIVE has SHA-256 $sum, not $ZXING_SHA256: not using it." >&2
        exit 1
    fi
    rm -rf "$WORK/src/zxing-cpp"
    mkdir -p "$WORK/src/zxing-cpp"
    tar -C "$WORK/src/zxing-cpp" -xJf "$ZXING_ARCHIVE"
    cmake_build zxing "$(srcdir zxing-cpp)" -DBUILD_SHARED_LIBS=OFF -DBUILD_EXAMPLES=OFF \
        -DBUILD_BLACKBOX_TESTS=OFF -DBUILD_UNIT_TESTS=OFF -DBUILD_PYTHON_MODULE=OFF
}

# zbar with the linear codes only: the QR decoder is the part that needs iconv, which
# MinGW-w64 lacks (the program reads QR codes with zxing-cpp).
step_zbar() {
    log "zbar"
    local s
    s=$(srcdir zbar)
    rm -rf "$WORK/build/zbar"
    mkdir -p "$WORK/build/zbar"
    (cd "$s" && autoreconf -fi) >"$WORK/build/zbar.configure.log" 2>&1
    (cd "$WORK/build/zbar" && "$s/configure" --host=$HOST CC="$CC" CFLAGS="-O2 $REPRO" \
        --prefix="$PREFIX" --libdir="$PREFIX/lib" \
        --enable-codes=ean,databar,code128,code93,code39,codabar,i25 \
        --disable-video --disable-doc --disable-shared --enable-static \
        --without-imagemagick --without-graphicsmagick --without-gtk --without-qt --without-python \
        --without-java --without-dbus --without-xshm --without-xv --without-jpeg --without-x) \
        >>"$WORK/build/zbar.configure.log" 2>&1
    make -C "$WORK/build/zbar/zbar" -j"$JOBS" AR_FLAGS=crD install >"$WORK/build/zbar.build.log" 2>&1
    # Its include folder has no install rule; nor has the generated pkg-config file.
    install -m 644 "$s/include/zbar.h" "$PREFIX/include/"
    mkdir -p "$PREFIX/include/zbar" "$PREFIX/lib/pkgconfig"
    install -m 644 "$s"/include/zbar/*.h "$PREFIX/include/zbar/"
    install -m 644 "$WORK/build/zbar/zbar.pc" "$PREFIX/lib/pkgconfig/"
    rm -f "$PREFIX/lib/libzbar.la"
}

step_googletest() {
    log "googletest"
    cmake_build googletest "$(srcdir googletest)" -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=OFF \
        -Dgtest_disable_pthreads=OFF
}

step_json() {
    log "nlohmann-json"
    cmake_build json "$(srcdir nlohmann-json3)" -DJSON_BuildTests=OFF -DJSON_Install=ON
}

step_finish() {
    log "finish"
    # DLLs and plugins without symbol tables; the static archives keep theirs for the program's link.
    find "$PREFIX" -name '*.dll' -exec "$HOST-strip" --strip-unneeded {} +
    rm -rf "$PREFIX/share/doc" "$PREFIX/share/man"
    # Text files that name the build trees name them as the compiler's file-prefix map does.
    grep -rlIZ -F "$WORK" "$PREFIX" | xargs -0 -r sed -i "s|$WORK|/build|g"
    # Qt's toolchain file names the toolchain file it was configured with, in this clone.
    grep -rlIZ -F "$here" "$PREFIX" | xargs -0 -r sed -i "s|$here|/source|g"
    {
        echo "# Built by scripts/build-windows-deps.sh from these Debian source packages:"
        grep -v '^#' "$SOURCES"
        echo "# and zxing-cpp $ZXING_VERSION (upstream archive, SHA-256 $ZXING_SHA256)"
        echo "# with these Debian packages:"
        dpkg-query -W gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
            mingw-w64-x86-64-dev libz-mingw-w64-dev qt6-base-dev-tools libgumbo-dev cmake ninja-build \
            autoconf automake autopoint libtool
    } >"$PREFIX/BUILDINFO"
}

STEPS_ALL="fetch qtbase libpng libjpeg freetype harfbuzz openjpeg jbig2dec mujs gumbo mupdf opencv zxing zbar googletest json finish"
steps=${*:-$STEPS_ALL}
for s in $steps; do
    "step_$s"
done
log "done"
