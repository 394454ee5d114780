#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmaris {

// Strict UTF-8 check (no overlongs, no surrogates, nothing above U+10FFFF).
// Returns the offset of the first bad byte, or npos when the text is valid.
inline std::size_t find_invalid_utf8(std::string_view s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) { ++i; continue; }
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c == 0xE0) { len = 3; lo = 0xA0; }
        else if (c >= 0xE1 && c <= 0xEC) len = 3;
        else if (c == 0xED) { len = 3; hi = 0x9F; }
        else if (c >= 0xEE && c <= 0xEF) len = 3;
        else if (c == 0xF0) { len = 4; lo = 0x90; }
        else if (c >= 0xF1 && c <= 0xF3) len = 4;
        else if (c == 0xF4) { len = 4; hi = 0x8F; }
        else return i;
        if (i + len > n) return i;
        if (p[i + 1] < lo || p[i + 1] > hi) return i;
        for (std::size_t k = 2; k < len; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF) return i;
        i += len;
    }
    return std::string_view::npos;
}

inline bool is_valid_utf8(std::string_view s) { return find_invalid_utf8(s) == std::string_view::npos; }

// The replacement character, written in place of each byte that is not part of a valid sequence.
inline constexpr std::string_view UTF8_REPLACEMENT = "\xEF\xBF\xBD";

// Calls valid(part) for each run of valid text and bad() for each byte between them.
template <typename Valid, typename Bad>
void for_each_utf8_run(std::string_view s, Valid&& valid, Bad&& bad)
{
    for (;;) {
        const std::size_t at = find_invalid_utf8(s);
        if (at == std::string_view::npos) {
            if (!s.empty())
                valid(s);
            return;
        }
        if (at > 0)
            valid(s.substr(0, at));
        bad();
        s.remove_prefix(at + 1);
    }
}

// The text with every byte that is not part of a valid sequence replaced by U+FFFD.
inline std::string to_valid_utf8(std::string_view s)
{
    if (is_valid_utf8(s))
        return std::string(s);
    std::string out;
    out.reserve(s.size() + 16);
    for_each_utf8_run(s, [&](std::string_view part) { out += part; }, [&] { out += UTF8_REPLACEMENT; });
    return out;
}

// Bytes that are not part of a valid sequence.
inline std::size_t count_invalid_utf8_bytes(std::string_view s)
{
    std::size_t n = 0;
    for_each_utf8_run(s, [](std::string_view) {}, [&] { ++n; });
    return n;
}

// The text without a multi-byte character cut off at its end (what a cut by bytes leaves).
inline std::string_view without_cut_character(std::string_view s)
{
    // A character is at most 4 bytes: look back over at most 3 continuation bytes to its lead.
    std::size_t lead = s.size();
    for (std::size_t back = 0; back < 4 && lead > 0; ++back) {
        const auto c = static_cast<unsigned char>(s[lead - 1]);
        --lead;
        if ((c & 0xC0) != 0x80)
            break;
    }
    if (lead == s.size())
        return s;
    const auto c = static_cast<unsigned char>(s[lead]);
    const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (need > 1 && s.size() - lead < need && is_valid_utf8(s.substr(0, lead)))
        return s.substr(0, lead);
    return s;
}

// At most max_bytes of the text, cut on a character boundary.
inline std::string_view utf8_prefix(std::string_view s, std::size_t max_bytes)
{
    if (s.size() <= max_bytes)
        return s;
    return without_cut_character(s.substr(0, max_bytes));
}

// The text on one line: control characters are written as escapes, so that a file name or
// an error text can never start a line of its own in the log, the status line or a row.
// "\n", "\r", "\t"; other C0 controls and DEL as "\x1b"; C1 controls and the Unicode line and
// paragraph separators as "\u0085", "\u2028". Everything else, backslashes included
// (Windows paths), stays as it is.
inline std::string one_line_text(std::string_view s)
{
    const auto plain = [](unsigned char c) { return c >= 0x20 && c != 0x7F && c != 0xC2 && c != 0xE2; };
    std::size_t i = 0;
    while (i < s.size() && plain(static_cast<unsigned char>(s[i])))
        ++i;
    if (i == s.size())
        return std::string(s);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out(s.substr(0, i));
    out.reserve(s.size() + 16);
    for (; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        const auto next = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else if (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {
            out += "\\u00";
            out += hex[next(1) >> 4];
            out += hex[next(1) & 15];
            i += 1;
        } else if (c == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) {
            out += next(2) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace velmaris
