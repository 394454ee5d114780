// Removing rows and files: "Sil" on one row and the clearing of completed rows.
#include <filesystem>

#include "dashboard_fixture.h"
#include "modal_answerer.h"

namespace fs = std::filesystem;

namespace velmaris::test {
namespace {

// Runs one operation with the given answers and returns the boxes that were shown.
// One extra answer is queued as a sentinel: a box nobody expected would consume it.
template <typename F>
QList<SeenBox> with_answers(const QStringList& answers, F&& operation)
{
    ModalAnswerer answerer;
    for (const QString& a : answers)
        answerer.answer(a);
    answerer.answer(QStringLiteral("<Close>"));
    operation();
    // The count is exact in both directions. With one real answer two are queued, and one box
    // leaves 1 pending; an expected box that never opens leaves 2, so a missing box fails here
    // too.
    EXPECT_EQ(answerer.pending(), 1) << "a box was shown that the test did not expect";
    return answerer.seen();
}

// %2: the folder the file is deleted from.
const QString DELETE_TEXT = QStringLiteral("'%1' dosyası kuyruktan ve diskten silinecek.\nKlasör: %2\nDevam etmek istiyor musunuz?");

// Asks twice, first through the row's button and then through the slot itself, and expects no side
// effect from either refusal: the row, the file and the log stay as they were.
TEST_F(DashboardTest, DeleteOneDeclinedLeavesRowAndFile)
{
    DashboardWidget dash;
    dash.set_folders(to_qstring(dir), QString());
    const std::string file = make_file(dir, "etiket 1.pdf");
    dash.add_file_to_queue(to_qstring(file));

    const QList<SeenBox> seen = with_answers({QStringLiteral("Hayır")}, [&] {
        row_button(dash, 0, QStringLiteral("Sil"))->click();
    });
    // Fatal on purpose, since reading seen[0] from an empty list would go out of range.
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].title, QStringLiteral("Dosyayı Sil"));
    // The two-argument form of arg fills %1 and %2 in one pass, so a file name that itself holds
    // "%2" would not be filled again.
    EXPECT_EQ(seen[0].text, DELETE_TEXT.arg(QStringLiteral("etiket 1.pdf"), native_dir()));
    EXPECT_EQ(seen[0].icon, QStringLiteral("question"));
    EXPECT_EQ(dash.row_count(), 1);
    EXPECT_TRUE(fs::exists(file));
    // SetUp clears the log before each test, so an empty text means that declining wrote no line
    // at all.
    EXPECT_EQ(log_text(), "");

    // Escape counts as "Hayır" too.
    with_answers({QStringLiteral("<Escape>")}, [&] { dash.on_delete_single_clicked(row_path(dash, 0)); });
    EXPECT_EQ(dash.row_count(), 1);
    EXPECT_TRUE(fs::exists(file));
}

// The row to delete is the second of two, so a slot that takes the wrong row or the wrong file is
// caught by the checks on kalan.pdf.
TEST_F(DashboardTest, DeleteOneConfirmedRemovesRowAndFile)
{
    DashboardWidget dash;
    dash.set_folders(to_qstring(dir), QString());
    const std::string keep = make_file(dir, "kalan.pdf");
    const std::string file = make_file(dir, "silinecek.pdf");
    dash.add_file_to_queue(to_qstring(keep));
    // A completed row, while the other tests of "Sil" use waiting ones: deleting a single row does
    // not depend on its state.
    dash.add_file_to_queue(to_qstring(file), JobState::Done, QStringLiteral("Yazdırıldı (Sanal PDF)"));

    const QList<SeenBox> seen = with_answers({QStringLiteral("Evet")}, [&] {
        row_button(dash, 1, QStringLiteral("Sil"))->click();
    });
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].text, DELETE_TEXT.arg(QStringLiteral("silinecek.pdf"), native_dir()));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::exists(keep));
    ASSERT_EQ(dash.row_count(), 1);
    EXPECT_EQ(cell_text(dash, 0, 0), QStringLiteral("kalan.pdf"));
    EXPECT_EQ(dash.lbl_queue_count->text(), QStringLiteral("Kuyruktaki İş Sayısı: 1"));
    const std::string log = log_text();
    // Each log line has "] - " once, after its level, so this counts all lines. Together with the
    // next check it proves that the expected line is the only one.
    EXPECT_EQ(count_of(log, "] - "), 1) << log;
    EXPECT_EQ(count_of(log, " - [INFO] - Dosya silindi: silinecek.pdf\n"), 1) << log;
}

TEST_F(DashboardTest, DeleteOneOfAFileAlreadyGoneRemovesTheRowAndLogs)
{
    DashboardWidget dash;
    dash.set_folders(to_qstring(dir), QString());
    const std::string file = make_file(dir, "gitti.pdf");
    dash.add_file_to_queue(to_qstring(file));
    // Removed after the row was added, so the dashboard still lists a path that no longer exists
    // when "Sil" is clicked.
    fs::remove(file);

    const QList<SeenBox> seen = with_answers({QStringLiteral("Evet")}, [&] {
        row_button(dash, 0, QStringLiteral("Sil"))->click();
    });
    EXPECT_EQ(seen.size(), 1) << "only the question, no warning";
    EXPECT_EQ(dash.row_count(), 0);
    EXPECT_EQ(dash.lbl_queue_count->text(), QStringLiteral("Kuyruktaki İş Sayısı: 0"));
    // For a single row, a file that is already gone counts as deleted and is logged as INFO.
    // Clearing the completed rows differs: there a missing file leaves no line.
    EXPECT_EQ(count_of(log_text(), "[INFO] - Dosya silindi: gitti.pdf\n"), 1) << log_text();
}

// The row is gone even though its file could not be deleted. The failure is told twice, in a
// warning box and in an ERROR line, and both must carry the same description.
TEST_F(DashboardTest, DeleteOneThatFailsWarnsLogsAndKeepsTheRowRemoved)
{
    DashboardWidget dash;
    dash.set_folders(to_qstring(dir), QString());
    const std::string locked = make_undeletable(dir, "kilitli.pdf");
    dash.add_file_to_queue(to_qstring(locked));
    // This path is never created on disk. The row is needed only to show that the right one is
    // left after the deletion.
    dash.add_file_to_queue(to_qstring(dir) + "/diger.pdf");

    // The first answer is for the question, the second closes the warning that follows the failed
    // deletion.
    const QList<SeenBox> seen = with_answers({QStringLiteral("Evet"), QStringLiteral("Tamam")}, [&] {
        row_button(dash, 0, QStringLiteral("Sil"))->click();
    });
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[1].title, QStringLiteral("Silme Hatası"));
    EXPECT_EQ(seen[1].icon, QStringLiteral("warning"));
    EXPECT_TRUE(seen[1].text.startsWith(QStringLiteral("Dosya diskten silinemedi: "))) << seen[1].text.toStdString();
    // Something must follow the fixed prefix. Its wording is left open here and is compared with
    // the log further down.
    EXPECT_GT(seen[1].text.size(), QStringLiteral("Dosya diskten silinemedi: ").size());

    EXPECT_TRUE(fs::exists(locked + "/inside.txt")) << "a folder is never deleted";
    ASSERT_EQ(dash.row_count(), 1);
    EXPECT_EQ(cell_text(dash, 0, 0), QStringLiteral("diger.pdf"));
    EXPECT_EQ(dash.lbl_queue_count->text(), QStringLiteral("Kuyruktaki İş Sayısı: 1"));

    const std::string log = log_text();
    EXPECT_EQ(count_of(log, "] - "), 1) << log;
    EXPECT_EQ(count_of(log, " - [ERROR] - Silme hatası (kilitli.pdf): "), 1) << log;
    EXPECT_EQ(count_of(log, "Dosya silindi"), 0) << "a failed deletion is not reported as done";
    // The box shows the same description as the log line.
    const std::string detail = seen[1].text.mid(QStringLiteral("Dosya diskten silinemedi: ").size()).toStdString();
    // The line break at the end of the searched text matters: it proves that the log line stops
    // where the box's description does, with nothing added after it.
    EXPECT_NE(log.find("(kilitli.pdf): " + detail + "\n"), std::string::npos) << log;
}

// Covers the three states that do not count as completed: waiting, failed and processing. With no
// row in JobState::Done the button must skip the question and show a notice only.
TEST_F(DashboardTest, ClearCompletedWithNoneShowsOnlyTheInformation)
{
    DashboardWidget dash;
    dash.set_folders(to_qstring(dir), QString());
    const std::string file = make_file(dir, "bekleyen.pdf");
    dash.add_file_to_queue(to_qstring(file));
    dash.add_file_to_queue(to_qstring(dir) + "/hatali.pdf", JobState::Failed, QStringLiteral("Hata: Şablon Yok"));
    dash.add_file_to_queue(to_qstring(dir) + "/isleniyor.pdf", JobState::Processing, QStringLiteral("İşleniyor..."));

    // A single answer is enough, so a confirmation question shown before or after the notice would
    // use up the sentinel and fail.
    const QList<SeenBox> seen = with_answers({QStringLiteral("Tamam")}, [&] { dash.btn_clear_queue->click(); });
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].title, QStringLiteral("Bilgi"));
    EXPECT_EQ(seen[0].text, QStringLiteral("Temizlenecek tamamlanmış iş bulunamadı."));
    EXPECT_EQ(seen[0].icon, QStringLiteral("information"));
    EXPECT_EQ(dash.row_count(), 3);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(log_text(), "");
}

// The counterpart of the confirmed case below: the row is completed and its file exists, so only
// the answer "Hayır" keeps both.
TEST_F(DashboardTest, ClearCompletedDeclinedChangesNothing)
{
    DashboardWidget dash;
    dash.set_folders(to_qstring(dir), QString());
    const std::string file = make_file(dir, "bitti.pdf");
    dash.add_file_to_queue(to_qstring(file), JobState::Done, QStringLiteral("Yazdırıldı (Sanal PDF)"));

    const QList<SeenBox> seen = with_answers({QStringLiteral("Hayır")}, [&] { dash.btn_clear_queue->click(); });
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].title, QStringLiteral("Tamamlananları Temizle ve Sil"));
    EXPECT_EQ(dash.row_count(), 1);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(log_text(), "");
}

// Six rows cover the cases of one clearing. Rows 1, 2, 4 and 5 are completed: a file that can be
// deleted, one that is missing, one that cannot be deleted, and one whose source the job has
// removed. Rows 0 and 3, waiting and failed, must survive together with their files.
TEST_F(DashboardTest, ClearCompletedRemovesEveryCompletedRowAndCountsOnlyRealDeletions)
{
    DashboardWidget dash;
    dash.set_folders(to_qstring(dir), QString());
    const std::string waiting = make_file(dir, "bekleyen.pdf");
    const std::string deletable = make_file(dir, "silinir.pdf");
    // Only a path, like kaynak.pdf below: neither file is created, so the clearing finds nothing
    // to delete for them.
    const std::string missing = dir + "/yok.pdf";
    const std::string locked = make_undeletable(dir, "kilitli.pdf");
    const std::string source_deleted = dir + "/kaynak.pdf";
    const std::string failed = make_file(dir, "hatali.pdf");

    dash.add_file_to_queue(to_qstring(waiting));
    dash.add_file_to_queue(to_qstring(deletable), JobState::Done, QStringLiteral("Yazdırıldı (Sanal PDF)"));
    dash.add_file_to_queue(to_qstring(missing), JobState::Done, QStringLiteral("Yazdırıldı (Ofis Yazıcısı)"));
    dash.add_file_to_queue(to_qstring(failed), JobState::Failed, QStringLiteral("Hata: PDF açılamadı"));
    dash.add_file_to_queue(to_qstring(locked), JobState::Done, QStringLiteral("Yazdırıldı (Sanal PDF)"));
    // The job already deleted this source after printing.
    dash.add_file_to_queue(to_qstring(source_deleted), JobState::Done, QStringLiteral("Yazdırıldı (Sanal PDF) (Dosya Silindi)"));

    const QList<SeenBox> seen = with_answers({QStringLiteral("Evet")}, [&] { dash.btn_clear_queue->click(); });
    ASSERT_EQ(seen.size(), 1) << "a failed deletion shows no box";
    EXPECT_EQ(seen[0].title, QStringLiteral("Tamamlananları Temizle ve Sil"));
    // The question counts completed rows, not files on disk: 4 here, although only one of them can
    // really be deleted.
    EXPECT_EQ(seen[0].text, QStringLiteral("Yazdırılmış olan 4 adet dosya hem listeden temizlenecek hem de diskten "
                                           "silinecektir.\nKlasör: %1\nDevam etmek istediğinize emin misiniz?")
                                .arg(native_dir()));
    EXPECT_EQ(seen[0].icon, QStringLiteral("question"));

    // Six rows less four. The row of the locked path goes too, and the failed row moves up from 3
    // to 1.
    ASSERT_EQ(dash.row_count(), 2);
    EXPECT_EQ(cell_text(dash, 0, 0), QStringLiteral("bekleyen.pdf"));
    EXPECT_EQ(cell_text(dash, 1, 0), QStringLiteral("hatali.pdf"));
    EXPECT_EQ(dash.lbl_queue_count->text(), QStringLiteral("Kuyruktaki İş Sayısı: 2"));
    EXPECT_FALSE(fs::exists(deletable));
    EXPECT_TRUE(fs::exists(locked + "/inside.txt"));
    EXPECT_TRUE(fs::exists(waiting));
    EXPECT_TRUE(fs::exists(failed));

    const std::string log = log_text();
    // One line for the deleted file, one for the failed deletion and the summary. The two missing
    // files add none, as the checks on their names below confirm.
    EXPECT_EQ(count_of(log, "] - "), 3) << log;
    EXPECT_EQ(count_of(log, " - [INFO] - Tamamlanan dosya diskten silindi: silinir.pdf\n"), 1) << log;
    // The clearing logs the whole normalized path in its error, where deleting a single row logs
    // just the file name.
    EXPECT_EQ(count_of(log, " - [ERROR] - Tamamlanan dosya silinirken hata (" +
                                DashboardWidget::normalize_path(to_qstring(locked)).toStdString() + "): "), 1) << log;
    EXPECT_EQ(count_of(log, "yok.pdf"), 0) << log;
    EXPECT_EQ(count_of(log, "kaynak.pdf"), 0) << log;
    // Bottom-up walk: the locked file (row 4) is seen before the deletable one (row 1).
    EXPECT_LT(log.find("kilitli.pdf"), log.find("silinir.pdf")) << log;
    // The summary is the last line and counts only the deletion that succeeded.
    const std::string summary = " - [INFO] - Toplu Temizlik: 1 adet tamamlanmış dosya temizlendi ve silindi.\n";
    // Must stop the test when the log is too short: the unsigned subtraction below would wrap
    // around and substr would throw.
    ASSERT_GE(log.size(), summary.size());
    EXPECT_EQ(log.substr(log.size() - summary.size()), summary) << log;
}

}  // namespace
}  // namespace velmaris::test
