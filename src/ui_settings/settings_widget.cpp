/*
 * Builds the settings form, fills it from the settings file and writes it back on save. The
 * settings member holds the last record loaded or collected for saving, and it supplies the wanted
 * printer and template when those two lists are first filled. Changes to the output target, the
 * output folder or the template lead to update_required_marks, which shows what is still needed
 * but does not block a save. save_settings collects the controls into a new record, applies the
 * autostart choice and then writes the file; the unsaved flag is cleared only when that write
 * succeeds.
 */
#include "settings_widget.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>
#include <cstdio>

#include "autostart.h"
#include "core_logger/logger.h"
#include "core_store/data_files.h"
#include "core_store/path_rules.h"
#include "ui_common/message_boxes.h"
#include "ui_common/qt_text.h"
#include "core_printer/printer_manager.h"

namespace velmaris {

// Set once at program start, so it is true exactly where the platform has an autostart mechanism.
const bool SettingsWidget::IS_WINDOWS = autostart_is_supported();

namespace {


// A width of 0 leaves the label at its natural size. Otherwise the width is a minimum: a caption
// that needs 148 pixels and is given 120 gets 148, so its text is not cut off.
QLabel* fixed_label(const char* text, int width, QWidget* parent)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    if (width > 0)
        label->setFixedWidth(std::max(width, label->sizeHint().width()));
    return label;
}

// The captions in front of a group's fields share one width, so that a caption too long
// for the usual width moves all the fields of its group, never only its own.
void line_up(std::initializer_list<QLabel*> captions)
{
    // The widths are read before any layout has run. That works because fixed_label has already
    // fixed them: captions of 120 and 148 both end at 148. A label made with width 0 would report
    // the default size of a new widget instead.
    int width = 0;
    for (QLabel* c : captions)
        width = std::max(width, c->width());
    for (QLabel* c : captions)
        c->setFixedWidth(width);
}

// The returned layout belongs to the group box and the box to its parent widget, so a caller adds
// rows to it and deletes nothing.
QVBoxLayout* add_group(QVBoxLayout* outer, const char* title, QWidget* parent)
{
    // "&" would be taken as a shortcut marker and vanish from the caption.
    auto* group = new QGroupBox(QString::fromUtf8(title).replace(QLatin1Char('&'), QStringLiteral("&&")), parent);
    auto* layout = new QVBoxLayout(group);
    layout->setSpacing(5);
    outer->addWidget(group);
    return layout;
}

QHBoxLayout* add_row(QVBoxLayout* group)
{
    auto* row = new QHBoxLayout();
    group->addLayout(row);
    return row;
}

// A value that is not in the list selects the first item. In an empty box index 0 does not exist,
// so the box stays without a current item.
void select_data(QComboBox* combo, const std::string& value)
{
    const int index = combo->findData(to_qstring(value));
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

// An empty box has no current data, which comes out as an empty string.
std::string current_data(const QComboBox* combo) { return combo->currentData().toString().toStdString(); }

// What the operator reads for each choice.
const char* display_text(PrintScaling value)
{
    // Without a default branch the compiler can warn when a new enumerator has no text here. The
    // empty return after the switch covers a value outside the enumeration.
    switch (value) {
    case PrintScaling::Fit:
        return "Sığdır (Fit to Page - En/Boy Oranını Koru)";
    case PrintScaling::Fill:
        return "Doldur / Kapla (Fill Page)";
    case PrintScaling::Actual:
        return "Orijinal Boyut (Actual Size 1:1)";
    }
    return "";
}

const char* display_text(PrintOrientation value)
{
    switch (value) {
    case PrintOrientation::Auto:
        return "Otomatik (Görsele Göre En Uygun)";
    case PrintOrientation::Portrait:
        return "Dikey (Portrait)";
    case PrintOrientation::Landscape:
        return "Yatay (Landscape)";
    case PrintOrientation::AsPrinter:
        break;  // not offered: only a stored text the program does not know gives it
    }
    return "";
}

const char* display_text(PdfQuality value)
{
    switch (value) {
    case PdfQuality::Lossless:
        return "Yüksek Kalite (PNG - Kayıpsız)";
    case PdfQuality::Compressed:
        return "Sıkıştırılmış (JPEG %85)";
    }
    return "";
}

// One item a value of the choice's table, holding its stored text; the first is taken for
// a stored text the table lacks.
template <class Choice>
void add_choices(QComboBox* combo)
{
    // The shown text and the stored text are kept apart: the wording from display_text can change
    // freely, while the item data is what select_choice looks for and current_choice reads back.
    for (const auto& entry : ChoiceTable<Choice>::entries)
        combo->addItem(to_qstring(display_text(entry.value)), to_qstring(std::string(entry.text)));
}

template <class Choice>
void select_choice(QComboBox* combo, const StoredChoice<Choice>& choice)
{
    // A value that has no item in the box falls back to the first entry in select_data, and the
    // next save then stores that entry.
    select_data(combo, std::string(choice_text(choice.value())));
}

template <class Choice>
Choice current_choice(const QComboBox* combo)
{
    return choice_from_text<Choice>(current_data(combo));
}

int clamped(std::int64_t value, int low, int high)
{
    // Clamps in 64 bits and narrows afterwards. With a range of 0 to 20, a stored 4294967301
    // becomes 20; narrowed first, it would wrap to 5 and look valid.
    return static_cast<int>(std::clamp<std::int64_t>(value, low, high));
}

}  // namespace

SettingsWidget::SettingsWidget(const QString& settings_file_, const QString& templates_file_, QWidget* parent)
    : QWidget(parent)
{
    // An empty argument stands for the program's own data file.
    settings_file = settings_file_.isEmpty() ? to_qstring(settings_file_path()) : settings_file_;
    templates_file = templates_file_.isEmpty() ? to_qstring(templates_file_path()) : templates_file_;

    // load_settings needs the controls from init_ui, and the two refreshes need the record it
    // loads, because they take the stored printer and template from it.
    init_ui();
    load_settings();
    refresh_printers();
    refresh_templates();
    // Last, so that nothing done while loading counts as an operator change.
    connect_change_signals();
}

void SettingsWidget::init_ui()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);

    // Above the groups, so that it is in sight however far the form is scrolled.
    lbl_required = new QLabel(this);
    lbl_required->setTextFormat(Qt::PlainText);
    lbl_required->setWordWrap(true);
    lbl_required->setStyleSheet(QStringLiteral("color: #c62828; font-weight: 600;"));
    lbl_required->hide();
    layout->addWidget(lbl_required);
    // set_missing switches these rules on through the "missing" property. They name line edits and
    // combo boxes only, so a required field of another kind needs its own selector here to be
    // seen.
    setStyleSheet(QStringLiteral("QLineEdit[missing=\"true\"], QComboBox[missing=\"true\"] {"
                                 " border: 1px solid #d13438; background-color: #fff5f5; }"));

    // Output target.
    QVBoxLayout* g1 = add_group(layout, "Yazıcı ve Çıktı Hedefi Seçimi", this);
    QHBoxLayout* r = add_row(g1);
    r->addWidget(fixed_label("Hedef Yazıcı:", 0, this));
    cmb_printers = new QComboBox(this);
    r->addWidget(cmb_printers, 1);
    btn_refresh_prn = new QPushButton(QStringLiteral("Yenile"), this);
    r->addWidget(btn_refresh_prn);
    auto* hint = new QLabel(
        to_qstring("💡 'Sanal PDF Klasörü' seçilirse etiketler çıktı klasörüne yeni bir .pdf olarak kaydedilir."), this);
    hint->setObjectName(QStringLiteral("hintLabel"));
    g1->addWidget(hint);

    // Folders.
    QVBoxLayout* g2 = add_group(layout, "Klasör Ayarları", this);
    r = add_row(g2);
    QLabel* watch_caption = fixed_label("İzlenecek Klasör:", 120, this);
    r->addWidget(watch_caption);
    txt_watch_folder = new QLineEdit(this);
    r->addWidget(txt_watch_folder);
    btn_browse_watch = new QPushButton(to_qstring("Gözat..."), this);
    r->addWidget(btn_browse_watch);
    r = add_row(g2);
    QLabel* output_caption = fixed_label("Sanal PDF Çıktı Klasörü:", 120, this);
    // Called once all captions of the group exist. One left out would keep its own width, and its
    // field would stand out of line.
    line_up({watch_caption, output_caption});
    r->addWidget(output_caption);
    txt_output_folder = new QLineEdit(this);
    r->addWidget(txt_output_folder);
    btn_browse_out = new QPushButton(to_qstring("Gözat..."), this);
    r->addWidget(btn_browse_out);

    // Printing.
    QVBoxLayout* g3 = add_group(layout, "Gelişmiş Yazdırma ve Sayfa Ayarları", this);
    r = add_row(g3);
    QLabel* scaling_caption = fixed_label("Ölçekleme Modu:", 120, this);
    r->addWidget(scaling_caption);
    cmb_scaling = new QComboBox(this);
    add_choices<PrintScaling>(cmb_scaling);
    r->addWidget(cmb_scaling, 1);
    r = add_row(g3);
    QLabel* orientation_caption = fixed_label("Sayfa Yönlendirmesi:", 120, this);
    r->addWidget(orientation_caption);
    cmb_orientation = new QComboBox(this);
    add_choices<PrintOrientation>(cmb_orientation);
    r->addWidget(cmb_orientation, 1);
    r = add_row(g3);
    QLabel* margin_caption = fixed_label("Kenar Boşluğu (mm):", 120, this);
    line_up({scaling_caption, orientation_caption, margin_caption});
    r->addWidget(margin_caption);
    spin_margin = new QSpinBox(this);
    // The same range as the clamp in load_settings; the two must change together. A stored margin
    // of 35 is shown as 20 and written as 20 on the next save.
    spin_margin->setRange(0, 20);
    spin_margin->setValue(0);
    r->addWidget(spin_margin);
    r->addSpacing(10);
    r->addWidget(fixed_label("PDF Kalitesi:", 0, this));
    cmb_pdf_quality = new QComboBox(this);
    add_choices<PdfQuality>(cmb_pdf_quality);
    r->addWidget(cmb_pdf_quality, 1);

    // Imaging and template.
    QVBoxLayout* g4 = add_group(layout, "Görüntü İşleme & Şablon Ayarları", this);
    r = add_row(g4);
    r->addWidget(fixed_label("Varsayılan Şablon:", 120, this));
    cmb_active_template = new QComboBox(this);
    r->addWidget(cmb_active_template, 1);
    chk_enable_threshold = new QCheckBox(to_qstring("Siyah-Beyaz Eşikleme (Threshold Binarization) Kullan"), this);
    g4->addWidget(chk_enable_threshold);
    r = add_row(g4);
    r->addWidget(fixed_label("Threshold Eşiği (0-255):", 150, this));
    slider_thresh = new QSlider(Qt::Horizontal, this);
    slider_thresh->setRange(0, 255);
    slider_thresh->setValue(180);
    r->addWidget(slider_thresh);
    spin_thresh = new QSpinBox(this);
    spin_thresh->setRange(0, 255);
    spin_thresh->setValue(180);
    r->addWidget(spin_thresh);
    chk_sharpen = new QCheckBox(to_qstring("Dijital Netleştirme (Metin ve QR kodları daha keskin ve siyah yap)"), this);
    g4->addWidget(chk_sharpen);

    // Automation.
    QVBoxLayout* g5 = add_group(layout, "Otomasyon & Sistem Başlangıç Ayarları", this);
    // Exclusive, so checking one mode unchecks the other. save_settings relies on this and reads
    // only rad_mode_auto.
    mode_button_group = new QButtonGroup(this);
    mode_button_group->setExclusive(true);
    rad_mode_manual = new QRadioButton(to_qstring("Manuel Mod (Dosyaları kuyruğa ekle, 'Yazdır' onayını bekle)"), this);
    rad_mode_auto = new QRadioButton(to_qstring("Otomatik Mod (Klasöre düşen veya eklenen PDF'i anında kırp ve yazdır)"), this);
    mode_button_group->addButton(rad_mode_manual, 1);
    mode_button_group->addButton(rad_mode_auto, 2);
    g5->addWidget(rad_mode_manual);
    g5->addWidget(rad_mode_auto);
    chk_delete_after_print = new QCheckBox(to_qstring("Yazdırıldıktan sonra orijinal PDF dosyasını otomatik sil"), this);
    g5->addWidget(chk_delete_after_print);
    chk_autostart = new QCheckBox(to_qstring("Windows açılışında otomatik başlat"), this);
    g5->addWidget(chk_autostart);

    layout->addStretch();

    // These links keep the form consistent, apart from those in connect_change_signals, which only
    // record that something changed. Code that blocks a control's signals silences both kinds and
    // must call the handler itself, as refresh_printers does with on_printer_changed.
    connect(cmb_printers, &QComboBox::currentIndexChanged, this, [this] { on_printer_changed(); });
    connect(btn_refresh_prn, &QPushButton::clicked, this, [this] { refresh_printers(); });
    connect(btn_browse_watch, &QPushButton::clicked, this, [this] { browse_folder(txt_watch_folder); });
    connect(btn_browse_out, &QPushButton::clicked, this, [this] { browse_folder(txt_output_folder); });
    connect(chk_enable_threshold, &QCheckBox::toggled, this, &SettingsWidget::on_threshold_toggled);
    connect(txt_output_folder, &QLineEdit::textChanged, this, [this] { update_required_marks(); });
    connect(cmb_active_template, &QComboBox::currentIndexChanged, this, [this] { update_required_marks(); });
    // Setting a value a control already has emits nothing, so the link does not loop.
    connect(slider_thresh, &QSlider::valueChanged, spin_thresh, &QSpinBox::setValue);
    connect(spin_thresh, &QSpinBox::valueChanged, slider_thresh, &QSlider::setValue);
}

// slider_thresh is left out because it moves spin_thresh, which is in the list and reports the
// change. The control of a new setting has to be added here; otherwise its edits do not raise the
// unsaved flag, and its signals stay live while load_settings fills the form.
QList<QObject*> SettingsWidget::tracked_controls() const
{
    return {txt_watch_folder, txt_output_folder, cmb_printers,       cmb_scaling,
            cmb_orientation,  spin_margin,       cmb_pdf_quality,    chk_enable_threshold,
            spin_thresh,      chk_sharpen,       rad_mode_manual,    rad_mode_auto,
            chk_delete_after_print, chk_autostart, cmb_active_template};
}

void SettingsWidget::connect_change_signals()
{
    const auto mark = [this] { mark_unsaved(); };
    // QAbstractButton covers the check boxes and the radio buttons. A control of a kind not tested
    // here is passed over silently, so a new kind needs its own branch.
    for (QObject* control : tracked_controls()) {
        if (auto* line = qobject_cast<QLineEdit*>(control))
            connect(line, &QLineEdit::textChanged, this, mark);
        else if (auto* combo = qobject_cast<QComboBox*>(control))
            connect(combo, &QComboBox::currentIndexChanged, this, mark);
        else if (auto* spin = qobject_cast<QSpinBox*>(control))
            connect(spin, &QSpinBox::valueChanged, this, mark);
        else if (auto* button = qobject_cast<QAbstractButton*>(control))
            connect(button, &QAbstractButton::toggled, this, mark);
    }
}

// Blocking does not nest: the call with false turns the signals on again whatever their state was
// before. Calls therefore come in pairs, and a function that does its own blocking must not be
// called between them.
void SettingsWidget::block_all_signals(bool block)
{
    for (QObject* control : tracked_controls())
        control->blockSignals(block);
}

void SettingsWidget::load_settings()
{
    const SettingsReadResult read = read_settings_file(settings_file.toStdString());
    if (read.status == ReadStatus::Ok) {
        settings = read.record;
    } else {
        // Only an unreadable file is reported. Any other status that is not Ok, such as a file
        // that does not exist yet, gives the default record without a message.
        if (read.status == ReadStatus::Unreadable) {
            std::printf("Ayarlar okunamadı: %s\n", read.error.c_str());
            // Output to a pipe or file is buffered, so without the flush the message could appear
            // much later.
            std::fflush(stdout);
        }
        settings = SettingsRecord{};
    }

    // Keeps the filling from counting as an operator change when this runs after
    // connect_change_signals. The handlers the signals would have started are called by hand
    // below: on_threshold_toggled and update_required_marks.
    block_all_signals(true);
    txt_watch_folder->setText(to_qstring(settings.watch_folder));
    txt_output_folder->setText(to_qstring(settings.output_folder));
    select_choice(cmb_scaling, settings.print_scaling);
    select_choice(cmb_orientation, settings.print_orientation);
    select_choice(cmb_pdf_quality, settings.pdf_quality);
    spin_margin->setValue(clamped(settings.margin_mm, 0, 20));
    chk_enable_threshold->setChecked(settings.enable_threshold);
    on_threshold_toggled(settings.enable_threshold);  // its signal is blocked
    // The slider is not a tracked control, so its signal still reaches the spin box here. The
    // other direction is blocked: setting the spin box alone would leave the slider at its old
    // position.
    slider_thresh->setValue(clamped(settings.threshold_val, 0, 255));
    spin_thresh->setValue(clamped(settings.threshold_val, 0, 255));
    chk_sharpen->setChecked(settings.sharpen);
    if (settings.mode == WorkMode::Automatic)
        rad_mode_auto->setChecked(true);
    else
        rad_mode_manual->setChecked(true);
    chk_delete_after_print->setChecked(settings.delete_after_print);
    // The stored setting, not whether the registry value exists.
    chk_autostart->setChecked(settings.autostart);
    block_all_signals(false);
    // The printer and the template are not selected here. Their boxes get their items in
    // refresh_printers and refresh_templates, which make the selection too.
    has_unsaved_changes = false;
    update_required_marks();
}

void SettingsWidget::refresh_printers()
{
    const std::vector<PrinterEntry> printers = PrinterManager::get_installed_printers();
    const QVariant remembered = cmb_printers->currentData();

    cmb_printers->blockSignals(true);
    cmb_printers->clear();
    for (const PrinterEntry& entry : printers)
        cmb_printers->addItem(to_qstring(entry.display_name), to_qstring(entry.printer_id));
    // On the first run the box is empty, so its data is invalid and the stored printer is wanted.
    // Later the current choice wins, so pressing the refresh button keeps a printer that was
    // picked but not saved yet.
    const QString wanted = remembered.isValid() ? remembered.toString() : to_qstring(settings.selected_printer);
    const int index = cmb_printers->findData(wanted);
    // A printer that is no longer installed gives way to the first entry of the new list.
    cmb_printers->setCurrentIndex(index >= 0 ? index : 0);
    cmb_printers->blockSignals(false);
    on_printer_changed();
}

void SettingsWidget::on_printer_changed()
{
    // Only the virtual PDF target uses this folder. The disabled field keeps its text and
    // save_settings still stores it, so the folder is there again when the operator switches back.
    txt_output_folder->setEnabled(cmb_printers->currentData().toString() == to_qstring(VIRTUAL_PDF_ID));
    update_required_marks();
}

void SettingsWidget::refresh_templates()
{
    const QString remembered = cmb_active_template->currentData().toString();

    cmb_active_template->blockSignals(true);
    cmb_active_template->clear();
    cmb_active_template->addItem(to_qstring("-- Varsayılan Şablon Seçin --"), QString());
    // Missing or unreadable: the placeholder alone, silently.
    const TemplatesReadResult read = read_templates_file(templates_file.toStdString());
    if (read.status == ReadStatus::Ok) {
        for (const std::string& name : read.table.names())
            cmb_active_template->addItem(to_qstring(name), to_qstring(name));
    }
    // The placeholder has empty data, just like an empty box, so in both cases the stored template
    // is tried. A template picked but not saved is kept.
    const QString wanted = !remembered.isEmpty() ? remembered : to_qstring(settings.active_template);
    if (!wanted.isEmpty()) {
        // A template that is gone from the file is not found, and the box stays on the
        // placeholder, which became current when it was added first. The form then marks the
        // template as missing instead of quietly taking another one.
        const int index = cmb_active_template->findData(wanted);
        if (index >= 0)
            cmb_active_template->setCurrentIndex(index);
    }
    cmb_active_template->blockSignals(false);
    update_required_marks();
}

namespace {

void set_missing(QWidget* field, bool missing, const QString& tip)
{
    // Set before the early return below, because the tip can change while the mark stays: the
    // template box has one text when there is nothing to choose and another when there is.
    field->setToolTip(missing ? tip : QString());
    // A property that was never set reads as false, so an unmarked field is left alone. Restyling
    // happens only when the mark really changes, not at each typed letter.
    if (field->property("missing").toBool() == missing)
        return;
    field->setProperty("missing", missing);
    // A dynamic property is read by the style sheet only when the widget is polished again.
    field->style()->unpolish(field);
    field->style()->polish(field);
}

}  // namespace

bool SettingsWidget::is_marked_missing(const QWidget* field) { return field->property("missing").toBool(); }

void SettingsWidget::update_required_marks()
{
    // A job without either of these fails at once ("Hata: Şablon Yok", no output folder).
    const bool writes_pdf = cmb_printers->count() == 0 || cmb_printers->currentData().toString() == to_qstring(VIRTUAL_PDF_ID);
    // An empty printer box counts as the PDF target, so the folder is asked for even before the
    // printers are listed. A folder of blanks counts as none, since save_settings would trim it to
    // nothing.
    const bool no_output = writes_pdf && txt_output_folder->text().trimmed().isEmpty();
    const bool no_template = cmb_active_template->currentData().toString().isEmpty();
    set_missing(txt_output_folder, no_output, to_qstring("Sanal PDF çıktısı için bir çıktı klasörü seçin."));
    // With only the placeholder in the box there is no template to pick, so the tip tells the
    // operator to draw one first.
    set_missing(cmb_active_template, no_template,
                cmb_active_template->count() <= 1 ? to_qstring("Önce 📐 Şablon Yöneticisi ile bir şablon çizin")
                                                  : to_qstring("İşlerde kullanılacak şablonu seçin."));
    QStringList missing;
    if (no_output)
        missing << to_qstring("Sanal PDF Çıktı Klasörü");
    if (no_template)
        missing << to_qstring("Varsayılan Şablon");
    lbl_required->setText(to_qstring("⚠ Bu çıktı için gerekli: %1").arg(missing.join(QStringLiteral(", "))));
    lbl_required->setVisible(!missing.isEmpty());
}

void SettingsWidget::on_threshold_toggled(bool checked)
{
    // Only the two controls are greyed out. The threshold keeps its value and is saved even while
    // thresholding is off.
    slider_thresh->setEnabled(checked);
    spin_thresh->setEnabled(checked);
}

void SettingsWidget::browse_folder(QLineEdit* field)
{
    // choose_folder, when set, takes the place of the system dialog. From either one an empty
    // answer means that nothing was chosen, and the field keeps its text.
    const QString chosen = choose_folder
                               ? choose_folder(this)
                               : QFileDialog::getExistingDirectory(this, to_qstring("Klasör Seç"));
    if (chosen.isEmpty())
        return;
    // Native separators, no doubled separators, no "." or ".." parts.
    field->setText(QDir::toNativeSeparators(QDir::cleanPath(chosen)));
}

void SettingsWidget::mark_unsaved() { has_unsaved_changes = true; }

bool SettingsWidget::save_settings()
{
    // Starts from defaults, not from the settings member, so a field of SettingsRecord that is not
    // filled in below would be written with its default value.
    SettingsRecord record;
    record.watch_folder = txt_watch_folder->text().trimmed().toStdString();
    record.output_folder = txt_output_folder->text().trimmed().toStdString();
    record.selected_printer = current_data(cmb_printers);
    record.print_scaling = current_choice<PrintScaling>(cmb_scaling);
    record.print_orientation = current_choice<PrintOrientation>(cmb_orientation);
    record.margin_mm = spin_margin->value();
    record.pdf_quality = current_choice<PdfQuality>(cmb_pdf_quality);
    record.enable_threshold = chk_enable_threshold->isChecked();
    record.threshold_val = spin_thresh->value();
    record.sharpen = chk_sharpen->isChecked();
    record.mode = rad_mode_auto->isChecked() ? WorkMode::Automatic : WorkMode::Manual;
    record.delete_after_print = chk_delete_after_print->isChecked();
    record.autostart = chk_autostart->isChecked();
    record.active_template = current_data(cmb_active_template);
    settings = record;

    // On every save, before the file, whether or not the box changed.
    set_windows_autostart(record.autostart);

    // Allowed (the program never takes its own outputs as input), but worth a word: the
    // folder mixes incoming files with results.
    const bool writes_pdf = writes_label_pdf(record.selected_printer);
    // An empty folder makes is_same_or_inside answer false, so the warning can appear only when
    // both folders are set.
    if (writes_pdf && is_same_or_inside(to_qstring(record.output_folder), to_qstring(record.watch_folder))) {
        show_turkish_warning(
            this, to_qstring("Uyarı"),
            to_qstring("Sanal PDF çıktı klasörü, izlenen klasörün kendisi veya içinde:\n%1\n\n"
               "Ayarlar kaydedilecek; programın yazdığı CROPPED_ dosyaları yeniden işlenmez. "
               "Yine de ayrı bir çıktı klasörü seçmeniz önerilir.")
                .arg(to_qstring(record.output_folder)));
    }

    try {
        write_settings_file(settings_file.toStdString(), record);
    } catch (const std::exception& e) {
        show_turkish_critical(this, QStringLiteral("Hata"),
                              to_qstring("Ayarlar kaydedilirken hata oluştu: %1").arg(to_qstring(e.what())));
        // The false result keeps SettingsDialog open with the values still in the form, so the
        // operator can try again.
        return false;
    }
    has_unsaved_changes = false;
    return true;
}

void SettingsWidget::set_windows_autostart(bool enable)
{
    // A hook takes over the whole task on any platform, and the registry is then left alone.
    if (autostart_hook) {
        autostart_hook(enable);
        return;
    }
    if (!IS_WINDOWS)
        return;
    // Only the program's own paths go into the start command, never anything from a file.
    const QString exe = autostart_exe_path();
    const QString launch = autostart_launch_path();
    // A failure is only printed by set_autostart, so it does not stop the settings file from being
    // written.
    set_autostart(enable, exe.toStdString(), launch.toStdString());
}

bool SettingsWidget::is_same_or_inside(const QString& folder, const QString& base)
{
    if (folder.trimmed().isEmpty() || base.trimmed().isEmpty())
        return false;
    // Links resolved where the folders exist, so two spellings of one folder compare equal.
    const auto resolved = [](const QString& path) {
        const QFileInfo info(path.trimmed());
        // canonicalFilePath gives an empty string for a path that does not exist. The absolute
        // path is used then, and cleanPath takes out its "." and ".." parts.
        const QString canonical = info.canonicalFilePath();
        return QDir::cleanPath(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
    };
    const std::string f = path_compare_key(to_utf8(resolved(folder)));
    std::string b = path_compare_key(to_utf8(resolved(base)));
    if (f == b)
        return true;
    // The closing slash limits the match to whole folder names: "/data/in" is a prefix of
    // "/data/inbox", but "/data/in/" is not. A root already ends in a slash and gets no second
    // one.
    if (b.empty() || b.back() != '/')
        b += '/';
    // Searching backwards from position 0 can match only at the start, so this tests whether f
    // begins with b.
    return f.rfind(b, 0) == 0;
}

QString SettingsWidget::autostart_exe_path()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
}

QString SettingsWidget::autostart_launch_path()
{
    const QStringList args = QCoreApplication::arguments();
    // Without a usable first argument, the path of the executable itself serves as the launch
    // path.
    if (args.isEmpty() || args.first().isEmpty())
        return autostart_exe_path();
    // The program may have been started by a relative path. It is made absolute because the
    // current folder at logon is not the one of this run.
    return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(args.first()).absoluteFilePath()));
}

}  // namespace velmaris
