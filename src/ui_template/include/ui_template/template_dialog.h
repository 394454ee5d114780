#pragma once

#include <QDialog>
#include <QString>

namespace velmaris {

class TemplateWidget;

// The template manager window around its editor; closing with unsaved changes asks first.
class TemplateDialog : public QDialog {
    Q_OBJECT
public:
    // An empty settings_file means "settings.json" in the data folder.
    TemplateDialog(const QString& templates_file, QWidget* parent = nullptr, const QString& settings_file = QString());

    void reject() override;

    TemplateWidget* widget = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool confirm_discard();

    // Set while a confirmed close runs through QDialog's own reject, so it asks only once.
    bool m_closing_confirmed = false;
};

}  // namespace velmaris
