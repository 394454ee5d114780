/*
 * Turns JSON values into the text of the stored files, with four spaces per level and a chosen
 * line break, and reads whole numbers back out of parsed values. append_value and append_member
 * call each other to walk nested values, appending to one output string. Strings pass through
 * append_string, which repairs bad UTF-8 and escapes, and floating-point numbers through
 * format_fraction. The functions keep no state between calls.
 */
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "core_logger/logger.h"
#include "store_internal.h"
#include "core_types/utf8_text.h"

namespace velmaris {

// Splits the shortest scientific form into sign, digits and exponent, then sets the decimal point
// by hand. Negative zero keeps its sign and gives "-0.0".
std::string format_fraction(double value)
{
    // JSON has no text for these; the writers never pass them.
    if (!std::isfinite(value))
        return "0.0";

    // Shortest round-trip digits, then placed the way Python's repr() places them:
    // plain notation for exponents -4..15, otherwise d.ddde±XX.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));

    std::string out;
    if (!sci.empty() && sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    const std::size_t e_pos = sci.find('e');
    const std::string_view mantissa = sci.substr(0, e_pos);
    int exponent = 0;
    // from_chars does not accept a leading plus sign, so it is stepped over; a minus sign is left
    // in place and parsed.
    std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);

    std::string digits;
    for (const char c : mantissa)
        if (c != '.')
            digits.push_back(c);

    // The digits hold no point from here on. 0.0625 arrives as "6.25e-02": digits "625" and
    // exponent -2 give "0.", one zero, then "625".
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else {
            // The integer part has one digit more than the exponent. 1234.5 has exponent 3, so
            // four digits go before the point and "5" after it.
            const std::size_t int_len = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= int_len) {
                out += digits;
                // Too few digits are padded with zeros: 200 has the digit "2" and int_len 3, which
                // gives "200" and then ".0", so it still reads back as a fraction.
                out.append(int_len - digits.size(), '0');
                out += ".0";
            } else {
                out += digits.substr(0, int_len);
                out.push_back('.');
                out += digits.substr(int_len);
            }
        }
    } else {
        out.push_back(digits.front());
        if (digits.size() > 1) {
            out.push_back('.');
            out += digits.substr(1);
        }
        char exp_text[16];
        // The exponent has at least two digits and always a sign: 2.5e-7 becomes "2.5e-07".
        std::snprintf(exp_text, sizeof exp_text, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += exp_text;
    }
    return out;
}

namespace store_detail {

namespace {

// Expects valid UTF-8 and adds no quotes; append_string takes care of both.
void append_escaped_valid(std::string& out, std::string_view s)
{
    static const char hex[] = "0123456789abcdef";
    for (const char ch : s) {
        // Where char is signed, a byte such as 0xC3 would be negative and pass the test for
        // control characters below. The cast keeps multi-byte letters out of that branch.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
            } else {
                out.push_back(ch);
            }
        }
    }
}

void append_string(std::string& out, std::string_view s)
{
    out.push_back('"');
    // Text that is not UTF-8 would make the file unreadable for every reader: each bad byte
    // becomes U+FFFD instead.
    for_each_utf8_run(s, [&](std::string_view part) { append_escaped_valid(out, part); },
                      [&] { out += UTF8_REPLACEMENT; });
    out.push_back('"');
}

void append_indent(std::string& out, int depth)
{
    out.append(static_cast<std::size_t>(depth) * 4, ' ');
}

// Declared ahead because append_member and append_value call each other.
void append_value(std::string& out, const Json& v, int depth, const char* nl);

void append_member(std::string& out, std::string_view key, const Json& value, int depth, const char* nl)
{
    // The line break comes before the member, so the caller's comma ends the previous line and no
    // comma follows the last member.
    out += nl;
    append_indent(out, depth);
    append_string(out, key);
    out += ": ";
    append_value(out, value, depth, nl);
}

void append_value(std::string& out, const Json& v, int depth, const char* nl)
{
    switch (v.type()) {
    case Json::value_t::object:
        // Empty objects and arrays stay on one line, with no line break between the brackets.
        if (v.empty()) {
            out += "{}";
            return;
        }
        out.push_back('{');
        {
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first)
                    out.push_back(',');
                first = false;
                append_member(out, it.key(), it.value(), depth + 1, nl);
            }
        }
        out += nl;
        append_indent(out, depth);
        out.push_back('}');
        return;
    case Json::value_t::array:
        if (v.empty()) {
            out += "[]";
            return;
        }
        out.push_back('[');
        {
            bool first = true;
            for (const Json& element : v) {
                if (!first)
                    out.push_back(',');
                first = false;
                out += nl;
                append_indent(out, depth + 1);
                append_value(out, element, depth + 1, nl);
            }
        }
        out += nl;
        append_indent(out, depth);
        out.push_back(']');
        return;
    case Json::value_t::string:
        append_string(out, v.get_ref<const std::string&>());
        return;
    case Json::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        return;
    case Json::value_t::number_integer:
        out += std::to_string(v.get<std::int64_t>());
        return;
    // Kept apart from signed integers, since values above INT64_MAX would not fit the signed type.
    case Json::value_t::number_unsigned:
        out += std::to_string(v.get<std::uint64_t>());
        return;
    case Json::value_t::number_float:
        out += format_fraction(v.get<double>());
        return;
    // JSON null ends up here, as does any type without a case of its own.
    default:
        out += "null";
        return;
    }
}

}  // namespace

void append_json_string(std::string& out, std::string_view text)
{
    append_string(out, text);
}

// A null line_break selects the platform's; an empty string is not null and is used as given.
const char* line_break_or_default(const char* line_break)
{
    return line_break ? line_break : platform_line_break();
}

std::string to_layout_text(const Json& value, const char* line_break)
{
    std::string out;
    append_value(out, value, 0, line_break_or_default(line_break));
    return out;
}

// Writes the top-level members in the order of the vector, whatever order a Json object would give
// them. Names are not checked for duplicates.
std::string object_to_layout_text(const std::vector<std::pair<std::string_view, Json>>& members,
                                  const char* line_break)
{
    if (members.empty())
        return "{}";
    const char* nl = line_break_or_default(line_break);
    std::string out = "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0)
            out.push_back(',');
        append_member(out, members[i].first, members[i].second, 1, nl);
    }
    out += nl;
    out.push_back('}');
    return out;
}

std::optional<std::int64_t> whole_number(const ReadJson& value)
{
    // Must be tested first: is_number_integer() is true for unsigned values too, and reading
    // 9223372036854775808 as signed would wrap instead of giving nullopt.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(INT64_MAX))
            return static_cast<std::int64_t>(u);
        return std::nullopt;
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        // 20.0 equals its truncated value and gives 20; 7.5 does not and gives nullopt. The range
        // is tested before the cast because converting a double outside it is undefined behaviour.
        const double d = value.get<double>();
        // 2^63 is the first double past the range.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

}  // namespace store_detail
}  // namespace velmaris
