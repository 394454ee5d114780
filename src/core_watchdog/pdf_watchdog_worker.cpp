#include "core_watchdog/pdf_watchdog_worker.h"

#include <QFileInfo>

#include <chrono>
#include <exception>

#include "core_types/qt_path.h"
#include "directory_watcher.h"
#include "pdf_folder_handler.h"

namespace velmaris {

PDFWatchdogWorker::PDFWatchdogWorker(const QString& watch_folder, QObject* parent)
    : QThread(parent), watch_folder(watch_folder)
{
}

PDFWatchdogWorker::~PDFWatchdogWorker()
{
    request_stop();
    // Also covers a thread that is just finishing: QThread must not be destroyed before.
    wait();
}

void PDFWatchdogWorker::run()
{
    if (watch_folder.isEmpty() || !QFileInfo::exists(watch_folder)) {
        emit status_changed(WatchStatus{WatchStatus::Kind::FolderInvalid, watch_folder});
        emit watch_opened();
        return;
    }

    try {
        std::lock_guard<std::mutex> lock(_watcher_mutex);
        auto handler = std::make_unique<PDFFolderHandler>([this](const std::string& path) { _on_pdf_found(path); });
        handler->folder_lost = [this](const std::string& reason) {
            emit status_changed(WatchStatus{WatchStatus::Kind::FolderWaiting, watch_folder});
            emit folder_lost(QString::fromUtf8(reason));
        };
        handler->folder_back = [this] {
            emit status_changed(WatchStatus{WatchStatus::Kind::Listening, watch_folder});
            emit folder_back();
        };
        auto watcher = make_directory_watcher();
        watcher->watch(watch_folder.toStdString(), *handler);
        watcher->start();
        _handler = std::move(handler);
        _watcher = std::move(watcher);
    } catch (const std::exception& e) {
        // The failure text stays on the status line: no "stopped" text follows it.
        emit status_changed(WatchStatus{WatchStatus::Kind::StartFailed, watch_folder, QString::fromUtf8(e.what())});
        emit watch_opened();
        return;
    } catch (...) {
        emit status_changed(WatchStatus{WatchStatus::Kind::StartFailed, watch_folder});
        emit watch_opened();
        return;
    }

    emit status_changed(WatchStatus{WatchStatus::Kind::Listening, watch_folder});
    emit watch_opened();

    try {
        while (_is_running.load() && watcher_alive()) {
            std::unique_lock<std::mutex> lock(_poll_mutex);
            _poll_cv.wait_for(lock, std::chrono::milliseconds(500), [this] { return !_is_running.load(); });
        }
    } catch (...) {
        // Leave the loop and stop the watch as usual.
    }

    {
        std::lock_guard<std::mutex> lock(_watcher_mutex);
        _watcher->stop();
        _handler->cancel();
    }
    // Joined outside the lock, so a stop() from the GUI thread is never held up by it.
    _watcher->join();
    {
        std::lock_guard<std::mutex> lock(_watcher_mutex);
        _watcher.reset();
        _handler.reset();
    }
    emit status_changed(WatchStatus{WatchStatus::Kind::Stopped, watch_folder});
}

void PDFWatchdogWorker::stop()
{
    request_stop();
    quit();
    wait(2000);
}

void PDFWatchdogWorker::dispose()
{
    request_stop();
    // Connected before the test, so a thread finishing in between is not missed.
    connect(this, &QThread::finished, this, &QObject::deleteLater, Qt::UniqueConnection);
    if (!isRunning())
        delete this;
}

void PDFWatchdogWorker::_on_pdf_found(const std::string& path)
{
    emit pdf_detected(qt_path(path));
}

void PDFWatchdogWorker::request_stop()
{
    {
        std::lock_guard<std::mutex> lock(_poll_mutex);
        // Changed under the poll mutex, so the wake-up cannot fall between the loop's test of the
        // flag and its sleep. Nothing sets it back to true: a worker serves one watch.
        _is_running.store(false);
    }
    _poll_cv.notify_all();
    std::lock_guard<std::mutex> lock(_watcher_mutex);
    // Both are null before run() has stored them; its loop then sees the cleared flag and does the
    // stopping itself.
    if (_watcher)
        _watcher->stop();
    if (_handler)
        _handler->cancel();
}

bool PDFWatchdogWorker::watcher_alive()
{
    std::lock_guard<std::mutex> lock(_watcher_mutex);
    return _watcher && _watcher->is_alive();
}

}  // namespace velmaris
