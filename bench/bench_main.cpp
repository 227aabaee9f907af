// viewer-bench: the viewer against the floor of its machine. Runs the viewer and the floor program
// side by side (interleaved, many runs, shader cache disabled and warm) on a private Xvfb, counts
// instructions by object under callgrind, runs the loader's in-process benchmarks, and prints the
// figures as Markdown tables with medians and ratios. Nothing is asserted: --short only makes
// every part run quickly.
//
// Usage: viewer-bench [--short] [--runs N] [--frames N]
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench_processes.h"
#include "callgrind_costs.h"

namespace fs = std::filesystem;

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
    std::string loaderOptions = "--benchmark_repetitions=5 --benchmark_min_time=0.5";
};

static bool parseSettings(int argc, char** argv, Settings& s) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--short") {
            s.isShort = true;
            s.runs = 3;
            s.frames = 5;
            s.callgrindFrames = 2;
            s.tailBytes = 8 << 20;
            s.largeBytes = 16 << 20;
            s.loaderOptions = "--benchmark_repetitions=1 --benchmark_min_time=0.01";
        } else if ((arg == "--runs" || arg == "--frames") && i + 1 < argc) {
            (arg == "--runs" ? s.runs : s.frames) = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: viewer-bench [--short] [--runs N] [--frames N]\n");
            return false;
        }
    }
    return true;
}

// ---- Figures --------------------------------------------------------------------------------

static double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

static std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The middle half of the runs lies between these two, to show how far a median can be trusted.
static std::string quartiles(std::vector<double> values, int decimals) {
    if (values.size() < 4) return "";
    std::sort(values.begin(), values.end());
    return " (" + fixed(values[values.size() / 4], decimals) + "-" +
           fixed(values[values.size() * 3 / 4], decimals) + ")";
}

using Row = std::vector<std::string>;  // one cell for each column; missing cells are empty

static void printTable(const std::vector<std::string>& header, const std::vector<Row>& rows) {
    auto line = [](const std::vector<std::string>& cells) {
        std::string text = "|";
        for (const std::string& cell : cells) text += " " + cell + " |";
        std::printf("%s\n", text.c_str());
    };
    line(header);
    line(std::vector<std::string>(header.size(), "---"));
    for (Row cells : rows) {
        cells.resize(header.size());
        line(cells);
    }
}

static std::string verdict(bool met) { return met ? "yes" : "**no**"; }

// ---- Timed runs -----------------------------------------------------------------------------

struct Context {
    Settings settings;
    XServer server;
    fs::path scratch;  // everything the benchmark writes
    std::string viewer = VIEWER_EXE;
    std::string floor = FLOOR_EXE;
    std::string probe = PROBE_LIB;
    std::string renderer;
};

static std::vector<std::string> coldCache() { return {"MESA_SHADER_CACHE_DISABLE=true"}; }

static std::vector<std::string> warmCache(const Context& c, const char* name = "shader-cache") {
    return {"MESA_SHADER_CACHE_DISABLE=false",
            "MESA_SHADER_CACHE_DIR=" + (c.scratch / name).string()};
}

static RunResult runOrDie(Context& c, const ProgramRun& run) {
    RunResult result = runProgram(run, c.server, c.probe);
    if (!result.ok) {
        std::fprintf(stderr, "viewer-bench: %s\n", result.error.c_str());
        stopXServer(c.server);
        fs::remove_all(c.scratch);
        std::exit(1);
    }
    if (c.renderer.empty()) c.renderer = result.renderer;
    return result;
}

// Runs a and b in turn, runs times each. A run may pay for what the one before it left behind
// (a client the X server is still tearing down), so the pairs go A B, B A, A B, ... and neither
// program always follows the other.
static void interleaved(Context& c, const ProgramRun& a, const ProgramRun& b,
                        std::vector<RunResult>& ra, std::vector<RunResult>& rb) {
    for (int i = 0; i < c.settings.runs; ++i) {
        if (i % 2 == 0) {
            ra.push_back(runOrDie(c, a));
            rb.push_back(runOrDie(c, b));
        } else {
            rb.push_back(runOrDie(c, b));
            ra.push_back(runOrDie(c, a));
        }
    }
}

static std::vector<double> field(const std::vector<RunResult>& runs,
                                 const std::function<double(const RunResult&)>& pick) {
    std::vector<double> values;
    for (const RunResult& r : runs) values.push_back(pick(r));
    return values;
}

static double firstSwap(const RunResult& r) { return r.firstSwapMs; }

// ---- Instructions ---------------------------------------------------------------------------

// The costs of one callgrind run: start-up (exec to the display callback of the first
// full-screen swap), that first frame, both together, and the redrawn frames after it.
struct CallgrindRun {
    ObjectCosts startUp, firstFrame, toFirstSwap, frames;
    int frameCount = 0;
    std::string ownObject;  // the program's own executable, as callgrind names it
};

static CallgrindRun runCallgrind(Context& c, const std::string& program, const std::string& tag,
                                 std::vector<std::string> environment, int frames) {
    const fs::path out = c.scratch / "callgrind" / tag;
    fs::create_directories(out.parent_path());
    ProgramRun run;
    run.program = program;
    run.workDir = program == c.viewer ? (c.scratch / "plain").string() : c.scratch.string();
    run.frames = frames;
    environment.push_back("LP_NUM_THREADS=0");  // one thread, so that runs repeat
    run.environment = environment;
    run.launcher = {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out.string(),
                    "--log-file=" + out.string() + ".log"};
    run.timeoutSeconds = 900;
    runOrDie(c, run);
    CallgrindRun result;
    result.startUp = readCallgrindCosts(out.string() + ".1");
    result.firstFrame = readCallgrindCosts(out.string() + ".2");
    result.toFirstSwap = sumOf(result.startUp, result.firstFrame);
    result.frames = readCallgrindCosts(out.string() + ".3");
    result.frameCount = frames;
    result.ownObject = fs::canonical(program).string();
    if (!result.toFirstSwap.ok || (frames > 0 && !result.frames.ok)) {
        std::fprintf(stderr, "viewer-bench: unreadable callgrind output %s.*\n", out.c_str());
        stopXServer(c.server);
        std::exit(1);
    }
    return result;
}

static std::uint64_t ownCost(const ObjectCosts& costs, const std::string& own) {
    auto found = costs.byObject.find(own);
    return found == costs.byObject.end() ? 0 : found->second;
}

static std::string millions(double instructions) { return fixed(instructions / 1e6, 2) + " M"; }

// Costs by object with the program's own executable under one name, so that programs compare.
static std::map<std::string, double> byObject(const ObjectCosts& costs, const std::string& own,
                                              double divisor = 1.0) {
    std::map<std::string, double> result;
    for (const auto& [object, ir] : costs.byObject) {
        std::string name =
            object == own ? "(the program's own executable)" : fs::path(object).filename().string();
        result[name] += ir / divisor;
    }
    return result;
}

// One row an object, sorted by the column sortBy; objects under 10 k in every column are left
// out (they still count in the "all" row).
static void printObjectTable(const std::vector<std::string>& columns,
                             const std::vector<std::map<std::string, double>>& tables,
                             std::size_t sortBy = 0) {
    std::set<std::string> names;
    for (const auto& table : tables) {
        for (const auto& entry : table) names.insert(entry.first);
    }
    std::vector<std::string> order(names.begin(), names.end());
    auto cost = [](const std::map<std::string, double>& t, const std::string& name) {
        auto found = t.find(name);
        return found == t.end() ? 0.0 : found->second;
    };
    std::stable_sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
        return std::abs(cost(tables[sortBy], a)) > std::abs(cost(tables[sortBy], b));
    });
    std::vector<Row> rows;
    std::vector<double> totals(tables.size(), 0.0);
    for (const std::string& name : order) {
        std::vector<std::string> cells = {name};
        bool shown = name == "(the program's own executable)";
        for (std::size_t i = 0; i < tables.size(); ++i) {
            double v = cost(tables[i], name);
            totals[i] += v;
            shown = shown || std::abs(v) >= 1e4;
            cells.push_back(std::abs(v) >= 1e6 ? millions(v) : fixed(v / 1e3, 1) + " k");
        }
        if (shown) rows.push_back(cells);
    }
    Row total = {"all"};
    for (double t : totals) total.push_back(millions(t));
    rows.push_back(total);
    printTable(columns, rows);
}

// ---- Resident memory ------------------------------------------------------------------------

// Resident KiB by mapping (file name, [heap], [stack], or [anonymous]) from a copy of smaps.
static std::map<std::string, double> residentByMapping(const fs::path& smaps) {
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
            resident[mapping] += kib;
        } else if (first.find('-') != std::string::npos && first.back() != ':') {
            std::string permissions, offset, device, inode, name;
            words >> permissions >> offset >> device >> inode >> name;
            mapping = name.empty() ? "[anonymous]" : fs::path(name).filename().string();
        }
    }
    return resident;
}

static void printDifferenceTable(const std::string& what, const std::map<std::string, double>& a,
                                 const std::map<std::string, double>& b, const std::string& unit,
                                 int decimals, std::size_t shown, bool byDifference) {
    std::map<std::string, std::pair<double, double>> both;
    for (const auto& [name, v] : a) both[name].first = v;
    for (const auto& [name, v] : b) both[name].second = v;
    std::vector<std::pair<std::string, std::pair<double, double>>> order(both.begin(), both.end());
    if (byDifference) {
        std::stable_sort(order.begin(), order.end(), [](const auto& x, const auto& y) {
            return std::abs(x.second.first - x.second.second) >
                   std::abs(y.second.first - y.second.second);
        });
    }
    std::vector<Row> rows;
    double ta = 0, tb = 0;
    for (const auto& [name, values] : order) {
        ta += values.first;
        tb += values.second;
        if (rows.size() >= shown) continue;
        rows.push_back({name, fixed(values.first, decimals) + " " + unit,
                        fixed(values.second, decimals) + " " + unit,
                        fixed(values.first - values.second, decimals) + " " + unit});
    }
    rows.push_back({"all", fixed(ta, decimals) + " " + unit, fixed(tb, decimals) + " " + unit,
                    fixed(ta - tb, decimals) + " " + unit});
    printTable({what, "viewer", "floor", "difference"}, rows);
}

// ---- Loader benchmarks ----------------------------------------------------------------------

struct LoaderFigure {
    double time = 0;  // in unit
    std::string unit;
    double bytesPerSecond = 0;
};

// Google Benchmark's CSV: a header line starting with "name,", then one quoted name a line.
static std::map<std::string, LoaderFigure> readLoaderCsv(const std::string& path) {
    std::map<std::string, LoaderFigure> figures;
    std::ifstream in(path);
    std::string line;
    std::vector<std::string> header;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::string cell;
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
        cells.push_back(cell);
        if (cells[0] == "name") {
            header = cells;
            continue;
        }
        if (header.empty()) continue;
        LoaderFigure figure;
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

// The median of the repetitions when there were several, else the one result.
static LoaderFigure loaderFigure(const std::map<std::string, LoaderFigure>& figures,
                                 const std::string& name) {
    auto found = figures.find(name + "_median");
    if (found == figures.end()) found = figures.find(name);
    return found == figures.end() ? LoaderFigure{} : found->second;
}

static double toMicroseconds(const LoaderFigure& f) {
    if (f.unit == "ns") return f.time / 1e3;
    if (f.unit == "ms") return f.time * 1e3;
    if (f.unit == "s") return f.time * 1e6;
    return f.time;
}

static std::map<std::string, LoaderFigure> runLoaderBench(const Context& c) {
    const std::string csv = (c.scratch / "loader.csv").string();
    std::string command =
        std::string("'") + LOADER_BENCH_EXE + "' " + c.settings.loaderOptions +
        " --benchmark_report_aggregates_only=true" +
        " --benchmark_out_format=csv --benchmark_out='" + csv + "'" + " --work-dir='" +
        c.scratch.string() + "'" + " --large-bytes=" + std::to_string(c.settings.largeBytes) +
        " --tail-bytes=" + std::to_string(c.settings.tailBytes) + " > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "viewer-bench: the loader benchmarks failed: %s\n", command.c_str());
        std::exit(1);
    }
    return readLoaderCsv(csv);
}

// ---- Files ----------------------------------------------------------------------------------

static void writeFiles(const Context& c) {
    fs::create_directories(c.scratch / "plain");
    fs::create_directories(c.scratch / "tail");
    fs::copy_file(SAMPLE_FILE, c.scratch / "plain" / "dat.dat");
    fs::copy_file(SAMPLE_FILE, c.scratch / "tail" / "dat.dat");
    // More sample-like lines: a reader that took them would spend its time parsing them.
    std::ofstream tail(c.scratch / "tail" / "dat.dat", std::ios::binary | std::ios::app);
    std::string chunk;
    while (chunk.size() < (1u << 20)) chunk += "9,9.5,9.25,9.125\n";
    for (std::size_t written = 0; written < c.settings.tailBytes; written += chunk.size()) {
        std::size_t n = std::min(chunk.size(), c.settings.tailBytes - written);
        tail.write(chunk.data(), static_cast<std::streamsize>(n));
    }
}

static std::string machineDescription() {
    std::string cpu = "?";
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line)) {
        if (line.compare(0, 10, "model name") == 0) {
            cpu = line.substr(line.find(':') + 2);
            break;
        }
    }
    utsname system = {};
    uname(&system);
    return cpu + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " CPUs, " + system.sysname +
           " " + system.release;
}

static std::string sizeName(std::size_t bytes) {
    return bytes >= (1u << 30) ? std::to_string(bytes >> 30) + " GiB"
                               : std::to_string(bytes >> 20) + " MiB";
}

// ---- The benchmark --------------------------------------------------------------------------

int main(int argc, char** argv) {
    Context c;
    if (!parseSettings(argc, argv, c.settings)) return 2;
    const Settings& s = c.settings;
    std::string pattern = (fs::temp_directory_path() / "viewer-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    c.scratch = pattern;
    writeFiles(c);
    std::string error;
    if (!startXServer(screenWidth, screenHeight, c.server, error)) {
        std::fprintf(stderr, "viewer-bench: %s\n", error.c_str());
        return 1;
    }
    stopXServerOnSignals(c.server);

    ProgramRun viewer, floor;
    viewer.program = c.viewer;
    viewer.workDir = (c.scratch / "plain").string();
    floor.program = c.floor;
    floor.workDir = c.scratch.string();

    std::fprintf(stderr, "first swap, shader cache disabled: %d runs each\n", s.runs);
    std::vector<RunResult> viewerCold, floorCold;
    viewer.environment = floor.environment = coldCache();
    interleaved(c, viewer, floor, viewerCold, floorCold);

    std::fprintf(stderr, "first swap, warm shader cache: %d runs each\n", s.runs);
    viewer.environment = floor.environment = warmCache(c);
    for (int i = 0; i < 2; ++i) runOrDie(c, viewer), runOrDie(c, floor);  // fills the cache
    std::vector<RunResult> viewerWarm, floorWarm;
    interleaved(c, viewer, floor, viewerWarm, floorWarm);
    ProgramRun viewerMap = viewer, floorMap = floor;
    viewerMap.environment.push_back("BENCH_MEMORY_MAP=" + (c.scratch / "viewer.smaps").string());
    floorMap.environment.push_back("BENCH_MEMORY_MAP=" + (c.scratch / "floor.smaps").string());
    runOrDie(c, viewerMap);
    runOrDie(c, floorMap);

    std::fprintf(stderr, "first swap with a %s tail: %d runs each\n", sizeName(s.tailBytes).c_str(),
                 s.runs);
    ProgramRun viewerTail = viewer;
    viewerTail.workDir = (c.scratch / "tail").string();
    std::vector<RunResult> tailRuns, plainRuns;
    interleaved(c, viewerTail, viewer, tailRuns, plainRuns);

    std::fprintf(stderr, "%d redrawn frames: %d runs each\n", s.frames, s.runs);
    ProgramRun viewerFrames = viewer, floorFrames = floor;
    viewerFrames.frames = floorFrames.frames = s.frames;
    std::vector<RunResult> viewerFrameRuns, floorFrameRuns;
    interleaved(c, viewerFrames, floorFrames, viewerFrameRuns, floorFrameRuns);

    std::fprintf(stderr, "instructions under callgrind (takes a while)\n");
    CallgrindRun viewerCg =
        runCallgrind(c, c.viewer, "viewer-cold", coldCache(), s.callgrindFrames);
    CallgrindRun floorCg, viewerWarmCg, floorWarmCg;
    if (!s.isShort) {
        floorCg = runCallgrind(c, c.floor, "floor-cold", coldCache(), s.callgrindFrames);
        // Valgrind's CPU is not the machine's: its shader cache is filled under valgrind.
        runCallgrind(c, c.viewer, "viewer-fill", warmCache(c, "callgrind-cache"), 0);
        runCallgrind(c, c.floor, "floor-fill", warmCache(c, "callgrind-cache"), 0);
        viewerWarmCg = runCallgrind(c, c.viewer, "viewer-warm", warmCache(c, "callgrind-cache"), 0);
        floorWarmCg = runCallgrind(c, c.floor, "floor-warm", warmCache(c, "callgrind-cache"), 0);
    }
    stopXServer(c.server);

    std::fprintf(stderr, "loader benchmarks (%s files)\n", sizeName(s.largeBytes).c_str());
    const std::map<std::string, LoaderFigure> loader = runLoaderBench(c);

    // ---- Tables -----------------------------------------------------------------------------
    std::printf("Machine: %s. Renderer: %s on Xvfb %dx%dx24.\n", machineDescription().c_str(),
                c.renderer.c_str(), screenWidth, screenHeight);
    std::printf(
        "Medians of %d interleaved runs each, with the middle half of the runs in "
        "brackets%s.\n\n",
        s.runs, s.isShort ? " (short mode: too few runs to mean much)" : "");

    std::vector<Row> rows;
    auto timeRow = [&](const std::string& figure, const std::vector<double>& a,
                       const std::vector<double>& b, const std::string& unit,
                       const std::string& goal, double limit) {
        double ma = median(a), mb = median(b), ratio = ma / mb;
        rows.push_back({figure, fixed(ma, 1) + " " + unit + quartiles(a, 1),
                        fixed(mb, 1) + " " + unit + quartiles(b, 1), fixed(ratio, 3), goal,
                        limit > 0 ? verdict(ratio <= limit) : ""});
    };
    timeRow("exec to first swap, shader cache disabled: viewer / floor",
            field(viewerCold, firstSwap), field(floorCold, firstSwap), "ms", "", 0);
    timeRow("exec to first swap, warm shader cache: viewer / floor", field(viewerWarm, firstSwap),
            field(floorWarm, firstSwap), "ms", "<= 1.10", 1.10);
    timeRow("redrawn frame, warm shader cache: viewer / floor",
            field(viewerFrameRuns, [](const RunResult& r) { return r.frameMs; }),
            field(floorFrameRuns, [](const RunResult& r) { return r.frameMs; }), "ms", "", 0);
    timeRow("571 lines + " + sizeName(s.tailBytes) + " tail / 571 lines alone, to first swap",
            field(tailRuns, firstSwap), field(plainRuns, firstSwap), "ms", "<= 1.02", 1.02);
    auto rss = [](const RunResult& r) { return r.peakRssKiB / 1024.0; };
    timeRow("peak RSS at the first swap: viewer / floor", field(viewerWarm, rss),
            field(floorWarm, rss), "MiB", "<= 1.05", 1.05);

    auto shareRow = [&](const std::string& figure, const ObjectCosts& costs, const std::string& own,
                        double divisor, double limitPercent) {
        double mine = ownCost(costs, own) / divisor, all = costs.total / divisor;
        double percent = 100.0 * mine / all;
        rows.push_back({figure, fixed(mine / 1e3, 1) + " k", millions(all),
                        fixed(percent, 3) + " %", "< " + fixed(limitPercent, 2) + " %",
                        verdict(percent < limitPercent)});
    };
    shareRow("viewer's own instructions / all, exec to first swap (cache disabled)",
             viewerCg.toFirstSwap, viewerCg.ownObject, 1.0, 0.1);
    shareRow("viewer's own instructions / all, per redrawn frame", viewerCg.frames,
             viewerCg.ownObject, viewerCg.frameCount, 0.05);

    auto throughputRow = [&](const std::string& figure, const std::string& file) {
        LoaderFigure reader = loaderFigure(loader, "readSampleStream/" + file);
        LoaderFigure plain = loaderFigure(loader, "fread/" + file);
        double ratio = reader.bytesPerSecond / plain.bytesPerSecond;
        rows.push_back({figure, fixed(reader.bytesPerSecond / 1e9, 2) + " GB/s",
                        fixed(plain.bytesPerSecond / 1e9, 2) + " GB/s (fread)", fixed(ratio, 3),
                        ">= 0.5", verdict(ratio >= 0.5)});
    };
    throughputRow("reader: one " + sizeName(s.largeBytes) + " over-long line, read and dropped",
                  "overlong_line");
    throughputRow("reader: " + sizeName(s.largeBytes) + " of blank lines before line 571",
                  "blank_lines");
    printTable({"Figure", "Measured", "Against", "Ratio", "Goal", "Met"}, rows);

    std::printf("\nExec to first swap, warm shader cache, by phase (medians):\n\n");
    std::map<std::string, double> viewerPhases, floorPhases;
    const std::pair<const char*, double RunResult::*> phases[] = {
        {"1 exec to glutMainLoop", &RunResult::startUpMs},
        {"2 glutMainLoop to the first full-screen display callback", &RunResult::windowMs},
        {"3 that display callback to its swap's return", &RunResult::drawMs}};
    for (const auto& [name, member] : phases) {
        auto pick = [member = member](const RunResult& r) { return r.*member; };
        viewerPhases[name] = median(field(viewerWarm, pick));
        floorPhases[name] = median(field(floorWarm, pick));
    }
    printDifferenceTable("Phase", viewerPhases, floorPhases, "ms", 2, 3, false);

    std::printf("\nResident memory at the first swap by mapping, warm shader cache (one run):\n\n");
    printDifferenceTable("Mapping", residentByMapping(c.scratch / "viewer.smaps"),
                         residentByMapping(c.scratch / "floor.smaps"), "KiB", 0, 8, true);

    std::printf(
        "\nInstructions by object under callgrind (LP_NUM_THREADS=0), shader cache "
        "disabled:\n\n");
    auto own = [](const CallgrindRun& run, const ObjectCosts& costs, double divisor = 1.0) {
        return byObject(costs, run.ownObject, divisor);
    };
    if (s.isShort) {
        printObjectTable({"Object", "viewer, exec to first swap", "viewer, per redrawn frame"},
                         {own(viewerCg, viewerCg.toFirstSwap),
                          own(viewerCg, viewerCg.frames, viewerCg.frameCount)});
    } else {
        printObjectTable({"Object", "viewer, exec to first swap", "floor, same",
                          "viewer, per redrawn frame", "floor, same"},
                         {own(viewerCg, viewerCg.toFirstSwap), own(floorCg, floorCg.toFirstSwap),
                          own(viewerCg, viewerCg.frames, viewerCg.frameCount),
                          own(floorCg, floorCg.frames, floorCg.frameCount)});

        std::printf(
            "\nWarm shader cache: instructions of start-up (exec to the first full-screen "
            "display callback) and of that first frame, by object:\n\n");
        std::map<std::string, double> extra = own(viewerWarmCg, viewerWarmCg.firstFrame);
        for (const auto& [name, ir] : own(floorWarmCg, floorWarmCg.firstFrame)) extra[name] -= ir;
        printObjectTable(
            {"Object", "first frame: viewer - floor", "viewer, first frame", "floor, first frame",
             "viewer, start-up", "floor, start-up"},
            {extra, own(viewerWarmCg, viewerWarmCg.firstFrame),
             own(floorWarmCg, floorWarmCg.firstFrame), own(viewerWarmCg, viewerWarmCg.startUp),
             own(floorWarmCg, floorWarmCg.startUp)});
    }

    std::printf("\nLoader, in process (Google Benchmark, medians):\n\n");
    std::vector<Row> loaderRows;
    for (const char* name :
         {"fread/sample", "readSampleStream/sample", "readSampleStream/sample_with_tail",
          "readSampleFile/sample", "loadFrames/sample", "fread/overlong_line",
          "readSampleStream/overlong_line", "fread/blank_lines", "readSampleStream/blank_lines"}) {
        LoaderFigure f = loaderFigure(loader, name);
        loaderRows.push_back(
            {name, fixed(toMicroseconds(f), 1) + " us",
             f.bytesPerSecond > 0 ? fixed(f.bytesPerSecond / 1e9, 3) + " GB/s" : ""});
    }
    double prepare = toMicroseconds(loaderFigure(loader, "loadFrames/sample")) -
                     toMicroseconds(loaderFigure(loader, "readSampleFile/sample"));
    loaderRows.push_back(
        {"frame-table preparation (loadFrames - readSampleFile)", fixed(prepare, 1) + " us", ""});
    printTable({"Benchmark", "Time", "Throughput"}, loaderRows);

    fs::remove_all(c.scratch);
    return 0;
}
