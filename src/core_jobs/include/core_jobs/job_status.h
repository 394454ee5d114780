#pragma once

// A queue row's state, and the facts its status tells. The state and the facts decide what a
// row is (its colour, whether "clear completed" takes it); the window words them for the
// operator, and the ledger of processed files keeps them as the text of its record.

#include <string>

namespace velmaris {

enum class JobState {
    Waiting,     // for its turn, for its file to be complete, or for the operator
    Processing,  // its job runs
    Done,        // written or printed
    Failed,      // a template check or the job failed
};

// What a row's status says, as facts: what decides anything is read from these.
struct JobStatus {
    enum class Kind {
        Waiting,          // `reason`, when held back: why (the ledger cannot be written)
        Processing,
        Printed,          // the cropped-label PDF written (no printer), or sent to `printer`
        NoTemplate,       // no default template chosen
        UnknownTemplate,  // the chosen template is not in the table
        NoFrames,         // the template has no frames
        Failed,           // `reason`: the failure's text
        DoneElsewhere,    // another station completed the file; `reason`: that station ("?" unknown)
        Recorded,         // known by its text alone (a ledger's record of an earlier session): `reason`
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

// The status as the ledger of processed files records it (and the job's log lines name it):
// "Bekliyor", "Yazdırıldı (Sanal PDF)", "Yazdırıldı ({printer})" with " - Barkod Uyarısı" and
// " (Dosya Silindi)" after it, "Hata: " and the first 20 characters of the failure, "Hata:
// Şablon Yok", ... Stored ledgers are read by these texts, so they stay as they are; the
// queue's rows show the same words, made in the window's own table.
std::string status_record_text(const JobStatus& status);

}  // namespace velmaris
