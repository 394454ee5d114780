/*
 * Builds the program's modal message boxes on QMessageBox, with Turkish button texts set by hand
 * instead of Qt's standard buttons. The three notices share one single-button helper and differ
 * only in their icon; the question has its own two buttons. Each box lives on the stack and blocks
 * in exec, which runs a nested event loop, so callers must expect other events to be handled
 * before the call returns.
 */
#include "ui_common/message_boxes.h"

#include <QMessageBox>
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

void show_single_button_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    QMessageBox box(parent);
    set_up_box(box, icon, title, text);
    QPushButton* ok = box.addButton(QStringLiteral("Tamam"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    // Escape and the title bar's close button count as pressing this button.
    box.setEscapeButton(ok);
    box.exec();
}

}  // namespace

bool ask_turkish_question(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(parent);
    set_up_box(box, QMessageBox::Question, title, text);
    QPushButton* yes = box.addButton(QStringLiteral("Evet"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Hayır"), QMessageBox::NoRole);
    // Enter and Escape both mean no, so a question about deleting needs a deliberate yes.
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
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

}  // namespace velmaris
