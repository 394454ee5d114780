// The shared look on real widgets: focus cue, disabled look, arrows, and the unchanged base look.
// Set VELMARIS_SCREENSHOT_DIR to keep the rendered images as PNG files.
#include <functional>
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyleOptionComboBox>
#include <QStyleOptionSpinBox>
#include <QTableWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace velmaris::test {
namespace {

void keep_screenshot(const QImage& image, const QString& name)
{
    const QString dir = qEnvironmentVariable("VELMARIS_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        image.save(QDir(dir).filePath(name));
}

// A window with the widget under test and a line edit that can take the focus from it.
struct Stage {
    // Adding the widget to the layout makes it a child of window, so the stage deletes it. Callers
    // pass a heap widget without a parent and must not use it after the stage is gone.
    explicit Stage(QWidget* widget) : subject(widget)
    {
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(subject);
        other = new QLineEdit(&window);
        layout->addWidget(other);
        window.show();
        window.activateWindow();
        // Focus takes effect only in an active window. EXPECT is used because ASSERT returns from
        // the function, which a constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        // Moves the focus off the subject, so the first shot shows it unfocused.
        other->setFocus();
        QApplication::processEvents();
    }
    QImage shot()
    {
        // Delivers pending layout and repaint events, so the image reflects the state set just
        // before the call.
        QApplication::processEvents();
        // RGB32 pixels read back with full alpha, as QColor::rgb() gives for an opaque colour, so
        // the two can be compared directly.
        return subject->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    QWidget window;
    QWidget* subject;
    QLineEdit* other = nullptr;
};

QPushButton* button(const char* object_name)
{
    // The object name selects the look; an empty one gives the plain button. The button has no
    // parent until a Stage takes it over.
    auto* b = new QPushButton(QStringLiteral("Kaydet"));
    b->setObjectName(QString::fromLatin1(object_name));
    return b;
}

// Takes the brightest channel, not perceived brightness: #0067c0 gives 0xc0 and so counts as
// light, while #1a1a1a gives 0x1a. Saturated accents are thus not mistaken for dark text.
int lightness(QRgb c) { return qMax(qRed(c), qMax(qGreen(c), qBlue(c))); }

int darkest(const QImage& image)
{
    // Starts at the highest value, which is also the result for an image without pixels.
    int best = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            best = qMin(best, lightness(image.pixel(x, y)));
    return best;
}

// Looks for an exact match, so blended edge pixels do not count; the colour must appear undiluted
// at least once.
bool has_colour(const QImage& image, const QColor& colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour.rgb())
                return true;
    return false;
}

// Holds a factory instead of a widget: the tables are built before main() runs, and a widget needs
// a QApplication.
struct WidgetCase {
    const char* name;
    std::function<QWidget*()> make;
};

// Each row must yield a widget that accepts focus, or the ASSERT in the test below ends the run.
const WidgetCase kFocusable[] = {
    {"button", [] { return button(""); }},
    {"primary_button", [] { return button("primaryButton"); }},
    {"danger_button", [] { return button("dangerButton"); }},
    {"line_edit", [] { return new QLineEdit(QStringLiteral("metin")); }},
    {"spin_box", [] { auto* s = new QSpinBox; s->setValue(5); return s; }},
    {"combo_box", [] { auto* c = new QComboBox; c->addItem(QStringLiteral("Seçenek")); return c; }},
    {"check_box", [] { return new QCheckBox(QStringLiteral("Kaynağı sil")); }},
    {"radio_button", [] { return new QRadioButton(QStringLiteral("Otomatik")); }},
    {"slider", [] { auto* s = new QSlider(Qt::Horizontal); s->setRange(0, 255); s->setValue(180); return s; }},
    {"table", [] { auto* t = new QTableWidget(2, 2); t->setFocusPolicy(Qt::StrongFocus); return t; }},
};

TEST(Style, KeyboardFocusIsVisible)
{
    for (const WidgetCase& c : kFocusable) {
        SCOPED_TRACE(c.name);
        Stage stage(c.make());
        // The line edit still has the focus here, which makes this the picture to compare against.
        const QImage before = stage.shot();
        stage.subject->setFocus(Qt::TabFocusReason);
        // If the focus did not arrive, equal images would say nothing about the style. A failure
        // leaves the whole test, so later rows are not tried.
        ASSERT_TRUE(stage.subject->hasFocus());
        const QImage focused = stage.shot();
        keep_screenshot(focused, QStringLiteral("focus_%1.png").arg(QString::fromLatin1(c.name)));
        EXPECT_NE(before, focused) << "focus changes nothing on screen";
    }
}

TEST(Style, FocusedButtonHasAnAccentBorder)
{
    Stage stage(button(""));
    stage.subject->setFocus(Qt::TabFocusReason);
    const QImage shot = stage.shot();
    // Left edge, half-way down: the border's two pixels.
    const int y = shot.height() / 2;
    EXPECT_EQ(QColor(shot.pixel(0, y)), QColor(QStringLiteral("#0067c0")));
    EXPECT_EQ(QColor(shot.pixel(1, y)), QColor(QStringLiteral("#0067c0")));
}

// The check gets both images, so it can first show that a feature exists when enabled and then
// that it is gone.
struct DisabledCase {
    const char* name;
    std::function<QWidget*()> make;
    // Holds for the disabled image.
    std::function<void(const QImage& enabled, const QImage& disabled)> check;
};

void text_greys_out(const QImage& enabled, const QImage& disabled)
{
    // The two limits leave a gap on purpose: the enabled text must go below 0x60, the disabled one
    // must stay at 0x90 or above. A slight greying, say from 0x1a to 0x70, fails.
    EXPECT_LT(darkest(enabled), 0x60);
    EXPECT_GE(darkest(disabled), 0x90) << "disabled text as dark as enabled text";
}

void accent_goes(const QImage& enabled, const QImage& disabled)
{
    // Without this, a control that never had the accent would pass the check below.
    EXPECT_TRUE(has_colour(enabled, QColor(QStringLiteral("#0067c0"))));
    EXPECT_FALSE(has_colour(disabled, QColor(QStringLiteral("#0067c0"))));
}

void field_greys_out(const QImage& enabled, const QImage& disabled)
{
    text_greys_out(enabled, disabled);
    // Half-way across and 3 pixels from the top: inside the border, yet above the line where the
    // text runs.
    const QPoint inside(disabled.width() / 2, 3);
    EXPECT_EQ(QColor(enabled.pixel(inside)), QColor(Qt::white));
    EXPECT_EQ(QColor(disabled.pixel(inside)), QColor(QStringLiteral("#f5f5f5")));
}

// text_greys_out suits controls whose darkest pixels are their text, and accent_goes those drawn
// in the accent colour. The danger button and the check box bring checks for colours of their own.
const DisabledCase kDisabled[] = {
    {"button", [] { return button(""); }, text_greys_out},
    {"primary_button", [] { return button("primaryButton"); }, accent_goes},
    {"danger_button", [] { return button("dangerButton"); },
     [](const QImage& e, const QImage& d) {
         EXPECT_TRUE(has_colour(e, QColor(QStringLiteral("#d13438"))));
         EXPECT_FALSE(has_colour(d, QColor(QStringLiteral("#d13438"))));
     }},
    {"line_edit", [] { return new QLineEdit(QStringLiteral("/çıktı/klasörü")); }, field_greys_out},
    {"spin_box", [] { auto* s = new QSpinBox; s->setValue(180); s->setRange(0, 255); return s; }, field_greys_out},
    {"combo_box", [] { auto* c = new QComboBox; c->addItem(QStringLiteral("Sanal PDF")); return c; }, field_greys_out},
    {"check_box", [] { return new QCheckBox(QStringLiteral("Eşikleme")); },
     [](const QImage&, const QImage& d) { EXPECT_FALSE(has_colour(d, QColor(QStringLiteral("#1a1a1a")))); }},
    {"label", [] { return new QLabel(QStringLiteral("Eşik Değeri:")); }, text_greys_out},
    {"slider", [] { auto* s = new QSlider(Qt::Horizontal); s->setRange(0, 255); s->setValue(180); return s; }, accent_goes},
};

TEST(Style, DisabledControlsLookDisabled)
{
    for (const DisabledCase& c : kDisabled) {
        SCOPED_TRACE(c.name);
        Stage stage(c.make());
        const QImage enabled = stage.shot();
        // The same widget is disabled in place, so size and contents are equal in both images.
        stage.subject->setEnabled(false);
        const QImage disabled = stage.shot();
        keep_screenshot(disabled, QStringLiteral("disabled_%1.png").arg(QString::fromLatin1(c.name)));
        c.check(enabled, disabled);
    }
}

// Widths of the runs of arrow-coloured pixels, row by row, inside a rectangle of the image.
QList<int> arrow_rows(const QImage& image, const QRect& area, int max_lightness)
{
    // Dark pixels are counted per row, so two separate runs in one row add up. Rows without such
    // pixels are dropped, which removes the margin around the arrow.
    QList<int> widths;
    // QRect::bottom() and right() name the last row and column inside the rectangle, hence the
    // inclusive comparisons.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int n = 0;
        for (int x = area.left(); x <= area.right(); ++x)
            if (lightness(image.pixel(x, y)) <= max_lightness)
                ++n;
        if (n > 0)
            widths << n;
    }
    return widths;
}

// At least three rows are required: 2 4 6 passes, 2 4 4 and 2 4 do not. An arrow that was not
// drawn gives an empty list and fails too.
bool strictly_growing(const QList<int>& w)
{
    for (qsizetype i = 1; i < w.size(); ++i)
        if (w[i] <= w[i - 1])
            return false;
    return w.size() >= 3;
}

// Takes a copy because it reverses in place: 6 4 2 becomes 2 4 6 and passes.
bool strictly_shrinking(QList<int> w)
{
    std::reverse(w.begin(), w.end());
    return strictly_growing(w);
}

// For failure messages: the widths 1, 3 and 5 give "1 3 5 ".
std::string rows_text(const QList<int>& w)
{
    std::string s;
    for (int n : w)
        s += std::to_string(n) + " ";
    return s;
}

// Fills the style option by hand, since the spin box's own initStyleOption() is protected. The
// rectangle is in widget coordinates and serves as pixel positions in the shot, which holds at a
// device pixel ratio of 1.
QRect spin_part(QSpinBox* spin, QStyle::SubControl part)
{
    QStyleOptionSpinBox opt;
    opt.initFrom(spin);
    opt.subControls = QStyle::SC_All;
    opt.buttonSymbols = spin->buttonSymbols();
    opt.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    return spin->style()->subControlRect(QStyle::CC_SpinBox, &opt, part, spin);
}

TEST(Style, SpinAndComboArrowsAreTriangles)
{
    auto* spin = new QSpinBox;
    spin->setRange(0, 255);
    // Away from both ends of the range, so both arrows start out enabled and dark.
    spin->setValue(180);
    Stage spin_stage(spin);
    QImage shot = spin_stage.shot();
    keep_screenshot(shot.scaled(shot.size() * 4), QStringLiteral("arrows_spin_x4.png"));
    // A limit of 0x70 admits the dark arrow alone; the greyed one needs the wider 0xb0 used
    // further down.
    const QList<int> up = arrow_rows(shot, spin_part(spin, QStyle::SC_SpinBoxUp), 0x70);
    const QList<int> down = arrow_rows(shot, spin_part(spin, QStyle::SC_SpinBoxDown), 0x70);
    EXPECT_TRUE(strictly_growing(up)) << "up arrow rows: " << rows_text(up);
    EXPECT_TRUE(strictly_shrinking(down)) << "down arrow rows: " << rows_text(down);

    // At the top of the range the up arrow greys out; disabled, both do, and keep their shape.
    spin->setValue(255);
    shot = spin_stage.shot();
    // This check and the next belong together: nothing is dark any more, yet a triangle is still
    // there under the wider limit. The first alone would also pass if the arrow had vanished.
    EXPECT_TRUE(arrow_rows(shot, spin_part(spin, QStyle::SC_SpinBoxUp), 0x70).isEmpty());
    EXPECT_TRUE(strictly_growing(arrow_rows(shot, spin_part(spin, QStyle::SC_SpinBoxUp), 0xb0)));
    spin->setEnabled(false);
    shot = spin_stage.shot();
    // At 255 stepping down is still possible, so it takes the disabled state to grey this arrow.
    EXPECT_TRUE(arrow_rows(shot, spin_part(spin, QStyle::SC_SpinBoxDown), 0x70).isEmpty());
    EXPECT_TRUE(strictly_shrinking(arrow_rows(shot, spin_part(spin, QStyle::SC_SpinBoxDown), 0xb0)));

    auto* combo = new QComboBox;
    combo->addItem(QStringLiteral("Sığdır"));
    combo->setMinimumWidth(160);
    Stage combo_stage(combo);
    shot = combo_stage.shot();
    keep_screenshot(shot.scaled(shot.size() * 4), QStringLiteral("arrows_combo_x4.png"));
    QStyleOptionComboBox opt;
    opt.initFrom(combo);
    opt.subControls = QStyle::SC_All;
    // Asked with the same widget that was photographed, so the rectangle fits the shot.
    const QRect arrow = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, combo);
    const QList<int> rows = arrow_rows(shot, arrow, 0x70);
    EXPECT_TRUE(strictly_shrinking(rows)) << "combo arrow rows: " << rows_text(rows);
}

TEST(Style, BaseLookOfButtonsIsKept)
{
    // Stage leaves the focus on its line edit, so these are the colours of an unfocused button.
    Stage plain(button(""));
    const QImage p = plain.shot();
    const int y = p.height() / 2;
    EXPECT_EQ(QColor(p.pixel(0, y)), QColor(QStringLiteral("#d0d0d0")));
    // Column 2 lies past the border even where that is two pixels wide, so it shows the fill.
    EXPECT_EQ(QColor(p.pixel(2, y)), QColor(Qt::white));

    Stage primary(button("primaryButton"));
    const QImage b = primary.shot();
    EXPECT_EQ(QColor(b.pixel(0, y)), QColor(QStringLiteral("#005a9e")));
    EXPECT_EQ(QColor(b.pixel(2, y)), QColor(QStringLiteral("#0067c0")));
    // The caption is the one part expected in white, as the fill was just found to be blue.
    EXPECT_TRUE(has_colour(b, Qt::white)) << "white caption";
}

}  // namespace
}  // namespace velmaris::test
