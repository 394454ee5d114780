/*
 * Runs GoogleTest suites under a QApplication with the Fusion style and the application's style
 * sheet.
 */
#include <QApplication>
#include <QStyleFactory>
#include <gtest/gtest.h>

#include "ui_common/style.h"
#include "temp_home.h"

int main(int argc, char** argv)
{
    velmaris::test::private_home();
    // Must precede QApplication, which picks its platform plugin when constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setStyleSheet(QString::fromUtf8(velmaris::WINDOWS_FLAT_STYLE));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
