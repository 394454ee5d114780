/*
 * Prints and counts test checks, and lists, adds, deletes and selects Windows printers through
 * direct spooler calls. Names arrive as UTF-8 and are widened before they reach the spooler, while
 * the two queries hand back its UTF-16 as it stands. check() raises the file-local counter that
 * failures() reads. add_printer_like() needs its source queue to exist already; the new name can
 * then go to set_default_printer() and delete_printer().
 */
#include "win_printer_fixture.h"
#include "core_win32/win32_text.h"

#include <windows.h>
#include <winspool.h>

#include <cstdio>

namespace velmaris::wintest {

namespace {
int g_failures = 0;
}

void check(bool ok, const std::string& what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!ok)
        ++g_failures;
}

int failures() { return g_failures; }

std::vector<std::wstring> enum_printer_names()
{
    DWORD needed = 0, count = 0;
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    // Sizing call: it is expected to fail and leave the byte count in `needed`.
    EnumPrintersW(flags, nullptr, 1, nullptr, 0, &needed, &count);
    // The extra byte keeps the vector non-empty, so data() is a real pointer even when `needed` is
    // 0.
    std::vector<BYTE> buffer(needed + 1);
    std::vector<std::wstring> names;
    if (!EnumPrintersW(flags, nullptr, 1, buffer.data(), needed, &needed, &count))
        return names;
    const auto* info = reinterpret_cast<const PRINTER_INFO_1W*>(buffer.data());
    for (DWORD i = 0; i < count; ++i)
        names.push_back(info[i].pName ? info[i].pName : L"");
    return names;
}

std::optional<std::wstring> default_printer_name()
{
    wchar_t name[1024];
    // Counted in characters, not bytes; a longer name makes the call fail and gives nullopt, as
    // having no default does.
    DWORD size = 1024;
    if (!GetDefaultPrinterW(name, &size))
        return std::nullopt;
    return std::wstring(name);
}

bool add_printer_like(const std::string& name, const std::string& queue)
{
    std::wstring wqueue = win32::to_wide(queue);
    HANDLE existing = nullptr;
    if (!OpenPrinterW(wqueue.data(), &existing, nullptr))
        return false;
    DWORD needed = 0;
    GetPrinterW(existing, 2, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed + 1);
    const bool got = GetPrinterW(existing, 2, buffer.data(), needed, &needed);
    ClosePrinter(existing);
    if (!got)
        return false;
    // A shallow copy: the driver, port and other strings still point into `buffer`, which must
    // outlive AddPrinterW.
    PRINTER_INFO_2W info = *reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    std::wstring wname = win32::to_wide(name);
    info.pPrinterName = wname.data();
    info.pShareName = nullptr;
    info.pDevMode = nullptr;
    info.pSecurityDescriptor = nullptr;
    // The source may be the default printer; its flag must not be carried over to the new one.
    info.Attributes &= ~static_cast<DWORD>(PRINTER_ATTRIBUTE_DEFAULT);
    HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
    if (added == nullptr) {
        std::printf("AddPrinter failed: %lu\n", GetLastError());
        return false;
    }
    ClosePrinter(added);
    return true;
}

bool delete_printer(const std::string& name)
{
    std::wstring wname = win32::to_wide(name);
    HANDLE printer = nullptr;
    // Deleting needs more rights than the plain open used for reading a printer.
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(wname.data(), &printer, &access))
        return false;
    const bool deleted = DeletePrinter(printer);
    ClosePrinter(printer);
    return deleted;
}

bool set_default_printer(const std::string& name)
{
    return SetDefaultPrinterW(win32::to_wide(name).c_str());
}

}  // namespace velmaris::wintest
