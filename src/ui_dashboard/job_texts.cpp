#include "ui_dashboard/job_texts.h"

#include "ui_common/qt_text.h"

namespace velmaris {

namespace {

// A barcode warning names its first code, or the file where no line names one.
QString first_warning(const std::string& line, const std::string& file_name)
{
    return line.empty() ? QStringLiteral("Barkod Uyarısı: ") + to_qstring(file_name) : to_qstring(line);
}

}  // namespace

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
        return QStringLiteral("Orijinal dosya silinemedi: %1 - %2").arg(to_qstring(line.file_name), to_qstring(line.reason));
    case JobStatusLine::Kind::Failed:
        return QStringLiteral("Hata (%1): %2").arg(to_qstring(line.file_name), to_qstring(line.reason));
    }
    return {};
}

BoxText box_text(const JobBox& box)
{
    BoxText t;
    t.list_reason = to_qstring(box.reason);
    switch (box.kind) {
    case JobBox::Kind::TemplateRejected:
        t.warning = true;
        t.title = QStringLiteral("Hata");
        t.text = to_qstring(box.reason);
        break;
    case JobBox::Kind::Failed:
        t.title = QStringLiteral("İşlem Hatası");
        t.text = QStringLiteral("PDF işlenirken bir hata oluştu:\n") + to_qstring(box.reason);
        break;
    case JobBox::Kind::BarcodeWarning:
        t.warning = true;
        t.title = QStringLiteral("Barkod Uyarısı");
        t.text = QStringLiteral("Bir etiketin barkodu yazdırıldığı gibi okunmayabilir:");
        for (const std::string& w : box.warnings)
            t.text += QStringLiteral("\n") + to_qstring(w);
        if (box.warnings.empty())
            t.text += QStringLiteral("\n") + to_qstring(box.file_name);
        t.list_reason = first_warning(box.warnings.empty() ? std::string() : box.warnings.front(), box.file_name);
        break;
    case JobBox::Kind::DataFolder:
        t.warning = true;
        t.title = QStringLiteral("Veri Klasörü");
        t.text = to_qstring(box.reason) +
                 QStringLiteral("\n\nKayıtlar ve işlenen dosyalar kaydı yazılamıyor. Otomatik modda, kaynak dosyalar "
                                "silinmiyorsa, yeniden başlatmada tekrar yazdırılmasınlar diye yeni dosyalar kayıt "
                                "yazılabilene kadar bekletilir.");
        break;
    }
    return t;
}

}  // namespace velmaris
