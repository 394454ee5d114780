#include "core_store/window_place.h"

#include <stdexcept>

#include "store_internal.h"

namespace velmaris {

using store_detail::Json;
using store_detail::ReadJson;

namespace {

std::int64_t required_number(const ReadJson& object, const char* key)
{
    const auto it = object.find(key);
    const auto n = it == object.end() ? std::nullopt : store_detail::whole_number(*it);
    if (!n)
        throw std::runtime_error(std::string("'") + key + "' bir tam sayı değil");
    return *n;
}

}  // namespace

WindowPlaceReadResult read_window_place_file(const std::string& path)
{
    return store_detail::read_object_file_into<WindowPlaceReadResult>(
        path, [](store_detail::ParsedFile& parsed, WindowPlaceReadResult& result) {
            const auto it = parsed.root.find("main_window");
            if (it == parsed.root.end() || !it->is_object())
                throw std::runtime_error("'main_window' yok");
            WindowPlace& p = result.place;
            p.x = required_number(*it, "x");
            p.y = required_number(*it, "y");
            p.width = required_number(*it, "width");
            p.height = required_number(*it, "height");
            if (p.width <= 0 || p.height <= 0)
                throw std::runtime_error("pencere boyutu geçersiz");
            const auto max_it = it->find("maximized");
            p.maximized = max_it != it->end() && max_it->is_boolean() && max_it->get<bool>();
        });
}

void write_window_place_file(const std::string& path, const WindowPlace& place)
{
    Json window = Json::object();
    window["x"] = place.x;
    window["y"] = place.y;
    window["width"] = place.width;
    window["height"] = place.height;
    window["maximized"] = place.maximized;
    Json root = Json::object();
    root["main_window"] = window;
    store_detail::write_file_atomically(path, store_detail::to_layout_text(root, nullptr));
}

}  // namespace velmaris
