#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QGroupBox>
#include <QString>

#include "core_store/stored_files.h"
#include "core_types/page_facts.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;

namespace velmaris {

// The template's match rule in the manager: the first page's size and a text the page holds,
// filled from the sample PDF with one click and editable. Knows nothing of files.
class MatchRuleBox : public QGroupBox {
    Q_OBJECT
public:
    explicit MatchRuleBox(QWidget* parent = nullptr);

    // Shows a stored rule (none: empty fields). Signals are not sent.
    void set_rule(const std::optional<TemplateMatch>& match, const std::vector<std::string>& problems = {});
    // The rule as the fields say; none when every field is empty.
    std::optional<TemplateMatch> rule() const;
    // A size with one number: what the operator must fix before saving ("" when none).
    QString incomplete_reason() const;

    // The sample PDF's first page (none: the blank page). Offers its words and enables the button.
    void set_sample(const std::optional<PageFacts>& page);
    // "Bu PDF'ye göre eşleştir": the sample's page size into the fields, its words into the list.
    void fill_from_sample();

    QDoubleSpinBox* spin_match_width = nullptr;
    QDoubleSpinBox* spin_match_height = nullptr;
    QComboBox* cmb_match_text = nullptr;
    QPushButton* btn_match_from_pdf = nullptr;
    QPushButton* btn_match_clear = nullptr;
    QLabel* lbl_match_state = nullptr;

signals:
    // The operator changed the rule.
    void changed();

private:
    void refresh_state();

    std::optional<PageFacts> m_sample;
    std::vector<std::string> m_problems;
    bool m_quiet = false;
};

}  // namespace velmaris
