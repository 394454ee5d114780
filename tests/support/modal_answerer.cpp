/*
 * Handles modal dialogs from a 10 ms timer, so a test queues its answers before it runs the code
 * that blocks in exec(). A tick does nothing unless an answer is queued and a visible modal widget
 * other than the last one handled is active. Otherwise it notes the box's contents, uses up the
 * first answer and acts on it. With the queue empty, a box stays open and goes unrecorded.
 */
#include "modal_answerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>

namespace velmaris::test {
namespace {

QString icon_name(QMessageBox::Icon icon)
{
    switch (icon) {
    case QMessageBox::Question: return QStringLiteral("question");
    case QMessageBox::Information: return QStringLiteral("information");
    case QMessageBox::Warning: return QStringLiteral("warning");
    case QMessageBox::Critical: return QStringLiteral("critical");
    default: return QString();
    }
}

void send_key(QWidget* w, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QWidget* target = w->focusWidget() ? w->focusWidget() : w;
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

}  // namespace

ModalAnswerer::ModalAnswerer(QObject* parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setInterval(10);
    connect(m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer->start();
}

ModalAnswerer::~ModalAnswerer() = default;

ModalAnswerer& ModalAnswerer::answer(const QString& action)
{
    m_answers.append(action);
    return *this;
}

void ModalAnswerer::poll()
{
    if (m_answers.isEmpty())
        return;
    QWidget* w = QApplication::activeModalWidget();
    // m_last keeps a box that is still closing from using up a second answer. It is a QPointer, so
    // it turns null when the box is destroyed, and a new box at the same address still counts as
    // new.
    if (!w || !w->isVisible() || w == m_last)
        return;

    SeenBox seen;
    seen.title = w->windowTitle();
    QList<QAbstractButton*> buttons;
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
        seen.text = box->text();
        seen.text_format = box->textFormat();
        seen.icon = icon_name(box->icon());
        if (const auto* list = box->findChild<QPlainTextEdit*>(QStringLiteral("boxList")))
            seen.list = list->toPlainText();
        buttons = box->buttons();
    } else {
        buttons = w->findChildren<QAbstractButton*>();
    }
    for (QAbstractButton* b : buttons)
        seen.buttons << b->text();

    // The answer is taken and the record stored before acting, because the action can end the
    // box's exec() or open the next box.
    const QString action = m_answers.takeFirst();
    seen.action = action;
    m_seen.append(seen);
    m_last = w;

    if (action == QLatin1String("<Escape>")) {
        send_key(w, Qt::Key_Escape);
    } else if (action == QLatin1String("<Enter>")) {
        send_key(w, Qt::Key_Return);
    } else if (action == QLatin1String("<Close>")) {
        w->close();
    } else if (action == QLatin1String("<Accept>")) {
        if (auto* d = qobject_cast<QDialog*>(w)) d->accept();
    } else if (action == QLatin1String("<Reject>")) {
        if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    } else {
        for (QAbstractButton* b : buttons) {
            if (b->text() == action) {
                b->click();
                return;
            }
        }
        // No caption matched: the stored record is corrected to name the missing button, and the
        // window is asked to close.
        seen.action = QStringLiteral("<no button '%1'>").arg(action);
        m_seen.last() = seen;
        w->close();
    }
}

}  // namespace velmaris::test
