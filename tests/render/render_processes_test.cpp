// orbit-viewer-render among other processes: helpers that start processes of their own, helpers
// that cannot be started, a umask that makes files unwritable, and the render stopped (Ctrl-Z) for
// longer than its limits. The stand-in helpers are shell scripts first on PATH.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "render_runner.h"
#include "tests/support/named_case.h"

constexpr int lateWriteMs = 1000;    // a stand-in's child writes this long after its start,
                                     // or after its parent's end
constexpr int endTimeoutMs = 10000;  // for a render after a signal

// A folder of stand-ins: each a shell script that may run the real program as $REAL_<NAME>.
class StandIns {
   public:
    void add(const std::string& name, const std::string& script) {
        addFile(name, "#!/bin/sh\n" + script + "\n");
    }
    void addFile(const std::string& name, const std::string& contents) {
        writeBytes(tools_ / name, contents);
        chmod((tools_ / name).c_str(), 0755);
    }
    // The environment that puts them first on PATH, with the real programs named.
    std::vector<std::string> environment() const {
        return {"PATH=" + tools_.path() + ":" + std::getenv("PATH"),
                "REAL_FFMPEG=" + findOnPath("ffmpeg")};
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
    // Descriptor 3 is the output: the child overwrites its first bytes a second after the
    // stand-in has ended (a second after its start, the encoder could still be at work on a busy
    // machine, and the file would be rightly refused as broken).
    {"encoder_child_writes_after_exit_0", "ffmpeg",
     QUIET_CHILD(
         "while kill -0 $$; do sleep 0.05; done; sleep 1; echo late >&3") "\"$REAL_FFMPEG\" \"$@\"",
     "out.mp4", 0, nullptr},
    {"encoder_child_outlives_failure", "ffmpeg", QUIET_CHILD("sleep 1000") "exit 1", "out.mp4", 0,
     "ffmpeg failed with exit status 1"},
    {"encoder_child_at_sigterm", "ffmpeg", QUIET_CHILD("sleep 1000") "exec \"$REAL_FFMPEG\" \"$@\"",
     "out.mp4", SIGTERM, ""},
};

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
        EXPECT_TRUE(failedInOneLine(run, 1, c.says));
        EXPECT_EQ(folder.names(), std::vector<std::string>{});
    }
    EXPECT_EQ(leftoversAfter(endTimeoutMs), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Groups, HelperWithAChild, testing::ValuesIn(groupCases), caseName);

// ---- Helpers that cannot be started ---------------------------------------------------------

struct StartCase {
    const char* name;
    const char* helper;  // a stand-in of this name, with contents; nullptr: the real ones
    const char* contents;
    const char* limit;  // a limit set with prlimit; nullptr: none
    bool asNobody;      // run as nobody when root (whose processes no process limit holds)
    const char* says;
    const char* reason;
};

const StartCase startCases[] = {
    {"ffmpeg_missing_interpreter", "ffmpeg", "#!/nonexistent/sh\n", nullptr, false,
     "cannot write 'out.mp4': cannot run ", "No such file or directory"},
    {"ffmpeg_not_a_program", "ffmpeg", "no program at all\n", nullptr, false,
     "cannot write 'out.mp4': cannot run ", "Exec format error"},
    // The render takes about 12 descriptors of its own, and the start of ffmpeg, a movie's first
    // helper, a few more.
    {"descriptor_limit", nullptr, nullptr, "--nofile=14", false,
     "cannot write 'out.mp4': cannot run ", "Too many open files"},
    {"no_thread_for_the_watcher", nullptr, nullptr, "--nproc=1", true,
     "cannot start its watcher thread", "Resource temporarily unavailable"},
};

class HelperThatCannotStart : public testing::TestWithParam<StartCase> {};

// Before, a helper that could not be started showed as "it failed with exit status 127", and a
// thread that could not be started said nothing of why.
TEST_P(HelperThatCannotStart, SaysWhy) {
    const StartCase& c = GetParam();
    StandIns standIns;
    if (c.helper != nullptr) standIns.addFile(c.helper, c.contents);
    TemporaryFolder folder;
    const std::vector<std::string> args = {"--size", "64x48",          "--last", "3",
                                           "--data", SAMPLE_DATA_PATH, "out.mp4"};
    RenderCommand command(args, folder.path(), standIns.environment());
    std::unique_ptr<RenderForNobody> forNobody;
    if (c.asNobody && geteuid() == 0) {
        forNobody = std::make_unique<RenderForNobody>();
        ASSERT_TRUE(forNobody->ready()) << forNobody->error();
        forNobody->runAsNobody(command);
        chmod(folder.path().c_str(), 0777);
    }
    if (c.limit != nullptr) {
        command.prefix.insert(command.prefix.end(), {"prlimit", c.limit, "--"});
    }

    const RenderRun run = runRender(command);

    EXPECT_TRUE(failedInOneLine(run, 1, std::string("orbit-viewer-render: ") + c.says));
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(folder.names(), std::vector<std::string>{});
    EXPECT_EQ(leftoversAfter(endTimeoutMs), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Starts, HelperThatCannotStart, testing::ValuesIn(startCases), caseName);

// ---- A umask that makes new files unwritable ------------------------------------------------

struct UmaskCase {
    const char* name;
    const char* umask;
    const char* output;
    mode_t mode;        // what the file must have: 0666 less the umask
    const char* shows;  // a movie's "width,height,rate,frames"; nullptr for a picture
};

const UmaskCase umaskCases[] = {
    {"mp4_0277", "0277", "out.mp4", 0400, "64,48,25/1,4"},
    {"gif_0277", "0277", "out.gif", 0400, "64,48,25/1,4"},
    {"mp4_0377", "0377", "out.mp4", 0400, "64,48,25/1,4"},
    {"gif_0377", "0377", "out.gif", 0400, "64,48,25/1,4"},
    {"png_0277", "0277", "out.png", 0400, nullptr},
    {"mp4_0777", "0777", "out.mp4", 0, "64,48,25/1,4"},
    {"png_0777", "0777", "out.png", 0, nullptr},
    {"mp4_0022", "0022", "out.mp4", 0644, "64,48,25/1,4"},
};

class Umask : public CaseWithFolder<UmaskCase> {};

// Before, every movie failed with "file:/proc/self/fd/3: Permission denied" under a umask that
// takes away the owner's write permission (ffmpeg reopens the file for writing). Root may write
// any file, so it runs as nobody.
TEST_P(Umask, GivesTheFileItsModeAndMakesIt) {
    TemporaryFolder dataFolder;
    const std::string data = dataFolder / "dat.dat";
    writeBytes(data, readFile(SAMPLE_DATA_PATH));
    chmod(dataFolder.path().c_str(), 0755);
    chmod(data.c_str(), 0644);
    std::vector<std::string> args = {"--size", "64x48", "--data", data, c.output};
    if (c.shows != nullptr) args.insert(args.begin(), {"--last", "3"});
    RenderCommand command(args, folder.path());
    RenderForNobody forNobody;
    if (geteuid() == 0) {
        ASSERT_TRUE(forNobody.ready()) << forNobody.error();
        forNobody.runAsNobody(command);
        chmod(folder.path().c_str(), 0777);
    }
    command.prefix.insert(command.prefix.end(),
                          {"sh", "-c", std::string("umask ") + c.umask + "; exec \"$0\" \"$@\""});

    const RenderRun run = runRender(command);

    ASSERT_EQ(exitCode(run), 0) << run.err;
    struct stat made;
    ASSERT_EQ(stat((folder / c.output).c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, c.mode);
    EXPECT_EQ(folder.names(), std::vector<std::string>{c.output});
    // Read back by its owner, who may give itself the right to: root may lack the capability to
    // read another user's files (in a container, say).
    TemporaryFolder copyFolder;
    std::string readable = folder / c.output;
    if (geteuid() == 0) {
        std::vector<std::string> cat = asNobody;
        cat.insert(cat.end(), {"sh", "-c", "chmod u+r \"$1\" && cat \"$1\"", "cat", readable});
        readable = copyFolder / c.output;
        writeBytes(readable, runTool(cat).out);
    }
    if (c.shows != nullptr) {
        EXPECT_EQ(probeMovie(readable), c.shows);
    } else {
        EXPECT_TRUE(isPng(readable));
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, Umask, testing::ValuesIn(umaskCases), caseName);

// ---- Stopped for longer than a limit --------------------------------------------------------

// Writes the whole file into a FIFO that a reader holds open, from a thread of its own so that
// a gone reader is EPIPE there and nowhere else; false if there was no reader or the write
// failed.
static bool feedFifo(const std::string& fifo, const std::string& bytes) {
    bool fed = false;
    std::thread writer([&] {
        sigset_t brokenPipe;
        sigemptyset(&brokenPipe);
        sigaddset(&brokenPipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        fcntl(fd, F_SETFL, 0);
        fed = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        close(fd);
    });
    writer.join();
    return fed;
}

enum class Stopped { waitingForData, midMovie };

struct StopCase {
    const char* name;
    Stopped when;
    int stoppedMs;  // beyond the limit of the wait it stops in
};

const StopCase stopCases[] = {
    {"waiting_for_the_data_fifo", Stopped::waitingForData, 12000},  // a 10 s limit
    {"mid_movie", Stopped::midMovie, 62000},                        // 60 s for each frame
};

class StoppedRender : public CaseWithFolder<StopCase> {};

// Ctrl-Z, as the terminal sends it to the foreground job, then fg. Before, the render failed at
// once on continuing, "frame 95 was not drawn and encoded within 60 s", as if it had waited.
TEST_P(StoppedRender, DoesNotCountTheTimeStopped) {
    TemporaryFolder logs;
    const bool movie = c.when == Stopped::midMovie;
    const std::string data = movie ? SAMPLE_DATA_PATH : folder / "fifo";
    if (!movie) {
        ASSERT_EQ(mkfifo(data.c_str(), 0600), 0) << std::strerror(errno);
    }
    const std::string output = movie ? "out.mp4" : "out.png";
    const pid_t render = startRender(
        // A movie large enough to be still at work when it is stopped, its frames taken in as
        // fast as they now are.
        {{"--size", movie ? "1280x960" : "64x48", "--data", data, output}, folder.path()},
        logs.path());
    ASSERT_GT(render, 0);
    if (movie) {
        ASSERT_TRUE(waitForHelpers(render, {"ffmpeg"})) << "the movie did not start";
    }
    sleepMs(300);

    kill(-render, SIGTSTP);
    sleepMs(c.stoppedMs);
    kill(-render, SIGCONT);
    if (!movie) {
        sleepMs(300);
        EXPECT_TRUE(feedFifo(data, readFile(SAMPLE_DATA_PATH))) << "nobody read the FIFO";
    }
    const RenderRun run = finishRender(render, logs.path(), 60000);

    ASSERT_EQ(exitCode(run), 0) << run.err;
    if (movie) {
        EXPECT_EQ(probeMovie(folder / output), "1280,960,25/1,513");
    } else {
        EXPECT_GT(std::filesystem::file_size(folder / output), 0u);
    }
    EXPECT_EQ(leftoversAfter(endTimeoutMs), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Stops, StoppedRender, testing::ValuesIn(stopCases), caseName);
