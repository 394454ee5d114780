/*
 * Shows the print queue as a table and turns clicks, keys, drops and menu choices into changes of
 * a JobList or into signals; the printing itself is asked for by signal, not done here. The rows
 * live in the JobList, the model displays them, and m_cells holds button widgets just for the rows
 * near the view. Row numbers can shift whenever a box or menu runs its event loop, so actions
 * carry paths and look the row up again. Print requests go through on_print_single_clicked, and
 * deletions from disk through remove_rows, which asks first.
 */
#include "ui_dashboard/dashboard_widget.h"
#include "ui_dashboard/job_texts.h"

#include <QApplication>
#include <QColor>
#include <QAction>
#include <QDateTime>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeySequence>
#include <QActionGroup>
#include <QMenu>
#include <QMimeData>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QMessageBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include "core_jobs/job_status.h"
#include "core_types/qt_path.h"
#include "file_removal.h"
#include "job_queue_model.h"
#include "log_viewer_dialog.h"
#include "open_folder.h"
#include "core_logger/logger.h"
#include "ui_common/message_boxes.h"
#include "ui_common/qt_text.h"
#include "ui_common/plain_text.h"

#include <algorithm>
#include <functional>

namespace velmaris {
namespace {

// Rows beyond those in view that keep their buttons, so a small scroll shows them at once.
constexpr int CELLS_AROUND_VIEW = 8;


// The shared sheet styles every table item, and a styled item loses its own background;
// this delegate paints the status cell's class colour first, then the usual cell on top.
class StatusCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QVariant background = index.data(Qt::BackgroundRole);
        // A row with no background gives an invalid variant, which does not convert, so nothing is
        // filled. A plain colour converts to a brush and works as well.
        if (background.canConvert<QBrush>())
            painter->fillRect(option.rect, qvariant_cast<QBrush>(background));
        QStyledItemDelegate::paint(painter, option, index);
    }
};

// How often the rows in view are looked at for files that went.
constexpr int FILE_LOOK_MS = 2000;

bool default_output_opener(const std::string& utf8_path)
{
    const QString path = QString::fromUtf8(utf8_path.data(), static_cast<qsizetype>(utf8_path.size()));
    // A folder goes to the file manager, any other path to the program the desktop has for its
    // type. For a folder, every result but `failed` counts as opened.
    if (QFileInfo(path).isDir())
        return open_folder_in_file_manager(utf8_path) != OpenFolderResult::failed;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// Folders of these files, each once, for the question's text.
QString folders_of(const QList<SourcePath>& paths)
{
    QStringList folders;
    for (const SourcePath& p : paths) {
        // Folders are compared as text after the separators are made native, and they stay in the
        // order in which they were first met.
        const QString folder = QDir::toNativeSeparators(QFileInfo(p.shown()).absolutePath());
        if (!folders.contains(folder))
            folders << folder;
    }
    // Keeps the question short when files come from many places: folders a, b, c and d come out as
    // "a, b, c ...", while three or fewer are listed in full.
    constexpr int SHOWN = 3;
    if (folders.size() > SHOWN)
        return folders.mid(0, SHOWN).join(QStringLiteral(", ")) + QStringLiteral(" ...");
    return folders.join(QStringLiteral(", "));
}

// The file name, and under it, smaller and grey, the template chosen for it or that its job used.
class NameCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QString name = index.data(JobQueueModel::TEMPLATE_ROLE).toString();
        if (name.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The cell as the style draws it, without its text; then both lines.
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const QString file_name = cell.text;
        // Left in, the file name would be drawn by the style as well and show through behind the
        // two lines.
        cell.text.clear();
        const QWidget* view = option.widget;
        QStyle* style = view ? view->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, view);
        // The view paints its other cells with the same painter, so the font and pen set below
        // must not outlast this cell.
        painter->save();
        const QRect text_area = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, view);
        // The left edge and width come from the style's text area, the heights from the whole row.
        // In a row 44 px high starting at 0, middle is 21: the upper box covers 0 to 22 and the
        // lower one 24 to 42, which leaves a gap between the lines.
        const int middle = option.rect.center().y();
        const QRect upper(text_area.left(), option.rect.top(), text_area.width(), middle - option.rect.top() + 2);
        const QRect lower(text_area.left(), middle + 3, text_area.width(), option.rect.bottom() - middle - 3);
        painter->setFont(cell.font);
        painter->setPen(cell.palette.color(QPalette::Text));
        painter->drawText(upper, Qt::AlignLeft | Qt::AlignBottom,
                          cell.fontMetrics.elidedText(file_name, Qt::ElideRight, upper.width()));
        // The second line gets 85 % of the cell's font: 10 pt becomes 8.5 pt, and 12 px becomes
        // 10.2, rounded to 10. Pixel sizes are whole numbers and must stay above zero, hence the
        // rounding and the lower bound of 1.
        QFont small = cell.font;
        // The style sheet may give the font in pixels: then it has no point size.
        if (cell.font.pointSizeF() > 0)
            small.setPointSizeF(cell.font.pointSizeF() * 0.85);
        else
            small.setPixelSize(std::max(1, qRound(cell.font.pixelSize() * 0.85)));
        painter->setFont(small);
        painter->setPen(QColor(QStringLiteral("#5f6b7a")));
        const QString line = QStringLiteral("Şablon: ") + name +
                             (index.data(JobQueueModel::TEMPLATE_CHOSEN_ROLE).toBool() ? QStringLiteral(" (elle seçildi)")
                                                                                       : QString());
        // Measured with the small font: the metrics of the cell's own font would cut the line too
        // early.
        painter->drawText(lower, Qt::AlignLeft | Qt::AlignTop,
                          QFontMetrics(small).elidedText(line, Qt::ElideRight, lower.width()));
        painter->restore();
    }
};

QStringList default_pdf_chooser(QWidget* parent)
{
    // A cancelled dialog gives an empty list, so the caller's loop simply adds nothing.
    return QFileDialog::getOpenFileNames(parent, QStringLiteral("PDF Dosyası Seç"), QString(),
                                         QStringLiteral("PDF Dosyaları (*.pdf)"));
}

// Says what deleting a row's file came to; an empty `error` is a deletion done.
void report_removal(QWidget* parent, const QString& file_name, const std::string& error, bool warn)
{
    if (error.empty()) {
        log_info("Dosya silindi: " + to_utf8(file_name));
        return;
    }
    // The log gets the failure whatever `warn` says. The box is kept for a single row, so that
    // deleting many rows does not raise one box after another.
    log_error("Silme hatası (" + to_utf8(file_name) + "): " + error);
    if (warn)
        show_turkish_warning(parent, QStringLiteral("Silme Hatası"),
                             QStringLiteral("Dosya diskten silinemedi: ") + QString::fromStdString(error));
}

// Windows deletes no file a program holds open: the job of a removed row lets its file go
// when it stops at its next page (a page may take up to its time limit), so the deletion is
// tried again until then.
constexpr int RELEASE_RETRY_MS = 200;
// 65'000 / 200 gives 325 retries after the first delayed attempt, so a file is given up a little
// over 65 seconds after its row was removed.
constexpr int RELEASE_RETRIES = 65'000 / RELEASE_RETRY_MS;

// Each call schedules one attempt, and a failed attempt schedules the next with one retry less, so
// the window stays usable in between. Just the last outcome is reported: success, or the error
// left when `retries` has reached 0.
void remove_once_released(QWidget* parent, const SourcePath& path, const QString& file_name, bool warn, int retries)
{
    // `parent` is also the timer's context: if the widget is destroyed, the pending attempt is
    // dropped with it. The values are captured by copy because the caller's references are gone
    // when the timer fires.
    QTimer::singleShot(RELEASE_RETRY_MS, parent, [=] {
        // A file that went in the meantime counts as deleted: the error stays empty and the
        // retries end.
        const std::string error = something_exists_at(path.native()) ? remove_file_at(path.native()) : std::string();
        if (!error.empty() && retries > 0)
            remove_once_released(parent, path, file_name, warn, retries - 1);
        else
            report_removal(parent, file_name, error, warn);
    });
}

// A status given by its text is shown as it is; none given, a waiting row waits.
JobStatus status_given(const QString& text, JobState state)
{
    if (text.isEmpty() && state == JobState::Waiting)
        return JobStatus{JobStatus::Kind::Waiting};
    // An empty text with a state other than Waiting ends up here too and is recorded as an empty
    // text.
    return JobStatus{JobStatus::Kind::Recorded, "", text.toStdString()};
}

}  // namespace

DashboardWidget::DashboardWidget(QWidget* parent) : DashboardWidget(nullptr, parent) {}

// Without a list the widget makes its own and becomes its parent; a list passed in is used as it
// is and not reparented. choose_pdf_files and open_output start with the real dialog and desktop
// calls, and both are tested for being set before each use.
DashboardWidget::DashboardWidget(JobList* jobs, QWidget* parent)
    : QWidget(parent), choose_pdf_files(default_pdf_chooser), open_output(default_output_opener),
      m_jobs(jobs ? jobs : new JobList(this))
{
    init_ui();
}

void DashboardWidget::init_ui()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(8);

    auto* top = new QHBoxLayout();
    top->setSpacing(8);
    btn_add_pdf = new QPushButton(QStringLiteral("➕ Manuel PDF Ekle"), this);
    btn_add_pdf->setObjectName(QStringLiteral("primaryButton"));
    btn_clear_queue = new QPushButton(QStringLiteral("🧹 Tamamlananları Temizle ve Sil"), this);
    btn_template_mgr = new QPushButton(QStringLiteral("📐 Şablon Yöneticisi"), this);
    btn_settings = new QPushButton(QStringLiteral("⚙️ Ayarlar"), this);
    btn_logs = new QPushButton(QStringLiteral("📋 İşlem Logları"), this);
    btn_print_all = new QPushButton(QStringLiteral("Tümünü Yazdır"), this);
    btn_print_all->setObjectName(QStringLiteral("primaryButton"));
    btn_print_all->setToolTip(QStringLiteral("Bekleyen tüm dosyaları yazdırır"));
    btn_add_pdf->setToolTip(QStringLiteral("PDF dosyası ekler (Ctrl+O)"));
    lbl_queue_count = new QLabel(QStringLiteral("Kuyruktaki İş Sayısı: 0"), this);
    lbl_queue_count->setFont(QFont(QStringLiteral("Segoe UI"), 9, QFont::Bold));
    // The application sheet sets the font of every widget; the label's own rule wins over it.
    lbl_queue_count->setStyleSheet(QStringLiteral("font-family: 'Segoe UI'; font-size: 9pt; font-weight: bold;"));
    top->addWidget(btn_add_pdf);
    top->addWidget(btn_clear_queue);
    top->addWidget(btn_template_mgr);
    top->addWidget(btn_settings);
    top->addWidget(btn_logs);
    top->addStretch();
    top->addWidget(lbl_queue_count);
    layout->addLayout(top);

    m_model = new JobQueueModel(*m_jobs, this);
    table = new QTableView(this);
    // The model is set before the header's resize modes: a section must exist before its mode can
    // be set.
    table->setModel(m_model);
    QHeaderView* header = table->horizontalHeader();
    header->setFixedHeight(38);
    // The name column takes the width the others leave. The two middle columns can be dragged, and
    // the button column keeps the width its buttons need.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::Interactive);
    header->setSectionResizeMode(2, QHeaderView::Interactive);
    header->setSectionResizeMode(3, QHeaderView::Fixed);
    table->setColumnWidth(1, 150);
    table->setColumnWidth(2, 240);
    table->setColumnWidth(3, 190);
    table->verticalHeader()->setDefaultSectionSize(ROW_HEIGHT);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    table->setToolTip(QString());
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    // A view does not take ownership of its delegates, so the table is given as their parent to
    // have them deleted with it.
    table->setItemDelegateForColumn(0, new NameCellDelegate(table));
    table->setItemDelegateForColumn(2, new StatusCellDelegate(table));
    // Tips hold paths and error texts.
    show_tool_tips_as_plain_text(table);
    layout->addWidget(table, 1);
    // Under the table, so the command row keeps its width on small screens.
    auto* bottom = new QHBoxLayout();
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addWidget(btn_print_all);
    bottom->addStretch();
    layout->addLayout(bottom);

    // The count and the row buttons follow the list, whoever changes it.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int) {
        update_queue_count();
        // Rows come at the end: past a range of cells that the view bounds, they get none.
        if (!m_cells_bounded || first <= m_cells_last)
            update_action_cells();
    });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { update_action_cells(); });
    connect(table->verticalScrollBar(), &QScrollBar::valueChanged, this, &DashboardWidget::update_action_cells);
    // Scrolling announces itself by a signal, but a change of the viewport's height does not, so
    // its resize events are caught in eventFilter.
    table->viewport()->installEventFilter(this);

    connect(m_jobs, &JobList::changed, this, &DashboardWidget::update_row_buttons);
    // The running job is kept in sight.
    connect(m_jobs, &JobList::changed, this, [this](int row) {
        if (row >= 0 && row < m_jobs->size() && m_jobs->at(row).state == JobState::Processing)
            table->scrollTo(m_model->index(row, 0));
    });
    connect(table, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // Only a finished row has something to open. The path is handed over rather than the row,
        // as open_row_output does its own lookup.
        if (index.isValid() && m_jobs->at(index.row()).state == JobState::Done)
            open_row_output(m_jobs->at(index.row()).path.path());
    });
    connect(table, &QWidget::customContextMenuRequested, this, &DashboardWidget::show_row_menu);
    setAcceptDrops(true);

    auto* file_look = new QTimer(this);
    file_look->setInterval(FILE_LOOK_MS);
    connect(file_look, &QTimer::timeout, this, [this] {
        // A hidden dashboard does not touch the disk. The timer keeps running, so the looks resume
        // within about two seconds of the widget being shown again.
        if (isVisible())
            check_files_in_view();
    });
    file_look->start();

    // Shortcuts work anywhere in the window; they are named in the buttons' tips.
    const auto shortcut = [this](const QKeySequence& keys, auto slot) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, slot);
    };
    shortcut(QKeySequence(QStringLiteral("Ctrl+O")), &DashboardWidget::on_add_pdf_clicked);
    shortcut(QKeySequence(QStringLiteral("Ctrl+P")), &DashboardWidget::print_selected);
    // Qt tells the main Return key from the Enter key of the number pad, so each needs its own
    // shortcut.
    shortcut(QKeySequence(Qt::Key_Return), &DashboardWidget::print_selected);
    shortcut(QKeySequence(Qt::Key_Enter), &DashboardWidget::print_selected);
    shortcut(QKeySequence(Qt::Key_Delete), &DashboardWidget::remove_selected);
    shortcut(QKeySequence(Qt::Key_F5), [this] { emit rescan_requested(); });

    connect(btn_print_all, &QPushButton::clicked, this, &DashboardWidget::print_all_waiting);
    connect(btn_add_pdf, &QPushButton::clicked, this, &DashboardWidget::on_add_pdf_clicked);
    connect(btn_clear_queue, &QPushButton::clicked, this, &DashboardWidget::clear_completed_items);
    connect(btn_template_mgr, &QPushButton::clicked, this, &DashboardWidget::open_template_mgr_requested);
    connect(btn_settings, &QPushButton::clicked, this, &DashboardWidget::open_settings_requested);
    connect(btn_logs, &QPushButton::clicked, this, &DashboardWidget::on_open_logs_clicked);
}

QWidget* DashboardWidget::make_action_cell(const QString& normalized_path)
{
    // Made without a parent: update_action_cells hands it to the table through setIndexWidget, and
    // from then on the view owns and deletes it.
    auto* cell = new QWidget();
    // The shared sheet's minimum (22 px of text plus padding and border) would make these
    // buttons 32 px high; 16 px of text with the same padding and border makes them 26 px.
    cell->setStyleSheet(QStringLiteral("QPushButton { min-height: 16px; }"));
    auto* row_layout = new QHBoxLayout(cell);
    row_layout->setContentsMargins(4, 3, 4, 3);
    row_layout->setSpacing(6);
    auto* btn_print = new QPushButton(QStringLiteral("Yazdır"), cell);
    btn_print->setObjectName(QStringLiteral("primaryButton"));
    btn_print->setFixedHeight(26);
    auto* btn_delete = new QPushButton(QStringLiteral("Sil"), cell);
    btn_delete->setObjectName(QStringLiteral("dangerButton"));
    btn_delete->setFixedHeight(26);
    btn_print->setToolTip(QStringLiteral("Yazdırır (Ctrl+P, Enter)"));
    btn_delete->setToolTip(QStringLiteral("Listeden kaldırır veya siler (Delete)"));
    // Marks this button for update_row_buttons, which finds it among the cell's children by this
    // property, so no pointer to it has to be kept.
    btn_print->setProperty("rowPrint", true);
    row_layout->addWidget(btn_print);
    row_layout->addWidget(btn_delete);

    // Bound to the path, not the index: rows above may be removed before the click.
    connect(btn_print, &QPushButton::clicked, this, [this, normalized_path] { on_print_single_clicked(normalized_path); });
    connect(btn_delete, &QPushButton::clicked, this, [this, normalized_path] { on_delete_single_clicked(normalized_path); });
    return cell;
}

// Gives buttons to the rows in view and to CELLS_AROUND_VIEW rows on either side, so a long queue
// does not carry a widget for each row. With rows 20 to 40 of 100 in view, rows 12 to 48 have
// cells. Cells outside the range are dropped first, then missing ones are made; a repeated call
// with nothing changed makes nothing.
void DashboardWidget::update_action_cells()
{
    const int rows = m_jobs->size();
    int first = table->rowAt(0);
    int last = table->rowAt(table->viewport()->height() - 1);
    if (first < 0)
        first = 0;
    // rowAt gives -1 where no row lies, as when the rows end above the bottom of the view; then
    // the range runs to the last row. In an empty table `last` comes to -1 and no cell is made.
    if (last < 0)
        last = rows - 1;
    first = std::max(0, first - CELLS_AROUND_VIEW);
    last = std::min(rows - 1, last + CELLS_AROUND_VIEW);
    // Both values are read by the rowsInserted handler. With 100 rows and `last` at 48 the range
    // is bounded, so a row appended as number 100 needs no work until it is scrolled near.
    m_cells_last = last;
    m_cells_bounded = last < rows - 1;
    // Cells whose rows went out of that range go.
    for (auto it = m_cells.begin(); it != m_cells.end();) {
        // The pointer is null once the view has deleted the cell, for instance along with its row.
        // Treating that as -1 clears the stale entry, and a row that is still in range gets a new
        // cell below.
        const int row = it.value() ? m_jobs->find(it.key()) : -1;
        if (row >= first && row <= last) {
            ++it;
            continue;
        }
        // Setting a null widget makes the view delete the old cell. When the path is no longer in
        // the list there is no index to clear, and just the map entry goes.
        if (row >= 0)
            table->setIndexWidget(m_model->index(row, 3), nullptr);
        it = m_cells.erase(it);
    }
    for (int row = first; row <= last; ++row) {
        const SourcePath& path = m_jobs->at(row).path;
        if (m_cells.contains(path))
            continue;
        QWidget* cell = make_action_cell(path.path());
        table->setIndexWidget(m_model->index(row, 3), cell);
        m_cells.insert(path, cell);
        // A new cell starts with its print button enabled, so a file already known to be missing
        // has to be applied to it at once.
        update_row_buttons(row);
    }
}

void DashboardWidget::update_row_buttons(int row)
{
    if (row < 0 || row >= m_jobs->size())
        return;
    const JobRow& r = m_jobs->at(row);
    // No cell is the usual case for a row out of view. Nothing is lost by returning, as the row's
    // state is applied when its cell is made.
    const QPointer<QWidget> cell = m_cells.value(r.path);
    if (!cell)
        return;
    // Only the print button follows the missing file: the delete button stays usable, so that such
    // a row can still be taken off the list.
    for (QPushButton* b : cell->findChildren<QPushButton*>())
        if (b->property("rowPrint").toBool())
            b->setEnabled(!r.file_missing);
}

void DashboardWidget::set_folders(const QString& watch_folder, const QString& output_folder)
{
    // Trimmed, so that a name of blanks counts as no folder. The watch folder decides which files
    // remove_rows deletes by default: while it is empty, each file counts as coming from outside.
    m_watch_folder = watch_folder.trimmed();
    m_output_folder = output_folder.trimmed();
}

bool DashboardWidget::in_watch_folder(const SourcePath& path) const
{
    if (m_watch_folder.isEmpty())
        return false;
    // Only the file's direct parent is compared: with /in as the watch folder, /in/a.pdf is inside
    // but /in/sub/a.pdf is not. Both sides go through from_qt, so they are brought to the same
    // form before the comparison.
    return SourcePath::from_qt(QFileInfo(path.path()).absolutePath()) ==
           SourcePath::from_qt(QFileInfo(m_watch_folder).absoluteFilePath());
}

// Looks only at the rows in view, without the margin used for the cells, so the number of disk
// lookups at each tick depends on the height of the table and not on the length of the queue.
void DashboardWidget::check_files_in_view()
{
    const int rows = m_jobs->size();
    if (rows == 0)
        return;
    int first = table->rowAt(0);
    int last = table->rowAt(table->viewport()->height() - 1);
    first = std::max(0, first);
    last = last < 0 ? rows - 1 : last;
    for (int row = first; row <= last && row < rows; ++row) {
        const JobRow& r = m_jobs->at(row);
        // A running job's row is left as it is, and a row without a path has no file to look for.
        if (r.state == JobState::Processing || r.path.empty())
            continue;
        // Both answers are passed on, so a file that comes back makes its row printable again.
        m_jobs->set_file_missing(row, !something_exists_at(r.path.native()));
    }
}

QStringList DashboardWidget::selected_paths() const
{
    QList<int> rows;
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        rows << index.row();
    // The selection model promises no order; sorting makes the callers work through the rows from
    // top to bottom as shown. They get paths because they may change the list on the way, which
    // would make row numbers stale.
    std::sort(rows.begin(), rows.end());
    QStringList out;
    for (int row : rows)
        if (row < m_jobs->size())
            out << m_jobs->at(row).path.path();
    return out;
}

bool DashboardWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == table->viewport() && event->type() == QEvent::Resize)
        update_action_cells();
    // The resize is only watched, not consumed: returning true would keep the event from the
    // viewport.
    return QWidget::eventFilter(watched, event);
}

QString DashboardWidget::normalize_path(const QString& path)
{
    return SourcePath::from_qt(path).path();
}

int DashboardWidget::find_row_by_path(const QString& path) const
{
    // The path is normalized the same way as when it was added, so the caller may pass it as the
    // user gave it. A result below 0 means that it is not in the list.
    return m_jobs->find(SourcePath::from_qt(path));
}

QString DashboardWidget::row_status(int row) const
{
    if (row < 0 || row >= m_jobs->size())
        return QString();
    return row_status_text(m_jobs->at(row).status);
}

int DashboardWidget::row_count() const { return m_jobs->size(); }

int DashboardWidget::add_file_to_queue(const QString& file_path, JobState state, const QString& status)
{
    return m_jobs->add(SourcePath::from_qt(file_path), state, status_given(status, state));
}

void DashboardWidget::update_status(int row, JobState state, const QString& status)
{
    m_jobs->set_status(row, state, status_given(status, state));
}

void DashboardWidget::update_queue_count()
{
    lbl_queue_count->setText(QStringLiteral("Kuyruktaki İş Sayısı: %1").arg(m_jobs->size()));
}

void DashboardWidget::on_add_pdf_clicked()
{
    // An unset chooser and a cancelled dialog both give an empty list, and then nothing is added
    // or announced.
    const QStringList chosen = choose_pdf_files ? choose_pdf_files(this) : QStringList();
    for (const QString& path : chosen) {
        const int row = add_file_to_queue(path);
        // Sent right after each file is added, while its row number still holds.
        emit pdf_manually_added(path, row);
    }
}

bool DashboardWidget::confirm_reprint(const JobRow& row)
{
    // A row without a valid completion time falls back to the time it was added.
    const QDateTime when = row.completed.isValid() ? row.completed : row.added;
    // Names the most exact result known: the PDF written, else the printer used, else the status
    // text of the row.
    QString output = !row.output_pdf.isEmpty() ? QDir::toNativeSeparators(row.output_pdf)
                   : !row.printer.isEmpty()    ? row.printer
                                               : row_status_text(row.status);
    // Date and output go into one arg() call: with two calls in a row, a "%1" inside the output's
    // name would be taken for a place to fill.
    return ask_turkish_question(this, QStringLiteral("Yeniden Yazdır"),
                                QStringLiteral("Bu dosya %1 tarihinde yazdırıldı: %2. Yeniden yazdırılsın mı?")
                                    .arg(when.toString(QStringLiteral("dd.MM.yyyy HH:mm")), output));
}

void DashboardWidget::on_print_single_clicked(const QString& path)
{
    int row = find_row_by_path(path);
    if (row < 0)
        return;
    // A file found gone cannot be printed: the row says so instead.
    if (m_jobs->at(row).file_missing)
        return;
    // Only a finished row asks before it is sent again; rows in the other states are requested
    // straight away.
    if (m_jobs->at(row).state == JobState::Done) {
        if (!confirm_reprint(m_jobs->at(row)))
            return;
        // The box's event loop may have changed the rows.
        row = find_row_by_path(path);
        if (row < 0)
            return;
    }
    // The row number comes from the latest lookup and no event loop has run since, so it still
    // matches the path.
    emit request_process_file(path, row);
}

void DashboardWidget::open_row_output(const QString& path)
{
    const int row = find_row_by_path(path);
    if (row < 0)
        return;
    const JobRow& r = m_jobs->at(row);
    // A job that wrote a PDF opens that file. One sent to a printer left no file, so the output
    // folder is opened instead. With neither, the target stays empty and the call ends quietly.
    const QString target = !r.output_pdf.isEmpty() ? r.output_pdf
                         : !r.printer.isEmpty()    ? m_output_folder
                                                   : QString();
    if (target.isEmpty() || !open_output)
        return;
    // Existence is tested first, so an output deleted since then leads to the warning and is not
    // handed to the desktop at all.
    if (something_exists_at(native_path(target)) && open_output(native_path(target)))
        return;
    show_turkish_warning(this, QStringLiteral("Uyarı"),
                         QStringLiteral("Çıktı açılamadı:\n%1").arg(QDir::toNativeSeparators(target)));
}

void DashboardWidget::print_selected()
{
    // The list of paths is taken once, before the first print. A reprint question may change the
    // rows or the selection, but the loop still goes through the paths chosen at the start.
    for (const QString& path : selected_paths())
        on_print_single_clicked(path);
}

void DashboardWidget::print_all_waiting()
{
    // Paths are collected before the first request goes out, since whoever handles it may change
    // the list and its states. A path removed in the meantime is skipped by the lookup in
    // on_print_single_clicked.
    QStringList waiting;
    for (int row = 0; row < m_jobs->size(); ++row)
        if (m_jobs->at(row).state == JobState::Waiting && !m_jobs->at(row).file_missing)
            waiting << m_jobs->at(row).path.path();
    for (const QString& path : waiting)
        on_print_single_clicked(path);
}

void DashboardWidget::remove_selected()
{
    const QStringList paths = selected_paths();
    // One row takes the same route as its delete button, so the question has the same title either
    // way.
    if (paths.size() == 1) {
        on_delete_single_clicked(paths.front());
        return;
    }
    QList<SourcePath> rows;
    for (const QString& p : paths)
        rows << SourcePath::from_qt(p);
    // remove_rows reads the first path for its text, so an empty selection must not get there.
    if (!rows.isEmpty())
        remove_rows(rows, QStringLiteral("Seçilenleri Sil"), false);
}

void DashboardWidget::add_dropped_paths(const QStringList& paths)
{
    QStringList files;
    for (const QString& p : paths) {
        const QFileInfo info(p);
        if (info.isDir()) {
            // Takes the PDF files lying directly in the folder, sorted by name; subfolders are not
            // entered.
            const QFileInfoList inside = QDir(p).entryInfoList({QStringLiteral("*.pdf"), QStringLiteral("*.PDF")},
                                                               QDir::Files, QDir::Name);
            // A file dropped ahead of its own folder is already in the list and is not taken a
            // second time here.
            for (const QFileInfo& f : inside)
                if (!files.contains(f.absoluteFilePath()))
                    files << f.absoluteFilePath();
        } else if (info.isFile() && p.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
            files << info.absoluteFilePath();
        }
    }
    // The same two steps as in on_add_pdf_clicked, so a dropped file is announced just like a
    // chosen one.
    for (const QString& path : files) {
        const int row = add_file_to_queue(path);
        emit pdf_manually_added(path, row);
    }
}

void DashboardWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void DashboardWidget::dropEvent(QDropEvent* event)
{
    QStringList paths;
    // dragEnterEvent accepts whatever carries URLs; a web link is sorted out here, as it has no
    // local path.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    add_dropped_paths(paths);
    event->acceptProposedAction();
}

void DashboardWidget::show_row_menu(const QPoint& at)
{
    const QModelIndex index = table->indexAt(at);
    if (!index.isValid())
        return;
    // A right click on a row outside the selection works on that row alone.
    if (!table->selectionModel()->isRowSelected(index.row(), {}))
        table->selectRow(index.row());
    const JobRow& r = m_jobs->at(index.row());
    // Copied because the menu runs an event loop in which the list may change. `r` refers into the
    // list and is used just while the menu is built; after exec the path stands for the row.
    const QString path = r.path.path();
    QMenu menu(this);
    QAction* print = menu.addAction(QStringLiteral("Yazdır"));
    print->setEnabled(!r.file_missing);
    QAction* list_only = menu.addAction(QStringLiteral("Yalnızca Listeden Kaldır"));
    QAction* remove = menu.addAction(QStringLiteral("Sil"));
    if (!m_template_choice.isEmpty()) {
        // The choice holds for the selected rows only; a running job keeps the template it has.
        QMenu* templates = menu.addMenu(QStringLiteral("Şablon Seç"));
        templates->setEnabled(r.state != JobState::Processing);
        auto* group = new QActionGroup(templates);
        const auto add_choice = [&](const QString& caption, const QString& name) {
            QAction* action = templates->addAction(caption);
            action->setCheckable(true);
            // The tick shows the choice of the clicked row, even when several rows are selected.
            action->setChecked(r.chosen_template == name);
            action->setData(name);
            group->addAction(action);
        };
        // The empty name stands for "no template fixed", so this entry is ticked when the row has
        // none chosen by hand.
        add_choice(QStringLiteral("Kurala göre (otomatik)"), QString());
        templates->addSeparator();
        for (const QString& name : m_template_choice)
            add_choice(name, name);
        // One signal goes out for each selected row. It fires while the menu is still in exec, and
        // the action that exec then returns matches none of the branches below.
        connect(group, &QActionGroup::triggered, this, [this](QAction* action) {
            for (const QString& p : selected_paths())
                emit template_chosen(p, action->data().toString());
        });
    }
    menu.addSeparator();
    QAction* output = menu.addAction(QStringLiteral("Çıktıyı Aç"));
    // Enabled under the conditions by which open_row_output finds a target: a PDF, or a printer
    // whose jobs lead to the output folder.
    output->setEnabled(r.state == JobState::Done && (!r.output_pdf.isEmpty() || !r.printer.isEmpty()));
    QAction* folder = menu.addAction(QStringLiteral("Klasörü Aç"));
    // Gives null when the menu is dismissed, which matches no branch, so nothing happens.
    QAction* chosen = menu.exec(table->viewport()->mapToGlobal(at));
    if (chosen == print) {
        print_selected();
    } else if (chosen == list_only) {
        // Takes rows off the list without a question, as the files stay on disk. Each path is
        // looked up anew because a removal shifts the rows below it.
        for (const QString& p : selected_paths())
            if (const int row = find_row_by_path(p); row >= 0) {
                log_info("Listeden kaldırıldı: " + to_utf8(SourcePath::from_qt(p).shown_name()));
                m_jobs->remove(row);
            }
        update_queue_count();
    } else if (chosen == remove) {
        remove_selected();
    } else if (chosen == output) {
        open_row_output(path);
    } else if (chosen == folder) {
        // Works from the copied path, so the folder opens even if the row went while the menu was
        // up.
        const QString dir = QFileInfo(SourcePath::from_qt(path).shown()).absolutePath();
        if (!open_output || !open_output(native_path(dir)))
            show_turkish_warning(this, QStringLiteral("Uyarı"),
                                 QStringLiteral("Klasör açılamadı:\n%1").arg(QDir::toNativeSeparators(dir)));
    }
}

void DashboardWidget::set_template_choice(const QStringList& template_names)
{
    // Read each time the row menu is built, so new names show up the next time it opens. With an
    // empty list the template submenu is left out.
    m_template_choice = template_names;
}

void DashboardWidget::on_delete_single_clicked(const QString& path)
{
    remove_rows({SourcePath::from_qt(path)}, QStringLiteral("Dosyayı Sil"), false);
}

void DashboardWidget::clear_completed_items()
{
    QList<SourcePath> completed;
    for (int row = 0; row < m_jobs->size(); ++row)
        if (m_jobs->at(row).state == JobState::Done)
            completed << m_jobs->at(row).path;
    // Besides telling the user, the early return keeps an empty list away from remove_rows, which
    // needs at least one path.
    if (completed.isEmpty()) {
        show_turkish_info(this, QStringLiteral("Bilgi"), QStringLiteral("Temizlenecek tamamlanmış iş bulunamadı."));
        return;
    }
    remove_rows(completed, QStringLiteral("Tamamlananları Temizle ve Sil"), true);
}

// Asks once for all paths, then takes their rows off the list and deletes those files the answer
// covers. `paths` must not be empty. `clearing` limits the work to rows that are finished and
// sends deletion errors to the log alone. The result is false only when the user cancels; true
// does not mean that each file is gone, since a deletion may have failed or still be waiting for a
// retry.
bool DashboardWidget::remove_rows(const QList<SourcePath>& paths, const QString& title, bool clearing)
{
    // Files the watch folder brought are deleted with their rows; a file added by hand from
    // elsewhere is someone's own copy and stays on disk unless the operator says otherwise.
    QList<SourcePath> inside, outside;
    // A file from elsewhere that no longer exists goes into neither list: there is nothing left on
    // disk to ask about. If no outside file remains, the plain question with yes, list only and no
    // is enough.
    for (const SourcePath& p : paths) {
        if (in_watch_folder(p))
            inside << p;
        else if (something_exists_at(p.native()))
            outside << p;
    }
    QList<SourcePath> inside_present;
    for (const SourcePath& p : inside)
        if (something_exists_at(p.native()))
            inside_present << p;
    const QString watch = folders_of(paths);
    const int count = static_cast<int>(paths.size());
    const bool single = count == 1;
    const QString name = paths.front().shown_name();

    QString text;
    if (outside.isEmpty()) {
        text = single ? QStringLiteral("'%1' dosyası kuyruktan ve diskten silinecek.\nKlasör: %2\nDevam etmek istiyor musunuz?")
                            .arg(name, watch)
             : clearing ? QStringLiteral("Yazdırılmış olan %1 adet dosya hem listeden temizlenecek hem de diskten "
                                         "silinecektir.\nKlasör: %2\nDevam etmek istediğinize emin misiniz?")
                              .arg(count)
                              .arg(watch)
                        : QStringLiteral("Seçilen %1 dosya kuyruktan ve diskten silinecek.\nKlasör: %2\nDevam etmek "
                                         "istiyor musunuz?")
                              .arg(count)
                              .arg(watch);
    } else if (single) {
        text = QStringLiteral("'%1' izleme klasörünün dışından eklendi: yalnızca listeden kaldırılacak, dosya diskte "
                              "kalacak.\nKlasör: %2")
                   .arg(name, folders_of(outside));
    } else {
        // With five selected rows, two of them present in the watch folder and three from
        // elsewhere, the text says that 5 leave the list, 2 are deleted from disk and 3 stay
        // there.
        text = clearing ? QStringLiteral("Yazdırılmış olan %1 adet dosya listeden temizlenecek.").arg(count)
                        : QStringLiteral("Seçilen %1 dosya listeden kaldırılacak.").arg(count);
        if (!inside_present.isEmpty())
            text += QStringLiteral("\n%1 dosya diskten de silinecek: %2").arg(inside_present.size()).arg(folders_of(inside_present));
        text += QStringLiteral("\n%1 dosya izleme klasörünün dışından eklendi, diskte kalacak: %2")
                    .arg(outside.size())
                    .arg(folders_of(outside));
        text += QStringLiteral("\nDevam etmek istiyor musunuz?");
    }

    enum class Choice { Delete, ListOnly, DeleteAll, Cancel };
    // The two lists are filled in step: the index of the pressed button is used to pick from
    // `choices`, so a new answer has to go into both at the same position.
    QStringList captions;
    QList<Choice> choices;
    const QString all_caption = single ? QStringLiteral("Diskten de Sil") : QStringLiteral("Hepsini Diskten Sil");
    if (outside.isEmpty()) {
        captions << QStringLiteral("Evet") << QStringLiteral("Yalnızca Listeden Kaldır") << QStringLiteral("Hayır");
        choices << Choice::Delete << Choice::ListOnly << Choice::Cancel;
    } else if (inside_present.isEmpty()) {
        // With no watch folder file left on disk, a plain "yes" would do the same as taking the
        // rows off the list, so it is not offered.
        captions << QStringLiteral("Yalnızca Listeden Kaldır") << all_caption << QStringLiteral("Hayır");
        choices << Choice::ListOnly << Choice::DeleteAll << Choice::Cancel;
    } else {
        captions << QStringLiteral("Evet") << QStringLiteral("Yalnızca Listeden Kaldır") << all_caption
                 << QStringLiteral("Hayır");
        choices << Choice::Delete << Choice::ListOnly << Choice::DeleteAll << Choice::Cancel;
    }
    // "No" is last in each of the three sets. With all four answers cancel is 3 and the default is
    // 1, list only. Without outside files both are 2, so Enter cancels.
    const int cancel = static_cast<int>(captions.size()) - 1;
    // Deleting is never the default: Enter takes the safe answer.
    const int safe = outside.isEmpty() ? cancel : static_cast<int>(choices.indexOf(Choice::ListOnly));
    const Choice choice = choices[ask_turkish_choice(this, title, text, captions, safe, cancel)];
    if (choice == Choice::Cancel)
        return false;

    // Rows are looked up only now: the box's event loop may have changed them. Bottom up,
    // so a removal never shifts a row still to be visited.
    QList<int> rows;
    // Paths that left the list while the box was open are skipped. When clearing, a row that is no
    // longer finished, for instance because it was queued again, is kept together with its file.
    for (const SourcePath& p : paths)
        if (const int row = m_jobs->find(p); row >= 0 && (!clearing || m_jobs->at(row).state == JobState::Done))
            rows << row;
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    int deleted = 0, kept = 0;
    for (int row : rows) {
        // Path and state are read before the removal below, after which this row number belongs to
        // another row or to none.
        const SourcePath path = m_jobs->at(row).path;
        const QString file_name = path.shown_name();
        const bool held_by_its_job = m_jobs->at(row).state == JobState::Processing;
        // Plain Delete leaves files from outside the watch folder on disk, even when they are
        // removed along with others; only DeleteAll covers them.
        const bool delete_file = choice == Choice::DeleteAll || (choice == Choice::Delete && in_watch_folder(path));
        // The row goes first and does not come back if the deletion then fails; the failure is
        // only reported.
        m_jobs->remove(row);
        if (!delete_file) {
            if (something_exists_at(path.native())) {
                ++kept;
                log_info("Listeden kaldırıldı: " + to_utf8(file_name));
            }
            continue;
        }
        if (!clearing) {
            std::string error;
            // A file that is already gone leaves the error empty and so counts as deleted.
            if (something_exists_at(path.native()))
                error = remove_file_at(path.native());
            // Only a row whose job was running gets the retries, as its file may be released
            // shortly. For other rows waiting is not expected to help, so the error is reported at
            // once, with a box if it was the single row.
            if (!error.empty() && held_by_its_job)
                remove_once_released(this, path, file_name, single, RELEASE_RETRIES);
            else
                report_removal(this, file_name, error, single);
            continue;
        }
        // When clearing, only files really removed here are counted for the summary. Of five rows
        // with one file kept and one deletion failing, the log names 3.
        if (!path.empty() && something_exists_at(path.native())) {
            const std::string error = remove_file_at(path.native());
            if (error.empty()) {
                log_info("Tamamlanan dosya diskten silindi: " + to_utf8(file_name));
                ++deleted;
            } else {
                log_error("Tamamlanan dosya silinirken hata (" + to_utf8(path.shown()) + "): " + error);
            }
        }
    }
    update_queue_count();
    if (clearing)
        log_info("Toplu Temizlik: " + std::to_string(deleted) + " adet tamamlanmış dosya temizlendi ve silindi.");
    return true;
}

void DashboardWidget::on_open_logs_clicked()
{
    LogViewerDialog dialog(this);
    // exec returns once the dialog is closed, so an object local to this method lives long enough.
    dialog.exec();
}

}  // namespace velmaris
