/*
 * Turns the raw bytes of a decoded code into UTF-8 text. The whole run is checked first, and a
 * single bad byte sends all of it through the Latin-1 conversion, so the two readings are never
 * mixed within one text.
 */
#include "text_bytes.h"

namespace velmaris::detail {
namespace {

bool valid_utf8(const unsigned char* s, std::size_t n)
{
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        std::size_t extra = 0;
        if (c < 0x80)
            extra = 0;
        else if (c >= 0xC2 && c <= 0xDF)
            extra = 1;
        else if (c >= 0xE0 && c <= 0xEF)
            extra = 2;
        else if (c >= 0xF0 && c <= 0xF4)
            extra = 3;
        else
            return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if (i + k >= n || (s[i + k] & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

std::string utf8_text(const char* data, std::size_t size)
{
    if (!data)
        return {};
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    if (valid_utf8(bytes, size))
        return std::string(data, size);
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Latin-1 values equal their code points, so two bytes suffice: 0xE9 becomes 0xC3
            // (0xC0 | 3) and 0xA9 (0x80 | 0x29).
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace velmaris::detail
