// The window tests share one X server per executable, set up as a global environment.
#include <gtest/gtest.h>

#include "window_environment.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new WindowEnvironment);
    return RUN_ALL_TESTS();
}
