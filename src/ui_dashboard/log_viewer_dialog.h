#pragma once

#include <functional>
#include <string>

#include <QDialog>
#include <QString>
#include <QStringList>

#include "open_folder.h"

class QComboBox;
class QLabel;
class QLineEdit;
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
    // Shows the lines of the last reload that pass the level filter and hold the search text
    // (letter case ignored); the note on older lines stays at the top.
    void apply_filter();

    // The platform's folder opener; tests replace it so that no file manager starts.
    std::function<OpenFolderResult(const std::string&)> open_folder = open_folder_in_file_manager;

    QComboBox* cmb_level = nullptr;    // "Tüm Kayıtlar", "Uyarılar ve Hatalar", "Yalnızca Hatalar"
    QLineEdit* txt_search = nullptr;
    QLabel* lbl_line_count = nullptr;  // "{shown} / {all} kayıt" while a filter is on
    QPlainTextEdit* txt_logs = nullptr;
    QPushButton* btn_refresh = nullptr;
    QPushButton* btn_open_folder = nullptr;
    QPushButton* btn_clear = nullptr;
    QPushButton* btn_close = nullptr;

private:
    void init_ui();

    QString m_note;         // where the older lines are; empty when the view has them all
    QString m_text;         // the text of the last reload
    QStringList m_lines;    // its lines
};

}  // namespace velmaris
