/*
 * Calls private_home() before GoogleTest starts, then returns the suite's result.
 */
#include <gtest/gtest.h>

#include "temp_home.h"

int main(int argc, char** argv)
{
    velmaris::test::private_home();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
