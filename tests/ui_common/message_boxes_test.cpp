// The four message boxes and tool tips show names and error texts exactly as given.
#include <functional>

#include <QApplication>
#include <QTableWidget>
#include <gtest/gtest.h>

#include "modal_answerer.h"
#include "tool_tip_probe.h"
#include "ui_common/message_boxes.h"
#include "ui_common/plain_text.h"

namespace velmaris::test {
namespace {

// A name that Qt would take for markup, with a line break after it.
const QString kMarkupLike = QStringLiteral("'<b>Kalın</b> & <i>Şablon</i>' kaydedildi\nikinci satır");

TEST(MessageBoxes, ShowTheirTextAsPlainText)
{
    // One row per box kind: how to open it and which icon the answerer must have recorded.
    struct Case {
        const char* name;
        std::function<void()> show;
        const char* icon;
    };
    const Case cases[] = {
        {"question", [] { ask_turkish_question(nullptr, QStringLiteral("Soru"), kMarkupLike); }, "question"},
        {"info", [] { show_turkish_info(nullptr, QStringLiteral("Bilgi"), kMarkupLike); }, "information"},
        {"warning", [] { show_turkish_warning(nullptr, QStringLiteral("Uyarı"), kMarkupLike); }, "warning"},
        {"critical", [] { show_turkish_critical(nullptr, QStringLiteral("Hata"), kMarkupLike); }, "critical"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new answerer for each row, so that seen() holds the boxes of this row alone.
        ModalAnswerer answerer;
        // Queued before the box opens, because the checks below run after show() has returned.
        answerer.answer(QStringLiteral("<Escape>"));
        c.show();
        // Stops here when no box was recorded, since front() needs a non-empty list.
        ASSERT_EQ(answerer.seen().size(), 1);
        const SeenBox& box = answerer.seen().front();
        EXPECT_EQ(box.icon, QString::fromLatin1(c.icon));
        EXPECT_EQ(box.text, kMarkupLike);
        // The text alone proves little: a label that renders markup still holds the same string.
        // The format decides how it is drawn.
        EXPECT_EQ(box.text_format, Qt::PlainText);
    }
}

TEST(PlainToolTip, ShowsTheTextAsItIs)
{
    // The samples mix tags, a bare ampersand, backslashes, a line break and runs of spaces, which
    // HTML would collapse, with one text that needs no care.
    const QString texts[] = {
        QStringLiteral("/home/ayşe/<b>Kalın</b>.pdf"),
        QStringLiteral("C:\\Etiketler\\a & b <c>.pdf"),
        QStringLiteral("Hata: <span>bozuk</span>"),
        QStringLiteral("  iki  boşluk  "),
        kMarkupLike,
        QStringLiteral("düz metin.pdf"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        // A round trip: plain_tool_tip() prepares the text and shown_tool_tip() works out what the
        // label displays, so the two must cancel out. std::string makes a failure readable.
        EXPECT_EQ(shown_tool_tip(plain_tool_tip(text)).toStdString(), text.toStdString());
    }
    // Wrapping an empty text in markup would make it non-empty, and Qt would open a blank tip.
    EXPECT_EQ(plain_tool_tip(QString()), QString());
}

TEST(PlainToolTip, ItemViewShowsItemTipsAsPlainText)
{
    QTableWidget table(2, 1);
    const QString path = QStringLiteral("/tmp/<b>Kalın</b> & <i>x</i>.pdf");
    auto* item = new QTableWidgetItem(QStringLiteral("a.pdf"));
    item->setToolTip(path);
    table.setItem(0, 0, item);
    table.setItem(1, 0, new QTableWidgetItem(QStringLiteral("b.pdf")));
    show_tool_tips_as_plain_text(&table);
    table.show();
    // Lets the view lay itself out, so that the item rectangles used for hovering are real.
    QApplication::processEvents();

    EXPECT_EQ(tool_tip_shown_over(&table, table.model()->index(0, 0)).toStdString(), path.toStdString());
    EXPECT_EQ(item->toolTip(), path) << "the item keeps its own text";
    // Row 1 was given no tip, so hovering over it must open nothing.
    EXPECT_EQ(tool_tip_shown_over(&table, table.model()->index(1, 0)), QString());
}

}  // namespace
}  // namespace velmaris::test
