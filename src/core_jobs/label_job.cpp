#include "core_jobs/label_job.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <stdexcept>
#include <system_error>

#include "core_jobs/job_status.h"
#include "core_jobs/job_text.h"
#include "core_jobs/station_claim.h"
#include "core_logger/logger.h"
#include "core_pdf/output_name.h"
#include "core_pdf/device_labels.h"
#include "core_pdf/page_facts.h"
#include "core_pdf/pdf_error.h"
#include "core_pdf/pdf_processor.h"
#include "core_printer/printer_list.h"
#include "core_printer/printer_manager.h"
#include "core_store/processed_ledger.h"  // stat_file_version, identify_file_version
#include "core_store/template_match.h"
#include "core_types/system_reason.h"
#include "core_types/utf8_path.h"
#include "core_watchdog/file_probe.h"
#include "device_print.h"
#include "frame_cut_check.h"

namespace velmaris {

namespace {

// Stored integers are used as stored; only values that would overflow the arithmetic
// further down are pinned.
int to_int(std::int64_t value) { return static_cast<int>(std::clamp<std::int64_t>(value, -1000000, 1000000)); }

bool path_exists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(path_from_utf8(path), ec);
}

// Anything at all under the name, a dangling link too.
bool path_taken(const std::string& path)
{
    std::error_code ec;
    const auto type = std::filesystem::symlink_status(path_from_utf8(path), ec).type();
    return type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none;
}

std::string system_text(const std::error_code& ec)
{
    return QString::fromLocal8Bit(ec.message().c_str()).toStdString();
}

// The operator's words for a failed deletion where the system's error has them.
std::string removal_reason(const std::error_code& ec)
{
    const std::error_condition condition = ec.default_error_condition();
    if (condition.category() == std::generic_category())
        if (const char* reason = errno_reason(condition.value()))
            return reason;
    return system_text(ec);
}

// The legibility guard's lines for the labels of a job (page-major, `per_page` a page);
// true when a label kept a code unreadable. `errors_only`: the labels are not what is sent
// (a printer gets them drawn again at its resolution, guarded there), so a form changed for
// them is not worth a line; a code unreadable already on the page is.
bool log_barcode_guard(const LabelSet& labels, std::size_t per_page, const std::string& file_name,
                       bool errors_only, std::vector<std::string>& warnings)
{
    bool warning = false;
    for (std::size_t i = 0; i < labels.size() && per_page > 0; ++i) {
        const auto line = guard_log_line(labels.guard_outcome(i), file_name, static_cast<int>(i / per_page) + 1,
                                         static_cast<int>(i % per_page) + 1);
        if (!line || (errors_only && !line->error))
            continue;
        if (line->error) {
            log_error(line->text);
            warnings.push_back(line->text);
        } else
            log_info(line->text);
        warning = warning || line->error;
    }
    return warning;
}

JobOutcome rejected(const std::string& file_name, JobStatus::Kind why, const std::string& message)
{
    log_error("İşlem Başarısız (" + file_name + "): " + message);
    JobOutcome out;
    out.result = JobOutcome::Result::TemplateRejected;
    out.row_status = JobStatus{why};
    out.box = JobBox{JobBox::Kind::TemplateRejected, file_name, message};
    return out;
}

JobOutcome stopped()
{
    JobOutcome out;
    out.result = JobOutcome::Result::Stopped;
    return out;
}

// The file's size and time now; nothing when there is no file.
std::optional<FileVersion> identity_of(const std::string& path) { return stat_file_version(path); }

// How long ago the file was last changed; a very large age when it cannot be told.
std::chrono::milliseconds age_of(const std::string& path)
{
    std::error_code ec;
    const auto stamp = std::filesystem::last_write_time(path_from_utf8(path), ec);
    if (ec)
        return std::chrono::hours(24);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::filesystem::file_time_type::clock::now() - stamp);
}

// Waits until the file has not been changed for `quiet` and nobody holds it open for
// writing (at most ten minutes); false when the job is asked to stop meanwhile.
template <class StopFn>
bool wait_until_left_alone(const std::string& path, std::chrono::milliseconds quiet, const StopFn& stop_wanted)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    for (;;) {
        if (stop_wanted())
            return false;
        if ((age_of(path) >= quiet && !probe_file(path).in_use) || std::chrono::steady_clock::now() > give_up)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

constexpr const char* JOB_ACCESS_DENIED = "Dosyaya erişim izni yok: ";

constexpr std::chrono::milliseconds changed_quiet{2000};   // after a change under the job
constexpr std::chrono::milliseconds unreadable_quiet{5000}; // after a failed read of a fresh file
constexpr std::chrono::milliseconds fresh_file{10000};      // "changed a moment ago"

// The version read, told after the read where it could not be told before it (the file could
// not be hashed then): hashed now, else by its size and time alone, while it is still the
// file that was read.
std::optional<FileVersion> version_after_read(const std::string& path, const std::optional<FileVersion>& read)
{
    std::optional<FileVersion> version = identify_file_version(path);
    if (!version)
        version = stat_file_version(path);
    if (!version || identity_of(path) != read)
        return std::nullopt;
    return version;
}

JobOutcome run_again(bool changed, std::chrono::milliseconds quiet)
{
    JobOutcome out;
    out.result = JobOutcome::Result::RunAgain;
    out.row_status = JobStatus{JobStatus::Kind::Waiting};
    out.changed_under_job = changed;
    out.run_again_after_ms = static_cast<int>(quiet.count());
    return out;
}

// The file is not the one that was read: the result is dropped and the file run again.
JobOutcome changed_under_job(const JobRequest& request, const std::string& file_name)
{
    if (request.reruns >= MAX_JOB_RERUNS)
        throw std::runtime_error("PDF dosyası işlenirken tekrar tekrar değişti: " + request.file_path);
    log_warning("Dosya işlenirken değişti, yeni hali tamamlanınca yeniden işlenecek: " + file_name);
    return run_again(true, changed_quiet);
}

// The operator's choice for the file; else the template whose rule fits the PDF's first page
// (read once, text only when a rule asks for it), else the active one. A first page that cannot be read leaves the active template; the
// extraction then reports the file's fault.
struct ChosenTemplate {
    std::string name;
    std::optional<TemplateRecord> record;
};

ChosenTemplate choose_for(const JobRequest& request, const std::string& file_name)
{
    if (!request.chosen_template.empty()) {
        const TemplateRecord* record = request.templates ? request.templates->find(request.chosen_template) : nullptr;
        return {request.chosen_template, record ? std::optional<TemplateRecord>(*record) : std::nullopt};
    }
    ChosenTemplate chosen{request.settings.active_template, request.job_template};
    if (!request.templates || !any_usable_match(*request.templates))
        return chosen;
    std::optional<PageFacts> page;
    try {
        page = read_first_page_facts(request.file_path, any_text_match(*request.templates));
    } catch (const std::exception&) {
    }
    const TemplateChoice choice = choose_template(*request.templates, chosen.name, page);
    if (!choice.matched)
        return chosen;
    if (!choice.others.empty()) {
        std::string others;
        for (const std::string& name : choice.others)
            others += (others.empty() ? "'" : ", '") + name + "'";
        log_info("Birden fazla şablon eşleşti (" + file_name + "): '" + choice.name + "' kullanılıyor; ayrıca eşleşen: " +
                 others);
    }
    return {choice.name, *request.templates->find(choice.name)};
}

}  // namespace

LabelJob::LabelJob(std::shared_ptr<const PDFProcessor> processor, std::shared_ptr<PrinterManager> printer)
    : m_processor(std::move(processor)), m_printer(std::move(printer))
{
}

JobOutcome LabelJob::run(const JobRequest& request, const JobHooks& hooks) const
{
    const std::string file_name = file_name_of(request.file_path);
    const ChosenTemplate chosen = choose_for(request, file_name);
    JobOutcome out = run_with(request, hooks, chosen.name, chosen.record);
    out.template_name = chosen.name;
    return out;
}

JobOutcome LabelJob::run_with(const JobRequest& request, const JobHooks& hooks, const std::string& template_name,
                              const std::optional<TemplateRecord>& job_template) const
{
    const std::string& file_path = request.file_path;
    const std::string file_name = file_name_of(file_path);
    const SettingsRecord& job = request.settings;
    const std::string& selected_printer = job.selected_printer;
    const auto stop_wanted = [&] { return hooks.stop_requested && hooks.stop_requested(); };

    // Claimed before anything else: on a folder shared by several stations, one alone runs it.
    StationClaim claim(station_name(), file_path, stat_file_version(file_path).value_or(FileVersion{}));
    StationClaim::Outcome claimed = claim.take();
    // Gone after another station held it: that station printed and deleted it. A file gone
    // before anyone claimed it gets the job's own message.
    if (claimed == StationClaim::Outcome::Gone && !request.second_try)
        claimed = StationClaim::Outcome::Ours;
    switch (claimed) {
    case StationClaim::Outcome::Ours:
        break;
    case StationClaim::Outcome::Working:
        // Looked at again later: a station that died leaves its claim to be taken over.
        if (!request.second_try)
            log_info("Başka istasyon işliyor, atlanıyor: " + file_name + " (" + claim.holder() + ")");
        return run_again(false, std::chrono::seconds(CLAIM_TIMEOUT_SECONDS / 2));
    case StationClaim::Outcome::Done:
    case StationClaim::Outcome::Gone: {
        const std::string holder = claimed == StationClaim::Outcome::Done ? claim.holder() : std::string("?");
        log_info("Başka istasyon işledi, atlanıyor: " + file_name + " (" + holder + ")");
        JobOutcome other;
        other.result = JobOutcome::Result::Failed;
        other.row_status = JobStatus{JobStatus::Kind::DoneElsewhere, "", holder};
        return other;
    }
    }

    log_info("Yazdırma Başlatıldı - Dosya: '" + file_name + "' | Şablon: '" + template_name + "' | Hedef: '" +
             selected_printer + "'");

    if (template_name.empty())
        return rejected(file_name, JobStatus::Kind::NoTemplate,
                        "Varsayılan şablon seçilmemiş! Lütfen ⚙️ Ayarlar menüsünden bir şablon seçin.");
    if (!job_template)
        return rejected(file_name, JobStatus::Kind::UnknownTemplate,
                        "'" + template_name + "' şablonu bulunamadı! Lütfen Şablon Yöneticisini kontrol edin.");
    const RelativeRectList& rects = job_template->rectangles;
    if (rects.empty())
        return rejected(file_name, JobStatus::Kind::NoFrames, "'" + template_name + "' şablonunda kırpma çerçevesi tanımlanmamış!");

    if (hooks.processing)
        hooks.processing();

    JobOutcome out;
    std::string logged_error;  // the failure as the log line gives it
    try {
        // Refused by its permissions (or, on Windows, locked by another program): said so, not
        // called damaged. The watcher brings it again once its permissions change.
        if (probe_file(file_path).access_denied)
            throw std::runtime_error(std::string(JOB_ACCESS_DENIED) + file_path);
        // A rectangle read with a default in place of a value that is not a number would cut
        // the wrong area (the whole page) without a word.
        if (const auto& problems = job_template->rectangle_problems; !problems.empty()) {
            std::string list;
            for (const std::string& p : problems)
                list += (list.empty() ? "" : "; ") + p;
            throw std::runtime_error("'" + template_name + "' şablonunda okunamayan çerçeve var: " + list +
                                     ". Lütfen Şablon Yöneticisinde kontrol edip yeniden kaydedin.");
        }
        ExtractionControl control;
        control.page_done = [&](int page, int total) {
            claim.keep_alive();
            if (hooks.page_done)
                hooks.page_done(page, total);
        };
        control.stop_requested = hooks.stop_requested;
        FrameCutCheck frame_cuts(rects);
        frame_cuts.watch(control);
        // Labels stay compact (encoded) until written or printed: a long batch would
        // otherwise hold every full-resolution raster at once.
        const auto extract = [&] {
            return m_processor->extract_labels(file_path, rects, to_int(job.threshold_val), job.sharpen,
                                               job.enable_threshold, &control);
        };
        // A file that changed under an earlier run, or that could not be read while it was
        // being written, is read once it has been left alone.
        if (request.reruns > 0 && !wait_until_left_alone(file_path, changed_quiet, stop_wanted))
            return stopped();
        if (request.second_try && !wait_until_left_alone(file_path, unreadable_quiet, stop_wanted))
            return stopped();
        const std::optional<FileVersion> read = identity_of(file_path);
        // The version this job makes its labels from: taken once any wait is over, so it is
        // the one read, not one from before a change the job waited out.
        out.source_version = identify_file_version(file_path);
        LabelSet images;
        try {
            images = extract();
        } catch (const ExtractionStopped&) {
            throw;
        } catch (const PdfError& e) {
            // A writer that closes the file between pieces makes it look complete too early:
            // a file changed a moment ago that could not be read, or not whole, gets one more
            // try once it has been left alone. An empty file has been waited for already (it
            // stayed empty): no second try.
            const bool cut_short = e.kind() == PdfErrorKind::unreadable || e.kind() == PdfErrorKind::damaged;
            if (!cut_short || stop_wanted() || request.second_try || age_of(file_path) >= fresh_file)
                throw;
            log_warning("PDF dosyası okunamadı, dosya yeni değiştiği için tamamlanınca yeniden denenecek: " +
                        file_name + " (" + e.what() + ")");
            return run_again(false, unreadable_quiet);
        }
        if (stop_wanted())
            return stopped();
        // A print job draws its labels again at the printer's pixels: the file is opened for
        // that before it is checked to be the version that was read.
        const bool to_printer = !writes_label_pdf(selected_printer);
        std::unique_ptr<DeviceLabelRenderer> device;
        if (to_printer)
            device = std::make_unique<DeviceLabelRenderer>(file_path, rects, to_int(job.threshold_val), job.sharpen,
                                                           job.enable_threshold, m_processor->dpi);
        // Never a result made of two versions of the file.
        if (identity_of(file_path) != read)
            return changed_under_job(request, file_name);
        // The ledger must know what was done, or the next report of the same file runs it again.
        if (!out.source_version)
            out.source_version = version_after_read(file_path, read);
        if (images.empty())
            throw std::runtime_error("Kırpılacak etiket görseli oluşturulamadı.");
        // The lines naming each code that may not scan, for the operator's box.
        std::vector<std::string> warnings;
        const bool guard_warning = log_barcode_guard(images, rects.size(), file_name, to_printer, warnings);
        // A code the frame cuts through leaves the label only a piece of it, which the guard
        // cannot see: the crop has no whole code to compare with.
        bool barcode_warning = frame_cuts.log(file_name, &warnings) || guard_warning;

        // A station that lost the share (or was stalled) past the claim's time limit may have
        // lost the file to another one: it prints nothing, and looks again later.
        if (!claim.still_ours()) {
            log_warning("Dosyanın talebi başka istasyona geçti, çıktı yapılmadı: " + file_name);
            return run_again(false, std::chrono::seconds(CLAIM_TIMEOUT_SECONDS / 2));
        }
        // From here on the job is not interrupted: a PDF is written whole, a print job sent whole.
        JobStatus status{JobStatus::Kind::Printed};
        if (!to_printer) {
            const std::string& output_folder = job.output_folder;
            if (output_folder.empty() || !path_exists(output_folder))
                throw std::runtime_error("Geçerli bir Sanal PDF Çıktı Klasörü belirtilmemiş! (⚙️ Ayarlar'dan seçin)");
            // An output that is there (another file of the same name, yesterday's) is never
            // replaced: the first free numbered name is taken.
            const std::string wanted_path =
                join_native(output_folder, "CROPPED_" + base_name_without_extension(file_name) + ".pdf");
            std::string out_pdf_path = wanted_path;
            for (int n = 2; n <= max_output_number && path_taken(out_pdf_path); ++n)
                out_pdf_path = numbered_output_path(wanted_path, n);
            if (hooks.output_starting && !hooks.output_starting(out_pdf_path))
                return stopped();
            const std::string written = m_processor->save_labels_to_new_pdf(images, wanted_path, job.pdf_quality.value());
            if (written != out_pdf_path && hooks.output_starting) {
                out_pdf_path = written;  // taken by another writer meanwhile
                hooks.output_starting(out_pdf_path);
            }
            out.output_path = out_pdf_path;
            out.status_line = JobStatusLine{JobStatusLine::Kind::PdfSaved, file_name, out_pdf_path};
            log_info("BAŞARILI: '" + file_name + "' -> Sanal PDF Oluşturuldu: " + out_pdf_path);
        } else {
            if (hooks.output_starting && !hooks.output_starting(std::string()))
                return stopped();
            DevicePrintJob print;
            print.printer_name = selected_printer;
            print.title = "Velmaris - " + file_name;
            print.scaling = job.print_scaling.value();
            print.orientation = job.print_orientation.value();
            print.margin_mm = to_int(job.margin_mm);
            print.file_name = file_name;
            print.per_page = rects.size();
            if (print_for_device(*m_printer, *device, images, print))
                barcode_warning = true;
            out.printer = selected_printer;
            status.printer = selected_printer;
            out.status_line = JobStatusLine{JobStatusLine::Kind::SentToPrinter, file_name, "", selected_printer};
            log_info("BAŞARILI: '" + file_name + "' -> Yazıcıya Gönderildi (" + selected_printer + ")");
        }
        images = LabelSet{};
        // Closed before the source is deleted: Windows does not delete a file held open.
        device.reset();
        if (barcode_warning) {
            status.barcode_warning = true;
            out.barcode_warning = true;
            // Told as a failure is: the status line and a box name the file and the code.
            out.status_line = JobStatusLine{JobStatusLine::Kind::BarcodeWarning, file_name, "", "",
                                            warnings.empty() ? std::string() : warnings.front()};
            out.box = JobBox{JobBox::Kind::BarcodeWarning, file_name, "", warnings};
        }

        if (job.delete_after_print) {
            // A new version that came in meanwhile is not the file that was printed.
            if (identity_of(file_path) != read && identity_of(file_path)) {
                JobOutcome again = changed_under_job(request, file_name);
                again.output_path = out.output_path;
                return again;
            }
            std::error_code ec;
            const std::filesystem::path source = path_from_utf8(file_path);
            if (std::filesystem::exists(source, ec))
                std::filesystem::remove(source, ec);
            if (ec) {
                // Printed all the same, but the operator must know the source is still there
                // (another program may hold it): the row, the status line and its tip say so.
                const std::string reason = removal_reason(ec);
                log_error("Orijinal dosya silinirken hata (" + file_name + "): " + reason +
                          (reason == system_text(ec) ? std::string() : " (" + system_text(ec) + ")"));
                status.source_kept = true;
                out.error_text = "Orijinal dosya silinemedi: " + reason;
                if (!barcode_warning)
                    out.status_line = JobStatusLine{JobStatusLine::Kind::SourceKept, file_name, "", "", reason};
            } else {
                status.source_deleted = true;
                out.source_deleted = true;
                log_info("Orijinal Dosya Silindi: " + file_path);
            }
        }
        claim.finish(out.source_deleted);
        out.result = JobOutcome::Result::Done;
        out.row_status = status;
        return out;
    } catch (const ExtractionStopped&) {
        return stopped();
    } catch (const std::exception& e) {
        // Rows and boxes get the Turkish reason; MuPDF's or the system's own words go only
        // into the log line.
        out.error_text = reason_of(e);
        logged_error = e.what();
    } catch (...) {
        out.error_text = "Bilinmeyen hata";
    }
    if (stop_wanted())
        return stopped();

    out.result = JobOutcome::Result::Failed;
    out.row_status = JobStatus{JobStatus::Kind::Failed, "", out.error_text};
    out.status_line = JobStatusLine{JobStatusLine::Kind::Failed, file_name, "", "", out.error_text};
    out.box = JobBox{JobBox::Kind::Failed, file_name, out.error_text};
    log_error("HATA (" + file_name + "): " + (logged_error.empty() ? out.error_text : logged_error));
    return out;
}

}  // namespace velmaris
