/*
 * Decides which stored template belongs to a page, by page size, by text on the page, or by both.
 * Texts are compared only after fold_for_match has evened out case and spacing on both sides.
 * has_usable_match is the gate for the other checks: the size and text helpers read optionals
 * without testing them, so they must run after it or after the matching match_has_ test.
 * choose_template walks the table in order, which makes the order of the templates their priority.
 */
#include "core_store/template_match.h"

#include <QRegularExpression>
#include <QString>

#include <cmath>
#include <unordered_set>

namespace velmaris {

// Folds by Turkish rules and reduces runs of white space to one space, with none at the ends.
// "KAĞIT  İade" becomes "kağıt iade", so a text split over two lines of a page can still be found.
std::string fold_for_match(std::string_view text)
{
    QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Before the general mapping, which would make "I" an "i" and "İ" an "i" with a dot above.
    s.replace(QChar(0x0130), QLatin1Char('i'));
    s.replace(QLatin1Char('I'), QChar(0x0131));
    return s.toLower().simplified().toStdString();
}

bool match_has_size(const TemplateMatch& match)
{
    return match.page_width_pt && match.page_height_pt;
}

bool match_has_text(const TemplateMatch& match)
{
    // A text of nothing but white space folds to an empty string, which would be found in every
    // page, so it counts as no text.
    return match.text && !fold_for_match(*match.text).empty();
}

bool has_usable_match(const TemplateRecord& record)
{
    // One recorded problem disables the whole match, even if its other part was read correctly.
    return record.match && record.match_problems.empty() &&
           (match_has_size(*record.match) || match_has_text(*record.match));
}

namespace {

bool near(double a, double b) { return std::abs(a - b) <= MATCH_SIZE_TOLERANCE_PT; }

// Call only when match_has_size holds. Both sides must fit in the same order, upright or turned: a
// match of 595 x 842 accepts a page of 842 x 595.
bool size_fits(const TemplateMatch& match, const PageFacts& page)
{
    const double w = *match.page_width_pt, h = *match.page_height_pt;
    return (near(page.width_pt, w) && near(page.height_pt, h)) || (near(page.width_pt, h) && near(page.height_pt, w));
}

bool text_fits(const TemplateMatch& match, const std::string& folded_page)
{
    // A plain substring search without word limits: "fatura" is also found in "faturalar".
    return folded_page.find(fold_for_match(*match.text)) != std::string::npos;
}

bool matches_folded(const TemplateRecord& record, const PageFacts& page, const std::string& folded_page)
{
    if (!has_usable_match(record))
        return false;
    const TemplateMatch& match = *record.match;
    const bool size = match_has_size(match);
    // Size and text must both fit when both are given, and the cheap size test comes first.
    if (size && !size_fits(match, page))
        return false;
    if (!match_has_text(match))
        return true;
    // A page without any text cannot disprove the text, so a fitting size is enough. A match that
    // has only a text fails here.
    if (folded_page.empty())
        return size;
    return text_fits(match, folded_page);
}

}  // namespace

bool matches_page(const TemplateRecord& record, const PageFacts& page)
{
    return matches_folded(record, page, fold_for_match(page.text));
}

bool any_usable_match(const TemplatesTable& table)
{
    for (const TemplateRecord& record : table.records())
        if (has_usable_match(record))
            return true;
    return false;
}

bool any_text_match(const TemplatesTable& table)
{
    for (const TemplateRecord& record : table.records())
        if (has_usable_match(record) && match_has_text(*record.match))
            return true;
    return false;
}

// The first matching template gives the name and later ones are listed in others. Without page
// facts or without a match, the name stays active_template.
TemplateChoice choose_template(const TemplatesTable& table, const std::string& active_template,
                               const std::optional<PageFacts>& page)
{
    TemplateChoice choice;
    choice.name = active_template;
    if (!page)
        return choice;
    // Folded once for the whole table instead of once per template.
    const std::string folded_page = fold_for_match(page->text);
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (!matches_folded(table.records()[i], *page, folded_page))
            continue;
        if (!choice.matched) {
            choice.name = table.names()[i];
            choice.matched = true;
        } else {
            choice.others.push_back(table.names()[i]);
        }
    }
    return choice;
}

// Lists the words in order of first appearance, without folding: "Fatura" and "FATURA" are two
// entries. Words of a single UTF-16 unit are left out.
std::vector<std::string> distinct_words(std::string_view page_text)
{
    const QString text = QString::fromUtf8(page_text.data(), static_cast<qsizetype>(page_text.size()));
    std::vector<std::string> words;
    std::unordered_set<std::string> seen;
    for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        if (word.size() < 2)
            continue;
        std::string utf8 = word.toStdString();
        // The set takes its own copy, so the string can still be moved into the list afterwards.
        if (seen.insert(utf8).second)
            words.push_back(std::move(utf8));
    }
    return words;
}

}  // namespace velmaris
