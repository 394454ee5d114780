/*
 * Keeps a list of finished jobs, backed by a JSON file, and answers two questions about a path:
 * was this version of the file completed before, and is it an output that a job wrote. The free
 * functions read a file's size, time and hash, and turn entries into JSON text and back. The class
 * holds the entries in memory, with two maps from a path key to positions in m_entries and
 * m_verified running parallel to it, so a change to one must keep the others in step. open comes
 * first, as it fills the list and builds the maps; what find_completed, is_output and record
 * change later reaches the disk through save_if_changed.
 */
#include "core_store/processed_ledger.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <stdexcept>

#include "core_store/path_rules.h"
#include "core_types/utf8_path.h"
#include "core_types/utf8_text.h"
#include "store_internal.h"

namespace velmaris {

using store_detail::ReadJson;

namespace {

// Written into each ledger and demanded by read_ledger_file. Raising it makes existing ledgers
// Unreadable, which open answers by starting an empty one.
constexpr std::int64_t FORMAT_VERSION = 1;
using secs = std::chrono::seconds;

QString qpath(const std::string& path)
{
    return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

// Qt reaches a file by its name as text. A name that is not UTF-8 (only on POSIX systems,
// an old Latin-1 or CP857 name) is reached by its bytes through std::filesystem instead.
bool qt_can_name(const std::string& path) { return is_valid_utf8(path); }

std::optional<FileVersion> stat_by_bytes(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path p = path_from_utf8(path);
    if (!fs::is_regular_file(p, ec))
        return std::nullopt;
    FileVersion v;
    v.size = fs::file_size(p, ec);
    const auto stamp = fs::last_write_time(p, ec);
    if (ec)
        return std::nullopt;
    using namespace std::chrono;
    // The file clock may count from another epoch, so the stamp is first converted to system time.
    // Rounding is downwards to whole milliseconds: 1.9996 s gives 1999.
    v.mtime_ms = floor<milliseconds>(file_clock::to_sys(stamp)).time_since_epoch().count();
    return v;
}

bool hash_by_bytes(const std::string& path, QCryptographicHash& hash)
{
    std::ifstream in(path_from_utf8(path), std::ios::binary);
    if (!in)
        return false;
    char buffer[64 * 1024];
    // The last block is usually short, which makes read fail although bytes arrived, so gcount
    // decides whether there is something left to hash. A file of 102400 bytes gives one full block
    // of 65536, then a failed read with 36864 bytes, then 0 and the loop ends.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        hash.addData(QByteArrayView(buffer, static_cast<qsizetype>(in.gcount())));
    // The loop ends on a read error as well as at the end of the file; a hash of half a file must
    // not count as its identity.
    return in.eof() && !in.bad();
}

// JSON holds text only: a path that is not UTF-8 is stored besides as its bytes in hex.
void append_bytes_member(std::string& out, const char* key, const std::string& path)
{
    if (is_valid_utf8(path))
        return;
    // The hex digits need no JSON escaping, unlike the path itself.
    out += std::string(", \"") + key + "\": \"";
    out += QByteArray::fromRawData(path.data(), static_cast<qsizetype>(path.size())).toHex().toStdString();
    out += "\"";
}

// The key of both index maps. Every lookup and insert has to go through it, or two spellings of
// one path would miss each other.
std::string path_key(const std::string& path)
{
    return path_compare_key(path);
}

// "2026-12-21T04:05:06Z": readable in the file, exact to the second.
std::string utc_text(std::int64_t seconds)
{
    using namespace std::chrono;
    const sys_seconds tp{secs{seconds}};
    // Rounding down to the day keeps the time of day from going negative before 1970: -1 gives
    // 1969-12-31 and 23:59:59.
    const sys_days date = floor<days>(tp);
    const year_month_day ymd{date};
    const hh_mm_ss<secs> time{tp - date};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return buf;
}

// The inverse of utc_text; nullopt for text of another shape or a date that does not exist.
std::optional<std::int64_t> parse_utc_text(const std::string& text)
{
    using namespace std::chrono;
    int y = 0;
    unsigned mo = 0, d = 0;
    int h = 0, mi = 0, s = 0;
    char z = 0;
    if (std::sscanf(text.c_str(), "%4d-%2u-%2uT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &z) != 7 || z != 'Z')
        return std::nullopt;
    const year_month_day ymd{year{y}, month{mo}, day{d}};
    // ymd.ok() refuses dates such as 2026-02-30. Second 60, a leap second, is let through and
    // rolls over in the sum below: 23:59:60 becomes 00:00:00 of the next day.
    if (!ymd.ok() || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 60)
        return std::nullopt;
    const sys_seconds tp = sys_days{ymd} + hours{h} + minutes{mi} + secs{s};
    return tp.time_since_epoch().count();
}

// A missing member and one of another type both give nullptr. The pointer leads into the JSON
// object, so it is good only while that object lives.
const std::string* string_member(const ReadJson& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return nullptr;
    return &it->get_ref<const std::string&>();
}

// What the status of a warned job held before the entry said so itself.
constexpr std::string_view OLD_BARCODE_WARNING_MARK = " - Barkod Uyarısı";

// Gives nullopt for an entry that lacks a needed member; read_ledger_file counts it as skipped and
// goes on with the next.
std::optional<LedgerEntry> entry_from_json(const ReadJson& value)
{
    if (!value.is_object())
        return std::nullopt;
    LedgerEntry e;
    const std::string* source = string_member(value, "source");
    const std::string* hash = string_member(value, "blake2b");
    const std::string* status = string_member(value, "status");
    const std::string* completed = string_member(value, "completed");
    // The hash must be present but may be empty: that is how an entry whose file could not be
    // hashed is stored.
    if (!source || source->empty() || !hash || !status || !completed)
        return std::nullopt;
    const auto size_it = value.find("size");
    const auto time_it = value.find("mtime_ms");
    if (size_it == value.end() || time_it == value.end())
        return std::nullopt;
    const auto size = store_detail::whole_number(*size_it);
    const auto mtime = store_detail::whole_number(*time_it);
    const auto completed_at = parse_utc_text(*completed);
    if (!size || *size < 0 || !mtime || !completed_at)
        return std::nullopt;

    // An entry needs one target that is not empty. When both are there the PDF wins and the
    // printer is not read, matching append_entry, which writes one of the two.
    const std::string* output_pdf = string_member(value, "output_pdf");
    const std::string* printer = string_member(value, "printer");
    if (output_pdf && !output_pdf->empty())
        e.output_pdf = *output_pdf;
    else if (printer && !printer->empty())
        e.printer = *printer;
    else
        return std::nullopt;

    e.source = *source;
    // The name's own bytes, where it was not UTF-8.
    if (const std::string* bytes = string_member(value, "source_bytes"))
        if (const QByteArray raw = QByteArray::fromHex(QByteArray::fromStdString(*bytes)); !raw.isEmpty())
            e.source = raw.toStdString();
    if (const std::string* bytes = string_member(value, "output_pdf_bytes"); bytes && !e.output_pdf.empty())
        if (const QByteArray raw = QByteArray::fromHex(QByteArray::fromStdString(*bytes)); !raw.isEmpty())
            e.output_pdf = raw.toStdString();
    // The cast to unsigned is sound because negative sizes were refused above.
    e.version.size = static_cast<std::uint64_t>(*size);
    e.version.mtime_ms = *mtime;
    e.version.hash = *hash;
    e.status = *status;
    if (const auto flag = value.find("barcode_warning"); flag != value.end() && flag->is_boolean())
        e.barcode_warning = flag->get<bool>();
    else
        e.barcode_warning = status->find(OLD_BARCODE_WARNING_MARK) != std::string::npos;
    e.completed = *completed_at;
    // Completion counts as the first sighting, so a missing or unreadable "seen" falls back to it.
    // A stored "seen" before the completion is raised to it, so the entry does not age out early.
    e.seen = *completed_at;
    if (const std::string* seen = string_member(value, "seen"))
        if (const auto seen_at = parse_utc_text(*seen))
            e.seen = std::max(*seen_at, e.completed);
    return e;
}

// One line per entry, written by hand: a full ledger is written after every job.
void append_entry(std::string& out, const LedgerEntry& e)
{
    using store_detail::append_json_string;
    out += "{\"source\": ";
    append_json_string(out, e.source);
    append_bytes_member(out, "source_bytes", e.source);
    out += ", \"size\": " + std::to_string(e.version.size);
    out += ", \"mtime_ms\": " + std::to_string(e.version.mtime_ms);
    out += ", \"blake2b\": ";
    append_json_string(out, e.version.hash);
    // Exactly one target is written, the printer when there is no PDF. entry_from_json refuses an
    // entry whose target is empty, so a record with neither would be skipped at the next read.
    if (!e.output_pdf.empty()) {
        out += ", \"output_pdf\": ";
        append_json_string(out, e.output_pdf);
        append_bytes_member(out, "output_pdf_bytes", e.output_pdf);
    } else {
        out += ", \"printer\": ";
        append_json_string(out, e.printer);
    }
    out += ", \"status\": ";
    append_json_string(out, e.status);
    if (e.barcode_warning)
        out += ", \"barcode_warning\": true";
    out += ", \"completed\": \"" + utc_text(e.completed) + "\"";
    out += ", \"seen\": \"" + utc_text(e.seen) + "\"}";
}

}  // namespace

std::optional<FileVersion> stat_file_version(const std::string& path)
{
    try {
        if (!qt_can_name(path))
            return stat_by_bytes(path);
        const QFileInfo info(qpath(path));
        if (!info.isFile())
            return std::nullopt;
        FileVersion v;
        // A negative size would turn into a huge number in the unsigned field, so it is held at 0.
        v.size = static_cast<std::uint64_t>(std::max<qint64>(0, info.size()));
        v.mtime_ms = info.lastModified().toMSecsSinceEpoch();
        return v;
    } catch (...) {
        return std::nullopt;
    }
}

// Takes size and time, hashes the content, then takes size and time again. The hash is handed out
// only when both readings agree, so it belongs to the version it is returned with.
std::optional<FileVersion> identify_file_version(const std::string& path)
{
    try {
        const auto before = stat_file_version(path);
        if (!before)
            return std::nullopt;
        QCryptographicHash hash(QCryptographicHash::Blake2b_256);
        if (!qt_can_name(path)) {
            if (!hash_by_bytes(path, hash))
                return std::nullopt;
        } else {
            QFile file(qpath(path));
            if (!file.open(QIODevice::ReadOnly))
                return std::nullopt;
            if (!hash.addData(&file) || file.error() != QFileDevice::NoError)
                return std::nullopt;
            file.close();
        }
        auto after = stat_file_version(path);
        // A writer got in between: this is no one version of the file.
        if (!after || after->size != before->size || after->mtime_ms != before->mtime_ms)
            return std::nullopt;
        after->hash = hash.result().toHex().toStdString();
        return after;
    } catch (...) {
        return std::nullopt;
    }
}

LedgerReadResult read_ledger_file(const std::string& path)
{
    // The callback touches the status only to refuse the layout. A bad version or a missing list
    // refuses the whole file, while a bad entry costs just itself.
    return store_detail::read_object_file_into<LedgerReadResult>(
        path, [](const store_detail::ParsedFile& parsed, LedgerReadResult& result) {
            const ReadJson& root = parsed.root;
            const auto version = root.find("version");
            const auto number = version == root.end() ? std::nullopt : store_detail::whole_number(*version);
            const auto entries = root.find("entries");
            if (!number || *number != FORMAT_VERSION || entries == root.end() || !entries->is_array()) {
                result.status = ReadStatus::Unreadable;
                // The version is judged first: a file with a wrong version and no list is reported
                // for its version.
                result.error = !number || *number != FORMAT_VERSION ? "Bilinmeyen kayıt biçimi (\"version\" 1 değil)"
                                                                    : "\"entries\" listesi yok";
                return;
            }
            result.entries.reserve(entries->size());
            for (const ReadJson& value : *entries) {
                if (auto e = entry_from_json(value))
                    result.entries.push_back(std::move(*e));
                else
                    ++result.skipped_entries;
            }
        });
}

std::string ledger_to_json_text(const std::vector<LedgerEntry>& entries, const char* line_break)
{
    const std::string nl = store_detail::line_break_or_default(line_break);
    std::string out;
    // Room for about 400 bytes an entry, so a full ledger of 10000 reserves some 4 MB once instead
    // of growing step by step. It is an estimate, not a limit.
    out.reserve(entries.size() * 400 + 64);
    out += "{" + nl + "    \"version\": " + std::to_string(FORMAT_VERSION) + "," + nl + "    \"entries\": ";
    if (entries.empty()) {
        out += "[]";
    } else {
        out += "[";
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (i > 0)
                out += ",";
            out += nl;
            out += "        ";
            append_entry(out, entries[i]);
        }
        out += nl + "    ]";
    }
    out += nl + "}";
    return out;
}

void write_ledger_file(const std::string& path, const std::vector<LedgerEntry>& entries)
{
    store_detail::write_file_atomically(path, ledger_to_json_text(entries));
}

std::int64_t ProcessedLedger::now_seconds()
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

ProcessedLedger::OpenReport ProcessedLedger::open(const std::string& path, std::int64_t now)
{
    OpenReport report;
    m_path = path;
    m_entries.clear();
    m_changed = false;

    LedgerReadResult read = read_ledger_file(path);
    report.status = read.status;
    if (read.status == ReadStatus::Ok) {
        m_entries = std::move(read.entries);
    } else if (read.status == ReadStatus::Unreadable) {
        report.error = read.error;
        // The copy has to come before the write below, which replaces the unreadable content with
        // an empty ledger.
        report.kept_copy = keep_copy_of_unreadable_file(path);
        try {
            write_ledger_file(path, {});
        } catch (const std::exception& e) {
            report.write_error = e.what();
            m_changed = true;  // the file is not what is held: the next save tries again
        }
    }
    // Nothing has been compared in this session yet, so the first match of each entry hashes the
    // file. The sizes must agree before age_out, which moves both vectors together.
    m_verified.assign(m_entries.size(), 0);
    age_out(now);
    // age_out rebuilds the maps only when it drops something, so they are built here in any case.
    rebuild_index();
    return report;
}

// Narrows by path, then by size and time, and reads the file's content only when an entry passes
// both and was not yet verified. The pointer leads into m_entries, so a later record or open can
// invalidate it.
const LedgerEntry* ProcessedLedger::find_completed(const std::string& path, std::int64_t now)
{
    const auto found = m_by_source.find(path_key(path));
    if (found == m_by_source.end())
        return nullptr;
    const auto current = stat_file_version(path);
    if (!current)
        return nullptr;
    // The outer optional tells whether hashing was tried, the inner one whether it worked. Several
    // entries with the same size and time thus cost one read of the file per call, even when that
    // read fails.
    std::optional<std::optional<FileVersion>> hashed;
    // Latest first.
    for (auto it = found->second.rbegin(); it != found->second.rend(); ++it) {
        const std::size_t i = *it;
        const FileVersion& v = m_entries[i].version;
        if (v.size != current->size || v.mtime_ms != current->mtime_ms)
            continue;
        // A job of this session that could not hash its file: its size and time alone tell
        // it, for this session (a later one has nothing to compare with).
        if (v.hash.empty() && m_verified[i] != VERIFIED_BY_STAT)
            continue;
        if (!m_verified[i]) {
            if (!hashed)
                hashed = identify_file_version(path);
            // The whole version is compared, not the hash alone, since the file may have changed
            // after `current` was taken. A file that cannot be hashed matches no unverified entry.
            if (!*hashed || **hashed != v)
                continue;
            m_verified[i] = VERIFIED_BY_HASH;
        }
        touch(i, now);
        return &m_entries[i];
    }
    return nullptr;
}

// Goes by the path alone: neither the content nor the existence of the file is looked at.
bool ProcessedLedger::is_output(const std::string& path, std::int64_t now)
{
    const auto found = m_by_output.find(path_key(path));
    if (found == m_by_output.end())
        return false;
    touch(found->second, now);
    return true;
}

void ProcessedLedger::record(LedgerEntry entry, std::int64_t now)
{
    // Without a hash or a size and time it can never match a file; only an output makes it
    // worth a line.
    const bool stat_only = entry.version.hash.empty() && (entry.version.size > 0 || entry.version.mtime_ms != 0);
    if (entry.version.hash.empty() && !stat_only && entry.output_pdf.empty())
        return;
    const std::string source = path_key(entry.source);
    const std::string output = path_key(entry.output_pdf);
    // One past the end means that no entry to replace was found.
    std::size_t slot = m_entries.size();
    if (const auto found = m_by_source.find(source); found != m_by_source.end()) {
        for (const std::size_t i : found->second) {
            // The printer counts too, so one source sent to two printers keeps two entries, and
            // printing it again on the first replaces just that one.
            if (path_key(m_entries[i].output_pdf) == output && m_entries[i].printer == entry.printer) {
                slot = i;
                break;
            }
        }
    }
    // The job hashed this version itself, or told it by its size and time.
    const char verified = !entry.version.hash.empty() ? VERIFIED_BY_HASH : stat_only ? VERIFIED_BY_STAT : 0;
    if (slot == m_entries.size()) {
        // The position goes into the maps before the entry is appended; push_back then puts it at
        // exactly that index. The keys were computed above, before the entry is moved from.
        m_by_source[source].push_back(slot);
        if (!output.empty())
            m_by_output[output] = slot;
        m_entries.push_back(std::move(entry));
        m_verified.push_back(verified);
    } else {
        // Same source and output: the index stays as it is.
        m_entries[slot] = std::move(entry);
        m_verified[slot] = verified;
    }
    m_changed = true;
    // `now` serves only for ageing here. The caller must have set the entry's `seen`: left at 0,
    // it would be over 30 days old and dropped at once.
    age_out(now);
}

std::string ProcessedLedger::save_if_changed()
{
    if (!m_changed || m_path.empty())
        return {};
    try {
        write_ledger_file(m_path, m_entries);
        // Cleared only after the write succeeded, so a failed save is tried again at the next
        // call.
        m_changed = false;
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Marks what to drop, first by age and then by number, and closes the gaps in one pass. Without a
// drop the maps and the changed flag stay as they are.
void ProcessedLedger::age_out(std::int64_t now)
{
    std::vector<char> keep(m_entries.size(), 1);
    std::size_t kept = m_entries.size();
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        // An entry seen exactly 30 days (2592000 s) ago stays; one second more and it goes.
        if (m_entries[i].seen < now - MAX_AGE_SECONDS) {
            keep[i] = 0;
            --kept;
        }
    }
    if (kept > MAX_ENTRIES) {
        std::vector<std::size_t> order;
        order.reserve(kept);
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            if (keep[i])
                order.push_back(i);
        // Least recently seen first; among equals the earlier entry goes first.
        std::stable_sort(order.begin(), order.end(),
                         [this](std::size_t a, std::size_t b) { return m_entries[a].seen < m_entries[b].seen; });
        // With 10003 entries left after the age check, the first three in this order go.
        for (std::size_t k = 0; k < kept - MAX_ENTRIES; ++k)
            keep[order[k]] = 0;
        kept = MAX_ENTRIES;
    }
    if (kept == m_entries.size())
        return;
    // `out` never runs ahead of `i`, so no entry is overwritten before it was moved, and the order
    // stays. Moving an entry onto itself is avoided.
    std::size_t out = 0;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (!keep[i])
            continue;
        if (out != i) {
            m_entries[out] = std::move(m_entries[i]);
            m_verified[out] = m_verified[i];
        }
        ++out;
    }
    m_entries.resize(out);
    m_verified.resize(out);
    m_changed = true;
    // The entries behind a gap have new positions, so the old maps would point at the wrong ones.
    rebuild_index();
}

// Positions are added in rising order, which find_completed relies on when it walks a list from
// its back. Where several entries share an output, the last one holds the place in m_by_output.
void ProcessedLedger::rebuild_index()
{
    m_by_source.clear();
    m_by_output.clear();
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        m_by_source[path_key(m_entries[i].source)].push_back(i);
        if (!m_entries[i].output_pdf.empty())
            m_by_output[path_key(m_entries[i].output_pdf)] = i;
    }
}

void ProcessedLedger::touch(std::size_t index, std::int64_t now)
{
    LedgerEntry& e = m_entries[index];
    // With `seen` 23 hours back nothing changes and no save is caused; from 24 hours on it moves
    // to `now`. A clock set back gives a negative difference, so `seen` is not moved backwards.
    if (now - e.seen >= SEEN_REFRESH_SECONDS) {
        e.seen = now;
        m_changed = true;
    }
}

}  // namespace velmaris
