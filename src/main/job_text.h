#pragma once

#include <QString>

namespace velmaris {

// File name without its last extension: only the last dot counts, and leading dots of a
// name do not start an extension ("fatura.2024.PDF" -> "fatura.2024", ".pdf" -> ".pdf").
QString base_name_without_extension(const QString& file_name);

// The first `count` Unicode characters (code points, not UTF-16 units) of the text.
QString first_characters(const QString& text, int count);

// Last component of a path (either separator on Windows).
QString file_name_of(const QString& path);

// Folder joined with a name using the platform's separator.
QString join_native(const QString& folder, const QString& name);

}  // namespace velmaris
