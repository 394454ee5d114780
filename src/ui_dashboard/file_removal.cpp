#include "file_removal.h"

#include <filesystem>
#include <system_error>

#include "core_types/utf8_path.h"

namespace velmaris {
namespace {

// Turkish words for the usual causes, with the system's own text kept in brackets.
std::string describe(const std::error_code& ec)
{
    std::string what;
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
        what = "Erişim reddedildi";
    else if (ec == std::errc::is_a_directory)
        what = "Bu yol bir klasör, dosya değil";
    else if (ec == std::errc::device_or_resource_busy || ec == std::errc::text_file_busy)
        what = "Dosya başka bir program tarafından kullanılıyor";
    else if (ec == std::errc::read_only_file_system)
        what = "Dosya sistemi salt okunur";
    const std::string system = ec.message();
    if (what.empty())
        return system;
    return system.empty() ? what : what + " (" + system + ")";
}

}  // namespace

bool something_exists_at(const std::string& utf8_path)
{
    if (utf8_path.empty())
        return false;
    std::error_code ec;
    return std::filesystem::exists(path_from_utf8(utf8_path), ec);
}

std::string remove_file_at(const std::string& utf8_path)
{
    const std::filesystem::path path = path_from_utf8(utf8_path);
    std::error_code ec;
    // std::filesystem::remove would also take an empty folder away; a queue entry is a file.
    if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::directory)
        return describe(std::make_error_code(std::errc::is_a_directory));
    ec.clear();
    // A file that vanished since it was seen counts as removed: it is gone either way.
    std::filesystem::remove(path, ec);
    return ec ? describe(ec) : std::string();
}

}  // namespace velmaris
