// The benchmark's runs: the settings, the viewer and the floor program timed in interleaved
// runs, counted under callgrind, and the loader's in-process benchmarks, with the files they
// read. A run that fails ends the benchmark with a message on stderr and status 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench_processes.h"
#include "callgrind_costs.h"

constexpr int screenWidth = 1920;
constexpr int screenHeight = 1080;

// ---- Settings -------------------------------------------------------------------------------

struct Settings {
    bool isShort = false;
    int runs = 41;                      // timed runs of each program in each comparison
    int frames = 100;                   // redrawn frames per frame-time run
    int callgrindFrames = 20;           // redrawn frames counted under callgrind
    std::size_t tailBytes = 256 << 20;  // after line 571 of the tail file
    std::size_t largeBytes = 1 << 30;   // over-long line and blank-line run of the loader files
    std::vector<std::string> loaderOptions = {"--benchmark_repetitions=5",
                                              "--benchmark_min_time=0.5"};
};

// False, after printing the usage, for a command line it does not know.
bool parseSettings(int argc, char** argv, Settings& s);

struct Context {
    Settings settings;
    XvfbServer server;
    std::filesystem::path scratch;  // everything the benchmark writes
    std::string viewer = VIEWER_EXE;
    std::string floor = FLOOR_EXE;
    std::string probe = PROBE_LIB;
    std::string renderer;  // GL_RENDERER, as the first run saw it
};

// ---- What the runs measured -----------------------------------------------------------------

// The costs of one callgrind run: start-up (exec to the display callback of the first
// full-screen swap), that first frame, both together, and the redrawn frames after it.
struct CallgrindRun {
    ObjectCosts startUp, firstFrame, toFirstSwap, frames;
    int frameCount = 0;
    std::string ownObject;  // the program's own executable, as callgrind names it
};

struct LoaderFigure {
    double time = 0;  // in unit
    std::string unit;
    double bytesPerSecond = 0;
};

struct Measurements {
    std::vector<RunResult> viewerCold, floorCold;            // first swap, shader cache disabled
    std::vector<RunResult> viewerWarm, floorWarm;            // first swap, warm shader cache
    std::vector<RunResult> tailRuns, plainRuns;              // the viewer with and without a tail
    std::vector<RunResult> viewerFrameRuns, floorFrameRuns;  // redrawn frames
    CallgrindRun viewerCg, floorCg;                          // shader cache disabled
    CallgrindRun viewerWarmCg, floorWarmCg;                  // warm; not in short mode
    std::map<std::string, LoaderFigure> loader;              // by Google Benchmark's names
};

// ---- The runs -------------------------------------------------------------------------------

// Writes the data files the runs start in: the sample as it is, and the sample with a tail.
void writeFiles(const Context& c);

// Every run, in order, with a line on stderr before each kind; c.server is running throughout
// the timed and the callgrind runs and is stopped before the loader's benchmarks.
void measure(Context& c, Measurements& m);

// ---- Reading the figures --------------------------------------------------------------------

std::vector<double> field(const std::vector<RunResult>& runs,
                          const std::function<double(const RunResult&)>& pick);
double firstSwap(const RunResult& r);

// The instructions of the program's own executable.
std::uint64_t ownCost(const ObjectCosts& costs, const std::string& own);

// The median of the repetitions when there were several, else the one result.
LoaderFigure loaderFigure(const std::map<std::string, LoaderFigure>& figures,
                          const std::string& name);
double toMicroseconds(const LoaderFigure& f);

// Resident KiB by mapping (file name, [heap], [stack], or [anonymous]) from a copy of smaps.
std::map<std::string, double> residentByMapping(const std::filesystem::path& smaps);

std::string machineDescription();
std::string sizeName(std::size_t bytes);
