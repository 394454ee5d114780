/*
 * Switches the default locale to Turkish and installs Qt's own Turkish texts on the application.
 */
#include "ui_common/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace velmaris {

bool use_turkish_for_qt_texts()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    // Set before the load, so the Turkish locale stays in force even when no translation file is
    // found.
    QLocale::setDefault(turkish);

    // Owned by the application, because an installed translator must outlive this call.
    auto* translator = new QTranslator(app);
    if (!translator->load(turkish, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace velmaris
