// The shell's process-wide state put back to its start values around every test, and ViewerState
// compared and printed field by field.
#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "app/shared/viewer_state.h"
#include "tests/gl_recorder/gl_recorder.h"

inline bool operator==(const ViewerState& a, const ViewerState& b) {
    return a.viewNumber == b.viewNumber && a.viewRotX == b.viewRotX && a.viewRotY == b.viewRotY &&
           a.viewRotZ == b.viewRotZ && a.frameIndex == b.frameIndex && a.rateValue == b.rateValue &&
           a.radius == b.radius && a.azimuth == b.azimuth && a.height == b.height &&
           a.arrowScale == b.arrowScale && a.ringHeight == b.ringHeight;
}

inline void PrintTo(const ViewerState& s, std::ostream* out) {
    *out << "{view " << s.viewNumber << ", rot (" << s.viewRotX << ", " << s.viewRotY << ", "
         << s.viewRotZ << "), frame " << s.frameIndex << ", rate " << s.rateValue << ", radius "
         << s.radius << ", azimuth " << s.azimuth << ", height " << s.height << ", arrowScale "
         << s.arrowScale << ", ringHeight " << s.ringHeight << "}";
}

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
