// The kit's wait for a drawn screen, on a private Xvfb whose root window the test paints itself:
// a black screen, however still, is no drawn scene; a patch of any one channel is.
#include <gtest/gtest.h>

#include <string>

#include "kit/screen.h"
#include "kit/xvfb.h"

// After GoogleTest: Xlib's macros (None, True, Status...) would clash with it.
#include <X11/Xlib.h>

constexpr int screenWidth = 64;
constexpr int screenHeight = 48;
constexpr int connectMs = 5000;
constexpr int blankWaitMs = 1500;  // long enough to settle, short enough for a test
constexpr int drawnWaitMs = 10000;

// One private server for the suite, its root window painted black before each test.
class DrawnScreenWait : public testing::Test {
   protected:
    static void SetUpTestSuite() {
        std::string error;
        if (!startXvfb(screenWidth, screenHeight, &server_, &error)) {
            problem_ = "no Xvfb: " + error;
            return;
        }
        connection_ = connectToDisplay(server_.displayNumber, connectMs);
        if (connection_ == nullptr) problem_ = "cannot connect to Xvfb";
    }
    static void TearDownTestSuite() {
        if (connection_ != nullptr) XCloseDisplay(connection_);
        connection_ = nullptr;
        if (server_.pid > 0) stopXvfb(&server_);
    }
    void SetUp() override {
        ASSERT_EQ(problem_, "");
        const Window root = DefaultRootWindow(connection_);
        XSetWindowBackground(connection_, root, BlackPixel(connection_, 0));
        XClearWindow(connection_, root);
        XSync(connection_, False);
    }

    // A filled rectangle of w x h pixels in the given pixel value, on the root window.
    static void fill(unsigned long pixel, int w, int h) {
        const Window root = DefaultRootWindow(connection_);
        GC gc = XCreateGC(connection_, root, 0, nullptr);
        XSetForeground(connection_, gc, pixel);
        XSetSubwindowMode(connection_, gc, IncludeInferiors);
        XFillRectangle(connection_, root, gc, 4, 4, static_cast<unsigned>(w),
                       static_cast<unsigned>(h));
        XFreeGC(connection_, gc);
        XSync(connection_, False);
    }
    static Visual* visual() { return DefaultVisual(connection_, 0); }

    static XvfbServer server_;
    static Display* connection_;
    static std::string problem_;
};

XvfbServer DrawnScreenWait::server_;
Display* DrawnScreenWait::connection_ = nullptr;
std::string DrawnScreenWait::problem_;

TEST_F(DrawnScreenWait, RefusesABlackScreen) {
    ScreenImage picture;
    std::string error;
    EXPECT_FALSE(waitForDrawnScreen(connection_, blankWaitMs, &picture, &error));
    EXPECT_NE(error, "");  // blank, or not settled when the time ran out
    ASSERT_EQ(picture.width, screenWidth);
    EXPECT_EQ(picture.at(10, 10).r + picture.at(10, 10).g + picture.at(10, 10).b, 0);
}

// 20 x 20 pixels of pure red, green or blue: a scene, whichever channel it is in.
TEST_F(DrawnScreenWait, TakesAPatchOfEachChannelAlone) {
    const unsigned long masks[] = {visual()->red_mask, visual()->green_mask, visual()->blue_mask};
    for (int channel = 0; channel < 3; ++channel) {
        SetUp();
        fill(masks[channel], 20, 20);
        ScreenImage picture;
        std::string error;
        EXPECT_TRUE(waitForDrawnScreen(connection_, drawnWaitMs, &picture, &error))
            << "channel " << channel << ": " << error;
        const Rgb seen = picture.at(10, 10);
        EXPECT_EQ(channel == 0   ? seen.r
                  : channel == 1 ? seen.g
                                 : seen.b,
                  255)
            << "channel " << channel;
    }
}
