/*
 * Turns the records of jobs, of the watch and of the pipeline into the Turkish texts shown to the
 * operator. Each public function but the data folder line switches on the record's kind, works
 * from its argument alone and keeps no state. Some build on others: the tip on the row's status,
 * the pipeline's line on the watch's, and the data folder box on the line of the status bar, so a
 * shared wording is changed in one place. A kind without a case falls out of its switch and gives
 * an empty text, or a box without title and text.
 */
#include "ui_dashboard/job_texts.h"

#include "core_jobs/job_text.h"
#include "ui_common/qt_text.h"

namespace velmaris {

namespace {

// A barcode warning names its first code, or the file where no line names one.
QString first_warning(const std::string& line, const std::string& file_name)
{
    // Shared by the status line and the box's list item, so both name a warning alike.
    return line.empty() ? QStringLiteral("Barkod Uyarısı: ") + to_qstring(file_name) : to_qstring(line);
}

}  // namespace

QString row_status_text(const JobStatus& status)
{
    switch (status.kind) {
    case JobStatus::Kind::Waiting:
        return QStringLiteral("Bekliyor");
    case JobStatus::Kind::Processing:
        return QStringLiteral("İşleniyor...");
    case JobStatus::Kind::Printed: {
        // An empty printer name means the job went to a PDF. The suffixes follow in a fixed order:
        // printer "P1" with a barcode warning and a deleted source gives "Yazdırıldı (P1) - Barkod
        // Uyarısı (Dosya Silindi)".
        QString text = QStringLiteral("Yazdırıldı (%1)")
                           .arg(status.printer.empty() ? QStringLiteral("Sanal PDF") : to_qstring(status.printer));
        if (status.barcode_warning)
            text += QStringLiteral(" - Barkod Uyarısı");
        // Deleted wins if both flags are set; with neither, the text says nothing about the
        // source.
        if (status.source_deleted)
            text += QStringLiteral(" (Dosya Silindi)");
        else if (status.source_kept)
            text += QStringLiteral(" (Dosya Silinemedi)");
        return text;
    }
    case JobStatus::Kind::NoTemplate:
        return QStringLiteral("Hata: Şablon Yok");
    case JobStatus::Kind::UnknownTemplate:
        return QStringLiteral("Hata: Şablon Tanımsız");
    case JobStatus::Kind::NoFrames:
        return QStringLiteral("Hata: Çerçeve Yok");
    case JobStatus::Kind::Failed:
        // Shortened for the table cell, to 26 characters at most with the prefix. The queue
        // model's tooltip takes the whole reason from the row's detail.
        return QStringLiteral("Hata: ") + to_qstring(first_characters(status.reason, 20));
    case JobStatus::Kind::DoneElsewhere:
        return QStringLiteral("Başka istasyon işledi: ") + to_qstring(status.reason);
    // Here the reason is the finished status text, so it gets no prefix.
    case JobStatus::Kind::Recorded:
        return to_qstring(status.reason);
    }
    return {};
}

// Differs from the cell's text for two kinds: a waiting row that carries a reason, and a row done
// elsewhere, where reason "B" gives "Hata: Başka istasyon işledi: B". A waiting row without a
// reason stays "Bekliyor".
QString row_status_tip(const JobStatus& status)
{
    if (status.kind == JobStatus::Kind::Waiting && !status.reason.empty())
        return QStringLiteral("Bekliyor: işlenen dosyalar kaydı yazılamıyor (%1). Kayıt yazılabilince işlenecek; "
                              "yeniden başlatmada tekrar yazdırılmasın diye bekletiliyor.")
            .arg(to_qstring(status.reason));
    // Not done here: the tip tells it as a failure's.
    if (status.kind == JobStatus::Kind::DoneElsewhere)
        return QStringLiteral("Hata: ") + row_status_text(status);
    return row_status_text(status);
}

QString status_line_text(const JobStatusLine& line)
{
    switch (line.kind) {
    case JobStatusLine::Kind::PdfSaved:
        return QStringLiteral("Sanal PDF Kaydedildi: ") + to_qstring(line.output_path);
    case JobStatusLine::Kind::SentToPrinter:
        return QStringLiteral("Fiziksel Yazıcıya Gönderildi: ") + to_qstring(line.printer);
    case JobStatusLine::Kind::BarcodeWarning:
        return first_warning(line.reason, line.file_name);
    case JobStatusLine::Kind::SourceKept:
        // The two-argument arg() fills both places in one pass, so a "%2" inside the file name is
        // left as it is.
        return QStringLiteral("Orijinal dosya silinemedi: %1 - %2").arg(to_qstring(line.file_name), to_qstring(line.reason));
    case JobStatusLine::Kind::Failed:
        return QStringLiteral("Hata (%1): %2").arg(to_qstring(line.file_name), to_qstring(line.reason));
    }
    return {};
}

QString watch_status_text(const WatchStatus& status)
{
    switch (status.kind) {
    case WatchStatus::Kind::FolderInvalid:
        return QStringLiteral("İzleme klasörü geçersiz: '%1'").arg(status.folder);
    case WatchStatus::Kind::Listening:
        return QStringLiteral("Klasör dinleniyor: %1").arg(status.folder);
    case WatchStatus::Kind::FolderWaiting:
        return QStringLiteral("Klasör bekleniyor: %1").arg(status.folder);
    case WatchStatus::Kind::StartFailed:
        return QStringLiteral("Klasör izleme başlatılamadı: %1")
            .arg(status.reason.isEmpty() ? QStringLiteral("bilinmeyen hata") : status.reason);
    case WatchStatus::Kind::Stopped:
        return QStringLiteral("Klasör dinleme durduruldu.");
    }
    return {};
}

QString pipeline_status_text(const PipelineStatus& status)
{
    switch (status.kind) {
    case PipelineStatus::Kind::NoWatchFolder:
        return QStringLiteral("İzleme klasörü belirtilmedi veya klasör bulunamadı (⚙️ Ayarlar'dan seçin).");
    case PipelineStatus::Kind::Watching:
        return QStringLiteral("Klasör izleniyor: %1").arg(status.folder);
    case PipelineStatus::Kind::AutoProcessing:
        return QStringLiteral("Otomatik İşleniyor: %1").arg(status.file_name);
    case PipelineStatus::Kind::PageDone:
        return QStringLiteral("İşleniyor: %1 - sayfa %2/%3").arg(status.file_name).arg(status.page).arg(status.total);
    // The watch's own status travels inside the pipeline's and is worded by the function above.
    case PipelineStatus::Kind::Watch:
        return watch_status_text(status.watch);
    }
    return {};
}

QString data_folder_problem_line(const QString& folder, const QString& reason)
{
    return QStringLiteral("Veri klasörüne yazılamıyor: %1 - %2").arg(folder, reason);
}

BoxText box_text(const JobBox& box)
{
    BoxText t;
    // The default for the list item, set before the switch; the barcode and data folder cases
    // replace it with a fuller line.
    t.list_reason = to_qstring(box.reason);
    switch (box.kind) {
    case JobBox::Kind::TemplateRejected:
        t.warning = true;
        t.title = QStringLiteral("Hata");
        t.text = to_qstring(box.reason);
        break;
    // Leaves warning at false, which makes this the one kind shown as a critical box.
    case JobBox::Kind::Failed:
        t.title = QStringLiteral("İşlem Hatası");
        t.text = QStringLiteral("PDF işlenirken bir hata oluştu:\n") + to_qstring(box.reason);
        break;
    case JobBox::Kind::BarcodeWarning:
        t.warning = true;
        t.title = QStringLiteral("Barkod Uyarısı");
        t.text = QStringLiteral("Bir etiketin barkodu yazdırıldığı gibi okunmayabilir:");
        // Every warning gets its own line under the heading, so two warnings make three lines.
        // With none, the file name takes their place and the heading is not left alone.
        for (const std::string& w : box.warnings)
            t.text += QStringLiteral("\n") + to_qstring(w);
        if (box.warnings.empty())
            t.text += QStringLiteral("\n") + to_qstring(box.file_name);
        // A list has room for one line per box, so the first warning speaks for the rest. The
        // check comes before front(), which must not be called on an empty list.
        t.list_reason = first_warning(box.warnings.empty() ? std::string() : box.warnings.front(), box.file_name);
        break;
    case JobBox::Kind::DataFolder:
        t.warning = true;
        t.title = QStringLiteral("Veri Klasörü");
        // Has to be set before the text below, which starts with this same line and then explains
        // what happens to new files meanwhile.
        t.list_reason = data_folder_problem_line(to_qstring(box.folder), to_qstring(box.reason));
        t.text = t.list_reason +
                 QStringLiteral("\n\nKayıtlar ve işlenen dosyalar kaydı yazılamıyor. Otomatik modda, kaynak dosyalar "
                                "silinmiyorsa, yeniden başlatmada tekrar yazdırılmasınlar diye yeni dosyalar kayıt "
                                "yazılabilene kadar bekletilir.");
        break;
    }
    return t;
}

}  // namespace velmaris
