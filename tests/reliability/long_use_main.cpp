// The long-use test's display: Xvfb on its own, without a window manager, so that the test can
// move and resize the viewer's window to any size, down to one pixel, and give it the focus.
#include <gtest/gtest.h>

#include "window_environment.h"
#include "xvfb_server.h"

// Xlib after GoogleTest: its macros (None, Bool, Status...) would break GoogleTest's headers.
#include <X11/Xlib.h>

static XvfbServer server;
static Display* connection = nullptr;

int testDisplayNumber() { return server.displayNumber; }

Display* testConnection() { return connection; }

class BareDisplay : public testing::Environment {
   public:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(startXvfb(&server, &error)) << error;
        connection = XOpenDisplay(displayName(server.displayNumber).c_str());
        ASSERT_NE(connection, nullptr) << "cannot connect to " << displayName(server.displayNumber);
    }
    void TearDown() override {
        if (connection != nullptr) XCloseDisplay(connection);
        connection = nullptr;
        if (server.pid > 0) stopXvfb(&server);
    }
};

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new BareDisplay);
    return RUN_ALL_TESTS();
}
