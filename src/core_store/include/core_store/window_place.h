#pragma once

// Where the main window stood when it was last closed: a file of its own in the data folder
// ("window.json"), so that settings.json keeps its 14 keys and its writer need not know it.

#include <cstdint>
#include <string>

#include "core_store/stored_files.h"

namespace velmaris {

// The window's client area in logical pixels of the desktop, and whether it was maximized
// (then the area is where it returns to when restored).
struct WindowPlace {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool maximized = false;

    bool operator==(const WindowPlace&) const = default;
};

struct WindowPlaceReadResult {
    WindowPlace place;
    ReadStatus status = ReadStatus::Missing;
    std::string error;
};

// Never throws. A file whose "main_window" lacks a whole-number x, y, width or height, or
// whose size is not positive, is Unreadable: the window then opens at its default place.
WindowPlaceReadResult read_window_place_file(const std::string& path);

// Whole-file replacement like the other stored files; throws std::runtime_error on failure.
void write_window_place_file(const std::string& path, const WindowPlace& place);

}  // namespace velmaris
