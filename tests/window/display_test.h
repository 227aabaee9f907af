// The fixture of every test that runs a program on the test display (window, render and
// reliability tests): one run at a time, and the steps the tests are made of (start and wait for
// the picture, press keys and wait for the new picture or watch that none comes, end with
// Escape), each reporting what went wrong. A run left going is ended by pid at the end.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "key_input.h"  // runXdotool, for keys whose picture is checked otherwise
#include "sample_rows.h"
#include "viewer_run.h"
#include "window_environment.h"

#ifndef VIEWER_PATH
#error "VIEWER_PATH must name the built viewer"
#endif
#ifndef SAMPLE_DATA_PATH
#error "SAMPLE_DATA_PATH must name the sample data file"
#endif

// Generous for a loaded machine; the waits end as soon as the screen answers.
constexpr int startTimeoutMs = 20000;  // the viewer on its own
constexpr int keyTimeoutMs = 5000;
constexpr int escapeExitMs = 1000;

class DisplayTest : public testing::Test {
   protected:
    // Fails the test when the shared display could not be set up.
    void SetUp() override;

    // Starts the viewer in a fresh working directory, with a copy of the sample file as dat.dat
    // or without, ending any earlier run by pid, and waits until its full-screen picture has
    // settled; that is screen().
    testing::AssertionResult startViewer(bool withSampleData);

    // Starts the run and waits until its full-screen picture has settled; that is screen().
    testing::AssertionResult start(const RunOptions& options, int timeoutMs);

    // Waits until the started run's full-screen picture has settled; that is screen().
    testing::AssertionResult waitForPicture(int timeoutMs);

    // Waits until the screen has not changed for idleMs; that is screen() then.
    testing::AssertionResult waitUntilStill(int idleMs, int timeoutMs);

    // Polls the screen until its picture `shows` what is asked (that picture is screen() then);
    // fails with `what` on time-out.
    testing::AssertionResult waitForScreen(const std::function<bool(const ScreenImage&)>& shows,
                                           int timeoutMs, const std::string& what);

    // Presses a key and waits until the picture has changed and settled again.
    testing::AssertionResult pressKeyAndWaitForChange(const std::string& key,
                                                      int timeoutMs = keyTimeoutMs);

    // Presses the keys and watches that not one pixel changes for a while.
    testing::AssertionResult pressKeysExpectingNoChange(const std::vector<std::string>& keys);

    // Presses Escape; the run must end within timeoutMs with exit status 0.
    testing::AssertionResult pressEscapeAndExpectExit(int timeoutMs = escapeExitMs);

    // A new folder inside the run's own one, for a working directory and its files.
    std::string newFolder(const std::string& name);

    ViewerRun& run() { return *run_; }
    const ViewerRun& run() const { return *run_; }
    const ScreenImage& screen() const { return screen_; }

   private:
    std::unique_ptr<ViewerRun> run_ = std::make_unique<ViewerRun>();
    ScreenImage screen_;
};

// A DisplayTest that has read the sample file's rows too, to work out where the picture puts
// things.
class SampleDisplayTest : public DisplayTest {
   protected:
    void SetUp() override;

    SampleRows rows;
};
