#include <cmath>

#include "store_internal.h"

namespace velmaris {

using store_detail::Json;
using store_detail::ReadJson;

bool TemplatesTable::contains(const std::string& name) const
{
    return find(name) != nullptr;
}

const TemplateRecord* TemplatesTable::find(const std::string& name) const
{
    for (std::size_t i = 0; i < m_names.size(); ++i)
        if (m_names[i] == name)
            return &m_records[i];
    return nullptr;
}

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

void TemplatesTable::append_new(std::string name, TemplateRecord record)
{
    m_names.push_back(std::move(name));
    m_records.push_back(std::move(record));
}

namespace {

// Any finite JSON number, integers included; anything else keeps the default.
void read_fraction(const ReadJson& rect, const char* key, double& target)
{
    const auto it = rect.find(key);
    if (it == rect.end() || !it->is_number())
        return;
    const double v = it->get<double>();
    if (std::isfinite(v))
        target = v;
}

std::optional<std::int64_t> read_canvas(const ReadJson& record, const char* key)
{
    const auto it = record.find(key);
    if (it == record.end())
        return std::nullopt;
    return store_detail::whole_number(*it);
}

TemplateRecord read_record(const ReadJson& value, std::size_t& skipped)
{
    TemplateRecord record;
    const auto rects = value.find("rectangles");
    if (rects != value.end() && rects->is_array()) {
        for (const ReadJson& entry : *rects) {
            if (!entry.is_object()) {
                ++skipped;
                continue;
            }
            RelativeRect r;
            read_fraction(entry, "x", r.x);
            read_fraction(entry, "y", r.y);
            read_fraction(entry, "width", r.width);
            read_fraction(entry, "height", r.height);
            record.rectangles.push_back(r);
        }
    }
    record.canvas_width = read_canvas(value, "canvas_width");
    record.canvas_height = read_canvas(value, "canvas_height");
    return record;
}

// Each value on its own into 0..1; NaN takes the key's default, -0.0 is written as 0.0.
double clamped(double v, double fallback)
{
    if (std::isnan(v))
        return fallback;
    if (v <= 0.0)
        return 0.0;
    if (v >= 1.0)
        return 1.0;
    return v;
}

}  // namespace

TemplatesReadResult read_templates_file(const std::string& path)
{
    return store_detail::read_object_file_into<TemplatesReadResult>(
        path, [](store_detail::ParsedFile& parsed, TemplatesReadResult& result) {
            // The names are unique, so they are appended without a lookup.
            for (std::string& name : parsed.keys) {
                const auto it = parsed.root.find(name);
                if (it == parsed.root.end() || !it->is_object()) {
                    ++result.skipped_entries;
                    continue;
                }
                TemplateRecord record = read_record(*it, result.skipped_entries);
                result.table.append_new(std::move(name), std::move(record));
            }
        });
}

std::string templates_to_json_text(const TemplatesTable& table, const char* line_break)
{
    std::vector<std::pair<std::string_view, Json>> members;
    members.reserve(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::string& name = table.names()[i];
        const TemplateRecord& record = table.records()[i];
        Json rects = Json::array();
        for (const RelativeRect& r : record.rectangles) {
            Json rect = Json::object();
            rect["x"] = clamped(r.x, 0.0);
            rect["y"] = clamped(r.y, 0.0);
            rect["width"] = clamped(r.width, 1.0);
            rect["height"] = clamped(r.height, 1.0);
            rects.push_back(std::move(rect));
        }
        Json value = Json::object();
        value["rectangles"] = std::move(rects);
        if (record.canvas_width)
            value["canvas_width"] = *record.canvas_width;
        if (record.canvas_height)
            value["canvas_height"] = *record.canvas_height;
        members.emplace_back(name, std::move(value));
    }
    return store_detail::object_to_layout_text(members, line_break);
}

void write_templates_file(const std::string& path, const TemplatesTable& table)
{
    store_detail::write_file_atomically(path, templates_to_json_text(table));
}

}  // namespace velmaris
