/*
 * Checks that finishing a label, by sharpening and thresholding it, does not cost it a barcode
 * that could be read before. Fixture codes go into a PDF page and come back as a raster, and
 * guard_label gets that plain raster, the configured form and a callback that supplies the pixels
 * of a given form and area. Its verdict holds the outcome, the form to use and the codes seen on
 * the crop, on the configured form and on the chosen label. The table test feeds it really
 * finished labels through test::LabelForms, while the decision tests fake the pixels so that the
 * order of retries can be checked alone. The last tests cover the log line for an outcome and the
 * preview's agreement with a reference path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "code_fixtures.h"
#include "core_barcode/barcode_guard.h"
#include "core_pdf/label_guard.h"
#include "pdf_fixture.h"
#include "label_forms.h"
#include "temp_home.h"

using namespace velmaris;
using test::CodeSpec;

namespace {

// The first member switches sharpening and the second the threshold, so {false, true} is a label
// that is thresholded without being sharpened.
constexpr LabelForm defaults{true, true};

// Matching goes through same_code because the two sides come from separate reads, often of
// differently finished rasters, where the boxes need not agree.
bool contains(const BarcodeList& list, const Barcode& code)
{
    return std::any_of(list.begin(), list.end(), [&](const Barcode& b) { return b.same_code(code); });
}

// Feeds the printed table, not a check. Without a default case, a compiler that checks switches
// can report an enumerator added later; a value outside the enum ends at "?".
const char* outcome_name(GuardOutcome o)
{
    switch (o) {
    case GuardOutcome::no_code: return "no code";
    case GuardOutcome::kept: return "kept";
    case GuardOutcome::sharpening_off: return "sharpening off";
    case GuardOutcome::threshold_off: return "threshold off";
    case GuardOutcome::unreadable: return "UNREADABLE";
    }
    return "?";
}

// The name is more than a caption: the table test compares it with literals to pick the rows with
// other expectations, so renaming a row changes what is checked for it.
struct TableRow {
    std::string name;
    LabelImage plain;
};

// One row: the codes on the input, on the label as configured, and on the label the
// guard chose, each read on the whole raster at full size.
void check_row(test::LabelForms& forms, const std::string& name, const LabelForm& configured, bool checks_all = true,
               bool unreadable = false)
{
    SCOPED_TRACE(name);
    const GuardVerdict v = guard_label(forms.plain(), configured, forms.pixels());
    {
        // Given only the search copy, with the crop's pixels asked for where needed, the
        // guard comes to the same verdict.
        const cv::Mat& crop = forms.plain();
        const FormPixels pixels = forms.pixels();
        // The full size is passed beside the copy because it cannot be worked back from it: at a
        // reduction of 3, crops of 150 and 151 columns both give 50.
        const GuardVerdict w = guard_label(
            search_copy(crop, GuardOptions{}.reduce), crop.size(), configured,
            [&](const LabelForm& form, const cv::Rect& area) {
                // The form with both steps off is the crop itself, so it is answered with a view
                // of the crop instead of a finished label. The area must lie inside the crop, or
                // OpenCV raises an error.
                return form == LabelForm{false, false} ? cv::Mat(crop(area)) : pixels(form, area);
            });
        EXPECT_EQ(w.outcome, v.outcome);
        EXPECT_EQ(w.form, v.form);
        // The name strings carry symbology and text but no position, so the two verdicts may
        // differ in their boxes and still pass.
        EXPECT_EQ(test::code_names(w.on_crop), test::code_names(v.on_crop));
        EXPECT_EQ(test::code_names(w.on_label), test::code_names(v.on_label));
    }
    const BarcodeList input = read_barcodes(forms.plain(), 1);
    const BarcodeList finished = read_barcodes(forms.label(configured), 1);
    const BarcodeList guarded = read_barcodes(forms.label(v.form), 1);
    std::printf("[ table  ] %-40s | input %-62s | finished %-62s | guarded %-62s | %s\n", name.c_str(),
                test::code_names(input).c_str(), test::code_names(finished).c_str(), test::code_names(guarded).c_str(),
                outcome_name(v.outcome));

    if (unreadable) {
        // No form keeps the code: the configured form stays, and the job is warned.
        EXPECT_EQ(v.outcome, GuardOutcome::unreadable);
        EXPECT_EQ(v.form, configured);
        EXPECT_FALSE(v.on_crop.empty());
        EXPECT_EQ(v.on_label.size(), v.on_configured.size());
        // The checks below demand that the guarded label has the input's codes, which cannot hold
        // for a row where no form keeps them.
        return;
    }
    // Every code of the input is one the guard checks (but codes too fine to be found on
    // the reduced copy), and the label it keeps has them all.
    for (const Barcode& b : input) {
        // Switching this off skips just the question whether the guard knew of the code. The code
        // must still be readable on the guarded label.
        if (checks_all) {
            EXPECT_TRUE(contains(v.on_crop, b)) << "not checked: " << b.text;
        }
        EXPECT_TRUE(contains(guarded, b)) << "lost: " << b.text;
    }
    // The guard never loses a code that the configured form kept.
    for (const Barcode& b : finished) {
        // Finishing can make a code readable that the plain crop did not give. The guard starts
        // from the codes on the crop, so such a code is not held against it.
        if (contains(input, b)) {
            EXPECT_TRUE(contains(guarded, b)) << "lost by the guard: " << b.text;
        }
    }
    for (const Barcode& b : v.on_configured)
        EXPECT_TRUE(contains(v.on_label, b));
    EXPECT_NE(v.outcome, GuardOutcome::unreadable);
    // Equal counts mean that nothing read on the crop is missing from the kept label; for a label
    // without codes both are 0.
    EXPECT_EQ(v.on_label.size(), v.on_crop.size());
    if (v.on_crop.empty()) {
        EXPECT_EQ(v.outcome, GuardOutcome::no_code);
    }
    // A changed form is thus allowed only with sharpening_off or threshold_off, since unreadable
    // was ruled out above.
    if (v.outcome == GuardOutcome::no_code || v.outcome == GuardOutcome::kept) {
        EXPECT_EQ(v.form, configured);
    }
}

// Sends the codes through a PDF file and the page renderer instead of drawing pixels directly, so
// the guard sees a raster made like a corpus page. An empty list still gives a page, just without
// a code.
LabelImage plain_label(const std::vector<CodeSpec>& codes)
{
    const std::string path = test::make_temp_dir("guard") + "/label.pdf";
    test::write_fixture_pdf(path, {test::code_label_page(codes)});
    return test::plain_page(path);
}

// A guard view that shows the real plain crop in the forms listed and a blank label in the
// others: the decision alone, whatever the enhancement does.
FormPixels only_in(const LabelImage& plain, std::vector<LabelForm> readable, std::vector<LabelForm>* asked = nullptr)
{
    // The image and the asked list are captured by reference and by pointer, so both must outlive
    // the returned callback; the list of readable forms is copied into it.
    return [&plain, readable, asked](const LabelForm& form, const cv::Rect& area) -> cv::Mat {
        if (asked)
            asked->push_back(form);
        if (std::find(readable.begin(), readable.end(), form) != readable.end())
            return plain(area);
        // The blank has the size of the requested area, just as the real view would, so the one
        // difference the guard meets is that no code is there.
        return cv::Mat(area.size(), CV_8UC3, cv::Scalar(255, 255, 255));
    };
}

}  // namespace

TEST(BarcodeGuardTest, TableOverFixturesAndCarrierLabels)
{
    // Order matters here: the fixtures go in first and in their listed order, because rows[8] is
    // picked by index further down.
    std::vector<TableRow> rows;
    const std::vector<std::pair<std::string, std::vector<CodeSpec>>> fixtures = {
        {"Code 128, 3 px modules", {{Symbology::code128, "VLM-0034043416", 3}}},
        {"Code 128, 4 px modules", {{Symbology::code128, "JJD0001234567", 4}}},
        {"Code 128, 6 px modules", {{Symbology::code128, "00340434161234567890", 6}}},
        {"Code 128, 9 px modules", {{Symbology::code128, "LP000000000DE", 9}}},
        {"DataMatrix", {{Symbology::datamatrix, "Sicherheit 1234567890123456789012345678901234567890123456", 7}}},
        {"DataMatrix, small", {{Symbology::datamatrix, "DM-0034043416", 6}}},
        {"PDF417", {{Symbology::pdf417, "VELMARIS PDF417 0034043416", 5}}},
        {"QR Code", {{Symbology::qr_code, "https://velmaris.example/t/0034043416", 7}}},
        {"Code 128 + DataMatrix", {{Symbology::code128, "JJD0001234567", 5}, {Symbology::datamatrix, "DM-1", 9}}},
        {"no code", {}},
        {"Code 128 unreadable on input", {{Symbology::code128, "JJD0001234567", 5, true}}},
        {"Code 128 faded (85 % gray ink)", {{Symbology::code128, "JJD0001234567", 5, false, 0.85}}},
    };
    for (const auto& [name, codes] : fixtures)
        rows.push_back({name, plain_label(codes)});
    // Corpus pages come after the fixtures and so leave their indexes alone. The name is what
    // follows the last slash; without a slash, npos + 1 wraps to 0 and the whole path is kept.
    for (const std::string& file : test::corpus_files("carrier-labels"))
        rows.push_back({file.substr(file.find_last_of('/') + 1), test::plain_page(file)});

    for (TableRow& row : rows) {
        test::LabelForms forms(row.plain);
        // Two rows are exceptions: modules of 3 px may be too fine for the reduced copy, and the
        // faded code is expected to be unreadable in the forms the guard tries.
        check_row(forms, row.name, defaults, row.name != "Code 128, 3 px modules",
                  row.name == "Code 128 faded (85 % gray ink)");
        // A code that is already unreadable on the crop counts as no code: there is nothing to
        // lose, so the guard must not report a failure for it.
        if (row.name == "no code" || row.name == "Code 128 unreadable on input") {
            EXPECT_TRUE(guard_label(row.plain, defaults, forms.pixels()).on_crop.empty()) << row.name;
        }
    }
    // Other configured forms keep every code too.
    test::LabelForms dhl(rows[8].plain, 120);
    // Index 8, counted from 0, is the "Code 128 + DataMatrix" fixture. The three calls share one
    // set of forms made with threshold 120 and differ in the configured form.
    check_row(dhl, "Code 128 + DataMatrix, threshold 120", defaults);
    check_row(dhl, "Code 128 + DataMatrix, sharpening only", {true, false});
    check_row(dhl, "Code 128 + DataMatrix, threshold only", {false, true});
}

// Faked pixels make the outcome depend on the retry order alone. Both codes are shown or hidden
// together here; the next test separates them.
TEST(BarcodeGuardTest, TriesWithoutSharpeningThenWithoutThresholdAndKeepsTheFirstThatReads)
{
    const LabelImage plain = plain_label({{Symbology::code128, "JJD0001234567", 5}, {Symbology::qr_code, "QR-1", 7}});
    struct Case {
        const char* name;
        LabelForm configured;
        std::vector<LabelForm> readable;
        GuardOutcome outcome;
        LabelForm form;
    };
    // From {true, true} the retries are {false, true} and then {true, false}. When a single step
    // is configured, dropping it gives {false, false}, and the outcome names the dropped step:
    // {true, false} ends in sharpening_off, {false, true} in threshold_off.
    const Case cases[] = {
        {"configured form reads", defaults, {defaults}, GuardOutcome::kept, defaults},
        {"only without sharpening", defaults, {{false, true}}, GuardOutcome::sharpening_off, {false, true}},
        {"without sharpening comes first", defaults, {{false, true}, {true, false}}, GuardOutcome::sharpening_off,
         {false, true}},
        {"only without threshold", defaults, {{true, false}}, GuardOutcome::threshold_off, {true, false}},
        {"no form reads", defaults, {}, GuardOutcome::unreadable, defaults},
        {"sharpening alone, lost", {true, false}, {{false, false}}, GuardOutcome::sharpening_off, {false, false}},
        {"threshold alone, lost", {false, true}, {{false, false}}, GuardOutcome::threshold_off, {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GuardVerdict v = guard_label(plain, c.configured, only_in(plain, c.readable));
        EXPECT_EQ(v.outcome, c.outcome);
        EXPECT_EQ(v.form, c.form);
        EXPECT_EQ(test::code_names(v.on_crop), "Code 128:JJD0001234567, QR Code:QR-1");
        // In the unreadable case the configured form stays, so the count must equal that of
        // on_configured; otherwise both codes must be on the label.
        EXPECT_EQ(v.on_label.size(), c.outcome == GuardOutcome::unreadable ? v.on_configured.size() : 2u);
    }
}

TEST(BarcodeGuardTest, OneCodeLostIsEnoughToRetryAndTheRetryMustKeepAll)
{
    const LabelImage plain = plain_label({{Symbology::code128, "JJD0001234567", 5}, {Symbology::qr_code, "QR-1", 7}});
    // The configured form keeps the QR code only; without sharpening the Code 128 only;
    // without threshold both.
    const BarcodeList codes = read_barcodes(plain, 1);
    // Must stop the test on failure, because the next line indexes both entries.
    ASSERT_EQ(codes.size(), 2u);
    // Picks the QR code by symbology, so the test does not depend on the order in which the reader
    // lists the codes.
    const cv::Rect qr_box = codes[0].symbology == Symbology::qr_code ? codes[0].box : codes[1].box;
    const cv::Point qr_centre = (qr_box.tl() + qr_box.br()) / 2;
    const FormPixels pixels = [&](const LabelForm& form, const cv::Rect& area) -> cv::Mat {
        // Read with the next line: {true, true} shows the QR code, {false, true} the Code 128 and
        // {true, false} both. The area is taken to be the QR code's when it contains that code's
        // centre, so an area covering both codes would follow keep_qr.
        const bool keep_linear = form == LabelForm{false, true} || form == LabelForm{true, false};
        const bool keep_qr = form == defaults || form == LabelForm{true, false};
        if (area.contains(qr_centre) ? keep_qr : keep_linear)
            return plain(area);
        return cv::Mat(area.size(), CV_8UC3, cv::Scalar(255, 255, 255));
    };
    // The first retry wins back the Code 128 but loses the QR code, so it must be rejected
    // although it reads as many codes as the configured form.
    const GuardVerdict v = guard_label(plain, defaults, pixels);
    EXPECT_EQ(test::code_names(v.on_configured), "QR Code:QR-1");
    EXPECT_EQ(v.outcome, GuardOutcome::threshold_off);
    EXPECT_EQ(test::code_names(v.on_label), "Code 128:JJD0001234567, QR Code:QR-1");
}

TEST(BarcodeGuardTest, LabelsWithoutCodeOrWithThePlainFormAreNotRemade)
{
    // Records the forms the guard requests. It must stay empty through both halves, which shows
    // that no finished label was made.
    std::vector<LabelForm> asked;
    const LabelImage empty = plain_label({});
    GuardVerdict v = guard_label(empty, defaults, only_in(empty, {}, &asked));
    EXPECT_EQ(v.outcome, GuardOutcome::no_code);
    EXPECT_EQ(v.form, defaults);
    EXPECT_TRUE(asked.empty());

    // Neither sharpening nor threshold: the label is the crop, so every code stays.
    const LabelImage coded = plain_label({{Symbology::datamatrix, "DM-1", 8}});
    // The callback would hand out blank paper for any form, so finding DM-1 also shows that the
    // code was read from the crop.
    v = guard_label(coded, {false, false}, only_in(coded, {}, &asked));
    EXPECT_EQ(v.outcome, GuardOutcome::kept);
    EXPECT_EQ(test::code_names(v.on_label), "DataMatrix:DM-1");
    EXPECT_TRUE(asked.empty());
}

TEST(BarcodeGuardTest, LogLines)
{
    // Outcomes that leave the label as configured yield no line.
    EXPECT_FALSE(guard_log_line(GuardOutcome::no_code, "a.pdf", 1, 1));
    EXPECT_FALSE(guard_log_line(GuardOutcome::kept, "a.pdf", 1, 1));
    // The arguments after the file name are the page and then the label: 3 and 2 become "sayfa 3
    // etiket 2". A changed form is reported without the error flag, and the non-ASCII file name
    // must come through unaltered.
    auto line = guard_log_line(GuardOutcome::sharpening_off, "kargo_ş.pdf", 3, 2);
    ASSERT_TRUE(line);
    EXPECT_FALSE(line->error);
    EXPECT_EQ(line->text, "Barkod korundu: kargo_ş.pdf sayfa 3 etiket 2: netleştirme kapatıldı");
    EXPECT_EQ(guard_log_line(GuardOutcome::threshold_off, "a.pdf", 1, 4)->text,
              "Barkod korundu: a.pdf sayfa 1 etiket 4: eşikleme kapatıldı");
    // Here the configured form stays and the code is lost, so the line carries the error flag.
    line = guard_log_line(GuardOutcome::unreadable, "a.pdf", 12, 1);
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->error);
    EXPECT_EQ(line->text, "Barkod okunamıyor: a.pdf sayfa 12 etiket 1");
}

TEST(BarcodeGuardTest, ThePreviewFinishesALabelAsEnhanceBarcodeUnderTheGuard)
{
    // The template manager's preview runs the job's finishing code: its label and verdict are
    // the literal enhance_barcode path's, in every configured form and for a faded code.
    const LabelImage code = plain_label({{Symbology::code128, "JJD0001234567", 5}});
    const LabelImage faded = plain_label({{Symbology::code128, "JJD0001234567", 5, false, 0.85}});
    // The image is held by reference, so code and faded must be declared before the table and
    // outlive it.
    struct Case {
        const char* name;
        const LabelImage& plain;
        int threshold;
        LabelForm form;
    } cases[] = {
        {"sharpened and thresholded", code, 180, {true, true}},
        {"threshold only", code, 120, {false, true}},
        {"sharpening only", code, 180, {true, false}},
        {"plain", code, 180, {false, false}},
        {"Otsu's threshold", code, 0, {true, true}},
        {"faded ink", faded, 180, {true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GuardedLabel preview = finish_guarded_label(c.plain, c.threshold, c.form.sharpen, c.form.threshold);
        const LabelImage reference =
            test::reference_guarded_label(c.plain, c.threshold, c.form.sharpen, c.form.threshold);
        // Size and type are settled first because cv::norm raises an error on two rasters that
        // differ in either.
        ASSERT_EQ(preview.image.size(), reference.size());
        ASSERT_EQ(preview.image.type(), reference.type());
        // NORM_INF is the largest single difference, so 0 means identical pixels; one pixel off by
        // 1 would give 1.
        EXPECT_EQ(cv::norm(preview.image, reference, cv::NORM_INF), 0.0);
        // The temporary LabelForms lives until the whole expression ends, so it is still there
        // while guard_label calls back for pixels.
        EXPECT_EQ(preview.verdict.outcome,
                  guard_label(c.plain, c.form, test::LabelForms(c.plain, c.threshold).pixels()).outcome);
    }
}
