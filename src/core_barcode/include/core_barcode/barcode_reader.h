#pragma once

// Reading the codes printed on a label raster. Linear codes (Code 128, EAN, ITF, ...) are
// read by zbar, two-dimensional ones (DataMatrix, QR, PDF417, Aztec) by zxing-cpp; neither
// library's types leave this unit. Every function is safe to call from several threads at
// once and never throws for what an image contains.

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace velmaris {

enum class Symbology {
    code128,
    code39,
    code93,
    codabar,
    ean13,
    ean8,
    upca,
    upce,
    itf,
    databar,
    databar_expanded,
    datamatrix,
    qr_code,
    micro_qr_code,
    pdf417,
    aztec,
    maxicode,
};

// The name shown to the operator: "Code 128", "DataMatrix", "QR Code", ...
const char* symbology_name(Symbology symbology);
bool is_linear(Symbology symbology);

// Which way the bars of a linear code run on the raster, so that checking it again needs
// only the scan lines that cross them.
enum class Bars { unknown, vertical, horizontal };

// One code found on a raster.
struct Barcode {
    Symbology symbology = Symbology::code128;
    std::string text;  // UTF-8
    cv::Rect box;      // where it lies, in the pixels of the raster that was read
    Bars bars = Bars::unknown;

    // Same code: same symbology and text, wherever it lies.
    bool same_code(const Barcode& other) const { return symbology == other.symbology && text == other.text; }
};

using BarcodeList = std::vector<Barcode>;

// The channel order of a three-channel raster: LabelImage is BGR, page rasters are RGB.
enum class ChannelOrder { bgr, rgb };

// What a first look at a gray search copy sees: dark structure of the size and density of
// a linear code (bars: many edges close together along a line, repeated on a line further
// along them) or of a two-dimensional one (blocks: a square about half dark with edges along
// nearly all its rows and columns, and somewhere the figure by which its reader finds the
// symbol: a QR finder, Aztec or MaxiCode rings, PDF417's start or stop columns, the solid L
// and alternating edges of a DataMatrix). Text, rules and blank paper show neither. It errs
// towards seeing something: where it sees nothing, no reader finds a code there.
struct FirstLook {
    bool bars = true;
    bool blocks = true;

    bool operator==(const FirstLook&) const = default;
};
FirstLook first_look(const cv::Mat& copy);

// Whether the search takes a first look, and leaves zbar out where it sees no bars and
// zxing-cpp where it sees no blocks. Off: every reader searches everything.
enum class Look { first, everything };

// Every code on an 8-bit gray or colour raster, searched on a copy made `reduce` (1 to 4) times
// smaller (1: the raster itself). Boxes are given in the pixels of `image`. DataBar, which
// no label carries, is left out (read_barcodes_in reads it).
BarcodeList read_barcodes(const cv::Mat& image, int reduce = 1, ChannelOrder order = ChannelOrder::bgr,
                          Look look = Look::first);

// The same search in two steps, so that a caller can drop a large raster early: the gray
// copy that is searched (empty for an image that cannot be read), then the codes on it,
// with boxes in the pixels of the raster of `full_size` it was made from with `reduce`.
cv::Mat search_copy(const cv::Mat& image, int reduce = 1, ChannelOrder order = ChannelOrder::bgr);
BarcodeList read_search_copy(const cv::Mat& copy, int reduce, const cv::Size& full_size, Look look = Look::first);

// The codes of one symbology inside `area` of `image`, read at full resolution. Boxes are
// given in the pixels of `image`. A linear code whose bars run a known way is read along
// lines across them only, a few dozen of them spread over the area.
BarcodeList read_barcodes_in(const cv::Mat& image, const cv::Rect& area, Symbology symbology,
                             ChannelOrder order = ChannelOrder::bgr, Bars bars = Bars::unknown);

}  // namespace velmaris
