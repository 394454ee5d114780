#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QStyleFactory>

#include "core_logger/logger.h"
#include "main_window.h"
#include "process_signals.h"
#include "ui_common/style.h"
#include "ui_common/translation.h"

int main(int argc, char** argv)
{
    // Data folder and log exist before anything else runs.
    velmaris::init_logger();
    velmaris::ignore_file_size_signal();

    QApplication app(argc, argv);
    velmaris::use_turkish_for_qt_texts();  // without Qt's translation files its texts stay English
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setStyleSheet(QString::fromUtf8(velmaris::WINDOWS_FLAT_STYLE));
    const QString icon_path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("app_icon.ico"));
    if (QFile::exists(icon_path))
        QApplication::setWindowIcon(QIcon(icon_path));

    velmaris::MainWindow window;
    window.show();
    return app.exec();
}
