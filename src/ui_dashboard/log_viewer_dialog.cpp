/*
 * Shows the newest lines of the log file in a read-only view that can be narrowed by level and by
 * text. Opening the window or pressing the reload button runs refresh_logs, which reads the log
 * once, keeps its text, its lines and a note on older lines in members, and ends in apply_filter.
 * A change of level or search text runs apply_filter alone, so filtering works on the kept copy
 * and does not read the file again. Clearing empties the log and reloads. The controls must exist
 * before the first reload, since it reads the filter and writes to the view.
 */
#include "log_viewer_dialog.h"

#include <QDir>
#include <QHBoxLayout>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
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

    // Which records: by level, and those holding a text.
    auto* filter = new QHBoxLayout();
    filter->setSpacing(8);
    cmb_level = new QComboBox(this);
    // The number stored with an item is the lowest record_level it lets through: 1 keeps warnings
    // and errors, 2 errors alone, and 0 sets no limit.
    cmb_level->addItem(QStringLiteral("Tüm Kayıtlar"), 0);
    cmb_level->addItem(QStringLiteral("Uyarılar ve Hatalar"), 1);
    cmb_level->addItem(QStringLiteral("Yalnızca Hatalar"), 2);
    txt_search = new QLineEdit(this);
    txt_search->setPlaceholderText(QStringLiteral("Loglarda ara (dosya adı, hata metni...)"));
    txt_search->setClearButtonEnabled(true);
    lbl_line_count = new QLabel(this);
    lbl_line_count->setObjectName(QStringLiteral("hintLabel"));
    filter->addWidget(new QLabel(QStringLiteral("Seviye:"), this));
    filter->addWidget(cmb_level);
    filter->addWidget(txt_search, 1);
    filter->addWidget(lbl_line_count);
    layout->addLayout(filter);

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

    // Connected only now: the first addItem above moves the box from no item to index 0, which
    // would have run apply_filter before txt_search and txt_logs existed.
    connect(cmb_level, &QComboBox::currentIndexChanged, this, [this] { apply_filter(); });
    connect(txt_search, &QLineEdit::textChanged, this, [this] { apply_filter(); });
    connect(btn_refresh, &QPushButton::clicked, this, &LogViewerDialog::refresh_logs);
    connect(btn_open_folder, &QPushButton::clicked, this, &LogViewerDialog::open_log_folder);
    connect(btn_clear, &QPushButton::clicked, this, &LogViewerDialog::clear_all_logs);
    connect(btn_close, &QPushButton::clicked, this, &QDialog::accept);
}

namespace {

// 0 for INFO and lines that are not records, 1 for WARNING, 2 for ERROR: the levels the
// filter keeps from.
int record_level(const QString& line)
{
    // "{timestamp} - [{level}] - {message}"
    const int open = line.indexOf(QStringLiteral(" - ["));
    // A line without the marker, such as the second line of a longer message, ranks 0 and so drops
    // out under either level filter.
    if (open < 0)
        return 0;
    // Skips the four characters of the marker, so that rest begins with the level name. Only the
    // first marker counts: "t - [INFO] - x - [ERROR] - y" ranks 0.
    const QStringView rest = QStringView(line).mid(open + 4);
    if (rest.startsWith(u"ERROR] - "))
        return 2;
    if (rest.startsWith(u"WARNING] - "))
        return 1;
    return 0;
}

// Where the lines that the view leaves out are; empty when it shows the whole log.
QString older_lines_note(const RecentLog& log)
{
    QString rotated;
    if (log.rotated_files.size() == 1)
        rotated = QStringLiteral("%1 dosyasında").arg(to_qstring(log.rotated_files.front()));
    else if (log.rotated_files.size() > 1)
        rotated = QStringLiteral("%1 … %2 dosyalarında")
                      .arg(to_qstring(log.rotated_files.front()), to_qstring(log.rotated_files.back()));
    // The number is filled in before the file names, so a percent sign in a name is not taken for
    // a placeholder.
    if (log.older_lines_in_file && !rotated.isEmpty())
        return QStringLiteral("[Son %1 satır gösteriliyor. Daha eski kayıtlar log dosyasının başında ve %2.]")
            .arg(LogViewerDialog::SHOWN_LINES)
            .arg(rotated);
    if (log.older_lines_in_file)
        return QStringLiteral("[Son %1 satır gösteriliyor. Daha eski kayıtlar log dosyasının başında.]")
            .arg(LogViewerDialog::SHOWN_LINES);
    // The view starts at the file's first line here, so the note gives no line count and points to
    // the rotated files alone.
    if (!rotated.isEmpty())
        return QStringLiteral("[Daha eski kayıtlar %1.]").arg(rotated);
    return QString();
}

}  // namespace

void LogViewerDialog::refresh_logs()
{
    // Only the newest part: a long log would take seconds and much memory to show whole.
    const RecentLog log = read_recent_logs(SHOWN_LINES);
    m_note = older_lines_note(log);
    m_text = to_qstring(log.text);
    // The text "a\nb\n" splits into "a", "b" and an empty string; dropping that last one makes the
    // total in the count label 2. An empty log ends with no lines.
    m_lines = m_text.split(QLatin1Char('\n'));
    if (!m_lines.isEmpty() && m_lines.last().isEmpty())
        m_lines.removeLast();  // after the last line's break
    apply_filter();
}

void LogViewerDialog::apply_filter()
{
    const int least = cmb_level->currentData().toInt();
    const QString wanted = txt_search->text().trimmed();
    // The search text is trimmed first, so a search of blanks alone is no filter and the whole
    // text is shown.
    const bool filtering = least > 0 || !wanted.isEmpty();
    QString text;
    if (!filtering) {
        // The file's text as it is (or the reader's message in its place).
        text = m_note.isEmpty() ? m_text : m_note + QLatin1Char('\n') + m_text;
    } else {
        QStringList shown;
        if (!m_note.isEmpty())
            shown << m_note;
        int records = 0;
        for (const QString& line : m_lines) {
            // Every line contains an empty search text, so with only a level chosen the second
            // test rejects nothing.
            if (record_level(line) < least || !line.contains(wanted, Qt::CaseInsensitive))
                continue;
            shown << line;
            ++records;
        }
        // This message and the note are not counted, so the label reads "0 / 12" when none of 12
        // lines pass.
        if (records == 0)
            shown << QStringLiteral("[Bu süzgece uyan kayıt yok.]");
        text = shown.join(QLatin1Char('\n'));
        lbl_line_count->setText(QStringLiteral("%1 / %2 kayıt").arg(records).arg(m_lines.size()));
    }
    lbl_line_count->setVisible(filtering);
    txt_logs->setPlainText(text);
    // setPlainText leaves the view at the top, while the newest records are at the end.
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
