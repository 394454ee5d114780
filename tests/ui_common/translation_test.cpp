// Qt's own texts in the program's language: context menus and file dialogs.
#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QDialogButtonBox>
#include <memory>
#include <gtest/gtest.h>

#include "ui_common/translation.h"

namespace velmaris::test {
namespace {

// Reduces each entry to what a person reads: "&Kopyala", a tab and "Ctrl+C" become "Kopyala".
// Separators carry no text and are left out.
QStringList action_texts(QMenu* menu)
{
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            texts << a->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
    return texts;
}

TEST(QtTranslation, ContextMenusAndFileDialogAreTurkish)
{
    // Comes before the widgets below, whose texts are looked up as they are built. Without the
    // translation the remaining checks would just repeat this failure, so the test ends here.
    ASSERT_TRUE(use_turkish_for_qt_texts())
        << "qtbase_tr.qm not found in " << QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString()
        << " (Debian package qt6-translations-l10n, scripts/install-deps.sh)";
    // The default locale must change along with the texts.
    EXPECT_EQ(QLocale().language(), QLocale::Turkish);

    QLineEdit line(QStringLiteral("etiket.pdf"));
    // The caller has to delete this menu. Declared after the line edit, it is destroyed first,
    // while the widget it acts on still exists.
    const std::unique_ptr<QMenu> line_menu(line.createStandardContextMenu());
    const QStringList line_items = action_texts(line_menu.get());
    EXPECT_TRUE(line_items.contains(QStringLiteral("Kopyala"))) << line_items.join('|').toStdString();
    EXPECT_TRUE(line_items.contains(QStringLiteral("Tümünü Seç"))) << line_items.join('|').toStdString();

    // The log view's menu comes from another part of Qt.
    QPlainTextEdit view(QStringLiteral("kayıt"));
    // A read-only view leaves the editing actions out of its menu, so the check below relies on
    // the select-all entry.
    view.setReadOnly(true);
    const std::unique_ptr<QMenu> view_menu(view.createStandardContextMenu());
    const QStringList view_items = action_texts(view_menu.get());
    EXPECT_TRUE(view_items.contains(QStringLiteral("Tümünü Seç"))) << view_items.join('|').toStdString();

    QFileDialog dialog(nullptr, QStringLiteral("Örnek PDF Seç"));
    // A native dialog takes its texts from the system and has no child widgets to search.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const auto* box = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    QStringList captions;
    for (QAbstractButton* b : box->buttons())
        captions << b->text().remove(QLatin1Char('&'));
    // The mnemonic sign was removed above, so the caption matches wherever the translation puts
    // it.
    EXPECT_TRUE(captions.contains(QStringLiteral("İptal"))) << captions.join('|').toStdString();
    // Found by the object name that Qt's own dialog gives the label; the ASSERT guards the access
    // if that name is absent.
    const auto* look_in = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    ASSERT_NE(look_in, nullptr);
    // Requires just that the English text is gone, without fixing the Turkish wording.
    EXPECT_NE(look_in->text(), QStringLiteral("Look in:"));
}

}  // namespace
}  // namespace velmaris::test
