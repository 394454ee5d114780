#pragma once

// Which template a PDF gets: the first template in file order whose match rule fits the
// PDF's first page, else the active one. Pure rules; reading the page is core_pdf's.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_store/stored_files.h"
#include "core_types/page_facts.h"

namespace velmaris {

// A page size matches within 2 mm on each side.
inline constexpr double MATCH_SIZE_TOLERANCE_PT = 2.0 * 72.0 / 25.4;

// Lower case the Turkish way ("İ" -> "i", "I" -> "ı"), blanks and line breaks run together
// into one space, none at either end.
std::string fold_for_match(std::string_view text);

bool match_has_size(const TemplateMatch& match);  // both numbers
bool match_has_text(const TemplateMatch& match);  // a text that is not blank
// The record has a rule that can match something: no problems, a size or a text.
bool has_usable_match(const TemplateRecord& record);

// The page's size in either orientation within the tolerance, and the text within the page's
// text. A page without text (a scan) is judged by the size alone; a rule of text alone
// then matches nothing.
bool matches_page(const TemplateRecord& record, const PageFacts& page);

bool any_usable_match(const TemplatesTable& table);
bool any_text_match(const TemplatesTable& table);  // the page's text is worth reading

struct TemplateChoice {
    std::string name;                 // the template to use (the active one when nothing matched)
    bool matched = false;             // chosen by a rule
    std::vector<std::string> others;  // the later templates whose rules matched too
};

// `page` empty: the PDF's first page could not be read; the active template is used.
TemplateChoice choose_template(const TemplatesTable& table, const std::string& active_template,
                               const std::optional<PageFacts>& page);

// The page's words for picking a match text: split at blanks, each once, in page order,
// without words of one letter.
std::vector<std::string> distinct_words(std::string_view page_text);

}  // namespace velmaris
