// The pictures, memcheck's options and verdict, and what a run printed.
#include "reliability_test.h"

#include <cmath>
#include <fstream>

#include "kit/child.h"
#include "pixel_checks.h"

#ifndef MEMCHECK_SUPPRESSIONS
#error "MEMCHECK_SUPPRESSIONS must name the suppression file"
#endif

constexpr double centroidTolerance = 2.0;  // pixels; the marker is about 26 pixels across
// A disc 26 pixels across covers about 530 pixels, so a marker partly hidden still passes while a
// few stray red pixels do not.
constexpr int minimumMarkerPixels = 100;
constexpr int lineSearchRadius = 3;  // pixels around a projected point of a thin line
constexpr double ringRadius = 1.35;
constexpr double radiansPerDegree = 3.141592653589793 / 180.0;

// The space and newline at the end count, because printedExactly compares whole strings.
std::string shortFileMessage(int rows) {
    return "!!!  input file has " + std::to_string(rows) + " of 570 sample rows !!! \n";
}

// The centroid is taken over the whole image, so other red pixels would shift it. The count must
// exceed 100, and each axis is checked separately: an offset of 2 pixels in both x and y still
// passes.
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
        // At 45 degrees this is about (0.955, 0.955, 0), a point between the axes.
        const WorldPoint ringPoint = {ringRadius * std::cos(a), ringRadius * std::sin(a), 0.0};
        const ScreenPoint p = projectToScreen(ringPoint, view2, image.width, image.height);
        // One missing point rejects the picture, so a wait using this as its condition goes on
        // until all four show.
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
    // The summary is written when the program ends, so a log read earlier fails too. Suppressed
    // errors are counted separately and do not fail the run.
    if (log.find("ERROR SUMMARY: 0 errors from 0 contexts") == std::string::npos) {
        return testing::AssertionFailure() << "memcheck reported errors:\n" << log;
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult printedExactly(const ViewerRun& run, const std::string& expected) {
    const std::string out = run.standardOutput();
    const std::string err = run.standardError();
    // The whole output is compared, so a message printed twice fails.
    if (out != expected || !err.empty()) {
        return testing::AssertionFailure() << "stdout \"" << out << "\" (expected \"" << expected
                                           << "\"), stderr \"" << err << "\"";
    }
    return testing::AssertionSuccess();
}

std::vector<std::string> sampleFileLines() {
    std::ifstream in(SAMPLE_DATA_PATH);
    std::vector<std::string> lines;
    // A newline ending the file adds no empty last line; a file that cannot be opened gives an
    // empty list.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
