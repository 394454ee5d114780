// The watcher tests need a Qt event loop on the main thread for queued signals.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include "temp_home.h"

// Read by ThreadSanitizer only. Qt is not built with it: QThread records its end under a
// QMutex, a bare futex on Linux that the sanitizer cannot see, so destroying a QThread that
// has already finished looks like a race on the condition it signalled in its last step.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:QWaitCondition::~QWaitCondition\n";
}

int main(int argc, char** argv)
{
    velmaris::test::private_home();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
