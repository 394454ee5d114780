#pragma once

namespace velmaris {

// The one application-wide style sheet, applied after the "Fusion" style.
extern const char* const WINDOWS_FLAT_STYLE;

}  // namespace velmaris
