#pragma once

#include <cstddef>
#include <string>

namespace velmaris::detail {

// The decoded bytes as UTF-8 text: kept when they already are valid UTF-8, else read as
// Latin-1 (the default character set of linear codes).
std::string utf8_text(const char* data, std::size_t size);

}  // namespace velmaris::detail
