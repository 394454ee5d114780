#pragma once

// Settings file and templates file: records, readers and writers shared by every window.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_types/relative_rect.h"
#include "core_types/settings_choices.h"

namespace velmaris {

// The 14 keys of settings.json, in file order, each holding its default until read.
struct SettingsRecord {
    std::string watch_folder;
    std::string output_folder;
    std::string selected_printer = "VIRTUAL_PDF";
    StoredChoice<PrintScaling> print_scaling = PrintScaling::Fit;
    StoredChoice<PrintOrientation> print_orientation = PrintOrientation::Auto;
    std::int64_t margin_mm = 0;
    StoredChoice<PdfQuality> pdf_quality = PdfQuality::Lossless;
    bool enable_threshold = true;
    std::int64_t threshold_val = 180;
    bool sharpen = true;
    StoredChoice<WorkMode> mode = WorkMode::Manual;
    bool delete_after_print = false;
    bool autostart = false;
    std::string active_template;

    bool operator==(const SettingsRecord&) const = default;
};

enum class ReadStatus {
    Ok,          // read and parsed
    Missing,     // no file at the path
    Unreadable,  // cannot be opened, not UTF-8 (or starts with a BOM), not JSON, not an object,
                 // larger or nested deeper than below
};

// The stored files are small and flat (the ledger's 10 000 entries take about 4 MB, a
// template nests 4 deep); past these a file is taken as unreadable before it is parsed, so a
// hostile or broken file costs neither the memory nor the stack of the reader.
constexpr std::int64_t MAX_STORED_FILE_BYTES = 16 * 1024 * 1024;
constexpr int MAX_STORED_NESTING = 64;

struct SettingsReadResult {
    SettingsRecord record;  // defaults unless status is Ok
    ReadStatus status = ReadStatus::Missing;
    std::string error;      // description when Unreadable
};

// Never throws. A value of another JSON type than the key's takes the key's default:
// strings must be JSON strings, booleans JSON true/false (not 0/1), integers JSON numbers
// holding a whole number in the int64 range (20 and 20.0 read as 20; 7.5, true, "7" do
// not); null counts as another type. Unknown keys are ignored. A choice's text the program
// does not know is kept as read (settings_choices.h).
SettingsReadResult read_settings_file(const std::string& path);

// The file's exact text (4-space layout, keys in order, no final line break).
// line_break defaults to the platform's ("\r\n" on Windows).
std::string settings_to_json_text(const SettingsRecord& record, const char* line_break = nullptr);

// Writes the whole file through a temporary file in the same folder that then replaces the
// target, so a failed write leaves the previous file intact. Throws std::runtime_error with
// the error description on failure.
void write_settings_file(const std::string& path, const SettingsRecord& record);

// Which PDFs a template is for (the record's optional "match" key). Each part is optional;
// a size needs both numbers.
struct TemplateMatch {
    std::optional<double> page_width_pt;   // first page, either orientation, within 2 mm
    std::optional<double> page_height_pt;
    std::optional<std::string> text;       // a text the first page contains

    bool operator==(const TemplateMatch&) const = default;
};

// One named template.
struct TemplateRecord {
    RelativeRectList rectangles;               // order of the output labels
    std::optional<std::int64_t> canvas_width;  // kept as read; absent when the file had none
    std::optional<std::int64_t> canvas_height;
    // Rectangle values the file held that are not numbers, one description each. They read
    // as the key's default, so the table keeps the record, but a job must not cut with it:
    // the rectangle would cover the wrong area.
    std::vector<std::string> rectangle_problems = {};
    // Written back as held; absent when the file had none.
    std::optional<TemplateMatch> match = std::nullopt;
    // What makes the match rule unusable, one description each (a value of the wrong type, a
    // size with one number): such a rule matches no PDF rather than the wrong ones.
    std::vector<std::string> match_problems = {};

    bool operator==(const TemplateRecord&) const = default;
};

struct TemplatesReadResult;

// Template name -> record, keeping the order of the names as in the file.
class TemplatesTable {
public:
    const std::vector<std::string>& names() const { return m_names; }
    // The records, in the order of names().
    const std::vector<TemplateRecord>& records() const { return m_records; }
    bool contains(const std::string& name) const;
    const TemplateRecord* find(const std::string& name) const;  // nullptr when absent
    // Replaces the record in place when the name exists, else appends it at the end.
    void put(const std::string& name, TemplateRecord record);
    // Removes the name; the others keep their order. False when it was absent.
    bool remove(const std::string& name);
    std::size_t size() const { return m_names.size(); }
    bool empty() const { return m_names.empty(); }
    void clear();

    bool operator==(const TemplatesTable&) const = default;

private:
    friend TemplatesReadResult read_templates_file(const std::string& path);
    // For names known to be new (the keys of one JSON object).
    void append_new(std::string name, TemplateRecord record);

    std::vector<std::string> m_names;
    std::vector<TemplateRecord> m_records;
};

struct TemplatesReadResult {
    TemplatesTable table;  // empty unless status is Ok
    ReadStatus status = ReadStatus::Missing;
    std::string error;
    // Template records and rectangle entries left out for not being objects; a save of the
    // table would drop them from the file (a reason to keep a copy first).
    std::size_t skipped_entries = 0;
    // Everything read that a save of the table would not write back, one description each
    // ("'A' şablonunda 2. çerçeve bir nesne değil (5)"): records and rectangles that are not
    // objects, values of the wrong type, unknown keys.
    std::vector<std::string> dropped;
};

// Never throws. Record entries that are not objects, and rectangle entries that are not
// objects, are skipped; a fraction that is not a number takes its default (fractions are
// kept as read, not clamped). `rectangles` missing or not an array reads as no rectangles;
// a canvas size that is not a whole number reads as absent. In "match", a size that is not a
// positive number and a text that is not a string are left out and named in match_problems.
TemplatesReadResult read_templates_file(const std::string& path);

// The file's exact text; each fraction is clamped to 0..1 on its own (NaN takes the key's
// default), canvas sizes are written only when present.
std::string templates_to_json_text(const TemplatesTable& table, const char* line_break = nullptr);

// Atomic like write_settings_file; throws std::runtime_error on failure.
void write_templates_file(const std::string& path, const TemplatesTable& table);

// Before a save replaces a templates file that could not be read: copies it to a
// backup name next to it ("templates.json.unreadable-YYYYmmdd-HHMMSS", "-2", ... when that
// exists already). Returns the copy's path, or empty when there was nothing to keep (no file)
// or the copy failed. The caller decides when the file counts as unreadable. Never throws.
std::string keep_copy_of_unreadable_file(const std::string& path);

// Shortest text that reads back as the same double, always with a fraction or exponent,
// placed as Python's repr() does (0.0, 1.0, 0.4375, 0.0001, 5e-05, 1e+16).
// NaN and infinities, which JSON cannot hold, give "0.0".
std::string format_fraction(double value);

}  // namespace velmaris
