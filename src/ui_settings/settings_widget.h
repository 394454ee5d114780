#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "autostart.h"
#include "core_store/stored_files.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

namespace velmaris {

// The settings form: every control of settings.json, with loading and saving.
class SettingsWidget : public QWidget {
    Q_OBJECT
public:
    // The autostart layer owns the Run key and its value name.
    static constexpr const char* REG_PATH = AUTOSTART_REG_PATH;
    static constexpr const char* APP_NAME = AUTOSTART_APP_NAME;
    static const bool IS_WINDOWS;

    // Empty paths mean "settings.json" / "templates.json" in the data folder.
    SettingsWidget(const QString& settings_file, const QString& templates_file, QWidget* parent = nullptr);

    void load_settings();
    void refresh_printers();
    void refresh_templates();
    void on_printer_changed();
    void on_threshold_toggled(bool checked);
    void browse_folder(QLineEdit* field);
    void mark_unsaved();
    void block_all_signals(bool block);
    bool save_settings();
    void set_windows_autostart(bool enable);
    // Marks the fields that the chosen output cannot do without while they are empty, and
    // names them in `lbl_required` (hidden when nothing is missing).
    void update_required_marks();
    // Whether `field` is marked as needed and empty.
    static bool is_marked_missing(const QWidget* field);

    // Whether `folder` is `base` or lies somewhere inside it (links resolved; letter case
    // ignored on Windows). False when either is empty.
    static bool is_same_or_inside(const QString& folder, const QString& base);

    // The two paths of the start command: the running executable, and the launch path
    // (first command-line argument) made absolute; native separators. Never from a file.
    static QString autostart_exe_path();
    static QString autostart_launch_path();

    QString settings_file;
    QString templates_file;
    SettingsRecord settings;
    bool has_unsaved_changes = false;

    // Replaceable for tests: the folder picker (empty result = cancelled) and the autostart
    // call (when set, it replaces the platform layer).
    std::function<QString(QWidget*)> choose_folder;
    std::function<void(bool)> autostart_hook;

    QLabel* lbl_required = nullptr;
    QComboBox* cmb_printers = nullptr;
    QPushButton* btn_refresh_prn = nullptr;
    QLineEdit* txt_watch_folder = nullptr;
    QPushButton* btn_browse_watch = nullptr;
    QLineEdit* txt_output_folder = nullptr;
    QPushButton* btn_browse_out = nullptr;
    QComboBox* cmb_scaling = nullptr;
    QComboBox* cmb_orientation = nullptr;
    QSpinBox* spin_margin = nullptr;
    QComboBox* cmb_pdf_quality = nullptr;
    QComboBox* cmb_active_template = nullptr;
    QCheckBox* chk_enable_threshold = nullptr;
    QSlider* slider_thresh = nullptr;
    QSpinBox* spin_thresh = nullptr;
    QCheckBox* chk_sharpen = nullptr;
    QButtonGroup* mode_button_group = nullptr;
    QRadioButton* rad_mode_manual = nullptr;
    QRadioButton* rad_mode_auto = nullptr;
    QCheckBox* chk_delete_after_print = nullptr;
    QCheckBox* chk_autostart = nullptr;

private:
    void init_ui();
    void connect_change_signals();
    // Every control whose value is saved, listed once: a change marks the form unsaved,
    // and loading the file blocks their signals.
    QList<QObject*> tracked_controls() const;
};

}  // namespace velmaris
