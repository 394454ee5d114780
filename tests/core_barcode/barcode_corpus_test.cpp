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

// The search with its first look finds exactly the codes it finds without it: on every
// carrier label through the whole guard, and on every page of the other corpus.
TEST(BarcodeCorpusTest, TheFirstLookLosesNoCodeTheSearchFinds)
{
    const std::vector<std::string> files = test::corpus_files("pdfjs");
    const std::vector<std::string> labels = test::corpus_files("carrier-labels");
    if (files.empty() || labels.empty())
        GTEST_SKIP() << "corpus not found at " << test::corpus_dir();
    GuardOptions everything;
    everything.look = Look::everything;
    int guarded = 0;
    for (const std::string& file : labels) {
        SCOPED_TRACE(file);
        test::LabelForms forms(test::plain_page(file));
        for (LabelForm f : {LabelForm{true, true}, LabelForm{true, false}, LabelForm{false, true}}) {
            const GuardVerdict with = guard_label(forms.plain(), f, forms.pixels());
            const GuardVerdict without = guard_label(forms.plain(), f, forms.pixels(), everything);
            EXPECT_EQ(with.outcome, without.outcome);
            EXPECT_EQ(test::code_names(with.on_crop), test::code_names(without.on_crop));
            EXPECT_EQ(test::code_names(with.on_label), test::code_names(without.on_label));
            guarded += static_cast<int>(without.on_crop.size());
        }
    }
    // The other corpus's first pages at 100 dpi, searched whole and reduced.
    PDFProcessor processor(100);
    int pages = 0, codes = 0, seen_nothing = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::vector<LabelImage> images;
        try {
            images = test::process_pdf_file(processor, files[i], {RelativeRect{}}, 180, false, false);
        } catch (const std::exception&) {
            continue;
        }
        if (images.empty())
            continue;
        ++pages;
        for (int reduce : {1, 3}) {
            const BarcodeList with = read_barcodes(images[0], reduce);
            const BarcodeList without = read_barcodes(images[0], reduce, ChannelOrder::bgr, Look::everything);
            EXPECT_EQ(test::code_names(with), test::code_names(without)) << files[i] << ", reduce " << reduce;
            codes += static_cast<int>(without.size());
            if (reduce == 3 && first_look(search_copy(images[0], 3)) == FirstLook{false, false})
                ++seen_nothing;
        }
    }
    std::printf("[ figure ] first look: %d codes guarded on %zu carrier labels, %d codes on %d pdfjs pages, "
                "nothing seen on %d of those pages\n",
                guarded, labels.size(), codes, pages, seen_nothing);
    EXPECT_GT(guarded, 0);
    EXPECT_GT(pages, 800);
}
