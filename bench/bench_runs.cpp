// The runs of viewer-bench, in the order they are made, and the reading of what they leave: the
// probe's reports (through bench_processes), callgrind's files, smaps copies and the loader
// benchmark's CSV.
#include "bench_runs.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

// ---- Settings -------------------------------------------------------------------------------

bool parseSettings(int argc, char** argv, Settings& s) {
    // Options apply from left to right and --short overwrites the counts: "--short --runs 10"
    // makes 10 runs, "--runs 10 --short" makes 3. A count that is not a number reads as 0 and is
    // raised to 1.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--short") {
            s.isShort = true;
            s.runs = 3;
            s.frames = 5;
            s.callgrindFrames = 2;
            // Shifting by 20 turns MiB into bytes: 8 MiB here, 16 MiB below.
            s.tailBytes = 8 << 20;
            s.largeBytes = 16 << 20;
            s.loaderOptions = {"--benchmark_repetitions=1", "--benchmark_min_time=0.01"};
        } else if ((arg == "--runs" || arg == "--frames") && i + 1 < argc) {
            (arg == "--runs" ? s.runs : s.frames) = std::max(1, std::atoi(argv[++i]));
        } else {
            // Also reached when --runs or --frames is the last word, with no count after it.
            std::fprintf(stderr, "usage: viewer-bench [--short] [--runs N] [--frames N]\n");
            return false;
        }
    }
    return true;
}

// ---- Timed runs -----------------------------------------------------------------------------

static std::vector<std::string> coldCache() { return {"MESA_SHADER_CACHE_DISABLE=true"}; }

// Runs given the same name share one cache directory, so earlier runs warm it for later ones. It
// lies in the scratch directory and goes with it.
static std::vector<std::string> warmCache(const Context& c, const char* name = "shader-cache") {
    return {"MESA_SHADER_CACHE_DISABLE=false",
            "MESA_SHADER_CACHE_DIR=" + (c.scratch / name).string()};
}

// One failed run ends the whole benchmark, so callers can use the result without checking ok.
// std::exit does not return to main, so the server and the scratch directory are cleared up here
// first.
static RunResult runOrDie(Context& c, const ProgramRun& run) {
    RunResult result = runProgram(run, c.server, c.probe);
    if (!result.ok) {
        std::fprintf(stderr, "viewer-bench: %s\n", result.error.c_str());
        stopXvfb(&c.server);
        fs::remove_all(c.scratch);
        std::exit(1);
    }
    // The first run that reports a renderer names it for the whole report.
    if (c.renderer.empty()) c.renderer = result.renderer;
    return result;
}

// Runs a and b in turn, runs times each. A run may pay for what the one before it left behind
// (a client the X server is still tearing down), so the pairs go A B, B A, A B, ... and neither
// program always follows the other.
static void interleaved(Context& c, const ProgramRun& a, const ProgramRun& b,
                        std::vector<RunResult>& ra, std::vector<RunResult>& rb) {
    for (int i = 0; i < c.settings.runs; ++i) {
        // Whichever program goes first, its result lands in its own vector, so ra[i] and rb[i]
        // come from the same pair.
        if (i % 2 == 0) {
            ra.push_back(runOrDie(c, a));
            rb.push_back(runOrDie(c, b));
        } else {
            rb.push_back(runOrDie(c, b));
            ra.push_back(runOrDie(c, a));
        }
    }
}

// Turns a list of runs into one figure per run, in the same order.
std::vector<double> field(const std::vector<RunResult>& runs,
                          const std::function<double(const RunResult&)>& pick) {
    std::vector<double> values;
    for (const RunResult& r : runs) values.push_back(pick(r));
    return values;
}

double firstSwap(const RunResult& r) { return r.firstSwapMs; }

// ---- Instructions ---------------------------------------------------------------------------

static CallgrindRun runCallgrind(Context& c, const std::string& program, const std::string& tag,
                                 std::vector<std::string> environment, int frames) {
    // The tag names the output files, so each call needs its own or it would overwrite an earlier
    // run's.
    const fs::path out = c.scratch / "callgrind" / tag;
    fs::create_directories(out.parent_path());
    ProgramRun run;
    run.program = program;
    // The viewer starts beside the dat.dat that writeFiles copied; the floor program starts in the
    // scratch directory itself.
    run.workDir = program == c.viewer ? (c.scratch / "plain").string() : c.scratch.string();
    run.frames = frames;
    environment.push_back("LP_NUM_THREADS=0");  // one thread, so that runs repeat
    run.environment = environment;
    // runProgram puts the program's path after these words, so valgrind is what gets started.
    run.launcher = {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out.string(),
                    "--log-file=" + out.string() + ".log"};
    // Valgrind slows a program many times over, so the default of 60 seconds is raised.
    run.timeoutSeconds = 900;
    runOrDie(c, run);
    CallgrindRun result;
    // Callgrind numbers its dumps in the order they are made: start-up, first frame, then the
    // redrawn frames.
    result.startUp = readCallgrindCosts(out.string() + ".1");
    result.firstFrame = readCallgrindCosts(out.string() + ".2");
    result.toFirstSwap = sumOf(result.startUp, result.firstFrame);
    result.frames = readCallgrindCosts(out.string() + ".3");
    result.frameCount = frames;
    // ownCost compares whole strings, so symbolic links are resolved to get one definite path.
    result.ownObject = fs::canonical(program).string();
    // A run with 0 frames has no redrawn part to read, so an unreadable third dump is accepted
    // there.
    if (!result.toFirstSwap.ok || (frames > 0 && !result.frames.ok)) {
        std::fprintf(stderr, "viewer-bench: unreadable callgrind output %s.*\n", out.c_str());
        stopXvfb(&c.server);
        std::exit(1);
    }
    return result;
}

// The cost of one object, 0 if it does not appear. The name must match the map's key exactly, as a
// full path.
std::uint64_t ownCost(const ObjectCosts& costs, const std::string& own) {
    auto found = costs.byObject.find(own);
    return found == costs.byObject.end() ? 0 : found->second;
}

// ---- Resident memory ------------------------------------------------------------------------

std::map<std::string, double> residentByMapping(const fs::path& smaps) {
    // A mapping's header line comes before its figures, so the last header seen says whose an Rss
    // line is.
    std::map<std::string, double> resident;
    std::ifstream in(smaps);
    std::string line, mapping;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "Rss:") {
            double kib = 0;
            words >> kib;
            // A library is usually mapped in several pieces, so their sizes in KiB are added up
            // under one name.
            resident[mapping] += kib;
        } else if (first.find('-') != std::string::npos && first.back() != ':') {
            // Header fields in order: "7f10-7f20 r-xp 0 08:01 42 /usr/lib/libX.so" is stored as
            // libX.so. Without a path, name stays empty. Files with the same name in different
            // directories share an entry.
            std::string permissions, offset, device, inode, name;
            words >> permissions >> offset >> device >> inode >> name;
            mapping = name.empty() ? "[anonymous]" : fs::path(name).filename().string();
        }
    }
    return resident;
}

// ---- Loader benchmarks ----------------------------------------------------------------------

// Google Benchmark's CSV: a header line starting with "name,", then one quoted name a line.
static std::map<std::string, LoaderFigure> readLoaderCsv(const std::string& path) {
    std::map<std::string, LoaderFigure> figures;
    std::ifstream in(path);
    std::string line;
    std::vector<std::string> header;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::string cell;
        // A comma inside quotes belongs to the cell: "a,b",10 gives the two cells a,b and 10. The
        // quotes themselves are dropped.
        bool quoted = false;
        for (char ch : line) {
            if (ch == '"') {
                quoted = !quoted;
            } else if (ch == ',' && !quoted) {
                cells.push_back(cell);
                cell.clear();
            } else {
                cell += ch;
            }
        }
        // No comma follows the last cell, so it is added here; even an empty line therefore has a
        // cells[0].
        cells.push_back(cell);
        if (cells[0] == "name") {
            header = cells;
            continue;
        }
        // Lines before the header are not results.
        if (header.empty()) continue;
        LoaderFigure figure;
        // Columns are found by their header name, so their order does not matter. A short line
        // leaves the remaining fields at their defaults.
        for (std::size_t i = 0; i < header.size() && i < cells.size(); ++i) {
            if (header[i] == "real_time") figure.time = std::atof(cells[i].c_str());
            if (header[i] == "time_unit") figure.unit = cells[i];
            if (header[i] == "bytes_per_second")
                figure.bytesPerSecond = std::atof(cells[i].c_str());
        }
        figures[cells[0]] = figure;
    }
    return figures;
}

// Prefers the median over repetitions. A single repetition, as with --short, yields no median
// line, so the plain name is tried next; if both are absent the figure is a default one.
LoaderFigure loaderFigure(const std::map<std::string, LoaderFigure>& figures,
                          const std::string& name) {
    auto found = figures.find(name + "_median");
    if (found == figures.end()) found = figures.find(name);
    return found == figures.end() ? LoaderFigure{} : found->second;
}

// 2500 ns becomes 2.5 and 1.5 ms becomes 1500; a time in any other unit is taken to be in
// microseconds already.
double toMicroseconds(const LoaderFigure& f) {
    if (f.unit == "ns") return f.time / 1e3;
    if (f.unit == "ms") return f.time * 1e3;
    if (f.unit == "s") return f.time * 1e6;
    return f.time;
}

static std::map<std::string, LoaderFigure> runLoaderBench(const Context& c) {
    const std::string csv = (c.scratch / "loader.csv").string();
    std::vector<std::string> argv = {LOADER_BENCH_EXE};
    argv.insert(argv.end(), c.settings.loaderOptions.begin(), c.settings.loaderOptions.end());
    argv.insert(argv.end(),
                {"--benchmark_report_aggregates_only=true", "--benchmark_out_format=csv",
                 "--benchmark_out=" + csv, "--work-dir=" + c.scratch.string(),
                 "--large-bytes=" + std::to_string(c.settings.largeBytes),
                 "--tail-bytes=" + std::to_string(c.settings.tailBytes)});
    std::string error;
    // measure has stopped the X server before this point, so there is none to stop here.
    if (!runToCompletion(argv, error)) {
        std::fprintf(stderr, "viewer-bench: the loader benchmarks failed: %s\n", error.c_str());
        std::exit(1);
    }
    return readLoaderCsv(csv);
}

// ---- Files ----------------------------------------------------------------------------------

void writeFiles(const Context& c) {
    // Two copies of the sample: plain stays as it is, tail grows by tailBytes. copy_file throws if
    // the target exists, so the scratch directory must be fresh.
    fs::create_directories(c.scratch / "plain");
    fs::create_directories(c.scratch / "tail");
    fs::copy_file(SAMPLE_FILE, c.scratch / "plain" / "dat.dat");
    fs::copy_file(SAMPLE_FILE, c.scratch / "tail" / "dat.dat");
    // More sample-like lines: a reader that took them would spend its time parsing them.
    std::ofstream tail(c.scratch / "tail" / "dat.dat", std::ios::binary | std::ios::app);
    // Built from whole 17-byte lines, the chunk ends at 1048577 bytes, just over 1 MiB, and copies
    // of it join at a line end.
    std::string chunk;
    while (chunk.size() < (1u << 20)) chunk += "9,9.5,9.25,9.125\n";
    for (std::size_t written = 0; written < c.settings.tailBytes; written += chunk.size()) {
        // The last write is cut to the exact size: for 8 MiB, seven full chunks leave 1048569
        // bytes, so the final line may be incomplete.
        std::size_t n = std::min(chunk.size(), c.settings.tailBytes - written);
        tail.write(chunk.data(), static_cast<std::streamsize>(n));
    }
}

std::string machineDescription() {
    // Stays "?" where cpuinfo has no model name line.
    std::string cpu = "?";
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line)) {
        if (line.compare(0, 10, "model name") == 0) {
            // Skips the colon and the space after it. The first processor's name stands for the
            // whole machine.
            cpu = line.substr(line.find(':') + 2);
            break;
        }
    }
    utsname system = {};
    uname(&system);
    return cpu + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " CPUs, " + system.sysname +
           " " + system.release;
}

// The shift rounds down to whole units: 1.5 GiB is printed as "1 GiB".
std::string sizeName(std::size_t bytes) {
    return bytes >= (1u << 30) ? std::to_string(bytes >> 30) + " GiB"
                               : std::to_string(bytes >> 20) + " MiB";
}

// ---- The whole measurement ------------------------------------------------------------------

void measure(Context& c, Measurements& m) {
    // The order matters: the warm runs need the cache filled first, and all runs of the two
    // programs need the server, which is stopped before the loader benchmarks.
    const Settings& s = c.settings;
    ProgramRun viewer, floor;
    viewer.program = c.viewer;
    viewer.workDir = (c.scratch / "plain").string();
    floor.program = c.floor;
    floor.workDir = c.scratch.string();

    std::fprintf(stderr, "first swap, shader cache disabled: %d runs each\n", s.runs);
    viewer.environment = floor.environment = coldCache();
    interleaved(c, viewer, floor, m.viewerCold, m.floorCold);

    std::fprintf(stderr, "first swap, warm shader cache: %d runs each\n", s.runs);
    viewer.environment = floor.environment = warmCache(c);
    // These results are discarded, so the cost of filling the cache stays out of the warm figures.
    for (int i = 0; i < 2; ++i) runOrDie(c, viewer), runOrDie(c, floor);  // fills the cache
    interleaved(c, viewer, floor, m.viewerWarm, m.floorWarm);
    // Copies, so that writing the memory map does not burden the timed runs; these two runs are
    // made only for their smaps files.
    ProgramRun viewerMap = viewer, floorMap = floor;
    viewerMap.environment.push_back("BENCH_MEMORY_MAP=" + (c.scratch / "viewer.smaps").string());
    floorMap.environment.push_back("BENCH_MEMORY_MAP=" + (c.scratch / "floor.smaps").string());
    runOrDie(c, viewerMap);
    runOrDie(c, floorMap);

    std::fprintf(stderr, "first swap with a %s tail: %d runs each\n", sizeName(s.tailBytes).c_str(),
                 s.runs);
    ProgramRun viewerTail = viewer;
    // Both sides are the viewer with a warm cache, so the working directory, and with it the
    // length of dat.dat, is the only difference.
    viewerTail.workDir = (c.scratch / "tail").string();
    interleaved(c, viewerTail, viewer, m.tailRuns, m.plainRuns);

    std::fprintf(stderr, "%d redrawn frames: %d runs each\n", s.frames, s.runs);
    ProgramRun viewerFrames = viewer, floorFrames = floor;
    viewerFrames.frames = floorFrames.frames = s.frames;
    interleaved(c, viewerFrames, floorFrames, m.viewerFrameRuns, m.floorFrameRuns);

    std::fprintf(stderr, "instructions under callgrind (takes a while)\n");
    m.viewerCg = runCallgrind(c, c.viewer, "viewer-cold", coldCache(), s.callgrindFrames);
    // With --short only the viewer's cold run is made, and the other callgrind figures keep their
    // initial values.
    if (!s.isShort) {
        m.floorCg = runCallgrind(c, c.floor, "floor-cold", coldCache(), s.callgrindFrames);
        // Valgrind's CPU is not the machine's: its shader cache is filled under valgrind.
        runCallgrind(c, c.viewer, "viewer-fill", warmCache(c, "callgrind-cache"), 0);
        // Both fill runs use the cache directory that the two warm runs below read, so they must
        // come first; their results are dropped.
        runCallgrind(c, c.floor, "floor-fill", warmCache(c, "callgrind-cache"), 0);
        m.viewerWarmCg =
            runCallgrind(c, c.viewer, "viewer-warm", warmCache(c, "callgrind-cache"), 0);
        m.floorWarmCg = runCallgrind(c, c.floor, "floor-warm", warmCache(c, "callgrind-cache"), 0);
    }
    stopXvfb(&c.server);

    std::fprintf(stderr, "loader benchmarks (%s files)\n", sizeName(s.largeBytes).c_str());
    m.loader = runLoaderBench(c);
}
