#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include "core_types/relative_rect.h"
#include "core_store/stored_files.h"

class QAction;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QGraphicsPixmapItem;
class QGraphicsRectItem;
class QGraphicsScene;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class QUndoStack;

namespace velmaris {

class LabelPreviewPanel;
class MatchRuleBox;
class ResizableCropRect;
class TemplateGraphicsView;

// The frames on the canvas at one moment, in output order (as get_drawn_rectangles_relative
// lists them), in scene units of a page of `page` size: what undo and redo go back and forth
// between.
struct FrameSnapshot {
    std::vector<QRectF> frames;
    QSizeF page;
    bool operator==(const FrameSnapshot&) const = default;
};

// The template editor: a sample page (or the blank A4 page), the crop rectangles drawn on it,
// and the list of stored templates. Reads and writes the templates file itself.
class TemplateWidget : public QWidget {
    Q_OBJECT
public:
    // Empty paths mean "templates.json" / "settings.json" in the data folder.
    explicit TemplateWidget(const QString& templates_file = QString(), const QString& settings_file = QString(),
                            QWidget* parent = nullptr);
    ~TemplateWidget() override;

    static constexpr int DEFAULT_PAGE_W = 595;
    static constexpr int DEFAULT_PAGE_H = 842;

    void set_canvas_size(int width, int height);
    void load_sample_pdf();
    RelativeRectList get_drawn_rectangles_relative() const;
    void restore_rectangles_relative(const RelativeRectList& rects);
    void clear_drawn_rectangles();
    void delete_selected_rect();
    void update_rect_count_label();
    int rect_count() const;

    void load_templates_json();
    void refresh_template_combo();
    void auto_select_default_template();
    void on_template_selection_changed();
    void start_new_template();
    void save_template();
    void delete_current_template();

    // The zoom buttons in two rows (compact) or one, for a screen too narrow for one row.
    void set_compact(bool compact);
    bool is_compact() const { return m_compact; }

    // The selected list entry's template name; empty for the placeholder. The list marks the
    // active template " (varsayılan)".
    QString selected_template() const;
    // The settings file's active template; empty when none or unreadable.
    QString active_template_name() const;

    // Asks for the sample PDF; replaceable so tests need no file dialog.
    std::function<QString(QWidget*)> choose_sample_pdf;

    // Shows page `index` (from 0) of the loaded sample; the frames keep their places on the
    // page. Out-of-range indexes and the blank page do nothing.
    void show_sample_page(int index);
    int sample_page = 0;        // the page shown, from 0
    int sample_page_count = 0;  // 0: no sample
    // Millimetres of the page for one scene unit: the blank page is in points, a sample at
    // its render resolution.
    double mm_per_px = 25.4 / 72.0;

    // Undo and redo of drawing, moving, resizing (the fields) and deleting frames. Every
    // change of the frames ends with commit_frames, which records it when the frames differ
    // from the last recorded state; switching templates starts a new history.
    QUndoStack* undo_stack = nullptr;
    FrameSnapshot frames_snapshot() const;
    void apply_frames(const FrameSnapshot& snapshot);
    void commit_frames(const QString& text, int merge_key = -1);
    void reset_history();

    // The selected frame (one alone), else null; its place and size in the fields, in mm.
    ResizableCropRect* selected_frame() const;
    // Moves the selected frame one place earlier (-1) or later (1) in the output order.
    void move_selected_frame(int step);
    void refresh_frame_fields();

    QString templates_file;
    QString settings_file;
    TemplatesTable templates_data;
    int page_w_px = 0;
    int page_h_px = 0;
    bool has_unsaved_changes = false;

    // The templates file could not be read when the editor opened: its content is not in
    // templates_data, so a copy is kept before the first write replaces it.
    bool templates_file_unreadable = false;
    // What the file held that templates_data cannot keep (see TemplatesReadResult::dropped):
    // the first write that drops it keeps a copy of the file and names it in the log.
    std::vector<std::string> dropped_on_save;
    // The copy made for the two cases above, once per opened file.
    std::string kept_copy;

    QGraphicsScene* scene = nullptr;
    TemplateGraphicsView* graphics_view = nullptr;
    QGraphicsRectItem* default_page_bg_item = nullptr;
    QGraphicsPixmapItem* loaded_pixmap_item = nullptr;

    QPushButton* btn_load_sample_pdf = nullptr;
    QLabel* lbl_pdf_info = nullptr;
    QComboBox* cmb_templates = nullptr;
    QLineEdit* txt_template_name = nullptr;
    QPushButton* btn_new_template = nullptr;
    QLabel* lbl_rect_count = nullptr;
    QPushButton* btn_delete_selected_rect = nullptr;
    QPushButton* btn_clear_all_rects = nullptr;
    QPushButton* btn_frame_up = nullptr;
    QPushButton* btn_frame_down = nullptr;
    QPushButton* btn_undo = nullptr;
    QPushButton* btn_redo = nullptr;
    QAction* act_undo = nullptr;
    QAction* act_redo = nullptr;
    QAction* act_delete = nullptr;
    QDoubleSpinBox* spin_frame_x = nullptr;
    QDoubleSpinBox* spin_frame_y = nullptr;
    QDoubleSpinBox* spin_frame_w = nullptr;
    QDoubleSpinBox* spin_frame_h = nullptr;
    QWidget* page_row = nullptr;
    QSpinBox* spin_sample_page = nullptr;
    QLabel* lbl_page_count = nullptr;
    QPushButton* btn_save_template = nullptr;
    QPushButton* btn_delete_template = nullptr;
    QGridLayout* zoom_buttons = nullptr;
    QPushButton* btn_zoom_in = nullptr;
    QPushButton* btn_zoom_out = nullptr;
    QPushButton* btn_zoom_fit = nullptr;
    QPushButton* btn_zoom_reset = nullptr;

    // The label preview beside the canvas: the selected rectangle, else the first label of
    // the template, from the loaded sample.
    // The template's match rule, filled from the sample ("Bu PDF'ye göre eşleştir").
    MatchRuleBox* match_box = nullptr;
    LabelPreviewPanel* preview_panel = nullptr;
    QString sample_pdf_path;
    std::optional<RelativeRect> preview_rect() const;
    // The preview follows drawing, moving and selecting after a short pause.
    void schedule_preview();
    void refresh_preview();

private:
    void frame_field_edited(int field);
    // Renders page `index` of `path` onto the canvas; false (after telling why) on failure.
    bool render_sample(const QString& path, int index);
    FrameSnapshot m_recorded;
    bool m_applying = false;
    bool m_compact = false;
    QTimer* preview_timer = nullptr;
    void init_ui();
    void clear_scene();
    // Writes templates_data; throws std::runtime_error with the reason.
    void write_templates();
};

}  // namespace velmaris
