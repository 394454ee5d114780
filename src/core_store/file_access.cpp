#include <QDateTime>
#include <QFile>
#include <QString>

#include <stdexcept>
#include <unordered_set>

#include "store_internal.h"
#include "core_types/utf8_text.h"

namespace velmaris {
namespace store_detail {

namespace {

QString qpath(const std::string& path)
{
    return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

// Qt leaves "Unknown error" for some failures (a rename that did not happen, a short write).
std::string reason_of(const QFileDevice& file, const char* fallback)
{
    const QString text = file.errorString();
    if (text.isEmpty() || text == QStringLiteral("Unknown error"))
        return fallback;
    return text.toStdString();
}

// nlohmann's messages start with "[json.exception.parse_error.101] "; the rest says enough,
// except that its "last read: '...'" excerpt is cut by bytes and may end inside a letter.
// The text goes into the log and onto the screen, so it is made whole UTF-8 here.
std::string parse_error_text(const char* what)
{
    std::string text(what);
    if (!text.empty() && text.front() == '[') {
        const std::size_t end = text.find("] ");
        if (end != std::string::npos)
            text.erase(0, end + 2);
    }
    static constexpr std::string_view marker = "last read: '";
    const std::size_t start = text.rfind(marker);
    if (start != std::string::npos && text.size() > start + marker.size() && text.back() == '\'') {
        const std::size_t from = start + marker.size();
        const std::string_view excerpt(text.data() + from, text.size() - 1 - from);
        text = text.substr(0, from) + std::string(without_cut_character(excerpt)) + "'";
    }
    return to_valid_utf8(text);
}

// Whether arrays and objects nest deeper than `limit` anywhere in the text; brackets inside
// strings do not count. The text need not be valid JSON.
bool nested_deeper_than(std::string_view text, int limit)
{
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// Second pass over text that parsed already: the top-level names in file order. (The parser's
// own callback interface rescans the parent object at every member, quadratic in the names.)
class TopLevelKeys final : public nlohmann::json_sax<ReadJson> {
public:
    std::vector<std::string> keys;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { ++m_depth; return true; }
    bool end_object() override { --m_depth; return true; }
    bool start_array(std::size_t) override { ++m_depth; return true; }
    bool end_array() override { --m_depth; return true; }
    bool key(string_t& name) override
    {
        // A repeated name keeps its first place (and, as parsed, its last value).
        if (m_depth == 1 && m_seen.insert(name).second)
            keys.push_back(name);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    int m_depth = 0;
    std::unordered_set<std::string> m_seen;
};

}  // namespace

ParsedFile read_json_object_file(const std::string& path)
{
    ParsedFile result;
    try {
        QFile file(qpath(path));
        if (!file.exists()) {
            result.status = ReadStatus::Missing;
            return result;
        }
        result.status = ReadStatus::Unreadable;
        if (!file.open(QIODevice::ReadOnly)) {
            result.error = "Dosya açılamadı: " + reason_of(file, "bilinmeyen hata");
            return result;
        }
        if (file.size() > MAX_STORED_FILE_BYTES) {
            result.error = "Dosya çok büyük (" + std::to_string(file.size()) + " bayt, en fazla " +
                           std::to_string(MAX_STORED_FILE_BYTES / (1024 * 1024)) + " MB)";
            return result;
        }
        const QByteArray data = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            result.error = "Dosya okunamadı: " + reason_of(file, "bilinmeyen hata");
            return result;
        }
        const std::string_view text(data.constData(), static_cast<std::size_t>(data.size()));

        // The JSON parser would skip a byte-order mark silently; the file format has none.
        if (text.starts_with("\xEF\xBB\xBF")) {
            result.error = "Dosya UTF-8 BOM ile başlıyor";
            return result;
        }
        const std::size_t bad = find_invalid_utf8(text);
        if (bad != std::string_view::npos) {
            result.error = "Dosya geçerli UTF-8 değil (" + std::to_string(bad + 1) + ". bayt)";
            return result;
        }
        if (nested_deeper_than(text, MAX_STORED_NESTING)) {
            result.error = "JSON çok derin iç içe (en fazla " + std::to_string(MAX_STORED_NESTING) + " düzey)";
            return result;
        }
        ReadJson root;
        try {
            root = ReadJson::parse(text);
        } catch (const std::exception& e) {
            result.error = "Geçersiz JSON: " + parse_error_text(e.what());
            return result;
        }
        if (!root.is_object()) {
            result.error = std::string("En üst düzey bir JSON nesnesi değil (") + root.type_name() + ")";
            return result;
        }
        TopLevelKeys order;
        ReadJson::sax_parse(text, &order);
        result.root = std::move(root);
        result.keys = std::move(order.keys);
        result.status = ReadStatus::Ok;
    } catch (const std::exception& e) {
        // Out of memory and the like: still a report, never an exception.
        result = ParsedFile{};
        result.status = ReadStatus::Unreadable;
        result.error = std::string("Dosya okunamadı: ") + e.what();
    }
    return result;
}

}  // namespace store_detail

std::string keep_copy_of_unreadable_file(const std::string& path)
{
    try {
        const QString source = store_detail::qpath(path);
        if (!QFile::exists(source))
            return {};
        const QString base = source + QStringLiteral(".unreadable-")
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        // Never overwrite an earlier copy: a second save in the same second gets "-2", ...
        QString target = base;
        for (int n = 2; QFile::exists(target); ++n) {
            if (n > 1000)
                return {};
            target = base + QLatin1Char('-') + QString::number(n);
        }
        if (!QFile::copy(source, target))
            return {};
        return target.toStdString();
    } catch (...) {
        return {};
    }
}

}  // namespace velmaris
