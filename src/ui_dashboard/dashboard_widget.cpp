#include "ui_dashboard/dashboard_widget.h"

#include <QColor>
#include <QDateTime>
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
#include "core_logger/logger.h"
#include "ui_common/message_boxes.h"
#include "ui_common/qt_text.h"
#include "ui_common/plain_text.h"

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
        if (background.canConvert<QBrush>())
            painter->fillRect(option.rect, qvariant_cast<QBrush>(background));
        QStyledItemDelegate::paint(painter, option, index);
    }
};

QStringList default_pdf_chooser(QWidget* parent)
{
    return QFileDialog::getOpenFileNames(parent, QStringLiteral("PDF Dosyası Seç"), QString(),
                                         QStringLiteral("PDF Dosyaları (*.pdf)"));
}

}  // namespace

DashboardWidget::DashboardWidget(QWidget* parent) : DashboardWidget(nullptr, parent) {}

DashboardWidget::DashboardWidget(JobList* jobs, QWidget* parent)
    : QWidget(parent), choose_pdf_files(default_pdf_chooser), m_jobs(jobs ? jobs : new JobList(this))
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
    table->setModel(m_model);
    QHeaderView* header = table->horizontalHeader();
    header->setFixedHeight(38);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::Interactive);
    header->setSectionResizeMode(2, QHeaderView::Interactive);
    header->setSectionResizeMode(3, QHeaderView::Fixed);
    table->setColumnWidth(1, 150);
    table->setColumnWidth(2, 240);
    table->setColumnWidth(3, 190);
    table->verticalHeader()->setDefaultSectionSize(ROW_HEIGHT);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setItemDelegateForColumn(2, new StatusCellDelegate(table));
    // Tips hold paths and error texts.
    show_tool_tips_as_plain_text(table);
    layout->addWidget(table, 1);

    // The count and the row buttons follow the list, whoever changes it.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int) {
        update_queue_count();
        // Rows come at the end: past a range of cells that the view bounds, they get none.
        if (!m_cells_bounded || first <= m_cells_last)
            update_action_cells();
    });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { update_action_cells(); });
    connect(table->verticalScrollBar(), &QScrollBar::valueChanged, this, &DashboardWidget::update_action_cells);
    table->viewport()->installEventFilter(this);

    connect(btn_add_pdf, &QPushButton::clicked, this, &DashboardWidget::on_add_pdf_clicked);
    connect(btn_clear_queue, &QPushButton::clicked, this, &DashboardWidget::clear_completed_items);
    connect(btn_template_mgr, &QPushButton::clicked, this, &DashboardWidget::open_template_mgr_requested);
    connect(btn_settings, &QPushButton::clicked, this, &DashboardWidget::open_settings_requested);
    connect(btn_logs, &QPushButton::clicked, this, &DashboardWidget::on_open_logs_clicked);
}

QWidget* DashboardWidget::make_action_cell(const QString& normalized_path)
{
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
    row_layout->addWidget(btn_print);
    row_layout->addWidget(btn_delete);

    // Bound to the path, not the index: rows above may be removed before the click.
    connect(btn_print, &QPushButton::clicked, this, [this, normalized_path] { on_print_single_clicked(normalized_path); });
    connect(btn_delete, &QPushButton::clicked, this, [this, normalized_path] { on_delete_single_clicked(normalized_path); });
    return cell;
}

void DashboardWidget::update_action_cells()
{
    const int rows = m_jobs->size();
    int first = table->rowAt(0);
    int last = table->rowAt(table->viewport()->height() - 1);
    if (first < 0)
        first = 0;
    if (last < 0)
        last = rows - 1;
    first = std::max(0, first - CELLS_AROUND_VIEW);
    last = std::min(rows - 1, last + CELLS_AROUND_VIEW);
    m_cells_last = last;
    m_cells_bounded = last < rows - 1;
    // Cells whose rows went out of that range go.
    for (auto it = m_cells.begin(); it != m_cells.end();) {
        const int row = it.value() ? m_jobs->find(it.key()) : -1;
        if (row >= first && row <= last) {
            ++it;
            continue;
        }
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
    }
}

bool DashboardWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == table->viewport() && event->type() == QEvent::Resize)
        update_action_cells();
    return QWidget::eventFilter(watched, event);
}

QString DashboardWidget::normalize_path(const QString& path)
{
    return SourcePath::from_qt(path).path();
}

int DashboardWidget::find_row_by_path(const QString& path) const
{
    return m_jobs->find(SourcePath::from_qt(path));
}

QString DashboardWidget::row_status(int row) const
{
    if (row < 0 || row >= m_jobs->size())
        return QString();
    return m_jobs->at(row).status;
}

int DashboardWidget::row_count() const { return m_jobs->size(); }

int DashboardWidget::add_file_to_queue(const QString& file_path, JobState state, const QString& status)
{
    const QString shown = status.isEmpty() && state == JobState::Waiting ? QString::fromUtf8(STATUS_WAITING) : status;
    return m_jobs->add(SourcePath::from_qt(file_path), state, shown);
}

void DashboardWidget::update_status(int row, JobState state, const QString& status)
{
    m_jobs->set_status(row, state, status);
}

void DashboardWidget::update_queue_count()
{
    lbl_queue_count->setText(QStringLiteral("Kuyruktaki İş Sayısı: %1").arg(m_jobs->size()));
}

void DashboardWidget::on_add_pdf_clicked()
{
    const QStringList chosen = choose_pdf_files ? choose_pdf_files(this) : QStringList();
    for (const QString& path : chosen) {
        const int row = add_file_to_queue(path);
        emit pdf_manually_added(path, row);
    }
}

void DashboardWidget::on_print_single_clicked(const QString& path)
{
    const int row = find_row_by_path(path);
    if (row >= 0)
        emit request_process_file(path, row);
}

void DashboardWidget::on_delete_single_clicked(const QString& path)
{
    const QString file_name = SourcePath::from_qt(path).shown_name();
    if (!ask_turkish_question(this, QStringLiteral("Dosyayı Sil"),
                              QStringLiteral("'%1' dosyası kuyruktan ve diskten silinecek.\nDevam etmek istiyor musunuz?")
                                  .arg(file_name)))
        return;

    // Looked up only now: the box's event loop may have changed the rows.
    if (const int row = find_row_by_path(path); row >= 0)
        m_jobs->remove(row);

    std::string error;
    if (something_exists_at(native_path(path)))
        error = remove_file_at(native_path(path));
    if (error.empty()) {
        log_info("Dosya silindi: " + to_utf8(file_name));
    } else {
        log_error("Silme hatası (" + to_utf8(file_name) + "): " + error);
        show_turkish_warning(this, QStringLiteral("Silme Hatası"),
                             QStringLiteral("Dosya diskten silinemedi: ") + QString::fromStdString(error));
    }
    update_queue_count();
}

void DashboardWidget::clear_completed_items()
{
    const auto is_completed = [this](int row) { return m_jobs->at(row).state == JobState::Done; };
    int completed = 0;
    for (int row = 0; row < m_jobs->size(); ++row)
        if (is_completed(row))
            ++completed;
    if (completed == 0) {
        show_turkish_info(this, QStringLiteral("Bilgi"), QStringLiteral("Temizlenecek tamamlanmış iş bulunamadı."));
        return;
    }
    if (!ask_turkish_question(this, QStringLiteral("Tamamlananları Temizle ve Sil"),
                              QStringLiteral("Yazdırılmış olan %1 adet dosya hem listeden temizlenecek hem de "
                                             "diskten silinecektir.\nDevam etmek istediğinize emin misiniz?")
                                  .arg(completed)))
        return;

    // Bottom up, so a removal never shifts a row still to be visited; statuses are read
    // afresh because the question's event loop may have changed them.
    int deleted = 0;
    for (int row = m_jobs->size() - 1; row >= 0; --row) {
        if (row >= m_jobs->size() || !is_completed(row))
            continue;
        const SourcePath path = m_jobs->at(row).path;
        if (!path.empty() && something_exists_at(path.native())) {
            const std::string error = remove_file_at(path.native());
            if (error.empty()) {
                log_info("Tamamlanan dosya diskten silindi: " + to_utf8(path.shown_name()));
                ++deleted;
            } else {
                log_error("Tamamlanan dosya silinirken hata (" + to_utf8(path.shown()) + "): " + error);
            }
        }
        m_jobs->remove(row);
    }
    update_queue_count();
    log_info("Toplu Temizlik: " + std::to_string(deleted) + " adet tamamlanmış dosya temizlendi ve silindi.");
}

void DashboardWidget::on_open_logs_clicked()
{
    LogViewerDialog dialog(this);
    dialog.exec();
}

}  // namespace velmaris
