# Third-party libraries. Each is looked up the standard way first (its CMake package, or
# pkg-config), then by the route that works with Debian's packages
# (scripts/install-deps.sh). Units link them only under one alias each:
#   Velmaris::OpenCV  the OpenCV modules the program uses
#   Velmaris::MuPDF   MuPDF with everything its static archives need
include(CheckCXXSourceCompiles)

find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Test)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
if(VELMARIS_BUILD_TESTS)
    find_package(GTest REQUIRED)
endif()

# libjpeg: MuPDF needs it, and the cropped-label PDF's JPEG labels are encoded with it.
find_package(JPEG REQUIRED)

# --- OpenCV -------------------------------------------------------------------------------
# The program uses core and imgproc. imgcodecs (whose Debian build pulls in GDAL and its
# hundred-odd libraries) only reads images back in the tests: Velmaris::OpenCVCodecs.
set(VELMARIS_OPENCV_MODULES core imgproc)
set(VELMARIS_OPENCV_TEST_MODULES imgcodecs)
add_library(velmaris_opencv INTERFACE)
add_library(velmaris_opencv_codecs INTERFACE)
find_package(OpenCV CONFIG QUIET COMPONENTS ${VELMARIS_OPENCV_MODULES} ${VELMARIS_OPENCV_TEST_MODULES})
if(OpenCV_FOUND)
    target_include_directories(velmaris_opencv SYSTEM INTERFACE ${OpenCV_INCLUDE_DIRS})
    foreach(module IN LISTS VELMARIS_OPENCV_MODULES)
        target_link_libraries(velmaris_opencv INTERFACE opencv_${module})
    endforeach()
    foreach(module IN LISTS VELMARIS_OPENCV_TEST_MODULES)
        target_link_libraries(velmaris_opencv_codecs INTERFACE opencv_${module})
    endforeach()
    message(STATUS "OpenCV ${OpenCV_VERSION}: CMake package")
else()
    # Debian's per-module packages ship headers and libraries without the CMake package file
    # (that comes with the whole libopencv-dev).
    find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
    target_include_directories(velmaris_opencv SYSTEM INTERFACE ${OPENCV_INCLUDE_DIR})
    foreach(module IN LISTS VELMARIS_OPENCV_MODULES VELMARIS_OPENCV_TEST_MODULES)
        find_library(OPENCV_${module}_LIB NAMES opencv_${module} REQUIRED)
    endforeach()
    foreach(module IN LISTS VELMARIS_OPENCV_MODULES)
        target_link_libraries(velmaris_opencv INTERFACE ${OPENCV_${module}_LIB})
    endforeach()
    foreach(module IN LISTS VELMARIS_OPENCV_TEST_MODULES)
        target_link_libraries(velmaris_opencv_codecs INTERFACE ${OPENCV_${module}_LIB})
    endforeach()
    message(STATUS "OpenCV: headers and libraries found one by one")
endif()
target_link_libraries(velmaris_opencv_codecs INTERFACE velmaris_opencv)
add_library(Velmaris::OpenCV ALIAS velmaris_opencv)
add_library(Velmaris::OpenCVCodecs ALIAS velmaris_opencv_codecs)

# --- MuPDF --------------------------------------------------------------------------------
add_library(velmaris_mupdf INTERFACE)
set(VELMARIS_MUPDF_ROUTE "")

# A package's link line is taken only when a program that opens every document type links with it.
function(velmaris_mupdf_links result)
    set(CMAKE_REQUIRED_LIBRARIES ${ARGN})
    set(CMAKE_REQUIRED_QUIET ON)
    check_cxx_source_compiles([[
        #include <mupdf/fitz.h>
        int main() {
            fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
            fz_register_document_handlers(ctx);
            fz_drop_context(ctx);
        }]] ${result})
    set(${result} ${${result}} PARENT_SCOPE)
endfunction()

find_package(MuPDF CONFIG QUIET)
if(MuPDF_FOUND AND TARGET MuPDF::MuPDF)
    target_link_libraries(velmaris_mupdf INTERFACE MuPDF::MuPDF)
    set(VELMARIS_MUPDF_ROUTE "CMake package")
endif()
if(NOT VELMARIS_MUPDF_ROUTE)
    pkg_check_modules(MUPDF_PC QUIET IMPORTED_TARGET mupdf)
    if(MUPDF_PC_FOUND)
        velmaris_mupdf_links(VELMARIS_MUPDF_PKG_CONFIG_LINKS PkgConfig::MUPDF_PC)
        if(VELMARIS_MUPDF_PKG_CONFIG_LINKS)
            target_link_libraries(velmaris_mupdf INTERFACE PkgConfig::MUPDF_PC)
            set(VELMARIS_MUPDF_ROUTE "pkg-config")
        endif()
    endif()
endif()
if(NOT VELMARIS_MUPDF_ROUTE AND WIN32)
    # The Windows prefix built from Debian's sources (scripts/windows-prefix.sh): static
    # archives, each before the ones it uses.
    find_path(MUPDF_INCLUDE_DIR mupdf/fitz.h REQUIRED)
    target_include_directories(velmaris_mupdf SYSTEM INTERFACE ${MUPDF_INCLUDE_DIR})
    foreach(lib mupdf mupdf-third mujs gumbo jbig2dec openjp2 jpeg harfbuzz freetype z)
        find_library(VELMARIS_WIN_${lib}_LIB NAMES lib${lib}.a ${lib} REQUIRED)
        target_link_libraries(velmaris_mupdf INTERFACE ${VELMARIS_WIN_${lib}_LIB})
    endforeach()
    target_link_libraries(velmaris_mupdf INTERFACE Threads::Threads)
    set(VELMARIS_MUPDF_ROUTE "static archives of the Windows prefix")
endif()
if(NOT VELMARIS_MUPDF_ROUTE)
    # Debian ships MuPDF only as static archives, and its pkg-config file does not link
    # (it leaves out harfbuzz and brotli); so the link line is spelled out here.
    find_path(MUPDF_INCLUDE_DIR mupdf/fitz.h REQUIRED)
    find_library(MUPDF_LIB NAMES libmupdf.a mupdf REQUIRED)
    find_library(MUPDF_THIRD_LIB NAMES libmupdf-third.a mupdf-third REQUIRED)
    pkg_check_modules(MUPDF_DEPS REQUIRED IMPORTED_TARGET
        harfbuzz freetype2 libpng zlib libbrotlidec libopenjp2)
    find_library(MUJS_LIB NAMES mujs REQUIRED)
    find_library(GUMBO_LIB NAMES gumbo REQUIRED)
    find_library(JBIG2DEC_LIB NAMES jbig2dec REQUIRED)
    target_include_directories(velmaris_mupdf SYSTEM INTERFACE ${MUPDF_INCLUDE_DIR})
    target_link_libraries(velmaris_mupdf INTERFACE
        ${MUPDF_LIB} ${MUPDF_THIRD_LIB}
        ${MUJS_LIB} ${GUMBO_LIB} ${JBIG2DEC_LIB} JPEG::JPEG
        PkgConfig::MUPDF_DEPS Threads::Threads m)
    set(VELMARIS_MUPDF_ROUTE "static archives, link line of Debian's packages")
endif()
message(STATUS "MuPDF: ${VELMARIS_MUPDF_ROUTE}")
add_library(Velmaris::MuPDF ALIAS velmaris_mupdf)

# --- Barcode readers (core_barcode) -------------------------------------------------------
#   Velmaris::ZXing   zxing-cpp, for matrix codes
#   Velmaris::Zbar    zbar, for linear codes
find_package(ZXing 1.4 CONFIG REQUIRED)
add_library(velmaris_zxing INTERFACE)
target_link_libraries(velmaris_zxing INTERFACE ZXing::ZXing)
add_library(Velmaris::ZXing ALIAS velmaris_zxing)
pkg_check_modules(ZBAR REQUIRED IMPORTED_TARGET zbar)
add_library(velmaris_zbar INTERFACE)
target_link_libraries(velmaris_zbar INTERFACE PkgConfig::ZBAR)
add_library(Velmaris::Zbar ALIAS velmaris_zbar)
