#include "core_logger/logger.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <system_error>
#include <vector>

#include "core_types/system_reason.h"
#include "core_types/utf8_path.h"
#include "core_types/utf8_text.h"

namespace velmaris {
namespace {

// The logger is written here rather than with a logging library: the line format needs
// upper-case level names and a file handle that keeps appending after another handle
// has truncated the file, with a flush per record; a small append-mode FILE does exactly that.
struct LoggerState {
    std::mutex mutex;
    bool started = false;
    std::string log_path;
    std::FILE* file = nullptr;
    std::string problem;
    // The start record as written; it opens every file that a rotation begins.
    std::string start_line;
    // After a rotation that could not move the file (held open elsewhere): the size at
    // which to try again, so that not every record pays for another attempt.
    std::uintmax_t rotation_retry_size = 0;
    // A record could not be written to the file: the line that says so, written first
    // once the file takes records again.
    bool write_failed = false;
    std::string failed_at;
    std::string pending_problem;
    std::function<void(const std::string&)> on_write_failure;
};

namespace fs = std::filesystem;

std::string rotated_path(const std::string& path, int n)
{
    return path + "." + std::to_string(n);
}

// Before a record that would take the file past LOG_ROTATION_BYTES: velmaris.log.4 becomes
// .5 (the oldest goes), ..., the file itself becomes .1, and a new file starts with the
// start record. Failures here never stop the record: it goes to whatever file is open.
void rotate_if_full_locked(LoggerState& s, std::size_t next_record)
{
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path_from_utf8(s.log_path), ec);
    if (ec || size == 0 || size + next_record <= LOG_ROTATION_BYTES || size < s.rotation_retry_size)
        return;
    std::fclose(s.file);
    s.file = nullptr;
    fs::remove(path_from_utf8(rotated_path(s.log_path, LOG_ROTATED_FILES)), ec);
    for (int n = LOG_ROTATED_FILES - 1; n >= 1; --n) {
        const fs::path from = path_from_utf8(rotated_path(s.log_path, n));
        if (fs::exists(from, ec))
            fs::rename(from, path_from_utf8(rotated_path(s.log_path, n + 1)), ec);
    }
    fs::rename(path_from_utf8(s.log_path), path_from_utf8(rotated_path(s.log_path, 1)), ec);
    const bool moved = !ec;
    s.file = static_cast<std::FILE*>(detail::open_append(s.log_path));
    if (!moved) {
        s.rotation_retry_size = size + LOG_ROTATION_BYTES / 10;
        return;
    }
    s.rotation_retry_size = 0;
    if (s.file && !s.start_line.empty()) {
        std::fwrite(s.start_line.data(), 1, s.start_line.size(), s.file);
        std::fflush(s.file);
    }
}

LoggerState& state()
{
    static LoggerState s;
    return s;
}

void setup_logger_locked(LoggerState& s)
{
    if (s.started)
        return;
    s.started = true;
    const std::string dir = get_app_data_dir();
    s.log_path = detail::join_path(dir, "velmaris.log");
    std::error_code ec;
    if (!std::filesystem::is_directory(path_from_utf8(dir), ec)) {
        s.problem = "Veri klasörü oluşturulamadı: " + dir;
        return;
    }
    s.file = static_cast<std::FILE*>(detail::open_append(s.log_path));
    if (!s.file)
        s.problem = "Log dosyası açılamadı: " + s.log_path;
}

std::string record_line(std::string_view stamp, std::string_view level, std::string_view message)
{
    std::string line;
    line.reserve(message.size() + 40);
    line += stamp;
    line += " - [";
    line += level;
    line += "] - ";
    // Readers refuse a log that is not UTF-8; a file name or parser excerpt must not break it,
    // nor start a forged record of its own with a line break.
    line += one_line_text(to_valid_utf8(message));
    line += platform_line_break();
    return line;
}

bool ends_with_line_break(const std::string& path)
{
    std::ifstream in(path_from_utf8(path), std::ios::binary | std::ios::ate);
    if (!in || in.tellg() <= 0)
        return true;
    in.seekg(-1, std::ios::end);
    return in.get() == '\n';
}

void write_record(std::string_view level, std::string_view message, bool is_start_line = false)
{
    LoggerState& s = state();
    std::lock_guard lock(s.mutex);
    setup_logger_locked(s);

    const std::tm tm = detail::local_time_now();
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);

    const std::string line = record_line(stamp, level, message);

    // After a failed write the file is opened afresh: what the failed write left in the
    // buffer is dropped, and a cut line is ended before the next record.
    if (!s.file && s.write_failed && !s.log_path.empty()) {
        s.file = static_cast<std::FILE*>(detail::open_append(s.log_path));
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(path_from_utf8(s.log_path), ec);
        if (s.file && !ec && size > 0 && !ends_with_line_break(s.log_path))
            std::fputs(platform_line_break(), s.file);
    }
    if (s.file)
        rotate_if_full_locked(s, line.size());
    std::string failure;
    if (s.file) {
        // The problem that kept the file from being written comes first once it can be.
        if (s.write_failed && !s.pending_problem.empty()) {
            const std::string earlier = record_line(s.failed_at, "ERROR", s.pending_problem);
            std::fwrite(earlier.data(), 1, earlier.size(), s.file);
        }
        errno = 0;
        const bool written = std::fwrite(line.data(), 1, line.size(), s.file) == line.size();
        if (std::fflush(s.file) != 0 || !written) {
            const int code = errno;
            const char* reason = errno_reason(code);
            failure = reason ? reason : (code ? std::generic_category().message(code) : std::string("yazma hatası"));
            std::fclose(s.file);
            s.file = nullptr;
        } else {
            s.write_failed = false;
            s.pending_problem.clear();
        }
    }
    if (is_start_line)
        s.start_line = line;
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    if (!failure.empty() && !s.write_failed) {
        s.write_failed = true;
        s.failed_at = stamp;
        s.pending_problem = data_folder_problem_text(failure);
        const std::string notice = record_line(stamp, "ERROR", s.pending_problem);
        std::fwrite(notice.data(), 1, notice.size(), stdout);
        std::fflush(stdout);
        if (s.on_write_failure)
            s.on_write_failure(failure);
    }
}

// A few bad bytes (an older version, another program) are shown replaced; a file that is
// mostly not text (a binary copied over the log) is refused.
bool looks_like_text(std::string_view bytes)
{
    std::size_t control = 0;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f')
            ++control;
    }
    return (control + count_invalid_utf8_bytes(bytes)) * 4 <= bytes.size();
}

// CR LF as LF, bad bytes as U+FFFD.
std::string log_text_of(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        text += bytes[i];
    }
    return to_valid_utf8(text);
}

}  // namespace

std::string data_folder_problem_text(std::string_view reason)
{
    return "Veri klasörüne yazılamıyor: " + get_app_data_dir() + " - " + std::string(reason);
}

void set_log_write_failure_handler(std::function<void(const std::string& reason)> handler)
{
    LoggerState& s = state();
    std::lock_guard lock(s.mutex);
    s.on_write_failure = std::move(handler);
}

std::string get_app_data_dir()
{
    const std::string dir = detail::join_path(detail::data_folder_parent(), "Velmaris");
    std::error_code ec;
    std::filesystem::create_directories(path_from_utf8(dir), ec);
    return dir;
}

void init_logger()
{
    LoggerState& s = state();
    std::lock_guard lock(s.mutex);
    setup_logger_locked(s);
}

std::string get_log_file_path()
{
    init_logger();
    return state().log_path;
}

std::string logger_startup_problem()
{
    init_logger();
    LoggerState& s = state();
    std::lock_guard lock(s.mutex);
    return s.problem;
}

void log_info(std::string_view message) { write_record("INFO", message); }
void log_warning(std::string_view message) { write_record("WARNING", message); }
void log_error(std::string_view message) { write_record("ERROR", message); }
void log_start_line(std::string_view message) { write_record("INFO", message, true); }

std::string read_logs()
{
    const std::string path = get_log_file_path();
    std::error_code ec;
    if (!std::filesystem::exists(path_from_utf8(path), ec))
        return "Henüz log kaydı bulunmuyor.";

    std::FILE* f = static_cast<std::FILE*>(detail::open_read(path));
    if (!f)
        return "Log dosyası okunamadı: dosya açılamadı (" + path + ")";
    std::string bytes;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        return "Log dosyası okunamadı: okuma hatası (" + path + ")";

    if (!looks_like_text(bytes))
        return "Log dosyası okunamadı: geçersiz UTF-8 verisi, dosya metin değil (" + path + ")";
    return log_text_of(bytes);
}

RecentLog read_recent_logs(std::size_t max_lines)
{
    RecentLog result;
    const std::string path = get_log_file_path();
    std::error_code ec;
    for (int n = 1; n <= LOG_ROTATED_FILES; ++n) {
        if (fs::exists(path_from_utf8(rotated_path(path, n)), ec))
            result.rotated_files.push_back(path_to_utf8(path_from_utf8(rotated_path(path, n)).filename()));
    }
    if (!fs::exists(path_from_utf8(path), ec)) {
        result.text = "Henüz log kaydı bulunmuyor.";
        return result;
    }
    std::ifstream in(path_from_utf8(path), std::ios::binary);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size < 0) {
        result.text = "Log dosyası okunamadı: dosya açılamadı (" + path + ")";
        return result;
    }

    // From the end backwards, block by block, until the lines are there (or enough bytes
    // for any sensible number of lines have been read).
    constexpr std::streamoff block = 64 * 1024;
    constexpr std::size_t max_bytes = 16 * 1024 * 1024;
    std::vector<std::string> blocks;
    std::size_t bytes = 0;
    std::size_t breaks = 0;
    std::streamoff from = size;
    while (from > 0 && breaks <= max_lines && bytes < max_bytes) {
        const std::streamoff n = from < block ? from : block;
        from -= n;
        std::string chunk(static_cast<std::size_t>(n), '\0');
        in.seekg(from);
        in.read(chunk.data(), n);
        if (in.gcount() != n) {
            result.text = "Log dosyası okunamadı: okuma hatası (" + path + ")";
            return result;
        }
        for (const char c : chunk)
            breaks += c == '\n';
        bytes += chunk.size();
        blocks.push_back(std::move(chunk));
    }
    std::string tail;
    tail.reserve(bytes);
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
        tail += *it;

    // Keep the last max_lines lines; a line cut by the byte bound is dropped whole.
    std::size_t keep_from = 0;
    std::size_t seen = 0;
    for (std::size_t i = tail.size(); i > 0; --i) {
        if (tail[i - 1] != '\n' || i == tail.size())
            continue;
        if (++seen == max_lines) {
            keep_from = i;
            break;
        }
    }
    if (keep_from == 0 && from > 0) {
        const std::size_t first_break = tail.find('\n');
        keep_from = first_break == std::string::npos ? tail.size() : first_break + 1;
    }
    result.older_lines_in_file = from > 0 || keep_from > 0;
    const std::string_view shown = std::string_view(tail).substr(keep_from);
    if (!looks_like_text(shown)) {
        result.text = "Log dosyası okunamadı: geçersiz UTF-8 verisi, dosya metin değil (" + path + ")";
        return result;
    }
    result.text = log_text_of(shown);
    return result;
}

bool clear_logs()
{
    const std::string path = get_log_file_path();
    LoggerState& s = state();
    std::lock_guard lock(s.mutex);
    std::FILE* f = static_cast<std::FILE*>(detail::open_truncate(path));
    if (!f)
        return false;
    bool ok = std::fclose(f) == 0;
    // The older files go too: the operator was told that every record would be deleted.
    for (int n = 1; n <= LOG_ROTATED_FILES; ++n) {
        std::error_code ec;
        fs::remove(path_from_utf8(rotated_path(path, n)), ec);
        ok = ok && !ec;
    }
    s.rotation_retry_size = 0;
    return ok;
}

}  // namespace velmaris
