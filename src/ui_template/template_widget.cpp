/*
 * Edits the stored crop templates: frames are drawn, moved, measured and reordered over a sample
 * page or a blank one, and saved as fractions of the page. The scene is the sole holder of the
 * live frames, and their insertion order is the output order. An edit changes the scene and then
 * calls commit_frames, which compares it with m_recorded and pushes an undo step; apply_frames
 * goes the other way and rebuilds the scene from a snapshot. Code that replaces frames without an
 * undo step must renew m_recorded or call reset_history, or the next commit would record the
 * replacement as an edit.
 */
#include "template_widget.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include <QAction>
#include <QBrush>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPen>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QUndoCommand>
#include <QUndoStack>
#include <QGridLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include "core_logger/logger.h"
#include "core_store/data_files.h"
#include "ui_common/message_boxes.h"
#include "ui_common/qt_text.h"
#include "core_pdf/pdf_error.h"
#include "core_pdf/page_facts.h"
#include "core_pdf/pdf_processor.h"
#include "label_preview_panel.h"
#include "match_rule_box.h"
#include "resizable_crop_rect.h"
#include "template_graphics_view.h"
#include "core_types/utf8_path.h"

namespace velmaris {
namespace {

// Used on the way to the file and the preview. On the way in, the much looser bounded_fraction
// lets a stored frame that lies off the page appear where the file puts it.
double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

// A hand-edited file may hold any number; far beyond the page it only needs to stay drawable.
double bounded_fraction(double v)
{
    // A stored 1e300 becomes 1000, while NaN and infinity become 0.
    constexpr double limit = 1000.0;
    return std::isfinite(v) ? std::clamp(v, -limit, limit) : 0.0;
}

bool file_exists(const QString& path)
{
    // The overload with an error code doesn't throw: a path that can't be examined counts as
    // absent.
    std::error_code ec;
    return std::filesystem::exists(path_from_utf8(path.toStdString()), ec);
}

QString sample_pdf_dialog(QWidget* parent)
{
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Örnek PDF Seç"), QString(),
                                        QStringLiteral("PDF Dosyaları (*.pdf)"));
}

// Resolution of the sample on the canvas. At 150 dpi one scene unit is 25.4 / 150 = 0.169 mm and
// an A4 page is about 1240 x 1754 units.
constexpr int SAMPLE_DPI = 150;
// Pages up to A0 (35 million pixels at 150 dpi) keep that resolution; a larger page is shown
// coarser so that its image stays inside Qt's decoding limit and a usable size.
constexpr double SAMPLE_MAX_PIXELS = 48e6;
// A render this coarse tells the page's size at little cost.
constexpr int SIZE_PROBE_DPI = 9;

// One change of the frames: the states before and after it. Consecutive edits of one field of
// one frame are one step.
class FramesCommand : public QUndoCommand {
public:
    // Both states are complete snapshots with their page size, not differences, so a step can
    // still be undone after a sample of another size has been loaded.
    FramesCommand(TemplateWidget* widget, FrameSnapshot before, FrameSnapshot after, const QString& text, int merge_key)
        : QUndoCommand(text), m_widget(widget), m_before(std::move(before)), m_after(std::move(after)), m_key(merge_key)
    {
    }
    // Qt tries a merge only between commands whose ids are equal and not -1. frame_field_edited
    // supplies an id for each frame and field.
    int id() const override { return m_key; }
    bool mergeWith(const QUndoCommand* other) override
    {
        if (other->id() != m_key)
            return false;
        // Only the after state moves on. Stepping a width from 10 to 10.5 and then to 11 leaves
        // one step, and undoing it gives 10 again.
        m_after = static_cast<const FramesCommand*>(other)->m_after;
        return true;
    }
    void undo() override
    {
        // apply_frames doesn't touch the unsaved flag, so undo and redo raise it themselves.
        m_widget->apply_frames(m_before);
        m_widget->has_unsaved_changes = true;
    }
    void redo() override
    {
        // The first redo is the push of a change already on the canvas.
        if (m_done) {
            m_widget->apply_frames(m_after);
            m_widget->has_unsaved_changes = true;
        }
        m_done = true;
    }

private:
    // Not owned. The undo stack that owns the command is a child of this widget, so the pointer is
    // valid whenever the stack runs undo or redo.
    TemplateWidget* m_widget;
    FrameSnapshot m_before, m_after;
    int m_key;
    bool m_done = false;
};

// The frames in output order: the order they were added or stored in, as the job cuts them.
QList<ResizableCropRect*> frames_in_order(const QGraphicsScene* scene)
{
    // Ascending order lists the lowest item first. The frames have equal Z values and no parent,
    // so for them this is the order of addItem; the page and the captions fail the cast and drop
    // out. Giving a frame its own Z value would change the output order.
    QList<ResizableCropRect*> frames;
    for (QGraphicsItem* item : scene->items(Qt::AscendingOrder))
        if (auto* crop = qgraphicsitem_cast<ResizableCropRect*>(item))
            frames.append(crop);
    return frames;
}

QDoubleSpinBox* mm_field(QWidget* parent)
{
    auto* spin = new QDoubleSpinBox(parent);
    // 14400 / 72 * 25.4 = 5080 mm, so the limit lies just above the largest page. The lower bound
    // makes a frame that starts left of or above the page show 0.
    spin->setRange(0.0, 5100.0);  // the widest page, 14400 pt
    spin->setDecimals(1);
    spin->setSingleStep(0.5);
    // The value is sent on Enter, on a step or when the field loses focus. With tracking on,
    // typing 120 would first resize the frame to 1 and then to 12.
    spin->setKeyboardTracking(false);
    // refresh_frame_fields enables the field once exactly one frame is selected.
    spin->setEnabled(false);
    return spin;
}

// Throws for empty or undecodable data and never returns a null image; render_sample turns the
// exception into a message.
QImage decode_png(const std::vector<std::uint8_t>& png)
{
    QImage image;
    if (png.empty() ||
        !image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG"))
        throw std::runtime_error("Sayfa görüntüsü çözülemedi.");
    return image;
}

// Picks the resolution for one page. A cheap render at 9 dpi gives the page's proportions, these
// are scaled up to 150 dpi, and the resolution drops only if the resulting pixel count exceeds the
// budget. Errors from the renderer or the decoder pass on to render_sample.
int sample_dpi(const std::string& pdf_path, int page_index)
{
    const QImage probe = decode_png(render_sample_page_png(pdf_path, page_index, SIZE_PROBE_DPI).png);
    // A pixel of rounding on each side of the probe.
    const double scale = double(SAMPLE_DPI) / SIZE_PROBE_DPI;
    const double pixels = (probe.width() + 2) * scale * (probe.height() + 2) * scale;
    double budget = SAMPLE_MAX_PIXELS;
    // The limit is in megabytes, and 0 means none. A limit of 128 MB allows 128 * 1024 * 1024 / 4
    // = 33.5 million pixels, which is below the 48 million and so takes over.
    if (const int limit_mb = QImageReader::allocationLimit(); limit_mb > 0)
        budget = std::min(budget, limit_mb * 1024.0 * 1024.0 / 4.0);  // 4 bytes a pixel once decoded
    if (pixels <= budget)
        return SAMPLE_DPI;
    // The pixel count grows with the square of the resolution, hence the root: a page at four
    // times the budget gets 150 * sqrt(1/4) = 75 dpi. Rounding down stays within the budget, and
    // the lower bound keeps a huge page from ending at 0 dpi.
    return std::max(1, static_cast<int>(SAMPLE_DPI * std::sqrt(budget / pixels)));
}

}  // namespace

TemplateWidget::TemplateWidget(const QString& templates_file_, const QString& settings_file_, QWidget* parent)
    : QWidget(parent),
      choose_sample_pdf(sample_pdf_dialog),
      templates_file(templates_file_.isEmpty() ? to_qstring(templates_file_path()) : templates_file_),
      settings_file(settings_file_.isEmpty() ? to_qstring(settings_file_path()) : settings_file_)
{
    // The order matters. The list must be filled before a template can be selected, and the canvas
    // needs its size before that, because selecting a template multiplies its fractions by the
    // page size. The history is reset last, so the template shown at the start is the state undo
    // can't go behind.
    init_ui();
    load_templates_json();
    set_canvas_size(DEFAULT_PAGE_W, DEFAULT_PAGE_H);
    auto_select_default_template();
    reset_history();
}

// The scene is a child and goes after this object's own part: the selection changes of its
// dying items must not reach a slot of a widget that is no longer a TemplateWidget.
TemplateWidget::~TemplateWidget()
{
    if (scene)
        scene->disconnect(this);
}

// Creates the widgets first and connects them at the end, so the ranges and texts set while
// building reach none of this widget's slots. The scene, the view and the undo stack must exist
// before the connections that name them.
void TemplateWidget::init_ui()
{
    auto* main_layout = new QHBoxLayout(this);
    main_layout->setContentsMargins(4, 4, 4, 4);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    main_layout->addWidget(splitter);

    // Left panel: sample page, template name and list, rectangles, save and delete. It
    // scrolls where the screen is lower than the panel (1366 x 768 at 125 % and up).
    auto* left_scroll = new QScrollArea(splitter);
    left_scroll->setWidgetResizable(true);
    left_scroll->setFrameShape(QFrame::NoFrame);
    left_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    left_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* left_panel = new QWidget(left_scroll);
    auto* left_layout = new QVBoxLayout(left_panel);
    left_layout->setContentsMargins(4, 4, 4, 4);
    left_layout->setSpacing(10);

    auto* grp_sample = new QGroupBox(QStringLiteral("Örnek PDF Yükle"), left_panel);
    auto* sample_layout = new QVBoxLayout(grp_sample);
    btn_load_sample_pdf = new QPushButton(QStringLiteral("Örnek PDF Seç"), grp_sample);
    lbl_pdf_info = new QLabel(QStringLiteral("Henüz örnek PDF yüklenmedi.\n(Varsayılan A4 tuval kullanılıyor)"), grp_sample);
    lbl_pdf_info->setObjectName(QStringLiteral("hintLabel"));
    lbl_pdf_info->setTextFormat(Qt::PlainText);  // shows the sample's file name
    sample_layout->addWidget(btn_load_sample_pdf);
    sample_layout->addWidget(lbl_pdf_info);
    // A sample of several pages offers them; the template applies to every page alike.
    page_row = new QWidget(grp_sample);
    auto* page_layout = new QHBoxLayout(page_row);
    page_layout->setContentsMargins(0, 0, 0, 0);
    page_layout->addWidget(new QLabel(QStringLiteral("Gösterilen sayfa:"), page_row));
    spin_sample_page = new QSpinBox(page_row);
    // Holds a single page until render_sample learns the real count.
    spin_sample_page->setRange(1, 1);
    // A page is rendered for the finished number only, not for each digit typed.
    spin_sample_page->setKeyboardTracking(false);
    page_layout->addWidget(spin_sample_page);
    lbl_page_count = new QLabel(page_row);
    page_layout->addWidget(lbl_page_count, 1);
    page_row->hide();
    sample_layout->addWidget(page_row);
    left_layout->addWidget(grp_sample);

    auto* grp_info = new QGroupBox(QStringLiteral("Şablon Bilgileri"), left_panel);
    auto* info_layout = new QVBoxLayout(grp_info);
    info_layout->setSpacing(6);
    info_layout->addWidget(new QLabel(QStringLiteral("Mevcut Şablonlar:"), grp_info));
    cmb_templates = new QComboBox(grp_info);
    // A long name is cut short in the list, never widening the panel; its tip gives it whole.
    cmb_templates->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cmb_templates->setMinimumContentsLength(12);
    info_layout->addWidget(cmb_templates);
    info_layout->addWidget(new QLabel(QStringLiteral("Şablon Adı:"), grp_info));
    txt_template_name = new QLineEdit(grp_info);
    txt_template_name->setPlaceholderText(QStringLiteral("Örn: Trendyol Kargo 10x15"));
    info_layout->addWidget(txt_template_name);
    btn_new_template = new QPushButton(QStringLiteral("Yeni Şablon Oluştur"), grp_info);
    info_layout->addWidget(btn_new_template);
    left_layout->addWidget(grp_info);

    auto* grp_rects = new QGroupBox(QStringLiteral("Kırpma Alanları"), left_panel);
    auto* rects_layout = new QVBoxLayout(grp_rects);
    rects_layout->setSpacing(6);
    lbl_rect_count = new QLabel(QStringLiteral("Çizilen Çerçeve Sayısı: 0"), grp_rects);
    btn_delete_selected_rect = new QPushButton(QStringLiteral("Seçili Çerçeveyi Sil"), grp_rects);
    btn_delete_selected_rect->setObjectName(QStringLiteral("dangerButton"));
    btn_clear_all_rects = new QPushButton(QStringLiteral("Tüm Çerçeveleri Temizle"), grp_rects);
    undo_stack = new QUndoStack(this);
    btn_undo = new QPushButton(QStringLiteral("↶ Geri Al"), grp_rects);
    btn_undo->setToolTip(QStringLiteral("Son çerçeve değişikliğini geri al (Ctrl+Z)"));
    btn_redo = new QPushButton(QStringLiteral("↷ Yinele"), grp_rects);
    btn_redo->setToolTip(QStringLiteral("Geri alınanı yinele (Ctrl+Y)"));
    btn_undo->setEnabled(false);
    btn_redo->setEnabled(false);
    auto* history_row = new QHBoxLayout();
    history_row->addWidget(btn_undo);
    history_row->addWidget(btn_redo);
    rects_layout->addWidget(lbl_rect_count);
    rects_layout->addLayout(history_row);
    // The selected frame's place in the output order.
    btn_frame_up = new QPushButton(QStringLiteral("▲ Sırada Öne"), grp_rects);
    btn_frame_up->setToolTip(QStringLiteral("Seçili çerçeveyi çıktı sırasında bir öne al"));
    btn_frame_down = new QPushButton(QStringLiteral("▼ Sırada Geriye"), grp_rects);
    btn_frame_down->setToolTip(QStringLiteral("Seçili çerçeveyi çıktı sırasında bir geriye al"));
    btn_frame_up->setEnabled(false);
    btn_frame_down->setEnabled(false);
    auto* order_row = new QHBoxLayout();
    order_row->addWidget(btn_frame_up);
    order_row->addWidget(btn_frame_down);
    rects_layout->addLayout(order_row);
    rects_layout->addWidget(btn_delete_selected_rect);
    rects_layout->addWidget(btn_clear_all_rects);
    // The selected frame's place and size: captions above the fields, two a row, so the panel
    // stays narrow.
    auto* frame_caption = new QLabel(QStringLiteral("Seçili çerçeve (mm):"), grp_rects);
    rects_layout->addWidget(frame_caption);
    auto* frame_grid = new QGridLayout();
    frame_grid->setContentsMargins(0, 0, 0, 0);
    frame_grid->setVerticalSpacing(2);
    spin_frame_x = mm_field(grp_rects);
    spin_frame_y = mm_field(grp_rects);
    spin_frame_w = mm_field(grp_rects);
    spin_frame_h = mm_field(grp_rects);
    frame_grid->addWidget(new QLabel(QStringLiteral("Sol:"), grp_rects), 0, 0);
    frame_grid->addWidget(new QLabel(QStringLiteral("Üst:"), grp_rects), 0, 1);
    frame_grid->addWidget(spin_frame_x, 1, 0);
    frame_grid->addWidget(spin_frame_y, 1, 1);
    frame_grid->addWidget(new QLabel(QStringLiteral("Genişlik:"), grp_rects), 2, 0);
    frame_grid->addWidget(new QLabel(QStringLiteral("Yükseklik:"), grp_rects), 2, 1);
    frame_grid->addWidget(spin_frame_w, 3, 0);
    frame_grid->addWidget(spin_frame_h, 3, 1);
    rects_layout->addLayout(frame_grid);
    left_layout->addWidget(grp_rects);

    match_box = new MatchRuleBox(left_panel);
    left_layout->addWidget(match_box);

    left_layout->addStretch();
    btn_save_template = new QPushButton(QStringLiteral("Şablonu Kaydet"), left_panel);
    btn_save_template->setObjectName(QStringLiteral("primaryButton"));
    btn_delete_template = new QPushButton(QStringLiteral("Şablonu Sil"), left_panel);
    btn_delete_template->setObjectName(QStringLiteral("dangerButton"));
    left_layout->addWidget(btn_save_template);
    left_layout->addWidget(btn_delete_template);

    // Right panel: hint and zoom bar above the canvas.
    auto* right_panel = new QWidget(splitter);
    auto* right_layout = new QVBoxLayout(right_panel);
    right_layout->setContentsMargins(4, 4, 4, 4);
    auto* bar = new QHBoxLayout();
    auto* lbl_tip = new QLabel(
        QStringLiteral("💡 İpucu: Sol tık basılı tutarak etiket alanını çizin. Fare tekerleği ile yakınlaştırın."),
        right_panel);
    // Wraps rather than widening the window beyond its initial size.
    lbl_tip->setWordWrap(true);
    bar->addWidget(lbl_tip, 1);
    bar->addStretch();
    btn_zoom_in = new QPushButton(QStringLiteral("Yakınlaştır (+)"), right_panel);
    btn_zoom_out = new QPushButton(QStringLiteral("Uzaklaştır (-)"), right_panel);
    btn_zoom_fit = new QPushButton(QStringLiteral("Sayfaya Sığdır"), right_panel);
    btn_zoom_reset = new QPushButton(QStringLiteral("Sıfırla %100"), right_panel);
    zoom_buttons = new QGridLayout();
    zoom_buttons->setSpacing(6);
    bar->addLayout(zoom_buttons);
    set_compact(false);
    right_layout->addLayout(bar);

    // A view doesn't take ownership of its scene, so the widget is made the parent and deletes it.
    scene = new QGraphicsScene(this);
    graphics_view = new TemplateGraphicsView(scene, right_panel);
    graphics_view->setStyleSheet(
        QStringLiteral("background-color: #2b2b2b; border: 1px solid #dcdcdc; border-radius: 4px;"));
    right_layout->addWidget(graphics_view);

    preview_panel = new LabelPreviewPanel(splitter);
    preview_panel->setMinimumWidth(300);

    // The panel is handed over only now that its layout is complete: the scroll area expects that,
    // and the minimum width below is measured from the finished contents.
    left_scroll->setWidget(left_panel);
    // As wide as the panel, so that only its height ever scrolls.
    left_scroll->setMinimumWidth(left_panel->minimumSizeHint().width() +
                                 left_scroll->verticalScrollBar()->sizeHint().width());
    splitter->addWidget(left_scroll);
    splitter->addWidget(right_panel);
    splitter->addWidget(preview_panel);
    // Extra width goes to the canvas alone; the side panels keep theirs when the window grows.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(2, 0);

    preview_timer = new QTimer(this);
    // Fires once, 200 ms after the last start, so a burst of scene changes during a drag costs one
    // preview.
    preview_timer->setSingleShot(true);
    preview_timer->setInterval(200);
    connect(preview_timer, &QTimer::timeout, this, &TemplateWidget::refresh_preview);
    connect(scene, &QGraphicsScene::changed, this, &TemplateWidget::schedule_preview);
    connect(scene, &QGraphicsScene::selectionChanged, this, &TemplateWidget::schedule_preview);

    connect(btn_load_sample_pdf, &QPushButton::clicked, this, &TemplateWidget::load_sample_pdf);
    connect(cmb_templates, &QComboBox::currentIndexChanged, this, &TemplateWidget::on_template_selection_changed);
    connect(cmb_templates, &QComboBox::currentIndexChanged, this, [this] { cmb_templates->setToolTip(selected_template()); });
    // textChanged also fires when code sets the name, which is why on_template_selection_changed
    // lowers the flag only after it has filled everything in.
    connect(txt_template_name, &QLineEdit::textChanged, this, [this] { has_unsaved_changes = true; });
    connect(btn_new_template, &QPushButton::clicked, this, &TemplateWidget::start_new_template);
    connect(btn_delete_selected_rect, &QPushButton::clicked, this, &TemplateWidget::delete_selected_rect);
    connect(btn_clear_all_rects, &QPushButton::clicked, this, &TemplateWidget::clear_drawn_rectangles);
    connect(btn_save_template, &QPushButton::clicked, this, &TemplateWidget::save_template);
    connect(match_box, &MatchRuleBox::changed, this, [this] { has_unsaved_changes = true; });

    // The shortcuts act anywhere in the manager; a text field takes Ctrl+Z and Delete for its own text.
    act_undo = new QAction(QStringLiteral("Geri Al"), this);
    act_undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    act_redo = new QAction(QStringLiteral("Yinele"), this);
    act_redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    act_delete = new QAction(QStringLiteral("Seçili Çerçeveyi Sil"), this);
    act_delete->setShortcut(QKeySequence(Qt::Key_Delete));
    for (QAction* action : {act_undo, act_redo, act_delete}) {
        // An action's shortcut works only if the action has been added to a widget. This context
        // makes it respond while the focus is on the manager or any widget inside it.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
    }
    connect(act_undo, &QAction::triggered, undo_stack, &QUndoStack::undo);
    connect(act_redo, &QAction::triggered, undo_stack, &QUndoStack::redo);
    connect(act_delete, &QAction::triggered, this, &TemplateWidget::delete_selected_rect);
    connect(btn_frame_up, &QPushButton::clicked, this, [this] { move_selected_frame(-1); });
    connect(btn_frame_down, &QPushButton::clicked, this, [this] { move_selected_frame(1); });
    connect(btn_undo, &QPushButton::clicked, undo_stack, &QUndoStack::undo);
    connect(btn_redo, &QPushButton::clicked, undo_stack, &QUndoStack::redo);
    connect(undo_stack, &QUndoStack::canUndoChanged, btn_undo, &QPushButton::setEnabled);
    connect(undo_stack, &QUndoStack::canRedoChanged, btn_redo, &QPushButton::setEnabled);
    connect(graphics_view, &TemplateGraphicsView::rect_created, this,
            [this] { commit_frames(QStringLiteral("Çerçeve çiz")); });
    // Follows a plain click as well as a drag. After a click the snapshot equals m_recorded, so
    // commit_frames adds no step.
    connect(graphics_view, &TemplateGraphicsView::released, this, [this] {
        commit_frames(QStringLiteral("Çerçeveyi taşı"));
        refresh_frame_fields();
    });
    // Both signals are needed: the selection decides which frame the fields describe, and the
    // scene's change signal makes them follow that frame while it is dragged.
    connect(scene, &QGraphicsScene::selectionChanged, this, &TemplateWidget::refresh_frame_fields);
    connect(scene, &QGraphicsScene::changed, this, &TemplateWidget::refresh_frame_fields);
    // Each lambda captures its own number by value: 0 is left, 1 top, 2 width and 3 height.
    // frame_field_edited indexes its array and its switch by these numbers, so the order here must
    // match.
    int field = 0;
    for (QDoubleSpinBox* spin : {spin_frame_x, spin_frame_y, spin_frame_w, spin_frame_h})
        connect(spin, &QDoubleSpinBox::valueChanged, this, [this, f = field++] { frame_field_edited(f); });
    // The box counts pages from 1, the renderer from 0.
    connect(spin_sample_page, &QSpinBox::valueChanged, this, [this](int page) { show_sample_page(page - 1); });
    connect(btn_delete_template, &QPushButton::clicked, this, &TemplateWidget::delete_current_template);
    connect(btn_zoom_in, &QPushButton::clicked, graphics_view, &TemplateGraphicsView::zoom_in);
    connect(btn_zoom_out, &QPushButton::clicked, graphics_view, &TemplateGraphicsView::zoom_out);
    connect(btn_zoom_fit, &QPushButton::clicked, graphics_view, &TemplateGraphicsView::fit_page_to_view);
    connect(btn_zoom_reset, &QPushButton::clicked, graphics_view, &TemplateGraphicsView::reset_zoom);
    connect(graphics_view, &TemplateGraphicsView::changed, this, [this] { has_unsaved_changes = true; });
    connect(graphics_view, &TemplateGraphicsView::rect_created, this, &TemplateWidget::update_rect_count_label);
    connect(graphics_view, &TemplateGraphicsView::rect_created, this, &TemplateWidget::schedule_preview);
}

void TemplateWidget::set_compact(bool compact)
{
    // In two rows the bar above the canvas takes half the width.
    const QList<QPushButton*> buttons = {btn_zoom_in, btn_zoom_out, btn_zoom_fit, btn_zoom_reset};
    for (int i = 0; i < buttons.size(); ++i) {
        // Takes the button out of the layout without deleting it. On the first call, from init_ui,
        // the buttons are not in the layout yet and this does nothing.
        zoom_buttons->removeWidget(buttons[i]);
        // The third button (i = 2) goes to row 1, column 0 when compact, and to row 0, column 2
        // otherwise.
        zoom_buttons->addWidget(buttons[i], compact ? i / 2 : 0, compact ? i % 2 : i);
    }
    m_compact = compact;
    // The layouts above and the widgets' cached hints learn of it now, not at the next pass
    // of the event loop: the dialog sizes itself right after.
    for (QObject* o = zoom_buttons; o; o = o->parent()) {
        if (auto* layout = qobject_cast<QLayout*>(o))
            layout->invalidate();
        else if (auto* w = qobject_cast<QWidget*>(o))
            w->updateGeometry();
    }
}

// Chooses the frame for the large preview: the first selected one in output order, otherwise the
// first of all, and none when there are no frames or the page has no size.
std::optional<RelativeRect> TemplateWidget::preview_rect() const
{
    const RelativeRectList rects = get_drawn_rectangles_relative();
    if (rects.empty())
        return std::nullopt;
    // The selected rectangle's place in the collected list (same order as the items).
    int index = 0;
    // The index fits because get_drawn_rectangles_relative walks the same list and adds one entry
    // for each frame, skipping none.
    for (const ResizableCropRect* crop : frames_in_order(scene)) {
        const bool caption_selected = crop->text_item && crop->text_item->isSelected();
        if (crop->isSelected() || caption_selected)
            return rects.at(static_cast<std::size_t>(index));
        ++index;
    }
    return rects.front();
}

void TemplateWidget::schedule_preview()
{
    // Starting a running timer restarts it, so the preview waits until the changes pause.
    if (preview_timer)
        preview_timer->start();
}

// The settings are read again at each refresh, so a change saved elsewhere shows up at the next
// one without a signal. If the file is absent or can't be read, finish keeps its default values.
void TemplateWidget::refresh_preview()
{
    LabelFinish finish;
    if (file_exists(settings_file)) {
        const SettingsReadResult read = read_settings_file(settings_file.toStdString());
        if (read.status == ReadStatus::Ok) {
            // The stored number has 64 bits, so it is clamped before it is narrowed: 4294967296
            // gives 255 here, where the bare cast would turn it into 0.
            finish.threshold_val = static_cast<int>(std::clamp<std::int64_t>(read.record.threshold_val, -1, 255));
            finish.sharpen = read.record.sharpen;
            finish.enable_threshold = read.record.enable_threshold;
            finish.printer = read.record.selected_printer;
            finish.print_scaling = read.record.print_scaling.value();
            finish.print_orientation = read.record.print_orientation.value();
            finish.margin_mm = static_cast<int>(std::clamp<std::int64_t>(read.record.margin_mm, 0, 1000));
        }
    }
    preview_panel->show_label(preview_rect(), finish);
    preview_panel->show_frame_cuts(get_drawn_rectangles_relative());
}

// Empties the canvas, frames included, so a caller that wants the frames back must collect them
// first. The drawing is abandoned before the clear and both page pointers are reset after it,
// since the scene deletes the items they point to.
void TemplateWidget::clear_scene()
{
    graphics_view->abandon_drawing();
    scene->clear();
    default_page_bg_item = nullptr;
    loaded_pixmap_item = nullptr;
}

// Shows a blank page of the given size. The frames go with the old contents and are not put back,
// and mm_per_px stays as it is.
void TemplateWidget::set_canvas_size(int width, int height)
{
    page_w_px = width;
    page_h_px = height;
    clear_scene();
    default_page_bg_item = scene->addRect(QRectF(0, 0, width, height), QPen(QColor(QStringLiteral("#cccccc")), 1, Qt::DashLine),
                                          QBrush(QColor(QStringLiteral("#ffffff"))));
    scene->setSceneRect(0, 0, width, height);
    graphics_view->fit_page_to_view();
}

// Replaces the canvas with page index of the PDF, counted from 0. Everything that can fail comes
// before clear_scene, so on false the old page, its frames and the page box are unchanged and the
// operator has seen a message. On true the scene holds the page alone, and the caller must put the
// frames back.
bool TemplateWidget::render_sample(const QString& path, int index)
{
    QImage image;
    int pages = 0;
    int dpi = SAMPLE_DPI;
    try {
        const std::string pdf_path = to_utf8(path);
        // The resolution actually used is kept for mm_per_px below; a page too large for 150 dpi
        // gets a lower one.
        dpi = sample_dpi(pdf_path, index);
        SamplePagePng page = render_sample_page_png(pdf_path, index, dpi);
        image = decode_png(page.png);
        pages = page.page_count;
    } catch (const std::exception& e) {
        // MuPDF's own words only in the log.
        log_error("PDF yüklenirken hata oluştu: " + std::string(e.what()));
        show_turkish_critical(this, QStringLiteral("Hata"),
                              QStringLiteral("PDF yüklenirken hata oluştu:\n%1").arg(to_qstring(reason_of(e))));
        return false;
    } catch (...) {
        show_turkish_critical(this, QStringLiteral("Hata"),
                              QStringLiteral("PDF yüklenirken hata oluştu:\n%1").arg(QStringLiteral("Bilinmeyen hata")));
        return false;
    }
    const QPixmap pixmap = QPixmap::fromImage(image);
    if (pixmap.isNull()) {
        show_turkish_critical(this, QStringLiteral("Hata"),
                              QStringLiteral("PDF yüklenirken hata oluştu:\n%1").arg(QStringLiteral("Sayfa görüntüsü oluşturulamadı.")));
        return false;
    }

    clear_scene();
    loaded_pixmap_item = scene->addPixmap(pixmap);
    loaded_pixmap_item->setPos(0, 0);
    page_w_px = image.width();
    page_h_px = image.height();
    scene->setSceneRect(0, 0, page_w_px, page_h_px);
    // Follows the real resolution, so sizes in millimetres hold on coarser pages too: 590 units at
    // 150 dpi and 295 units at 75 dpi are both 99.9 mm.
    mm_per_px = 25.4 / dpi;
    // The view captions a frame while it is being drawn and uses its own copy of the scale for
    // that.
    graphics_view->mm_per_px = mm_per_px;
    sample_page = index;
    sample_page_count = pages;
    {
        // Without the blocker, going from five pages to two with page 5 shown would cut the value
        // to 2, and that signal would ask for another page in the middle of this one.
        const QSignalBlocker blocker(spin_sample_page);
        spin_sample_page->setRange(1, std::max(1, pages));
        spin_sample_page->setValue(index + 1);
    }
    lbl_page_count->setText(QStringLiteral("/ %1").arg(pages));
    page_row->setVisible(pages > 1);

    lbl_pdf_info->setText(QStringLiteral("Yüklendi: %1\nBoyut: %2 x %3 px")
                              .arg(QFileInfo(path).fileName())
                              .arg(page_w_px)
                              .arg(page_h_px));
    return true;
}

void TemplateWidget::load_sample_pdf()
{
    // The chooser is a replaceable function. An empty one, or a cancelled dialog, gives an empty
    // path and leaves everything as it was.
    const QString path = choose_sample_pdf ? choose_sample_pdf(this) : QString();
    if (path.isEmpty())
        return;

    // Collected before render_sample clears the scene, and as fractions because the new page may
    // have other dimensions: a left edge at 620 of 1240 is 0.5 and comes back at 400 on a page 800
    // wide.
    const RelativeRectList rects = get_drawn_rectangles_relative();
    if (!render_sample(path, 0))
        return;
    restore_rectangles_relative(rects);
    // The frames stand where they stood on the page; the history goes on from here.
    m_recorded = frames_snapshot();
    graphics_view->fit_page_to_view();
    // Stored only after the page has rendered, so after a failed load the page box still turns the
    // pages of the previous sample.
    sample_pdf_path = path;
    preview_panel->set_sample(path);
    // The rule's words and size; a page whose text cannot be read offers its size alone.
    try {
        match_box->set_sample(read_first_page_facts(to_utf8(path), true));
    } catch (const std::exception&) {
        match_box->set_sample(std::nullopt);
    }
    schedule_preview();
}

// Turns to another page of the loaded sample. An index out of range or already shown is ignored,
// so a repeated request costs no render.
void TemplateWidget::show_sample_page(int index)
{
    if (sample_pdf_path.isEmpty() || index < 0 || index >= sample_page_count || index == sample_page)
        return;
    // Taken before render_sample clears the scene; apply_frames then scales the frames to the new
    // page. The canvas is empty by that time, so no frame comes back selected.
    const FrameSnapshot frames = frames_snapshot();
    if (!render_sample(sample_pdf_path, index)) {
        const QSignalBlocker blocker(spin_sample_page);
        // Puts the number of the page still shown back in the box, silently, so the failed page
        // isn't requested again.
        spin_sample_page->setValue(sample_page + 1);
        return;
    }
    apply_frames(frames);
    m_recorded = frames_snapshot();
    graphics_view->fit_page_to_view();
    preview_panel->set_sample(sample_pdf_path, index);
    schedule_preview();
}

// The frames in output order together with the page size in pixels. The size lets apply_frames
// place this state on a page of another size later.
FrameSnapshot TemplateWidget::frames_snapshot() const
{
    FrameSnapshot snapshot;
    snapshot.page = QSizeF(page_w_px, page_h_px);
    // A dragged frame has its offset in pos and its drawn shape in rect. Adding them gives the
    // true place, so a moved frame and one drawn there compare equal.
    for (const ResizableCropRect* crop : frames_in_order(scene))
        snapshot.frames.push_back(crop->rect().translated(crop->pos()));
    return snapshot;
}

// Makes the canvas match a snapshot by deleting all the frames and building new ones. Pointers to
// frames held from before the call are invalid after it; callers find a frame again by its place
// in the list.
void TemplateWidget::apply_frames(const FrameSnapshot& snapshot)
{
    // While this is set commit_frames returns at once, so nothing set off by the rebuild can push
    // a step onto the stack that may be running it.
    m_applying = true;
    graphics_view->abandon_drawing();
    // The frames selected stay selected, by their place in the list.
    QList<ResizableCropRect*> doomed;
    std::vector<bool> selected;
    for (ResizableCropRect* crop : frames_in_order(scene)) {
        doomed.append(crop);
        selected.push_back(crop->isSelected() || (crop->text_item && crop->text_item->isSelected()));
    }
    // A separate list is walked because removing items changes the scene's own. Deleting a frame
    // deletes its caption too.
    for (ResizableCropRect* crop : doomed) {
        scene->removeItem(crop);
        delete crop;
    }
    // A state of another page (a sample loaded since) is scaled onto this one.
    const double sx = snapshot.page.width() > 0 ? page_w_px / snapshot.page.width() : 1.0;
    const double sy = snapshot.page.height() > 0 ? page_h_px / snapshot.page.height() : 1.0;
    // Added in output order, which is the order they read back in.
    for (std::size_t index = 0; index < snapshot.frames.size(); ++index) {
        // A state taken on a page 1240 wide and applied to one 620 wide has sx = 0.5, so a frame
        // at 400 with width 600 lands at 200 with width 300.
        const QRectF& f = snapshot.frames[index];
        auto* item = new ResizableCropRect(QRectF(f.x() * sx, f.y() * sy, f.width() * sx, f.height() * sy));
        scene->addItem(item);
        // Frames beyond the former count start unselected: going from three to five, the last two
        // do.
        item->setSelected(index < selected.size() && selected[index]);
    }
    // Read back from the scene, not copied from the argument, so it carries the present page's
    // size and the scaled frames. Otherwise the next commit would see a difference no one made.
    m_recorded = frames_snapshot();
    m_applying = false;
    update_rect_count_label();
    refresh_frame_fields();
    schedule_preview();
}

// Records a finished change as an undo step. Call it after the scene has changed: the state before
// comes from m_recorded, the state after from the canvas.
void TemplateWidget::commit_frames(const QString& text, int merge_key)
{
    if (m_applying)
        return;
    FrameSnapshot now = frames_snapshot();
    // Nothing moved or changed, as after a click on a frame: no step, and the unsaved flag stays
    // as it was.
    if (now == m_recorded)
        return;
    FrameSnapshot before = std::move(m_recorded);
    m_recorded = now;
    has_unsaved_changes = true;
    // The push discards steps that were undone and not redone, and joins the previous step when
    // both carry the same merge key.
    undo_stack->push(new FramesCommand(this, std::move(before), std::move(now), text, merge_key));
}

// Makes the frames now on the canvas the oldest state undo can reach. Call it after the frames of
// a template are in place, or undo could bring back those of the one before.
void TemplateWidget::reset_history()
{
    undo_stack->clear();
    m_recorded = frames_snapshot();
}

// The one selected frame, or null when there is none or more than one. A selected caption stands
// for its frame, and the two together count once.
ResizableCropRect* TemplateWidget::selected_frame() const
{
    ResizableCropRect* found = nullptr;
    for (QGraphicsItem* item : scene->selectedItems()) {
        ResizableCropRect* crop = qgraphicsitem_cast<ResizableCropRect*>(item);
        if (!crop && item->parentItem())
            crop = qgraphicsitem_cast<ResizableCropRect*>(item->parentItem());
        if (!crop || crop == found)
            continue;
        if (found)
            return nullptr;  // several
        found = crop;
    }
    return found;
}

// Moves the selected frame one place earlier (-1) or later (1) in the output order. At either end,
// or without a single selected frame, nothing happens.
void TemplateWidget::move_selected_frame(int step)
{
    ResizableCropRect* crop = selected_frame();
    if (!crop)
        return;
    const QList<ResizableCropRect*> frames = frames_in_order(scene);
    const int from = static_cast<int>(frames.indexOf(crop));
    const int to = from + step;
    if (from < 0 || to < 0 || to >= frames.size())
        return;
    FrameSnapshot before = frames_snapshot();
    FrameSnapshot moved = before;
    // Neighbours trade places. With A, B, C and C selected, from is 2 and to is 1, which gives A,
    // C, B.
    std::swap(moved.frames[static_cast<std::size_t>(from)], moved.frames[static_cast<std::size_t>(to)]);
    // This deletes crop along with the other frames, so from here on the frame is reached through
    // its index alone.
    apply_frames(moved);
    // The moved frame stays the selected one at its new place.
    const QList<ResizableCropRect*> now = frames_in_order(scene);
    // apply_frames restored the selection by place, which now marks the neighbour that was swapped
    // in.
    scene->clearSelection();
    now[to]->setSelected(true);
    // apply_frames took the new order as recorded; the step goes back to the old one.
    m_recorded = std::move(before);
    commit_frames(QStringLiteral("Çerçeve sırası"));
    refresh_frame_fields();
}

// Shows the selected frame's place and size in millimetres and sets which order buttons can act.
// With no frame or several selected, the fields read 0 and are disabled.
void TemplateWidget::refresh_frame_fields()
{
    if (!spin_frame_x)
        return;
    const ResizableCropRect* crop = selected_frame();
    if (btn_frame_up) {
        const QList<ResizableCropRect*> frames = frames_in_order(scene);
        // Without a frame the index is -1, which disables both buttons; the first frame can't go
        // up and the last can't go down.
        const auto index = crop ? frames.indexOf(const_cast<ResizableCropRect*>(crop)) : -1;
        btn_frame_up->setEnabled(index > 0);
        btn_frame_down->setEnabled(index >= 0 && index + 1 < frames.size());
    }
    const QRectF r = crop ? crop->rect().translated(crop->pos()) : QRectF();
    const double values[4] = {r.x() * mm_per_px, r.y() * mm_per_px, r.width() * mm_per_px, r.height() * mm_per_px};
    QDoubleSpinBox* fields[4] = {spin_frame_x, spin_frame_y, spin_frame_w, spin_frame_h};
    for (int i = 0; i < 4; ++i) {
        // The field shows a rounded value, and its signal would come back through
        // frame_field_edited and round the frame too: 591 units at 150 dpi are 100.076 mm, shown
        // as 100.1.
        const QSignalBlocker blocker(fields[i]);
        fields[i]->setEnabled(crop != nullptr);
        // A field being typed in keeps what is typed.
        if (!fields[i]->hasFocus() || !crop)
            fields[i]->setValue(crop ? values[i] : 0.0);
    }
}

// Applies one field to the selected frame. The number says which: 0 left, 1 top, 2 width, 3
// height.
void TemplateWidget::frame_field_edited(int field)
{
    ResizableCropRect* crop = selected_frame();
    if (!crop || mm_per_px <= 0)
        return;
    // Only the edited value changes: the others stay as exact as they were, not as shown.
    QRectF r = crop->rect().translated(crop->pos());
    const QDoubleSpinBox* fields[4] = {spin_frame_x, spin_frame_y, spin_frame_w, spin_frame_h};
    // From millimetres to scene units: at 150 dpi, 100 mm is 100 / 0.16933 = 590.55.
    const double v = fields[field]->value() / mm_per_px;
    switch (field) {
    // moveLeft and moveTop shift the frame and keep its size, while setWidth and setHeight keep
    // the top-left corner in place.
    case 0: r.moveLeft(v); break;
    case 1: r.moveTop(v); break;
    case 2: r.setWidth(v); break;
    default: r.setHeight(v); break;
    }
    // The drag offset is already part of r; left in pos it would count twice.
    crop->setPos(0, 0);
    crop->setRect(r);
    // Steps on one field of one frame are one undo step.
    const int index = static_cast<int>(frames_in_order(scene).indexOf(crop));
    // Each frame has four keys of its own, so no two fields share one: the width (2) of the third
    // frame (index 2) gives 1 + 2 * 4 + 2 = 11.
    commit_frames(QStringLiteral("Çerçeve ölçüsü"), 1 + index * 4 + field);
}

// The frames as fractions of the page, the form that is stored and previewed. A page without a
// size gives an empty list, which avoids the division by zero.
RelativeRectList TemplateWidget::get_drawn_rectangles_relative() const
{
    RelativeRectList result;
    if (page_w_px <= 0 || page_h_px <= 0)
        return result;
    const double w = page_w_px;
    const double h = page_h_px;
    // In output order, as shown: a save and a reload keep it.
    for (const ResizableCropRect* crop : frames_in_order(scene)) {
        const QRectF r = crop->rect();
        const double left = r.x() + crop->pos().x();
        const double top = r.y() + crop->pos().y();
        RelativeRect rel;
        // On a page 1240 wide, a frame at 124 with width 620 gives x 0.1 and width 0.5. Each value
        // is limited on its own, so a frame with x 0.9 and width 0.3 keeps both although their sum
        // passes 1.
        rel.x = clamp01(left / w);
        rel.y = clamp01(top / h);
        rel.width = clamp01(r.width() / w);
        rel.height = clamp01(r.height() / h);
        result.push_back(rel);
    }
    return result;
}

// Adds stored frames to those already on the canvas, in list order, which becomes the output
// order. It neither clears the scene nor touches the history, so callers empty the canvas first
// and renew m_recorded or the history afterwards.
void TemplateWidget::restore_rectangles_relative(const RelativeRectList& rects)
{
    if (page_w_px <= 0 || page_h_px <= 0)
        return;
    const double w = page_w_px;
    const double h = page_h_px;
    for (const RelativeRect& rel : rects) {
        const QRectF r(bounded_fraction(rel.x) * w, bounded_fraction(rel.y) * h, bounded_fraction(rel.width) * w,
                       bounded_fraction(rel.height) * h);
        auto* item = new ResizableCropRect(r);
        item->setPos(0, 0);
        scene->addItem(item);
    }
    update_rect_count_label();
}

int TemplateWidget::rect_count() const
{
    int count = 0;
    for (QGraphicsItem* item : scene->items())
        if (qgraphicsitem_cast<ResizableCropRect*>(item))
            ++count;
    return count;
}

// Besides the count, this renumbers the captions from 1 in output order and gives them the current
// scale. It must follow any change to the set of frames or the page, or captions keep their old
// number and millimetres.
void TemplateWidget::update_rect_count_label()
{
    int number = 0;
    for (ResizableCropRect* crop : frames_in_order(scene))
        crop->set_number(++number, mm_per_px);
    lbl_rect_count->setText(QStringLiteral("Çizilen Çerçeve Sayısı: %1").arg(rect_count()));
}

void TemplateWidget::clear_drawn_rectangles()
{
    // A frame being drawn is in the scene as well and is deleted below, so the view must let go of
    // it first.
    graphics_view->abandon_drawing();
    // Collect before deleting: a rectangle takes its caption with it.
    QList<ResizableCropRect*> doomed;
    for (QGraphicsItem* item : scene->items())
        if (auto* crop = qgraphicsitem_cast<ResizableCropRect*>(item))
            doomed.append(crop);
    for (ResizableCropRect* crop : doomed) {
        scene->removeItem(crop);
        delete crop;
    }
    update_rect_count_label();
    // Raised, and a step recorded, even when a template is only being switched; those callers
    // lower the flag and reset the history afterwards. On an empty canvas commit_frames finds no
    // difference and adds no step.
    has_unsaved_changes = true;
    commit_frames(QStringLiteral("Tüm çerçeveleri temizle"));
}

void TemplateWidget::delete_selected_rect()
{
    // A selected caption stands for its rectangle; collect first so nothing is deleted twice.
    QList<ResizableCropRect*> doomed;
    for (QGraphicsItem* item : scene->selectedItems()) {
        ResizableCropRect* crop = qgraphicsitem_cast<ResizableCropRect*>(item);
        if (!crop && item->parentItem())
            crop = qgraphicsitem_cast<ResizableCropRect*>(item->parentItem());
        // With a frame and its caption both selected, the frame turns up twice but is listed once.
        if (crop && !doomed.contains(crop))
            doomed.append(crop);
    }
    if (doomed.isEmpty())
        return;
    for (ResizableCropRect* crop : doomed) {
        // The view would otherwise keep a pointer to the deleted frame and resize it at the next
        // mouse move.
        if (crop == graphics_view->current_rect_item)
            graphics_view->abandon_drawing();
        scene->removeItem(crop);
        delete crop;
    }
    update_rect_count_label();
    has_unsaved_changes = true;
    commit_frames(QStringLiteral("Çerçeveyi sil"));
}

// Reads the table anew and forgets what earlier reads left for write_templates. After an
// unreadable file the list is empty and the flag makes the next write keep a copy first; entries
// the reader had to drop are remembered for the same purpose.
void TemplateWidget::load_templates_json()
{
    templates_data.clear();
    templates_file_unreadable = false;
    dropped_on_save.clear();
    kept_copy.clear();
    const TemplatesReadResult read = read_templates_file(templates_file.toStdString());
    if (read.status == ReadStatus::Ok) {
        templates_data = read.table;
        dropped_on_save = read.dropped;
    } else if (read.status == ReadStatus::Unreadable) {
        templates_file_unreadable = true;
        std::cout << "Şablonlar okunamadı: " << read.error << std::endl;
    }
    refresh_template_combo();
}

// Rebuilds the list from the table and keeps the selected template by name, since its index may
// have changed. A name that is gone leaves the placeholder selected.
void TemplateWidget::refresh_template_combo()
{
    const QString remembered = selected_template();
    {
        // Clearing and filling change the current index, and each change would otherwise load a
        // template and replace the frames on the canvas.
        const QSignalBlocker blocker(cmb_templates);
        cmb_templates->clear();
        // The placeholder stays at index 0 with an empty name as its data. start_new_template
        // selects it by that index, and an empty selected_template means no stored template is
        // chosen.
        cmb_templates->addItem(QStringLiteral("-- Yeni Şablon Çiz --"), QString());
        const QString active = active_template_name();
        for (const std::string& name : templates_data.names()) {
            const QString q = QString::fromStdString(name);
            // The visible text may carry the suffix for the default template, so lookups use the
            // data, which holds the bare name.
            cmb_templates->addItem(q == active ? q + QStringLiteral(" (varsayılan)") : q, q);
            cmb_templates->setItemData(cmb_templates->count() - 1, q, Qt::ToolTipRole);
        }
        if (!remembered.isEmpty()) {
            const int index = cmb_templates->findData(remembered);
            if (index >= 0)
                cmb_templates->setCurrentIndex(index);
        }
    }
    // The blocked signals also skipped the slot that updates the tip.
    cmb_templates->setToolTip(selected_template());
}

QString TemplateWidget::active_template_name() const
{
    if (!file_exists(settings_file))
        return {};
    const SettingsReadResult read = read_settings_file(settings_file.toStdString());
    return read.status == ReadStatus::Ok ? QString::fromStdString(read.record.active_template) : QString();
}

QString TemplateWidget::selected_template() const
{
    return cmb_templates->currentData().toString();
}

// Selects the active template from the settings, or the first stored one if that is unset or
// missing; an empty table leaves the placeholder. The index change runs
// on_template_selection_changed, which draws the frames.
void TemplateWidget::auto_select_default_template()
{
    const QString active = active_template_name();
    // An empty name is not looked up, since it would match the placeholder's data.
    const int by_name = active.isEmpty() ? -1 : cmb_templates->findData(active);
    if (by_name > 0)
        cmb_templates->setCurrentIndex(by_name);
    else if (cmb_templates->count() > 1)
        cmb_templates->setCurrentIndex(1);
}

// Loads the chosen template into the name field, the canvas and the rule box, after asking about
// unsaved changes. The placeholder leads to start_new_template instead.
void TemplateWidget::on_template_selection_changed()
{
    if (has_unsaved_changes &&
        !ask_turkish_question(this, QStringLiteral("Kaydedilmemiş Değişiklikler"),
                              QStringLiteral("Mevcut şablonda kaydedilmemiş değişiklikleriniz var.\n"
                                             "Şablon değiştirmek istediğinize emin misiniz?")))
        return;

    const QString name = selected_template();
    if (name.isEmpty()) {
        // Answered above already: the placeholder does not ask a second time.
        has_unsaved_changes = false;
        start_new_template();
        return;
    }
    const TemplateRecord* record = templates_data.find(name.toStdString());
    const RelativeRectList rects = record ? record->rectangles : RelativeRectList{};
    txt_template_name->setText(name);
    // The old frames must go first, since restore_rectangles_relative only adds.
    clear_drawn_rectangles();
    restore_rectangles_relative(rects);
    if (record)
        match_box->set_rule(record->match, record->match_problems);
    else
        match_box->set_rule(std::nullopt);
    // Last, because setting the name and clearing the frames have both raised the flag. The
    // history reset likewise drops the step the clearing left, so undo can't bring back the
    // previous template's frames.
    has_unsaved_changes = false;
    reset_history();
}

void TemplateWidget::start_new_template()
{
    if (has_unsaved_changes &&
        !ask_turkish_question(this, QStringLiteral("Kaydedilmemiş Değişiklikler"),
                              QStringLiteral("Mevcut şablonda kaydedilmemiş değişiklikleriniz var.\n"
                                             "Yeni şablona geçmek istediğinize emin misiniz?")))
        return;
    {
        const QSignalBlocker blocker(txt_template_name);
        txt_template_name->clear();
    }
    {
        // The index change would otherwise run on_template_selection_changed, which calls this
        // method again for the placeholder.
        const QSignalBlocker blocker(cmb_templates);
        cmb_templates->setCurrentIndex(0);
    }
    clear_drawn_rectangles();
    match_box->set_rule(std::nullopt);
    // clear_drawn_rectangles has just raised it; an empty new template has nothing to save.
    has_unsaved_changes = false;
    reset_history();
    txt_template_name->setFocus();
}

// Writes the whole table and throws on failure; the callers show the message. If the last read
// missed part of the file, a copy of it is made before it is replaced. kept_copy is remembered, so
// a second attempt after a failed write makes no further copy.
void TemplateWidget::write_templates()
{
    const std::string path = templates_file.toStdString();
    if ((templates_file_unreadable || !dropped_on_save.empty()) && kept_copy.empty()) {
        // Part of the operator's file is not in our table; keep the file before it is replaced.
        kept_copy = keep_copy_of_unreadable_file(path);
        // A file that exists but couldn't be copied is left alone and the save fails. If there is
        // no file, nothing can be lost and the write goes on.
        if (kept_copy.empty() && file_exists(templates_file))
            throw std::runtime_error("Okunamayan şablon dosyasının yedeği alınamadı, dosya değiştirilmedi: " + path);
    }
    write_templates_file(path, templates_data);
    if (templates_file_unreadable && !kept_copy.empty())
        log_info("Okunamayan şablon dosyası yedeklendi: " + kept_copy);
    if (!dropped_on_save.empty()) {
        std::string names;
        for (const std::string& entry : dropped_on_save)
            names += (names.empty() ? "" : "; ") + entry;
        const std::string copy = kept_copy.empty() ? "kopya alınamadı" : "önceki dosyanın kopyası: " + kept_copy;
        log_error("Şablon dosyasında okunamayan kayıtlar kaydedilirken dosyadan çıkarıldı (" + copy + "): " + names);
    }
    // Reached only after a successful write: a failure leaves both markers set, so the next
    // attempt handles the old file with the same care.
    templates_file_unreadable = false;
    dropped_on_save.clear();
}

// Checks the name, the match rule and the frames in turn, and the first that fails gives a warning
// and stops the save. After that the record goes into the table and the whole table is written.
void TemplateWidget::save_template()
{
    const QString name = txt_template_name->text().trimmed();
    if (name.isEmpty()) {
        show_turkish_warning(this, QStringLiteral("Uyarı"), QStringLiteral("Lütfen şablon için geçerli bir ad girin!"));
        return;
    }
    if (const QString reason = match_box->incomplete_reason(); !reason.isEmpty()) {
        show_turkish_warning(this, QStringLiteral("Uyarı"), reason);
        return;
    }
    const RelativeRectList rects = get_drawn_rectangles_relative();
    if (rects.empty()) {
        show_turkish_warning(this, QStringLiteral("Uyarı"),
                             QStringLiteral("Şablonu kaydetmeden önce en az 1 adet kırpma çerçevesi çizmelisiniz!"));
        return;
    }
    TemplateRecord record;
    // The fractions don't depend on the page's pixels; the canvas size is stored beside them.
    record.rectangles = rects;
    record.canvas_width = page_w_px;
    record.canvas_height = page_h_px;
    record.match = match_box->rule();
    // A stored empty rule stays as it was written.
    if (const TemplateRecord* old = templates_data.find(name.toStdString());
        !record.match && old && old->match == TemplateMatch{})
        record.match = old->match;
    templates_data.put(name.toStdString(), record);

    try {
        write_templates();
    } catch (const std::exception& e) {
        show_turkish_critical(this, QStringLiteral("Hata"),
                              QStringLiteral("Şablon kaydedilirken hata oluştu: %1").arg(QString::fromUtf8(e.what())));
        // The unsaved flag is still set here, so closing or switching templates still asks.
        return;
    }

    show_turkish_info(this, QStringLiteral("Başarılı"), QStringLiteral("'%1' şablonu başarıyla kaydedildi!").arg(name));
    // Must come before the list is touched: selecting a newly added name runs
    // on_template_selection_changed, which would ask about unsaved changes.
    has_unsaved_changes = false;
    refresh_template_combo();
    const int index = cmb_templates->findData(name);
    // For a new name this reloads the frames from the table and starts a fresh undo history. If
    // the name was already selected the index stays, no signal is sent and the undo steps survive
    // the save.
    if (index >= 0)
        cmb_templates->setCurrentIndex(index);
}

void TemplateWidget::delete_current_template()
{
    // Deletes the template chosen in the list; a different name typed in the field has no effect.
    const QString name = selected_template();
    if (name.isEmpty()) {
        show_turkish_warning(this, QStringLiteral("Uyarı"), QStringLiteral("Lütfen silmek istediğiniz şablonu listeden seçin."));
        return;
    }
    if (!ask_turkish_question(this, QStringLiteral("Şablonu Sil"),
                              QStringLiteral("'%1' şablonu kalıcı olarak silinecek. Emin misiniz?").arg(name)))
        return;

    templates_data.remove(name.toStdString());
    try {
        write_templates();
    } catch (const std::exception& e) {
        show_turkish_critical(this, QStringLiteral("Hata"),
                              QStringLiteral("Şablon silinirken hata: %1").arg(QString::fromUtf8(e.what())));
        return;
    }

    show_turkish_info(this, QStringLiteral("Başarılı"), QStringLiteral("'%1' şablonu silindi.").arg(name));
    // Selecting the placeholder first means refresh_template_combo has no deleted name to look
    // for.
    start_new_template();
    refresh_template_combo();
}

}  // namespace velmaris
