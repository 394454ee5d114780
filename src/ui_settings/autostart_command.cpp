/*
 * Builds the quoted start command from two checked paths, and wraps the platform's apply_autostart
 * so that a failure ends as a line on standard output. Either path failing its check throws before
 * any text is joined.
 */
#include <cstdio>
#include <stdexcept>

#include "autostart.h"
#include "core_types/utf8_text.h"

namespace velmaris {
namespace {

void check_path(const std::string& path, const char* what)
{
    if (path.empty())
        throw std::invalid_argument(std::string(what) + " boş");
    if (!is_valid_utf8(path))
        throw std::invalid_argument(std::string(what) + " geçerli UTF-8 değil");
    for (const char c : path) {
        // The cast matters where char is signed: the UTF-8 lead byte 0xC4 of "ı" would be negative
        // there, so it would count as below 0x20 and the path would be refused.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || u < 0x20 || u == 0x7F)
            throw std::invalid_argument(std::string(what) + " tırnak veya kontrol karakteri içeriyor: " + path);
    }
}

}  // namespace

std::string build_autostart_command(const std::string& exe_path, const std::string& launch_path)
{
    check_path(exe_path, "Program yolu");
    check_path(launch_path, "Başlatma yolu");
    return "\"" + exe_path + "\" \"" + launch_path + "\"";
}

void set_autostart(bool enable, const std::string& exe_path, const std::string& launch_path)
{
    const std::string error = apply_autostart(enable, exe_path, launch_path);
    if (!error.empty()) {
        std::printf("Windows Otomatik Başlatma Registry hatası: %s\n", error.c_str());
        std::fflush(stdout);
    }
}

}  // namespace velmaris
