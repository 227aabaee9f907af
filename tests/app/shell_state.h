// The shell's process-wide state put back to its start values around every test.
#pragma once

#include <gtest/gtest.h>

#include "app/shared/viewer_state.h"
#include "tests/gl_recorder/gl_recorder.h"
#include "tests/support/viewer_state_checks.h"

class ShellTest : public ::testing::Test {
   protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset() {
        viewerState = ViewerState{};
        frameCount = 513;
        framesLoaded = false;
        glRecorder::clear();
    }
};
