#include "core_logger/logger.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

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
};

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

void write_record(std::string_view level, std::string_view message)
{
    LoggerState& s = state();
    std::lock_guard lock(s.mutex);
    setup_logger_locked(s);

    const std::tm tm = detail::local_time_now();
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);

    std::string line;
    line.reserve(message.size() + 40);
    line += stamp;
    line += " - [";
    line += level;
    line += "] - ";
    // Readers refuse a log that is not UTF-8; a file name or parser excerpt must not break it.
    line += to_valid_utf8(message);
    line += platform_line_break();

    if (s.file) {
        std::fwrite(line.data(), 1, line.size(), s.file);
        std::fflush(s.file);
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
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

bool clear_logs()
{
    std::FILE* f = static_cast<std::FILE*>(detail::open_truncate(get_log_file_path()));
    if (!f)
        return false;
    return std::fclose(f) == 0;
}

}  // namespace velmaris
