// The settings form: loading with defaults and clamping, the printer and template lists,
// control links, change tracking, and the saved file.
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <functional>

#include "settings_fixture.h"
#include "ui_settings/autostart.h"
#include "core_logger/logger.h"
#include "core_store/stored_files.h"
#include "platform_text.h"
#include "watch_folders.h"

namespace velmaris::test {
namespace {

// Checks the settings form without its dialog: what it shows for given settings, templates and
// printers, and what it writes back. Files are written before make_widget, because the form reads
// them while it is built. A test then changes controls as an operator would, calls save_settings
// and compares the file's bytes or the record read back. Alongside the values, has_unsaved_changes
// is followed: loading leaves it false, an edit sets it. Combo boxes are flattened to string
// lists, so one comparison covers content and order.
QStringList item_data(const QComboBox* c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemData(i).toString();
    return out;
}

// Reads the visible captions, where item_data reads the values that go into the file. Comparing
// them apart shows whether a wording or a stored value has changed.
QStringList item_texts(const QComboBox* c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

// Decodes a UTF-8 literal, so Turkish letters and symbols compare as characters rather than bytes.
QString u(const char* s) { return QString::fromUtf8(s); }

using SettingsWidgetTest = SettingsFixture;

// With no file on disk, what is shown comes from the program's own defaults.
TEST_F(SettingsWidgetTest, NoFileShowsEveryDefault)
{
    auto w = make_widget();
    EXPECT_EQ(w->settings_file.toStdString(), settings_path);
    EXPECT_EQ(w->txt_watch_folder->text(), "");
    EXPECT_EQ(w->txt_output_folder->text(), "");
    // The virtual target comes first, then the fake spooler's printers in its order. Other tests
    // rely on this: index 1 is "Büro Yazıcısı" and index 2 is "Etiket Yazıcısı".
    EXPECT_EQ(item_data(w->cmb_printers), QStringList({"VIRTUAL_PDF", u("Büro Yazıcısı"), u("Etiket Yazıcısı")}));
    EXPECT_EQ(w->cmb_printers->itemText(0), u("📁 Sanal PDF Klasörü (Yeni PDF Kaydet)"));
    // The spooler names "Etiket Yazıcısı" as the system default, yet the form starts on the
    // virtual target.
    EXPECT_EQ(w->cmb_printers->currentIndex(), 0);
    EXPECT_TRUE(w->txt_output_folder->isEnabled());
    EXPECT_EQ(w->cmb_scaling->currentData().toString(), "fit");
    EXPECT_EQ(w->cmb_orientation->currentData().toString(), "auto");
    EXPECT_EQ(w->spin_margin->value(), 0);
    EXPECT_EQ(w->cmb_pdf_quality->currentData().toString(), "high");
    EXPECT_TRUE(w->chk_enable_threshold->isChecked());
    EXPECT_EQ(w->slider_thresh->value(), 180);
    EXPECT_EQ(w->spin_thresh->value(), 180);
    // Both threshold controls are usable because the threshold box above is checked by default.
    EXPECT_TRUE(w->slider_thresh->isEnabled());
    EXPECT_TRUE(w->spin_thresh->isEnabled());
    EXPECT_TRUE(w->chk_sharpen->isChecked());
    EXPECT_TRUE(w->rad_mode_manual->isChecked());
    EXPECT_FALSE(w->rad_mode_auto->isChecked());
    EXPECT_FALSE(w->chk_delete_after_print->isChecked());
    EXPECT_FALSE(w->chk_autostart->isChecked());
    EXPECT_EQ(item_texts(w->cmb_active_template), QStringList({"-- Varsayılan Şablon Seçin --"}));
    EXPECT_EQ(w->cmb_active_template->currentData().toString(), "");
    EXPECT_FALSE(w->has_unsaved_changes);
    // Compares the whole record with a default-constructed one, so a field whose default differs
    // between form and record shows up here.
    EXPECT_EQ(w->settings, SettingsRecord{});
    // Building the form only reads; a file appears with the first save.
    EXPECT_FALSE(settings_exist());
}

TEST_F(SettingsWidgetTest, FixedListsHoldTheirItemsAndRanges)
{
    auto w = make_widget();
    // These strings are what the file stores. Their order matters too: an unknown stored value
    // falls back to the first item.
    EXPECT_EQ(item_data(w->cmb_scaling), QStringList({"fit", "fill", "actual"}));
    EXPECT_EQ(item_texts(w->cmb_scaling),
              QStringList({u("Sığdır (Fit to Page - En/Boy Oranını Koru)"), u("Doldur / Kapla (Fill Page)"),
                           u("Orijinal Boyut (Actual Size 1:1)")}));
    EXPECT_EQ(item_data(w->cmb_orientation), QStringList({"auto", "portrait", "landscape"}));
    EXPECT_EQ(item_texts(w->cmb_orientation),
              QStringList({u("Otomatik (Görsele Göre En Uygun)"), u("Dikey (Portrait)"), u("Yatay (Landscape)")}));
    EXPECT_EQ(item_data(w->cmb_pdf_quality), QStringList({"high", "compressed"}));
    EXPECT_EQ(item_texts(w->cmb_pdf_quality),
              QStringList({u("Yüksek Kalite (PNG - Kayıpsız)"), u("Sıkıştırılmış (JPEG %85)")}));
    // The limits double as the clamping range for loaded files, so a stored margin of 35 is shown
    // as 20.
    EXPECT_EQ(w->spin_margin->minimum(), 0);
    EXPECT_EQ(w->spin_margin->maximum(), 20);
    EXPECT_EQ(w->spin_margin->suffix(), "");
    EXPECT_EQ(w->slider_thresh->minimum(), 0);
    EXPECT_EQ(w->slider_thresh->maximum(), 255);
    EXPECT_EQ(w->spin_thresh->maximum(), 255);
    // The ids are set explicitly; Qt would hand out negative ones by itself.
    EXPECT_EQ(w->mode_button_group->id(w->rad_mode_manual), 1);
    EXPECT_EQ(w->mode_button_group->id(w->rad_mode_auto), 2);
    EXPECT_TRUE(w->mode_button_group->exclusive());
    EXPECT_EQ(w->chk_autostart->text(), u("Windows açılışında otomatik başlat"));
    // The form is not shown here, so isVisible() would be false. isVisibleTo() tells whether the
    // box would appear once the form does.
    EXPECT_TRUE(w->chk_autostart->isVisibleTo(w.get()));
}

TEST_F(SettingsWidgetTest, GroupTitlesShowTheirCaptionsAsWritten)
{
    auto w = make_widget();
    QStringList shown;
    // Direct children come in the order they were added to the form, so the list below checks the
    // order of the groups as well as their titles.
    for (const QGroupBox* g : w->findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly)) {
        // A copy, because replace() changes the string in place and the unchanged title is still
        // needed.
        QString t = g->title();
        // What the operator sees: "&&" is a literal ampersand, a lone "&" would vanish.
        EXPECT_FALSE(t.replace(QStringLiteral("&&"), QString()).contains('&')) << g->title().toStdString();
        // Turns the escaped form into what is seen: a title "A && B" appears as "A & B".
        shown << g->title().replace(QStringLiteral("&&"), QStringLiteral("&"));
    }
    EXPECT_EQ(shown, QStringList({u("Yazıcı ve Çıktı Hedefi Seçimi"), u("Klasör Ayarları"),
                                  u("Gelişmiş Yazdırma ve Sayfa Ayarları"), u("Görüntü İşleme & Şablon Ayarları"),
                                  u("Otomasyon & Sistem Başlangıç Ayarları")}));
}

TEST_F(SettingsWidgetTest, EveryCaptionShowsWholeAndTheFieldsOfAGroupLineUp)
{
    auto w = make_widget();
    // Labels get their real widths only when the layout runs, which showing the form brings about.
    w->show();
    for (const QLabel* l : w->findChildren<QLabel*>()) {
        // A wrapping label may be narrower than its text, and an empty one has nothing to cut off.
        if (l->wordWrap() || l->text().isEmpty())
            continue;
        // Compares the laid-out width with the width of the text in the label's own font, so a
        // translated caption that no longer fits is reported by name.
        EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text())) << l->text().toStdString();
    }
    // The two folder fields begin at the same place, as do the fields under them.
    EXPECT_EQ(w->txt_watch_folder->mapTo(w.get(), QPoint()).x(), w->txt_output_folder->mapTo(w.get(), QPoint()).x());
}

TEST_F(SettingsWidgetTest, OnlyModeAutoKeepsEveryOtherDefault)
{
    // A file holding one key is valid; the keys it lacks take their defaults.
    write_file_bytes(settings_path, "{\"mode\": \"auto\"}");
    auto w = make_widget();
    EXPECT_TRUE(w->rad_mode_auto->isChecked());
    EXPECT_FALSE(w->rad_mode_manual->isChecked());
    EXPECT_FALSE(w->has_unsaved_changes);
    ASSERT_TRUE(w->save_settings());
    SettingsRecord expected;
    expected.mode = WorkMode::Automatic;
    // The expected text is a default record with only the mode changed, so a missing key loaded as
    // something other than its default shows up.
    EXPECT_EQ(saved(), settings_to_json_text(expected));
}

TEST_F(SettingsWidgetTest, OutOfRangeNumbersAreShownAndSavedClamped)
{
    // The stored text and the two numbers expected on screen and in the saved file. A column the
    // text does not touch keeps its default, 0 for the margin and 180 for the threshold.
    struct Row {
        const char* name;
        const char* json;
        int margin;
        int threshold;
    };
    // Values past an end stop at that end: 35 becomes 20 and -3 becomes 0. The huge margin does
    // not fit a 32-bit integer and must still arrive as 20, not as the default 0.
    const Row rows[] = {
        {"margin 35", "{\"margin_mm\": 35}", 20, 180},
        {"margin -3", "{\"margin_mm\": -3}", 0, 180},
        {"margin huge", "{\"margin_mm\": 99999999999}", 20, 180},
        {"threshold 300", "{\"threshold_val\": 300}", 0, 255},
        {"threshold -1", "{\"threshold_val\": -1}", 0, 0},
        {"threshold 0 (Otsu)", "{\"threshold_val\": 0}", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        write_file_bytes(settings_path, row.json);
        auto w = make_widget();
        EXPECT_EQ(w->spin_margin->value(), row.margin);
        EXPECT_EQ(w->spin_thresh->value(), row.threshold);
        // The slider has to agree with the spin box after loading, though neither was moved by
        // hand.
        EXPECT_EQ(w->slider_thresh->value(), row.threshold);
        // The screen may now differ from the file, but the operator changed nothing, so closing
        // must not raise a question.
        EXPECT_FALSE(w->has_unsaved_changes);
        // Saving a clean form still writes, and this is how the clamped number replaces the stored
        // one.
        ASSERT_TRUE(w->save_settings());
        SettingsRecord expected;
        expected.margin_mm = row.margin;
        expected.threshold_val = row.threshold;
        EXPECT_EQ(saved(), settings_to_json_text(expected));
    }
}

TEST_F(SettingsWidgetTest, UnknownSelectionValuesFallBackToTheFirstItem)
{
    // "stretch" and "low" are not in the lists; "PORTRAIT" and "Auto" differ from a valid value
    // only in case and are refused just the same.
    write_file_bytes(settings_path,
                     "{\"print_scaling\": \"stretch\", \"print_orientation\": \"PORTRAIT\", "
                     "\"pdf_quality\": \"low\", \"mode\": \"Auto\"}");
    auto w = make_widget();
    EXPECT_EQ(w->cmb_scaling->currentData().toString(), "fit");
    EXPECT_EQ(w->cmb_orientation->currentData().toString(), "auto");
    EXPECT_EQ(w->cmb_pdf_quality->currentData().toString(), "high");
    // Radio buttons have no first item to fall back to, so an unknown mode means manual.
    EXPECT_TRUE(w->rad_mode_manual->isChecked());
}

TEST_F(SettingsWidgetTest, UnreadableFileIsReportedOnStdoutAndDefaultsShown)
{
    // Cut off after a complete "mode" entry, to show that nothing is taken from a file that does
    // not parse as a whole.
    write_file_bytes(settings_path, "{\"mode\": \"auto\",");
    ::testing::internal::CaptureStdout();
    auto w = make_widget();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // rfind with position 0 can match only at the start, so this tests for the prefix and leaves
    // the reason after it open.
    EXPECT_EQ(out.rfind("Ayarlar okunamadı: ", 0), 0u) << out;
    EXPECT_EQ(out.back(), '\n');
    // Manual, although the broken text says auto: the readable part was not used.
    EXPECT_TRUE(w->rad_mode_manual->isChecked());
    EXPECT_EQ(w->settings, SettingsRecord{});
    EXPECT_FALSE(w->has_unsaved_changes);
}

// A missing file is the normal first start, unlike a damaged one, and so prints nothing.
TEST_F(SettingsWidgetTest, MissingFileIsSilent)
{
    ::testing::internal::CaptureStdout();
    auto w = make_widget();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(SettingsWidgetTest, StoredPrinterIsSelectedAndDisablesTheOutputField)
{
    write_file_bytes(settings_path, "{\"selected_printer\": \"Büro Yazıcısı\", \"output_folder\": \"/srv/çıktı\"}");
    auto w = make_widget();
    EXPECT_EQ(w->cmb_printers->currentData().toString(), u("Büro Yazıcısı"));
    EXPECT_FALSE(w->txt_output_folder->isEnabled());
    // Disabling the field must not lose the path, which is needed again when the virtual target is
    // chosen.
    EXPECT_EQ(w->txt_output_folder->text(), u("/srv/çıktı"));
    // The browse button stays usable while the text field beside it is disabled.
    EXPECT_TRUE(w->btn_browse_out->isEnabled());
    EXPECT_FALSE(w->has_unsaved_changes);
}

TEST_F(SettingsWidgetTest, PrinterMatchIsExactAndCaseSensitive)
{
    // Differs from the installed name only in its capital letters.
    write_file_bytes(settings_path, "{\"selected_printer\": \"büro yazıcısı\"}");
    auto w = make_widget();
    // No match selects index 0, the virtual target, and not the printer with the similar name.
    EXPECT_EQ(w->cmb_printers->currentIndex(), 0);
}

TEST_F(SettingsWidgetTest, PrinterNoLongerInstalledSelectsVirtualTargetAndStaysClean)
{
    write_file_bytes(settings_path, "{\"selected_printer\": \"Eski Yazıcı\"}");
    auto w = make_widget();
    EXPECT_EQ(w->cmb_printers->currentData().toString(), "VIRTUAL_PDF");
    EXPECT_TRUE(w->txt_output_folder->isEnabled());
    // The selection has moved away from the stored name, but by the form and not by the operator.
    EXPECT_FALSE(w->has_unsaved_changes);
    ASSERT_TRUE(w->save_settings());
    // The old printer name stays in the file until a save; from then on the virtual target is what
    // is stored.
    EXPECT_EQ(read_settings_file(settings_path).record.selected_printer, "VIRTUAL_PDF");
}

TEST_F(SettingsWidgetTest, RefreshNeverMarksTheForm)
{
    write_file_bytes(settings_path, "{\"selected_printer\": \"Büro Yazıcısı\"}");
    auto w = make_widget();
    // The field must start disabled, or finding it enabled after the second refresh would prove
    // nothing.
    ASSERT_FALSE(w->txt_output_folder->isEnabled());

    // A refresh with nothing changed keeps the selection.
    w->btn_refresh_prn->click();
    EXPECT_EQ(w->cmb_printers->currentData().toString(), u("Büro Yazıcısı"));
    EXPECT_FALSE(w->has_unsaved_changes);

    // The selected printer was removed from the system.
    spooler->printers = {"Etiket Yazıcısı"};
    // The fixture and PrinterManager share one spooler object, so the shortened list is what this
    // refresh finds.
    w->btn_refresh_prn->click();
    EXPECT_EQ(w->cmb_printers->currentData().toString(), "VIRTUAL_PDF");
    // The virtual target and the one remaining printer; the list was rebuilt, not added to.
    EXPECT_EQ(w->cmb_printers->count(), 2);
    // The selection changed inside the refresh, yet the output field followed it while the form
    // stayed unmarked.
    EXPECT_TRUE(w->txt_output_folder->isEnabled());
    EXPECT_FALSE(w->has_unsaved_changes);
}

TEST_F(SettingsWidgetTest, RefreshKeepsTheOperatorsPick)
{
    auto w = make_widget();
    // Picks "Etiket Yazıcısı" without saving, so a refresh has to keep the choice on screen rather
    // than go back to the stored one.
    w->cmb_printers->setCurrentIndex(2);
    ASSERT_TRUE(w->has_unsaved_changes);
    // Puts a new printer at index 1 and leaves the picked one at index 2, behind the virtual
    // target.
    spooler->printers = {"Yeni Yazıcı", "Etiket Yazıcısı"};
    w->refresh_printers();
    EXPECT_EQ(w->cmb_printers->currentData().toString(), u("Etiket Yazıcısı"));
    EXPECT_EQ(w->cmb_printers->currentIndex(), 2);
}

TEST_F(SettingsWidgetTest, SliderAndSpinBoxFollowEachOther)
{
    auto w = make_widget();
    w->slider_thresh->setValue(200);
    EXPECT_EQ(w->spin_thresh->value(), 200);
    EXPECT_TRUE(w->has_unsaved_changes);

    // Nothing was saved, so this form starts clean at 180 and the other direction gets a change
    // mark of its own.
    auto w2 = make_widget();
    w2->spin_thresh->setValue(90);
    EXPECT_EQ(w2->slider_thresh->value(), 90);
    EXPECT_TRUE(w2->has_unsaved_changes);
}

TEST_F(SettingsWidgetTest, ThresholdOffDisablesBothAndKeepsTheValue)
{
    write_file_bytes(settings_path, "{\"threshold_val\": 150}");
    auto w = make_widget();
    // The checkbox both disables the controls and counts as an edit; the two effects are checked
    // separately.
    w->chk_enable_threshold->setChecked(false);
    EXPECT_FALSE(w->slider_thresh->isEnabled());
    EXPECT_FALSE(w->spin_thresh->isEnabled());
    EXPECT_TRUE(w->has_unsaved_changes);
    ASSERT_TRUE(w->save_settings());
    const SettingsRecord r = read_settings_file(settings_path).record;
    EXPECT_FALSE(r.enable_threshold);
    // Switching the threshold off keeps its number, so switching it on again later brings back 150
    // and not 180.
    EXPECT_EQ(r.threshold_val, 150);

    // Loaded switched off: disabled from the start, although the box's signal was blocked.
    auto w2 = make_widget();
    // Reads the file saved above, in which the threshold is off and its number is 150.
    EXPECT_FALSE(w2->chk_enable_threshold->isChecked());
    EXPECT_FALSE(w2->slider_thresh->isEnabled());
    EXPECT_FALSE(w2->spin_thresh->isEnabled());
    EXPECT_EQ(w2->spin_thresh->value(), 150);
    // After loading, the box's own signal has to work again and enable both controls.
    w2->chk_enable_threshold->setChecked(true);
    EXPECT_TRUE(w2->slider_thresh->isEnabled());
    EXPECT_TRUE(w2->spin_thresh->isEnabled());
}

TEST_F(SettingsWidgetTest, PhysicalPrinterDisablesOutputFieldButBrowseStillFillsIt)
{
    write_file_bytes(settings_path, "{\"output_folder\": \"/srv/eski\"}");
    auto w = make_widget();
    // Index 1 is "Büro Yazıcısı", a real printer, for which the output folder is not used.
    w->cmb_printers->setCurrentIndex(1);
    EXPECT_FALSE(w->txt_output_folder->isEnabled());
    EXPECT_EQ(w->txt_output_folder->text(), "/srv/eski");
    EXPECT_TRUE(w->btn_browse_out->isEnabled());

    // A chosen folder is shown and stored with the platform's separators.
    w->choose_folder = [](QWidget*) { return u("/srv//etiket/./çıktı/alt/.."); };
    // The chosen path is cleaned before it is shown: the double slash and "." go, and "alt/.."
    // cancels out, which leaves /srv/etiket/çıktı.
    w->btn_browse_out->click();
    EXPECT_EQ(w->txt_output_folder->text(), QDir::toNativeSeparators(u("/srv/etiket/çıktı")));
    // Filling the field through the button must not enable it; that depends on the selected
    // printer alone.
    EXPECT_FALSE(w->txt_output_folder->isEnabled());

    ASSERT_TRUE(w->save_settings());
    const SettingsRecord r = read_settings_file(settings_path).record;
    // The folder is stored although the selected printer makes no use of it.
    EXPECT_EQ(r.output_folder, test::native_separators("/srv/etiket/çıktı"));
    EXPECT_EQ(r.selected_printer, "Büro Yazıcısı");

    // Back to the virtual target: the field is enabled again.
    w->cmb_printers->setCurrentIndex(0);
    EXPECT_TRUE(w->txt_output_folder->isEnabled());
}

TEST_F(SettingsWidgetTest, BrowseFolderCancelledOrSameTextLeavesTheFormClean)
{
    // Stored as the platform writes a chosen folder.
    const QString gelen = QDir::toNativeSeparators(u("/srv/gelen"));
    // Native separators are backslashes on Windows, which JSON needs escaped, so the path goes
    // through json_str.
    write_file_bytes(settings_path, "{\"watch_folder\": " + test::json_str(gelen.toStdString()) + "}");
    auto w = make_widget();
    QString answer;
    QWidget* asked_parent = nullptr;
    // Takes the place of the system folder dialog. It captures answer by reference, so setting
    // that variable is enough to decide the next click.
    w->choose_folder = [&](QWidget* parent) {
        asked_parent = parent;
        return answer;
    };

    answer = "";  // cancelled
    w->btn_browse_watch->click();
    // The form passes itself as the parent, so the folder dialog belongs to its window.
    EXPECT_EQ(asked_parent, w.get());
    EXPECT_EQ(w->txt_watch_folder->text(), gelen);
    EXPECT_FALSE(w->has_unsaved_changes);

    answer = "/srv/gelen/";  // same folder once normalised
    w->btn_browse_watch->click();
    // Once the trailing slash is removed the text equals what is already there, and a line edit
    // sends no change signal for equal text.
    EXPECT_EQ(w->txt_watch_folder->text(), gelen);
    EXPECT_FALSE(w->has_unsaved_changes);

    answer = "/srv/yeni";
    w->btn_browse_watch->click();
    EXPECT_EQ(w->txt_watch_folder->text(), QDir::toNativeSeparators(u("/srv/yeni")));
    EXPECT_TRUE(w->has_unsaved_changes);
}

TEST_F(SettingsWidgetTest, TemplateListKeepsFileOrderAndSelectsTheStoredName)
{
    // The names are deliberately not in alphabetical order, so a sorted list would fail. Their
    // contents differ as well, since a template without rectangles must still be offered.
    write_file_bytes(templates_path,
                     "{\"Zeta\": {\"rectangles\": []}, \"Kargo A\": {\"rectangles\": [{}]}, "
                     "\"Trendyol Ürün\": {\"rectangles\": [], \"canvas_width\": 595, \"canvas_height\": 842}}");
    write_file_bytes(settings_path, "{\"active_template\": \"Trendyol Ürün\"}");
    auto w = make_widget();
    EXPECT_EQ(item_texts(w->cmb_active_template),
              QStringList({u("-- Varsayılan Şablon Seçin --"), "Zeta", "Kargo A", u("Trendyol Ürün")}));
    // The placeholder carries empty data; that is the value a save stores for no template.
    EXPECT_EQ(item_data(w->cmb_active_template), QStringList({"", "Zeta", "Kargo A", u("Trendyol Ürün")}));
    EXPECT_EQ(w->cmb_active_template->currentText(), u("Trendyol Ürün"));
    EXPECT_FALSE(w->has_unsaved_changes);

    // Choosing the placeholder saves the empty text.
    w->cmb_active_template->setCurrentIndex(0);
    EXPECT_TRUE(w->has_unsaved_changes);
    ASSERT_TRUE(w->save_settings());
    EXPECT_EQ(read_settings_file(settings_path).record.active_template, "");
    // The key stays in the file with an empty text; it is not left out.
    EXPECT_NE(saved().find("\"active_template\": \"\""), std::string::npos);
}

TEST_F(SettingsWidgetTest, TemplateCasesThatShowOnlyThePlaceholder)
{
    // One templates file and the stored template name. The count includes the placeholder, so 2
    // means "Kargo A" was listed but not selected, and 1 means no template could be read.
    struct Row {
        const char* name;
        const char* templates;  // nullptr: no file
        const char* active;
        int count;
    };
    // The last row starts with a UTF-8 byte order mark; such a file counts as unreadable even
    // though the JSON after it is complete.
    const Row rows[] = {
        {"deleted default template", "{\"Kargo A\": {}}", "Eski Şablon", 2},
        {"name differs in case", "{\"Kargo A\": {}}", "kargo a", 2},
        {"no templates file", nullptr, "Kargo A", 1},
        {"templates file not JSON", "{\"Kargo A\": ", "Kargo A", 1},
        {"templates file with BOM", "\xEF\xBB\xBF{\"Kargo A\": {}}", "Kargo A", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The file from the row before would otherwise still be there for the row that needs none.
        std::filesystem::remove(templates_path);
        if (row.templates)
            write_file_bytes(templates_path, row.templates);
        // The name is put into the JSON without escaping, which works because the names in the
        // table contain no quotes or backslashes.
        write_file_bytes(settings_path, std::string("{\"active_template\": \"") + row.active + "\"}");
        ::testing::internal::CaptureStdout();
        auto w = make_widget();
        // A templates file that cannot be read is passed over silently, unlike a damaged settings
        // file.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(w->cmb_active_template->count(), row.count);
        EXPECT_EQ(w->cmb_active_template->currentIndex(), 0);
        // The stored template name was not found, but falling back to the placeholder does not
        // count as an edit.
        EXPECT_FALSE(w->has_unsaved_changes);
    }
}

TEST_F(SettingsWidgetTest, FieldsTheChosenOutputNeedsAreMarkedWhileEmpty)
{
    write_file_bytes(templates_path, "{\"Kargo A\": {}}");
    // Stored settings and the marks they lead to. A template is needed for both kinds of output, a
    // folder only for the virtual PDF target.
    struct Row {
        const char* name;
        const char* settings;
        bool output_marked;
        bool template_marked;
        const char* line;  // "" : the line is hidden
    };
    // With nothing stored both fields are marked, and the line names the folder before the
    // template. A folder made of spaces counts as empty, in keeping with the trimming on save.
    const Row rows[] = {
        {"first start", "{}", true, true, "⚠ Bu çıktı için gerekli: Sanal PDF Çıktı Klasörü, Varsayılan Şablon"},
        {"pdf with folder and template", "{\"output_folder\": \"/srv/out\", \"active_template\": \"Kargo A\"}",
         false, false, ""},
        {"pdf without folder", "{\"active_template\": \"Kargo A\"}", true, false,
         "⚠ Bu çıktı için gerekli: Sanal PDF Çıktı Klasörü"},
        {"folder of spaces", "{\"output_folder\": \"  \", \"active_template\": \"Kargo A\"}", true, false,
         "⚠ Bu çıktı için gerekli: Sanal PDF Çıktı Klasörü"},
        {"printer needs no folder", "{\"selected_printer\": \"Büro Yazıcısı\", \"active_template\": \"Kargo A\"}",
         false, false, ""},
        {"printer without template", "{\"selected_printer\": \"Büro Yazıcısı\"}", false, true,
         "⚠ Bu çıktı için gerekli: Varsayılan Şablon"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        write_file_bytes(settings_path, row.settings);
        auto w = make_widget();
        EXPECT_EQ(SettingsWidget::is_marked_missing(w->txt_output_folder), row.output_marked);
        EXPECT_EQ(SettingsWidget::is_marked_missing(w->cmb_active_template), row.template_marked);
        // An empty expected line means the label must be hidden. Its visibility is asked relative
        // to the form, which is not shown here.
        EXPECT_EQ(w->lbl_required->isVisibleTo(w.get()), *row.line != '\0');
        if (*row.line)
            EXPECT_EQ(w->lbl_required->text(), u(row.line));
        // Marking a field as missing is only a display and must not look like an edit.
        EXPECT_FALSE(w->has_unsaved_changes);
    }
}

TEST_F(SettingsWidgetTest, MarksFollowTheOperatorsChoices)
{
    auto w = make_widget();  // no templates: the template's mark says where to draw one
    EXPECT_EQ(w->cmb_active_template->toolTip(), u("Önce 📐 Şablon Yöneticisi ile bir şablon çizin"));
    EXPECT_TRUE(SettingsWidget::is_marked_missing(w->txt_output_folder));
    // Setting the text from code sends the same change signal as typing, so the mark is updated at
    // once.
    w->txt_output_folder->setText(QStringLiteral("/srv/out"));
    EXPECT_FALSE(SettingsWidget::is_marked_missing(w->txt_output_folder));
    // The hint goes away together with the mark.
    EXPECT_EQ(w->txt_output_folder->toolTip(), QString());
    // Emptied again, so that the switch to a printer is what removes the mark next.
    w->txt_output_folder->clear();
    // Found by its stored name rather than by position in the list.
    w->cmb_printers->setCurrentIndex(w->cmb_printers->findData(u("Etiket Yazıcısı")));
    EXPECT_FALSE(SettingsWidget::is_marked_missing(w->txt_output_folder));
    w->cmb_printers->setCurrentIndex(0);
    EXPECT_TRUE(SettingsWidget::is_marked_missing(w->txt_output_folder));
    // Back on the virtual target with both fields empty, the line names both again.
    EXPECT_EQ(w->lbl_required->text(), u("⚠ Bu çıktı için gerekli: Sanal PDF Çıktı Klasörü, Varsayılan Şablon"));
}

TEST_F(SettingsWidgetTest, EveryTrackedControlMarksTheForm)
{
    write_file_bytes(templates_path, "{\"Kargo A\": {}}");
    // A control's name and one edit to it, made on a freshly built form.
    struct Row {
        const char* name;
        std::function<void(SettingsWidget&)> change;
    };
    // The edits move away from the loaded value, because setting a control to the value it has
    // sends no signal. The printer and template rows need index 1 to exist, which the fake spooler
    // and the one-template file see to.
    const Row rows[] = {
        {"watch folder typed", [](SettingsWidget& w) { w.txt_watch_folder->setText("/a"); }},
        {"output folder typed", [](SettingsWidget& w) { w.txt_output_folder->setText("/b"); }},
        {"printer", [](SettingsWidget& w) { w.cmb_printers->setCurrentIndex(1); }},
        {"scaling", [](SettingsWidget& w) { w.cmb_scaling->setCurrentIndex(2); }},
        {"orientation", [](SettingsWidget& w) { w.cmb_orientation->setCurrentIndex(1); }},
        {"margin", [](SettingsWidget& w) { w.spin_margin->setValue(5); }},
        {"pdf quality", [](SettingsWidget& w) { w.cmb_pdf_quality->setCurrentIndex(1); }},
        {"threshold box", [](SettingsWidget& w) { w.chk_enable_threshold->click(); }},
        {"threshold spin", [](SettingsWidget& w) { w.spin_thresh->setValue(10); }},
        {"threshold slider", [](SettingsWidget& w) { w.slider_thresh->setValue(11); }},
        {"sharpen", [](SettingsWidget& w) { w.chk_sharpen->click(); }},
        {"auto mode", [](SettingsWidget& w) { w.rad_mode_auto->click(); }},
        {"delete after print", [](SettingsWidget& w) { w.chk_delete_after_print->click(); }},
        {"autostart", [](SettingsWidget& w) { w.chk_autostart->click(); }},
        {"default template", [](SettingsWidget& w) { w.cmb_active_template->setCurrentIndex(1); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new form per row, since a mark once set would hide a control that is not tracked.
        // Nothing is saved, so the next form starts clean.
        auto w = make_widget();
        ASSERT_FALSE(w->has_unsaved_changes);
        row.change(*w);
        EXPECT_TRUE(w->has_unsaved_changes);
    }

    // The manual option is tracked too (from a file in automatic mode).
    write_file_bytes(settings_path, "{\"mode\": \"auto\"}");
    // Manual is checked by default and clicking it then would change nothing, so this form starts
    // in automatic mode.
    auto w = make_widget();
    w->rad_mode_manual->click();
    EXPECT_TRUE(w->has_unsaved_changes);

    // Changing a value back does not make the form clean.
    auto w2 = make_widget();
    w2->spin_margin->setValue(3);
    w2->spin_margin->setValue(0);
    // The mark records that an edit took place and does not compare values: going from 0 to 3 and
    // back to 0 leaves it set.
    EXPECT_TRUE(w2->has_unsaved_changes);
}

TEST_F(SettingsWidgetTest, BlockedSignalsDoNotMarkTheForm)
{
    auto w = make_widget();
    // Blocking is what lets code fill in the controls without the form taking it for an edit.
    w->block_all_signals(true);
    // These changes, one for each kind of tracked control used here, would set the mark if signals
    // were running.
    w->txt_watch_folder->setText("/x");
    w->cmb_scaling->setCurrentIndex(1);
    w->spin_thresh->setValue(12);
    w->chk_autostart->setChecked(true);
    w->rad_mode_auto->setChecked(true);
    w->block_all_signals(false);
    EXPECT_FALSE(w->has_unsaved_changes);
    // Proves that the signals were really switched back on; otherwise later edits would be lost
    // without a question.
    w->chk_sharpen->click();
    EXPECT_TRUE(w->has_unsaved_changes);
}

TEST_F(SettingsWidgetTest, SavedFileIsByteExactWithEveryKeyInOrder)
{
    write_file_bytes(templates_path, "{\"Kargo A\": {}, \"Trendyol Ürün\": {}}");
    // A key the program does not know is dropped by the next save.
    write_file_bytes(settings_path, "{\"eski_anahtar\": 1, \"sharpen\": true}");
    auto w = make_widget();
    // Outer blanks and the tab are trimmed, while the space inside "Gelen PDF" stays.
    w->txt_watch_folder->setText(u("  C:\\Kullanıcılar\\Şule\\Gelen PDF\t "));
    // Backslashes and quotes both need escaping in JSON, and here they stand next to each other,
    // the harder case.
    w->txt_output_folder->setText(u(" D:\\Çıktı\\\"özel\" "));
    w->cmb_printers->setCurrentIndex(2);
    w->cmb_scaling->setCurrentIndex(1);
    w->cmb_orientation->setCurrentIndex(2);
    w->spin_margin->setValue(7);
    w->cmb_pdf_quality->setCurrentIndex(1);
    w->chk_enable_threshold->setChecked(false);
    // The spin box is disabled by now, but that stops only the operator; code can still set it.
    // The 0 differs from the default 180, so it shows that the number is saved while the threshold
    // is off.
    w->spin_thresh->setValue(0);
    w->chk_sharpen->setChecked(false);
    w->rad_mode_auto->setChecked(true);
    w->chk_delete_after_print->setChecked(true);
    w->chk_autostart->setChecked(true);
    w->cmb_active_template->setCurrentIndex(2);
    // Both folders are filled in, but a printer is selected, so no folder warning opens that would
    // need an answer.
    ASSERT_TRUE(w->save_settings());
    EXPECT_FALSE(w->has_unsaved_changes);

    // Fixes the layout byte for byte: four-space indent, Turkish letters kept as UTF-8, no line
    // break at the end. One backslash in a path is two in the file and therefore four in this
    // literal.
    const std::string expected =
        "{\n"
        "    \"watch_folder\": \"C:\\\\Kullanıcılar\\\\Şule\\\\Gelen PDF\",\n"
        "    \"output_folder\": \"D:\\\\Çıktı\\\\\\\"özel\\\"\",\n"
        "    \"selected_printer\": \"Etiket Yazıcısı\",\n"
        "    \"print_scaling\": \"fill\",\n"
        "    \"print_orientation\": \"landscape\",\n"
        "    \"margin_mm\": 7,\n"
        "    \"pdf_quality\": \"compressed\",\n"
        "    \"enable_threshold\": false,\n"
        "    \"threshold_val\": 0,\n"
        "    \"sharpen\": false,\n"
        "    \"mode\": \"auto\",\n"
        "    \"delete_after_print\": true,\n"
        "    \"autostart\": true,\n"
        "    \"active_template\": \"Trendyol Ürün\"\n"
        "}";
    EXPECT_EQ(test::read_text_file(settings_path), expected);
    // Saving also updates the form's own record, which must produce the same text as the file.
    EXPECT_EQ(saved(), settings_to_json_text(w->settings));
    // Reading the file must give back an equal record, so writing and reading have to change
    // together.
    EXPECT_EQ(read_settings_file(settings_path).record, w->settings);

    // A second form reads back exactly what was saved.
    auto w2 = make_widget();
    // The trimmed path comes back with single backslashes, so the escaping is undone exactly once.
    EXPECT_EQ(w2->txt_watch_folder->text(), u("C:\\Kullanıcılar\\Şule\\Gelen PDF"));
    EXPECT_EQ(w2->cmb_printers->currentData().toString(), u("Etiket Yazıcısı"));
    EXPECT_EQ(w2->cmb_active_template->currentText(), u("Trendyol Ürün"));
    EXPECT_TRUE(w2->chk_autostart->isChecked());
    // The saved switched-off threshold disables the spin box in the new form as well.
    EXPECT_FALSE(w2->spin_thresh->isEnabled());
}

TEST_F(SettingsWidgetTest, AutostartIsAppliedOnEverySaveBeforeTheFileIsWritten)
{
    auto w = make_widget();
    std::vector<std::pair<bool, std::string>> calls;  // box value, file text at the time
    // Replaces the fixture's hook with one that also reads the file during the call, which is how
    // the order of the two steps becomes visible.
    w->autostart_hook = [&](bool enable) { calls.emplace_back(enable, saved()); };

    // Saves four times with the box off, off, on and off; the checks below go through the calls in
    // that order.
    ASSERT_TRUE(w->save_settings());  // untouched box: still applied
    ASSERT_TRUE(w->save_settings());
    w->chk_autostart->setChecked(true);
    ASSERT_TRUE(w->save_settings());
    w->chk_autostart->setChecked(false);
    ASSERT_TRUE(w->save_settings());

    // Must hold before the entries are read by index.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_FALSE(calls[0].first);
    EXPECT_EQ(calls[0].second, "");  // no file yet
    EXPECT_FALSE(calls[1].first);
    EXPECT_TRUE(calls[2].first);
    // Taken after the last save, which stored the box as unchecked.
    EXPECT_EQ(read_settings_file(settings_path).record.autostart, false);
    EXPECT_NE(calls[2].second.find("\"autostart\": false"), std::string::npos);  // old file still there
    EXPECT_FALSE(calls[3].first);
    // At the last call the box was already off while the file still held true from the save
    // before.
    EXPECT_NE(calls[3].second.find("\"autostart\": true"), std::string::npos);
}

TEST_F(SettingsWidgetTest, AutostartOffWindowsOnlyGoesIntoTheFile)
{
    if (SettingsWidget::IS_WINDOWS)
        GTEST_SKIP() << "Windows has its own test program";
    auto w = make_widget();
    // Removes the recording hook set by make_widget, so the save takes the path it takes in the
    // program.
    w->autostart_hook = nullptr;  // the real platform layer
    w->chk_autostart->setChecked(true);
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(w->save_settings());
    // Having nothing to register here is not an error, so the platform layer must not report one.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // The choice is stored even where it has no effect on the system.
    EXPECT_TRUE(read_settings_file(settings_path).record.autostart);
}

TEST_F(SettingsWidgetTest, StartCommandNamesTheRunningProgram)
{
    // Asked separately for the program to run and for the path handed to it; the command below is
    // built from the pair.
    const QString exe = SettingsWidget::autostart_exe_path();
    const QString launch = SettingsWidget::autostart_launch_path();
    // A start at login has no useful working directory, so a relative path could not be relied on.
    EXPECT_TRUE(QFileInfo(exe).isAbsolute());
    EXPECT_TRUE(QFileInfo(launch).isAbsolute());
    // Started through its own executable, both paths name the same file.
    EXPECT_EQ(QFileInfo(launch).canonicalFilePath(), QFileInfo(exe).canonicalFilePath());
    // The two paths are quoted one by one, so a blank in a folder name does not split the command.
    EXPECT_EQ(build_autostart_command(exe.toStdString(), launch.toStdString()),
              "\"" + exe.toStdString() + "\" \"" + launch.toStdString() + "\"");
}

TEST_F(SettingsWidgetTest, EmptyPathsUseTheDataFolder)
{
    // Built directly, since make_widget would pass the fixture's paths. The braces matter: with
    // parentheses this line would declare a function.
    SettingsWidget w{QString(), QString()};
    const QString data = QString::fromStdString(get_app_data_dir());
    // The shown path uses the platform's separators, so the expected one is converted in the same
    // way.
    EXPECT_EQ(w.settings_file, QDir::toNativeSeparators(QDir(data).filePath("settings.json")));
    EXPECT_EQ(w.templates_file, QDir::toNativeSeparators(QDir(data).filePath("templates.json")));
}

}  // namespace
}  // namespace velmaris::test
