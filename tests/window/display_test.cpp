// Starting, keys and the end of a run, each reporting what went wrong.
#include "display_test.h"

#include <sys/wait.h>

#include <filesystem>

#include "key_input.h"
#include "kit/child.h"
#include "kit/clock.h"

constexpr int keySettleMs = 150;       // a redraw lands in one request; this only guards repeats
constexpr int unchangedWatchMs = 400;  // several redraw times of the viewer

void DisplayTest::SetUp() {
    ASSERT_EQ(windowEnvironmentError(), "") << "no display for the window tests";
}

void SampleDisplayTest::SetUp() {
    DisplayTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so it has to be asked for
    // here before going on.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(readSampleRows(SAMPLE_DATA_PATH, &rows));
}

testing::AssertionResult DisplayTest::startViewer(bool withSampleData) {
    // Replacing the object destroys the earlier run. This must come before newFolder, which places
    // the directory inside the current run's folder.
    run_ = std::make_unique<ViewerRun>();
    RunOptions options;
    options.command = {VIEWER_PATH};
    options.directory = newFolder("cwd");
    if (withSampleData) {
        // The overload with an error code reports a failed copy as an assertion result instead of
        // throwing.
        std::error_code copyError;
        std::filesystem::copy_file(SAMPLE_DATA_PATH, options.directory + "/dat.dat", copyError);
        if (copyError) {
            return testing::AssertionFailure()
                   << "cannot copy " << SAMPLE_DATA_PATH << ": " << copyError.message();
        }
    }
    return start(options, startTimeoutMs);
}

testing::AssertionResult DisplayTest::start(const RunOptions& options, int timeoutMs) {
    std::string error;
    if (!run_->start(testDisplayNumber(), options, &error)) {
        return testing::AssertionFailure() << error;
    }
    return waitForPicture(timeoutMs);
}

testing::AssertionResult DisplayTest::waitForPicture(int timeoutMs) {
    std::string error;
    // The settled picture goes into screen_, the baseline that the key steps compare with. On
    // failure the program's own output is added, as it may tell why no picture came.
    if (!run_->waitUntilDrawn(testConnection(), timeoutMs, &screen_, &error)) {
        return testing::AssertionFailure() << error << "; stdout: \"" << run_->standardOutput()
                                           << "\", stderr: \"" << run_->standardError() << "\"";
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult DisplayTest::waitUntilStill(int idleMs, int timeoutMs) {
    if (!waitForSettledScreen(testConnection(), idleMs, timeoutMs, &screen_)) {
        return testing::AssertionFailure()
               << "the picture kept changing for " << timeoutMs << " ms";
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult DisplayTest::waitForScreen(
    const std::function<bool(const ScreenImage&)>& shows, int timeoutMs, const std::string& what) {
    const long long deadline = monotonicMs() + timeoutMs;
    for (;;) {
        // Captures before looking at the clock, so the screen is examined at least once, and a
        // picture that appears during the last sleep still counts. After a time-out screen_ holds
        // the last capture.
        screen_ = captureScreen(testConnection());
        if (shows(screen_)) return testing::AssertionSuccess();
        if (monotonicMs() >= deadline) {
            return testing::AssertionFailure() << "the screen never showed " << what;
        }
        sleepMs(20);
    }
}

testing::AssertionResult DisplayTest::pressKeyAndWaitForChange(const std::string& key,
                                                               int timeoutMs) {
    std::string error;
    if (!pressKey(testDisplayNumber(), key, &error)) return testing::AssertionFailure() << error;
    // The baseline is the picture kept from the previous step, not a new capture: the viewer may
    // already have redrawn by now, and a new capture would then hide the change. It is copied
    // because screen_ also receives the result.
    const ScreenImage before = screen_;
    if (!waitForChangedScreen(testConnection(), before, keySettleMs, timeoutMs, &screen_)) {
        return testing::AssertionFailure()
               << "the picture did not change (and settle) after key " << key;
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult DisplayTest::pressKeysExpectingNoChange(
    const std::vector<std::string>& keys) {
    // All keys go into one xdotool call, 20 ms apart: {"x", "7"} runs as "key --delay 20 x 7".
    std::vector<std::string> args = {"key", "--delay", "20"};
    args.insert(args.end(), keys.begin(), keys.end());
    std::string error;
    if (!runXdotool(testDisplayNumber(), args, &error)) return testing::AssertionFailure() << error;
    // Compares with the picture from before the keys, so a lasting change made while xdotool was
    // still running is noticed too. screen_ itself stays as it was.
    if (!screenStaysUnchanged(testConnection(), screen_, unchangedWatchMs)) {
        return testing::AssertionFailure() << "the picture changed after the keys";
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult DisplayTest::pressEscapeAndExpectExit(int timeoutMs) {
    std::string error;
    if (!pressKey(testDisplayNumber(), "Escape", &error)) {
        return testing::AssertionFailure() << error;
    }
    int status = 0;
    if (!run_->waitForExit(timeoutMs, &status)) {
        return testing::AssertionFailure() << "still running " << timeoutMs << " ms after Escape";
    }
    // The exit code has a meaning only after a normal exit, so WIFEXITED is asked first; a run
    // ended by a signal fails here as well. The message shows the raw wait status, in which exit
    // code 1 reads as 256 on Linux.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return testing::AssertionFailure() << "ended with wait status " << status;
    }
    return testing::AssertionSuccess();
}

std::string DisplayTest::newFolder(const std::string& name) {
    const std::string path = run_->folder() + "/" + name;
    // An existing folder is no error here, so asking twice for one name during a run gives the
    // same folder with its files still in it.
    std::filesystem::create_directories(path);
    return path;
}
