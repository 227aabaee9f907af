// The kit's judgement, which every window and render test relies on: the environment, signals
// and program a child is started with, seen from inside the child, why one could not start, and
// the comparison of two pictures in each channel.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/child.h"
#include "kit/clock.h"
#include "kit/folder.h"
#include "kit/screen.h"
#include "tests/support/named_case.h"

extern char** environ;

// ---- A child's environment ------------------------------------------------------------------

using Environment = std::map<std::string, std::vector<std::string>>;  // name: its values

static Environment parse(const std::vector<std::string>& entries) {
    Environment env;
    for (const std::string& entry : entries) {
        const std::size_t equals = entry.find('=');
        env[entry.substr(0, equals)].push_back(entry.substr(equals + 1));
    }
    return env;
}

// The environment as the child prints it with env(1), one entry a line.
static Environment childEnvironment(const ChildOptions& given, std::string* error) {
    TemporaryFolder logs;
    ChildOptions options = given;
    options.argv = {"env"};
    options.outputPath = logs / "env.txt";
    if (runChild(options, 10000, error) != 0) return {};
    std::istringstream lines(readFile(options.outputPath));
    std::vector<std::string> entries;
    for (std::string line; std::getline(lines, line);) entries.push_back(line);
    return parse(entries);
}

struct EnvironmentCase {
    const char* name;
    std::vector<std::string> own;
    std::vector<std::string> dropped;
    std::map<std::string, const char*> changed;  // name: its one value; nullptr: absent
};

// The test process has KIT_TEST_A=old and KIT_TEST_B=kept; every name not listed in changed
// must reach the child as the test has it.
const EnvironmentCase environmentCases[] = {
    {"nothing_given", {}, {}, {}},
    {"own_entry_replaces", {"KIT_TEST_A=new"}, {}, {{"KIT_TEST_A", "new"}}},
    {"own_entry_added", {"KIT_TEST_C=added"}, {}, {{"KIT_TEST_C", "added"}}},
    {"later_own_entry_wins", {"KIT_TEST_C=1", "KIT_TEST_C=2"}, {}, {{"KIT_TEST_C", "2"}}},
    {"dropped_name_only", {}, {"KIT_TEST_A="}, {{"KIT_TEST_A", nullptr}}},
    {"two_dropped_names",
     {},
     {"KIT_TEST_A=", "KIT_TEST_B="},
     {{"KIT_TEST_A", nullptr}, {"KIT_TEST_B", nullptr}}},
    {"dropped_and_set_again", {"KIT_TEST_A=again"}, {"KIT_TEST_A="}, {{"KIT_TEST_A", "again"}}},
    {"dropping_a_name_not_there", {}, {"KIT_TEST_NONE="}, {}},
};

class ChildEnvironment : public testing::TestWithParam<EnvironmentCase> {};

TEST_P(ChildEnvironment, IsTheCallersWithOnlyTheGivenNamesChanged) {
    const EnvironmentCase& c = GetParam();
    setenv("KIT_TEST_A", "old", 1);
    setenv("KIT_TEST_B", "kept", 1);
    std::vector<std::string> ours;
    for (char** entry = environ; *entry != nullptr; ++entry) ours.push_back(*entry);
    Environment expected = parse(ours);
    for (const auto& [name, value] : c.changed) {
        expected.erase(name);
        if (value != nullptr) expected[name] = {value};
    }
    ChildOptions options;
    options.environment = c.own;
    options.dropped = c.dropped;

    std::string error;
    const Environment seen = childEnvironment(options, &error);

    EXPECT_EQ(error, "");
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(parse(mergedEnvironment(c.own, c.dropped)), expected);
}

INSTANTIATE_TEST_SUITE_P(Kit, ChildEnvironment, testing::ValuesIn(environmentCases), caseName);

// ---- What a child starts with ---------------------------------------------------------------

// "SigBlk" and "SigIgn" of the child's /proc/self/status, as masks.
static std::map<std::string, unsigned long long> childSignals(std::string* error) {
    TemporaryFolder logs;
    ChildOptions options;
    options.argv = {"grep", "-E", "^Sig(Blk|Ign):", "/proc/self/status"};
    options.outputPath = logs / "status.txt";
    std::map<std::string, unsigned long long> masks;
    if (runChild(options, 10000, error) != 0) return masks;
    std::istringstream lines(readFile(options.outputPath));
    for (std::string name, mask; lines >> name >> mask;)
        masks[name] = std::stoull(mask, nullptr, 16);
    return masks;
}

static unsigned long long bit(int signalNumber) { return 1ULL << (signalNumber - 1); }

// A blocked or ignored signal survives exec: a helper that ignored SIGPIPE would write on into a
// closed pipe, one that ignored SIGXFSZ would not stop at a file-size limit.
TEST(Child, StartsWithNoSignalBlockedAndPipeAndFileSizeAtTheirDefaults) {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    const auto pipeBefore = signal(SIGPIPE, SIG_IGN);
    const auto sizeBefore = signal(SIGXFSZ, SIG_IGN);

    std::string error;
    const auto masks = childSignals(&error);

    signal(SIGPIPE, pipeBefore);
    signal(SIGXFSZ, sizeBefore);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ASSERT_EQ(error, "");
    ASSERT_EQ(masks.count("SigBlk:"), 1u);
    EXPECT_EQ(masks.at("SigBlk:"), 0u);
    EXPECT_EQ(masks.at("SigIgn:") & (bit(SIGPIPE) | bit(SIGXFSZ)), 0u);
}

// A folder named like the program, earlier on PATH, is passed over for the program itself.
TEST(Child, IsFoundOnPathAsARegularFileOnly) {
    TemporaryFolder first;
    TemporaryFolder second;
    ASSERT_EQ(mkdir((first / "kit-test-tool").c_str(), 0755), 0);
    const std::string program = second / "kit-test-tool";
    {
        std::ofstream script(program);
        script << "#!/bin/sh\nexit 3\n";
    }
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    const char* path = getenv("PATH");
    const std::string saved = path != nullptr ? path : "";
    setenv("PATH", (first.path() + ":relative:" + second.path()).c_str(), 1);

    const std::string found = findOnPath("kit-test-tool");
    ChildOptions options;
    options.argv = {"kit-test-tool"};
    std::string error;
    const int status = runChild(options, 10000, &error);

    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(found, program);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 3) << error;
}

struct StartFailure {
    const char* name;
    const char* contents;  // of an executable file; nullptr: a program that is not there
    const char* reason;
};

const StartFailure startFailures[] = {
    {"not_there", nullptr, "No such file or directory"},
    {"not_a_program", "no program at all\n", "Exec format error"},
    {"missing_interpreter", "#!/nonexistent/sh\n", "No such file or directory"},
};

// Before, a program that could not be exec'ed showed only as exit status 127.
TEST(Child, ThatCannotStartSaysWhyInOneLine) {
    for (const StartFailure& c : startFailures) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const std::string program = folder / "program";
        if (c.contents != nullptr) {
            std::ofstream(program) << c.contents;
            ASSERT_EQ(chmod(program.c_str(), 0755), 0);
        }
        ChildOptions options;
        options.argv = {program};
        std::string error;

        EXPECT_EQ(startChild(options, &error), -1);
        EXPECT_EQ(error, "cannot run " + program + ": " + c.reason);
    }
}

// ---- A caller with odd standard descriptors ------------------------------------------------

// Descriptor fd of the test process closed (replacement -1) or made a copy of replacement, for as
// long as the object lives. Nothing may be printed meanwhile: 1 and 2 are the test's own output.
class StandardDescriptorChanged {
   public:
    StandardDescriptorChanged(int fd, int replacement)
        : fd_(fd), saved_(fcntl(fd, F_DUPFD_CLOEXEC, 10)) {
        if (replacement < 0) {
            close(fd);
        } else {
            dup2(replacement, fd);
        }
    }
    ~StandardDescriptorChanged() {
        dup2(saved_, fd_);
        close(saved_);
    }
    StandardDescriptorChanged(const StandardDescriptorChanged&) = delete;
    StandardDescriptorChanged& operator=(const StandardDescriptorChanged&) = delete;

   private:
    int fd_;
    int saved_;
};

// The files the kit opens for the child (its /dev/null, its output) then take the free number;
// the stream sent to /dev/null stands on that number when it is 0.
TEST(Child, GetsTheStreamsAskedForWhenTheCallerHasAStandardDescriptorClosed) {
    for (int fd = 0; fd <= 2; ++fd) {
        for (const bool outputToFile : {true, false}) {
            const std::string where = "descriptor " + std::to_string(fd) + " closed, " +
                                      (outputToFile ? "errors" : "output") + " to /dev/null";
            TemporaryFolder folder;
            writeBytes(folder / "in.txt", "in\n");
            const int input = open((folder / "in.txt").c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(input, 0);
            ChildOptions options;
            options.argv = {"sh", "-c", "cat; echo err >&2"};
            options.inputFd = input;
            (outputToFile ? options.outputPath : options.errorsPath) = folder / "said.txt";
            std::string error;
            int status = -1;
            {
                StandardDescriptorChanged closed(fd, -1);
                status = runChild(options, 10000, &error);
            }
            close(input);

            EXPECT_EQ(status, 0) << where << ": " << error;
            EXPECT_EQ(readFile(folder / "said.txt"), outputToFile ? "in\n" : "err\n") << where;
        }
    }
}

// A caller whose standard descriptors were closed gets 0, 1 or 2 for the folder it opens: numbers
// the child's own streams take over.
TEST(Child, StartsInAWorkingDirectoryGivenOnAStandardDescriptorsNumber) {
    for (int fd = 0; fd <= 2; ++fd) {
        TemporaryFolder logs;
        TemporaryFolder place;
        const int folder = open(place.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        ChildOptions options;
        options.argv = {"pwd", "-P"};
        options.outputPath = logs / "pwd.txt";
        options.workingDirectoryFd = fd;
        std::string error;
        int status = -1;
        {
            StandardDescriptorChanged onIt(fd, folder);
            status = runChild(options, 10000, &error);
        }
        close(folder);

        EXPECT_EQ(status, 0) << "the folder on descriptor " << fd << ": " << error;
        EXPECT_EQ(readFile(logs / "pwd.txt"),
                  std::filesystem::canonical(place.path()).string() + "\n")
            << "the folder on descriptor " << fd;
    }
}

// ---- Waiting for a child and ending it ------------------------------------------------------

// The kernel's parent-death signal follows the thread that started the child, not the process:
// a helper started by a thread that has ended must go too.
TEST(Child, ThatDiesWithItsParentIsSentSigtermWhenTheStartingThreadEnds) {
    ChildOptions options;
    options.argv = {"sleep", "30"};
    options.dieWithParent = true;
    pid_t pid = -1;
    std::string error;
    std::thread([&] { pid = startChild(options, &error); }).join();
    ASSERT_GT(pid, 0) << error;

    int status = 0;
    const bool ended = waitForExit(pid, 10000, &status);
    if (!ended) stopProcess(pid, 1000);

    EXPECT_TRUE(ended) << "it outlived the thread that started it";
    EXPECT_TRUE(ended && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

TEST(Child, ThatOutlivesItsTimeIsReportedAsNotFinished) {
    ChildOptions options;
    options.argv = {"sleep", "30"};
    std::string error;
    EXPECT_EQ(runChild(options, 200, &error), -1);
    EXPECT_EQ(error, "sleep did not finish");
}

// One that has been reaped already is no child of ours any more: there is nothing to wait for.
TEST(Child, NoLongerOursCountsAsEndedAtOnceWithNoStatus) {
    ChildOptions options;
    options.argv = {"true"};
    std::string error;
    const pid_t pid = startChild(options, &error);
    ASSERT_GT(pid, 0) << error;
    int status = -1;
    ASSERT_TRUE(waitForExit(pid, 10000, &status));
    ASSERT_EQ(status, 0);

    const long long start = monotonicMs();
    EXPECT_TRUE(waitForExit(pid, 5000, &status));
    EXPECT_EQ(status, -1);
    EXPECT_LT(monotonicMs() - start, 5000);
}

static long long threadCpuMs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// The tests and the render wait for their helpers on machines of two cores, where a waiting loop
// that spins takes a core from the very program it waits for. Load only lowers this thread's
// share: a waiting thread that counts as spinning here spun.
TEST(Child, IsWaitedForWithoutSpinning) {
    ChildOptions options;
    options.argv = {"sleep", "30"};
    std::string error;
    const pid_t pid = startChild(options, &error);
    ASSERT_GT(pid, 0) << error;

    const long long cpuBefore = threadCpuMs();
    const long long start = monotonicMs();
    int status = 0;
    const bool ended = waitForExit(pid, 600, &status);
    const long long waitedMs = monotonicMs() - start;
    const long long cpuMs = threadCpuMs() - cpuBefore;
    stopProcess(pid, 1000);

    EXPECT_FALSE(ended);
    EXPECT_GE(waitedMs, 600);
    EXPECT_LT(cpuMs, waitedMs / 10) << "CPU time of the wait, in ms, over " << waitedMs << " ms";
}

// ---- Pictures compared channel by channel ---------------------------------------------------

constexpr int tolerance = 8;

// A 3x2 grey picture.
static ScreenImage grey() {
    ScreenImage image;
    image.width = 3;
    image.height = 2;
    image.rgb.assign(3 * 3 * 2, 100);
    return image;
}

struct ChannelCase {
    const char* name;
    int channel;  // 0 red, 1 green, 2 blue
    int change;   // added to that channel of one pixel
    int differing;
};

const ChannelCase channelCases[] = {
    {"red_within_tolerance", 0, tolerance, 0},   {"red_beyond", 0, tolerance + 1, 1},
    {"red_beyond_darker", 0, -tolerance - 1, 1}, {"green_within_tolerance", 1, tolerance, 0},
    {"green_beyond", 1, tolerance + 1, 1},       {"blue_within_tolerance", 2, -tolerance, 0},
    {"blue_beyond", 2, tolerance + 1, 1},        {"blue_beyond_darker", 2, -tolerance - 1, 1},
};

class PictureComparison : public testing::TestWithParam<ChannelCase> {};

// Each pixel in turn, so that neither the first nor the last is the only one looked at.
TEST_P(PictureComparison, CountsAPixelThatDiffersInAnyOneChannel) {
    const ChannelCase& c = GetParam();
    const ScreenImage before = grey();
    for (int pixel = 0; pixel < before.width * before.height; ++pixel) {
        ScreenImage after = before;
        after.rgb[3 * pixel + c.channel] = static_cast<unsigned char>(100 + c.change);
        EXPECT_EQ(differingPixels(before, after, tolerance), c.differing) << "pixel " << pixel;
        EXPECT_EQ(differingPixels(after, before, tolerance), c.differing) << "pixel " << pixel;
    }
}

INSTANTIATE_TEST_SUITE_P(Kit, PictureComparison, testing::ValuesIn(channelCases), caseName);

TEST(PictureComparison, CountsAPixelOnceHoweverManyChannelsDiffer) {
    const ScreenImage before = grey();
    ScreenImage after = before;
    for (int channel = 0; channel < 3; ++channel) after.rgb[3 + channel] = 200;
    after.rgb[0] = 0;
    EXPECT_EQ(differingPixels(before, after, tolerance), 2);
}

TEST(PictureComparison, PicturesOfOtherSizesDifferEverywhere) {
    ScreenImage wider = grey();
    wider.width = 2;
    wider.height = 3;
    EXPECT_GE(differingPixels(grey(), wider, tolerance), 6);
}
