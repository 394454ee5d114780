#include "main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QStatusBar>
#include <QVBoxLayout>
#include <cstdio>

#include "legacy_config.h"
#include "logger.h"
#include "message_boxes.h"
#include "version.h"

namespace velmaris {
namespace {

QString program_file(const QString& name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

}  // namespace

MainWindow::MainWindow()
{
    setWindowTitle(QStringLiteral("Velmaris v%1 - Otomatik PDF Etiket Kırpma & Yazdırma Sistemi")
                       .arg(QString::fromUtf8(VERSION)));
    const QString icon_path = program_file(QStringLiteral("app_icon.ico"));
    if (QFile::exists(icon_path))
        setWindowIcon(QIcon(icon_path));
    resize(980, 620);

    // Job services are created here (job pipeline).

    const QString data_dir = QString::fromStdString(get_app_data_dir());
    settings_file = QDir(data_dir).filePath(QStringLiteral("settings.json"));
    templates_file = QDir(data_dir).filePath(QStringLiteral("templates.json"));
    settings_file = QDir::toNativeSeparators(settings_file);
    templates_file = QDir::toNativeSeparators(templates_file);

    // Settings record and templates table start empty here (job pipeline).

    migrate_legacy_config_files();

    log_info(QStringLiteral("Velmaris v%1 Başlatıldı (Veri Klasörü: %2).")
                 .arg(QString::fromUtf8(VERSION), data_dir)
                 .toStdString());

    init_ui();

    // The configuration reload runs here, last (job pipeline).

    const std::string problem = logger_startup_problem();
    if (!problem.empty())
        update_status_message(QString::fromStdString(problem) + QStringLiteral(" (Kayıtlar yalnızca konsola yazılıyor.)"));
}

MainWindow::~MainWindow() = default;

void MainWindow::init_ui()
{
    auto* central = new QWidget(this);
    m_central_layout = new QVBoxLayout(central);
    m_central_layout->setContentsMargins(6, 6, 6, 6);
    // The job queue is the layout's only item (job pipeline).
    setCentralWidget(central);

    status_bar = new QStatusBar(this);
    status_bar->setFixedHeight(30);
    setStatusBar(status_bar);

    lbl_status = new QLabel(QStringLiteral("Velmaris v%1 Sistem Hazır.").arg(QString::fromUtf8(VERSION)), this);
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

    // The job queue's requests are connected here (job pipeline, settings, templates).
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
        const std::string error = copy_legacy_file(
            program_file(QString::fromLatin1(item.name)).toStdString(), item.target->toStdString());
        if (!error.empty()) {
            std::printf("Legacy %s taşıma hatası: %s\n", item.label, error.c_str());
            std::fflush(stdout);
        }
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (!ask_turkish_question(this, QStringLiteral("Uygulamayı Kapat"),
                              QStringLiteral("Velmaris uygulamasını kapatmak istediğinize emin misiniz?"))) {
        event->ignore();
        return;
    }
    // The folder watcher is stopped here (job pipeline).
    log_info("Velmaris Uygulaması Kapatıldı.");
    event->accept();
}

}  // namespace velmaris
