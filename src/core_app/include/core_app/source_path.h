#pragma once

// The key of a source file across the watcher, the scan, the job list, the runner and the
// ledger: normalised once, where it enters. Held as core_types/qt_path.h holds a path, so a
// name that is not UTF-8 keeps its bytes.

#include <QHashFunctions>
#include <QString>

#include <string>
#include <string_view>

namespace velmaris {

class SourcePath {
public:
    SourcePath() = default;
    // Lexical: "." / ".." and repeated separators collapsed, the platform's separators;
    // the file system is not consulted. Two paths are the same file when their keys agree
    // (letter case folded where the file system folds it).
    static SourcePath from_qt(const QString& path);
    static SourcePath from_native(std::string_view bytes);

    bool empty() const { return m_path.isEmpty(); }
    // The normalised path with the letter case it came with.
    const QString& path() const { return m_path; }
    // The bytes to open it by.
    std::string native() const;
    // For people: the whole path and its last component (a byte that is not UTF-8 as U+FFFD).
    QString shown() const;
    QString shown_name() const;

    friend bool operator==(const SourcePath& a, const SourcePath& b) { return a.m_key == b.m_key; }
    friend bool operator!=(const SourcePath& a, const SourcePath& b) { return !(a == b); }
    friend size_t qHash(const SourcePath& p, size_t seed = 0) noexcept { return qHash(p.m_key, seed); }

private:
    QString m_path;
    QString m_key;
};

// The path as the file system compares names (platform file).
QString path_compare_key(const QString& normalised_path);

}  // namespace velmaris
