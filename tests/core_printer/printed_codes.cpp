// What a printer got, checked against what the PDF holds: every code that reads on a page of
// the PDF (one label a page, drawn at 600 dpi as a job cuts it) must read on that label's
// printed page, rendered back from what the spooler received (PGM files, in page order).
//   velmaris_printed_codes <file.pdf> <printed-1.pgm> [<printed-2.pgm> ...]
//   velmaris_printed_codes --sheet <file.pdf>   writes a label of codes that print at 203 dpi
// Prints one line a label and each code lost; exits 1 when a code is lost or the printed
// pages do not match the labels in number, 2 when an input cannot be read.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "code_fixtures.h"
#include "core_barcode/barcode_reader.h"
#include "core_pdf/pdf_processor.h"
#include "pdf_fixture.h"

using namespace velmaris;

namespace {

// As the legibility guard searches a 600 dpi label (at a third of its size), and the
// printed page as it is.
std::set<std::string> codes_of(const cv::Mat& image, int reduce)
{
    std::set<std::string> out;
    for (const Barcode& b : read_barcodes(image, reduce))
        out.insert(std::string(symbology_name(b.symbology)) + " '" + b.text + "'");
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--sheet") {
        // Modules of 0.3 mm and more: two printer pixels and more at 203 dpi.
        test::write_fixture_pdf(argv[2], {test::code_label_page({{Symbology::code128, "JJD0001234567", 7},
                                                                 {Symbology::datamatrix, "VELMARIS-203-DPI", 9},
                                                                 {Symbology::qr_code, "https://velmaris.example/k/42", 9}})});
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: velmaris_printed_codes <file.pdf> <printed-1.pgm>...\n");
        return 2;
    }
    const std::string pdf = argv[1];
    LabelSet labels;
    try {
        labels = PDFProcessor(600).extract_labels(pdf, {RelativeRect{}}, 180, false, false);
    } catch (const std::exception& e) {
        std::printf("FAIL: %s: %s\n", pdf.c_str(), e.what());
        return 2;
    }
    const std::size_t printed_pages = static_cast<std::size_t>(argc - 2);
    int lost = 0, on_page = 0;
    for (std::size_t i = 0; i < labels.size() && i < printed_pages; ++i) {
        const cv::Mat printed = cv::imread(argv[i + 2], cv::IMREAD_GRAYSCALE);
        if (printed.empty()) {
            std::printf("FAIL: %s is no 8-bit PGM\n", argv[i + 2]);
            return 2;
        }
        const std::set<std::string> page = codes_of(label_image(labels, i), 3);
        const std::set<std::string> out = codes_of(printed, 1);
        int kept = 0;
        for (const std::string& code : page) {
            if (out.count(code)) {
                ++kept;
            } else {
                std::printf("lost: %s, label %zu: %s\n", pdf.c_str(), i + 1, code.c_str());
                ++lost;
            }
        }
        on_page += static_cast<int>(page.size());
        std::printf("%s label %zu: %zu code(s) on the page, %d on the printed page\n", pdf.c_str(), i + 1, page.size(),
                    kept);
    }
    if (labels.size() != printed_pages) {
        std::printf("FAIL: %s has %zu label(s), %zu page(s) were printed\n", pdf.c_str(), labels.size(), printed_pages);
        return 1;
    }
    return lost > 0 ? 1 : 0;
}
