// The match rule in the template manager: filled from the sample PDF, edited, saved, shown again.
#include <memory>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "core_store/stored_files.h"
#include "ui_template/match_rule_box.h"
#include "modal_answerer.h"
#include "pdf_fixture.h"
#include "temp_home.h"
#include "template_fixture.h"
#include "ui_template/template_graphics_view.h"
#include "ui_template/template_widget.h"

namespace velmaris {
namespace {

using test::ModalAnswerer;

// Leaves the widget unbuilt in SetUp: the widget takes its list from templates.json when it is
// built, so a test that needs stored templates writes them before calling make_widget.
class MatchRuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = test::make_temp_dir("kural");
        templates_path = QString::fromStdString(dir + "/templates.json");
    }

    TemplateWidget* make_widget()
    {
        widget = std::make_unique<TemplateWidget>(templates_path, QString::fromStdString(dir + "/settings.json"));
        widget->resize(1200, 800);
        widget->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        return widget.get();
    }

    // A 4x6 in label whose page holds a few words.
    QString label_pdf()
    {
        test::FixturePage page;
        // 288 x 432 pt is 4 x 6 in at 72 pt to the inch; the button must bring these two numbers
        // into the size fields.
        page.width_pt = 288;
        page.height_pt = 432;
        // One string is drawn, and the list is expected to offer it split at the spaces as three
        // words. The second half fills a black bar of 248 x 40 pt.
        page.content = "BT /F1 14 Tf 20 400 Td (UPS Ground 1Z999) Tj ET 0 0 0 rg 20 20 248 40 re f";
        const std::string path = dir + "/ups.pdf";
        test::write_fixture_pdf(path, {page});
        return QString::fromStdString(path);
    }

    void load(const QString& path)
    {
        // Stands in for the file dialog. The path is captured by value because the widget keeps
        // the callback after this call returns.
        widget->choose_sample_pdf = [path](QWidget*) { return path; };
        widget->load_sample_pdf();
    }

    TemplatesTable stored() const
    {
        // Reads the file again instead of the widget's own table, so a check on the result proves
        // what was written.
        const TemplatesReadResult r = read_templates_file(templates_path.toStdString());
        EXPECT_EQ(r.status, ReadStatus::Ok) << r.error;
        return r.table;
    }

    QStringList offered_words() const
    {
        QStringList out;
        for (int i = 0; i < widget->match_box->cmb_match_text->count(); ++i)
            out << widget->match_box->cmb_match_text->itemText(i);
        return out;
    }

    std::string dir;
    QString templates_path;
    std::unique_ptr<TemplateWidget> widget;
};

TEST_F(MatchRuleTest, FilledFromTheSampleThenSavedAndShownAgain)
{
    make_widget();
    MatchRuleBox* box = widget->match_box;
    EXPECT_FALSE(box->btn_match_from_pdf->isEnabled()) << "no sample yet";
    load(label_pdf());
    ASSERT_TRUE(box->btn_match_from_pdf->isEnabled());
    EXPECT_EQ(offered_words(), QStringList({"UPS", "Ground", "1Z999"}));
    EXPECT_FALSE(widget->has_unsaved_changes) << "loading a sample changes nothing";

    box->btn_match_from_pdf->click();
    box->cmb_match_text->hidePopup();
    EXPECT_DOUBLE_EQ(box->spin_match_width->value(), 288.0);
    EXPECT_DOUBLE_EQ(box->spin_match_height->value(), 432.0);
    EXPECT_TRUE(widget->has_unsaved_changes);
    box->cmb_match_text->setCurrentIndex(0);  // the operator picks "UPS" from the page's words
    // "uyuyor" is no part of "uymuyor", so the two checks cannot both pass on the same text.
    EXPECT_TRUE(box->lbl_match_state->text().contains(QStringLiteral("uyuyor")));
    box->cmb_match_text->setEditText(QStringLiteral("FedEx"));
    EXPECT_TRUE(box->lbl_match_state->text().contains(QStringLiteral("uymuyor")));
    // Typed in small letters while the page has "UPS": the record must hold the text as typed.
    box->cmb_match_text->setEditText(QStringLiteral("ups"));

    // A save needs a frame and a name as well as the rule, so both are supplied here.
    test::drag_on_view(widget->graphics_view, QPointF(20, 20), QPointF(200, 200));
    widget->txt_template_name->setText(QStringLiteral("UPS 4x6"));
    ModalAnswerer answers;
    // Queued before the save, because the message box has to be answered while save_template is
    // still running.
    answers.answer("Tamam");
    widget->save_template();
    const TemplatesTable table = stored();
    ASSERT_NE(table.find("UPS 4x6"), nullptr);
    ASSERT_TRUE(table.find("UPS 4x6")->match.has_value());
    EXPECT_EQ(*table.find("UPS 4x6")->match, (TemplateMatch{288.0, 432.0, "ups"}));

    // A new template starts without a rule; picking the saved one shows its rule again.
    widget->start_new_template();
    EXPECT_FALSE(box->rule().has_value());
    // Entry 0 is the placeholder, so the first stored template is entry 1.
    widget->cmb_templates->setCurrentIndex(1);
    ASSERT_TRUE(box->rule().has_value());
    EXPECT_EQ(*box->rule(), (TemplateMatch{288.0, 432.0, "ups"}));
    EXPECT_FALSE(widget->has_unsaved_changes);

    // Cleared and saved: the record has no rule any more.
    box->btn_match_clear->click();
    // Clearing counts as a change, whereas filling the same fields from a picked record left the
    // flag false.
    EXPECT_TRUE(widget->has_unsaved_changes);
    answers.answer("Tamam");
    widget->save_template();
    EXPECT_FALSE(stored().find("UPS 4x6")->match.has_value());
}

TEST_F(MatchRuleTest, SizeWithOneNumberIsRefused)
{
    // The template already has a name and a frame, so the half-filled size is the one reason left
    // for refusing the save.
    test::write_text_file(templates_path, R"({"A": {"rectangles": [{}]}})");
    make_widget();
    widget->cmb_templates->setCurrentIndex(1);
    widget->match_box->spin_match_width->setValue(288.0);
    ModalAnswerer answers;
    answers.answer("Tamam");
    widget->save_template();
    // Asserted rather than expected, since front() on an empty list is undefined.
    ASSERT_EQ(answers.seen().size(), 1);
    EXPECT_TRUE(answers.seen().front().text.contains(QStringLiteral("genişlik ve yüksekliğin ikisi de")));
    EXPECT_FALSE(stored().find("A")->match.has_value()) << "nothing was written";
}

}  // namespace
}  // namespace velmaris
