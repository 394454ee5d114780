#pragma once

// A watch folder and an output folder of the test's own, and the data files written into
// the (private) data folder before a pipeline or a window starts.

#include <string>

#include "core_logger/logger.h"
#include "temp_home.h"

namespace velmaris::test {

// A data file's path in the (private) data folder.
inline std::string data_file(const char* name) { return velmaris::get_app_data_dir() + "/" + name; }

// A JSON string literal holding `s` (quotes and backslashes escaped).
inline std::string json_str(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

struct Folders {
    std::string watch = make_temp_dir("watch");
    std::string out = make_temp_dir("out");
};

// settings.json with the given mode, folders and template; extra members appended as JSON text.
inline void write_settings(const Folders& f, const std::string& mode, const std::string& active_template = "Kargo",
                           const std::string& extra = "")
{
    write_file_bytes(data_file("settings.json"),
                     "{\"watch_folder\": " + json_str(f.watch) + ", \"output_folder\": " + json_str(f.out) +
                         ", \"mode\": " + json_str(mode) + ", \"active_template\": " + json_str(active_template) +
                         extra + "}");
}

inline void write_templates(const std::string& json) { write_file_bytes(data_file("templates.json"), json); }

// Two label areas on an A4 page.
inline constexpr const char* TWO_RECTS =
    "{\"Kargo\": {\"rectangles\": [{\"x\": 0.0, \"y\": 0.0, \"width\": 0.5, \"height\": 0.5},"
    " {\"x\": 0.5, \"y\": 0.5, \"width\": 0.5, \"height\": 0.5}], \"canvas_width\": 595, \"canvas_height\": 842}}";

}  // namespace velmaris::test
