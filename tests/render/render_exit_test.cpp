// orbit-viewer-render when a library it uses calls exit() half-way through a movie and a --frames
// batch: a failure with one line, leaving no file but the complete ones of an undisturbed run.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "render_runner.h"

#ifndef EXIT_SHIM_PATH
#error "EXIT_SHIM_PATH must name the library that calls exit() half-way"
#endif

struct Job {
    const char* name;
    std::vector<std::string> args;  // with the output name last
};

const Job movie = {"movie", {"--size", "960x720", "--data", SAMPLE_DATA_PATH, "movie.mp4"}};
const Job batch = {
    "batch",
    {"--size", "480x360", "--frames", "0-199", "--data", SAMPLE_DATA_PATH, "frame-%03d.png"}};

// The files a job leaves in its folder, by name.
using Files = std::map<std::string, std::string>;

static Files filesIn(const TemporaryFolder& folder) {
    Files files;
    for (const std::string& name : folder.names()) files[name] = readFile(folder / name);
    return files;
}

// What the job makes when nothing disturbs it, made once.
static const Files& undisturbed(const Job& job) {
    static std::map<std::string, Files> made;
    auto found = made.find(job.name);
    if (found != made.end()) return found->second;
    TemporaryFolder folder;
    const RenderRun run = runRender({job.args, folder.path()});
    EXPECT_EQ(exitCode(run), 0) << run.err;
    return made[job.name] = filesIn(folder);
}

// ---- A library that ends the process ---------------------------------------------------------

class LibraryExit : public testing::TestWithParam<std::tuple<Job, int>> {};

TEST_P(LibraryExit, IsAFailureWithItsOwnLine) {
    const auto& [job, status] = GetParam();
    const Files& expected = undisturbed(job);
    TemporaryFolder folder;
    const RenderRun run = runRender({job.args,
                                     folder.path(),
                                     {"LD_PRELOAD=" EXIT_SHIM_PATH, "EXIT_SHIM_AT=20",
                                      "EXIT_SHIM_STATUS=" + std::to_string(status)}});
    EXPECT_TRUE(failedInOneLine(
        run, 1,
        "orbit-viewer-render: the render was ended (exit status " + std::to_string(status)));
    for (const auto& [name, bytes] : filesIn(folder)) {
        const auto same = expected.find(name);
        EXPECT_TRUE(same != expected.end() && same->second == bytes) << name << " is not whole";
    }
}

INSTANTIATE_TEST_SUITE_P(Render, LibraryExit,
                         testing::Combine(testing::Values(movie, batch), testing::Values(0, 3)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_status_" +
                                    std::to_string(std::get<1>(info.param));
                         });
