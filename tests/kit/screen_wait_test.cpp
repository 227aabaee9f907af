// The kit's wait for a drawn screen, on a private Xvfb whose root window the test paints itself:
// a black screen, however still, is no drawn scene; a patch of any one channel is; a screen that
// never settles is given up at the deadline; the polls sleep between their looks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "kit/clock.h"
#include "kit/screen.h"
#include "kit/xvfb.h"

// After GoogleTest: Xlib's macros (None, True, Status...) would clash with it.
#include <X11/Xlib.h>

constexpr int screenWidth = 64;
constexpr int screenHeight = 48;
constexpr int connectMs = 5000;
constexpr int blankWaitMs = 1500;  // long enough to settle, short enough for a test
constexpr int drawnWaitMs = 10000;

// A filled rectangle of w x h pixels in the given pixel value, on the root window.
static void fill(Display* connection, unsigned long pixel, int w, int h) {
    const Window root = DefaultRootWindow(connection);
    GC gc = XCreateGC(connection, root, 0, nullptr);
    XSetForeground(connection, gc, pixel);
    XSetSubwindowMode(connection, gc, IncludeInferiors);
    XFillRectangle(connection, root, gc, 4, 4, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XFreeGC(connection, gc);
    XSync(connection, False);
}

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
        fill(connection_, masks[channel], 20, 20);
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

// Another client that repaints a 20 x 20 patch, red and blue in turn, every repaintMs, until it is
// destroyed or limitMs have passed.
class RestlessScreen {
   public:
    static constexpr int repaintMs = 20;

    RestlessScreen(int displayNumber, Visual* visual, int limitMs)
        : thread_([=] { repaint(displayNumber, visual->red_mask, visual->blue_mask, limitMs); }) {}
    ~RestlessScreen() {
        stop_ = true;
        thread_.join();
    }
    RestlessScreen(const RestlessScreen&) = delete;
    RestlessScreen& operator=(const RestlessScreen&) = delete;

    // The longest time between two repaints so far: a stall longer than the settling time would
    // let the screen settle after all.
    long long longestGapMs() const { return longestGapMs_; }

   private:
    void repaint(int displayNumber, unsigned long red, unsigned long blue, int limitMs) {
        Display* connection = connectToDisplay(displayNumber, connectMs);
        if (connection == nullptr) return;
        const long long end = monotonicMs() + limitMs;
        long long last = monotonicMs();
        for (int i = 0; !stop_ && monotonicMs() < end; ++i) {
            fill(connection, i % 2 == 0 ? red : blue, 20, 20);
            const long long now = monotonicMs();
            longestGapMs_ = std::max(longestGapMs_.load(), now - last);
            last = now;
            sleepMs(repaintMs);
        }
        XCloseDisplay(connection);
    }

    std::atomic<bool> stop_{false};
    std::atomic<long long> longestGapMs_{0};
    std::thread thread_;
};

// The wait for a settled picture inside it must end by the caller's own deadline, not only by
// the screen's settling.
TEST_F(DrawnScreenWait, GivesUpOnAScreenThatNeverSettlesByItsDeadline) {
    constexpr int timeoutMs = 1000;
    constexpr int lateMs = 3000;  // far more than one poll past the deadline, on a loaded machine
    RestlessScreen restless(server_.displayNumber, visual(), timeoutMs + 3 * lateMs);
    sleepMs(3 * RestlessScreen::repaintMs);
    ScreenImage picture;
    std::string error;

    const long long start = monotonicMs();
    const bool drawn = waitForDrawnScreen(connection_, timeoutMs, &picture, &error);
    const long long waitedMs = monotonicMs() - start;

    if (drawn && restless.longestGapMs() > 200) {
        GTEST_SKIP() << "the repainting thread stalled for " << restless.longestGapMs() << " ms";
    }
    EXPECT_FALSE(drawn) << "waited " << waitedMs << " ms";
    EXPECT_EQ(error, "the picture never settled");
    EXPECT_LT(waitedMs, timeoutMs + lateMs);
}

// Between its looks at the screen it sleeps: a poll that does not would take the server, and the
// core it runs on, from the program whose picture it waits for. Load only spaces the looks out.
TEST_F(DrawnScreenWait, LooksForAChangeAtMostEveryTenMilliseconds) {
    constexpr int watchMs = 600;
    const ScreenImage before = captureScreen(connection_);
    const unsigned long firstRequest = NextRequest(connection_);
    captureScreen(connection_);
    const unsigned long requestsPerLook = NextRequest(connection_) - firstRequest;

    ScreenImage settled;
    const unsigned long start = NextRequest(connection_);
    EXPECT_FALSE(waitForChangedScreen(connection_, before, 100, watchMs, &settled));
    const unsigned long looks = (NextRequest(connection_) - start) / requestsPerLook;

    EXPECT_LE(looks, watchMs / 10 + 2) << "looks at the screen in " << watchMs << " ms";
}
