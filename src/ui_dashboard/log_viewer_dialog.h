#pragma once

#include <functional>
#include <string>

#include <QDialog>

#include "open_folder.h"

class QPlainTextEdit;
class QPushButton;

namespace velmaris {

// Modal window onto the activity log file: read, reload, open its folder, clear.
class LogViewerDialog : public QDialog {
    Q_OBJECT
public:
    explicit LogViewerDialog(QWidget* parent = nullptr);

    // The view shows this many of the newest lines, with a note where the older ones are.
    static constexpr int SHOWN_LINES = 5000;

    void refresh_logs();
    void open_log_folder();
    void clear_all_logs();

    // The platform's folder opener; tests replace it so that no file manager starts.
    std::function<OpenFolderResult(const std::string&)> open_folder = open_folder_in_file_manager;

    QPlainTextEdit* txt_logs = nullptr;
    QPushButton* btn_refresh = nullptr;
    QPushButton* btn_open_folder = nullptr;
    QPushButton* btn_clear = nullptr;
    QPushButton* btn_close = nullptr;

private:
    void init_ui();
};

}  // namespace velmaris
