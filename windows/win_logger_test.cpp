// Checks the Windows data folder and log line breaks under a real Windows API.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core_logger/logger.h"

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
    std::FILE* f = _wfopen(L"C:\\users\\Public\\velmaris-test-programdata\\Velmaris\\velmaris.log", L"rb");
    std::string raw;
    if (f) { char b[4096]; size_t n; while ((n = std::fread(b, 1, sizeof b, f)) > 0) raw.append(b, n); std::fclose(f); }
    check(raw.size() >= 2 && raw.substr(raw.size() - 2) == "\r\n", "file lines end in CR LF");
    return failures == 0 ? 0 : 1;
}
