#pragma once

// Several stations on one shared watch folder: a file is claimed by exactly one of them
// before its job. A claim is a file made with an exclusive create (which a network share
// carries out on its server) in ".velmaris-claims" beside the source, "{name}.claim",
// holding the station's name, the state and the source's version. The holder touches it
// while its job runs; one untouched for CLAIM_TIMEOUT_SECONDS belongs to a station that
// died and is taken over (by a rename of the old claim, which one taker alone wins). A done
// claim stays while its version of the source lies there, so no station processes it
// again; a failed or stopped job gives its claim up.
//
// On when the station has a name (the environment variable VELMARIS_STATION); a single
// station claims nothing.

#include <chrono>
#include <cstdint>
#include <string>

#include "core_types/file_version.h"

namespace velmaris {

inline constexpr int CLAIM_TIMEOUT_SECONDS = 30;
inline constexpr int CLAIM_TOUCH_SECONDS = 5;

// This station's name; empty when claims are off.
const std::string& station_name();

class StationClaim {
public:
    enum class Outcome {
        Ours,       // taken (or claims are off): the job goes on
        Working,    // another station's job holds it now
        Done,       // another station did this version
        Gone,       // no source any more (another station's job deleted it)
    };

    // `version`: its size and time (a hash is not kept).
    StationClaim(std::string station, std::string source_path, const FileVersion& version);
    // A claim still held when it goes is given up.
    ~StationClaim();
    StationClaim(const StationClaim&) = delete;
    StationClaim& operator=(const StationClaim&) = delete;

    // Tries once; `holder` names the other station when it is not ours.
    Outcome take();
    const std::string& holder() const { return m_holder; }

    // While the job runs: at most every CLAIM_TOUCH_SECONDS, the claim's time is moved on.
    void keep_alive();
    // Right before the output: the claim still lies there under this station's name (or
    // claims are off). False once the share is gone or another station took the claim over.
    bool still_ours() const;
    // The job is done: the claim stays, marked done, unless the source is gone.
    void finish(bool source_deleted);
    // The job did not complete: others may take the file.
    void give_up();

    std::string claim_path() const;

private:
    bool create_exclusive();
    void write_state(const char* state);

    std::string m_station;
    std::string m_source;
    FileVersion m_stamp;  // size and time
    std::string m_holder;
    bool m_held = false;
    std::chrono::steady_clock::time_point m_touched{};
};

namespace detail {
// Makes the file only when nothing is at the path (an exclusive create), with `text` in it.
bool create_new_file(const std::string& path, const std::string& text);
}  // namespace detail

}  // namespace velmaris
