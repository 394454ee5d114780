#pragma once

// Shared by the printer test programs: checks, UTF-16 helpers, and a Windows printer with
// spaces in its name on top of the CUPS test queue (CUPS queue names cannot hold spaces).

#include <optional>
#include <string>
#include <vector>

namespace velmaris::wintest {

// The names the driver script gives the CUPS queues (printer-cups-test.sh).
inline constexpr const char* CUPS_DEFAULT_QUEUE = "Velmaris_Test_Yazıcı_ĞÜŞ";
inline constexpr const char* CUPS_SECOND_QUEUE = "Velmaris_Test_İkinci";
// The Windows printer the programs add on the default queue.
inline constexpr const char* SPACED_PRINTER = "Velmaris Test Etiket Yazıcısı ĞÜŞ";

void check(bool ok, const std::string& what);
int failures();

// The spooler's own answers, straight from the API.
std::vector<std::wstring> enum_printer_names();
std::optional<std::wstring> default_printer_name();

// A Windows printer named `name` that prints to the same port and driver as `queue`.
bool add_printer_like(const std::string& name, const std::string& queue);
bool delete_printer(const std::string& name);
bool set_default_printer(const std::string& name);

}  // namespace velmaris::wintest
