#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QStyleFactory>

#include "core_logger/logger.h"
#include "core_pdf/pdf_processor.h"
#include "instance_lock.h"
#include "main_window.h"
#include "process_signals.h"
#include "ui_common/message_boxes.h"
#include "ui_common/style.h"
#include "ui_common/translation.h"

int main(int argc, char** argv)
{
    // Data folder and log exist before anything else runs.
    velmaris::init_logger();
    velmaris::ignore_file_size_signal();
    velmaris::use_imaging_threads_only();  // before any other thread uses OpenCV

    QApplication app(argc, argv);
    velmaris::use_turkish_for_qt_texts();  // without Qt's translation files its texts stay English
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setStyleSheet(QString::fromUtf8(velmaris::WINDOWS_FLAT_STYLE));
    const QString icon_path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("app_icon.ico"));
    if (QFile::exists(icon_path))
        QApplication::setWindowIcon(QIcon(icon_path));

    // One program per data folder: a second one would watch the same folder and print every file
    // again. The system lets go of the lock when a run ends, also a crashed or killed one.
    const QString data_dir = QString::fromStdString(velmaris::get_app_data_dir());
    const velmaris::InstanceLock instance(
        QDir(data_dir).filePath(QStringLiteral("velmaris.lock")).toUtf8().toStdString());
    if (instance.state() == velmaris::InstanceLock::State::taken) {
        velmaris::log_info("Velmaris bu veri klasöründe zaten çalışıyor; ikinci başlatma kapatıldı.");
        velmaris::show_turkish_warning(nullptr, QStringLiteral("Velmaris zaten çalışıyor"),
                                       QStringLiteral("Velmaris bu bilgisayarda zaten açık.\n"
                                                      "Açık olan pencereyi kullanın.\n\nVeri Klasörü: ") +
                                           QDir::toNativeSeparators(data_dir));
        return 0;
    }

    velmaris::MainWindow window;
    window.show();
    return app.exec();
}
