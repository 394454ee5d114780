#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "core_barcode/barcode_guard.h"
#include "pdf_fixture.h"
#include "label_forms.h"

using namespace velmaris;

// Every page the corpora hold goes through the readers: nothing a file contains may end
// the process (the AddressSanitizer run of CI runs this too).
TEST(BarcodeCorpusTest, EveryCorpusPageIsReadWithoutEndingTheProcess)
{
    const std::vector<std::string> files = test::corpus_files("pdfjs");
    const std::vector<std::string> labels = test::corpus_files("carrier-labels");
    if (files.empty() || labels.empty())
        GTEST_SKIP() << "corpus not found at " << test::corpus_dir();
    const auto start = std::chrono::steady_clock::now();
    // Real-world files at 100 dpi (first page of each), whole and searched reduced.
    PDFProcessor processor(100);
    int pages = 0, codes = 0;
    for (const std::string& file : files) {
        std::vector<LabelImage> images;
        try {
            images = test::process_pdf_file(processor, file, {RelativeRect{}}, 180, false, false);
        } catch (const std::exception&) {
            continue;  // no page to read: the imaging tests cover the message
        }
        if (images.empty())
            continue;
        ++pages;
        codes += static_cast<int>(read_barcodes(images[0], 1).size() + read_barcodes(images[0], 3).size());
    }
    // Carrier labels at 600 dpi through the whole guard, in every configured form.
    int guarded = 0;
    for (const std::string& file : labels) {
        test::LabelForms forms(test::plain_page(file));
        for (LabelForm f : {LabelForm{true, true}, LabelForm{true, false}, LabelForm{false, true}}) {
            guarded += static_cast<int>(guard_label(forms.plain(), f, forms.pixels()).on_crop.size());
        }
    }
    std::printf("[ figure ] barcode corpus: %d pdfjs pages read (%d codes), %d codes guarded on %zu carrier labels "
                "(%.1f s)\n",
                pages, codes, guarded, labels.size(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    EXPECT_GT(pages, 800);
    EXPECT_GT(guarded, 0);
}
