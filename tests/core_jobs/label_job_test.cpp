// One job from its request to its outcome: real files, the real imaging, a recording printer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "code_fixtures.h"
#include "core_jobs/job_status.h"
#include "core_jobs/label_job.h"
#include "core_store/processed_ledger.h"
#include "core_logger/logger.h"
#include "core_pdf/pdf_processor.h"
#include "core_printer/printer_manager.h"
#include "pdf_fixture.h"
#include "recording_print_system.h"
#include "platform_text.h"
#include "temp_home.h"
#include "ui_dashboard/job_texts.h"

namespace fs = std::filesystem;
using namespace velmaris;
using velmaris::test::read_file_bytes;
using velmaris::test::write_file_bytes;

namespace {

// The row's text the outcome gives; empty when it leaves the row alone.
std::string shown(const JobOutcome& out) { return out.row_status ? status_record_text(*out.row_status) : std::string(); }


// The top left and the bottom right quarter of the page, as fractions of its size with y counted
// from the top. Each page therefore gives two labels, a number the printer check in OutcomeTable
// relies on.
TemplateRecord two_rects()
{
    TemplateRecord t;
    t.rectangles = {RelativeRect{0.0, 0.0, 0.5, 0.5}, RelativeRect{0.5, 0.5, 0.5, 0.5}};
    return t;
}

// A complete job that would succeed as it stands; each test then spoils or changes the one thing
// it is about. Members are initialised in the order they are declared, so the folder must stay
// above the source path that is built from it.
struct Case {
    std::string in = velmaris::test::make_temp_dir("in");
    std::string out = velmaris::test::make_temp_dir("out");
    std::string src = in + "/a.pdf";
    JobRequest request;
    std::shared_ptr<test::RecordingPrintSystem> spooler = std::make_shared<test::RecordingPrintSystem>();

    // Prepares a two-page source, the active template with its record, and one known printer. No
    // printer is selected here, so a job that is left unchanged ends in the virtual PDF.
    Case()
    {
        velmaris::test::write_simple_pdf(src, 2);
        request.file_path = src;
        request.settings.active_template = "Kargo";
        request.settings.output_folder = out;
        request.job_template = two_rects();
        spooler->printers = {"Etiket Yazıcısı"};
    }

    // Each call builds a new job, so nothing kept inside one can reach the next run. The spooler
    // is shared with the Case, which lets a test set failures before the run and read the recorded
    // calls after it.
    JobOutcome run(const JobHooks& hooks = {})
    {
        LabelJob job(std::make_shared<PDFProcessor>(600), std::make_shared<PrinterManager>(spooler));
        return job.run(request, hooks);
    }
};

// Sets the modification time back by the given age. The job treats an unreadable file differently
// when it changed a moment ago, so tests use this to pick the side they want without sleeping.
// Call it after the last write, since writing sets the time anew.
void last_changed_ago(const std::string& path, std::chrono::seconds age)
{
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

// Searches the whole log file, not just the latest lines. Tests clear the log before a run, or a
// line left by an earlier row could satisfy the check.
bool log_has(const std::string& s) { return read_file_bytes(get_log_file_path()).find(s) != std::string::npos; }

// Counts the recorded calls that start with the prefix. rfind with position 0 can only match at
// the start of the string, and the comparison adds 1 or 0 to the count.
int count_calls(const test::RecordingPrintSystem& p, const std::string& prefix)
{
    int n = 0;
    for (const std::string& c : p.calls)
        n += c.rfind(prefix, 0) == 0;
    return n;
}

}  // namespace

// Every row starts from a fresh Case, changes it in setup, runs the job once and then checks all
// that the outcome reports: result, row text, status line, box, output file, source file, printer
// and log. A new way for a job to end needs a value for each of these columns.
TEST(LabelJob, OutcomeTable)
{
    using R = JobOutcome::Result;
    struct Row {
        const char* name;
        std::function<void(Case&)> setup;  // may also set the hook run before the output
        R result;
        std::string row_status;            // exact
        std::string status_line;           // prefix; "-" when the status line is left alone
        std::string box;                   // "", or "warning|title|text prefix" / "critical|..."
        bool output_written;
        bool source_left;
        std::string log_line;              // a line the job must have logged
    };
    // Both hooks are declared ahead of the table because the setup lambdas capture them by
    // reference and fill them in when their row runs.
    std::function<bool(const std::string&)> before_output;
    std::function<void(int)> pages_done;
    const std::string no_template = "Varsayılan şablon seçilmemiş! Lütfen ⚙️ Ayarlar menüsünden bir şablon seçin.";
    const Row rows[] = {
        {"no active template", [](Case& c) { c.request.settings.active_template.clear(); }, R::TemplateRejected,
         "Hata: Şablon Yok", "-", "warning|Hata|" + no_template, false, true, "[ERROR] - İşlem Başarısız (a.pdf): " + no_template},
        {"template not in the table", [](Case& c) { c.request.job_template.reset(); }, R::TemplateRejected,
         "Hata: Şablon Tanımsız", "-", "warning|Hata|'Kargo' şablonu bulunamadı!", false, true,
         "İşlem Başarısız (a.pdf): 'Kargo' şablonu bulunamadı! Lütfen Şablon Yöneticisini kontrol edin."},
        {"template without frames", [](Case& c) { c.request.job_template->rectangles.clear(); }, R::TemplateRejected,
         "Hata: Çerçeve Yok", "-", "warning|Hata|'Kargo' şablonunda kırpma çerçevesi tanımlanmamış!", false, true,
         "İşlem Başarısız (a.pdf): 'Kargo' şablonunda"},
        {"missing output folder", [](Case& c) { fs::remove_all(c.out); }, R::Failed, "Hata: Geçerli bir Sanal PD",
         "Hata (a.pdf): Geçerli bir Sanal PDF Çıktı Klasörü belirtilmemiş!",
         "critical|İşlem Hatası|PDF işlenirken bir hata oluştu:\nGeçerli bir Sanal PDF", false, true,
         "[ERROR] - HATA (a.pdf): Geçerli bir Sanal PDF Çıktı Klasörü belirtilmemiş! (⚙️ Ayarlar'dan seçin)"},
        {"virtual PDF", [](Case&) {}, R::Done, "Yazdırıldı (Sanal PDF)", "Sanal PDF Kaydedildi: ", "", true, true,
         "-> Sanal PDF Oluşturuldu: "},
        {"empty printer id means the virtual PDF", [](Case& c) { c.request.settings.selected_printer.clear(); }, R::Done,
         "Yazdırıldı (Sanal PDF)", "Sanal PDF Kaydedildi: ", "", true, true, "Hedef: ''"},
        {"printer", [](Case& c) { c.request.settings.selected_printer = "Etiket Yazıcısı"; }, R::Done,
         "Yazdırıldı (Etiket Yazıcısı)", "Fiziksel Yazıcıya Gönderildi: Etiket Yazıcısı", "", false, true,
         "[INFO] - BAŞARILI: 'a.pdf' -> Yazıcıya Gönderildi (Etiket Yazıcısı)"},
        {"printer fails", [](Case& c) { c.request.settings.selected_printer = "Etiket Yazıcısı"; c.spooler->fail_on["start_doc"] = 1; },
         R::Failed, "Hata: Yazıcıya gönderilirk", "Hata (a.pdf): Yazıcıya gönderilirken hata oluştu (Etiket Yazıcısı)",
         "critical|İşlem Hatası|PDF işlenirken bir hata oluştu:\nYazıcıya gönderilirken", false, true, "HATA (a.pdf): Yazıcıya"},
        {"deleted after print", [](Case& c) { c.request.settings.delete_after_print = true; }, R::Done,
         "Yazdırıldı (Sanal PDF) (Dosya Silindi)", "Sanal PDF Kaydedildi: ", "", true, false, "[INFO] - Orijinal Dosya Silindi: "},
        {"already gone before the deletion",
         [&](Case& c) {
             c.request.settings.delete_after_print = true;
             // The source disappears after it was read and before the job deletes it. The aim of
             // the deletion is already met, so the row reports the file as deleted, not as a
             // failure. Returning true lets the output go ahead.
             before_output = [&c](const std::string&) { fs::remove(c.src); return true; };
         },
         R::Done, "Yazdırıldı (Sanal PDF) (Dosya Silindi)", "Sanal PDF Kaydedildi: ", "", true, false,
         "[INFO] - Orijinal Dosya Silindi: "},
        {"deletion fails",
         [&](Case& c) {
             c.request.settings.delete_after_print = true;
             // A folder with something in it cannot be removed like a file.
             before_output = [&c](const std::string&) {
                 // The file has to go first, because a folder cannot be created under a name that
                 // is taken.
                 fs::remove(c.src);
                 fs::create_directory(c.src);
                 // This file inside is what makes the removal fail; an empty folder would be
                 // removed just as a file is. The path still exists afterwards, so the row expects
                 // the source to be left, and the print itself still counts as done.
                 write_file_bytes(c.src + "/x", "x");
                 return true;
             };
         },
         R::Done, "Yazdırıldı (Sanal PDF) (Dosya Silinemedi)", "Orijinal dosya silinemedi: a.pdf - ", "", true, true,
         "[ERROR] - Orijinal dosya silinirken hata (a.pdf): "},
        {"vanished source", [](Case& c) { fs::remove(c.src); }, R::Failed, "Hata: PDF dosyası bulunama",
         "Hata (a.pdf): PDF dosyası bulunamadı: ", "critical|İşlem Hatası|PDF işlenirken bir hata oluştu:\nPDF dosyası bulunamadı: ",
         false, false, "[ERROR] - HATA (a.pdf): PDF dosyası bulunamadı: "},
        {"rectangle value that is not a number",
         [](Case& c) {
             // As the templates file hands it over: the bad value read as its default.
             const std::string file = c.in + "/templates.json";
             // The x value is in quotes, which makes it a JSON string and not a number. The job
             // must refuse such a frame and name it, since cropping with a default x would print
             // the wrong part of the page.
             write_file_bytes(file, R"({"Kargo": {"rectangles": [{"x": "0.5", "y": 0, "width": 0.5, "height": 0.5}]}})");
             // The table is a temporary that lives until the end of this statement, which is long
             // enough to copy the record into the request.
             c.request.job_template = *read_templates_file(file).table.find("Kargo");
         },
         R::Failed, "Hata: 'Kargo' şablonunda o",
         "Hata (a.pdf): 'Kargo' şablonunda okunamayan çerçeve var: 1. çerçevede \"x\" bir sayı değil (\"0.5\")",
         "critical|İşlem Hatası|PDF işlenirken bir hata oluştu:\n'Kargo' şablonunda okunamayan çerçeve var", false, true,
         "[ERROR] - HATA (a.pdf): 'Kargo' şablonunda okunamayan çerçeve var: 1. çerçevede \"x\" bir sayı değil"},
        {"not a PDF", [](Case& c) { write_file_bytes(c.src, "çöp veri"); last_changed_ago(c.src, std::chrono::seconds(60)); },
         R::Failed, "Hata: ", "Hata (a.pdf): ", "critical|İşlem Hatası|PDF işlenirken bir hata oluştu:\n", false, true,
         "[ERROR] - HATA (a.pdf): "},
        {"not a PDF, changed a moment ago: read again later", [](Case& c) { write_file_bytes(c.src, "çöp veri"); },
         R::RunAgain, "Bekliyor", "-", "", false, true,
         "[WARNING] - PDF dosyası okunamadı, dosya yeni değiştiği için tamamlanınca yeniden denenecek: a.pdf ("},
        {"locked, changed a moment ago: no second try (nothing is missing from it)",
         [](Case& c) {
             // The last argument locks the file with a password. The file is freshly written, yet
             // the result is Failed and not RunAgain: waiting can complete a half-copied file, but
             // it cannot unlock one.
             test::FixturePage page;
             page.content = "0 0 100 100 re f";
             test::write_fixture_pdf(c.src, {page}, "gizli");
         },
         R::Failed, "Hata: PDF dosyası parola k", "Hata (a.pdf): PDF dosyası parola korumalı, açılamadı.",
         "critical|İşlem Hatası|PDF işlenirken bir hata oluştu:\nPDF dosyası parola korumalı", false, true,
         "[ERROR] - HATA (a.pdf): PDF dosyası parola korumalı, açılamadı."},
        {"not a PDF at its second try",
         [](Case& c) {
             // The same unreadable bytes as in the first-try rows, but the request now says that
             // this is the second try, so the job ends in a failure and does not ask for another
             // run.
             write_file_bytes(c.src, "çöp veri");
             last_changed_ago(c.src, std::chrono::seconds(6));
             c.request.second_try = true;
         },
         R::Failed, "Hata: ", "Hata (a.pdf): ", "critical|İşlem Hatası|PDF işlenirken bir hata oluştu:\n", false, true,
         "[ERROR] - HATA (a.pdf): "},
        {"changed while it was read",
         [&](Case& c) {
             // Rewrites the source once the last page is reported, so the pages were read from a
             // version that is no longer there. The job must notice this before it writes: no
             // output is expected, and the row goes back to waiting.
             pages_done = [&c](int page) {
                 if (page == 2)  // the last page: everything has been read
                     velmaris::test::rewrite_simple_pdf_in_place(c.src, 3);
             };
         },
         R::RunAgain, "Bekliyor", "-", "", false, true,
         "[WARNING] - Dosya işlenirken değişti, yeni hali tamamlanınca yeniden işlenecek: a.pdf"},
        {"changed while it was read, too often",
         [&](Case& c) {
             // The request has used up its reruns, so the same change that gives RunAgain in the
             // row above must now end in a failure. Without such a limit, a file that keeps
             // changing would be processed for ever.
             c.request.reruns = MAX_JOB_RERUNS;
             // Moves the first version's time into the past, so the rewrite during the run carries
             // a clearly different one.
             last_changed_ago(c.src, std::chrono::seconds(3));
             pages_done = [&c](int page) {
                 if (page == 2)  // the last page: everything has been read
                     velmaris::test::rewrite_simple_pdf_in_place(c.src, 3);
             };
         },
         R::Failed, "Hata: PDF dosyası işlenirk", "Hata (a.pdf): PDF dosyası işlenirken tekrar tekrar değişti: ",
         "critical|İşlem Hatası|PDF işlenirken bir hata oluştu:\nPDF dosyası işlenirken", false, true,
         "[ERROR] - HATA (a.pdf): PDF dosyası işlenirken tekrar tekrar değişti: "},
        {"new version before the deletion: kept",
         [&](Case& c) {
             // Here the change comes later than in the rows above, when the output is about to
             // start. The label of the old version is still written, but the new version was never
             // read, so deleting it would lose it. The source is kept and the job runs again.
             c.request.settings.delete_after_print = true;
             before_output = [&c](const std::string&) {
                 velmaris::test::write_simple_pdf(c.src, 3);
                 last_changed_ago(c.src, std::chrono::seconds(1));
                 return true;
             };
         },
         R::RunAgain, "Bekliyor", "-", "", true, true, "Dosya işlenirken değişti"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Case c;
        // A hook left over from the row before holds a reference to that row's Case, which no
        // longer exists, so both must be emptied before setup runs.
        before_output = nullptr;
        pages_done = nullptr;
        // Taken before setup, while the file is as the constructor wrote it. It is compared only
        // for rows that end in Done, so the setup of such a row must not touch the source before
        // the run; changes made from a hook are fine.
        const auto version_before = identify_file_version(c.src);
        r.setup(c);
        // Cleared after setup, so that the lines checked below come from the run itself and not
        // from the preparation, such as reading a templates file.
        ASSERT_TRUE(clear_logs());
        JobHooks hooks;
        // The wrapper looks at before_output when the job calls it. A row that sets no hook
        // answers true, which means the output may go ahead.
        hooks.output_starting = [&](const std::string& path) { return before_output ? before_output(path) : true; };
        hooks.page_done = [&](int page, int) {
            if (pages_done)
                pages_done(page);
        };
        const JobOutcome out = c.run(hooks);

        EXPECT_EQ(out.result, r.result);
        // A bare "Hata: " in the table stands for any failure text, used where the row does not
        // fix the words that follow. All other row texts must match in full.
        if (r.row_status == "Hata: ")
            EXPECT_EQ(shown(out).rfind("Hata: ", 0), 0u) << shown(out);
        else
            EXPECT_EQ(shown(out), r.row_status);
        if (r.status_line == "-") {
            EXPECT_FALSE(out.status_line);
        } else {
            // An ASSERT leaves the whole test, not just this row, so rows after a missing status
            // line are not run. That is the price for not reading an empty optional on the next
            // line.
            ASSERT_TRUE(out.status_line);
            const std::string line = status_line_text(*out.status_line).toStdString();
            EXPECT_EQ(line.rfind(r.status_line, 0), 0u) << line;
        }
        if (r.box.empty()) {
            EXPECT_FALSE(out.box);
        } else {
            ASSERT_TRUE(out.box);
            const BoxText shown_box = box_text(*out.box);
            // Puts the box into the same "kind|title|text" form that the table uses. Only the
            // start is compared, so a row can stop before the parts that vary, such as a temporary
            // path.
            const std::string seen = (shown_box.warning ? "warning|" : "critical|") + shown_box.title.toStdString() + "|" +
                                     shown_box.text.toStdString();
            EXPECT_EQ(seen.rfind(r.box, 0), 0u) << seen;
        }
        // The output takes the source's name with "CROPPED_" in front. Separators are made native
        // because output_path is compared as a string, where "/" and "\" would differ even though
        // they name the same file.
        const std::string cropped = velmaris::test::native_separators(c.out + "/CROPPED_a.pdf");
        EXPECT_EQ(fs::exists(cropped), r.output_written);
        EXPECT_EQ(out.output_path, r.output_written ? cropped : "");
        // What the ledger of processed files records: the version read, the printer sent to.
        if (r.result == R::Done) {
            ASSERT_TRUE(version_before && out.source_version);
            EXPECT_EQ(*out.source_version, *version_before);
        }
        // The printer is recorded only when the pages reached it. The row whose printer fails
        // expects an empty name, although one was selected, and so do the rows that end in the
        // virtual PDF.
        EXPECT_EQ(out.printer, r.row_status == "Yazdırıldı (Etiket Yazıcısı)" ? "Etiket Yazıcısı" : "");
        EXPECT_EQ(fs::exists(c.src), r.source_left);
        EXPECT_TRUE(log_has(r.log_line)) << read_file_bytes(get_log_file_path());
        // The starting line is expected for every row, even those whose template is rejected. The
        // text stops before the template's name so that one check fits them all.
        EXPECT_TRUE(log_has("[INFO] - Yazdırma Başlatıldı - Dosya: 'a.pdf' | Şablon: '"));
        // Only the row that prints successfully has the printer's name in its status; the failing
        // one is cut to 20 characters before it gets there.
        if (r.row_status.find("Etiket") != std::string::npos) {
            // 2 pages x 2 rectangles, black and white: 1 bit a pixel
            EXPECT_EQ(count_calls(*c.spooler, "draw_bilevel"), 4);
        }
    }
}

// The job's contact with its caller while it runs: progress goes out through page_done, and a stop
// comes in either through stop_requested or through a refusal from output_starting. Both ways of
// stopping must leave no output file.
TEST(LabelJob, ReportsPagesInOrderAndStopsBetweenPagesWithoutOutput)
{
    Case c;
    // Replaces the two-page file from the constructor; more pages leave room to stop in the
    // middle.
    velmaris::test::write_simple_pdf(c.src, 6);
    std::vector<std::pair<int, int>> pages;
    bool processing = false;
    JobHooks hooks;
    hooks.processing = [&] { processing = true; };
    hooks.page_done = [&](int page, int total) { pages.emplace_back(page, total); };
    JobOutcome out = c.run(hooks);
    EXPECT_EQ(out.result, JobOutcome::Result::Done);
    EXPECT_TRUE(processing);
    // Six pages give seven reports: page 0 before any page is finished, then 1 to 6, each with the
    // total of 6.
    ASSERT_EQ(pages.size(), 7u);
    for (int i = 0; i <= 6; ++i)
        EXPECT_EQ(pages[static_cast<std::size_t>(i)], std::make_pair(i, 6));

    // A stop asked after the second page: nothing is written, nothing more is logged.
    fs::remove(c.out + "/CROPPED_a.pdf");
    // The first run's output was removed above and its reports are emptied here; otherwise both
    // would be taken for results of the stopped run.
    pages.clear();
    bool stop = false;
    // Reports for pages 0 and 1 leave stop false and page 2 sets it, so the job meets the request
    // at a later check through the hook below. How many pages are still reported after that is
    // left open, which is why the test asks only for fewer than seven.
    hooks.page_done = [&](int page, int) { pages.emplace_back(page, 0); stop = page >= 2; };
    hooks.stop_requested = [&] { return stop; };
    ASSERT_TRUE(clear_logs());
    out = c.run(hooks);
    EXPECT_EQ(out.result, JobOutcome::Result::Stopped);
    // A stopped job leaves its row as it is: the outcome holds neither a new status nor a box.
    EXPECT_FALSE(out.row_status);
    EXPECT_FALSE(out.box);
    EXPECT_FALSE(fs::exists(c.out + "/CROPPED_a.pdf"));
    EXPECT_LT(pages.size(), 7u);
    EXPECT_FALSE(log_has("BAŞARILI"));
    EXPECT_FALSE(log_has("HATA"));

    // Refused at the output: the same.
    hooks.stop_requested = nullptr;
    // With the other hooks cleared, the refusal before the output is the only thing that can stop
    // this run, so all pages are processed and still nothing may be written.
    hooks.page_done = nullptr;
    hooks.output_starting = [](const std::string&) { return false; };
    out = c.run(hooks);
    EXPECT_EQ(out.result, JobOutcome::Result::Stopped);
    EXPECT_FALSE(fs::exists(c.out + "/CROPPED_a.pdf"));
}

// The legibility guard in a job: a label made in another form is logged at INFO; a label
// whose code no form keeps is logged at ERROR, and the job completes with a warning.
TEST(LabelJob, BarcodeGuardLogsAndMarksTheRow)
{
    struct Row {
        const char* name;
        std::vector<test::CodeSpec> codes;  // empty: a carrier label of the corpus
        const char* row_status;
        const char* log_line;
    };
    // The two faded rows use the same code and differ only in the deletion of the source. Together
    // they show that a barcode warning does not keep the source from being deleted, and that both
    // marks then appear in the row.
    const Row rows[] = {
        {"carrier label", {}, "Yazdırıldı (Sanal PDF)",
         "[INFO] - Barkod korundu: a.pdf sayfa 1 etiket 1: netleştirme kapatıldı"},
        {"faded code", {{Symbology::code128, "JJD0001234567", 5, false, 0.85}},
         "Yazdırıldı (Sanal PDF) - Barkod Uyarısı", "[ERROR] - Barkod okunamıyor: a.pdf sayfa 1 etiket 1"},
        {"faded code, source deleted", {{Symbology::code128, "JJD0001234567", 5, false, 0.85}},
         "Yazdırıldı (Sanal PDF) - Barkod Uyarısı (Dosya Silindi)", "[ERROR] - Barkod okunamıyor: a.pdf sayfa 1 etiket 1"},
        {"plain code", {{Symbology::code128, "JJD0001234567", 6}}, "Yazdırıldı (Sanal PDF)", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Case c;
        if (r.codes.empty()) {
            const std::vector<std::string> carriers = velmaris::test::corpus_files("carrier-labels");
            const auto dhl = std::find_if(carriers.begin(), carriers.end(), [](const std::string& f) {
                return f.find("dhl__dhl_privat.pdf") != std::string::npos;
            });
            // Without the sample label the row is skipped silently, so a passing test does not
            // prove that this case ran.
            if (dhl == carriers.end())
                continue;  // corpus not at hand
            // The constructor has already written a file under this name, and without
            // overwrite_existing the copy would throw.
            fs::copy_file(*dhl, c.src, fs::copy_options::overwrite_existing);
        } else {
            velmaris::test::write_fixture_pdf(c.src, {test::code_label_page(r.codes)});
        }
        // One frame in place of the Case's two, so the page gives a single label and the log lines
        // name "etiket 1".
        c.request.job_template->rectangles = {RelativeRect{}};
        // The row's name decides this setting: renaming a row so that it gains or loses "deleted"
        // changes what it tests.
        c.request.settings.delete_after_print = std::string(r.name).find("deleted") != std::string::npos;
        ASSERT_TRUE(clear_logs());
        const JobOutcome out = c.run();
        EXPECT_EQ(out.result, JobOutcome::Result::Done);
        EXPECT_EQ(shown(out), r.row_status);
        // A warned label still makes a completed row, not a failed one.
        ASSERT_TRUE(out.row_status);
        EXPECT_EQ(state_of(*out.row_status), JobState::Done);
        EXPECT_EQ(out.barcode_warning, std::string(r.row_status).find(" - Barkod Uyarısı") != std::string::npos);
        // An empty log line in the table means that the guard has to stay silent, so any mention
        // of "Barkod" in the log fails the row.
        if (*r.log_line)
            EXPECT_TRUE(log_has(r.log_line)) << read_file_bytes(get_log_file_path());
        else
            EXPECT_FALSE(log_has("Barkod")) << read_file_bytes(get_log_file_path());
    }
}

// A frame that cuts through a code, on whichever page: the label gets a piece of it, the job
// a barcode warning.
TEST(LabelJob, FrameThatCutsACodeEndsWithABarcodeWarning)
{
    struct Row {
        const char* name;
        // With the code at about 24 to 114 pt, a width of 0.6 reaches 192 pt and holds it whole,
        // while 0.22 ends at 70.4 pt, in its middle. The frame that starts at 0.22 runs from 70.4
        // to 230.4 pt and cuts the same code from the other side.
        RelativeRect frame;
        int code_page;  // the page holding the code, after pages of labels without one
        const char* row_status;
        const char* log_line;  // "": no line about a cut code
    };
    // The code starts 24 pt from the left of the 320 pt wide page and is about 90 pt wide.
    const Row rows[] = {
        {"frame holds the code whole", {0.0, 0.0, 0.6, 1.0}, 1, "Yazdırıldı (Sanal PDF)", ""},
        {"frame ends in the middle of the code", {0.0, 0.0, 0.22, 1.0}, 1, "Yazdırıldı (Sanal PDF) - Barkod Uyarısı",
         "[ERROR] - Çerçeve bir barkodu kesiyor (a.pdf, sayfa 1, çerçeve 1): Code 128 'JJD0001234567'"},
        {"second frame cuts it", {0.22, 0.0, 0.5, 1.0}, 1, "Yazdırıldı (Sanal PDF) - Barkod Uyarısı",
         "[ERROR] - Çerçeve bir barkodu kesiyor (a.pdf, sayfa 1, çerçeve 2): Code 128 'JJD0001234567'"},
        {"cut on page 2 only", {0.0, 0.0, 0.22, 1.0}, 2, "Yazdırıldı (Sanal PDF) - Barkod Uyarısı",
         "[ERROR] - Çerçeve bir barkodu kesiyor (a.pdf, sayfa 2, çerçeve 1): Code 128 'JJD0001234567'"},
        {"held whole on page 3", {0.0, 0.0, 0.6, 1.0}, 3, "Yazdırıldı (Sanal PDF)", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Case c;
        // Fills the pages before the code with labels that have none: none for code_page 1, two
        // for code_page 3. This shows that the check does not stop at the first page.
        std::vector<test::FixturePage> pages(static_cast<std::size_t>(r.code_page - 1), test::code_label_page({}));
        pages.push_back(test::code_label_page({{Symbology::code128, "JJD0001234567", 5}}));
        velmaris::test::write_fixture_pdf(c.src, pages);
        c.request.job_template->rectangles = {r.frame};
        // The word "second" in the row's name adds a whole-page frame ahead of the row's own. That
        // first frame holds the code complete, yet the warning must still come, because the label
        // from the second frame carries only a piece.
        if (std::string(r.name).find("second") != std::string::npos)
            c.request.job_template->rectangles = {RelativeRect{0.0, 0.0, 1.0, 1.0}, r.frame};
        ASSERT_TRUE(clear_logs());
        const JobOutcome out = c.run();
        EXPECT_EQ(out.result, JobOutcome::Result::Done);
        EXPECT_EQ(shown(out), r.row_status);
        EXPECT_EQ(out.barcode_warning, *r.log_line != '\0');
        // A warning is told as a failure is: the status line and a box name the file and the code.
        EXPECT_EQ(out.box.has_value(), *r.log_line != '\0');
        // The EXPECT above does not end the test when the box is missing, so the box is checked
        // again here before it is read.
        if (*r.log_line && out.box) {
            // Drops the level from the expected log line, leaving the message that starts with
            // "Çerçeve". The status line, the box and its list reason must all carry exactly these
            // words, so the user can find the same message in the log.
            const std::string line = std::string(r.log_line).substr(std::string("[ERROR] - ").size());
            ASSERT_TRUE(out.status_line);
            EXPECT_EQ(status_line_text(*out.status_line).toStdString(), line);
            const BoxText shown_box = box_text(*out.box);
            EXPECT_EQ(shown_box.title.toStdString(), "Barkod Uyarısı");
            EXPECT_TRUE(shown_box.warning);
            EXPECT_EQ(out.box->kind, JobBox::Kind::BarcodeWarning);
            EXPECT_EQ(shown_box.text.toStdString(), "Bir etiketin barkodu yazdırıldığı gibi okunmayabilir:\n" + line);
            EXPECT_EQ(shown_box.list_reason.toStdString(), line);
        }
        if (*r.log_line)
            EXPECT_TRUE(log_has(r.log_line)) << read_file_bytes(get_log_file_path());
        else
            EXPECT_FALSE(log_has("Çerçeve bir barkodu kesiyor")) << read_file_bytes(get_log_file_path());
    }
}

// Two carriers' PDFs in one folder: an A4 page with its label on the top half and a 4x6 in
// label. Each job takes the template whose rule fits its first page, names it in its log
// line and its outcome, and cuts that template's labels; a PDF no rule fits keeps the
// active template.
TEST(LabelJob, TemplateChosenByTheFirstPage)
{
    const std::string in = velmaris::test::make_temp_dir("in");
    const std::string out = velmaris::test::make_temp_dir("out");
    // Adds a line of text near the bottom left corner for the text rules to find. The text goes
    // into a PDF string as it is, so it must not hold backslashes or unpaired brackets.
    const auto page = [](double w, double h, const std::string& text) {
        velmaris::test::FixturePage p = velmaris::test::half_black_page(w, h);
        p.content += " BT /F1 12 Tf 20 20 Td (" + text + ") Tj ET";
        return p;
    };
    // The second page carries no text. Both pages must still be cut with the template chosen from
    // the first, which the expected count of two labels shows.
    velmaris::test::write_fixture_pdf(in + "/dhl.pdf", {page(595.276, 841.89, "DHL Paket"), page(595.276, 841.89, "")});
    velmaris::test::write_fixture_pdf(in + "/ups.pdf", {page(288, 432, "UPS Ground")});
    // Has the words of the A4 rule but not its size, so only the rule without a size can fit it.
    velmaris::test::write_fixture_pdf(in + "/diger.pdf", {page(400, 400, "DHL Paket")});

    auto table = std::make_shared<TemplatesTable>();
    TemplateRecord general;
    general.rectangles = {RelativeRect{0.0, 0.0, 0.5, 0.5}};
    table->put("Genel", general);
    TemplateRecord a4_top;
    a4_top.rectangles = {RelativeRect{0.0, 0.0, 1.0, 0.5}};
    // The rule differs from the page on purpose: 595 x 842 against 595.276 x 841.89, and small
    // letters against "DHL Paket". It must fit all the same, so sizes are compared with some
    // tolerance and text without regard to case.
    a4_top.match = TemplateMatch{595.0, 842.0, "dhl paket"};
    table->put("DHL A4", a4_top);
    TemplateRecord label_4x6;
    label_4x6.rectangles = {RelativeRect{0.0, 0.0, 1.0, 1.0}};
    label_4x6.match = TemplateMatch{432.0, 288.0, std::nullopt};  // stored turned
    table->put("4x6", label_4x6);
    TemplateRecord any_dhl;
    any_dhl.rectangles = {RelativeRect{0.0, 0.0, 0.25, 0.25}};
    // No size, only a word, so this rule fits dhl.pdf as well as diger.pdf. That makes dhl.pdf the
    // file with two matching templates, of which "DHL A4" has to win.
    any_dhl.match = TemplateMatch{std::nullopt, std::nullopt, "DHL"};
    table->put("Her DHL", any_dhl);

    struct Row {
        const char* file;
        const char* chosen;
        std::size_t pages;
        // The page size times the chosen frame: half the height of the A4 page for dhl.pdf, the
        // full page for ups.pdf, and a quarter of 400 pt, which is 100, each way for diger.pdf. A
        // wrong template would show up here as a wrong label size.
        double page_w, page_h;  // of each label, points
        bool several;
    };
    const Row rows[] = {
        {"dhl.pdf", "DHL A4", 2, 595.276, 841.89 / 2, true},
        {"ups.pdf", "4x6", 1, 288, 432, false},
        {"diger.pdf", "Her DHL", 1, 100, 100, false},
    };
    // One job object serves all the requests, here and after the loop, so a template chosen for
    // one file must not carry over to the next.
    LabelJob job(std::make_shared<PDFProcessor>(600),
                 std::make_shared<PrinterManager>(std::make_shared<test::RecordingPrintSystem>()));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        ASSERT_TRUE(clear_logs());
        JobRequest request;
        request.file_path = in + "/" + row.file;
        request.settings.active_template = "Genel";
        request.settings.output_folder = out;
        // The active template's record is what the job falls back on; the table in the next line
        // is what lets a rule replace it.
        request.job_template = general;
        request.templates = table;
        const JobOutcome outcome = job.run(request);
        ASSERT_EQ(outcome.result, JobOutcome::Result::Done) << outcome.error_text;
        EXPECT_EQ(outcome.template_name, row.chosen);
        EXPECT_TRUE(log_has("Dosya: '" + std::string(row.file) + "' | Şablon: '" + row.chosen + "'"));
        // The message about several matches must appear for dhl.pdf and be absent for the other
        // files, so its presence is compared with the row's flag.
        EXPECT_EQ(log_has("[INFO] - Birden fazla şablon eşleşti (dhl.pdf): 'DHL A4' kullanılıyor; ayrıca eşleşen: "
                          "'Her DHL'"),
                  row.several);
        const auto labels = velmaris::test::inspect_image_pages(outcome.output_path);
        ASSERT_EQ(labels.size(), row.pages);
        for (const auto& label : labels) {
            EXPECT_NEAR(label.mediabox_w, row.page_w, 0.5);
            EXPECT_NEAR(label.mediabox_h, row.page_h, 0.5);
        }
    }

    // No rule fits: the active template, as without rules.
    velmaris::test::write_fixture_pdf(in + "/fedex.pdf", {page(300, 300, "FedEx")});
    // The page is 300 x 300 pt and says "FedEx", so it fits neither a size nor a text rule.
    JobRequest request;
    request.file_path = in + "/fedex.pdf";
    request.settings.active_template = "Genel";
    request.settings.output_folder = out;
    request.job_template = general;
    request.templates = table;
    const JobOutcome outcome = job.run(request);
    ASSERT_EQ(outcome.result, JobOutcome::Result::Done) << outcome.error_text;
    EXPECT_EQ(outcome.template_name, "Genel");
    const auto labels = velmaris::test::inspect_image_pages(outcome.output_path);
    ASSERT_EQ(labels.size(), 1u);
    // Half of the 300 pt page width, from the 0.5 wide frame of "Genel"; it shows that the active
    // template was really used for the cut and not just named.
    EXPECT_NEAR(labels[0].mediabox_w, 150, 0.5);
}
