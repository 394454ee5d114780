/*
 * Edits the rule that ties a template to PDFs by page size, by a text on the page, or by both. The
 * fields themselves hold the rule: set_rule fills them and rule() reads them back, so no second
 * copy has to be kept in step. Each edit runs refresh_state, which explains the rule's condition
 * in one coloured line, and then emits changed. m_quiet holds that signal back while code fills
 * the fields. A sample page, when set, supplies the word list, the size to copy and a page to test
 * the rule against.
 */
#include "match_rule_box.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core_store/template_match.h"
#include "ui_common/qt_text.h"

namespace velmaris {

namespace {

// 0 stands for "no value": a page is never 0 points.
QDoubleSpinBox* size_field(QWidget* parent)
{
    // The minimum doubles as the empty state: at 0.0 the box shows the dash, and value_of turns it
    // into no value.
    auto* spin = new QDoubleSpinBox(parent);
    spin->setRange(0.0, 14400.0);
    spin->setDecimals(1);
    spin->setSingleStep(1.0);
    spin->setSuffix(QStringLiteral(" pt"));
    spin->setSpecialValueText(QStringLiteral("—"));
    spin->setValue(0.0);
    return spin;
}

std::optional<double> value_of(const QDoubleSpinBox* spin)
{
    return spin->value() > 0.0 ? std::optional<double>(spin->value()) : std::nullopt;
}

// One decimal, as in the size fields, so 595.276 reads 595.3.
QString points_text(double pt) { return QString::number(pt, 'f', 1); }

}  // namespace

MatchRuleBox::MatchRuleBox(QWidget* parent) : QGroupBox(QStringLiteral("Eşleştirme Kuralı"), parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    auto* hint = new QLabel(QStringLiteral("Bu kurala uyan PDF'ler varsayılan şablon yerine bu şablonla işlenir."), this);
    hint->setObjectName(QStringLiteral("hintLabel"));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    // Captions above their fields and the buttons one under the other, as in the rest of the
    // panel: the panel keeps its width on a small screen at 150 %.
    auto* form = new QFormLayout();
    form->setContentsMargins(0, 0, 0, 0);
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    auto* size_row = new QHBoxLayout();
    spin_match_width = size_field(this);
    spin_match_height = size_field(this);
    size_row->addWidget(spin_match_width);
    size_row->addWidget(new QLabel(QStringLiteral("×"), this));
    size_row->addWidget(spin_match_height);
    form->addRow(QStringLiteral("Sayfa boyutu:"), size_row);
    cmb_match_text = new QComboBox(this);
    cmb_match_text->setEditable(true);
    // NoInsert keeps Enter from adding typed text to the list, which holds words of the sample
    // page only.
    cmb_match_text->setInsertPolicy(QComboBox::NoInsert);
    // Typed text stays as typed, not completed into a listed word of another case.
    cmb_match_text->setCompleter(nullptr);
    cmb_match_text->lineEdit()->setPlaceholderText(QStringLiteral("Sayfadaki bir yazı (isteğe bağlı)"));
    form->addRow(QStringLiteral("Metin:"), cmb_match_text);
    layout->addLayout(form);

    auto* buttons = new QVBoxLayout();
    btn_match_from_pdf = new QPushButton(QStringLiteral("Bu PDF'ye göre eşleştir"), this);
    btn_match_from_pdf->setToolTip(QStringLiteral("Örnek PDF'nin sayfa boyutunu alır; metni sayfadaki kelimelerden seçin."));
    btn_match_clear = new QPushButton(QStringLiteral("Kuralı Temizle"), this);
    buttons->addWidget(btn_match_from_pdf);
    buttons->addWidget(btn_match_clear);
    layout->addLayout(buttons);
    lbl_match_state = new QLabel(this);
    lbl_match_state->setWordWrap(true);
    lbl_match_state->setTextFormat(Qt::PlainText);
    layout->addWidget(lbl_match_state);

    // The state line is refreshed even while quiet; only the signal is held back, so loading a
    // rule does not look like an edit by the operator.
    const auto edited = [this] {
        refresh_state();
        if (!m_quiet)
            emit changed();
    };
    connect(spin_match_width, &QDoubleSpinBox::valueChanged, this, edited);
    connect(spin_match_height, &QDoubleSpinBox::valueChanged, this, edited);
    connect(cmb_match_text, &QComboBox::editTextChanged, this, edited);
    connect(btn_match_from_pdf, &QPushButton::clicked, this, &MatchRuleBox::fill_from_sample);
    // Not quiet on purpose of the signal: each field that really changes emits changed, so
    // clearing counts as an edit, while clearing an empty rule emits nothing.
    connect(btn_match_clear, &QPushButton::clicked, this, [this] {
        spin_match_width->setValue(0.0);
        spin_match_height->setValue(0.0);
        cmb_match_text->setEditText(QString());
    });
    // Comes last because it ends in refresh_state, which needs all fields and the state label to
    // exist. It also starts the sample button disabled.
    set_sample(std::nullopt);
}

// Shows a stored rule without emitting changed. The problems are stored before the fields are
// filled, since each field change already refreshes the state line; the last refresh then sees the
// complete rule.
void MatchRuleBox::set_rule(const std::optional<TemplateMatch>& match, const std::vector<std::string>& problems)
{
    m_quiet = true;
    m_problems = problems;
    spin_match_width->setValue(match && match->page_width_pt ? *match->page_width_pt : 0.0);
    spin_match_height->setValue(match && match->page_height_pt ? *match->page_height_pt : 0.0);
    cmb_match_text->setEditText(match && match->text ? to_qstring(*match->text) : QString());
    m_quiet = false;
    refresh_state();
}

// Outer spaces are trimmed, so a text of spaces alone counts as none. With all three parts missing
// there is no rule at all, rather than an empty one. A lone width or height is still returned;
// incomplete_reason is what reports it.
std::optional<TemplateMatch> MatchRuleBox::rule() const
{
    TemplateMatch match;
    match.page_width_pt = value_of(spin_match_width);
    match.page_height_pt = value_of(spin_match_height);
    const QString text = cmb_match_text->currentText().trimmed();
    if (!text.isEmpty())
        match.text = to_utf8(text);
    if (!match.page_width_pt && !match.page_height_pt && !match.text)
        return std::nullopt;
    return match;
}

QString MatchRuleBox::incomplete_reason() const
{
    // Both sizes or neither is fine; a width of 100.0 with the height at 0.0 differs and gives the
    // message.
    if (value_of(spin_match_width).has_value() != value_of(spin_match_height).has_value())
        return QStringLiteral("Eşleştirme kuralında sayfa boyutu için genişlik ve yüksekliğin ikisi de girilmeli.");
    return QString();
}

void MatchRuleBox::set_sample(const std::optional<PageFacts>& page)
{
    m_sample = page;
    btn_match_from_pdf->setEnabled(page.has_value());
    {
        // Clearing the list and adding the first word both change the edit text, which would emit
        // changed though the operator did nothing. The text is therefore saved, restored and
        // hidden from listeners until the block ends.
        const QSignalBlocker blocker(cmb_match_text);
        const QString kept = cmb_match_text->currentText();
        cmb_match_text->clear();
        if (page)
            for (const std::string& word : distinct_words(page->text))
                cmb_match_text->addItem(to_qstring(word));
        cmb_match_text->setEditText(kept);
    }
    // The blocked signals did not refresh the state line, and its verdict depends on the new
    // sample.
    refresh_state();
}

void MatchRuleBox::fill_from_sample()
{
    if (!m_sample)
        return;
    // Setting two fields would emit changed twice, the first time with a new width beside the old
    // height. Held back here, the signal goes out once below, with both sizes in place.
    m_quiet = true;
    spin_match_width->setValue(m_sample->width_pt);
    spin_match_height->setValue(m_sample->height_pt);
    m_quiet = false;
    refresh_state();
    emit changed();
    // The text is the operator's choice among the page's words.
    cmb_match_text->setFocus();
    // An empty list has nothing to choose from, and a popup needs a visible box to open at.
    if (cmb_match_text->count() > 0 && cmb_match_text->isVisible())
        cmb_match_text->showPopup();
}

void MatchRuleBox::refresh_state()
{
    QString text;
    QString colour = QStringLiteral("#5f6b7a");
    const std::optional<TemplateMatch> match = rule();
    // The order of the cases matters: a stored rule that could not be read comes first, then a
    // half-entered size, and only a usable rule is tested on the sample. Problems are shown only
    // while the fields hold a rule, so clearing them leads to the "no rule" line.
    if (!m_problems.empty() && match) {
        text = QStringLiteral("Kayıtlı kural okunamadı, kaydedilene kadar kullanılmaz: ") + to_qstring(m_problems.front());
        colour = QStringLiteral("#c62828");
    } else if (const QString reason = incomplete_reason(); !reason.isEmpty()) {
        text = reason;
        colour = QStringLiteral("#c62828");
    } else if (!match) {
        text = QStringLiteral("Kural yok: bu şablon yalnızca varsayılan şablon seçiliyse kullanılır.");
    } else if (m_sample) {
        // A throwaway record carries the rule because matches_page takes a whole template; the
        // fields' current, unsaved values are what is tested.
        TemplateRecord probe;
        probe.match = match;
        const bool fits = matches_page(probe, *m_sample);
        text = fits ? QStringLiteral("✔ Örnek PDF bu kurala uyuyor.") : QStringLiteral("✘ Örnek PDF bu kurala uymuyor.");
        colour = fits ? QStringLiteral("#2e7d32") : QStringLiteral("#c62828");
        if (m_sample->text.empty() && match->text)
            text += QStringLiteral(" (Örnek sayfada okunabilir yazı yok: yalnızca sayfa boyutu denetlenir.)");
    } else {
        // Without a sample there is nothing to test, so the size is just repeated: 283.5 and 425.2
        // give "Sayfa 283.5 × 425.2 pt", with a dash for a size not set.
        text = QStringLiteral("Sayfa %1 × %2 pt")
                   .arg(match->page_width_pt ? points_text(*match->page_width_pt) : QStringLiteral("—"),
                        match->page_height_pt ? points_text(*match->page_height_pt) : QStringLiteral("—"));
    }
    lbl_match_state->setText(text);
    lbl_match_state->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
}

}  // namespace velmaris
