#pragma once

// A queue row's state, and the facts its status tells, from which its text is made (one
// table). The state and the facts decide what a row is (its colour, whether "clear completed"
// takes it); the text only shows it.

#include <string>

namespace velmaris {

enum class JobState {
    Waiting,     // for its turn, for its file to be complete, or for the operator
    Processing,  // its job runs
    Done,        // written or printed
    Failed,      // a template check or the job failed
};

// What a row's status says, as facts: what decides anything is read from these, and the
// text shown (which the ledger of processed files also keeps) is made from them by
// status_text alone.
struct JobStatus {
    enum class Kind {
        Waiting,
        Processing,
        Printed,          // the cropped-label PDF written (no printer), or sent to `printer`
        NoTemplate,       // no default template chosen
        UnknownTemplate,  // the chosen template is not in the table
        NoFrames,         // the template has no frames
        Failed,           // `reason`: the failure's text
        DoneElsewhere,    // another station completed the file; `reason`: that station ("?" unknown)
    };
    Kind kind = Kind::Waiting;
    std::string printer = {};
    std::string reason = {};
    bool barcode_warning = false;  // Printed: a label's code is kept by no form of it
    bool source_deleted = false;   // Printed: the source was deleted after its output
    bool source_kept = false;      // Printed: the source was to be deleted, and could not be

    bool operator==(const JobStatus&) const = default;
};

JobState state_of(const JobStatus& status);

// The row's text: "Bekliyor", "Yazdırıldı (Sanal PDF)", "Yazdırıldı ({printer})" with
// " - Barkod Uyarısı" and " (Dosya Silindi)" after it, "Hata: " and the first 20 characters of
// the failure, "Hata: Şablon Yok", ...
std::string status_text(const JobStatus& status);

}  // namespace velmaris
