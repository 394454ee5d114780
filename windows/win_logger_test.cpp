// Checks the Windows data folder and log line breaks under a real Windows API.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <windows.h>

#include "core_logger/logger.h"

// Points the logger at a private PROGRAMDATA folder, writes through it, and inspects the log both
// through read_logs and as raw bytes on disk. The variable is set before the first logger call,
// and the start line is logged before the records that fill the file. Clearing comes last, since
// it removes the rotated file examined before it.
static int failures = 0;
static void check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what);
    if (!ok) ++failures;
}

int main()
{
    _wputenv(L"PROGRAMDATA=C:\\users\\Public\\velmaris-test-programdata");
    const std::string dir = velmaris::get_app_data_dir();
    check(dir == "C:\\users\\Public\\velmaris-test-programdata\\Velmaris", "data folder under PROGRAMDATA");
    velmaris::clear_logs();
    velmaris::log_info("satır bir");
    const std::string text = velmaris::read_logs();
    check(text.find("] - satır bir\n") != std::string::npos, "record read back with LF");
    // Binary mode shows the bytes as stored, whereas read_logs hands back LF alone.
    std::FILE* f = _wfopen(L"C:\\users\\Public\\velmaris-test-programdata\\Velmaris\\velmaris.log", L"rb");
    std::string raw;
    if (f) { char b[4096]; size_t n; while ((n = std::fread(b, 1, sizeof b, f)) > 0) raw.append(b, n); std::fclose(f); }
    check(raw.size() >= 2 && raw.substr(raw.size() - 2) == "\r\n", "file lines end in CR LF");

    // Rotation renames the file the logger holds open: it must let go of it first.
    velmaris::log_start_line("Velmaris başladı");
    // Eleven records of 1,048,576 bytes make 11,534,336, more than the bound of 10,485,760 checked
    // below, so the log has to rotate on the way.
    const std::string record(1024 * 1024, 'r');
    for (int i = 0; i < 11; ++i)
        velmaris::log_info(record);
    const std::wstring log = L"C:\\users\\Public\\velmaris-test-programdata\\Velmaris\\velmaris.log";
    const DWORD rotated = GetFileAttributesW((log + L".1").c_str());
    check(rotated != INVALID_FILE_ATTRIBUTES, "a full log moves to velmaris.log.1");
    WIN32_FILE_ATTRIBUTE_DATA data{};
    check(GetFileAttributesExW(log.c_str(), GetFileExInfoStandard, &data) && data.nFileSizeHigh == 0 &&
              data.nFileSizeLow < 10u * 1024u * 1024u,
          "the new log is below the bound");
    std::string head;
    if (std::FILE* g = _wfopen(log.c_str(), L"rb")) { char b[256]; head.assign(b, std::fread(b, 1, sizeof b, g)); std::fclose(g); }
    // The start line was logged once, before the rotation, so the logger itself must have repeated
    // it in the new file.
    check(head.find("] - Velmaris ba\xC5\x9Flad\xC4\xB1\r\n") != std::string::npos, "the new log begins with the start line");
    check(velmaris::clear_logs(), "clearing works after a rotation");
    check(GetFileAttributesW((log + L".1").c_str()) == INVALID_FILE_ATTRIBUTES, "clearing removes the rotated file");
    return failures == 0 ? 0 : 1;
}
