# Third-party libraries, all from Debian's packages (scripts/install-deps.sh).

find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Test)
# Debian's per-module OpenCV packages ship headers and libraries without a CMake
# package file (that comes with the whole libopencv-dev), so the target is made here.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
add_library(velmaris_opencv INTERFACE)
target_include_directories(velmaris_opencv SYSTEM INTERFACE ${OPENCV_INCLUDE_DIR})
foreach(module core imgproc imgcodecs)
    find_library(OPENCV_${module}_LIB NAMES opencv_${module} REQUIRED)
    target_link_libraries(velmaris_opencv INTERFACE ${OPENCV_${module}_LIB})
endforeach()
find_package(nlohmann_json 3.10 REQUIRED)
find_package(Threads REQUIRED)
if(VELMARIS_BUILD_TESTS)
    find_package(GTest REQUIRED)
endif()

# Debian ships MuPDF only as static archives, and its pkg-config file does not link
# (it names the wrong libraries); so the link line is spelled out here.
find_path(MUPDF_INCLUDE_DIR mupdf/fitz.h REQUIRED)
find_library(MUPDF_LIB NAMES libmupdf.a mupdf REQUIRED)
find_library(MUPDF_THIRD_LIB NAMES libmupdf-third.a mupdf-third REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(MUPDF_DEPS REQUIRED IMPORTED_TARGET
    harfbuzz freetype2 libpng zlib libbrotlidec libopenjp2)
find_library(MUJS_LIB NAMES mujs REQUIRED)
find_library(GUMBO_LIB NAMES gumbo REQUIRED)
find_library(JBIG2DEC_LIB NAMES jbig2dec REQUIRED)
find_package(JPEG REQUIRED)

add_library(velmaris_mupdf INTERFACE)
target_include_directories(velmaris_mupdf SYSTEM INTERFACE ${MUPDF_INCLUDE_DIR})
target_link_libraries(velmaris_mupdf INTERFACE
    ${MUPDF_LIB} ${MUPDF_THIRD_LIB}
    ${MUJS_LIB} ${GUMBO_LIB} ${JBIG2DEC_LIB} JPEG::JPEG
    PkgConfig::MUPDF_DEPS Threads::Threads m)
