// Every GoogleTest program of the project: the layer's virtual clock is installed before any object
// of the system exists, so the long waits of the system run instantly.
#include <gtest/gtest.h>

#include "platform/Clock.h"

int main(int argc, char** argv) {
    platform::UseVirtualClock(true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
