#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "core_barcode/barcode_reader.h"
#include "core_pdf/pdf_processor.h"
#include "label_forms.h"
#include "pdf_fixture.h"
#include "temp_home.h"

using namespace velmaris;
namespace fs = std::filesystem;

// The job's road with the default settings: every code that reads on the input page reads
// on the label image stored in the cropped-label PDF (decoded from the written file).
TEST(BarcodeOutputPdfTest, CarrierCodesReadOnTheWrittenLabels)
{
    const std::vector<std::string> labels = test::corpus_files("carrier-labels");
    if (labels.empty())
        GTEST_SKIP() << "corpus not found at " << test::corpus_dir();
    PDFProcessor processor(600);
    const std::string dir = test::make_temp_dir("output");
    int codes = 0, remade = 0;
    for (const std::string& file : labels) {
        const std::string name = fs::path(file).filename().string();
        SCOPED_TRACE(name);
        const BarcodeList input = read_barcodes(test::plain_page(file), 1);
        const LabelSet set = processor.extract_labels(file, {RelativeRect{}});
        ASSERT_EQ(set.size(), 1u);
        const std::string out = dir + "/CROPPED_" + name;
        processor.save_labels_to_pdf(set, out, PdfQuality::Lossless);

        const std::vector<test::PageImageInfo> pages = test::inspect_image_pages(out);
        ASSERT_EQ(pages.size(), 1u);
        const test::PageImageInfo& img = pages[0];
        // A black-and-white label is stored as a 1-bit gray image, any other as RGB.
        ASSERT_TRUE(img.components == 1 || img.components == 3) << img.components;
        const cv::Mat pixels(img.height, img.width, img.components == 1 ? CV_8UC1 : CV_8UC3,
                             const_cast<std::uint8_t*>(img.samples.data()));
        const BarcodeList output = read_barcodes(pixels, 1, ChannelOrder::rgb);
        for (const Barcode& b : input) {
            ++codes;
            EXPECT_TRUE(std::any_of(output.begin(), output.end(), [&](const Barcode& o) { return o.same_code(b); }))
                << "lost in the output PDF: " << symbology_name(b.symbology) << " " << b.text;
        }
        const GuardOutcome outcome = set.guard_outcome(0);
        EXPECT_NE(outcome, GuardOutcome::unreadable);
        EXPECT_EQ(outcome == GuardOutcome::no_code, input.empty());
        remade += outcome == GuardOutcome::sharpening_off || outcome == GuardOutcome::threshold_off;
        std::printf("[ table  ] %-42s input %-70s output %-70s guard %d\n", name.c_str(), test::code_names(input).c_str(),
                    test::code_names(output).c_str(), static_cast<int>(outcome));
    }
    EXPECT_EQ(codes, 9);   // on 5 files: 7 Code 128 and 2 DataMatrix
    EXPECT_EQ(remade, 4);  // every file whose codes the default enhancement loses
}
