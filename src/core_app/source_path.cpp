/*
 * Normalises each path once, on construction, and derives its comparison key from that result, so
 * a/./b and a/b get one key.
 */
#include "core_app/source_path.h"

#include <QDir>

#include "core_types/qt_path.h"

namespace velmaris {

SourcePath SourcePath::from_qt(const QString& path)
{
    SourcePath out;
    out.m_path = QDir::toNativeSeparators(QDir::cleanPath(path));
    out.m_key = path_compare_key(out.m_path);
    return out;
}

SourcePath SourcePath::from_native(std::string_view bytes) { return from_qt(qt_path(bytes)); }

std::string SourcePath::native() const { return native_path(m_path); }

QString SourcePath::shown() const { return shown_path(m_path); }

// Without a separator lastIndexOf gives -1, so mid(0) keeps the whole path.
QString SourcePath::shown_name() const { return shown_path(m_path.mid(m_path.lastIndexOf(QDir::separator()) + 1)); }

}  // namespace velmaris
