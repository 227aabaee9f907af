// The display shared by all tests of one window test executable: Xvfb with a window manager,
// and the test's own connection for reading the screen. Set up before the first test, torn down
// after the last, failed or not.
#pragma once

#include <gtest/gtest.h>

#include <string>

// Xlib's macros (None, True, Status...) clash with GoogleTest, so headers only name the type.
typedef struct _XDisplay Display;

// A set-up failure is reported as a non-fatal failure and kept for the tests to fail on: a fatal
// failure here would make GoogleTest skip every test, and CTest would count the skips as passes.
class WindowEnvironment : public testing::Environment {
   public:
    void SetUp() override;
    void TearDown() override;
};

// Empty when the display is up; otherwise why it is not.
const std::string& windowEnvironmentError();

int testDisplayNumber();
Display* testConnection();
