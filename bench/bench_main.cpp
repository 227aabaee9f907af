// viewer-bench: the viewer against the floor of its machine. Runs the viewer and the floor program
// side by side (interleaved, many runs, shader cache disabled and warm) on a private Xvfb, counts
// instructions by object under callgrind, runs the loader's in-process benchmarks, and prints the
// figures as Markdown tables with medians and ratios. Nothing is asserted: --short only makes
// every part run quickly. The runs are in bench_runs, the tables in bench_tables.
//
// Usage: viewer-bench [--short] [--runs N] [--frames N]
#include <cstdio>
#include <cstdlib>  // mkdtemp
#include <filesystem>
#include <string>

#include "bench_runs.h"
#include "bench_tables.h"

int main(int argc, char** argv) {
    Context c;
    if (!parseSettings(argc, argv, c.settings)) return 2;
    std::string pattern = (std::filesystem::temp_directory_path() / "viewer-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    c.scratch = pattern;
    writeFiles(c);
    std::string error;
    if (!startXvfb(screenWidth, screenHeight, &c.server, &error)) {
        std::fprintf(stderr, "viewer-bench: %s\n", error.c_str());
        return 1;
    }
    // The kit's server dies with this process, however it ends (an interrupt included).

    Measurements m;
    measure(c, m);
    printReport(c, m);

    std::filesystem::remove_all(c.scratch);
    return 0;
}
