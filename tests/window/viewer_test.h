// The fixture of the window tests: one viewer at a time on the shared display, and the steps the
// tests are made of (start and wait for the picture, press a key and wait for the new picture,
// end with Escape), each reporting what went wrong. A viewer left running is killed at the end.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "viewer_process.h"

class ViewerTest : public testing::Test {
   protected:
    // Fails the test when the shared display could not be set up.
    void SetUp() override;

    // Starts a viewer (ending any earlier one by pid) and waits until its full-screen picture
    // has settled; the picture is then screen().
    testing::AssertionResult startViewer(bool withSampleData);

    // Presses the key and waits until the picture has changed and settled again.
    testing::AssertionResult pressKeyAndWaitForChange(const std::string& key);

    // Presses the key and watches that not one pixel changes for a while.
    testing::AssertionResult pressKeyExpectingNoChange(const std::string& key);

    // Presses Escape; the viewer must end within a second with exit status 0.
    testing::AssertionResult pressEscapeAndExpectExit();

    const ScreenImage& screen() const { return screen_; }
    const ViewerProcess& viewer() const { return *viewer_; }

   private:
    std::unique_ptr<ViewerProcess> viewer_;
    ScreenImage screen_;
};
