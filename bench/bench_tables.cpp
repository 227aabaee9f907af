// The tables of viewer-bench: a figure's median, its quartiles and its ratio against the floor,
// in Markdown, one function a table.
#include "bench_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace fs = std::filesystem;

// ---- Figures --------------------------------------------------------------------------------

static double median(std::vector<double> values) {
    // An empty list gives 0.0, which also keeps middle - 1 below from wrapping. The list is taken
    // by value, so sorting it leaves the caller's runs in their order.
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    // With 41 values this is index 20, the exact middle. With 4 values it is 2, and the result is
    // the mean of indexes 1 and 2.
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
    // Under four runs the quartiles would say nothing, so the empty string leaves the median
    // standing alone in its cell.
    if (values.size() < 4) return "";
    std::sort(values.begin(), values.end());
    // The quartiles are values from the list, not interpolated: 41 runs give the sorted indexes 10
    // and 30, 4 runs give 1 and 3. The upper index stays below size() for any non-empty list.
    return " (" + fixed(values[values.size() / 4], decimals) + "-" +
           fixed(values[values.size() * 3 / 4], decimals) + ")";
}

// Takes a plain count, not one already scaled: 2,345,678 becomes "2.35 M".
static std::string millions(double instructions) { return fixed(instructions / 1e6, 2) + " M"; }

static std::string verdict(bool met) { return met ? "yes" : "**no**"; }

// ---- Tables ---------------------------------------------------------------------------------

using Row = std::vector<std::string>;  // one cell for each column; missing cells are empty

// Cells are printed as they are, so a "|" inside one would start a new column.
static void printTable(const std::vector<std::string>& header, const std::vector<Row>& rows) {
    auto line = [](const std::vector<std::string>& cells) {
        std::string text = "|";
        for (const std::string& cell : cells) text += " " + cell + " |";
        std::printf("%s\n", text.c_str());
    };
    line(header);
    // Markdown takes the lines for a table only if this delimiter row has as many cells as the
    // header.
    line(std::vector<std::string>(header.size(), "---"));
    // Each row is copied because resize changes it: short rows are padded with empty cells, and
    // cells beyond the header would be dropped.
    for (Row cells : rows) {
        cells.resize(header.size());
        line(cells);
    }
}

// Costs by object with the program's own executable under one name, so that programs compare.
static std::map<std::string, double> byObject(const ObjectCosts& costs, const std::string& own,
                                              double divisor = 1.0) {
    std::map<std::string, double> result;
    for (const auto& [object, ir] : costs.byObject) {
        // The own executable is recognised by an exact match with callgrind's spelling of its
        // path. Other objects lose their directory; jitCodeName has no slash and so passes through
        // whole.
        std::string name =
            object == own ? "(the program's own executable)" : fs::path(object).filename().string();
        // Adding, not assigning, matters here: two paths that end in the same file name share one
        // row. The divisor turns a sum over frames into a cost per frame, so 2,000,000 over 20
        // frames gives 100,000.
        result[name] += ir / divisor;
    }
    return result;
}

// One row an object, sorted by the column sortBy; objects under 10 k in every column are left
// out (they still count in the "all" row).
static void printObjectTable(const std::vector<std::string>& columns,
                             const std::vector<std::map<std::string, double>>& tables,
                             std::size_t sortBy = 0) {
    // An object may occur in one table and not in another, so the rows come from the union of the
    // names. The set also puts them in alphabetical order, which the stable sort below keeps among
    // equal costs.
    std::set<std::string> names;
    for (const auto& table : tables) {
        for (const auto& entry : table) names.insert(entry.first);
    }
    std::vector<std::string> order(names.begin(), names.end());
    auto cost = [](const std::map<std::string, double>& t, const std::string& name) {
        auto found = t.find(name);
        return found == t.end() ? 0.0 : found->second;
    };
    // Sorted by size without sign, because a column of differences can be negative: -5 M goes
    // above +3 M. sortBy counts tables, not columns, whose first entry is the heading of the name
    // column.
    std::stable_sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
        return std::abs(cost(tables[sortBy], a)) > std::abs(cost(tables[sortBy], b));
    });
    std::vector<Row> rows;
    std::vector<double> totals(tables.size(), 0.0);
    for (const std::string& name : order) {
        std::vector<std::string> cells = {name};
        // The program's own row is shown however small it is. This text must stay the same as the
        // one byObject writes.
        bool shown = name == "(the program's own executable)";
        for (std::size_t i = 0; i < tables.size(); ++i) {
            double v = cost(tables[i], name);
            // The sums use unrounded values and run before a row is dropped, so the rows shown may
            // add up to less than the last one.
            totals[i] += v;
            // One column at 10,000 or more is enough to keep the row. The limit applies after
            // byObject's division, so a per-frame column is judged per frame.
            shown = shown || std::abs(v) >= 1e4;
            // The unit is chosen cell by cell: 1,234,567 prints as "1.23 M" and 45,678 as "45.7
            // k".
            cells.push_back(std::abs(v) >= 1e6 ? millions(v) : fixed(v / 1e3, 1) + " k");
        }
        if (shown) rows.push_back(cells);
    }
    Row total = {"all"};
    for (double t : totals) total.push_back(millions(t));
    rows.push_back(total);
    printTable(columns, rows);
}

// Sets a, the viewer's figures, beside b, the floor's, matched by name. At most shown rows are
// printed before the "all" row; with byDifference the largest differences in either direction come
// first, otherwise the names stay in alphabetical order.
static void printDifferenceTable(const std::string& what, const std::map<std::string, double>& a,
                                 const std::map<std::string, double>& b, const std::string& unit,
                                 int decimals, std::size_t shown, bool byDifference) {
    // A name new to the map starts as the pair 0, 0, so one found on a single side counts as 0 on
    // the other.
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
        // The loop goes on instead of stopping, so that the rows left out still reach the totals.
        if (rows.size() >= shown) continue;
        rows.push_back({name, fixed(values.first, decimals) + " " + unit,
                        fixed(values.second, decimals) + " " + unit,
                        fixed(values.first - values.second, decimals) + " " + unit});
    }
    rows.push_back({"all", fixed(ta, decimals) + " " + unit, fixed(tb, decimals) + " " + unit,
                    fixed(ta - tb, decimals) + " " + unit});
    printTable({what, "viewer", "floor", "difference"}, rows);
}

// ---- The report -----------------------------------------------------------------------------

static void printHeading(const Context& c) {
    std::printf("Machine: %s. Renderer: %s on Xvfb %dx%dx24.\n", machineDescription().c_str(),
                c.renderer.c_str(), screenWidth, screenHeight);
    std::printf(
        "Medians of %d interleaved runs each, with the middle half of the runs in "
        "brackets%s.\n\n",
        c.settings.runs, c.settings.isShort ? " (short mode: too few runs to mean much)" : "");
}

// Every figure with a goal, or worth one, against what it is measured against.
static void printSummary(const Settings& s, const Measurements& m) {
    std::vector<Row> rows;
    // Adds a row with the ratio of the medians of a and b. A limit of 0 means there is no goal and
    // leaves the last cell empty. The verdict uses the unrounded ratio: with a limit of 1.10,
    // 1.1004 is printed as 1.100 and still gets a "no".
    auto timeRow = [&](const std::string& figure, const std::vector<double>& a,
                       const std::vector<double>& b, const std::string& unit,
                       const std::string& goal, double limit) {
        double ma = median(a), mb = median(b), ratio = ma / mb;
        rows.push_back({figure, fixed(ma, 1) + " " + unit + quartiles(a, 1),
                        fixed(mb, 1) + " " + unit + quartiles(b, 1), fixed(ratio, 3), goal,
                        limit > 0 ? verdict(ratio <= limit) : ""});
    };
    timeRow("exec to first swap, shader cache disabled: viewer / floor",
            field(m.viewerCold, firstSwap), field(m.floorCold, firstSwap), "ms", "", 0);
    timeRow("exec to first swap, warm shader cache: viewer / floor", field(m.viewerWarm, firstSwap),
            field(m.floorWarm, firstSwap), "ms", "<= 1.10", 1.10);
    timeRow("redrawn frame, warm shader cache: viewer / floor",
            field(m.viewerFrameRuns, [](const RunResult& r) { return r.frameMs; }),
            field(m.floorFrameRuns, [](const RunResult& r) { return r.frameMs; }), "ms", "", 0);
    // Both sides are the viewer here, not viewer and floor: the ratio shows what the tail alone
    // adds.
    timeRow("571 lines + " + sizeName(s.tailBytes) + " tail / 571 lines alone, to first swap",
            field(m.tailRuns, firstSwap), field(m.plainRuns, firstSwap), "ms", "<= 1.02", 1.02);
    // From KiB to MiB; 51,200 KiB gives 50.0.
    auto rss = [](const RunResult& r) { return r.peakRssKiB / 1024.0; };
    timeRow("peak RSS at the first swap: viewer / floor", field(m.viewerWarm, rss),
            field(m.floorWarm, rss), "MiB", "<= 1.05", 1.05);

    // The divisor scales only the printed counts and cancels out of the percentage. limitPercent
    // is itself in percent, and the comparison is strict: 50,000 of 100,000,000 instructions is
    // 0.05 %, which does not meet a limit of 0.05.
    auto shareRow = [&](const std::string& figure, const ObjectCosts& costs, const std::string& own,
                        double divisor, double limitPercent) {
        double mine = ownCost(costs, own) / divisor, all = costs.total / divisor;
        double percent = 100.0 * mine / all;
        rows.push_back({figure, fixed(mine / 1e3, 1) + " k", millions(all),
                        fixed(percent, 3) + " %", "< " + fixed(limitPercent, 2) + " %",
                        verdict(percent < limitPercent)});
    };
    shareRow("viewer's own instructions / all, exec to first swap (cache disabled)",
             m.viewerCg.toFirstSwap, m.viewerCg.ownObject, 1.0, 0.1);
    shareRow("viewer's own instructions / all, per redrawn frame", m.viewerCg.frames,
             m.viewerCg.ownObject, m.viewerCg.frameCount, 0.05);

    // Here more is better, so the goal is a lower bound: 1.5 GB/s against fread's 3 GB/s is 0.5
    // and just passes. file must be the ending of a name registered in loader_bench.cpp, for both
    // readers.
    auto throughputRow = [&](const std::string& figure, const std::string& file) {
        LoaderFigure reader = loaderFigure(m.loader, "readSampleStream/" + file);
        LoaderFigure plain = loaderFigure(m.loader, "fread/" + file);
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
}

static void printPhases(const Measurements& m) {
    std::printf("\nExec to first swap, warm shader cache, by phase (medians):\n\n");
    std::map<std::string, double> viewerPhases, floorPhases;
    // The digits in front keep the phases in order of time, since the maps below sort by name.
    const std::pair<const char*, double RunResult::*> phases[] = {
        {"1 exec to glutMainLoop", &RunResult::startUpMs},
        {"2 glutMainLoop to the first full-screen display callback", &RunResult::windowMs},
        {"3 that display callback to its swap's return", &RunResult::drawMs}};
    for (const auto& [name, member] : phases) {
        // The member is copied into a capture of its own because a structured binding cannot be
        // captured directly before C++20.
        auto pick = [member = member](const RunResult& r) { return r.*member; };
        // Each phase gets its own median, so the "all" row is a sum of medians and need not equal
        // the median of the whole. Runs of 1+5, 2+1 and 3+3 ms give 2 + 3 = 5, while their totals
        // have the median 6.
        viewerPhases[name] = median(field(m.viewerWarm, pick));
        floorPhases[name] = median(field(m.floorWarm, pick));
    }
    // The limit of 3 rows just fits the phases; a fourth would show up only in the "all" row
    // unless it is raised.
    printDifferenceTable("Phase", viewerPhases, floorPhases, "ms", 2, 3, false);
}

static void printMemory(const Context& c) {
    std::printf("\nResident memory at the first swap by mapping, warm shader cache (one run):\n\n");
    // The copies of smaps are read only now, so the scratch directory must still exist when the
    // report is printed.
    printDifferenceTable("Mapping", residentByMapping(c.scratch / "viewer.smaps"),
                         residentByMapping(c.scratch / "floor.smaps"), "KiB", 0, 8, true);
}

static void printInstructions(const Settings& s, const Measurements& m) {
    std::printf(
        "\nInstructions by object under callgrind (LP_NUM_THREADS=0), shader cache "
        "disabled:\n\n");
    auto own = [](const CallgrindRun& run, const ObjectCosts& costs, double divisor = 1.0) {
        return byObject(costs, run.ownObject, divisor);
    };
    const CallgrindRun& viewer = m.viewerCg;
    // Short mode has no warm callgrind runs, so it has to return before the second table, and it
    // shows the viewer's columns alone.
    if (s.isShort) {
        printObjectTable(
            {"Object", "viewer, exec to first swap", "viewer, per redrawn frame"},
            {own(viewer, viewer.toFirstSwap), own(viewer, viewer.frames, viewer.frameCount)});
        return;
    }
    const CallgrindRun& floor = m.floorCg;
    printObjectTable({"Object", "viewer, exec to first swap", "floor, same",
                      "viewer, per redrawn frame", "floor, same"},
                     {own(viewer, viewer.toFirstSwap), own(floor, floor.toFirstSwap),
                      own(viewer, viewer.frames, viewer.frameCount),
                      own(floor, floor.frames, floor.frameCount)});

    std::printf(
        "\nWarm shader cache: instructions of start-up (exec to the first full-screen "
        "display callback) and of that first frame, by object:\n\n");
    const CallgrindRun& viewerWarm = m.viewerWarmCg;
    const CallgrindRun& floorWarm = m.floorWarmCg;
    // Viewer minus floor for the first frame. An object only the floor uses starts at 0 and ends
    // negative, which works because byObject returns doubles; the unsigned counts would wrap.
    std::map<std::string, double> extra = own(viewerWarm, viewerWarm.firstFrame);
    for (const auto& [name, ir] : own(floorWarm, floorWarm.firstFrame)) extra[name] -= ir;
    // The difference goes first because the default sortBy orders the rows by the first table.
    printObjectTable(
        {"Object", "first frame: viewer - floor", "viewer, first frame", "floor, first frame",
         "viewer, start-up", "floor, start-up"},
        {extra, own(viewerWarm, viewerWarm.firstFrame), own(floorWarm, floorWarm.firstFrame),
         own(viewerWarm, viewerWarm.startUp), own(floorWarm, floorWarm.startUp)});
}

static void printLoader(const Measurements& m) {
    std::printf("\nLoader, in process (Google Benchmark, medians):\n\n");
    std::vector<Row> rows;
    // These names must match those registered in loader_bench.cpp, which are the keys of the
    // figures.
    for (const char* name :
         {"fread/sample", "readSampleStream/sample", "readSampleStream/sample_with_tail",
          "readSampleFile/sample", "loadFrames/sample", "fread/overlong_line",
          "readSampleStream/overlong_line", "fread/blank_lines", "readSampleStream/blank_lines"}) {
        LoaderFigure f = loaderFigure(m.loader, name);
        // Benchmarks that report no bytes processed, such as loadFrames/sample, leave the
        // throughput at 0 and get an empty cell.
        rows.push_back({name, fixed(toMicroseconds(f), 1) + " us",
                        f.bytesPerSecond > 0 ? fixed(f.bytesPerSecond / 1e9, 3) + " GB/s" : ""});
    }
    // Both medians are brought to microseconds before subtracting, as their units may differ: 12.0
    // us less 9.5 us leaves 2.5 us. They come from separate benchmarks, so noise can push a small
    // difference below zero.
    double prepare = toMicroseconds(loaderFigure(m.loader, "loadFrames/sample")) -
                     toMicroseconds(loaderFigure(m.loader, "readSampleFile/sample"));
    rows.push_back(
        {"frame-table preparation (loadFrames - readSampleFile)", fixed(prepare, 1) + " us", ""});
    printTable({"Benchmark", "Time", "Throughput"}, rows);
}

// The sections go to stdout in this order. Apart from the smaps copies that printMemory opens, the
// measured figures come from m, which must be filled beforehand.
void printReport(const Context& c, const Measurements& m) {
    printHeading(c);
    printSummary(c.settings, m);
    printPhases(m);
    printMemory(c);
    printInstructions(c.settings, m);
    printLoader(m);
}
