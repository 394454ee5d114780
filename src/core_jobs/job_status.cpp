/*
 * Maps a job status to its coarse state and to its record text. The two functions work separately
 * from the same facts, and neither reads the other's result, so a new kind needs a case in both.
 */
#include "core_jobs/job_status.h"

#include "core_jobs/job_text.h"

namespace velmaris {

namespace {
constexpr const char* STATUS_WAITING = "Bekliyor";
constexpr const char* STATUS_PROCESSING = "İşleniyor...";
constexpr const char* STATUS_NO_TEMPLATE = "Hata: Şablon Yok";
constexpr const char* STATUS_UNKNOWN_TEMPLATE = "Hata: Şablon Tanımsız";
constexpr const char* STATUS_NO_FRAMES = "Hata: Çerçeve Yok";
constexpr const char* STATUS_COMPLETED_MARK = "Yazdırıldı";
// The suffixes bring their own leading space, as they are appended directly.
constexpr const char* STATUS_DELETED_SUFFIX = " (Dosya Silindi)";
constexpr const char* STATUS_NOT_DELETED_SUFFIX = " (Dosya Silinemedi)";
// After the printed status of a job with a label whose code no form of it keeps.
constexpr const char* STATUS_BARCODE_WARNING_SUFFIX = " - Barkod Uyarısı";
}  // namespace

// Recorded counts as Done whatever its text says, even an error text. DoneElsewhere shares the
// Failed state, since this station produced nothing.
JobState state_of(const JobStatus& status)
{
    switch (status.kind) {
    case JobStatus::Kind::Waiting:
        return JobState::Waiting;
    case JobStatus::Kind::Processing:
        return JobState::Processing;
    case JobStatus::Kind::Printed:
    case JobStatus::Kind::Recorded:
        return JobState::Done;
    case JobStatus::Kind::NoTemplate:
    case JobStatus::Kind::UnknownTemplate:
    case JobStatus::Kind::NoFrames:
    case JobStatus::Kind::Failed:
    case JobStatus::Kind::DoneElsewhere:
        break;
    }
    return JobState::Failed;
}

std::string status_record_text(const JobStatus& status)
{
    switch (status.kind) {
    case JobStatus::Kind::Waiting:
        return STATUS_WAITING;
    case JobStatus::Kind::Processing:
        return STATUS_PROCESSING;
    case JobStatus::Kind::Printed: {
        // With no printer, a barcode warning and a deleted source this gives "Yazdırıldı (Sanal
        // PDF) - Barkod Uyarısı (Dosya Silindi)".
        std::string text = std::string(STATUS_COMPLETED_MARK) + " (" +
                           (status.printer.empty() ? std::string("Sanal PDF") : status.printer) + ")";
        if (status.barcode_warning)
            text += STATUS_BARCODE_WARNING_SUFFIX;
        if (status.source_deleted)
            text += STATUS_DELETED_SUFFIX;
        else if (status.source_kept)
            text += STATUS_NOT_DELETED_SUFFIX;
        return text;
    }
    case JobStatus::Kind::NoTemplate:
        return STATUS_NO_TEMPLATE;
    case JobStatus::Kind::UnknownTemplate:
        return STATUS_UNKNOWN_TEMPLATE;
    case JobStatus::Kind::NoFrames:
        return STATUS_NO_FRAMES;
    case JobStatus::Kind::Failed:
        // Cut by characters, so a Turkish letter is not split: "Dosyaya erişim izni yok: ..."
        // keeps "Dosyaya erişim izni ", which is 20 characters in 21 bytes.
        return "Hata: " + first_characters(status.reason, 20);
    case JobStatus::Kind::DoneElsewhere:
        return "Başka istasyon işledi: " + status.reason;
    case JobStatus::Kind::Recorded:
        // Returned unchanged, so a text read from a ledger can be recorded again as it was.
        return status.reason;
    }
    return {};
}

}  // namespace velmaris
