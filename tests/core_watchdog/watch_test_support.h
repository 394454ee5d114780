#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core_watchdog/watch_status.h"
#include "wait_until.h"

namespace velmaris {
// For a test's failure message.
inline void PrintTo(const WatchStatus& s, std::ostream* out)
{
    *out << "WatchStatus{" << static_cast<int>(s.kind) << ", " << s.folder.toStdString() << ", " << s.reason.toStdString()
         << "}";
}
}  // namespace velmaris

namespace velmaris::test {

namespace fs = std::filesystem;

inline double seconds_now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Lets queued signals arrive for a while (to see that nothing more comes).
inline void settle(int ms)
{
    const double end = seconds_now() + ms / 1000.0;
    while (seconds_now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A finished PDF's start and end unless the test gives other bytes.
inline void write_file(const fs::path& path, const std::string& bytes = "%PDF-1.4\n%test\n%%EOF\n")
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Receives a worker's signals on the main thread, as the main window does (queued).
class SignalLog : public QObject {
    Q_OBJECT

public:
    std::vector<QString> detected;
    std::vector<WatchStatus> statuses;

public slots:
    void on_detected(const QString& path) { detected.push_back(path); }
    void on_status(const velmaris::WatchStatus& status) { statuses.push_back(status); }
};

// Emission times, taken on the emitting thread (direct connection).
class EmissionClock {
public:
    struct Entry {
        std::string path;
        double at = 0;
        std::uintmax_t size_then = 0;
    };
    void record(const QString& path)
    {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(fs::path(path.toStdString()), ec);
        std::lock_guard<std::mutex> lock(_mutex);
        _entries.push_back(Entry{path.toStdString(), seconds_now(), ec ? 0 : size});
    }
    std::vector<Entry> entries() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _entries;
    }

private:
    mutable std::mutex _mutex;
    std::vector<Entry> _entries;
};

}  // namespace velmaris::test
