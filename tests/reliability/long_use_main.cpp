// The long-use test's display: Xvfb on its own, without a window manager, so that the test can
// move and resize the viewer's window to any size, down to one pixel, and give it the focus.
#include <gtest/gtest.h>

#include "window_environment.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new WindowEnvironment(false));
    return RUN_ALL_TESTS();
}
