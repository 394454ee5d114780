#pragma once

// Ledger of processed files: which version of which source file a job completed, and what it
// produced. It keeps a rescan or a restart from processing (and printing) a file again, and
// keeps the program's own output PDFs from coming back as inputs.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_store/data_files.h"  // LEDGER_FILE_NAME, ledger_file_path
#include "core_store/stored_files.h"
#include "core_types/file_version.h"

namespace velmaris {

// Size and modification time of the regular file at the path; nullopt when there is none.
// Never throws.
std::optional<FileVersion> stat_file_version(const std::string& path);

// Size, time and content hash, read whole. nullopt when the file cannot be read, or when it
// changed while it was read (still being written). Never throws.
std::optional<FileVersion> identify_file_version(const std::string& path);

// One completed job.
struct LedgerEntry {
    std::string source;      // the source file's full path
    FileVersion version;     // the version the job read
    std::string output_pdf;  // the PDF written, for the virtual PDF target; else empty
    std::string printer;     // the printer id, for a printer target; else empty
    std::string status;      // the row status the job ended with, as the row showed it
    // A label's code may not scan as printed. Written as its own member when set; a ledger
    // from before it tells it only by its status text, which is read for it there.
    bool barcode_warning = false;
    std::int64_t completed = 0;  // seconds since 1970-01-01 UTC
    // Last time the entry was used: completed, or its file found again by a scan. Entries
    // age out from this time, so files left lying in the watch folder keep their entries.
    std::int64_t seen = 0;

    bool operator==(const LedgerEntry&) const = default;
};

struct LedgerReadResult {
    std::vector<LedgerEntry> entries;  // empty unless status is Ok
    ReadStatus status = ReadStatus::Missing;
    std::string error;
    std::size_t skipped_entries = 0;  // entries left out for a missing or mistyped member
};

// Never throws. Unreadable: not JSON (see ReadStatus), no "entries" array, or a format version
// other than 1.
LedgerReadResult read_ledger_file(const std::string& path);

// The file's text: the layout of the other stored files, with one entry per line.
std::string ledger_to_json_text(const std::vector<LedgerEntry>& entries, const char* line_break = nullptr);

// Atomic like write_settings_file; throws std::runtime_error on failure.
void write_ledger_file(const std::string& path, const std::vector<LedgerEntry>& entries);

// The ledger in memory, backed by its file. Paths are compared as given (callers pass
// normalised full paths), without regard to letter case on Windows. One thread only.
class ProcessedLedger {
public:
    static constexpr std::size_t MAX_ENTRIES = 10000;
    static constexpr std::int64_t MAX_AGE_SECONDS = 30LL * 24 * 3600;
    // A found-again entry's `seen` is moved forward at most this often, so a rescan of
    // files already refreshed today writes nothing.
    static constexpr std::int64_t SEEN_REFRESH_SECONDS = 24 * 3600;

    struct OpenReport {
        ReadStatus status = ReadStatus::Missing;
        std::string error;        // why the file was unreadable
        std::string kept_copy;    // where the unreadable file was copied; empty when no copy was made
        std::string write_error;  // replacing it by an empty ledger failed (the ledger stays in memory)
    };

    static std::int64_t now_seconds();

    // Reads the file. An unreadable ledger is copied aside and replaced by an empty one; a
    // ledger that cannot be read or written still works for this session, in memory.
    OpenReport open(const std::string& path, std::int64_t now);

    // The entry that completed the version of the file now at `path`: same size and time, and
    // the same content (hashed once per version and session; an entry of this session without
    // a hash, by size and time alone). Moves its `seen` forward.
    // nullptr when there is none; the caller then processes the file as new.
    const LedgerEntry* find_completed(const std::string& path, std::int64_t now);

    // Whether the path is a PDF this program wrote (an entry's output_pdf). Moves that
    // entry's `seen` forward, so an output lying in the watch folder is never forgotten.
    bool is_output(const std::string& path, std::int64_t now);

    // Records a completed job. An entry of the same source and output is replaced; old
    // entries age out (MAX_AGE_SECONDS after `seen`, the least recently seen beyond
    // MAX_ENTRIES). An entry whose version has a size and time but no hash (the job could not
    // hash the file) is found by those alone in this session, and kept for its output after.
    void record(LedgerEntry entry, std::int64_t now);

    // Writes the file when something changed since it was read or last written. Returns
    // the error description, empty on success or when nothing had to be written.
    std::string save_if_changed();
    bool changed() const { return m_changed; }

    const std::vector<LedgerEntry>& entries() const { return m_entries; }
    const std::string& path() const { return m_path; }

private:
    void age_out(std::int64_t now);
    void rebuild_index();
    void touch(std::size_t index, std::int64_t now);

    std::string m_path;
    std::vector<LedgerEntry> m_entries;
    // Per entry: its hash was compared with the file in this session, at this size and time;
    // or, for an entry recorded in this session without a hash, its size and time suffice.
    static constexpr char VERIFIED_BY_HASH = 1;
    static constexpr char VERIFIED_BY_STAT = 2;
    std::vector<char> m_verified;
    std::unordered_map<std::string, std::vector<std::size_t>> m_by_source;
    std::unordered_map<std::string, std::size_t> m_by_output;
    bool m_changed = false;
};

}  // namespace velmaris
