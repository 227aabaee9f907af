// Preparing the frame table: detrended heights, the ring height, the increments and the arrow
// scale, the start-up frame, the nine turned sectors, and every way a load can fail.
#include "data/frame_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/shared/viewer_state.h"
#include "data/sample_file.h"
#include "tests/data/sample_text.h"
#include "tests/support/fixture_directory.h"
#include "tests/support/loader_state.h"
#include "tests/support/loader_test.h"
#include "tests/support/test_storage.h"
#include "tests/support/viewer_state_checks.h"

namespace {

constexpr double fullTurn = 6.283185307179586;
constexpr double sector = fullTurn / 9;
constexpr int rows = 570;
constexpr int frames = 513;
constexpr double angleTolerance = 1e-13;  // a few units in the last place of 2 pi

class LoadFramesTest : public LoaderTest {
   protected:
    static LoadResult load(const SampleRows& samples) {
        FixtureDirectory::write("dat.dat", sampleText(samples));
        return loadCapturingOutput();
    }
};

// How many values of a column carry the marker of storage nobody filled.
int markedValues(const double* column, int count) {
    return static_cast<int>(std::count_if(column, column + count, testStorage::carriesMarker));
}

bool untouched(const double* column, int count) {
    return std::all_of(column, column + count, [](double value) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits == testStorage::markerBits;
    });
}

SampleRows rowsOf(const std::function<double(int)>& radius, const std::function<double(int)>& phase,
                  const std::function<double(int)>& height, double wrap) {
    SampleRows samples;
    for (int i = 0; i < rows; ++i) {
        samples.radius[i] = radius(i);
        samples.phase[i] = phase(i);
        samples.height[i] = height(i);
    }
    samples.wrapPhase = wrap;
    return samples;
}

double one(int) { return 1.0; }
double zero(int) { return 0.0; }

// ---- A good load ----------------------------------------------------------------------------

TEST_F(LoadFramesTest, SetsTheStartUpFrameAndFillsEveryColumn) {
    const SampleRows samples = irregularRows();
    viewerState = distinctiveViewerState();
    LoadResult result = load(samples);
    ASSERT_EQ(result.status, loadOk);
    EXPECT_EQ(result.output, "");

    // The view is left alone; the marker stands at the start-up place, the arrow shows the
    // first increment, the one across the wrap. The scale and the ring height are checked on
    // their own, the scale below and the height by its own cases.
    ViewerState expected = distinctiveViewerState();
    expected.frameIndex = 0;
    expected.radius = 1.0;
    expected.azimuth = 0.0;
    expected.height = 0.0;
    expected.rateValue = samples.wrapPhase - samples.phase[rows - 1];
    expected.arrowScale = viewerState.arrowScale;
    expected.ringHeight = viewerState.ringHeight;
    EXPECT_EQ(viewerState, expected);

    double largest = std::fabs(samples.wrapPhase - samples.phase[rows - 1]);
    for (int i = 1; i < rows; ++i) {
        largest = std::max(largest, std::fabs(samples.phase[i] - samples.phase[i - 1]));
    }
    EXPECT_NEAR(viewerState.arrowScale, 2.5 / largest, 1e-12 * (2.5 / largest));

    // All eight columns requested in order and every value computed from filled storage.
    const std::vector<int> counts = {rows, rows, rows, rows, frames, frames, frames, frames};
    EXPECT_EQ(testStorage::requestedCounts(), counts);
    ASSERT_EQ(testStorage::handedOut().size(), counts.size());
    for (int c = 0; c < frameTableColumnCount; ++c) {
        double* column = *frameTableColumns[c];
        EXPECT_EQ(column, testStorage::handedOut()[c]) << "column " << c;
        EXPECT_EQ(markedValues(column, counts[c]), 0) << "column " << c;
        EXPECT_TRUE(
            std::all_of(column, column + counts[c], [](double v) { return std::isfinite(v); }))
            << "column " << c;
    }
    for (double value : {viewerState.rateValue, viewerState.arrowScale, viewerState.ringHeight}) {
        EXPECT_TRUE(std::isfinite(value));
    }
}

TEST_F(LoadFramesTest, ExactlySampleCountLinesTakeTheFirstIncrementFromZero) {
    SampleRows samples = irregularRows();
    samples.hasWrapLine = false;
    ASSERT_EQ(load(samples).status, loadOk);
    EXPECT_EQ(wrapPhase, 0.0);
    EXPECT_EQ(sampleDifference[0], -samples.phase[rows - 1]);
    EXPECT_EQ(viewerState.rateValue, -samples.phase[rows - 1]);
    EXPECT_EQ(frameRateValue[0], -samples.phase[rows - 1]);
}

// Frame 57 k + t is sample row 10 t, with the same radius, increment and height in every sector.
TEST_F(LoadFramesTest, EverySectorRepeatsEveryTenthRow) {
    const SampleRows samples = irregularRows();  // its height ends where it starts: no drift
    ASSERT_EQ(load(samples).status, loadOk);
    for (int t = 0; t < 57; ++t) {
        int s = 10 * t;
        double increment = t == 0 ? samples.wrapPhase - samples.phase[rows - 1]
                                  : samples.phase[s] - samples.phase[s - 1];
        for (int k = 0; k < 9; ++k) {
            int f = 57 * k + t;
            EXPECT_EQ(frameRadius[f], samples.radius[s]) << "frame " << f;
            EXPECT_EQ(frameRateValue[f], increment) << "frame " << f;
            EXPECT_EQ(frameHeight[f], samples.height[s]) << "frame " << f;
        }
    }
}

// The row a frame is said to show is the row whose values it holds, in every sector: the frame
// table written for users names its sample by this rule.
TEST_F(LoadFramesTest, FrameSampleRowIsTheRowTheFrameHolds) {
    const SampleRows samples = irregularRows();  // distinct radii: each names its row
    ASSERT_EQ(load(samples).status, loadOk);
    const struct {
        int frame;
        int row;
    } rules[] = {{0, 0}, {1, 10}, {56, 560}, {57, 0}, {200, 290}, {511, 550}, {512, 560}};
    for (const auto& rule : rules) EXPECT_EQ(frameSampleRow(rule.frame), rule.row) << rule.frame;
    for (int f = 0; f < frames; ++f) {
        const int s = frameSampleRow(f);
        ASSERT_TRUE(s >= 0 && s < rows) << "frame " << f;
        EXPECT_EQ(frameRadius[f], samples.radius[s]) << "frame " << f;
        EXPECT_EQ(frameHeight[f], samples.height[s]) << "frame " << f;
        EXPECT_EQ(frameRateValue[f], sampleDifference[s]) << "frame " << f;
    }
}

// ---- Heights --------------------------------------------------------------------------------

struct HeightCase {
    const char* name;
    std::function<double(int)> height;
    double ringHeight;
    bool flat;  // whether every detrended height equals ringHeight
};

TEST_F(LoadFramesTest, RingHeightIsTheMiddleOfTheDetrendedRange) {
    const HeightCase cases[] = {
        {"linear rise", [](int i) { return 0.75 + 0.002 * i; }, 0.75, true},
        {"linear fall", [](int i) { return 2.0 - 0.01 * i; }, 2.0, true},
        {"rise smaller than the tolerance ignored",
         [](int i) { return i == 200 ? 0.5 + 5e-7 : 0.5; }, 0.5, false},
        {"dip smaller than the tolerance ignored",
         [](int i) { return i == 200 ? 0.5 - 5e-7 : 0.5; }, 0.5, false},
        {"rise beyond the tolerance", [](int i) { return i == 200 ? 0.5 + 4e-6 : 0.5; }, 0.5 + 2e-6,
         false},
        {"peak and trough", [](int i) { return i == 100   ? 1.5
                                               : i == 300 ? -1.5
                                                          : 0.5; }, 0.0,
         false},
        {"peak on a drift", [](int i) { return 0.002 * i + (i == 100 ? 0.4 : 0.0); }, 0.2, false},
    };
    for (const HeightCase& c : cases) {
        resetLoaderState();
        ASSERT_EQ(load(rowsOf(
                           one, [](int i) { return 0.01 * i; }, c.height, 5.7))
                      .status,
                  loadOk)
            << c.name;
        EXPECT_NEAR(viewerState.ringHeight, c.ringHeight, 1e-12) << c.name;
        for (int f = 0; c.flat && f < frames; ++f) {
            EXPECT_NEAR(frameHeight[f], c.ringHeight, 1e-12) << c.name << ", frame " << f;
        }
    }
}

// ---- Arrow scale ----------------------------------------------------------------------------

constexpr double step = 0.015625;  // 2^-6: the phases i * step and their differences are exact

struct ScaleCase {
    const char* name;
    std::function<double(int)> phase;
    double wrapPhase;
    double arrowScale;
};

TEST_F(LoadFramesTest, ArrowScaleGivesTheLargestIncrementFullLength) {
    const ScaleCase cases[] = {
        {"equal steps", [](int i) { return i * step; }, 570 * step, 2.5 / step},
        {"a step larger by less than the tolerance is ignored",
         [](int i) { return i * step + (i >= 300 ? 5e-7 : 0.0); }, 570 * step + 5e-7, 2.5 / step},
        {"a step larger by more than the tolerance counts",
         [](int i) { return i * step + (i >= 300 ? 3e-6 : 0.0); }, 570 * step + 3e-6,
         2.5 / (step + 3e-6)},
        {"a falling step counts by its magnitude",
         [](int i) { return i * step - (i >= 300 ? 0.5 : 0.0); }, 570 * step - 0.5,
         2.5 / (0.5 - step)},
        {"the step across the wrap counts", [](int i) { return i * step; }, 569 * step + 0.25,
         2.5 / 0.25},
        {"the last row's step counts", [](int i) { return i < 569 ? i * step : 584 * step; },
         585 * step, 2.5 / (16 * step)},
        {"every step below the tolerance: no scale", [](int i) { return 1.0 + i * 1e-9; },
         1.0 + 570 * 1e-9, 0.0},
        {"no step at all: no scale", one, 1.0, 0.0},
    };
    for (const ScaleCase& c : cases) {
        resetLoaderState();
        ASSERT_EQ(load(rowsOf(one, c.phase, zero, c.wrapPhase)).status, loadOk) << c.name;
        EXPECT_TRUE(std::isfinite(viewerState.arrowScale)) << c.name;
        EXPECT_NEAR(viewerState.arrowScale, c.arrowScale, 1e-9) << c.name;
    }
}

// ---- Azimuths -------------------------------------------------------------------------------

TEST_F(LoadFramesTest, LinearPhaseSpreadsSectorZeroOverOneSectorAngle) {
    const double last = 3.7;
    ASSERT_EQ(load(rowsOf(
                       one, [&](int i) { return last * i / 569; }, zero, last))
                  .status,
              loadOk);
    for (int k = 0; k < 9; ++k) {
        for (int t = 0; t < 57; ++t) {
            EXPECT_NEAR(frameAzimuth[57 * k + t], k * sector + sector * (10 * t) / 569,
                        angleTolerance)
                << "frame " << 57 * k + t;
        }
    }
    EXPECT_EQ(frameAzimuth[0], 0.0);
    EXPECT_NEAR(frameAzimuth[56], sector * 560 / 569, angleTolerance);
    EXPECT_NEAR(frameAzimuth[57], sector, angleTolerance);
    EXPECT_NEAR(frameAzimuth[512], fullTurn * 8 / 9 + sector * 560 / 569, angleTolerance);
    EXPECT_LT(frameAzimuth[512], fullTurn);
}

// Sector-0 azimuths a placed on frames 1 to 7 (phase a / sector, the last row's phase 1), then
// followed through the sectors: a + k sector, less 2 pi once it passes 2 pi by 1e-6 or more.
TEST_F(LoadFramesTest, AzimuthsWrapOnlyWhenTheyPassTwoPiByTheTolerance) {
    const double placed[] = {
        sector + 1e-3,      // passes 2 pi in sector 8: wrapped
        sector + 1e-7,      // passes 2 pi by less than the tolerance: kept above 2 pi
        sector + 3e-6,      // passes by more than the tolerance: wrapped
        -0.5,               // negative: never wrapped
        3 * sector + 0.01,  // passes in sector 6: wrapped there, turned on from there
        -10.0,              // negative through every sector
        fullTurn - 1e-3,    // passes in sector 1
    };
    auto phase = [&](int i) {
        if (i % 10 == 0 && i >= 10 && i <= 70) return placed[i / 10 - 1] / sector;
        return i / 569.0;
    };
    ASSERT_EQ(load(rowsOf(one, phase, zero, 1.0)).status, loadOk);
    for (int t = 1; t <= 7; ++t) {
        double a = placed[t - 1];
        for (int k = 0; k < 9; ++k) {
            double raw = a + k * sector;
            double expected = raw - fullTurn >= 1e-6 ? raw - fullTurn : raw;
            EXPECT_NEAR(frameAzimuth[57 * k + t], expected, 1e-12)
                << "frame " << 57 * k + t << ", sector-0 azimuth " << a;
        }
    }
}

// No angle scale exists when the last phase is 0: sector 0 lies at 0 and the sectors still turn.
TEST_F(LoadFramesTest, ZeroLastPhaseLeavesEveryAzimuthFinite) {
    auto phase = [](int i) { return i == 569 ? 0.0 : 0.01 * i; };
    ASSERT_EQ(load(rowsOf(one, phase, zero, 0.01)).status, loadOk);
    for (int k = 0; k < 9; ++k) {
        for (int t = 0; t < 57; ++t) {
            EXPECT_NEAR(frameAzimuth[57 * k + t], k * sector, angleTolerance)
                << "frame " << 57 * k + t;
        }
    }
    EXPECT_EQ(markedValues(frameAzimuth, frames), 0);
    EXPECT_TRUE(std::isfinite(viewerState.arrowScale));
}

// A phase scale without a finite result maps the phases to 0, and the sectors still turn. A tiny
// last phase beside huge ones: the factor is finite, but the angles would overflow, and each is
// 0. A subnormal last phase: the factor itself overflows and is taken as 0, so each angle is the
// phase times 0, signed like the phase (the marker's rotation passes that sign on to GL).
struct NoScaleCase {
    const char* name;
    std::function<double(int)> phase;
    double sectorZero;  // every sector-0 azimuth, sign included
};

TEST_F(LoadFramesTest, PhaseScalesWithoutAFiniteResultMapThePhasesToZero) {
    const NoScaleCase cases[] = {
        {"angles too large for a double", [](int i) { return i == 569 ? 1e-300 : 1e300; }, 0.0},
        {"a factor too large for a double", [](int i) { return i == 569 ? 1e-310 : -0.01 * i; },
         -0.0},
    };
    for (const NoScaleCase& c : cases) {
        resetLoaderState();
        ASSERT_EQ(load(rowsOf(one, c.phase, zero, 0.01)).status, loadOk) << c.name;
        for (int t = 0; t < 57; ++t) {
            EXPECT_EQ(frameAzimuth[t], 0.0) << c.name << ", frame " << t;
            EXPECT_EQ(std::signbit(frameAzimuth[t]), std::signbit(c.sectorZero))
                << c.name << ", frame " << t;
        }
        for (int k = 0; k < 9; ++k) {
            for (int t = 0; t < 57; ++t) {
                EXPECT_NEAR(frameAzimuth[57 * k + t], k * sector, angleTolerance)
                    << c.name << ", frame " << 57 * k + t;
            }
        }
    }
}

// ---- Failures -------------------------------------------------------------------------------

TEST_F(LoadFramesTest, MissingFileLeavesTheStateAndTheColumnsUnfilled) {
    viewerState = distinctiveViewerState();
    LoadResult result = loadCapturingOutput();
    EXPECT_EQ(result.status, loadMissingFile);
    EXPECT_EQ(result.output, "!!!  missing input file !!! \n");
    EXPECT_EQ(viewerState, distinctiveViewerState());
    EXPECT_EQ(wrapPhase, 0.0);
    // The columns stay obtained, and nothing was written into them.
    EXPECT_EQ(testStorage::outstanding(), frameTableColumnCount);
    for (int c = 0; c < frameTableColumnCount; ++c) {
        ASSERT_NE(*frameTableColumns[c], nullptr) << "column " << c;
        EXPECT_TRUE(untouched(*frameTableColumns[c], c < 4 ? rows : frames)) << "column " << c;
    }
}

struct ShortCase {
    const char* name;
    std::string text;
    int rowsFound;
};

TEST_F(LoadFramesTest, ShortFileStopsAfterReading) {
    const SampleRows samples = irregularRows();
    const std::vector<std::string> lines = sampleLines(samples);
    auto first = [&](int count) {
        return joined(std::vector<std::string>(lines.begin(), lines.begin() + count), "\n");
    };
    const ShortCase cases[] = {
        {"empty file", "", 0},
        {"only blank lines", "\n\r\n\r\n", 0},
        {"one row", first(1), 1},
        {"one row short", first(569), 569},
        {"0x1A after row 300", first(300) + "\x1a" + joined(lines, "\n"), 300},
    };
    for (const ShortCase& c : cases) {
        resetLoaderState();
        viewerState = distinctiveViewerState();
        FixtureDirectory::write("dat.dat", c.text);
        LoadResult result = loadCapturingOutput();
        EXPECT_EQ(result.status, loadShortFile) << c.name;
        EXPECT_EQ(result.output, "!!!  input file has " + std::to_string(c.rowsFound) +
                                     " of 570 sample rows !!! \n")
            << c.name;
        EXPECT_EQ(viewerState, distinctiveViewerState()) << c.name;
        EXPECT_EQ(wrapPhase, 0.0) << c.name;
        // The rows found are stored; nothing else was written, so nothing unfilled was read.
        for (int i = 0; i < c.rowsFound; ++i) {
            ASSERT_EQ(sampleRadius[i], samples.radius[i]) << c.name << ", row " << i;
            ASSERT_EQ(samplePhase[i], samples.phase[i]) << c.name << ", row " << i;
            ASSERT_EQ(sampleHeight[i], samples.height[i]) << c.name << ", row " << i;
        }
        for (double* column : {sampleRadius, samplePhase, sampleHeight}) {
            EXPECT_TRUE(untouched(column + c.rowsFound, rows - c.rowsFound)) << c.name;
        }
        EXPECT_TRUE(untouched(sampleDifference, rows)) << c.name;
        for (double* column : {frameRadius, frameAzimuth, frameRateValue, frameHeight}) {
            EXPECT_TRUE(untouched(column, frames)) << c.name;
        }
    }
}

TEST_F(LoadFramesTest, StorageFailureReleasesEveryColumnAndTouchesNothing) {
    FixtureDirectory::write("dat.dat", sampleText(irregularRows()));
    for (int failing = 1; failing <= frameTableColumnCount; ++failing) {
        resetLoaderState();
        testStorage::reset(failing);
        viewerState = distinctiveViewerState();
        LoadResult result = loadCapturingOutput();
        EXPECT_EQ(result.status, loadNoStorage) << "request " << failing;
        EXPECT_EQ(result.output, "!!!  memory allocation problem !!! \n") << "request " << failing;
        EXPECT_EQ(testStorage::requests(), frameTableColumnCount) << "request " << failing;
        EXPECT_EQ(testStorage::outstanding(), 0) << "request " << failing;
        EXPECT_EQ(testStorage::foreignReleases(), 0) << "request " << failing;
        for (int c = 0; c < frameTableColumnCount; ++c) {
            EXPECT_EQ(*frameTableColumns[c], nullptr) << "request " << failing << ", column " << c;
        }
        EXPECT_EQ(viewerState, distinctiveViewerState()) << "request " << failing;
        EXPECT_EQ(wrapPhase, 0.0) << "request " << failing;
    }
}

}  // namespace
