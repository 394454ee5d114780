#include "ui_settings/settings_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui_common/message_boxes.h"
#include "ui_common/window_fit.h"
#include "settings_widget.h"

namespace velmaris {

SettingsDialog::SettingsDialog(const QString& settings_file, const QString& templates_file, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8("Sistem Ayarları"));
    setWindowIcon(QIcon());
    setFixedWidth(520);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    // The form scrolls where the screen is lower than the form (1366 x 768 at 125 % and up).
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    widget = new SettingsWidget(settings_file, templates_file, this);
    scroll->setWidget(widget);
    layout->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch();
    btn_save = new QPushButton(QStringLiteral("Kaydet"), this);
    btn_save->setObjectName(QStringLiteral("primaryButton"));
    btn_save->setDefault(true);
    buttons->addWidget(btn_save);
    btn_cancel = new QPushButton(QString::fromUtf8("İptal"), this);
    buttons->addWidget(btn_cancel);
    layout->addLayout(buttons);

    // As tall as the form where the screen allows it; where it must scroll, wider by the
    // scroll bar, so that the form keeps its 520 pixels beside it.
    const int wanted_height = widget->sizeHint().height() + 2 * 10 + layout->spacing() + btn_save->sizeHint().height();
    if (wanted_height > usable_screen_area(this).height())
        setFixedWidth(520 + scroll->verticalScrollBar()->sizeHint().width());
    fit_window_to_screen(this, QSize(width(), wanted_height));

    connect(btn_save, &QPushButton::clicked, this, &SettingsDialog::on_save_clicked);
    connect(btn_cancel, &QPushButton::clicked, this, &SettingsDialog::reject);
}

void SettingsDialog::on_save_clicked()
{
    // On a failed save the window stays open with the entries intact; save_settings has already
    // shown the error.
    if (widget->save_settings())
        accept();
}

bool SettingsDialog::confirm_discard()
{
    if (!widget->has_unsaved_changes)
        return true;
    return ask_turkish_question(this, QString::fromUtf8("Kaydedilmemiş Değişiklikler"),
                                QString::fromUtf8("Ayarlarda kaydedilmemiş değişiklikleriniz var.\n"
                                                  "Kaydetmeden çıkmak istediğinize emin misiniz?"));
}

// Escape arrives here as well as the cancel button, since QDialog handles that key by calling
// reject().
void SettingsDialog::reject()
{
    if (confirm_discard())
        QDialog::reject();
}

void SettingsDialog::closeEvent(QCloseEvent* event)
{
    // Asks here only; the base class would ask a second time through reject().
    if (!confirm_discard()) {
        // Ignoring the event is what keeps the window open after the operator declines.
        event->ignore();
        return;
    }
    // The class name in the call bypasses the override above and its question, while the dialog
    // still ends with the same Rejected result as a cancel.
    QDialog::reject();
    event->accept();
}

}  // namespace velmaris
