// The bundled sample data set loads cleanly and has the character it is made to have.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "app/shared/viewer_state.h"
#include "tests/data/sample_text.h"
#include "tests/support/loader_test.h"

namespace {

using SampleData = LoaderTest;

// The bundled file is copied byte for byte into dat.dat and goes through the ordinary load, and
// the checks then read the globals that load leaves behind.
TEST_F(SampleData, LoadsWithARingOfRadiiAndRisingPhase) {
    std::ifstream sample(VIEWER_SAMPLE_FILE, std::ios::binary);
    ASSERT_TRUE(sample) << VIEWER_SAMPLE_FILE;
    std::ostringstream bytes;
    bytes << sample.rdbuf();
    FixtureDirectory::write("dat.dat", bytes.str());
    LoadResult result = loadCapturingOutput();
    EXPECT_EQ(result.status, loadOk);
    EXPECT_EQ(result.output, "");
    // Fatal, unlike the checks above, because the loop indexes the frame columns and must not run
    // on a null one.
    ASSERT_NE(frameRadius, nullptr);
    const int frames = 513;
    for (int f = 0; f < frames; ++f) {
        // Accepts radii from 1.15 to 1.55.
        EXPECT_NEAR(frameRadius[f], 1.35, 0.2) << "frame " << f;
        EXPECT_GT(frameRateValue[f], 0.0) << "frame " << f;
        EXPECT_TRUE(std::isfinite(frameAzimuth[f]) && std::isfinite(frameHeight[f]))
            << "frame " << f;
    }
    auto range = std::minmax_element(frameRateValue, frameRateValue + frames);
    // Strict, so a rate that is the same in every frame fails: its smallest and largest values
    // would be equal.
    EXPECT_LT(*range.first, *range.second);
    EXPECT_GT(viewerState.arrowScale, 0.0);
    EXPECT_TRUE(std::isfinite(viewerState.arrowScale) && std::isfinite(viewerState.ringHeight));
}

}  // namespace
