/*
 * Puts the template editor in a window of its own and asks before unsaved work is lost. Both ways
 * out, reject and closeEvent, go through confirm_discard. QDialog::closeEvent itself calls reject,
 * so m_closing_confirmed is set just for that call and keeps the question from being put twice.
 */
#include "ui_template/template_dialog.h"

#include <QCloseEvent>
#include <QIcon>
#include <QPointer>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "ui_common/message_boxes.h"
#include "ui_common/window_fit.h"
#include "template_graphics_view.h"
#include "template_widget.h"

namespace velmaris {

TemplateDialog::TemplateDialog(const QString& templates_file, QWidget* parent, const QString& settings_file)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Şablon Yöneticisi"));
    setWindowIcon(QIcon());
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    widget = new TemplateWidget(templates_file, settings_file, this);
    layout->addWidget(widget);
    // A screen too narrow for the zoom buttons in one row gets them in two.
    if (minimumSizeHint().width() > usable_screen_area(this).width())
        widget->set_compact(true);
    fit_window_to_screen(this, QSize(1340, 680));  // the label preview beside the canvas, where there is room
}

// True when nothing is unsaved or the operator agrees to lose it. It neither saves nor clears the
// widget's flag.
bool TemplateDialog::confirm_discard()
{
    if (!widget->has_unsaved_changes)
        return true;
    return ask_turkish_question(this, QStringLiteral("Kaydedilmemiş Değişiklikler"),
                                QStringLiteral("Şablon yöneticisinde kaydedilmemiş çizim veya değişiklikleriniz var.\n"
                                               "Kaydetmeden çıkmak istediğinize emin misiniz?"));
}

void TemplateDialog::reject()
{
    if (!m_closing_confirmed && !confirm_discard())
        return;
    QDialog::reject();
}

void TemplateDialog::closeEvent(QCloseEvent* event)
{
    if (!confirm_discard()) {
        event->ignore();
        return;
    }
    // QDialog's close handling rejects the dialog; the question has been answered already.
    m_closing_confirmed = true;
    QDialog::closeEvent(event);
    m_closing_confirmed = false;
}

// The page can be fitted only once the view has its final size, hence the short delay. Every show
// event does this, so showing the window again also resets the zoom. The QPointer covers an editor
// deleted before the timer fires.
void TemplateDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    QPointer<TemplateWidget> editor = widget;
    QTimer::singleShot(100, this, [editor] {
        if (editor)
            editor->graphics_view->fit_page_to_view();
    });
}

}  // namespace velmaris
