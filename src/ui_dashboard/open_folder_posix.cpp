// Opening a folder on systems without the Windows shell: the desktop's file manager.
#include "open_folder.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QString>
#include <QUrl>

namespace velmaris {

OpenFolderResult open_folder_in_file_manager(const std::string& utf8_path)
{
    const QString path = QString::fromUtf8(utf8_path.data(), static_cast<qsizetype>(utf8_path.size()));
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return OpenFolderResult::missing;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path)) ? OpenFolderResult::opened
                                                                : OpenFolderResult::failed;
}

}  // namespace velmaris
