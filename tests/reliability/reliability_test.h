// What the reliability tests of the real viewer share beside the display fixture: memcheck as a
// wrapper, the messages a run may print and the check of what it printed, and the two pictures
// they look for.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display_test.h"
#include "scene_projection.h"

constexpr int memcheckStartTimeoutMs = 180000;  // under memcheck the start takes seconds
constexpr int memcheckKeyTimeoutMs = 60000;
constexpr int memcheckExitTimeoutMs = 60000;  // memcheck's summary comes after Escape

// The lines the viewer prints for its failures, and nothing else.
const std::string missingFileMessage = "!!!  missing input file !!! \n";
const std::string storageMessage = "!!!  memory allocation problem !!! \n";
std::string shortFileMessage(int rows);

// The marker's centre is within 2 pixels of where the projection puts p in the view.
bool markerNear(const ScreenImage& image, const WorldPoint& p, const ViewAngles& view);

// The picture is seen from view 2, straight down the z axis: the orbit ring is a circle.
bool inViewFromAbove(const ScreenImage& image);

// The command that runs `program` under memcheck: any error makes the exit status 99 and goes,
// with a suppression for it, to memcheck.log in the run's folder.
std::vector<std::string> underMemcheck(const ViewerRun& run, const std::string& program);

// The environment for a run under memcheck: Mesa's softpipe rasteriser, which generates no code
// at run time (llvmpipe's generated code makes memcheck a third slower).
std::vector<std::string> memcheckEnvironment();

// Memcheck's log of the run reports no error at all.
testing::AssertionResult memcheckFoundNothing(const ViewerRun& run);

// The run printed exactly `expected` on standard output and nothing on standard error.
testing::AssertionResult printedExactly(const ViewerRun& run, const std::string& expected);

// The bundled sample file's lines, without their line ends.
std::vector<std::string> sampleFileLines();
