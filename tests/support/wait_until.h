#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

namespace velmaris::test {

// Runs the main thread's event loop until the condition holds or the limit (a safety net,
// not a measured figure) runs out.
inline bool wait_until(const std::function<bool()>& condition, int limit_ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limit_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

}  // namespace velmaris::test
