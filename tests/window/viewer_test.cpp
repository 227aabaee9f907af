// Time-outs are generous for a loaded machine; the waits end as soon as the screen answers.
#include "viewer_test.h"

#include <sys/wait.h>

#include "key_input.h"
#include "window_environment.h"

// Runs one viewer on the shared display and turns each step a test takes into an AssertionResult.
// The steps are linked by screen_: startViewer fills it, and each later key step judges the
// display against it. startViewer has to come first, because until then viewer_ is null and
// screen_ holds no picture.
constexpr int keySettleMs = 100;  // a redraw lands in one request; this only guards repeats
constexpr int keyChangeTimeoutMs = 5000;
constexpr int unchangedWatchMs = 400;  // several redraw times of the viewer
constexpr int escapeExitMs = 1000;

void ViewerTest::SetUp() {
    // A fatal failure here keeps GoogleTest from running the test body, so no step runs without a
    // display.
    ASSERT_EQ(windowEnvironmentError(), "") << "no display for the window tests";
}

testing::AssertionResult ViewerTest::startViewer(bool withSampleData) {
    // The assignment destroys the earlier viewer before start() runs, so the new one does not
    // share the screen with it.
    viewer_ = std::make_unique<ViewerProcess>();
    std::string error;
    if (!viewer_->start(testDisplayNumber(), withSampleData, &error) ||
        !viewer_->waitUntilDrawn(testConnection(), &screen_, &error)) {
        return testing::AssertionFailure() << error;
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult ViewerTest::pressKeyAndWaitForChange(const std::string& key) {
    std::string error;
    if (!pressKey(testDisplayNumber(), key, &error)) return testing::AssertionFailure() << error;
    // A copy, because screen_ is also where the new picture goes. It dates from before the key
    // press, so even a redraw that has already landed counts as a change.
    const ScreenImage before = screen_;
    if (!waitForChangedScreen(testConnection(), before, keySettleMs, keyChangeTimeoutMs,
                              &screen_)) {
        return testing::AssertionFailure()
               << "the picture did not change (and settle) after key " << key;
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult ViewerTest::pressKeyExpectingNoChange(const std::string& key) {
    std::string error;
    if (!pressKey(testDisplayNumber(), key, &error)) return testing::AssertionFailure() << error;
    if (!screenStaysUnchanged(testConnection(), screen_, unchangedWatchMs)) {
        return testing::AssertionFailure() << "the picture changed after key " << key;
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult ViewerTest::pressEscapeAndExpectExit() {
    std::string error;
    if (!pressKey(testDisplayNumber(), "Escape", &error)) {
        return testing::AssertionFailure() << error;
    }
    int status = 0;
    if (!viewer_->waitForExit(escapeExitMs, &status)) {
        return testing::AssertionFailure()
               << "the viewer was still running " << escapeExitMs << " ms after Escape";
    }
    // The message below shows the raw wait status: on Linux exit code 1 reads as 256, and death by
    // signal 11 as 11 (139 with a core dump).
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return testing::AssertionFailure() << "the viewer ended with wait status " << status;
    }
    return testing::AssertionSuccess();
}
