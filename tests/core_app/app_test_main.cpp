// The pipeline's tests need a Qt event loop on the main thread, and no widgets.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include "temp_home.h"

// Read by ThreadSanitizer only: Qt is not built with it, and a finished QThread's end is
// recorded under a futex it cannot see.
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
