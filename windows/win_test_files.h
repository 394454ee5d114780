#pragma once

// What the Windows test programs read back from the files they made.

#include <windows.h>

#include <cstdio>
#include <string>

// The whole file at `path`; empty when it cannot be opened.
inline std::string read_all(const wchar_t* path)
{
    std::string bytes;
    if (std::FILE* f = _wfopen(path, L"rb")) {
        char b[4096];
        size_t n;
        while ((n = std::fread(b, 1, sizeof b, f)) > 0)
            bytes.append(b, n);
        std::fclose(f);
    }
    return bytes;
}
