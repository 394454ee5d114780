#pragma once

// What the legibility guard found on a label, apart from the guard itself (no OpenCV), for
// the places that only keep or show it.

namespace velmaris {

enum class GuardOutcome {
    no_code,         // nothing reads on the plain crop: the label is left as it is
    kept,            // the configured form keeps every code
    sharpening_off,  // every code reads once sharpening is off
    threshold_off,   // every code reads once the threshold is off
    unreadable,      // no form keeps every code: the configured form stays
};

}  // namespace velmaris
