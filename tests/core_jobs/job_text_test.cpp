/*
 * Pins down the Turkish texts shown and recorded for jobs, the folder watch and the pipeline,
 * together with the file name helpers. Most tests walk a table of inputs and expected strings, and
 * a mismatch does not stop the walk, so one wrong text does not hide the next. Qt strings pass
 * through toStdString(), which gives UTF-8, before they are compared with the literals. The tests
 * share no variables and need no order among themselves.
 */
#include <gtest/gtest.h>

#include "core_jobs/job_status.h"
#include "core_jobs/job_text.h"
#include "core_logger/logger.h"
#include "ui_dashboard/job_texts.h"

using namespace velmaris;

TEST(JobText, BaseNameByLastDot)
{
    struct Row { const char* name; const char* base; };
    // The cut is made at the last dot, but only if something other than dots stands before it:
    // "..a.pdf" loses ".pdf", while ".pdf" and "..pdf" stay whole. A dot at the very end counts
    // too, so "a." gives "a".
    const Row rows[] = {
        {"fatura.2024.PDF", "fatura.2024"},
        {"etiket.pdf", "etiket"},
        {"etiket", "etiket"},
        {".pdf", ".pdf"},
        {"..pdf", "..pdf"},
        {"..a.pdf", "..a"},
        {"a.", "a"},
        {"kargo şubat.pdf", "kargo şubat"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(base_name_without_extension(r.name), r.base) << r.name;
}

TEST(JobText, FirstTwentyCharactersAreCodePoints)
{
    struct Row { const char* text; const char* head; };
    // "PDF dosyası bulunama" is 20 characters but 21 bytes in UTF-8, because "ı" takes two. A cut
    // at 20 bytes would lose the last "a". Shorter and empty texts come back unchanged.
    const Row rows[] = {
        {"PDF dosyası bulunamadı: /x/a.pdf", "PDF dosyası bulunama"},
        {"Geçerli bir Sanal PDF Çıktı Klasörü", "Geçerli bir Sanal PD"},
        {"kısa", "kısa"},
        {"", ""},
        {"📁📁📁📁📁📁📁📁📁📁📁📁📁📁📁📁📁📁📁📁📁📁", "📁📁📁📁📁📁📁📁📁📁📁📁📁📁📁📁📁📁📁📁"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(first_characters(r.text, 20), r.head) << r.text;
        EXPECT_EQ(status_record_text(JobStatus{JobStatus::Kind::Failed, "", r.text}), std::string("Hata: ") + r.head);
    }
}

// Each status's text, which rows show and the ledger keeps, and the state it puts a row in.
TEST(JobText, StatusTextsAndStates)
{
    using Kind = JobStatus::Kind;
    struct Row {
        JobStatus status;
        const char* text;
        JobState state;
    };
    // The values after the kind are the printer, the detail text, the barcode warning and the
    // deletion mark. An empty printer reads as "Sanal PDF", and when both marks are set the
    // warning comes first.
    const Row rows[] = {
        {{Kind::Waiting}, "Bekliyor", JobState::Waiting},
        {{Kind::Processing}, "İşleniyor...", JobState::Processing},
        {{Kind::Printed}, "Yazdırıldı (Sanal PDF)", JobState::Done},
        {{Kind::Printed, "Etiket Yazıcısı"}, "Yazdırıldı (Etiket Yazıcısı)", JobState::Done},
        {{Kind::Printed, "", "", true}, "Yazdırıldı (Sanal PDF) - Barkod Uyarısı", JobState::Done},
        {{Kind::Printed, "", "", false, true}, "Yazdırıldı (Sanal PDF) (Dosya Silindi)", JobState::Done},
        {{Kind::Printed, "P", "", true, true}, "Yazdırıldı (P) - Barkod Uyarısı (Dosya Silindi)", JobState::Done},
        {{Kind::NoTemplate}, "Hata: Şablon Yok", JobState::Failed},
        {{Kind::UnknownTemplate}, "Hata: Şablon Tanımsız", JobState::Failed},
        {{Kind::NoFrames}, "Hata: Çerçeve Yok", JobState::Failed},
        // A failure whose text holds "Yazdırıldı" is still a failure.
        {{Kind::Failed, "", "Yazdırıldı mı?"}, "Hata: Yazdırıldı mı?", JobState::Failed},
        {{Kind::DoneElsewhere, "", "Masa-2"}, "Başka istasyon işledi: Masa-2", JobState::Failed},
        // Held back while the ledger cannot be written: it waits, as its record would say.
        {{Kind::Waiting, "", "Disk dolu"}, "Bekliyor", JobState::Waiting},
        {{Kind::Recorded, "", "Yazdırıldı (Zebra) - Barkod Uyarısı"}, "Yazdırıldı (Zebra) - Barkod Uyarısı", JobState::Done},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(status_record_text(r.status), r.text);
        // The row shows what the ledger records of it.
        EXPECT_EQ(row_status_text(r.status).toStdString(), r.text);
        EXPECT_EQ(state_of(r.status), r.state) << r.text;
    }
}

// A row's tooltip says more than its status only where the status holds more.
TEST(JobText, StatusTips)
{
    using Kind = JobStatus::Kind;
    // The reason for waiting, which the recorded text leaves out, appears here in brackets. A job
    // done by another station gains a leading "Hata: " that its recorded text does not have.
    const std::pair<JobStatus, const char*> rows[] = {
        {{Kind::Printed, "Zebra"}, "Yazdırıldı (Zebra)"},
        {{Kind::Waiting, "", "Disk dolu"},
         "Bekliyor: işlenen dosyalar kaydı yazılamıyor (Disk dolu). Kayıt yazılabilince işlenecek; yeniden başlatmada "
         "tekrar yazdırılmasın diye bekletiliyor."},
        {{Kind::DoneElsewhere, "", "Masa-2"}, "Hata: Başka istasyon işledi: Masa-2"},
    };
    for (const auto& [status, tip] : rows)
        EXPECT_EQ(row_status_tip(status).toStdString(), tip);
}

// What the status line says of the watch and of the pipeline's own work.
TEST(JobText, WatchAndPipelineStatusLines)
{
    using W = WatchStatus::Kind;
    using P = PipelineStatus::Kind;
    const QString folder = QStringLiteral("/gelen/kargo");
    // Watch rows leave the pipeline's own folder and file empty and carry the folder in the nested
    // watch status. Missing details still give a whole line: an empty folder shows as '' and a
    // failed start without a reason as "bilinmeyen hata".
    const std::pair<PipelineStatus, const char*> rows[] = {
        {{P::Watch, {}, {}, 0, 0, {W::Listening, folder}}, "Klasör dinleniyor: /gelen/kargo"},
        {{P::Watch, {}, {}, 0, 0, {W::FolderWaiting, folder}}, "Klasör bekleniyor: /gelen/kargo"},
        {{P::Watch, {}, {}, 0, 0, {W::Stopped, folder}}, "Klasör dinleme durduruldu."},
        {{P::Watch, {}, {}, 0, 0, {W::FolderInvalid, QString()}}, "İzleme klasörü geçersiz: ''"},
        {{P::Watch, {}, {}, 0, 0, {W::FolderInvalid, folder}}, "İzleme klasörü geçersiz: '/gelen/kargo'"},
        {{P::Watch, {}, {}, 0, 0, {W::StartFailed, folder, QStringLiteral("bu yol bir klasör değil")}},
         "Klasör izleme başlatılamadı: bu yol bir klasör değil"},
        {{P::Watch, {}, {}, 0, 0, {W::StartFailed, folder}}, "Klasör izleme başlatılamadı: bilinmeyen hata"},
        {{P::NoWatchFolder}, "İzleme klasörü belirtilmedi veya klasör bulunamadı (⚙️ Ayarlar'dan seçin)."},
        {{P::Watching, folder}, "Klasör izleniyor: /gelen/kargo"},
        {{P::AutoProcessing, {}, QStringLiteral("a.pdf")}, "Otomatik İşleniyor: a.pdf"},
        {{P::PageDone, {}, QStringLiteral("a.pdf"), 2, 5}, "İşleniyor: a.pdf - sayfa 2/5"},
    };
    for (const auto& [status, text] : rows)
        EXPECT_EQ(pipeline_status_text(status).toStdString(), text);
}

// The status bar says what the log's own line says while the data folder cannot be written.
TEST(JobText, DataFolderLineIsTheLogs)
{
    const std::string reason = "diskte yer kalmadı";
    // Only the status bar's function takes the folder as an argument, so it is given the
    // application's data folder to make the two lines comparable.
    EXPECT_EQ(data_folder_problem_line(QString::fromStdString(get_app_data_dir()), QString::fromStdString(reason))
                  .toStdString(),
              data_folder_problem_text(reason));
}

TEST(JobText, FileNameAndJoinUseThePlatformSeparator)
{
    EXPECT_EQ(file_name_of("/gelen/kargo şubat.pdf"), "kargo şubat.pdf");
    EXPECT_EQ(file_name_of("a.pdf"), "a.pdf");
    // With no folder no separator is added; "/a.pdf" would point at the root.
    EXPECT_EQ(join_native("", "a.pdf"), "a.pdf");
#ifdef _WIN32
    // A backslash separates folders only on Windows; elsewhere it is an ordinary character in a
    // file name.
    EXPECT_EQ(file_name_of("C:\\gelen/x\\a.pdf"), "a.pdf");
    EXPECT_EQ(join_native("C:\\out", "a.pdf"), "C:\\out\\a.pdf");
#else
    EXPECT_EQ(join_native("/out", "a.pdf"), "/out/a.pdf");
    // A separator already at the end of the folder is not doubled.
    EXPECT_EQ(join_native("/out/", "a.pdf"), "/out/a.pdf");
#endif
}
