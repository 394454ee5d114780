#pragma once

#include <QDialog>

class QPushButton;

namespace velmaris {

class SettingsWidget;

// The settings window: the form plus "Kaydet" and "İptal"; asks before dropping changes.
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    SettingsDialog(const QString& settings_file, const QString& templates_file, QWidget* parent = nullptr);

    void on_save_clicked();
    void reject() override;

    SettingsWidget* widget = nullptr;
    QPushButton* btn_save = nullptr;
    QPushButton* btn_cancel = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool confirm_discard();
};

}  // namespace velmaris
