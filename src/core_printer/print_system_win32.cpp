// The Windows print spooler and GDI behind PrintSystem. No Qt, no OpenCV: this file also
// builds into the cross-compiled test programs. Names are UTF-8 in the program and UTF-16
// at the API.
#include "core_printer/print_system.h"

#include <windows.h>
#include <winspool.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "core_printer/dib_image.h"
#include "core_win32/win32_text.h"

namespace velmaris {

namespace {

// A null name becomes an empty string, which the printer list later skips.
std::string to_utf8(const wchar_t* text)
{
    return text ? win32::to_utf8(text) : std::string();
}

// A name the spooler cannot be given is the caller's mistake, reported with what it was.
std::wstring to_utf16(const std::string& text, const char* what)
{
    // Only the invalid-text error is translated; other exceptions pass through unchanged. The
    // prefix tells a bad printer name from a bad document title.
    try {
        return win32::to_wide(text);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(std::string(what) + ": " + e.what() + ".");
    }
}

// The default argument is evaluated at the call, before the message strings are built, so fail
// must directly follow the API call that failed. Callers that inspect the code first pass it in
// explicitly.
[[noreturn]] void fail(const char* operation, DWORD code = GetLastError())
{
    std::string message = std::string(operation) + " başarısız oldu (Windows hata kodu " + std::to_string(code);
    const std::string text = win32::system_message(code);
    if (!text.empty())
        message += ": " + text;
    throw std::runtime_error(message + ").");
}

// These two undo the casts made in open_printer and create_dc; the integer carries the handle
// unchanged through the platform-neutral interface.
HANDLE printer_of(PrintSystem::PrinterHandle h) { return reinterpret_cast<HANDLE>(h.value); }
HDC dc_of(PrintSystem::DeviceContext dc) { return reinterpret_cast<HDC>(dc.value); }

// Shared by open_printer and create_dc, so both refuse an empty or unconvertible name with the
// same message.
std::wstring printer_name_utf16(const std::string& name)
{
    if (name.empty())
        throw std::runtime_error("Yazıcı adı boş.");
    return to_utf16(name, "Yazıcı adı");
}

// Size of the part of a DEVMODE that holds dmOrientation.
constexpr std::size_t ORIENTATION_END = offsetof(DEVMODEW, dmFields) + sizeof(DWORD) + sizeof(short);

class Win32PrintSystem : public PrintSystem {
public:
    bool is_supported() const override { return true; }

    void enumerate_printers(std::vector<std::string>& names) override
    {
        const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
        std::vector<BYTE> buffer;
        DWORD needed = 0;
        DWORD count = 0;
        // A printer added between the size query and the call asks for a larger buffer.
        for (int attempt = 0;; ++attempt) {
            // The first pass offers no buffer and learns the size in `needed`; the next retries
            // with that many bytes. With no printers at all the first pass can already succeed,
            // leaving count at 0.
            if (EnumPrintersW(flags, nullptr, 1, buffer.empty() ? nullptr : buffer.data(),
                              static_cast<DWORD>(buffer.size()), &needed, &count))
                break;
            // Five calls at most, so a list that keeps growing cannot loop forever. A needed size
            // of 0 would only repeat the same empty request, so it fails too.
            const DWORD error = GetLastError();
            if (error != ERROR_INSUFFICIENT_BUFFER || attempt == 4 || needed == 0)
                fail("EnumPrinters", error);
            buffer.assign(needed, 0);
        }
        if (count == 0 || buffer.empty())
            return;
        // The records sit at the start of the buffer and their pName pointers lead into the same
        // buffer, so the names are converted while it is alive.
        const auto* info = reinterpret_cast<const PRINTER_INFO_1W*>(buffer.data());
        for (DWORD i = 0; i < count; ++i)
            names.push_back(to_utf8(info[i].pName));
    }

    std::optional<std::string> default_printer() override
    {
        DWORD size = 0;
        // This call is expected to fail; it only reports the length in characters, terminator
        // included. Without a default printer, size keeps its 0.
        GetDefaultPrinterW(nullptr, &size);
        if (size == 0)
            return std::nullopt;
        std::wstring name(size, L'\0');
        if (!GetDefaultPrinterW(name.data(), &size))
            return std::nullopt;
        // Going through c_str() stops at the terminator, which the counted size would otherwise
        // carry into the name.
        return to_utf8(name.c_str());
    }

    PrinterHandle open_printer(const std::string& name) override
    {
        // Not const, because OpenPrinterW takes a pointer to writable text. The null third
        // argument asks for default access.
        std::wstring wide = printer_name_utf16(name);
        HANDLE handle = nullptr;
        if (!OpenPrinterW(wide.data(), &handle, nullptr) || handle == nullptr)
            fail("OpenPrinter");
        return {reinterpret_cast<std::uintptr_t>(handle)};
    }

    std::optional<DevMode> read_devmode(PrinterHandle printer) override
    {
        std::vector<BYTE> buffer;
        DWORD needed = 0;
        for (int attempt = 0;; ++attempt) {
            // The same sizing loop as in enumerate_printers: the first pass asks for the size,
            // later ones supply it, five calls at most.
            if (GetPrinterW(printer_of(printer), 2, buffer.empty() ? nullptr : buffer.data(),
                            static_cast<DWORD>(buffer.size()), &needed))
                break;
            const DWORD error = GetLastError();
            if (error != ERROR_INSUFFICIENT_BUFFER || attempt == 4 || needed == 0)
                fail("GetPrinter", error);
            buffer.assign(needed, 0);
        }
        const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
        const DEVMODEW* source = info->pDevMode;
        if (source == nullptr)
            return std::nullopt;
        // The driver's private data follows the public part, so both lengths count: dmSize 220
        // with dmDriverExtra 1000 makes a copy of 1220 bytes. Dropping the tail would lose
        // driver-specific settings.
        const std::size_t size = static_cast<std::size_t>(source->dmSize) + source->dmDriverExtra;
        // A record that ends before dmOrientation (78 bytes in) cannot take the job's orientation,
        // so it is refused here and the job falls back to the driver's defaults.
        if (source->dmSize < ORIENTATION_END)
            throw std::runtime_error("DEVMODE eksik (" + std::to_string(source->dmSize) + " bayt).");
        // The job works on its own copy; the printer's settings are never written back.
        DevMode copy;
        // pDevMode points into the local buffer, which is gone after the return; hence the copy.
        copy.bytes.assign(reinterpret_cast<const unsigned char*>(source),
                          reinterpret_cast<const unsigned char*>(source) + size);
        return copy;
    }

    void set_devmode_orientation(DevMode& devmode, Orientation orientation) override
    {
        // Checked before the cast, since writing dmOrientation into a shorter vector would run
        // past its end.
        if (devmode.bytes.size() < ORIENTATION_END)
            throw std::runtime_error("DEVMODE eksik (" + std::to_string(devmode.bytes.size()) + " bayt).");
        auto* dm = reinterpret_cast<DEVMODEW*>(devmode.bytes.data());
        dm->dmOrientation = orientation == Orientation::landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
        dm->dmFields |= DM_ORIENTATION;  // drivers ignore fields the mask does not announce
    }

    DeviceContext create_dc(const std::string& name, const DevMode* devmode) override
    {
        const std::wstring wide = printer_name_utf16(name);
        // Stays null when the job has no DEVMODE, which makes CreateDCW use the driver's defaults.
        const DEVMODEW* init = nullptr;
        if (devmode != nullptr) {
            if (devmode->bytes.size() < ORIENTATION_END)
                throw std::runtime_error("DEVMODE eksik.");
            init = reinterpret_cast<const DEVMODEW*>(devmode->bytes.data());
        }
        HDC dc = CreateDCW(L"WINSPOOL", wide.c_str(), nullptr, init);
        if (dc == nullptr)
            fail("CreateDC");
        return {reinterpret_cast<std::uintptr_t>(dc)};
    }

    DeviceMetrics device_metrics(DeviceContext dc) override
    {
        DeviceMetrics m;
        m.printable_w = GetDeviceCaps(dc_of(dc), HORZRES);
        m.printable_h = GetDeviceCaps(dc_of(dc), VERTRES);
        m.dpi_x = GetDeviceCaps(dc_of(dc), LOGPIXELSX);
        m.dpi_y = GetDeviceCaps(dc_of(dc), LOGPIXELSY);
        m.colour_bits = GetDeviceCaps(dc_of(dc), BITSPIXEL) * GetDeviceCaps(dc_of(dc), PLANES);
        if (m.printable_w <= 0 || m.printable_h <= 0 || m.dpi_x <= 0 || m.dpi_y <= 0)
            throw std::runtime_error("GetDeviceCaps geçersiz değer verdi (HORZRES " + std::to_string(m.printable_w) +
                                     ", VERTRES " + std::to_string(m.printable_h) + ", LOGPIXELSX " +
                                     std::to_string(m.dpi_x) + ", LOGPIXELSY " + std::to_string(m.dpi_y) + ").");
        return m;
    }

    void start_doc(DeviceContext dc, const std::string& title) override
    {
        // info stores only a pointer to this text, so it must stay alive until StartDocW returns.
        const std::wstring wide = to_utf16(title, "Belge adı");
        // Zeroed, so lpszOutput is null and the output goes to the device rather than to a file.
        DOCINFOW info{};
        info.cbSize = sizeof info;
        info.lpszDocName = wide.c_str();
        if (StartDocW(dc_of(dc), &info) <= 0)
            fail("StartDoc");
    }

    void start_page(DeviceContext dc) override
    {
        if (StartPage(dc_of(dc)) <= 0)
            fail("StartPage");
    }

    void draw_raster(DeviceContext dc, const Raster& raster, int left, int top, int right, int bottom) override
    {
        const DibImage dib = make_dib(raster);
        // The header and its palette in one block, as BITMAPINFO lays them out.
        std::vector<unsigned char> header(sizeof(BITMAPINFOHEADER) + dib.palette.size() * sizeof(RGBQUAD), 0);
        auto* info = reinterpret_cast<BITMAPINFO*>(header.data());
        info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info->bmiHeader.biWidth = dib.width;
        info->bmiHeader.biHeight = dib.height;  // positive: bottom-up
        info->bmiHeader.biPlanes = 1;
        info->bmiHeader.biBitCount = static_cast<WORD>(dib.bit_count);
        info->bmiHeader.biCompression = BI_RGB;
        info->bmiHeader.biSizeImage = static_cast<DWORD>(dib.bits.size());
        info->bmiHeader.biClrUsed = static_cast<DWORD>(dib.palette.size());
        info->bmiHeader.biClrImportant = static_cast<DWORD>(dib.palette.size());
        auto* colours = reinterpret_cast<RGBQUAD*>(header.data() + sizeof(BITMAPINFOHEADER));
        for (std::size_t i = 0; i < dib.palette.size(); ++i) {
            colours[i].rgbRed = static_cast<BYTE>(dib.palette[i] >> 16);
            colours[i].rgbGreen = static_cast<BYTE>(dib.palette[i] >> 8);
            colours[i].rgbBlue = static_cast<BYTE>(dib.palette[i]);
            colours[i].rgbReserved = 0;
        }
        // Nearest pixel: a black-and-white label keeps hard edges where it is stretched at all.
        SetStretchBltMode(dc_of(dc), COLORONCOLOR);
        const int lines = StretchDIBits(dc_of(dc), left, top, right - left, bottom - top, 0, 0, dib.width,
                                        dib.height, dib.bits.data(), info, DIB_RGB_COLORS, SRCCOPY);
        if (lines == 0 || lines == static_cast<int>(GDI_ERROR))
            fail("StretchDIBits");
    }

    void end_page(DeviceContext dc) override
    {
        if (EndPage(dc_of(dc)) <= 0)
            fail("EndPage");
    }

    void end_doc(DeviceContext dc) override
    {
        if (EndDoc(dc_of(dc)) <= 0)
            fail("EndDoc");
    }

    // May throw like the other operations; the print job swallows that during its clean-up, so a
    // failed close cannot hide the job's result.
    void close_printer(PrinterHandle printer) override
    {
        if (!ClosePrinter(printer_of(printer)))
            fail("ClosePrinter");
    }

    void delete_dc(DeviceContext dc) override
    {
        if (!DeleteDC(dc_of(dc)))
            fail("DeleteDC");
    }
};

}  // namespace

// The object has no state, so one shared instance carries nothing over from one job to the next.
std::shared_ptr<PrintSystem> make_platform_print_system()
{
    return std::make_shared<Win32PrintSystem>();
}

}  // namespace velmaris
