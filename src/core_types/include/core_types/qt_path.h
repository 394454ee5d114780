#pragma once

// File-system paths held as Qt text, for the units that keep paths in QString (QtCore).
// A name that is not UTF-8 (Latin-1 or CP857 bytes from an old zip or share, on POSIX
// systems) must still be opened, matched and deleted under its own bytes, which Qt's own
// decoding replaces: each such byte is kept as one lone surrogate U+DC80..U+DCFF instead,
// which no decoded text holds. Valid UTF-8 (every Windows name, converted from UTF-16)
// passes unchanged. Text for people shows those bytes as U+FFFD (shown_path).

#include <QString>

#include <string>
#include <string_view>

#include "core_types/utf8_text.h"

namespace velmaris {

inline QString qt_path(std::string_view bytes)
{
    QString out;
    for (;;) {
        const std::size_t at = find_invalid_utf8(bytes);
        const std::string_view valid = bytes.substr(0, at);
        out += QString::fromUtf8(valid.data(), static_cast<qsizetype>(valid.size()));
        if (at == std::string_view::npos)
            return out;
        out += QChar(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[at])));
        bytes.remove_prefix(at + 1);
    }
}

// The bytes qt_path was given.
inline std::string native_path(const QString& path)
{
    std::string out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path[i].unicode();
        if (c < 0xDC80 || c > 0xDCFF || (i > 0 && path[i - 1].isHighSurrogate()))
            continue;
        out += path.mid(start, i - start).toStdString();
        out += static_cast<char>(c - 0xDC00);
        start = i + 1;
    }
    return out + path.mid(start).toStdString();
}

// For showing and logging: each byte that is not UTF-8 as U+FFFD.
inline QString shown_path(const QString& path)
{
    const std::string valid = to_valid_utf8(native_path(path));
    return QString::fromUtf8(valid.data(), static_cast<qsizetype>(valid.size()));
}

}  // namespace velmaris
