#include "temp_home.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core_types/utf8_path.h"
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace velmaris::test {

namespace {

int process_id()
{
#ifdef _WIN32
    return _getpid();
#else
    return getpid();
#endif
}

void remove_private_home()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_from_utf8(private_home()), ignored);
}

}  // namespace

const std::string& private_home()
{
    static const std::string home = [] {
#ifdef _WIN32
        // No mkdtemp: a folder named by the process, made fresh. The data folder lies under
        // PROGRAMDATA on Windows, so that points here too. Process ids come again soon: a
        // folder an earlier process of this id left, with a file in it something still holds,
        // gives way to the next name.
        std::filesystem::path dir;
        for (int n = 0;; ++n) {
            if (n == 100)
                throw std::runtime_error("no private home could be made");
            dir = std::filesystem::temp_directory_path() /
                ("velmaris-test-" + std::to_string(process_id()) + (n ? "-" + std::to_string(n) : ""));
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
            if (!ec && std::filesystem::create_directories(dir, ec) && !ec)
                break;
        }
        _wputenv_s(L"HOME", dir.c_str());
        _wputenv_s(L"PROGRAMDATA", dir.c_str());
        const std::string templ = path_to_utf8(dir);
#else
        std::string templ = (std::filesystem::temp_directory_path() / "velmaris-test-XXXXXX").string();
        if (!mkdtemp(templ.data()))
            throw std::runtime_error("mkdtemp failed");
        setenv("HOME", templ.c_str(), 1);
#endif
        return templ;
    }();
    // Gone when the test program ends: every test program makes one, and runs of the suites
    // left thousands behind. Registered once the path is made, so it runs before the path's
    // own destruction and after that of anything the tests made later.
    static const bool removed_at_exit = (std::atexit(remove_private_home), true);
    (void)removed_at_exit;
    return home;
}

std::string make_temp_dir(const std::string& prefix)
{
    static std::atomic<int> counter{0};
    const std::filesystem::path p = path_from_utf8(private_home()) /
        ("tmp-" + prefix + "-" + std::to_string(process_id()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return path_to_utf8(p);
}

std::string read_file_bytes(const std::string& path)
{
    std::ifstream in(path_from_utf8(path), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file_bytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path_from_utf8(path), std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace velmaris::test
