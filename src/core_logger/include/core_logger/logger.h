#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

// Data folder of the program (created, with its parents, on every call when missing).
std::string get_app_data_dir();

// Full path of "velmaris.log" in the data folder, fixed when the unit starts.
std::string get_log_file_path();

// Starts the unit once per process: data folder, log path, the "Velmaris" logger with its
// two outputs (log file, standard output). Further calls do nothing. Every other function
// starts the unit on first use as well.
void init_logger();

// Empty when the data folder and the log file could be prepared; otherwise a Turkish
// description of what failed (records then reach standard output only).
std::string logger_startup_problem();

// Every message reaches the file and standard output as valid UTF-8 (bad bytes as U+FFFD).
void log_info(std::string_view message);
void log_warning(std::string_view message);
void log_error(std::string_view message);

// "Veri klasörüne yazılamıyor: {data folder} - {reason}": what the operator is told when
// the log or the ledger cannot be written.
std::string data_folder_problem_text(std::string_view reason);

// Called, with the reason, for the first record that cannot be written to the log file (a
// full or read-only disk) after one that could; on the thread that logged, with the
// logger's lock held (it must not log). The record still reaches standard output, with an
// ERROR line saying so that opens the file as soon as a record can be written again.
// An empty handler removes it.
void set_log_write_failure_handler(std::function<void(const std::string& reason)> handler);

// The INFO record that says the program started. It is written like any other and also
// opens every new file after a rotation, so each file says which version wrote it.
void log_start_line(std::string_view message);

// The log is rotated before a record would take it past LOG_ROTATION_BYTES: the file becomes
// "velmaris.log.1", the older ones move up by one, and at most LOG_ROTATED_FILES are kept.
inline constexpr std::uintmax_t LOG_ROTATION_BYTES = 10u * 1024u * 1024u;
inline constexpr int LOG_ROTATED_FILES = 5;

// Whole log text (CR LF turned into LF, bytes that are not UTF-8 shown as U+FFFD), or
// "Henüz log kaydı bulunmuyor." / "Log dosyası okunamadı: {error}" (also for a file that is
// mostly not text).
std::string read_logs();

// The newest part of the log, for the viewer: the last max_lines lines of the current file,
// read from its end (CR LF and bad bytes as in read_logs), or the same substitute texts.
struct RecentLog {
    std::string text;
    bool older_lines_in_file = false;        // the file holds lines before the shown ones
    std::vector<std::string> rotated_files;  // "velmaris.log.1", ... that exist, newest first
};
RecentLog read_recent_logs(std::size_t max_lines);

// Empties the log file and removes the rotated ones; false on any failure.
bool clear_logs();

// The platform's text line break ("\r\n" on Windows, "\n" elsewhere).
const char* platform_line_break();

namespace detail {
// Platform pieces (one implementation file per OS).
std::string data_folder_parent();
std::string join_path(const std::string& folder, const std::string& name);
void* open_append(const std::string& path);    // FILE*
void* open_truncate(const std::string& path);  // FILE*
void* open_read(const std::string& path);      // FILE*
std::tm local_time_now();
}  // namespace detail

}  // namespace velmaris
