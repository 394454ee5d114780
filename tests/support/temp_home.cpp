#include "temp_home.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace velmaris::test {

const std::string& private_home()
{
    static const std::string home = [] {
        std::string templ = (std::filesystem::temp_directory_path() / "velmaris-test-XXXXXX").string();
        if (!mkdtemp(templ.data()))
            throw std::runtime_error("mkdtemp failed");
        setenv("HOME", templ.c_str(), 1);
        return templ;
    }();
    return home;
}

std::string make_temp_dir(const std::string& prefix)
{
    static std::atomic<int> counter{0};
    const std::filesystem::path p = std::filesystem::path(private_home()) /
        ("tmp-" + prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p.string();
}

std::string read_file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file_bytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace velmaris::test
