// orbit-viewer-render on a display that is not its own: the window tests' Xvfb with its window
// manager, where xdotool types, clicks and closes into the render's window during a movie and a
// --frames batch; an X server of the test's own that stops or goes away half-way, or has no GLX;
// and a library that calls exit() half-way. Every run either ends 0 with exactly the files of an
// undisturbed run, or fails with one line and leaves no file but the complete ones.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <map>
#include <string>
#include <vector>

#include "key_input.h"
#include "kit/xvfb.h"
#include "render_runner.h"
#include "tests/support/named_case.h"
#include "window_environment.h"

#ifndef GLUT_READS_FIRST_SHIM_PATH
#error "GLUT_READS_FIRST_SHIM_PATH must name the library that has GLUT read DestroyNotify first"
#endif

constexpr int runLimitMs = 90000;  // beyond the render's own longest wait for a frame, 60 s

struct Job {
    const char* name;
    std::vector<std::string> args;  // with the output name last
};

// Each takes a second or two, so that what is sent arrives while it works.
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

// Whether the process has ended, without reaping it.
static bool hasEnded(pid_t pid) {
    siginfo_t info = {};
    return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

enum class Outcome { unchanged, unchangedOrFailure, failure };

// Ends 0 with the undisturbed files, or, where the outcome allows it, fails with one line that
// says `failure` and leaves only files of the undisturbed run, whole.
static void expectOutcome(const RenderRun& run, const Files& left, const Files& expected,
                          Outcome outcome, const std::string& failure) {
    ASSERT_NE(run.waitStatus, -1) << "it did not end within " << runLimitMs / 1000 << " s";
    if (exitCode(run) == 0 && outcome != Outcome::failure) {
        EXPECT_EQ(left.size(), expected.size()) << run.err;
        EXPECT_TRUE(left == expected) << "the files differ from an undisturbed run's";
        return;
    }
    ASSERT_NE(outcome, Outcome::unchanged) << "wait status " << run.waitStatus << ": " << run.err;
    EXPECT_TRUE(failedInOneLine(run, 1, "orbit-viewer-render: " + failure));
    for (const auto& [name, bytes] : left) {
        const auto same = expected.find(name);
        EXPECT_TRUE(same != expected.end() && same->second == bytes) << name << " is not whole";
    }
}

// ---- On the window manager's display ---------------------------------------------------------

struct Disturbance {
    const char* name;
    bool atTheWindow;  // input sent to the render's window (%1), else typed as from the keyboard
    std::vector<std::string> input;  // xdotool commands
    Outcome outcome;
    const char* failure;          // the message's start, when it fails
    bool glutReadsFirst = false;  // GLUT takes the window's DestroyNotify before the render looks
};

// The pointer goes onto the window and the focus into it first. Keys are typed there through the
// server's test extension, as from a keyboard, and sent to the window itself (xdotool does that
// with a window given). The close is evilwm's own key for it, which asks the window to close
// (WM_DELETE_WINDOW); a window destroyed by another client, or its client killed, ends the render
// too, also when GLUT happens to read the destruction first (a shim makes it do so every time) and
// only the render's question about a late frame finds the window gone.
const std::vector<std::string> frameAndViewKeys = {"key", "y", "y", "n", "y",     "n", "n",
                                                   "1",   "2", "3", "4", "space", "q"};
const Disturbance disturbances[] = {
    {"escape_typed", false, {"key", "Escape"}, Outcome::unchangedOrFailure, ""},
    {"escape_sent", true, {"key", "Escape"}, Outcome::unchangedOrFailure, ""},
    {"frame_and_view_keys_typed", false, frameAndViewKeys, Outcome::unchanged, ""},
    {"frame_and_view_keys_sent", true, frameAndViewKeys, Outcome::unchanged, ""},
    {"clicks_and_wheel",
     false,
     {"click", "1", "click", "2", "click", "3", "click", "4", "click", "5", "mousemove_relative",
      "30", "30"},
     Outcome::unchanged,
     ""},
    {"window_manager_close",
     false,
     {"key", "ctrl+alt+Escape"},
     Outcome::failure,
     "the window was closed"},
    {"window_destroyed", true, {"windowclose", "%1"}, Outcome::failure, "the window was closed"},
    {"window_destroyed_glut_reading_first",
     true,
     {"windowclose", "%1"},
     Outcome::failure,
     "the window was closed",
     true},
    {"client_killed", true, {"windowkill", "%1"}, Outcome::failure, "the X server of display"},
};

class Disturbed : public testing::TestWithParam<std::tuple<Job, Disturbance>> {};

TEST_P(Disturbed, EndsWithTheUndisturbedFilesOrFailsLeavingNone) {
    ASSERT_EQ(windowEnvironmentError(), "");
    const auto& [job, disturbance] = GetParam();
    const Files& expected = undisturbed(job);
    ASSERT_FALSE(expected.empty());

    TemporaryFolder folder;
    TemporaryFolder logs;
    std::vector<std::string> env = {"DISPLAY=" + displayName(testDisplayNumber())};
    if (disturbance.glutReadsFirst) env.push_back("LD_PRELOAD=" GLUT_READS_FIRST_SHIM_PATH);
    const pid_t pid = startRender({job.args, folder.path(), env}, logs.path());
    ASSERT_GT(pid, 0);
    // Any window name (".") of the render's process, as its pid in _NET_WM_PID says: first the
    // pointer goes onto it, once it is there, then what is sent goes to it.
    const std::vector<std::string> window = {"search", "--pid", std::to_string(pid), "."};
    std::vector<std::string> pointer = {"search", "--sync"};
    pointer.insert(pointer.end(), window.begin() + 1, window.end());
    pointer.insert(pointer.end(), {"mousemove", "--window", "%1", "40", "40", "windowfocus", "%1"});
    std::vector<std::string> input;
    if (disturbance.atTheWindow) input = window;
    input.insert(input.end(), disturbance.input.begin(), disturbance.input.end());
    std::string error;
    const bool pointed = runXdotool(testDisplayNumber(), pointer, &error);
    const bool workingBefore = !hasEnded(pid);
    const bool sent = pointed && runXdotool(testDisplayNumber(), input, &error);
    const bool workingAfter = !hasEnded(pid);
    const RenderRun run = finishRender(pid, logs.path(), runLimitMs);
    ASSERT_TRUE(sent) << error;
    ASSERT_TRUE(workingBefore) << "the render had ended before the input was sent";
    // What leaves the render alone must have reached it while it worked, or it proves nothing.
    if (disturbance.outcome == Outcome::unchanged) {
        ASSERT_TRUE(workingAfter) << "the render had ended before all the input was sent";
    }
    expectOutcome(run, filesIn(folder), expected, disturbance.outcome, disturbance.failure);
}

INSTANTIATE_TEST_SUITE_P(Window, Disturbed,
                         testing::Combine(testing::Values(movie, batch),
                                          testing::ValuesIn(disturbances)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// ---- On an X server of the test's own --------------------------------------------------------

// SIGSTOP: the server never answers again (until SIGCONT); SIGKILL: it is gone.
struct ServerFate {
    const char* name;
    int signal;
    Outcome outcome;
    const char* failure;
};

const ServerFate fates[] = {
    {"stopped", SIGSTOP, Outcome::unchangedOrFailure, ""},
    {"gone", SIGKILL, Outcome::failure, "the X server of display"},
};

class ServerHalfWay : public testing::TestWithParam<std::tuple<Job, ServerFate>> {};

TEST_P(ServerHalfWay, EndsInBoundedTimeWithTheFilesOrNone) {
    const auto& [job, fate] = GetParam();
    const Files& expected = undisturbed(job);
    XvfbServer server;
    std::string error;
    ASSERT_TRUE(startXvfb(1024, 768, &server, &error)) << error;

    TemporaryFolder folder;
    TemporaryFolder logs;
    const pid_t pid = startRender(
        {job.args, folder.path(), {"DISPLAY=" + displayName(server.displayNumber)}}, logs.path());
    ASSERT_GT(pid, 0);
    // The window is there: the render is past its start-up, drawing frames.
    const bool found = runXdotool(server.displayNumber,
                                  {"search", "--sync", "--pid", std::to_string(pid), "."}, &error);
    kill(server.pid, fate.signal);
    const bool inTime = !hasEnded(pid);
    const RenderRun run = finishRender(pid, logs.path(), runLimitMs);
    kill(server.pid, SIGCONT);
    stopXvfb(&server);
    ASSERT_TRUE(found) << error;
    ASSERT_TRUE(inTime) << "the render had ended before its server was " << fate.name;
    expectOutcome(run, filesIn(folder), expected, fate.outcome, fate.failure);
}

INSTANTIATE_TEST_SUITE_P(Window, ServerHalfWay,
                         testing::Combine(testing::Values(movie, batch), testing::ValuesIn(fates)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// GLUT's own error, in the render's own line: a display without GLX.
TEST(ServerWithoutGlx, FailsInOneLineOfItsOwn) {
    XvfbServer server;
    std::string error;
    ASSERT_TRUE(startXvfb(1024, 768, &server, &error, {"-extension", "GLX"})) << error;
    TemporaryFolder folder;
    const RenderRun run = runRender({{"--data", SAMPLE_DATA_PATH, "picture.png"},
                                     folder.path(),
                                     {"DISPLAY=" + displayName(server.displayNumber)}});
    stopXvfb(&server);
    EXPECT_EQ(exitCode(run), 1);
    EXPECT_TRUE(isOneLine(run.err)) << run.err;
    EXPECT_EQ(run.err.rfind("orbit-viewer-render: GLUT: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("GLX"), std::string::npos) << run.err;
    EXPECT_TRUE(folder.names().empty());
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
    expectOutcome(run, filesIn(folder), expected, Outcome::failure,
                  "the render was ended (exit status " + std::to_string(status));
}

INSTANTIATE_TEST_SUITE_P(Window, LibraryExit,
                         testing::Combine(testing::Values(movie, batch), testing::Values(0, 3)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_status_" +
                                    std::to_string(std::get<1>(info.param));
                         });
