#pragma once

// What the watch of a folder tells of itself, as facts; the window words them.

#include <QMetaType>
#include <QString>

namespace velmaris {

struct WatchStatus {
    enum class Kind {
        FolderInvalid,  // no folder at `folder` (or none given); the watch ends
        Listening,      // `folder` watched
        FolderWaiting,  // `folder` went away; tried again until it is back
        StartFailed,    // the watch could not start: `reason` (empty: unknown)
        Stopped,        // the watch ended as asked
    };
    Kind kind = Kind::Stopped;
    QString folder = {};
    QString reason = {};

    bool operator==(const WatchStatus&) const = default;
};

}  // namespace velmaris

Q_DECLARE_METATYPE(velmaris::WatchStatus)
