// Opening a folder through the Windows shell's default action. Qt-free.
#include "open_folder.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

namespace velmaris {
namespace {

std::wstring utf8_to_wide(const std::string& text)
{
    if (text.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

}  // namespace

OpenFolderResult open_folder_in_file_manager(const std::string& utf8_path)
{
    const std::wstring path = utf8_to_wide(utf8_path);
    if (path.empty())
        return OpenFolderResult::missing;
    const DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY))
        return OpenFolderResult::missing;

    // The shell may use COM for the verb; initialise it for this call unless the thread
    // already has an apartment of another kind (then that one serves).
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const HINSTANCE rc = ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    if (SUCCEEDED(com))
        CoUninitialize();
    // ShellExecute reports success as a value greater than 32.
    return reinterpret_cast<INT_PTR>(rc) > 32 ? OpenFolderResult::opened : OpenFolderResult::failed;
}

}  // namespace velmaris
