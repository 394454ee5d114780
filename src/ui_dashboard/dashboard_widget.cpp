#include "ui_dashboard/dashboard_widget.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QVBoxLayout>

#include "core_jobs/job_status.h"
#include "core_types/qt_path.h"
#include "file_removal.h"
#include "log_viewer_dialog.h"
#include "core_logger/logger.h"
#include "ui_common/message_boxes.h"
#include "ui_common/qt_text.h"
#include "ui_common/plain_text.h"

namespace velmaris {
namespace {

const QString STATUS_WAITING_TEXT = QString::fromUtf8(STATUS_WAITING);

bool is_completed(const QString& status) { return is_completed_status(status.toStdString()); }

// Last component of a normalised path, for showing (a byte that is not UTF-8 as U+FFFD).
QString base_name(const QString& normalized_path)
{
    return shown_path(normalized_path.mid(normalized_path.lastIndexOf(QDir::separator()) + 1));
}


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

DashboardWidget::DashboardWidget(QWidget* parent) : QWidget(parent), choose_pdf_files(default_pdf_chooser)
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

    table = new QTableWidget(0, 4, this);
    table->setHorizontalHeaderLabels(
        {QStringLiteral("Dosya Adı"), QStringLiteral("Tarih"), QStringLiteral("Durum"), QStringLiteral("İşlemler")});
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

QString DashboardWidget::normalize_path(const QString& path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

int DashboardWidget::find_row_by_path(const QString& normalized_path) const
{
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* name = table->item(row, 0);
        if (name && name->data(Qt::UserRole).toString() == normalized_path)
            return row;
    }
    return -1;
}

QString DashboardWidget::row_status(int row) const
{
    if (row < 0 || row >= table->rowCount())
        return QString();
    const QTableWidgetItem* status = table->item(row, 2);
    return status ? status->text() : QString();
}

int DashboardWidget::add_file_to_queue(const QString& file_path, const QString& status)
{
    const QString path = normalize_path(file_path);
    if (const int existing = find_row_by_path(path); existing >= 0) {
        update_status(existing, status);
        return existing;
    }

    const int row = table->rowCount();
    table->insertRow(row);
    table->setRowHeight(row, ROW_HEIGHT);

    auto* name = new QTableWidgetItem(to_qstring(one_line_text(to_utf8(base_name(path)))));
    name->setData(Qt::UserRole, path);
    name->setToolTip(shown_path(path));
    table->setItem(row, 0, name);

    auto* time = new QTableWidgetItem(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss - dd.MM.yyyy")));
    time->setTextAlignment(Qt::AlignCenter);
    table->setItem(row, 1, time);

    auto* status_item = new QTableWidgetItem(to_qstring(one_line_text(to_utf8(status))));
    status_item->setTextAlignment(Qt::AlignCenter);
    table->setItem(row, 2, status_item);

    table->setCellWidget(row, 3, make_action_cell(path));

    update_queue_count();
    style_status_item(status_item, status);
    return row;
}

void DashboardWidget::update_status(int row, const QString& status)
{
    if (row < 0 || row >= table->rowCount())
        return;
    QTableWidgetItem* item = table->item(row, 2);
    if (!item)
        return;
    item->setText(to_qstring(one_line_text(to_utf8(status))));
    item->setToolTip(status);
    style_status_item(item, status);
}

void DashboardWidget::style_status_item(QTableWidgetItem* item, const QString& status)
{
    // First matching test decides; an unclassified status keeps the colours it had.
    QColor background;
    QColor text;
    if (status == STATUS_WAITING_TEXT) {
        background = QColor(QStringLiteral("#fff8e1"));
        text = QColor(QStringLiteral("#b78103"));
    } else if (is_completed(status)) {
        background = QColor(QStringLiteral("#e8f5e9"));
        text = QColor(QStringLiteral("#2e7d32"));
    } else if (is_failed_status(status.toStdString())) {
        background = QColor(QStringLiteral("#ffebee"));
        text = QColor(QStringLiteral("#c62828"));
    } else {
        return;
    }
    item->setBackground(background);
    item->setForeground(text);
}

void DashboardWidget::update_queue_count()
{
    lbl_queue_count->setText(QStringLiteral("Kuyruktaki İş Sayısı: %1").arg(table->rowCount()));
}

void DashboardWidget::on_add_pdf_clicked()
{
    const QStringList chosen = choose_pdf_files ? choose_pdf_files(this) : QStringList();
    for (const QString& path : chosen) {
        const int row = add_file_to_queue(path, STATUS_WAITING_TEXT);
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
    const QString file_name = base_name(path);
    if (!ask_turkish_question(this, QStringLiteral("Dosyayı Sil"),
                              QStringLiteral("'%1' dosyası kuyruktan ve diskten silinecek.\nDevam etmek istiyor musunuz?")
                                  .arg(file_name)))
        return;

    // Looked up only now: the box's event loop may have changed the rows.
    if (const int row = find_row_by_path(path); row >= 0)
        table->removeRow(row);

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
    int completed = 0;
    for (int row = 0; row < table->rowCount(); ++row)
        if (is_completed(row_status(row)))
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
    for (int row = table->rowCount() - 1; row >= 0; --row) {
        if (!is_completed(row_status(row)))
            continue;
        const QTableWidgetItem* name = table->item(row, 0);
        const QString path = name ? name->data(Qt::UserRole).toString() : QString();
        if (!path.isEmpty() && something_exists_at(native_path(path))) {
            const std::string error = remove_file_at(native_path(path));
            if (error.empty()) {
                log_info("Tamamlanan dosya diskten silindi: " + to_utf8(base_name(path)));
                ++deleted;
            } else {
                log_error("Tamamlanan dosya silinirken hata (" + to_utf8(shown_path(path)) + "): " + error);
            }
        }
        table->removeRow(row);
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
