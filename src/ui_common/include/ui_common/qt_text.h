#pragma once

// The windows hold Qt text; the core units take and give UTF-8.

#include <QString>

#include <string>
#include <string_view>

namespace velmaris {

inline QString to_qstring(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

inline std::string to_utf8(const QString& text)
{
    return text.toStdString();
}

}  // namespace velmaris
