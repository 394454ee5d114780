#pragma once

#include <QMainWindow>
#include <QString>

class QLabel;
class QStatusBar;
class QVBoxLayout;

namespace velmaris {

// Publisher link in the status bar; one place to change it.
inline constexpr const char* PUBLISHER_URL = "https://velmaris.example.org";

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    void update_status_message(const QString& message);
    void migrate_legacy_config_files();

    QString settings_file;
    QString templates_file;
    QStatusBar* status_bar = nullptr;
    QLabel* lbl_status = nullptr;
    QLabel* lbl_website = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void init_ui();

    QVBoxLayout* m_central_layout = nullptr;
};

}  // namespace velmaris
