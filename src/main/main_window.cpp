/*
 * Connects one LabelPipeline to the widgets that show its work. Dashboard signals become pipeline
 * calls keyed by file path, and pipeline signals come back as status text, progress and job boxes.
 * The constructor's order matters: file paths, then legacy files, widgets and connections, window
 * place, ledger and at last the first reload. Job boxes are collected in m_due_boxes, and two
 * flags, m_box_open and m_holding_boxes, keep them from opening over each other or over the close
 * question. Closing asks first, then shuts the pipeline down before the window place is saved.
 */
#include "main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "core_app/label_pipeline.h"
#include "core_jobs/label_job.h"
#include "core_logger/logger.h"
#include "core_store/data_files.h"
#include "core_store/window_place.h"
#include "core_types/qt_path.h"
#include "core_types/utf8_text.h"
#include "legacy_config.h"
#include "ui_common/message_boxes.h"
#include "ui_common/qt_text.h"
#include "ui_common/window_fit.h"
#include "ui_dashboard/dashboard_widget.h"
#include "ui_dashboard/job_texts.h"
#include "ui_settings/settings_dialog.h"
#include "ui_template/template_dialog.h"
#include "version/version.h"

namespace velmaris {

QString MainWindow::program_folder_override;

namespace {

// The override is read at each call, so it takes effect only for lookups made after it is set. The
// path is only joined; callers check whether the file exists.
QString program_file(const QString& name)
{
    const QString folder = MainWindow::program_folder_override.isEmpty()
        ? QCoreApplication::applicationDirPath()
        : MainWindow::program_folder_override;
    return QDir(folder).filePath(name);
}

}  // namespace

// The settings reference is taken from the pipeline, so m_pipeline must stay declared before
// settings in the class: members are initialized in declaration order, whatever the order written
// here.
MainWindow::MainWindow() : m_pipeline(std::make_unique<LabelPipeline>()), settings(m_pipeline->settings())
{
    setWindowTitle(QStringLiteral("Velmaris v%1 - Otomatik PDF Etiket Kırpma & Yazdırma Sistemi")
                       .arg(QString::fromUtf8(VERSION)));
    const QString icon_path = program_file(QStringLiteral("app_icon.ico"));
    if (QFile::exists(icon_path))
        setWindowIcon(QIcon(icon_path));

    // Both file paths must be filled before the legacy copy below, which uses them as targets, and
    // before the reload, which reads them.
    const QString data_dir = to_qstring(get_app_data_dir());
    settings_file = to_qstring(settings_file_path());
    templates_file = to_qstring(templates_file_path());

    migrate_legacy_config_files();

    // The two-argument form of arg fills both places in one pass, so a folder name that itself
    // contains "%1" is not taken for a placeholder.
    log_start_line(to_utf8(QStringLiteral("Velmaris v%1 Başlatıldı (Veri Klasörü: %2).").arg(QString::fromUtf8(VERSION), data_dir)));

    // Widgets and connections come first: restoring the place asks the built layout for its
    // minimum size, a signal raised while the ledger opens or the files are read finds its label,
    // and the reload writes into the dashboard.
    init_ui();
    restore_window_place();
    m_pipeline->open_ledger();

    reload_config_and_settings();

    // Shown last, since each status message replaces the one before it and an earlier one could be
    // lost to the steps above.
    const std::string problem = logger_startup_problem();
    if (!problem.empty())
        update_status_message(to_qstring(problem) + QStringLiteral(" (Kayıtlar yalnızca konsola yazılıyor.)"));
}

// Members are destroyed before the QWidget base deletes its children. Left to that, the dashboard
// would outlive the pipeline whose job rows it was given. Deleting a child by hand also takes it
// off its parent's list, so it is not deleted twice.
MainWindow::~MainWindow()
{
    // The view before the rows it shows; then the pipeline ends its runner and its watch.
    delete dashboard;
    dashboard = nullptr;
    // Reset here while the labels still exist, because the connected lambdas write to them if the
    // pipeline signals while ending.
    m_pipeline.reset();
}

void MainWindow::init_ui()
{
    auto* central = new QWidget(this);
    m_central_layout = new QVBoxLayout(central);
    m_central_layout->setContentsMargins(6, 6, 6, 6);
    // Without a template every job fails: the first start says what to do before anything else.
    lbl_first_step = new QLabel(QStringLiteral("Önce 📐 Şablon Yöneticisi ile bir şablon çizin"), central);
    lbl_first_step->setObjectName(QStringLiteral("firstStepLabel"));
    lbl_first_step->setStyleSheet(QStringLiteral(
        "background-color: #fff8e1; color: #8a5a00; border: 1px solid #f0d48a; border-radius: 3px;"
        " padding: 6px 10px; font-size: 12px; font-weight: 600;"));
    lbl_first_step->hide();
    m_central_layout->addWidget(lbl_first_step);
    // The view holds a pointer to the pipeline's job rows, not a copy; this is what fixes the
    // order in the destructor.
    dashboard = new DashboardWidget(&m_pipeline->jobs(), this);
    m_central_layout->addWidget(dashboard);
    setCentralWidget(central);

    status_bar = new QStatusBar(this);
    status_bar->setFixedHeight(30);
    setStatusBar(status_bar);

    lbl_status = new QLabel(QStringLiteral("Velmaris v%1 Sistem Hazır.").arg(QString::fromUtf8(VERSION)), this);
    lbl_status->setTextFormat(Qt::PlainText);  // file names and error texts
    lbl_status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lbl_status->setStyleSheet(QStringLiteral("color: #404040; font-size: 11px; font-weight: 500;"));
    // Stretch 1 gives this label the free width, so the progress bar and the folder warning sit to
    // its right.
    status_bar->addWidget(lbl_status, 1);

    bar_job_progress = new QProgressBar(this);
    bar_job_progress->setFixedWidth(180);
    bar_job_progress->setMaximumHeight(16);
    bar_job_progress->setTextVisible(false);
    bar_job_progress->hide();
    status_bar->addWidget(bar_job_progress);

    // Stays once shown: the other status texts come and go over lbl_status.
    lbl_data_folder = new QLabel(this);
    lbl_data_folder->setTextFormat(Qt::PlainText);
    lbl_data_folder->setStyleSheet(QStringLiteral("color: #c62828; font-size: 11px; font-weight: 600;"));
    lbl_data_folder->hide();
    status_bar->addWidget(lbl_data_folder);

    const QString url = QString::fromUtf8(PUBLISHER_URL);
    // The visible text drops the scheme while the link keeps it. Both are escaped because the
    // label is rich text, unlike the other status labels.
    QString shown = url;
    shown.remove(QStringLiteral("https://"));
    lbl_website = new QLabel(this);
    lbl_website->setTextFormat(Qt::RichText);
    lbl_website->setText(QStringLiteral(
        "<a href=\"%1\" style=\"color: #0067c0; font-weight: bold; font-size: 11px; text-decoration: none;\">%2</a>")
                             .arg(url.toHtmlEscaped(), shown.toHtmlEscaped()));
    lbl_website->setOpenExternalLinks(true);
    lbl_website->setCursor(Qt::PointingHandCursor);
    lbl_website->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbl_website->setContentsMargins(0, 0, 10, 0);
    status_bar->addPermanentWidget(lbl_website);

    // A direct connection runs the slot inside the dashboard's emit. For the two dialog requests
    // this means the emit returns only after the dialog has closed and the files have been
    // reloaded.
    connect(dashboard, &DashboardWidget::request_process_file, this, &MainWindow::on_process_pdf_requested,
            Qt::DirectConnection);
    connect(dashboard, &DashboardWidget::pdf_manually_added, this, &MainWindow::on_pdf_manually_added,
            Qt::DirectConnection);
    connect(dashboard, &DashboardWidget::open_settings_requested, this, &MainWindow::open_settings_dialog,
            Qt::DirectConnection);
    connect(dashboard, &DashboardWidget::open_template_mgr_requested, this, &MainWindow::open_template_dialog,
            Qt::DirectConnection);
    connect(dashboard, &DashboardWidget::rescan_requested, this, &MainWindow::reload_config_and_settings);
    connect(dashboard, &DashboardWidget::template_chosen, this, [this](const QString& path, const QString& name) {
        m_pipeline->choose_template(SourcePath::from_qt(path), name);
    });

    connect(m_pipeline.get(), &LabelPipeline::status_changed, this,
            [this](const PipelineStatus& status) { update_status_message(pipeline_status_text(status)); });
    connect(m_pipeline.get(), &LabelPipeline::job_status_line, this,
            [this](const JobStatusLine& line) { update_status_message(status_line_text(line)); });
    // A range of 0 to 0 makes QProgressBar show a moving busy bar. The first finished page
    // replaces it: page 2 of 5 gives the range 0 to 5 and the value 2. The range is set before the
    // value because a value outside the range is ignored.
    connect(m_pipeline.get(), &LabelPipeline::job_busy, this, [this] {
        bar_job_progress->setRange(0, 0);  // busy until the page count is known
        bar_job_progress->show();
    });
    connect(m_pipeline.get(), &LabelPipeline::job_page_done, this, [this](int page, int total) {
        bar_job_progress->setRange(0, total);
        bar_job_progress->setValue(page);
    });
    connect(m_pipeline.get(), &LabelPipeline::job_ended, this, &MainWindow::on_job_ended);
    connect(m_pipeline.get(), &LabelPipeline::data_folder_unwritable, this,
            [this](const QString& folder, const QString& reason) {
        // Folder and reason can hold line breaks, so the text passes through one_line_text before
        // it goes into the one-line status bar.
        const QString line = data_folder_problem_line(folder, reason);
        lbl_data_folder->setText(to_qstring(one_line_text(to_utf8(line))));
        lbl_data_folder->show();
    });
    // The box is copied, because the signal's argument is only a reference and the box may wait
    // here long after the signal is over.
    connect(m_pipeline.get(), &LabelPipeline::box_due, this, [this](const JobBox& box) {
        m_due_boxes.push_back(std::make_shared<JobBox>(box));
        show_due_boxes();
    });
}

void MainWindow::update_status_message(const QString& message)
{
    lbl_status->setText(to_qstring(one_line_text(to_utf8(message))));
}

void MainWindow::restore_window_place()
{
    // A status other than Ok leads to the default size of 980 x 620; only Unreadable is logged as
    // well, so a start without a usable place still gives a normal window.
    const WindowPlaceReadResult read = read_window_place_file(window_place_file_path());
    if (read.status == ReadStatus::Unreadable)
        log_warning("Pencere konumu okunamadı: " + read.error);
    if (read.status != ReadStatus::Ok) {
        fit_window_to_screen(this, QSize(980, 620));
        return;
    }
    const WindowPlace& p = read.place;
    // The centre decides the screen. A window stored at x = 2000 with width 980 has its centre
    // near x = 2490; with just one screen 1920 wide, screenAt finds nothing and the primary screen
    // is taken.
    const QRect stored(static_cast<int>(p.x), static_cast<int>(p.y), static_cast<int>(p.width), static_cast<int>(p.height));
    // The screen it stood on, or the primary one when that screen is gone or smaller now.
    const QScreen* screen = QGuiApplication::screenAt(stored.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QRect area = screen ? screen->availableGeometry() : QRect();
    // setGeometry places the client part without its frame, so room for the frame is taken off
    // first: 8 at the left, right and bottom, 32 at the top. An available area of 1920 x 1040 at
    // (0, 0) leaves 1904 x 1000 at (8, 32).
    area.adjust(WINDOW_FRAME_WIDTH / 2, WINDOW_FRAME_HEIGHT - WINDOW_FRAME_WIDTH / 2, -WINDOW_FRAME_WIDTH / 2,
                -WINDOW_FRAME_WIDTH / 2);
    setGeometry(fitted_rect(stored, minimumSizeHint(), area));
    // Maximized only after the normal geometry is set, so that leaving the maximized state returns
    // to the stored rectangle.
    if (p.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::save_window_place()
{
    // While maximized or full screen, geometry() is the large rectangle; normalGeometry() is the
    // one to return to. If it is empty, nothing is written and an earlier stored place stays.
    const QRect normal = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
    if (normal.isEmpty())
        return;
    WindowPlace place;
    place.x = normal.x();
    place.y = normal.y();
    place.width = normal.width();
    place.height = normal.height();
    place.maximized = isMaximized();
    // A failed write costs only the stored place. The exception must stop here, as this runs
    // inside closeEvent and Qt does not support exceptions passing through its event handling.
    try {
        write_window_place_file(window_place_file_path(), place);
    } catch (const std::exception& e) {
        log_warning(std::string("Pencere konumu kaydedilemedi: ") + e.what());
    }
}

// Each file is tried by itself, so an error with the settings does not keep the templates from
// being copied. Errors go to the console and startup goes on. Must run before the first reload, or
// the copied files would not be read in this run.
void MainWindow::migrate_legacy_config_files()
{
    struct Item { const char* name; const QString* target; const char* label; };
    const Item items[] = {
        {SETTINGS_FILE_NAME, &settings_file, "settings"},
        {TEMPLATES_FILE_NAME, &templates_file, "templates"},
    };
    for (const Item& item : items) {
        const std::string error = copy_legacy_file(to_utf8(program_file(QString::fromLatin1(item.name))), to_utf8(*item.target));
        if (!error.empty()) {
            std::printf("Legacy %s taşıma hatası: %s\n", item.label, error.c_str());
            std::fflush(stdout);
        }
    }
}

// Runs at startup, after either dialog and on a rescan request. The pipeline reads the files
// first; the folders, the first-step hint and the template choice are then taken from what it
// holds. Outside manual mode the dashboard gets an empty list of names.
void MainWindow::reload_config_and_settings()
{
    m_pipeline->reload(to_utf8(settings_file), to_utf8(templates_file));
    dashboard->set_folders(qt_path(settings.watch_folder), qt_path(settings.output_folder));
    lbl_first_step->setVisible(m_pipeline->templates().names().empty());
    // Rows wait for "Yazdır" in manual mode only: there a row can be given its own template.
    QStringList names;
    if (m_pipeline->mode() == WorkMode::Manual)
        for (const std::string& name : m_pipeline->templates().names())
            names << QString::fromStdString(name);
    dashboard->set_template_choice(names);
}

bool MainWindow::is_idle() const
{
    // An idle pipeline is not enough: a finished job may still have a box waiting in the queue or
    // open on the screen.
    return m_pipeline->is_idle() && m_due_boxes.empty() && !m_box_open;
}

void MainWindow::on_pdf_detected_by_watchdog(const QString& file_path)
{
    m_pipeline->file_detected(SourcePath::from_qt(file_path));
}

// The path alone identifies the job; the row number is not used, here or in the process request
// below.
void MainWindow::on_pdf_manually_added(const QString& file_path, int /*row*/)
{
    m_pipeline->file_added(SourcePath::from_qt(file_path));
}

void MainWindow::on_process_pdf_requested(const QString& file_path, int row)
{
    process_and_print_pdf(file_path, row);
}

void MainWindow::process_and_print_pdf(const QString& file_path, int /*row_index*/)
{
    m_pipeline->process_requested(SourcePath::from_qt(file_path));
}

// Returns the bare question when nothing is pending. Otherwise the count includes the running job:
// one running and 11 waiting give "12 iş bekliyor", ten names and "... ve 2 iş daha". The text is
// a snapshot; jobs that end while the question is open do not change it.
QString MainWindow::close_question_text() const
{
    const QString question = QStringLiteral("Velmaris uygulamasını kapatmak istediğinize emin misiniz?");
    // The running job first, then the rows whose files wait for the runner or, still being
    // written, for the scan.
    const LabelPipeline::Pending pending = m_pipeline->pending();
    QStringList names;
    if (pending.running)
        names << pending.running->shown_name() + QStringLiteral(" (işleniyor)");
    for (const SourcePath& path : pending.waiting)
        names << path.shown_name();
    if (names.isEmpty())
        return question;
    constexpr int SHOWN = 10;
    QString text = QStringLiteral("%1 iş bekliyor.\n").arg(names.size());
    for (int i = 0; i < names.size() && i < SHOWN; ++i)
        text += QStringLiteral("• %1\n").arg(names[i]);
    if (names.size() > SHOWN)
        text += QStringLiteral("... ve %1 iş daha\n").arg(names.size() - SHOWN);
    text += QStringLiteral("Kapatılırsa bu işler yapılmaz; dosyalar yerinde kalır.\n");
    return text + question;
}

void MainWindow::on_job_ended()
{
    bar_job_progress->hide();
}

void MainWindow::show_due_boxes()
{
    // Each box runs its own event loop; jobs go on meanwhile and the boxes that fall due wait
    // here. One waiting box opens as it is; several open as one list, not one box each.
    while (!m_box_open && !m_holding_boxes && !m_pipeline->closing() && !m_due_boxes.empty()) {
        // Set before the box starts its event loop. A box falling due meanwhile calls this method
        // again, finds the flag set and returns at once; the outer loop picks that box up after
        // this one closes, unless the pipeline is closing by then.
        m_box_open = true;
        if (m_due_boxes.size() == 1) {
            // Taken off the queue before it is shown, so the queue holds only boxes not yet
            // opened. The shared pointer keeps this one alive until its text is made.
            const std::shared_ptr<JobBox> box = m_due_boxes.front();
            m_due_boxes.pop_front();
            const BoxText shown = box_text(*box);
            if (shown.warning)
                show_turkish_warning(this, shown.title, shown.text);
            else
                show_turkish_critical(this, shown.title, shown.text);
        } else {
            QStringList items;
            for (const std::shared_ptr<JobBox>& box : m_due_boxes) {
                const BoxText shown = box_text(*box);
                // The short list reason is preferred, the full text is the fallback. Line breaks
                // become spaces, so "a\nb" reads "a b" and each file keeps to one line of the
                // list.
                std::string reason = to_utf8(shown.list_reason.isEmpty() ? shown.text : shown.list_reason);
                std::replace(reason.begin(), reason.end(), '\n', ' ');
                items << QStringLiteral("• %1: %2").arg(to_qstring(one_line_text(box->file_name)),
                                                          to_qstring(one_line_text(reason)).trimmed());
            }
            const int count = static_cast<int>(m_due_boxes.size());
            // Count and kinds are read before the queue is emptied. One box of another kind is
            // enough to give the whole list the error heading. Emptying comes before showing, so
            // boxes that arrive while the list is open start a new round.
            const bool only_warnings = std::all_of(m_due_boxes.begin(), m_due_boxes.end(),
                                                   [](const std::shared_ptr<JobBox>& b) { return b->kind == JobBox::Kind::BarcodeWarning; });
            m_due_boxes.clear();
            if (only_warnings)
                show_turkish_critical_list(this, QStringLiteral("Barkod Uyarısı"),
                                           QStringLiteral("%1 dosyada barkod uyarısı var:").arg(count), items);
            else
                show_turkish_critical_list(this, QStringLiteral("İşlem Hatası"),
                                           QStringLiteral("%1 dosya işlenemedi:").arg(count), items);
        }
        m_box_open = false;
    }
}

void MainWindow::open_settings_dialog()
{
    {
        SettingsDialog dialog(settings_file, templates_file, this);
        dialog.exec();
    }
    reload_config_and_settings();
}

void MainWindow::open_template_dialog()
{
    {
        TemplateDialog dialog(templates_file, this);
        dialog.exec();
    }
    reload_config_and_settings();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Once the pipeline is closing, a further close event is accepted without asking again.
    if (m_pipeline->closing()) {
        event->accept();
        return;
    }
    // No job box opens over the question.
    m_holding_boxes = true;
    const bool yes = ask_turkish_question(this, QStringLiteral("Uygulamayı Kapat"), close_question_text());
    m_holding_boxes = false;
    if (!yes) {
        event->ignore();
        // Boxes that fell due during the question were held back. They open from the event loop
        // after this handler has returned, not inside the close event; with the window as context,
        // the call is dropped if the window is gone.
        QTimer::singleShot(0, this, &MainWindow::show_due_boxes);
        return;
    }
    // The pipeline stops first and the queue is emptied after it, so a box that falls due during
    // the shutdown is dropped too.
    m_pipeline->shut_down();
    m_due_boxes.clear();
    save_window_place();
    log_info("Velmaris Uygulaması Kapatıldı.");
    event->accept();
}

}  // namespace velmaris
