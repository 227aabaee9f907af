// Long use of the real viewer: tens of thousands of key presses (every key of the key table, keys
// it does not use, keys held down until the server repeats them) mixed with window resizes down
// to one pixel. The viewer must keep running; afterwards its window answers, and after a known
// sequence the marker stands where the frame table puts the frame the presses led to. The presses
// are counted from the key events the server delivered to the viewer's window, which the test's
// own connection receives too, translated as GLUT translates them; nothing the viewer reports is
// used. The test command's share is the default; a soak asks for more through the environment:
// LONG_USE_PRESSES keys sent, LONG_USE_RESIZES window sizes delivered, within LONG_USE_SECONDS.
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "kit/child.h"
#include "kit/clock.h"
#include "pixel_checks.h"
#include "reliability_test.h"
#include "sample_rows.h"
#include "scene_projection.h"

// Xlib after GoogleTest: its macros (None, Bool, Status...) would break GoogleTest's headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// A whole number from the environment, or fallback when it is not set.
long setting(const char* name, long fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::atol(value) : fallback;
}

// Sent by the test; the server adds the repeats. At least two thirds of them must be delivered,
// even on a machine too slow to send them all within the time.
const long targetPresses = setting("LONG_USE_PRESSES", 30000);
const long minimumPresses = targetPresses * 2 / 3;
const long targetResizes = setting("LONG_USE_RESIZES", 0);  // 0: as many as come with the keys
const long long stormBudgetMs = setting("LONG_USE_SECONDS", 40) * 1000LL;
constexpr int frameCount = 513;
constexpr int repeatDelayMs = 150;  // the server's key repeat while a key is held
constexpr int repeatIntervalMs = 10;
constexpr double centroidTolerance = 2.0;  // pixels; the marker is about 26 pixels across
constexpr int idleMs = 1000;               // no change for this long: the viewer has caught up
constexpr int stillTimeoutMs = 30000;

const std::vector<std::string> tableKeys = {"1", "2", "3", "4", "y", "Y", "n", "N"};

// Keys the viewer does not use: letters, digits, punctuation, editing, cursor, function and
// keypad keys, and modifiers. No Control or Alt: with them some keys spell Escape.
std::vector<std::string> otherKeys() {
    std::vector<std::string> keys;
    for (char c = 'a'; c <= 'z'; ++c) {
        if (c == 'y' || c == 'n') continue;
        keys.push_back(std::string(1, c));
        keys.push_back(std::string(1, static_cast<char>(c - 'a' + 'A')));
    }
    for (const char* k :
         {"0",           "5",         "6",          "7",           "8",          "9",
          "space",       "exclam",    "at",         "numbersign",  "dollar",     "percent",
          "asciicircum", "ampersand", "asterisk",   "parenleft",   "parenright", "minus",
          "underscore",  "equal",     "plus",       "bracketleft", "braceleft",  "bracketright",
          "braceright",  "backslash", "bar",        "semicolon",   "colon",      "apostrophe",
          "quotedbl",    "grave",     "asciitilde", "comma",       "less",       "period",
          "greater",     "slash",     "question",   "Tab",         "Return",     "BackSpace",
          "Delete",      "Insert",    "Home",       "End",         "Prior",      "Next",
          "Left",        "Right",     "Up",         "Down",        "F1",         "F2",
          "F5",          "F10",       "F12",        "KP_1",        "KP_4",       "KP_Enter",
          "KP_Add",      "Shift_L",   "Caps_Lock"}) {
        keys.push_back(k);
    }
    return keys;
}

// The viewer's state as the delivered key events make it, by its key table.
struct KeyModel {
    long presses = 0;  // key press events delivered, repeats included
    long repeats = 0;  // presses of a key already down: the server repeating a held key
    long tableHits = 0;
    int frame = 0;
    bool stepped = false;  // until the first step the marker stands at the start-up place
    int view = 1;
    bool escape = false;

    bool down[256] = {};

    void release(const XKeyEvent& event) { down[event.keycode & 0xff] = false; }

    void press(XKeyEvent* event) {
        ++presses;
        if (down[event->keycode & 0xff]) ++repeats;
        down[event->keycode & 0xff] = true;
        char text[8];
        KeySym keysym = 0;
        if (XLookupString(event, text, sizeof text, &keysym, nullptr) <= 0) return;
        const char c = text[0];
        if (c == 27) escape = true;
        if (c >= '1' && c <= '4') view = c - '0';
        if (c == 'y' || c == 'Y') frame = frame >= frameCount - 1 ? 0 : frame + 1;
        if (c == 'n' || c == 'N') frame = frame == 0 ? frameCount - 1 : frame - 1;
        const bool step = c == 'y' || c == 'Y' || c == 'n' || c == 'N';
        stepped = stepped || step;
        if (step || (c >= '1' && c <= '4')) ++tableHits;
    }
};

struct Size {
    int width;
    int height;
};

class LongUseTest : public SampleDisplayTest {
   protected:
    void SetUp() override {
        SampleDisplayTest::SetUp();
        if (HasFatalFailure()) return;
        connection = testConnection();
        // For this connection only: a held key's repeats come without the releases between them.
        XkbSetDetectableAutoRepeat(connection, True, nullptr);
        XkbSetAutoRepeatRate(connection, XkbUseCoreKbd, repeatDelayMs, repeatIntervalMs);
        XSync(connection, False);
    }

    // Takes every event the test's connection has received: key presses into the model, the
    // viewer's window sizes into the count of sizes it was given.
    void drainEvents() {
        while (XPending(connection) > 0) {
            XEvent event;
            XNextEvent(connection, &event);
            if (event.type == KeyPress) model.press(&event.xkey);
            if (event.type == KeyRelease) model.release(event.xkey);
            if (event.type == ConfigureNotify && event.xconfigure.window == window) {
                const Size s = {event.xconfigure.width, event.xconfigure.height};
                if (s.width != last.width || s.height != last.height) ++resizes;
                if (s.width <= 2 || s.height <= 2) ++tinySizes;
                last = s;
            }
        }
    }

    void moveResize(int x, int y, Size size) {
        XMoveResizeWindow(connection, window, x, y, static_cast<unsigned>(size.width),
                          static_cast<unsigned>(size.height));
        XFlush(connection);
    }

    // The window, once mapped, is put over the whole screen, given the focus and listened to.
    testing::AssertionResult startViewer() {
        const std::string directory = newFolder("cwd");
        if (!writeBytes(directory + "/dat.dat", readFile(SAMPLE_DATA_PATH))) {
            return testing::AssertionFailure() << "cannot write the sample file";
        }
        RunOptions options;
        options.command = {VIEWER_PATH};
        options.directory = directory;
        std::string error;
        if (!run().start(testDisplayNumber(), options, &error)) {
            return testing::AssertionFailure() << error;
        }
        const long long deadline = monotonicMs() + startTimeoutMs;
        while ((window = run().place(connection).window) == 0) {
            if (monotonicMs() > deadline || !run().running()) {
                return testing::AssertionFailure() << "no window of the viewer";
            }
            const timespec step = {0, 10 * 1000000L};
            nanosleep(&step, nullptr);
        }
        XSelectInput(connection, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        moveResize(0, 0, {screenWidth, screenHeight});
        XSetInputFocus(connection, window, RevertToPointerRoot, CurrentTime);
        XSync(connection, False);
        return waitForPicture(startTimeoutMs);
    }

    Display* connection = nullptr;
    XWindow window = 0;
    KeyModel model;
    long resizes = 0;
    long tinySizes = 0;
    Size last = {0, 0};
};

TEST_F(LongUseTest, ThousandsOfKeysAndResizesLeaveItAnsweringWithTheMarkerOnItsFrame) {
    ASSERT_TRUE(startViewer());
    std::string error;
    for (const std::string& key : tableKeys) {
        ASSERT_NE(XKeysymToKeycode(connection, XStringToKeysym(key.c_str())), 0) << key;
    }
    const std::vector<std::string> others = otherKeys();
    for (const std::string& key : others) {
        ASSERT_NE(XKeysymToKeycode(connection, XStringToKeysym(key.c_str())), 0) << key;
    }

    std::mt19937 random(20240601);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const Size tiny[] = {{1, 1},           {1, 2}, {2, 1}, {1, screenHeight},
                         {screenWidth, 1}, {2, 2}, {3, 1}};
    long sent = 0;
    long holds = 0;
    const long long stormEnd = monotonicMs() + stormBudgetMs;
    while ((sent < targetPresses || resizes < targetResizes) && monotonicMs() < stormEnd) {
        // Resizes alone once the keys are all sent.
        const int action = sent < targetPresses ? pick(20) : 17 + pick(3);
        if (action < 14) {
            // A burst of keys, a third of them from the key table.
            std::vector<std::string> args = {"key", "--delay", "0"};
            const int count = 100 + pick(200);
            for (int i = 0; i < count; ++i) {
                args.push_back(pick(3) == 0 ? tableKeys[pick(8)]
                                            : others[pick(static_cast<int>(others.size()))]);
            }
            ASSERT_TRUE(runXdotool(testDisplayNumber(), args, &error)) << error;
            sent += count;
        } else if (action < 17) {
            // A key held down until the server repeats it.
            const std::string key =
                pick(2) == 0 ? tableKeys[pick(8)] : others[pick(static_cast<int>(others.size()))];
            const std::string seconds = "0." + std::to_string(2 + pick(5));
            ASSERT_TRUE(runXdotool(testDisplayNumber(),
                                   {"keydown", key, "sleep", seconds, "keyup", key}, &error))
                << error;
            ++sent;
            ++holds;
        } else {
            // A run of resizes, some to a pixel or two.
            for (int i = 0, n = 5 + pick(15); i < n; ++i) {
                const Size size =
                    pick(3) == 0 ? tiny[pick(7)]
                                 : Size{1 + pick(screenWidth + 400), 1 + pick(screenHeight + 300)};
                moveResize(pick(2) == 0 ? 0 : pick(screenWidth / 2), 0, size);
                const timespec pause = {0, pick(20) * 1000000L};
                nanosleep(&pause, nullptr);
            }
        }
        drainEvents();
        ASSERT_TRUE(run().running()) << "the viewer ended after " << sent << " presses";
        ASSERT_FALSE(model.escape) << "a key spelled Escape";
    }

    // The viewer has caught up once the picture stays still; then back to the whole screen.
    moveResize(0, 0, {screenWidth, screenHeight});
    ASSERT_TRUE(waitUntilStill(idleMs, stillTimeoutMs));
    drainEvents();
    ASSERT_TRUE(run().running());

    // The known sequence: view 1, two steps forward, one back and one forward, each drawn.
    const int before = model.frame;
    ASSERT_TRUE(runXdotool(testDisplayNumber(), {"key", "1"}, &error)) << error;
    for (const char* key : {"y", "y", "n", "y"}) {
        ASSERT_TRUE(pressKeyAndWaitForChange(key, keyTimeoutMs)) << key;
    }
    ASSERT_TRUE(waitUntilStill(idleMs, stillTimeoutMs));
    drainEvents();
    EXPECT_EQ(model.frame, (before + 2) % frameCount);
    EXPECT_EQ(model.view, 1);
    const Centroid marker = centroidOf(screen(), isMarkerRed);
    const ScreenPoint expected =
        projectToScreen(framePosition(rows, model.frame), view1, screenWidth, screenHeight);
    ASSERT_GT(marker.count, 100);
    EXPECT_NEAR(marker.x, expected.x, centroidTolerance) << "frame " << model.frame;
    EXPECT_NEAR(marker.y, expected.y, centroidTolerance) << "frame " << model.frame;

    ASSERT_TRUE(pressEscapeAndExpectExit(keyTimeoutMs));
    EXPECT_TRUE(printedExactly(run(), ""));
    std::printf(
        "figure: long use: %ld key presses sent (%ld of them held down), %ld delivered "
        "(%ld repeats of held keys, %ld key-table keys); %ld resizes, %ld to a pixel or "
        "two\n",
        sent, holds, model.presses, model.repeats, model.tableHits, resizes, tinySizes);
    EXPECT_GE(model.presses, minimumPresses);
    EXPECT_GT(model.repeats, holds);
    EXPECT_GT(resizes, std::max(100L, targetResizes - 1));
    EXPECT_GT(tinySizes, 10);
}

}  // namespace
