#include "log_viewer_dialog.h"

#include <QDir>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core_logger/logger.h"
#include "ui_common/message_boxes.h"
#include "ui_common/window_fit.h"
#include "ui_common/qt_text.h"
#include "core_types/utf8_path.h"

namespace velmaris {

LogViewerDialog::LogViewerDialog(QWidget* parent) : QDialog(parent)
{
    init_ui();
    refresh_logs();
}

void LogViewerDialog::init_ui()
{
    setWindowTitle(QStringLiteral("İşlem Geçmişi ve Sistem Logları"));
    setWindowIcon(QIcon());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    // The path is shown inside rich text, so characters such as '&' or '<' must be escaped.
    const QString log_path = QString::fromStdString(get_log_file_path());
    auto* lbl_path = new QLabel(QStringLiteral("📄 Log Dosyası Konumu: <b>%1</b>").arg(log_path.toHtmlEscaped()), this);
    lbl_path->setObjectName(QStringLiteral("hintLabel"));
    lbl_path->setTextFormat(Qt::RichText);
    layout->addWidget(lbl_path);

    txt_logs = new QPlainTextEdit(this);
    txt_logs->setReadOnly(true);
    txt_logs->setStyleSheet(QStringLiteral(
        "font-family: 'Consolas', 'Courier New', monospace; font-size: 11px; background-color: #ffffff;"));
    layout->addWidget(txt_logs, 1);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    btn_refresh = new QPushButton(QStringLiteral("🔄 Yenile"), this);
    btn_open_folder = new QPushButton(QStringLiteral("📂 Log Klasörünü Aç"), this);
    btn_clear = new QPushButton(QStringLiteral("🧹 Logları Temizle"), this);
    btn_clear->setObjectName(QStringLiteral("dangerButton"));
    btn_close = new QPushButton(QStringLiteral("Kapat"), this);
    buttons->addWidget(btn_refresh);
    buttons->addWidget(btn_open_folder);
    buttons->addWidget(btn_clear);
    buttons->addStretch();
    buttons->addWidget(btn_close);
    layout->addLayout(buttons);

    fit_window_to_screen(this, QSize(700, 480));

    connect(btn_refresh, &QPushButton::clicked, this, &LogViewerDialog::refresh_logs);
    connect(btn_open_folder, &QPushButton::clicked, this, &LogViewerDialog::open_log_folder);
    connect(btn_clear, &QPushButton::clicked, this, &LogViewerDialog::clear_all_logs);
    connect(btn_close, &QPushButton::clicked, this, &QDialog::accept);
}

namespace {

// Where the lines that the view leaves out are; empty when it shows the whole log.
QString older_lines_note(const RecentLog& log)
{
    QString rotated;
    if (log.rotated_files.size() == 1)
        rotated = QStringLiteral("%1 dosyasında").arg(to_qstring(log.rotated_files.front()));
    else if (log.rotated_files.size() > 1)
        rotated = QStringLiteral("%1 … %2 dosyalarında")
                      .arg(to_qstring(log.rotated_files.front()), to_qstring(log.rotated_files.back()));
    if (log.older_lines_in_file && !rotated.isEmpty())
        return QStringLiteral("[Son %1 satır gösteriliyor. Daha eski kayıtlar log dosyasının başında ve %2.]")
            .arg(LogViewerDialog::SHOWN_LINES)
            .arg(rotated);
    if (log.older_lines_in_file)
        return QStringLiteral("[Son %1 satır gösteriliyor. Daha eski kayıtlar log dosyasının başında.]")
            .arg(LogViewerDialog::SHOWN_LINES);
    if (!rotated.isEmpty())
        return QStringLiteral("[Daha eski kayıtlar %1.]").arg(rotated);
    return QString();
}

}  // namespace

void LogViewerDialog::refresh_logs()
{
    // Only the newest part: a long log would take seconds and much memory to show whole.
    const RecentLog log = read_recent_logs(SHOWN_LINES);
    const QString note = older_lines_note(log);
    QString text = to_qstring(log.text);
    if (!note.isEmpty())
        text.prepend(note + QLatin1Char('\n'));
    txt_logs->setPlainText(text);
    QScrollBar* bar = txt_logs->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void LogViewerDialog::open_log_folder()
{
    const std::string folder = path_to_utf8(path_from_utf8(get_log_file_path()).parent_path());
    // A missing folder is skipped by the opener. When the system cannot show the folder
    // (no file manager), the operator gets its path to open it another way.
    if (!open_folder || open_folder(folder) != OpenFolderResult::failed)
        return;
    show_turkish_warning(this, QStringLiteral("Uyarı"),
                         QStringLiteral("Log klasörü açılamadı:\n%1").arg(QDir::toNativeSeparators(to_qstring(folder))));
}

void LogViewerDialog::clear_all_logs()
{
    if (!ask_turkish_question(this, QStringLiteral("Logları Temizle"),
                              QStringLiteral("Tüm işlem logları silinecek. Emin misiniz?")))
        return;
    clear_logs();
    refresh_logs();
}

}  // namespace velmaris
