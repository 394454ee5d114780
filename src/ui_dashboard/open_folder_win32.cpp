// Opening a folder through the Windows shell's default action. Qt-free.
#include "open_folder.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <stdexcept>

#include "core_win32/win32_text.h"

namespace velmaris {

OpenFolderResult open_folder_in_file_manager(const std::string& utf8_path)
{
    std::wstring path;
    try {
        path = win32::to_wide(utf8_path);
    } catch (const std::invalid_argument&) {
        return OpenFolderResult::missing;  // no folder can have this name
    }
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
