/*
 * Turns the settings record into JSON text and back, with the same fixed set of keys on both
 * sides. Reading goes through read_object_file_into, which parses the file and runs the lambda
 * only on a good object; small typed readers then overwrite the record's defaults key by key.
 * Writing builds the complete text first and hands it to write_file_atomically. A new setting
 * needs a line in both the reading and the writing list, or it is lost on one of the two ways.
 */
#include "store_internal.h"

namespace velmaris {

using store_detail::Json;
using store_detail::ReadJson;

namespace {

// A value of another JSON type (null included) leaves the key's default in place.
void read_string(const ReadJson& root, const char* key, std::string& target)
{
    const auto it = root.find(key);
    if (it != root.end() && it->is_string())
        target = it->get<std::string>();
}

template <class Choice>
void read_choice(const ReadJson& root, const char* key, StoredChoice<Choice>& target)
{
    // The string goes to from_text whatever it says; only the JSON type is checked here.
    const auto it = root.find(key);
    if (it != root.end() && it->is_string())
        target = StoredChoice<Choice>::from_text(it->get<std::string>());
}

void read_bool(const ReadJson& root, const char* key, bool& target)
{
    const auto it = root.find(key);
    if (it != root.end() && it->is_boolean())
        target = it->get<bool>();
}

// Whole numbers only, also when written with a fraction part (20.0); 7.5, true or "7" keep the default.
void read_integer(const ReadJson& root, const char* key, std::int64_t& target)
{
    const auto it = root.find(key);
    if (it == root.end())
        return;
    // An empty result means the value is not a whole number in the int64 range. No limits of the
    // setting itself are applied, so a margin_mm of -5 arrives in the record as -5.
    if (const auto n = store_detail::whole_number(*it))
        target = *n;
}

}  // namespace

// When the file is missing or cannot be parsed, the record keeps its defaults and the status tells
// why. One value of the wrong type does not fail the read; the other keys are still taken.
SettingsReadResult read_settings_file(const std::string& path)
{
    return store_detail::read_object_file_into<SettingsReadResult>(
        path, [](store_detail::ParsedFile& parsed, SettingsReadResult& result) {
            const ReadJson& root = parsed.root;
            SettingsRecord& r = result.record;
            read_string(root, "watch_folder", r.watch_folder);
            read_string(root, "output_folder", r.output_folder);
            read_string(root, "selected_printer", r.selected_printer);
            read_choice(root, "print_scaling", r.print_scaling);
            read_choice(root, "print_orientation", r.print_orientation);
            read_integer(root, "margin_mm", r.margin_mm);
            read_choice(root, "pdf_quality", r.pdf_quality);
            read_bool(root, "enable_threshold", r.enable_threshold);
            read_integer(root, "threshold_val", r.threshold_val);
            read_bool(root, "sharpen", r.sharpen);
            read_choice(root, "mode", r.mode);
            read_bool(root, "delete_after_print", r.delete_after_print);
            read_bool(root, "autostart", r.autostart);
            read_string(root, "active_template", r.active_template);
        });
}

std::string settings_to_json_text(const SettingsRecord& record, const char* line_break)
{
    // The ordered JSON type writes members as they are inserted, so the order of these lines is
    // the order in the file. Keys that are not listed here are not carried over from an earlier
    // file.
    Json root = Json::object();
    root["watch_folder"] = record.watch_folder;
    root["output_folder"] = record.output_folder;
    root["selected_printer"] = record.selected_printer;
    root["print_scaling"] = record.print_scaling.text();
    root["print_orientation"] = record.print_orientation.text();
    root["margin_mm"] = record.margin_mm;
    root["pdf_quality"] = record.pdf_quality.text();
    root["enable_threshold"] = record.enable_threshold;
    root["threshold_val"] = record.threshold_val;
    root["sharpen"] = record.sharpen;
    root["mode"] = record.mode.text();
    root["delete_after_print"] = record.delete_after_print;
    root["autostart"] = record.autostart;
    root["active_template"] = record.active_template;
    return store_detail::to_layout_text(root, line_break);
}

void write_settings_file(const std::string& path, const SettingsRecord& record)
{
    store_detail::write_file_atomically(path, settings_to_json_text(record));
}

}  // namespace velmaris
