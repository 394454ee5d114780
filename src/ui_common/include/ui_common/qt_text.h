#pragma once

// The windows hold Qt text; the core units take and give UTF-8.

#include <QString>

#include <string>
#include <string_view>

#include "core_types/utf8_text.h"

namespace velmaris {

// Bytes that are not UTF-8 come out as U+FFFD, by the program's one rule. (A path that must
// keep them goes through core_types/qt_path.h instead.)
inline QString to_qstring(std::string_view utf8)
{
    if (!is_valid_utf8(utf8)) {
        const std::string valid = to_valid_utf8(utf8);
        return QString::fromUtf8(valid.data(), static_cast<qsizetype>(valid.size()));
    }
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

inline std::string to_utf8(const QString& text)
{
    return text.toStdString();
}

}  // namespace velmaris
