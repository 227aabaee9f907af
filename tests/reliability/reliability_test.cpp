// Starting, keys and the end of a run, each reporting what went wrong; memcheck's options.
#include "reliability_test.h"

#include <sys/wait.h>
#include <time.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "child_process.h"
#include "key_input.h"
#include "pixel_checks.h"
#include "window_environment.h"

#ifndef MEMCHECK_SUPPRESSIONS
#error "MEMCHECK_SUPPRESSIONS must name the suppression file"
#endif

constexpr int keySettleMs = 150;
constexpr double centroidTolerance = 2.0;  // pixels; the marker is about 26 pixels across
constexpr int minimumMarkerPixels = 100;
constexpr int lineSearchRadius = 3;  // pixels around a projected point of a thin line
constexpr double ringRadius = 1.35;
constexpr double radiansPerDegree = 3.141592653589793 / 180.0;
constexpr int unchangedWatchMs = 400;  // several redraw times of the viewer

std::string shortFileMessage(int rows) {
    return "!!!  input file has " + std::to_string(rows) + " of 570 sample rows !!! \n";
}

testing::AssertionResult ReliabilityTest::start(const RunOptions& options, int timeoutMs) {
    std::string error;
    if (!run_->start(testDisplayNumber(), options, &error)) {
        return testing::AssertionFailure() << error;
    }
    return waitForPicture(timeoutMs);
}

testing::AssertionResult ReliabilityTest::waitForPicture(int timeoutMs) {
    std::string error;
    if (!run_->waitUntilDrawn(testConnection(), timeoutMs, &screen_, &error)) {
        return testing::AssertionFailure() << error << "; stdout: \"" << run_->standardOutput()
                                           << "\", stderr: \"" << run_->standardError() << "\"";
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult ReliabilityTest::waitUntilStill(int idleMs, int timeoutMs) {
    if (!waitForSettledScreen(testConnection(), idleMs, timeoutMs, &screen_)) {
        return testing::AssertionFailure()
               << "the picture kept changing for " << timeoutMs << " ms";
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult ReliabilityTest::waitForScreen(
    const std::function<bool(const ScreenImage&)>& shows, int timeoutMs, const std::string& what) {
    const long long deadline = monotonicMs() + timeoutMs;
    for (;;) {
        screen_ = captureScreen(testConnection());
        if (shows(screen_)) return testing::AssertionSuccess();
        if (monotonicMs() >= deadline) {
            return testing::AssertionFailure() << "the screen never showed " << what;
        }
        const timespec step = {0, 20 * 1000000L};
        nanosleep(&step, nullptr);
    }
}

testing::AssertionResult ReliabilityTest::pressKeyAndWaitForChange(const std::string& key,
                                                                   int timeoutMs) {
    std::string error;
    if (!pressKey(testDisplayNumber(), key, &error)) return testing::AssertionFailure() << error;
    const ScreenImage before = screen_;
    if (!waitForChangedScreen(testConnection(), before, keySettleMs, timeoutMs, &screen_)) {
        return testing::AssertionFailure() << "the picture did not change after key " << key;
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult ReliabilityTest::pressKeysExpectingNoChange(
    const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"key", "--delay", "20"};
    args.insert(args.end(), keys.begin(), keys.end());
    std::string error;
    if (!runXdotool(testDisplayNumber(), args, &error)) return testing::AssertionFailure() << error;
    if (!screenStaysUnchanged(testConnection(), screen_, unchangedWatchMs)) {
        return testing::AssertionFailure() << "the picture changed after the keys";
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult ReliabilityTest::pressEscapeAndExpectExit(int timeoutMs) {
    std::string error;
    if (!pressKey(testDisplayNumber(), "Escape", &error)) {
        return testing::AssertionFailure() << error;
    }
    int status = 0;
    if (!run_->waitForExit(timeoutMs, &status)) {
        return testing::AssertionFailure() << "still running " << timeoutMs << " ms after Escape";
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return testing::AssertionFailure() << "ended with wait status " << status;
    }
    return testing::AssertionSuccess();
}

std::string ReliabilityTest::newFolder(const std::string& name) {
    const std::string path = run_->folder() + "/" + name;
    std::filesystem::create_directories(path);
    return path;
}

bool markerNear(const ScreenImage& image, const WorldPoint& p, const ViewAngles& view) {
    const Centroid marker = centroidOf(image, isMarkerRed);
    const ScreenPoint expected = projectToScreen(p, view, image.width, image.height);
    return marker.count > minimumMarkerPixels &&
           std::fabs(marker.x - expected.x) <= centroidTolerance &&
           std::fabs(marker.y - expected.y) <= centroidTolerance;
}

bool inViewFromAbove(const ScreenImage& image) {
    for (double degrees : {45.0, 135.0, 225.0, 315.0}) {
        const double a = degrees * radiansPerDegree;
        const WorldPoint ringPoint = {ringRadius * std::cos(a), ringRadius * std::sin(a), 0.0};
        const ScreenPoint p = projectToScreen(ringPoint, view2, image.width, image.height);
        if (!foundNear(image, p, lineSearchRadius, isRingBlue)) return false;
    }
    return true;
}

std::vector<std::string> underMemcheck(const ViewerRun& run, const std::string& program) {
    return {"valgrind",
            "--tool=memcheck",
            "--error-exitcode=99",
            "--track-origins=yes",
            "--num-callers=40",
            "--gen-suppressions=all",
            "--suppressions=" MEMCHECK_SUPPRESSIONS,
            "--log-file=" + run.folder() + "/memcheck.log",
            program};
}

std::vector<std::string> memcheckEnvironment() { return {"GALLIUM_DRIVER=softpipe"}; }

testing::AssertionResult memcheckFoundNothing(const ViewerRun& run) {
    const std::string log = readFile(run.folder() + "/memcheck.log");
    if (log.find("ERROR SUMMARY: 0 errors from 0 contexts") == std::string::npos) {
        return testing::AssertionFailure() << "memcheck reported errors:\n" << log;
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult printedExactly(const ViewerRun& run, const std::string& expected) {
    const std::string out = run.standardOutput();
    const std::string err = run.standardError();
    if (out != expected || !err.empty()) {
        return testing::AssertionFailure() << "stdout \"" << out << "\" (expected \"" << expected
                                           << "\"), stderr \"" << err << "\"";
    }
    return testing::AssertionSuccess();
}

std::vector<std::string> sampleFileLines() {
    std::ifstream in(SAMPLE_DATA_PATH);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
