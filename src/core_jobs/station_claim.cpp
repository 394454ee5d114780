#include "core_jobs/station_claim.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include <QString>

#include "core_jobs/job_text.h"
#include "core_types/utf8_path.h"

namespace velmaris {

namespace {

namespace fs = std::filesystem;

constexpr const char* CLAIMS_FOLDER = ".velmaris-claims";
constexpr const char* STATE_WORKING = "isleniyor";
constexpr const char* STATE_DONE = "bitti";

struct ClaimText {
    std::string station;
    std::string state;
    FileVersion stamp;
    bool read = false;
};

ClaimText read_claim(const std::string& path)
{
    ClaimText c;
    std::ifstream in(path_from_utf8(path), std::ios::binary);
    if (!in)
        return c;
    std::getline(in, c.station);
    std::getline(in, c.state);
    in >> c.stamp.size >> c.stamp.mtime_ms;
    c.read = !c.station.empty() && !c.state.empty();
    return c;
}

std::string claim_text(const std::string& station, const char* state, const FileVersion& stamp)
{
    return station + "\n" + state + "\n" + std::to_string(stamp.size) + " " + std::to_string(stamp.mtime_ms) + "\n";
}

// How long ago the claim was last touched, by this machine's clock; 0 when it cannot be told.
double claim_age_seconds(const std::string& path)
{
    std::error_code ec;
    const auto stamp = fs::last_write_time(path_from_utf8(path), ec);
    if (ec)
        return 0;
    return std::chrono::duration<double>(fs::file_time_type::clock::now() - stamp).count();
}

// A claim is made, then written (and rewritten in place when done): one read a moment after
// its maker made it finds it empty. A claim that young is read again for a moment, so the
// station holding it is named and a done claim is seen as done. Young: within 2 s, as some
// systems keep file times in whole seconds.
ClaimText read_settled_claim(const std::string& path)
{
    ClaimText c = read_claim(path);
    for (int i = 0; i < 25 && !c.read && claim_age_seconds(path) < 2.0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        c = read_claim(path);
    }
    return c;
}

std::string folder_of(const std::string& path)
{
    const std::size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? std::string(".") : path.substr(0, at);
}

}  // namespace

const std::string& station_name()
{
    // Qt reads the wide environment on Windows: getenv's ANSI bytes would name another file
    // than the station's UTF-8 name.
    static const std::string name = qEnvironmentVariable("VELMARIS_STATION").toStdString();
    return name;
}

StationClaim::StationClaim(std::string station, std::string source_path, const FileVersion& version)
    : m_station(std::move(station)), m_source(std::move(source_path)), m_stamp{version.size, version.mtime_ms}
{
}

StationClaim::~StationClaim()
{
    if (m_held)
        give_up();
}

std::string StationClaim::claim_path() const
{
    return join_native(join_native(folder_of(m_source), CLAIMS_FOLDER), file_name_of(m_source) + ".claim");
}

bool StationClaim::create_exclusive()
{
    return detail::create_new_file(claim_path(), claim_text(m_station, STATE_WORKING, m_stamp));
}

StationClaim::Outcome StationClaim::take()
{
    if (m_station.empty() || m_held)
        return Outcome::Ours;
    std::error_code ec;
    if (!fs::exists(path_from_utf8(m_source), ec) && !ec)
        return Outcome::Gone;
    fs::create_directories(path_from_utf8(folder_of(claim_path())), ec);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (create_exclusive()) {
            m_held = true;
            m_touched = std::chrono::steady_clock::now();
            return Outcome::Ours;
        }
        const std::string path = claim_path();
        if (!fs::exists(path_from_utf8(path), ec)) {
            if (ec)  // the claims cannot be seen (a folder we may not write): nothing to share
                return Outcome::Ours;
            continue;  // given up meanwhile
        }
        const ClaimText other = read_settled_claim(path);
        const bool same_version = other.read && other.stamp == m_stamp;
        if (other.read && other.station == m_station && other.state == STATE_WORKING) {
            // Ours from a run of this station that ended without giving it up.
        } else if (same_version && other.state == STATE_DONE) {
            m_holder = other.station;
            return Outcome::Done;
        } else if ((!other.read || same_version) && claim_age_seconds(path) < CLAIM_TIMEOUT_SECONDS) {
            m_holder = other.read ? other.station : std::string("?");
            return Outcome::Working;
        }
        // A claim left by a station that died, or one for another version of the file: taken
        // over. The rename lets one taker alone through.
        const std::string aside = path + "." + m_station + ".eski";
        fs::rename(path_from_utf8(path), path_from_utf8(aside), ec);
        if (ec) {
            m_holder = other.read ? other.station : std::string("?");
            return Outcome::Working;
        }
        fs::remove(path_from_utf8(aside), ec);
    }
    m_holder = "?";
    return Outcome::Working;
}

bool StationClaim::still_ours() const
{
    if (m_station.empty())
        return true;
    if (!m_held)
        return false;
    const ClaimText c = read_claim(claim_path());
    return c.read && c.station == m_station && c.state == STATE_WORKING;
}

void StationClaim::write_state(const char* state)
{
    // In place: the claim keeps its name, so no other station can slip in between.
    std::ofstream out(path_from_utf8(claim_path()), std::ios::binary | std::ios::trunc);
    out << claim_text(m_station, state, m_stamp);
}

void StationClaim::keep_alive()
{
    if (!m_held)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_touched < std::chrono::seconds(CLAIM_TOUCH_SECONDS))
        return;
    m_touched = now;
    std::error_code ec;
    fs::last_write_time(path_from_utf8(claim_path()), fs::file_time_type::clock::now(), ec);
}

void StationClaim::finish(bool source_deleted)
{
    // Without a name nothing was claimed, and nothing is left beside the file.
    if (m_station.empty())
        return;
    // A claim another station took over is theirs to keep.
    if (!still_ours()) {
        m_held = false;
        return;
    }
    m_held = false;
    if (source_deleted) {
        std::error_code ec;
        fs::remove(path_from_utf8(claim_path()), ec);
        return;
    }
    write_state(STATE_DONE);
}

void StationClaim::give_up()
{
    if (!still_ours() || m_station.empty()) {
        m_held = false;
        return;
    }
    m_held = false;
    std::error_code ec;
    fs::remove(path_from_utf8(claim_path()), ec);
}

}  // namespace velmaris
