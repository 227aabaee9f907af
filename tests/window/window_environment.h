// The display shared by all tests of one window test executable: Xvfb, with a window manager
// unless asked otherwise, and the test's own connection for reading the screen. Set up before
// the first test, torn down after the last, failed or not.
#pragma once

#include <gtest/gtest.h>

#include <string>

// Xlib's macros (None, True, Status...) clash with GoogleTest, so headers only name the type.
typedef struct _XDisplay Display;

constexpr int screenWidth = 1024;
constexpr int screenHeight = 768;

// A set-up failure is reported as a non-fatal failure and kept for the tests to fail on: a fatal
// failure here would make GoogleTest skip every test, and CTest would count the skips as passes.
class WindowEnvironment : public testing::Environment {
   public:
    // Without a window manager a test can move and resize a window to any size and focus it;
    // with one (evilwm), GLUT's full-screen request is answered as on a desktop.
    explicit WindowEnvironment(bool withWindowManager = true)
        : withWindowManager_(withWindowManager) {}
    void SetUp() override;
    void TearDown() override;

   private:
    bool withWindowManager_;
};

// Empty when the display is up; otherwise why it is not.
const std::string& windowEnvironmentError();

int testDisplayNumber();
Display* testConnection();
