/*
 * Small helpers that cut names and paths for display and build paths, each working only on its
 * arguments.
 */
#include "job_text.h"

#include <QDir>
#include <QFileInfo>

namespace velmaris {

QString base_name_without_extension(const QString& file_name)
{
    const qsizetype dot = file_name.lastIndexOf(QLatin1Char('.'));
    // Covers no dot (-1) and a single leading dot (0).
    if (dot <= 0)
        return file_name;
    for (qsizetype i = 0; i < dot; ++i) {
        if (file_name[i] != QLatin1Char('.'))
            return file_name.left(dot);
    }
    return file_name;  // only dots before the last one: no extension
}

QString first_characters(const QString& text, int count)
{
    // Counting in UCS-4 keeps a surrogate pair whole: an emoji is one character here but two
    // QString units.
    const QList<uint> ucs4 = text.toUcs4();
    if (ucs4.size() <= count)
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(ucs4.constData()), count);
}

QString file_name_of(const QString& path)
{
    return QFileInfo(path).fileName();
}

QString join_native(const QString& folder, const QString& name)
{
    // A separator before the name would turn it into a path from the root.
    if (folder.isEmpty())
        return name;
    const QChar sep = QDir::separator();
    if (folder.endsWith(sep) || folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + sep + name;
}

}  // namespace velmaris
