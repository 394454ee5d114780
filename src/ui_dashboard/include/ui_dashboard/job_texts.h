#pragma once

// The texts the operator sees of jobs and of the watch, made from their facts in one place:
// the queue's statuses, the status line, the message boxes. (What the log and the ledger keep is their own
// record; a row's status reads as the ledger records it.)

#include <QString>

#include "core_jobs/job_status.h"
#include "core_app/label_pipeline.h"
#include "core_jobs/label_job.h"
#include "core_watchdog/watch_status.h"

namespace velmaris {

// The row's status: "Bekliyor", "İşleniyor...", "Yazdırıldı (Sanal PDF)", "Yazdırıldı
// ({printer})" with " - Barkod Uyarısı" and " (Dosya Silindi)" or " (Dosya Silinemedi)" after
// it, "Hata: " and the first 20 characters of the failure, "Hata: Şablon Yok", ...
QString row_status_text(const JobStatus& status);
// Its tooltip: the status, why a waiting file is held back, or that another station did it.
QString row_status_tip(const JobStatus& status);

// "Sanal PDF Kaydedildi: {output}", "Fiziksel Yazıcıya Gönderildi: {printer}", the barcode
// warning's line, "Orijinal dosya silinemedi: {file} - {reason}", "Hata ({file}): {reason}".
QString status_line_text(const JobStatusLine& line);

// "Klasör dinleniyor: {folder}", "Klasör bekleniyor: {folder}", "Klasör dinleme durduruldu.",
// "İzleme klasörü geçersiz: '{folder}'", "Klasör izleme başlatılamadı: {reason}".
QString watch_status_text(const WatchStatus& status);
// "Klasör izleniyor: {folder}", "Otomatik İşleniyor: {file}", "İşleniyor: {file} - sayfa
// {page}/{total}", the watch's own, or that no watch folder is there.
QString pipeline_status_text(const PipelineStatus& status);

// The status bar's line while the data folder cannot be written (the log's own line says
// the same): "Veri klasörüne yazılamıyor: {folder} - {reason}".
QString data_folder_problem_line(const QString& folder, const QString& reason);

struct BoxText {
    bool warning = false;  // a warning box, else a critical one
    QString title;
    QString text;
    // The box as one item of a list of boxes that fell due together (beside its file name).
    QString list_reason;
};

BoxText box_text(const JobBox& box);

}  // namespace velmaris
