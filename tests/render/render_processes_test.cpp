// orbit-viewer-render among other processes: helpers that start processes of their own, helpers
// that cannot be started, a umask that makes files unwritable, and the render stopped (Ctrl-Z) for
// longer than its limits. The stand-in helpers are shell scripts first on PATH.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "render_runner.h"

constexpr int lateWriteMs = 1000;    // a stand-in's child writes this long after its start
constexpr int endTimeoutMs = 10000;  // for a render after a signal

static std::string contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos ? "" : "'" + part + "' not in: " + text;
}

// A folder of stand-ins: each a shell script that may run the real program as $REAL_<NAME>.
class StandIns {
   public:
    void add(const std::string& name, const std::string& script) {
        writeFile(tools_ / name, "#!/bin/sh\n" + script + "\n");
        chmod((tools_ / name).c_str(), 0755);
    }
    // The environment that puts them first on PATH, with the real programs named.
    std::vector<std::string> environment() const {
        return {"PATH=" + tools_.path() + ":" + std::getenv("PATH"),
                "REAL_FFMPEG=" + findOnPath("ffmpeg"), "REAL_XVFB=" + findOnPath("Xvfb")};
    }

   private:
    TemporaryFolder tools_;
};

static std::vector<std::string> movieArgs(const std::string& output) {
    return {"--size", "320x240", "--data", SAMPLE_DATA_PATH, output};
}

// ---- Helpers that start processes of their own ----------------------------------------------

struct GroupCase {
    const char* name;
    const char* helper;  // the stand-in's name
    const char* script;
    const char* output;
    int signal;        // sent to the render once the stand-in runs; 0 for none
    const char* says;  // nullptr: it succeeds
};

// A child that keeps none of the helper's pipes, so that nothing waits for it: it lives on
// unless its whole process group is ended.
#define QUIET_CHILD(command) "(" command ") </dev/null >/dev/null 2>&1 & "

const GroupCase groupCases[] = {
    // Descriptor 3 is the output: the child overwrites its first bytes after ffmpeg is done.
    {"encoder_child_writes_after_exit_0", "ffmpeg",
     QUIET_CHILD("sleep 1; echo late >&3") "\"$REAL_FFMPEG\" \"$@\"", "out.mp4", 0, nullptr},
    {"encoder_child_outlives_failure", "ffmpeg", QUIET_CHILD("sleep 1000") "exit 1", "out.mp4", 0,
     "ffmpeg failed with exit status 1"},
    {"encoder_child_at_sigterm", "ffmpeg", QUIET_CHILD("sleep 1000") "exec \"$REAL_FFMPEG\" \"$@\"",
     "out.mp4", SIGTERM, ""},
    {"xvfb_child_after_success", "Xvfb", QUIET_CHILD("sleep 1000") "exec \"$REAL_XVFB\" \"$@\"",
     "out.png", 0, nullptr},
    {"xvfb_stalls_with_a_child", "Xvfb", "sleep 1000 & wait", "out.png", 0,
     "Xvfb did not start within 10 s"},
};

static void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

class HelperWithAChild : public testing::TestWithParam<GroupCase> {};

// Before, only the helper itself was stopped: its child lived on, and one that held the output
// wrote into the named file after the render had checked it and ended 0.
TEST_P(HelperWithAChild, EndsWithTheHelper) {
    const GroupCase& c = GetParam();
    StandIns standIns;
    standIns.add(c.helper, c.script);
    TemporaryFolder folder;
    TemporaryFolder logs;

    const pid_t render =
        startRender({movieArgs(c.output), folder.path(), standIns.environment()}, logs.path());
    ASSERT_GT(render, 0);
    if (c.signal != 0) {
        ASSERT_TRUE(waitForHelpers(render, {c.helper})) << c.helper << " did not start";
        kill(-render, c.signal);
    }
    const RenderRun run = finishRender(render, logs.path(), 60000);
    const std::string made = readFile(folder / c.output);
    sleepMs(2 * lateWriteMs);

    if (c.signal != 0) {
        EXPECT_TRUE(WIFSIGNALED(run.waitStatus) && WTERMSIG(run.waitStatus) == c.signal)
            << "wait status " << run.waitStatus << ", stderr: " << run.err;
        EXPECT_EQ(folder.names(), std::vector<std::string>{});
    } else if (c.says == nullptr) {
        ASSERT_EQ(exitCode(run), 0) << run.err;
        EXPECT_TRUE(readFile(folder / c.output) == made)
            << "the file changed after the render ended";
        EXPECT_EQ(folder.names(), std::vector<std::string>{c.output});
    } else {
        EXPECT_EQ(exitCode(run), 1) << run.err;
        EXPECT_TRUE(isOneLine(run.err)) << run.err;
        EXPECT_EQ(contains(run.err, c.says), "");
        EXPECT_EQ(folder.names(), std::vector<std::string>{});
    }
    EXPECT_EQ(leftoversAfter(endTimeoutMs), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Groups, HelperWithAChild, testing::ValuesIn(groupCases),
                         [](const testing::TestParamInfo<GroupCase>& info) {
                             return std::string(info.param.name);
                         });
