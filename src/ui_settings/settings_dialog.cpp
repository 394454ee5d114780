/*
 * Puts the settings form into a fixed-width window and decides when that window may close. Saving
 * closes it only if the form reports success. Cancelling and the window's close button both go
 * through confirm_discard, which asks only while the form's has_unsaved_changes flag is set.
 */
#include "ui_settings/settings_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui_common/message_boxes.h"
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
    widget = new SettingsWidget(settings_file, templates_file, this);
    layout->addWidget(widget);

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
