/*
 * Copies a file in one pass through memory: check both paths, read, validate, then write. Each
 * failure returns before the target is replaced, so a later call can try again.
 */
#include "legacy_config.h"

#include <QFile>
#include <QSaveFile>

#include "core_types/utf8_text.h"

namespace velmaris {

std::string copy_legacy_file(const std::string& source, const std::string& target)
{
    const QString src = QString::fromStdString(source);
    const QString dst = QString::fromStdString(target);
    // An existing target wins, so settings already in the data folder are not overwritten.
    if (!QFile::exists(src) || QFile::exists(dst))
        return {};

    QFile in(src);
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString().toStdString();
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return in.errorString().toStdString();
    const std::size_t bad = find_invalid_utf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (bad != std::string_view::npos)
        return "'" + source + "' geçerli UTF-8 değil (bayt " + std::to_string(bad) + ")";

    // QSaveFile writes to a temporary file, and only commit() puts it in place; a short write
    // skips the commit.
    QSaveFile out(dst);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString().toStdString();
    if (out.write(bytes) != bytes.size() || !out.commit())
        return out.errorString().toStdString();
    return {};
}

}  // namespace velmaris
