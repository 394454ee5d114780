#include "main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

#include "ui_dashboard/dashboard_widget.h"
#include "core_watchdog/file_probe.h"
#include "job_text.h"
#include "legacy_config.h"
#include "core_logger/logger.h"
#include "ui_common/message_boxes.h"
#include "core_pdf/pdf_processor.h"
#include "core_watchdog/pdf_watchdog_worker.h"
#include "core_printer/printer_manager.h"
#include "ui_settings/settings_dialog.h"
#include "ui_template/template_dialog.h"
#include "core_types/utf8_path.h"
#include "version/version.h"

namespace velmaris {

QString MainWindow::program_folder_override;

struct MainWindow::PendingFile {
    FileSnapshot last;
    QElapsedTimer since;
};

namespace {
// A file still being written when the scan saw it is processed anyway after this long.
constexpr qint64 INCOMPLETE_FILE_LIMIT_MS = 10 * 60 * 1000;
}  // namespace

namespace {

QString program_file(const QString& name)
{
    const QString folder = MainWindow::program_folder_override.isEmpty()
        ? QCoreApplication::applicationDirPath()
        : MainWindow::program_folder_override;
    return QDir(folder).filePath(name);
}

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& q) { return q.toStdString(); }

bool path_exists(const QString& path)
{
    std::error_code ec;
    return std::filesystem::exists(path_from_utf8(s(path)), ec);
}

// Stored integers are used as stored; only values that would overflow the arithmetic
// further down are pinned.
int to_int(std::int64_t value)
{
    return static_cast<int>(std::clamp<std::int64_t>(value, -1000000, 1000000));
}

// Counts the jobs whose frames are on the stack (they nest inside message boxes).
struct DepthGuard {
    explicit DepthGuard(int& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
    int& depth;
};

}  // namespace

MainWindow::MainWindow()
{
    setWindowTitle(QStringLiteral("Velmaris v%1 - Otomatik PDF Etiket Kırpma & Yazdırma Sistemi")
                       .arg(QString::fromUtf8(VERSION)));
    const QString icon_path = program_file(QStringLiteral("app_icon.ico"));
    if (QFile::exists(icon_path))
        setWindowIcon(QIcon(icon_path));
    resize(980, 620);

    pdf_processor = std::make_unique<PDFProcessor>(600);
    printer_manager = std::make_unique<PrinterManager>();
    watchdog_worker = nullptr;

    const QString data_dir = q(get_app_data_dir());
    settings_file = q(detail::join_path(s(data_dir), "settings.json"));
    templates_file = q(detail::join_path(s(data_dir), "templates.json"));

    settings = SettingsRecord{};
    templates_data = TemplatesTable{};

    migrate_legacy_config_files();

    log_info(s(QStringLiteral("Velmaris v%1 Başlatıldı (Veri Klasörü: %2).").arg(QString::fromUtf8(VERSION), data_dir)));

    init_ui();

    m_incomplete_timer = new QTimer(this);
    m_incomplete_timer->setInterval(500);
    connect(m_incomplete_timer, &QTimer::timeout, this, &MainWindow::check_incomplete_files);

    reload_config_and_settings();

    const std::string problem = logger_startup_problem();
    if (!problem.empty())
        update_status_message(q(problem) + QStringLiteral(" (Kayıtlar yalnızca konsola yazılıyor.)"));
}

MainWindow::~MainWindow()
{
    drop_watchdog_worker();
}

void MainWindow::init_ui()
{
    auto* central = new QWidget(this);
    m_central_layout = new QVBoxLayout(central);
    m_central_layout->setContentsMargins(6, 6, 6, 6);
    dashboard = new DashboardWidget(this);
    m_central_layout->addWidget(dashboard);
    setCentralWidget(central);

    status_bar = new QStatusBar(this);
    status_bar->setFixedHeight(30);
    setStatusBar(status_bar);

    lbl_status = new QLabel(QStringLiteral("Velmaris v%1 Sistem Hazır.").arg(QString::fromUtf8(VERSION)), this);
    lbl_status->setTextFormat(Qt::PlainText);  // file names and error texts
    lbl_status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lbl_status->setStyleSheet(QStringLiteral("color: #404040; font-size: 11px; font-weight: 500;"));
    status_bar->addWidget(lbl_status, 1);

    const QString url = QString::fromUtf8(PUBLISHER_URL);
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

    connect(dashboard, &DashboardWidget::request_process_file, this, &MainWindow::on_process_pdf_requested,
            Qt::DirectConnection);
    connect(dashboard, &DashboardWidget::pdf_manually_added, this, &MainWindow::on_pdf_manually_added,
            Qt::DirectConnection);
    connect(dashboard, &DashboardWidget::open_settings_requested, this, &MainWindow::open_settings_dialog,
            Qt::DirectConnection);
    connect(dashboard, &DashboardWidget::open_template_mgr_requested, this, &MainWindow::open_template_dialog,
            Qt::DirectConnection);
}

void MainWindow::update_status_message(const QString& message)
{
    lbl_status->setText(message);
}

void MainWindow::migrate_legacy_config_files()
{
    struct Item { const char* name; const QString* target; const char* label; };
    const Item items[] = {
        {"settings.json", &settings_file, "settings"},
        {"templates.json", &templates_file, "templates"},
    };
    for (const Item& item : items) {
        const std::string error = copy_legacy_file(s(program_file(QString::fromLatin1(item.name))), s(*item.target));
        if (!error.empty()) {
            std::printf("Legacy %s taşıma hatası: %s\n", item.label, error.c_str());
            std::fflush(stdout);
        }
    }
}

void MainWindow::drop_watchdog_worker()
{
    if (!watchdog_worker)
        return;
    PDFWatchdogWorker* worker = watchdog_worker;
    watchdog_worker = nullptr;
    worker->stop();
    disconnect(worker, nullptr, this, nullptr);
    // A thread that outlived the bounded wait deletes its worker when it ends.
    worker->dispose();
}

void MainWindow::reload_config_and_settings()
{
    const SettingsReadResult sr = read_settings_file(s(settings_file));
    if (sr.status == ReadStatus::Ok) {
        settings = sr.record;
    } else if (sr.status == ReadStatus::Unreadable) {
        log_error("Ayarlar okunamadı: " + sr.error);
        settings = SettingsRecord{};
    }

    const TemplatesReadResult tr = read_templates_file(s(templates_file));
    if (tr.status == ReadStatus::Ok) {
        templates_data = tr.table;
    } else if (tr.status == ReadStatus::Unreadable) {
        log_error("Şablonlar okunamadı: " + tr.error);
        templates_data = TemplatesTable{};
    }

    const QString watch_folder = q(settings.watch_folder).trimmed();

    drop_watchdog_worker();

    if (!watch_folder.isEmpty() && path_exists(watch_folder)) {
        auto* worker = new PDFWatchdogWorker(watch_folder);
        connect(worker, &PDFWatchdogWorker::pdf_detected, this, &MainWindow::on_pdf_detected_by_watchdog,
                Qt::QueuedConnection);
        connect(worker, &PDFWatchdogWorker::status_changed, this, &MainWindow::update_status_message,
                Qt::QueuedConnection);
        watchdog_worker = worker;
        worker->start();
        update_status_message(QStringLiteral("Klasör izleniyor: %1").arg(watch_folder));
        log_info(s(QStringLiteral("Klasör izleme aktif: %1").arg(watch_folder)));
        scan_existing_pdfs_in_watch_folder(watch_folder);
    } else {
        update_status_message(
            QStringLiteral("İzleme klasörü belirtilmedi veya klasör bulunamadı (⚙️ Ayarlar'dan seçin)."));
    }
}

void MainWindow::scan_existing_pdfs_in_watch_folder(const QString& watch_folder)
{
    int count = 0;
    try {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::directory_iterator it(path_from_utf8(s(watch_folder)), ec);
        if (ec)
            throw std::system_error(ec);
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec)
                throw std::system_error(ec);
            const QString name = q(path_to_utf8(it->path().filename()));
            if (!name.toLower().endsWith(QLatin1String(".pdf")))
                continue;
            const QString full_path = join_native(watch_folder, name);
            std::error_code type_ec;
            if (!fs::is_regular_file(path_from_utf8(s(full_path)), type_ec))
                continue;
            if (is_own_output(full_path))
                continue;
            ++count;
            const FileSnapshot snap = probe_file(s(full_path));
            if (settings.mode == "auto" && (snap.in_use || snap.size == 0)) {
                // Still being copied: queue it now, process it once it is complete, so a
                // half-written file is never cut (and deleted) as if it were whole.
                queue_detected_file(full_path);
                auto pending = std::make_shared<PendingFile>();
                pending->last = snap;
                pending->since.start();
                m_incomplete.insert(DashboardWidget::normalize_path(full_path), pending);
                m_incomplete_timer->start();
                continue;
            }
            on_pdf_detected_by_watchdog(full_path);
        }
        if (ec)
            throw std::system_error(ec);
        if (count > 0)
            log_info(s(QStringLiteral("İzleme klasöründe %1 adet mevcut PDF tespit edilerek kuyruğa eklendi.").arg(count)));
    } catch (const std::exception& e) {
        log_error(std::string("Mevcut PDF dosyaları taranırken hata: ") + e.what());
    }
}

bool MainWindow::is_own_output(const QString& file_path) const
{
    return m_written_outputs.contains(DashboardWidget::normalize_path(file_path));
}

void MainWindow::check_incomplete_files()
{
    QStringList ready;
    for (auto it = m_incomplete.begin(); it != m_incomplete.end(); ++it) {
        const FileSnapshot now = probe_file(s(it.key()));
        if (looks_complete(it.value()->last, now) || it.value()->since.elapsed() > INCOMPLETE_FILE_LIMIT_MS)
            ready << it.key();
        else
            it.value()->last = now;
    }
    for (const QString& path : ready)
        m_incomplete.remove(path);
    if (m_incomplete.isEmpty())
        m_incomplete_timer->stop();
    for (const QString& path : ready) {
        if (dashboard->find_row_by_path(path) >= 0 && settings.mode == "auto")
            run_or_defer_job(path);
    }
}

void MainWindow::on_pdf_detected_by_watchdog(const QString& file_path)
{
    if (is_own_output(file_path))
        return;
    // A report from the watcher (or a new scan) takes over a file the scan left waiting.
    m_incomplete.remove(DashboardWidget::normalize_path(file_path));
    queue_detected_file(file_path);
    if (settings.mode == "auto")
        run_or_defer_job(file_path);
}

void MainWindow::queue_detected_file(const QString& file_path)
{
    dashboard->add_file_to_queue(file_path, QStringLiteral("Bekliyor"));
    log_info(s(QStringLiteral("Yeni PDF Yakalandı: %1 (Mod: %2)").arg(file_name_of(file_path), q(settings.mode))));
}

void MainWindow::on_pdf_manually_added(const QString& file_path, int /*row*/)
{
    const QString mode = q(settings.mode);
    log_info(s(QStringLiteral("Manuel PDF Eklendi: %1").arg(file_name_of(file_path))));
    if (mode == QLatin1String("auto"))
        run_or_defer_job(file_path);
}

bool MainWindow::defer_if_nested_too_deep(const QString& file_path)
{
    if (m_job_depth < MAX_NESTED_JOBS)
        return false;
    if (!m_deferred_jobs.contains(file_path))
        m_deferred_jobs.append(file_path);
    return true;
}

void MainWindow::on_process_pdf_requested(const QString& file_path, int row)
{
    if (defer_if_nested_too_deep(file_path))
        return;
    process_and_print_pdf(file_path, row);
    run_deferred_jobs();
}

void MainWindow::run_or_defer_job(const QString& file_path)
{
    if (defer_if_nested_too_deep(file_path))
        return;
    update_status_message(QStringLiteral("Otomatik İşleniyor: %1").arg(file_name_of(file_path)));
    process_and_print_pdf(file_path, dashboard->find_row_by_path(DashboardWidget::normalize_path(file_path)));
    run_deferred_jobs();
}

void MainWindow::run_deferred_jobs()
{
    // One loop drains the waiting jobs; jobs started inside it never start a second loop,
    // so the stack stays bounded however many files arrive.
    if (m_running_deferred || m_job_depth >= MAX_NESTED_JOBS)
        return;
    m_running_deferred = true;
    while (!m_deferred_jobs.isEmpty() && m_job_depth < MAX_NESTED_JOBS) {
        const QString path = m_deferred_jobs.takeFirst();
        const int row = dashboard->find_row_by_path(DashboardWidget::normalize_path(path));
        if (row < 0)
            continue;  // the operator removed the row meanwhile
        update_status_message(QStringLiteral("Otomatik İşleniyor: %1").arg(file_name_of(path)));
        process_and_print_pdf(path, row);
    }
    m_running_deferred = false;
}

void MainWindow::set_job_row_status(const QString& normalized_path, const QString& status)
{
    // Rows above may have been removed while the job ran: find its own row again.
    const int row = dashboard->find_row_by_path(normalized_path);
    if (row >= 0)
        dashboard->update_status(row, status);
}

void MainWindow::process_and_print_pdf(const QString& file_path, int /*row_index*/)
{
    DepthGuard depth(m_job_depth);
    const QString job_path = DashboardWidget::normalize_path(file_path);
    const QString file_name = file_name_of(file_path);

    // The job keeps the values it read at its start, whatever a nested reload does.
    const SettingsRecord job = settings;
    const QString template_name = q(job.active_template);
    const QString selected_printer = q(job.selected_printer);

    log_info(s(QStringLiteral("Yazdırma Başlatıldı - Dosya: '%1' | Şablon: '%2' | Hedef: '%3'")
                   .arg(file_name, template_name, selected_printer)));

    const TemplateRecord* found = templates_data.find(job.active_template);
    RelativeRectList rects;
    if (found)
        rects = found->rectangles;

    QString check_status, check_message;
    if (template_name.isEmpty()) {
        check_status = QStringLiteral("Hata: Şablon Yok");
        check_message = QStringLiteral("Varsayılan şablon seçilmemiş! Lütfen ⚙️ Ayarlar menüsünden bir şablon seçin.");
    } else if (!found) {
        check_status = QStringLiteral("Hata: Şablon Tanımsız");
        check_message = QStringLiteral("'%1' şablonu bulunamadı! Lütfen Şablon Yöneticisini kontrol edin.").arg(template_name);
    } else if (rects.empty()) {
        check_status = QStringLiteral("Hata: Çerçeve Yok");
        check_message = QStringLiteral("'%1' şablonunda kırpma çerçevesi tanımlanmamış!").arg(template_name);
    }
    if (!check_status.isEmpty()) {
        set_job_row_status(job_path, check_status);
        log_error(s(QStringLiteral("İşlem Başarısız (%1): %2").arg(file_name, check_message)));
        show_turkish_warning(this, QStringLiteral("Hata"), check_message);
        return;
    }

    QString error_text;
    bool failed = false;
    try {
        set_job_row_status(job_path, QStringLiteral("İşleniyor..."));
        QCoreApplication::processEvents();

        // Labels stay compact (encoded) until written or printed: a long batch would
        // otherwise hold every full-resolution raster at once.
        LabelSet images = pdf_processor->extract_labels(
            s(file_path), rects, to_int(job.threshold_val), job.sharpen, job.enable_threshold);
        if (images.empty())
            throw std::runtime_error("Kırpılacak etiket görseli oluşturulamadı.");

        QString status;
        if (selected_printer == QLatin1String(VIRTUAL_PDF_ID) || selected_printer.isEmpty()) {
            const QString output_folder = q(job.output_folder);
            if (output_folder.isEmpty() || !path_exists(output_folder))
                throw std::runtime_error("Geçerli bir Sanal PDF Çıktı Klasörü belirtilmemiş! (⚙️ Ayarlar'dan seçin)");
            const QString out_pdf_path = join_native(
                output_folder, QStringLiteral("CROPPED_%1.pdf").arg(base_name_without_extension(file_name)));
            pdf_processor->save_labels_to_pdf(images, s(out_pdf_path), job.pdf_quality);
            m_written_outputs.insert(DashboardWidget::normalize_path(out_pdf_path));
            status = QStringLiteral("Yazdırıldı (Sanal PDF)");
            update_status_message(QStringLiteral("Sanal PDF Kaydedildi: %1").arg(out_pdf_path));
            log_info(s(QStringLiteral("BAŞARILI: '%1' -> Sanal PDF Oluşturuldu: %2").arg(file_name, out_pdf_path)));
        } else {
            PrinterManager::LabelSource source;
            source.count = images.size();
            source.columns = [&images](std::size_t i) { return images.width(i); };
            source.rows = [&images](std::size_t i) { return images.height(i); };
            source.image_bgr = [&images](std::size_t i) { return images.image(i); };
            printer_manager->print_labels_to_physical_printer(
                source, job.selected_printer, s(QStringLiteral("Velmaris - %1").arg(file_name)), job.print_scaling,
                job.print_orientation, to_int(job.margin_mm));
            status = QStringLiteral("Yazdırıldı (%1)").arg(selected_printer);
            update_status_message(QStringLiteral("Fiziksel Yazıcıya Gönderildi: %1").arg(selected_printer));
            log_info(s(QStringLiteral("BAŞARILI: '%1' -> Yazıcıya Gönderildi (%2)").arg(file_name, selected_printer)));
        }
        images = LabelSet{};

        if (job.delete_after_print) {
            std::error_code ec;
            const std::filesystem::path source = path_from_utf8(s(file_path));
            if (std::filesystem::exists(source, ec))
                std::filesystem::remove(source, ec);
            if (ec) {
                log_error(s(QStringLiteral("Orijinal dosya silinirken hata (%1): %2")
                                .arg(file_name, QString::fromLocal8Bit(ec.message().c_str()))));
            } else {
                status += QStringLiteral(" (Dosya Silindi)");
                log_info(s(QStringLiteral("Orijinal Dosya Silindi: %1").arg(file_path)));
            }
        }
        set_job_row_status(job_path, status);
    } catch (const std::exception& e) {
        failed = true;
        error_text = QString::fromUtf8(e.what());
    } catch (...) {
        failed = true;
        error_text = QStringLiteral("Bilinmeyen hata");
    }

    if (failed) {
        set_job_row_status(job_path, QStringLiteral("Hata: ") + first_characters(error_text, 20));
        update_status_message(QStringLiteral("Hata (%1): %2").arg(file_name, error_text));
        log_error(s(QStringLiteral("HATA (%1): %2").arg(file_name, error_text)));
        show_turkish_critical(this, QStringLiteral("İşlem Hatası"),
                              QStringLiteral("PDF işlenirken bir hata oluştu:\n%1").arg(error_text));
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
    if (!ask_turkish_question(this, QStringLiteral("Uygulamayı Kapat"),
                              QStringLiteral("Velmaris uygulamasını kapatmak istediğinize emin misiniz?"))) {
        event->ignore();
        return;
    }
    if (watchdog_worker)
        watchdog_worker->stop();
    log_info("Velmaris Uygulaması Kapatıldı.");
    event->accept();
}

}  // namespace velmaris
