/*
 * Holds the program's version text as one constant for all includers.
 */
#pragma once

namespace velmaris {
inline constexpr const char* VERSION = "1.0.5";
}
