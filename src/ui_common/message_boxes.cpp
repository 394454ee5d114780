/*
 * Builds each modal box on the stack, gives it buttons with Turkish captions and blocks in exec()
 * until it is closed. exec() runs a nested event loop, so timers and signals are still delivered
 * to the caller's objects meanwhile. The boxes share one setup step for title, plain text and
 * icon; they differ in their buttons, in what Escape means and in how the pressed button becomes a
 * result.
 */
#include "ui_common/message_boxes.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

namespace velmaris {
namespace {

// Texts carry file and template names and error details: never read them as markup.
void set_up_box(QMessageBox& box, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    box.setWindowTitle(title);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setIcon(icon);
}

// The one button answers both Enter and Escape, and there is no result to return.
void show_single_button_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    QMessageBox box(parent);
    set_up_box(box, icon, title, text);
    QPushButton* ok = box.addButton(QStringLiteral("Tamam"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

}  // namespace

// "Hayır" is both the default and the escape button, so a hasty Enter or Escape declines. True
// comes back only when "Evet" itself was pressed.
bool ask_turkish_question(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(parent);
    set_up_box(box, QMessageBox::Question, title, text);
    QPushButton* yes = box.addButton(QStringLiteral("Evet"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Hayır"), QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

int ask_turkish_choice(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons,
                       int default_button, int cancel)
{
    QMessageBox box(parent);
    set_up_box(box, QMessageBox::Question, title, text);
    QList<QPushButton*> made;
    // Kept in caption order, because the box may lay its buttons out by role and platform. The
    // size before each insertion is the index of the button being made: with cancel = 2, the third
    // caption gets the reject role.
    for (const QString& caption : buttons)
        made << box.addButton(caption, made.size() == cancel ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
    // An index outside the list, such as -1, sets nothing and leaves the choice to Qt.
    if (default_button >= 0 && default_button < made.size())
        box.setDefaultButton(made[default_button]);
    if (cancel >= 0 && cancel < made.size())
        box.setEscapeButton(made[cancel]);
    box.exec();
    // Buttons are compared by pointer, so equal captions stay distinct. Pressing the second of
    // three returns 1; no known button gives -1, which becomes the caller's cancel value, even if
    // that is not a valid index.
    const int pressed = static_cast<int>(made.indexOf(qobject_cast<QPushButton*>(box.clickedButton())));
    return pressed < 0 ? cancel : pressed;
}

void show_turkish_info(QWidget* parent, const QString& title, const QString& text)
{
    show_single_button_box(parent, QMessageBox::Information, title, text);
}

void show_turkish_warning(QWidget* parent, const QString& title, const QString& text)
{
    show_single_button_box(parent, QMessageBox::Warning, title, text);
}

void show_turkish_critical(QWidget* parent, const QString& title, const QString& text)
{
    show_single_button_box(parent, QMessageBox::Critical, title, text);
}

// Items are joined with line breaks, so an item that has one itself would look like two; callers
// pass one-line items.
void show_turkish_critical_list(QWidget* parent, const QString& title, const QString& text, const QStringList& items)
{
    QMessageBox box(parent);
    set_up_box(box, QMessageBox::Critical, title, text);
    QPushButton* ok = box.addButton(QStringLiteral("Tamam"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    // The box is the parent and deletes the list with itself.
    auto* list = new QPlainTextEdit(&box);
    list->setObjectName(QStringLiteral("boxList"));
    list->setReadOnly(true);
    list->setPlainText(items.join(QLatin1Char('\n')));
    list->setMinimumSize(480, 140);
    // Beyond this height the list scrolls, so the number of items does not push the buttons off
    // the screen.
    list->setMaximumHeight(260);
    // Between the text and the buttons: the box's grid has the buttons in its last row.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        auto* buttons = box.findChild<QDialogButtonBox*>();
        const int index = buttons ? grid->indexOf(buttons) : -1;
        // Starting values for a grid in which the button row is not found: the list then goes into
        // a new last row. Otherwise getItemPosition overwrites them. With the buttons in row 2,
        // the list takes row 2 across all columns and the buttons move to row 3 with their old
        // column and spans.
        int row = grid->rowCount(), column = 0, row_span = 1, column_span = 1;
        if (index >= 0) {
            grid->getItemPosition(index, &row, &column, &row_span, &column_span);
            // Takes the button box out of the grid only; the widget itself lives on and is added
            // again one row lower.
            grid->removeWidget(buttons);
            grid->addWidget(list, row, 0, 1, grid->columnCount());
            grid->addWidget(buttons, row + 1, column, row_span, column_span);
        } else {
            grid->addWidget(list, row, 0, 1, grid->columnCount());
        }
    }
    box.exec();
}

}  // namespace velmaris
