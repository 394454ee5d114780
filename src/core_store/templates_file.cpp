/*
 * Holds the named templates in memory and converts them to and from JSON. The table keeps names
 * and records in two parallel lists, where the same index means the same template and the order is
 * that of the file. Reading goes through RecordReader, which keeps what it understands and puts a
 * message in the result's dropped list for content that the next save would lose. Problems that
 * matter for using a template are also stored in its record, where has_usable_match looks for
 * those of the match. Writing clamps rectangle values and replaces the file in one step.
 */
#include <cmath>

#include "core_types/utf8_text.h"
#include "store_internal.h"

namespace velmaris {

using store_detail::Json;
using store_detail::ReadJson;

bool TemplatesTable::contains(const std::string& name) const
{
    return find(name) != nullptr;
}

// Linear search by exact name. The pointer leads into m_records, so a later put, remove or clear
// can leave it dangling.
const TemplateRecord* TemplatesTable::find(const std::string& name) const
{
    for (std::size_t i = 0; i < m_names.size(); ++i)
        if (m_names[i] == name)
            return &m_records[i];
    return nullptr;
}

// An existing name keeps its position and only its record is replaced; a new name goes to the end.
// The position matters, because choose_template prefers the earlier of two matching templates.
void TemplatesTable::put(const std::string& name, TemplateRecord record)
{
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        if (m_names[i] == name) {
            m_records[i] = std::move(record);
            return;
        }
    }
    m_names.push_back(name);
    m_records.push_back(std::move(record));
}

bool TemplatesTable::remove(const std::string& name)
{
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        if (m_names[i] == name) {
            // Both lists lose the same index; erasing from only one would give every later name
            // its neighbour's record.
            m_names.erase(m_names.begin() + static_cast<std::ptrdiff_t>(i));
            m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

void TemplatesTable::clear()
{
    m_names.clear();
    m_records.clear();
}

// Does not look for an existing name, so the caller must guarantee that it is new. A duplicate
// would be unreachable through find, which stops at the first.
void TemplatesTable::append_new(std::string name, TemplateRecord record)
{
    m_names.push_back(std::move(name));
    m_records.push_back(std::move(record));
}

namespace {

// A short form of a value that could not be read, for the messages below.
std::string shown_value(const ReadJson& value)
{
    const std::string text = value.dump();
    const std::string_view cut = utf8_prefix(text, 40);
    // The sizes differ only if utf8_prefix cut something, so the ellipsis marks shortened values
    // alone.
    return cut.size() < text.size() ? std::string(cut) + "…" : text;
}

std::string json_key(std::string_view key) { return "\"" + std::string(key) + "\""; }

// What one template record held that the table cannot keep, named for the save, which would
// drop it from the file. A rectangle value that is not a number also stays with the record
// (a job refuses it); an entry that is not an object is left out, as before.
class RecordReader {
public:
    // Keeps references only: name and dropped must outlive the reader.
    RecordReader(const std::string& name, std::vector<std::string>& dropped) : m_name(name), m_dropped(dropped) {}

    // Reads one template object. Faulty parts are reported and passed over, so one bad value does
    // not cost the rest of the record. skipped is raised only for rectangle entries that are not
    // objects.
    TemplateRecord read(const ReadJson& value, std::size_t& skipped)
    {
        TemplateRecord record;
        const auto rects = value.find("rectangles");
        // A missing key gives a template without rectangles and no message; a present null is
        // reported as not being an array.
        if (rects != value.end() && !rects->is_array())
            drop(json_key("rectangles") + " bir dizi değil (" + shown_value(*rects) + ")");
        if (rects != value.end() && rects->is_array()) {
            std::size_t number = 0;
            for (const ReadJson& entry : *rects) {
                // Counted from 1 and before any skip, so messages give the position in the file.
                // In [{...}, 5, {...}] the 5 is reported as number 2 and the last entry is still
                // number 3, though it is stored second.
                ++number;
                if (!entry.is_object()) {
                    ++skipped;
                    drop(std::to_string(number) + ". çerçeve bir nesne değil (" + shown_value(entry) + ")");
                    continue;
                }
                // Starts with the defaults, which stay for keys that are missing or not numbers.
                RelativeRect r;
                read_fraction(record, entry, number, "x", r.x);
                read_fraction(record, entry, number, "y", r.y);
                read_fraction(record, entry, number, "width", r.width);
                read_fraction(record, entry, number, "height", r.height);
                for (const auto& member : entry.items()) {
                    const std::string& key = member.key();
                    if (key != "x" && key != "y" && key != "width" && key != "height")
                        drop(std::to_string(number) + ". çerçevedeki bilinmeyen " + json_key(key) + " anahtarı");
                }
                // Added even when one of its values was refused; rectangle_problems then tells
                // that the rectangle is not as written in the file.
                record.rectangles.push_back(r);
            }
        }
        record.canvas_width = read_canvas(value, "canvas_width");
        record.canvas_height = read_canvas(value, "canvas_height");
        if (const auto match = value.find("match"); match != value.end())
            read_match(record, *match);
        // Unknown keys do not make the template unusable. They are only reported, since the save
        // writes known keys alone.
        for (const auto& member : value.items()) {
            const std::string& key = member.key();
            if (key != "rectangles" && key != "canvas_width" && key != "canvas_height" && key != "match")
                drop("bilinmeyen " + json_key(key) + " anahtarı");
        }
        return record;
    }

private:
    void drop(const std::string& what) { m_dropped.push_back("'" + m_name + "' şablonunda " + what); }

    // Goes to both places: the record, for whoever uses the template, and the dropped list, for
    // whoever saves the table.
    void rectangle_problem(TemplateRecord& record, const std::string& what)
    {
        record.rectangle_problems.push_back(what);
        drop(what);
    }

    // Any finite JSON number, integers included; anything else keeps the default.
    void read_fraction(TemplateRecord& record, const ReadJson& rect, std::size_t number, const char* key,
                       double& target)
    {
        const auto it = rect.find(key);
        if (it == rect.end())
            return;
        if (!it->is_number()) {
            rectangle_problem(record, std::to_string(number) + ". çerçevede " + json_key(key) + " bir sayı değil (" +
                                          shown_value(*it) + ")");
            return;
        }
        const double v = it->get<double>();
        // No clamping to 0..1 here: a stored 1.3 stays 1.3 in memory and becomes 1.0 only when the
        // table is written.
        if (std::isfinite(v))
            target = v;
    }

    // Pass dropped as false when the save writes the value back unchanged, so that no loss is
    // announced.
    void match_problem(TemplateRecord& record, const std::string& what, bool dropped)
    {
        record.match_problems.push_back(what);
        if (dropped)
            drop(what);
    }

    // Fills record.match and records what is wrong with it. A problem recorded here makes
    // has_usable_match refuse the template, whatever else was read.
    void read_match(TemplateRecord& record, const ReadJson& value)
    {
        const std::string where = json_key("match");
        if (!value.is_object()) {
            match_problem(record, where + " bir nesne değil (" + shown_value(value) + ")", true);
            // record.match stays unset, so the next save leaves the key out.
            return;
        }
        TemplateMatch match;
        for (const char* key : {"page_width_pt", "page_height_pt"}) {
            const auto it = value.find(key);
            if (it == value.end())
                continue;
            // The type test must come first: get<double> on a string throws, and
            // read_object_file_into would then discard every template of the file.
            const bool positive = it->is_number() && std::isfinite(it->get<double>()) && it->get<double>() > 0.0;
            if (!positive) {
                match_problem(record,
                              where + " içinde " + json_key(key) + " pozitif bir sayı değil (" + shown_value(*it) + ")",
                              true);
                // The refused side stays unset. With a width of 595 and a height of "A4", the pair
                // check below therefore adds a second problem.
                continue;
            }
            (std::string_view(key) == "page_width_pt" ? match.page_width_pt : match.page_height_pt) =
                it->get<double>();
        }
        if (const auto it = value.find("text"); it != value.end()) {
            if (it->is_string())
                match.text = it->get<std::string>();
            else
                match_problem(record, where + " içinde " + json_key("text") + " bir yazı değil (" + shown_value(*it) + ")",
                              true);
        }
        // A lone number stays as written; it only cannot say a size.
        if (match.page_width_pt.has_value() != match.page_height_pt.has_value())
            match_problem(record, where + " içinde sayfa boyutu için iki sayı da gerekli (" +
                                      json_key("page_width_pt") + " ve " + json_key("page_height_pt") + ")",
                          false);
        for (const auto& member : value.items()) {
            const std::string& key = member.key();
            if (key != "page_width_pt" && key != "page_height_pt" && key != "text")
                drop(where + " içinde bilinmeyen " + json_key(key) + " anahtarı");
        }
        // Stored even with problems, so that the parts that were read correctly are written back
        // on the next save.
        record.match = std::move(match);
    }

    // A missing key is normal and gives no message. A value that is not a whole number also yields
    // nothing, but is reported because the save will omit it.
    std::optional<std::int64_t> read_canvas(const ReadJson& record, const char* key)
    {
        const auto it = record.find(key);
        if (it == record.end())
            return std::nullopt;
        std::optional<std::int64_t> n = store_detail::whole_number(*it);
        if (!n)
            drop(json_key(key) + " bir tam sayı değil (" + shown_value(*it) + ")");
        return n;
    }

    const std::string& m_name;
    std::vector<std::string>& m_dropped;
};

// Each value on its own into 0..1; NaN takes the key's default, -0.0 is written as 0.0.
double clamped(double v, double fallback)
{
    // Must come first: both comparisons below are false for NaN, which would otherwise be returned
    // as it is.
    if (std::isnan(v))
        return fallback;
    if (v <= 0.0)
        return 0.0;
    if (v >= 1.0)
        return 1.0;
    return v;
}

}  // namespace

// Fills the table in the order of the file's names. If a record throws, the templates read before
// it are discarded too, and the result is Unreadable.
TemplatesReadResult read_templates_file(const std::string& path)
{
    return store_detail::read_object_file_into<TemplatesReadResult>(
        path, [](store_detail::ParsedFile& parsed, TemplatesReadResult& result) {
            // The names are unique, so they are appended without a lookup.
            for (std::string& name : parsed.keys) {
                // The order comes from keys and the value from root, because the parsed object
                // does not keep the file's order.
                const auto it = parsed.root.find(name);
                if (it == parsed.root.end() || !it->is_object()) {
                    // The same counter also takes rectangle entries that are not objects, so it is
                    // not a number of templates.
                    ++result.skipped_entries;
                    result.dropped.push_back("'" + name + "' şablonu (bir nesne değil: " +
                                             (it == parsed.root.end() ? std::string("?") : shown_value(*it)) + ")");
                    continue;
                }
                // The reader is a temporary that refers to name, so it must be finished before
                // name is moved into the table on the next line.
                TemplateRecord record = RecordReader(name, result.dropped).read(*it, result.skipped_entries);
                result.table.append_new(std::move(name), std::move(record));
            }
        });
}

std::string templates_to_json_text(const TemplatesTable& table, const char* line_break)
{
    // The views point at the names inside the table, which must stay unchanged until the text is
    // built.
    std::vector<std::pair<std::string_view, Json>> members;
    members.reserve(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::string& name = table.names()[i];
        const TemplateRecord& record = table.records()[i];
        // Created as an array so that a template without rectangles is written as [], which reads
        // back without a message.
        Json rects = Json::array();
        for (const RelativeRect& r : record.rectangles) {
            Json rect = Json::object();
            rect["x"] = clamped(r.x, 0.0);
            rect["y"] = clamped(r.y, 0.0);
            // Size falls back to 1.0 and position to 0.0 for NaN. Sums are not checked: x 0.8 with
            // width 0.5 is written unchanged.
            rect["width"] = clamped(r.width, 1.0);
            rect["height"] = clamped(r.height, 1.0);
            rects.push_back(std::move(rect));
        }
        Json value = Json::object();
        value["rectangles"] = std::move(rects);
        // An unset value is left out instead of written as null, which read_canvas would report as
        // not being a whole number.
        if (record.canvas_width)
            value["canvas_width"] = *record.canvas_width;
        if (record.canvas_height)
            value["canvas_height"] = *record.canvas_height;
        if (record.match) {
            // Starts as an object so that a match with no members is written as {}; a null would
            // come back as a match problem.
            Json match = Json::object();
            if (record.match->page_width_pt)
                match["page_width_pt"] = *record.match->page_width_pt;
            if (record.match->page_height_pt)
                match["page_height_pt"] = *record.match->page_height_pt;
            if (record.match->text)
                match["text"] = *record.match->text;
            value["match"] = std::move(match);
        }
        members.emplace_back(name, std::move(value));
    }
    return store_detail::object_to_layout_text(members, line_break);
}

void write_templates_file(const std::string& path, const TemplatesTable& table)
{
    // The complete text exists before the file is touched, so a failure while building it leaves
    // the stored file alone.
    store_detail::write_file_atomically(path, templates_to_json_text(table));
}

}  // namespace velmaris
