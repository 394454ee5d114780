// The settings window: its buttons, saving, and the question before dropping changes.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>
#include <filesystem>
#include <functional>

#include "modal_answerer.h"
#include "ui_settings/settings_dialog.h"
#include "settings_fixture.h"
#include "core_store/stored_files.h"
#include "write_failure.h"

namespace velmaris::test {
namespace {

// Runs a real SettingsDialog on a private settings file and checks how it ends: saved, dropped or
// kept open. Button captions are queued in a ModalAnswerer before the action that opens a modal
// window, because that action does not return until the window is answered. Afterwards the test
// reads what the answerer saw, the dialog's result and the file. With exec() the dialog itself
// counts as a seen window; a dialog from shown_dialog is driven directly, so what is seen there is
// message boxes. Autostart requests land in the fixture's autostart_calls.
const char* const QUESTION_TITLE = "Kaydedilmemiş Değişiklikler";
// The line break is part of the expected text. The bytes are UTF-8, so comparisons decode them
// with QString::fromUtf8.
const char* const QUESTION_TEXT =
    "Ayarlarda kaydedilmemiş değişiklikleriniz var.\nKaydetmeden çıkmak istediğinize emin misiniz?";

// Adds dialog builders to the shared fixture. Dialogs are owned by the test body and so are
// destroyed before the fixture, which their autostart hook points back to.
class SettingsDialogTest : public SettingsFixture {
protected:
    // Returns the dialog hidden, as the tests that call exec() need it.
    std::unique_ptr<SettingsDialog> make_dialog()
    {
        auto d = std::make_unique<SettingsDialog>(QString::fromStdString(settings_path),
                                                  QString::fromStdString(templates_path));
        // Must be set before a save: without a hook the form calls the real platform layer.
        d->widget->autostart_hook = [this](bool enable) { autostart_calls.push_back(enable); };
        return d;
    }

    // Shows the dialog without a nested loop of its own, so the test drives it directly.
    std::unique_ptr<SettingsDialog> shown_dialog()
    {
        auto d = make_dialog();
        d->show();
        // Key and focus events need an active, exposed window, so both are arranged before the
        // test gets the dialog.
        QApplication::setActiveWindow(d.get());
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(d.get()));
        return d;
    }

    // Shared by the Cancel, Escape and close button tests, so these ways out are held to the same
    // title, text and icon.
    static void expect_question(const SeenBox& box)
    {
        EXPECT_EQ(box.title, QString::fromUtf8(QUESTION_TITLE));
        EXPECT_EQ(box.text, QString::fromUtf8(QUESTION_TEXT));
        EXPECT_EQ(box.icon, "question");
    }
};

TEST_F(SettingsDialogTest, WindowAndButtons)
{
    auto d = make_dialog();
    EXPECT_EQ(d->windowTitle(), QString::fromUtf8("Sistem Ayarları"));
    // Equal minimum and maximum fix the width at 520, while the differing heights below leave the
    // dialog free to grow vertically.
    EXPECT_EQ(d->minimumWidth(), 520);
    EXPECT_EQ(d->maximumWidth(), 520);
    EXPECT_NE(d->minimumHeight(), d->maximumHeight());
    EXPECT_EQ(d->btn_save->text(), "Kaydet");
    EXPECT_EQ(d->btn_save->objectName(), "primaryButton");
    // The default button is the one Enter presses; EnterInAFolderFieldSaves depends on it.
    EXPECT_TRUE(d->btn_save->isDefault());
    EXPECT_EQ(d->btn_cancel->text(), QString::fromUtf8("İptal"));
    // The form scrolls inside the dialog where the screen is lower than the form.
    EXPECT_TRUE(d->isAncestorOf(d->widget));
    // A scroll area puts its content inside a viewport widget, so the area is the form's
    // grandparent, not its parent.
    EXPECT_NE(qobject_cast<QScrollArea*>(d->widget->parentWidget()->parentWidget()), nullptr);
}

TEST_F(SettingsDialogTest, CancelWithoutChangesAsksNothingAndWritesNothing)
{
    auto d = make_dialog();
    ModalAnswerer answerer;
    // Queued before exec(), which blocks until the dialog has been closed.
    answerer.answer(QString::fromUtf8("İptal"));
    EXPECT_EQ(d->exec(), QDialog::Rejected);
    ASSERT_EQ(answerer.seen().size(), 1);  // the dialog itself, no question
    EXPECT_EQ(answerer.seen()[0].title, QString::fromUtf8("Sistem Ayarları"));
    // The form shows defaults when there is no file; cancelling must not write them out.
    EXPECT_FALSE(settings_exist());
    EXPECT_TRUE(autostart_calls.empty());
}

TEST_F(SettingsDialogTest, CancelOrEscapeAfterAChangeAsksFirst)
{
    // One way of leaving the dialog. It is run twice per row, first answered with no and then with
    // yes.
    struct Row {
        const char* name;
        std::function<void(SettingsDialog&)> leave;
    };
    const Row rows[] = {
        {"İptal button", [](SettingsDialog& d) { d.btn_cancel->click(); }},
        {"Escape key", [](SettingsDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
    };
    // Holds a single key, whereas a save writes the full set, so the byte comparison at the end
    // notices a save even of unchanged values.
    const std::string original = "{\"margin_mm\": 4}";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        write_file_bytes(settings_path, original);
        auto d = shown_dialog();
        // Moves the margin from the stored 4 to 9, which is what marks the form as changed.
        d->widget->spin_margin->setValue(9);
        ASSERT_TRUE(d->widget->has_unsaved_changes);

        // First attempt: the answer no must leave the window, the typed 9 and the change mark as
        // they were.
        ModalAnswerer no;
        no.answer(QString::fromUtf8("Hayır"));
        row.leave(*d);
        ASSERT_EQ(no.seen().size(), 1);
        expect_question(no.seen()[0]);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->widget->spin_margin->value(), 9);
        EXPECT_TRUE(d->widget->has_unsaved_changes);

        // Second attempt on the same dialog, showing that a refused exit does not block a later
        // one.
        ModalAnswerer yes;
        yes.answer("Evet");
        row.leave(*d);
        ASSERT_EQ(yes.seen().size(), 1);
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(d->result(), QDialog::Rejected);
        EXPECT_EQ(saved(), original);
    }
    // The list collects calls over both rows, so this single check covers them together.
    EXPECT_TRUE(autostart_calls.empty());
}

// Closing a window and rejecting a dialog are separate paths in Qt, and asking on both would show
// the question twice.
TEST_F(SettingsDialogTest, CloseButtonAsksExactlyOnce)
{
    auto d = shown_dialog();
    d->widget->chk_sharpen->click();

    {
        // A spare answer stays queued if only one question is shown.
        ModalAnswerer no;
        no.answer(QString::fromUtf8("Hayır")).answer(QString::fromUtf8("Hayır"));
        // close() returns false when the window refuses the close event.
        EXPECT_FALSE(d->close());
        EXPECT_EQ(no.seen().size(), 1);
        EXPECT_EQ(no.pending(), 1);
        expect_question(no.seen()[0]);
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(d->widget->has_unsaved_changes);
    }
    {
        // The first answerer went out of scope with its spare no, so that answer cannot be used
        // for this question.
        ModalAnswerer yes;
        yes.answer("Evet").answer("Evet");
        EXPECT_TRUE(d->close());
        EXPECT_EQ(yes.seen().size(), 1);
        EXPECT_EQ(yes.pending(), 1);
        EXPECT_FALSE(d->isVisible());
    }
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_FALSE(settings_exist());
}

TEST_F(SettingsDialogTest, CloseButtonWithoutChangesClosesAtOnce)
{
    auto d = shown_dialog();
    ModalAnswerer answerer;
    // Queued only as a guard: an unexpected question would be answered and then counted below,
    // instead of blocking the run.
    answerer.answer("Evet");
    EXPECT_TRUE(d->close());
    EXPECT_TRUE(answerer.seen().isEmpty());
    EXPECT_FALSE(d->isVisible());
}

TEST_F(SettingsDialogTest, SaveWritesAndClosesWithoutAQuestion)
{
    auto d = make_dialog();
    // The surrounding blanks must be gone from the saved path, as the check on the file shows.
    d->widget->txt_watch_folder->setText(" /srv/gelen ");
    ModalAnswerer answerer;
    answerer.answer("Kaydet");
    EXPECT_EQ(d->exec(), QDialog::Accepted);
    // The one window seen is the dialog run by exec(); a further box would make it two.
    EXPECT_EQ(answerer.seen().size(), 1);
    EXPECT_FALSE(d->widget->has_unsaved_changes);
    EXPECT_EQ(read_settings_file(settings_path).record.watch_folder, "/srv/gelen");
    // The untouched box is still applied on save, with its unchecked value.
    EXPECT_EQ(autostart_calls, std::vector<bool>{false});
}

TEST_F(SettingsDialogTest, EnterInAFolderFieldSaves)
{
    auto d = shown_dialog();
    d->widget->txt_output_folder->setFocus();
    d->widget->txt_output_folder->setText("/srv/cikti");
    // A line edit passes Return on to its dialog, which then presses the default button, Kaydet.
    QTest::keyClick(d->widget->txt_output_folder, Qt::Key_Return);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(read_settings_file(settings_path).record.output_folder, "/srv/cikti");
}

TEST_F(SettingsDialogTest, FailedWriteShowsCriticalBoxAndKeepsTheDialogOpen)
{
    // A directory where the file should be: no user, root included, can write it.
    std::filesystem::create_directory(settings_path);
    ::testing::internal::CaptureStdout();
    // The form reads the settings while it is built and may report an unreadable file on stdout;
    // the capture keeps that out of the test log.
    auto d = shown_dialog();
    ::testing::internal::GetCapturedStdout();
    d->widget->chk_autostart->setChecked(true);

    ModalAnswerer answerer;
    answerer.answer("Tamam");
    // Returns only after the error box has been answered.
    d->btn_save->click();
    ASSERT_EQ(answerer.seen().size(), 1);
    const SeenBox& box = answerer.seen()[0];
    EXPECT_EQ(box.title, "Hata");
    EXPECT_EQ(box.icon, "critical");
    EXPECT_TRUE(box.text.startsWith(QString::fromUtf8("Ayarlar kaydedilirken hata oluştu: "))) << box.text.toStdString();
    // Longer than the fixed prefix, so some reason follows it without the test depending on the
    // system's wording.
    EXPECT_GT(box.text.size(), QString::fromUtf8("Ayarlar kaydedilirken hata oluştu: ").size());
    EXPECT_EQ(box.buttons, QStringList({"Tamam"}));

    EXPECT_TRUE(d->isVisible());
    EXPECT_NE(d->result(), QDialog::Accepted);
    EXPECT_TRUE(d->widget->has_unsaved_changes);
    EXPECT_TRUE(d->widget->chk_autostart->isChecked());
    EXPECT_EQ(autostart_calls, std::vector<bool>{true});  // applied before the write failed
    EXPECT_TRUE(std::filesystem::is_directory(settings_path));

    // A failed save of a clean form leaves it clean.
    ::testing::internal::CaptureStdout();
    // This form adds to the same autostart_calls, so the exact check on that list has to come
    // before it.
    auto w = make_widget();
    ::testing::internal::GetCapturedStdout();
    ModalAnswerer again;
    again.answer("Tamam");
    EXPECT_FALSE(w->save_settings());
    EXPECT_FALSE(w->has_unsaved_changes);
}

TEST_F(SettingsDialogTest, FullDiskShowsTheErrorBoxAndLeavesTheFileAsItWas)
{
    // Written through the real writer, giving a valid earlier file whose bytes can be compared
    // after the failed save.
    SettingsRecord old;
    old.watch_folder = dir + "/Gelen Kutusu";
    old.mode = WorkMode::Automatic;
    write_settings_file(settings_path, old);
    const std::string old_bytes = saved();

    ::testing::internal::CaptureStdout();
    auto d = shown_dialog();
    ::testing::internal::GetCapturedStdout();
    d->widget->spin_margin->setValue(7);
    {
        // The disk is full: not one byte of the new file fits (its one write shows the
        // failure only when it is flushed).
        const FileSizeLimit full(1);
        if (!full.active())
            GTEST_SKIP() << "no file size limit on this system";
        ModalAnswerer answerer;
        answerer.answer("Tamam");
        d->btn_save->click();
        ASSERT_EQ(answerer.seen().size(), 1);
        const SeenBox& box = answerer.seen()[0];
        EXPECT_EQ(box.title, "Hata");
        EXPECT_EQ(box.icon, "critical");
        EXPECT_TRUE(box.text.startsWith(QString::fromUtf8("Ayarlar kaydedilirken hata oluştu: "))) << box.text.toStdString();
        // The message has to name the file that could not be written.
        EXPECT_TRUE(box.text.contains(QString::fromStdString(settings_path))) << box.text.toStdString();
    }
    // The size limit ended with the block above, so the second save further down has room again.
    EXPECT_EQ(saved(), old_bytes);
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->widget->has_unsaved_changes);
    // One entry means just settings.json: the failed save left no partial or temporary file beside
    // it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);

    // With room again the same save goes through and closes the dialog.
    d->btn_save->click();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    // The 7 entered before the failure survived it and is what the second save stores.
    EXPECT_EQ(read_settings_file(settings_path).record.margin_mm, 7);
}

TEST_F(SettingsDialogTest, OutputFolderInTheWatchFolderIsWarnedAboutAndStillSaved)
{
    const std::string watch = dir + "/gelen";
    std::filesystem::create_directories(watch + "/alt");
    std::filesystem::create_directories(dir + "/gelen2");
    // The link has a different path text but leads to the watch folder, so comparing texts alone
    // would miss it.
    std::filesystem::create_directory_symlink(watch, dir + "/bag");
    // One output folder and whether it draws a warning. "gelen2" starts with "gelen" but is a
    // sibling, so a match on leading characters would be too broad.
    struct Row {
        const char* name;
        std::string output;
        int printer_index;  // 0: the virtual PDF target
        bool warned;
    } rows[] = {
        {"the watch folder itself", watch, 0, true},
        {"the same folder with a trailing separator and blanks", " " + watch + "/ ", 0, true},
        {"a folder inside it", watch + "/alt", 0, true},
        {"a folder inside it that does not exist yet", watch + "/yeni/cikti", 0, true},
        {"the watch folder through a link", dir + "/bag", 0, true},
        {"a sibling whose name starts the same", dir + "/gelen2", 0, false},
        {"the parent folder", dir, 0, false},
        {"no output folder", "", 0, false},
        {"a printer target does not use the folder", watch, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Opens on the file saved by the row before, which is why both folders and the printer are
        // set anew.
        auto d = shown_dialog();
        d->widget->txt_watch_folder->setText(QString::fromStdString(watch));
        d->widget->txt_output_folder->setText(QString::fromStdString(row.output));
        d->widget->cmb_printers->setCurrentIndex(row.printer_index);
        ModalAnswerer answerer;
        answerer.answer("Tamam");
        d->btn_save->click();
        // Expected for warned rows as well: the warning informs and does not stop the save.
        EXPECT_EQ(d->result(), QDialog::Accepted);
        ASSERT_EQ(answerer.seen().size(), row.warned ? 1 : 0);
        if (row.warned) {
            const SeenBox& box = answerer.seen()[0];
            EXPECT_EQ(box.title, QString::fromUtf8("Uyarı"));
            EXPECT_EQ(box.icon, "warning");
            EXPECT_TRUE(box.text.startsWith(
                QString::fromUtf8("Sanal PDF çıktı klasörü, izlenen klasörün kendisi veya içinde:\n")))
                << box.text.toStdString();
        }
        // Trimming removes outer blanks and nothing else: " /x/gelen/ " is stored as "/x/gelen/",
        // with its trailing separator.
        EXPECT_EQ(read_settings_file(settings_path).record.output_folder,
                  QString::fromStdString(row.output).trimmed().toStdString());
    }
}

}  // namespace
}  // namespace velmaris::test
