// orbit-viewer-render at the edges of what it takes: sizes and rates at their limits, waits that
// must end (a FIFO that never comes or never ends), no X server whatever DISPLAY says, data files
// it cannot use, names beyond PATH_MAX, a file system without unnamed files,
// a system without /proc, and the memory a render takes and is allowed to ask for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>  // PATH_MAX
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "render_runner.h"
#include "tests/support/named_case.h"

#ifndef NO_TMPFILE_SHIM_PATH
#error "NO_TMPFILE_SHIM_PATH must name the library that takes O_TMPFILE away"
#endif
#ifndef NO_RENAMEAT2_SHIM_PATH
#error "NO_RENAMEAT2_SHIM_PATH must name the library that takes renameat2 away"
#endif
#ifndef SCARCE_MEMORY_SHIM_PATH
#error "SCARCE_MEMORY_SHIM_PATH must name the library that fails allocations and thread starts"
#endif

// What every refused or failed render must show: the status, and one line on stderr,
// "orbit-viewer-render: ...", that holds says.
static void expectFailure(const RenderRun& run, int status, const std::string& says) {
    EXPECT_EQ(exitCode(run), status) << run.err;
    EXPECT_TRUE(isOneLine(run.err)) << "stderr: " << run.err;
    EXPECT_EQ(run.err.rfind("orbit-viewer-render: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(says), std::string::npos) << "'" << says << "' not in: " << run.err;
}

// "width,height" of a PNG file; empty when it is none.
static std::string pictureSize(const std::string& path) {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    std::string error;
    if (!readPng(path, &width, &height, &rgb, &error)) return "";
    return std::to_string(width) + "," + std::to_string(height);
}

// A unix socket bound at path and listening; its descriptor, or -1. The file stays when it is
// closed.
static int listeningSocket(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(fd, 4) == 0) {
        return fd;
    }
    if (fd >= 0) close(fd);
    return -1;
}

// ---- Sizes and rates at their limits --------------------------------------------------------

struct EdgeCase {
    const char* name;
    std::vector<std::string> args;
    const char* file;
    const char* shows;  // a picture's "width,height"; a movie's "width,height,rate,frames"
};

// The refusals just beyond each limit are in the command-line test's table.
const EdgeCase edgeCases[] = {
    {"png_smallest", {"--size", "16x16"}, "e.png", "16,16"},
    {"png_widest", {"--size", "8192x16"}, "e.png", "8192,16"},
    {"png_tallest", {"--size", "16x8192"}, "e.png", "16,8192"},
    {"mp4_smallest", {"--size", "16x16", "--first", "0", "--last", "1"}, "e.mp4", "16,16,25/1,2"},
    {"mp4_widest", {"--size", "8192x16", "--first", "0", "--last", "1"}, "e.mp4", "8192,16,25/1,2"},
    {"mp4_slowest",
     {"--size", "64x48", "--fps", "1", "--first", "0", "--last", "1"},
     "e.mp4",
     "64,48,1/1,2"},
    {"mp4_fastest",
     {"--size", "64x48", "--fps", "240", "--first", "0", "--last", "1"},
     "e.mp4",
     "64,48,240/1,2"},
};

class AtTheLimit : public CaseWithFolder<EdgeCase> {};

TEST_P(AtTheLimit, IsMadeAsAsked) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--data", SAMPLE_DATA_PATH, c.file});

    const RenderRun run = runRender({args, folder.path()});

    ASSERT_EQ(exitCode(run), 0) << run.err;
    const std::string made = folder / c.file;
    EXPECT_EQ(std::string(c.file).find(".png") != std::string::npos ? pictureSize(made)
                                                                    : probeMovie(made),
              c.shows);
    EXPECT_EQ(folder.names(), std::vector<std::string>{c.file});
}

INSTANTIATE_TEST_SUITE_P(Limits, AtTheLimit, testing::ValuesIn(edgeCases), caseName);

// ---- Waits that must end --------------------------------------------------------------------

constexpr int waitLimitMs = 10000;  // for the data file
constexpr int slackMs = 20000;      // beyond it, on a loaded machine

// Writes bytes into a FIFO, then "1" for ever with no line end when endless, else nothing more
// while it keeps the FIFO open, until its reader goes or it is destroyed. A thread of the test, so
// that it is no child for the leftovers to count.
class FifoWriter {
   public:
    FifoWriter(const std::string& fifo, const std::string& bytes, bool endless)
        : thread_([this, fifo, bytes, endless] { write(fifo, bytes, endless); }) {}
    ~FifoWriter() {
        stop_ = true;
        thread_.join();
    }
    FifoWriter(const FifoWriter&) = delete;
    FifoWriter& operator=(const FifoWriter&) = delete;

   private:
    void write(const std::string& fifo, const std::string& bytes, bool endless) {
        sigset_t brokenPipe;
        sigemptyset(&brokenPipe);
        sigaddset(&brokenPipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);  // a gone reader is EPIPE, here only
        int fd = -1;
        while (!stop_ && (fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
            sleepMs(1);  // ENXIO until the render opens it
        }
        const std::string ones(4096, '1');
        std::size_t sent = 0;
        while (!stop_) {
            const bool head = sent < bytes.size();
            if (!head && !endless) {
                sleepMs(1);
                continue;
            }
            const ssize_t n = head ? ::write(fd, bytes.data() + sent, bytes.size() - sent)
                                   : ::write(fd, ones.data(), ones.size());
            if (n > 0 && head) sent += n;
            if (n < 0 && errno == EAGAIN) sleepMs(1);
            if (n < 0 && errno != EAGAIN) break;
        }
        if (fd >= 0) close(fd);
    }

    std::atomic<bool> stop_{false};
    std::thread thread_;
};

constexpr char socketFolder[] = "/tmp/.X11-unix";

// Whether display number n is taken: by a socket (in the folder or the abstract one Xlib tries
// first) or by a server's lock file.
static bool displayTaken(int n) {
    const std::string socketPath = std::string(socketFolder) + "/X" + std::to_string(n);
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    const std::string sockets = readFile("/proc/net/unix");
    return access(socketPath.c_str(), F_OK) == 0 || access(lock.c_str(), F_OK) == 0 ||
           sockets.find("@" + socketPath + "\n") != std::string::npos;
}

// A display number no server has, from 600 up (private servers take the lowest free numbers).
static int freeDisplay() {
    int n = 600;
    while (n < 700 && displayTaken(n)) ++n;
    return n;
}

// A display whose socket accepts every connection and never answers: one that listens, from
// 900 up, and is removed again at the end.
class SilentDisplay {
   public:
    SilentDisplay() {
        if (mkdir(socketFolder, 0) == 0) chmod(socketFolder, 01777);  // as the system makes it
        for (int n = 900; n < 1000 && fd_ < 0; ++n) {
            if (displayTaken(n)) continue;
            path_ = std::string(socketFolder) + "/X" + std::to_string(n);
            fd_ = listeningSocket(path_);  // fails on a name that is taken meanwhile
            number_ = n;
        }
    }
    ~SilentDisplay() {
        if (fd_ < 0) return;
        close(fd_);
        unlink(path_.c_str());
    }
    SilentDisplay(const SilentDisplay&) = delete;
    SilentDisplay& operator=(const SilentDisplay&) = delete;

    bool listening() const { return fd_ >= 0; }
    std::string display() const { return ":" + std::to_string(number_); }

   private:
    int fd_ = -1;
    int number_ = -1;
    std::string path_;
};

enum class Wait { fifoWithoutWriter, endlessLine };

struct WaitCase {
    const char* name;
    Wait wait;
    const char* says;
};

const WaitCase waitCases[] = {
    {"fifo_without_writer", Wait::fifoWithoutWriter, "no writer wrote to the FIFO"},
    {"fifo_line_never_ends", Wait::endlessLine, "was not read to its end within 10 s"},
};

class EndlessWait : public CaseWithFolder<WaitCase> {};

// Before, each of these hung without a word.
TEST_P(EndlessWait, EndsWithOneLineAndLeavesNothing) {
    const std::string data = folder / "fifo";
    std::unique_ptr<FifoWriter> writer;
    ASSERT_EQ(mkfifo(data.c_str(), 0600), 0) << std::strerror(errno);
    if (c.wait == Wait::endlessLine) writer = std::make_unique<FifoWriter>(data, "", true);
    const std::vector<std::string> before = folder.names();

    const long long start = monotonicMs();
    const RenderRun run =
        runRender({{"--size", "64x48", "--data", data, "out.png"}, folder.path()});
    const long long tookMs = monotonicMs() - start;

    expectFailure(run, 1, c.says);
    EXPECT_GE(tookMs, waitLimitMs) << "it did not wait for the limit";
    EXPECT_LT(tookMs, waitLimitMs + slackMs);
    EXPECT_EQ(folder.names(), before);
    EXPECT_EQ(reapLeftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Waits, EndlessWait, testing::ValuesIn(waitCases), caseName);

// ---- No X server ----------------------------------------------------------------------------

struct DisplayCase {
    const char* name;
    bool silent;  // DISPLAY names a socket that never answers; else a display nobody has
};

const DisplayCase displayCases[] = {{"display_without_server", false},
                                    {"display_that_never_answers", true}};

// One of each kind of output, small.
const std::vector<std::vector<std::string>> everyKind = {
    {"--frame", "200", "out.png"}, {"--frames", "1,2", "--view", "4", "out-%d.png"},
    {"--frame", "200", "out.svg"}, {"--frame", "200", "out.pdf"},
    {"--frame", "200", "out.eps"}, {"--last", "2", "out.mp4"},
    {"--last", "2", "out.gif"},    {"--last", "2", "out.html"},
};

class NoXServer : public CaseWithFolder<DisplayCase> {};

// With nothing on PATH but ffmpeg, each output is made as without a DISPLAY, and quickly: the
// render asks no X server for anything.
TEST_P(NoXServer, EveryKindOfOutputIsMade) {
    std::unique_ptr<SilentDisplay> silent;
    std::string display = ":" + std::to_string(freeDisplay());
    if (c.silent) {
        silent = std::make_unique<SilentDisplay>();
        ASSERT_TRUE(silent->listening()) << "no display number free for a silent socket";
        display = silent->display();
    }
    TemporaryFolder tools;
    ASSERT_EQ(symlink(findOnPath("ffmpeg").c_str(), (tools / "ffmpeg").c_str()), 0);
    for (const std::vector<std::string>& output : everyKind) {
        SCOPED_TRACE(output.back());
        TemporaryFolder alone;
        std::vector<std::string> args = {"--size", "64x48", "--data", SAMPLE_DATA_PATH};
        if (output.back() == "out.html") args = {"--data", SAMPLE_DATA_PATH};
        args.insert(args.end(), output.begin(), output.end());
        const RenderRun without = runRender({args, alone.path(), {"DISPLAY="}});
        ASSERT_EQ(exitCode(without), 0) << without.err;

        const long long start = monotonicMs();
        const RenderRun run =
            runRender({args, folder.path(), {"DISPLAY=" + display, "PATH=" + tools.path()}});
        EXPECT_LT(monotonicMs() - start, waitLimitMs) << "it waited for something";
        EXPECT_EQ(exitCode(run), 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(folder.names(), alone.names());
        for (const std::string& name : alone.names()) {
            const std::string extension = name.substr(name.rfind('.'));
            // A figure holds the time it was made; the others are the same bytes.
            if (extension == ".svg" || extension == ".pdf" || extension == ".eps") {
                EXPECT_GT(readFile(folder / name).size(), 1000u) << name;
            } else {
                EXPECT_TRUE(readFile(folder / name) == readFile(alone / name)) << name;
            }
            std::filesystem::remove(folder / name);
        }
    }
    EXPECT_EQ(reapLeftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Limits, NoXServer, testing::ValuesIn(displayCases), caseName);

// The sample file's lines, each ended by lineEnd, with extra lines put in before line 101 and
// what follows its last line (the wrap phase's) in place of its line end.
static std::string sampleWith(const std::string& lineEnd, const std::string& inserted = "",
                              const char* lastEnd = nullptr) {
    const std::string sample = readFile(SAMPLE_DATA_PATH);
    std::string bytes;
    int line = 0;
    for (std::size_t at = 0; at < sample.size();) {
        std::size_t end = sample.find('\n', at);
        if (end == std::string::npos) end = sample.size();
        if (++line == 101) bytes += inserted;
        const bool last = end + 1 >= sample.size();
        bytes += sample.substr(at, end - at) + (last && lastEnd != nullptr ? lastEnd : lineEnd);
        at = end + 1;
    }
    return bytes;
}

// The first rows lines of text.
static std::string firstLines(const std::string& text, int rows) {
    std::size_t end = 0;
    for (int row = 0; row < rows && end != std::string::npos; ++row) end = text.find('\n', end) + 1;
    return text.substr(0, end);
}

constexpr char blankLines[] = "\n\r\n\0 1,9,9,9\n\0\r";

struct KeptOpenCase {
    const char* name;
    std::string bytes;
    bool complete;  // made at once; else the render waits for the rest, to the limit
};

// A figure without the line of its creation time: what its frame's data decide, and nothing else.
static std::string withoutCreationDate(const std::string& figure) {
    const std::size_t at = figure.find("CreationDate: ");
    if (at == std::string::npos) return figure;
    return figure.substr(0, at) + figure.substr(figure.find('\n', at));
}

// A line that starts with a NUL byte is blank to the viewer, as an empty one is; a 0x1A byte
// ends its file. The 300 rows ended by 0x1A are too few, from a file as from the FIFO.
const KeptOpenCase keptOpenCases[] = {
    {"lf_lines", sampleWith("\n"), true},
    {"cr_lf_lines", sampleWith("\r\n"), true},
    {"lone_cr_lines", sampleWith("\r"), true},
    {"blank_and_nul_lines_between",
     sampleWith("\n", std::string(blankLines, sizeof blankLines - 1)), true},
    {"wrap_line_ended_by_the_end_mark", sampleWith("\n", "", "\x1a"), true},
    {"end_mark_after_300_rows", firstLines(sampleWith("\n"), 300) + "\x1a", true},
    {"wrap_line_without_its_end", sampleWith("\n", "", ""), false},
};

class FifoKeptOpen : public CaseWithFolder<KeptOpenCase> {};

// Before, the data on a FIFO whose writer stayed open was read only to the limit, and refused:
// the viewer's reader waits for a full buffer. Once the line of the wrap phase has ended (or the
// end mark has come) nothing more is read, and the render does what it does with the same bytes
// in a file: the same messages, the same figure of the last frame (whose arrow the wrap phase
// draws; a figure, as the rasteriser can differ by a pixel or two on a loaded machine).
TEST_P(FifoKeptOpen, IsReadAsSoonAsItIsComplete) {
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    writeBytes(folder / "file", c.bytes);
    const RenderRun fromFile =
        runRender({{"--frame", "512", "--data", "file", "file.svg"}, folder.path()});
    FifoWriter writer(fifo, c.bytes, false);

    const long long start = monotonicMs();
    const RenderRun run =
        runRender({{"--frame", "512", "--data", "fifo", "fifo.svg"}, folder.path()});
    const long long tookMs = monotonicMs() - start;

    if (!c.complete) {
        expectFailure(run, 1, "the data file 'fifo' was not read to its end within 10 s");
        EXPECT_GE(tookMs, waitLimitMs) << "it did not wait for the rest of the line";
        EXPECT_FALSE(std::filesystem::exists(folder / "fifo.svg"));
        return;
    }
    EXPECT_LT(tookMs, waitLimitMs / 2) << "it waited for the writer";
    EXPECT_EQ(exitCode(run), exitCode(fromFile)) << run.err;
    EXPECT_EQ(run.out, fromFile.out);
    // A failure names the data file it read, a warning (the NUL line's) as it was given;
    // otherwise the messages are the same.
    std::string err = run.err;
    for (const auto& [from, to] : {std::pair<std::string, std::string>{fifo, folder / "file"},
                                   {"'fifo'", "'file'"},
                                   {"--data fifo", "--data file"}}) {
        const std::size_t named = err.find(from);
        if (named != std::string::npos) err.replace(named, from.size(), to);
    }
    EXPECT_EQ(err, fromFile.err);
    if (exitCode(fromFile) == 0) {
        EXPECT_EQ(withoutCreationDate(readFile(folder / "fifo.svg")),
                  withoutCreationDate(readFile(folder / "file.svg")));
    }
    EXPECT_EQ(reapLeftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Waits, FifoKeptOpen, testing::ValuesIn(keptOpenCases), caseName);

// ---- Data files it cannot use ---------------------------------------------------------------

enum class Data { directory, characterDevice, socket, unreadable };

struct DataCase {
    const char* name;
    Data data;
    const char* before;  // the message: before, the data file's path, after
    const char* after;
};

const DataCase dataCases[] = {
    {"directory", Data::directory, "the data file '", "' is a directory"},
    {"character_device", Data::characterDevice, "the data file '", "' is a character device"},
    {"socket", Data::socket, "the data file '", "' is a socket"},
    {"unreadable_for_its_user", Data::unreadable, "cannot read the data file '",
     "': Permission denied"},
};

class UnusableDataFile : public testing::TestWithParam<DataCase> {};

// Before, a directory read as a file of no rows and an unreadable file was called missing. The
// unreadable file is root's, 0600, in a folder only root may write to, and the render runs as
// nobody, from a copy nobody can reach, in a folder nobody may write to.
TEST_P(UnusableDataFile, IsRefusedForWhatItIs) {
    const DataCase& c = GetParam();
    TemporaryFolder dataFolder;
    TemporaryFolder folder;
    std::unique_ptr<RenderForNobody> forNobody;
    std::string data = dataFolder / "dat.dat";
    RenderCommand command({}, folder.path());
    if (c.data == Data::directory) {
        std::filesystem::create_directory(data);
    } else if (c.data == Data::characterDevice) {
        data = "/dev/null";
    } else if (c.data == Data::socket) {
        const int fd = listeningSocket(data);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        close(fd);
    } else {
        if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the render as nobody";
        forNobody = std::make_unique<RenderForNobody>();
        ASSERT_TRUE(forNobody->ready()) << forNobody->error();
        writeBytes(data, readFile(SAMPLE_DATA_PATH));
        chmod(data.c_str(), 0600);
        chmod(dataFolder.path().c_str(), 0755);
        chmod(folder.path().c_str(), 0777);
        forNobody->runAsNobody(command);
    }
    command.args = {"--size", "64x48", "--data", data, "out.png"};
    const std::vector<std::string> before = folder.names();

    const RenderRun run = runRender(command);

    expectFailure(run, 1, c.before + data + c.after);
    EXPECT_EQ(folder.names(), before);
    EXPECT_EQ(reapLeftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Data, UnusableDataFile, testing::ValuesIn(dataCases), caseName);

// ---- Names beyond PATH_MAX ------------------------------------------------------------------

constexpr std::size_t longestName = 255;  // bytes in one name, on Linux's file systems

// A chain of folders of the longest names below top, until its path is longer than PATH_MAX:
// made, used and removed by descriptor, step by step, as no path can name it.
class DeepFolder {
   public:
    explicit DeepFolder(const std::string& top) : length_(top.size()) {
        folders_.push_back(open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        while (folders_.back() >= 0 && length_ <= PATH_MAX) {
            if (mkdirat(folders_.back(), step_.c_str(), 0755) != 0) break;
            folders_.push_back(
                openat(folders_.back(), step_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            length_ += 1 + step_.size();
        }
    }
    ~DeepFolder() {
        for (std::size_t i = folders_.size() - 1; i > 0; --i) {
            if (folders_[i] >= 0) {
                for (const auto& entry : std::filesystem::directory_iterator(inside(i, ""))) {
                    unlinkat(folders_[i], entry.path().filename().c_str(), 0);
                }
                close(folders_[i]);
            }
            unlinkat(folders_[i - 1], step_.c_str(), AT_REMOVEDIR);
        }
        if (folders_[0] >= 0) close(folders_[0]);
    }
    DeepFolder(const DeepFolder&) = delete;
    DeepFolder& operator=(const DeepFolder&) = delete;

    int fd() const { return folders_.back(); }
    std::size_t pathLength() const { return folders_.back() >= 0 ? length_ : 0; }
    // A short path to a name in the deepest folder, through the descriptor.
    std::string operator/(const std::string& name) const {
        return inside(folders_.size() - 1, name);
    }

   private:
    std::string inside(std::size_t level, const std::string& name) const {
        return "/proc/self/fd/" + std::to_string(folders_[level]) + "/" + name;
    }

    const std::string step_ = std::string(longestName, 'd');
    std::vector<int> folders_;
    std::size_t length_;
};

struct NameCase {
    const char* name;
    bool deep;           // the working directory is longer than PATH_MAX
    std::string output;  // relative to it
    bool replaces;       // over an old file of that name, with --force
};

const std::string longestPng = std::string(longestName - 4, 'n') + ".png";

const NameCase nameCases[] = {
    {"working_directory_longer_than_path_max", true, "out.png", false},
    {"name_of_255_bytes", false, longestPng, false},
    {"name_of_255_bytes_replaced_with_force", false, longestPng, true},
};

class LongName : public testing::TestWithParam<NameCase> {};

// Before, a deep working directory failed with "File name too long" for a relative output and
// data file, and names of 248 bytes and more were refused, the hidden name being longer.
TEST_P(LongName, MakesAPicture) {
    const NameCase& c = GetParam();
    TemporaryFolder scratch;
    std::unique_ptr<DeepFolder> deep;
    if (c.deep) {
        deep = std::make_unique<DeepFolder>(scratch.path());
        ASSERT_GT(deep->pathLength(), static_cast<std::size_t>(PATH_MAX));
    }
    const auto at = [&](const std::string& name) { return deep ? *deep / name : scratch / name; };
    writeBytes(at("dat.dat"), readFile(SAMPLE_DATA_PATH));
    if (c.replaces) writeBytes(at(c.output), "an old picture");
    RenderCommand command({"--size", "64x48", "--data", "dat.dat"}, scratch.path());
    if (c.replaces) command.args.push_back("--force");
    command.args.push_back(c.output);
    if (deep) command.workingDirectoryFd = deep->fd();

    const RenderRun run = runRender(command);

    ASSERT_EQ(exitCode(run), 0) << run.err;
    EXPECT_EQ(pictureSize(at(c.output)), "64,48");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(at(""))) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"dat.dat", c.output}));
}

INSTANTIATE_TEST_SUITE_P(Names, LongName, testing::ValuesIn(nameCases), caseName);

// ---- A file system without unnamed files ----------------------------------------------------

// Runs the render and meanwhile notes every name that shows in the folder.
static RenderRun runWatching(const RenderCommand& command, const TemporaryFolder& folder,
                             std::set<std::string>* seen) {
    TemporaryFolder logs;
    const pid_t pid = startRender(command, logs.path());
    const long long deadline = monotonicMs() + 60000;
    while (pid > 0 && monotonicMs() < deadline) {
        siginfo_t ended = {};
        if (waitid(P_PID, pid, &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid != 0) {
            break;  // it has ended; finishRender reaps it
        }
        for (const std::string& name : folder.names()) seen->insert(name);
        sleepMs(1);
    }
    return finishRender(pid, logs.path(), 60000);
}

struct FallbackCase {
    const char* name;
    const char* file;
    std::vector<std::string> frames;
    bool old;  // an old file stands at the name
    bool force;
    const char* shows;         // as pictureSize or probeMovie shows the new file; nullptr: refused
    bool noRenameat2 = false;  // and no renameat2 either (ENOSYS): the name is taken by a link
};

const FallbackCase fallbackCases[] = {
    {"png", "out.png", {"--frame", "200"}, false, false, "64,48"},
    {"png_over_old_file_with_force", "out.png", {"--frame", "200"}, true, true, "64,48"},
    {"mp4", "out.mp4", {"--first", "100", "--last", "110"}, false, false, "64,48,25/1,11"},
    {"mp4_over_old_file_with_force",
     "out.mp4",
     {"--first", "100", "--last", "110"},
     true,
     true,
     "64,48,25/1,11"},
    {"old_file_without_force_kept", "out.png", {"--frame", "200"}, true, false, nullptr},
    {"png_without_renameat2", "out.png", {"--frame", "200"}, false, false, "64,48", true},
    {"png_over_old_file_with_force_without_renameat2",
     "out.png",
     {"--frame", "200"},
     true,
     true,
     "64,48",
     true},
    {"mp4_without_renameat2",
     "out.mp4",
     {"--first", "100", "--last", "110"},
     false,
     false,
     "64,48,25/1,11",
     true},
    {"old_file_without_force_or_renameat2_kept",
     "out.png",
     {"--frame", "200"},
     true,
     false,
     nullptr,
     true},
};

class NoUnnamedFiles : public CaseWithFolder<FallbackCase> {};

// Where O_TMPFILE fails (vfat, some network file systems) the output is written under a hidden
// name, which must be gone at the end, whatever happened.
TEST_P(NoUnnamedFiles, WritesUnderAHiddenNameAndLeavesOnlyTheOutput) {
    if (c.old) writeBytes(folder / c.file, "an old file");
    const std::vector<std::string> before = folder.names();
    RenderCommand command(
        c.frames, folder.path(),
        {c.noRenameat2 ? "LD_PRELOAD=" NO_TMPFILE_SHIM_PATH " " NO_RENAMEAT2_SHIM_PATH
                       : "LD_PRELOAD=" NO_TMPFILE_SHIM_PATH});
    command.args.insert(command.args.end(), {"--size", "64x48", "--data", SAMPLE_DATA_PATH});
    if (c.force) command.args.push_back("--force");
    command.args.push_back(c.file);
    std::set<std::string> seen;

    const RenderRun run = runWatching(command, folder, &seen);

    if (c.shows == nullptr) {
        expectFailure(run, 1, "exists: give --force to replace it");
        EXPECT_EQ(folder.names(), before);
        EXPECT_EQ(readFile(folder / c.file), "an old file");
        return;
    }
    ASSERT_EQ(exitCode(run), 0) << run.err;
    const bool named = std::any_of(seen.begin(), seen.end(),
                                   [&](const std::string& name) { return name != c.file; });
    EXPECT_TRUE(named) << "no other name showed meanwhile: the render had an unnamed file";
    const std::string made = folder / c.file;
    EXPECT_EQ(c.file == std::string("out.png") ? pictureSize(made) : probeMovie(made), c.shows);
    EXPECT_EQ(folder.names(), std::vector<std::string>{c.file});
    EXPECT_EQ(reapLeftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Fallback, NoUnnamedFiles, testing::ValuesIn(fallbackCases), caseName);

// ---- A system without /proc -----------------------------------------------------------------

struct NoProcCase {
    const char* name;
    bool old;  // an old file stands at the name, and --force is given
};

const NoProcCase noProcCases[] = {{"png", false}, {"png_over_old_file_with_force", true}};

class WithoutProc : public CaseWithFolder<NoProcCase> {};

// In a chroot or container without /proc the unnamed file cannot be linked through
// /proc/self/fd; it is linked through its descriptor instead, which needs root's capability.
TEST_P(WithoutProc, LinksTheUnnamedFileThroughItsDescriptor) {
    const std::vector<std::string> withoutProc = {"unshare",
                                                  "-m",
                                                  "--propagation",
                                                  "private",
                                                  "sh",
                                                  "-c",
                                                  "mount -t tmpfs no-proc /proc && exec \"$@\"",
                                                  "sh"};
    std::vector<std::string> probe = withoutProc;
    probe.insert(probe.end(), {"sh", "-c", "test ! -e /proc/self"});
    const RenderRun allowed = runTool(probe);
    if (exitCode(allowed) != 0) {
        GTEST_SKIP() << "cannot hide /proc in a mount namespace here: " << allowed.err;
    }
    if (c.old) writeBytes(folder / "out.png", "an old file");
    RenderCommand command({"--size", "64x48", "--data", SAMPLE_DATA_PATH}, folder.path());
    if (c.old) command.args.push_back("--force");
    command.args.push_back("out.png");
    command.prefix = withoutProc;

    const RenderRun run = runRender(command);

    ASSERT_EQ(exitCode(run), 0) << run.err;
    EXPECT_EQ(pictureSize(folder / "out.png"), "64,48");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out.png"});
}

INSTANTIATE_TEST_SUITE_P(Fallback, WithoutProc, testing::ValuesIn(noProcCases), caseName);

// ---- Memory ---------------------------------------------------------------------------------

constexpr long peakLimitKib = 400 * 1024;  // for any one process of the render's tree
constexpr int fullLoopTimeoutMs = 240000;  // all 513 frames, twice for a GIF, on a slow machine

struct Measured {
    int waitStatus = -1;
    long peakKib = -1;  // the largest peak resident size of the render and its helpers
    std::string err;
};

// Runs the render from a fresh process that has run nothing else: getrusage then reports the
// largest peak of any process it reaped, and of any they reaped in turn (Xvfb and ffmpeg).
static Measured measureRender(const RenderCommand& command) {
    Measured measured;
    int channel[2];
    if (pipe(channel) != 0) return measured;
    const pid_t measurer = fork();
    if (measurer == 0) {
        close(channel[0]);
        long figures[2];
        std::string err;
        {
            TemporaryFolder logs;
            const RenderRun run =
                finishRender(startRender(command, logs.path()), logs.path(), fullLoopTimeoutMs);
            figures[0] = run.waitStatus;
            err = run.err;
        }
        rusage usage;
        getrusage(RUSAGE_CHILDREN, &usage);
        figures[1] = usage.ru_maxrss;  // KiB
        const bool sent =
            write(channel[1], figures, sizeof figures) == sizeof figures &&
            write(channel[1], err.data(), err.size()) == static_cast<ssize_t>(err.size());
        _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
    close(channel[0]);
    if (measurer > 0) waitpid(measurer, nullptr, 0);
    long figures[2];
    if (report.size() < sizeof figures) return measured;
    std::memcpy(figures, report.data(), sizeof figures);
    measured.waitStatus = static_cast<int>(figures[0]);
    measured.peakKib = figures[1];
    measured.err = report.substr(sizeof figures);
    return measured;
}

struct LoopCase {
    const char* name;
    const char* file;
};

const LoopCase loopCases[] = {{"gif", "loop.gif"}, {"mp4", "loop.mp4"}};

class FullLoop : public testing::TestWithParam<LoopCase> {};

// Before, ffmpeg held every frame of a GIF: 1.6 GiB for this one.
TEST_P(FullLoop, NoProcessOfTheRenderTakesMoreThan400MiB) {
    TemporaryFolder folder;

    const Measured measured =
        measureRender({{"--data", SAMPLE_DATA_PATH, GetParam().file}, folder.path()});

    ASSERT_EQ(measured.waitStatus, 0) << measured.err;
    std::printf("peak of the largest process: %ld MiB\n", measured.peakKib / 1024);
    EXPECT_GT(measured.peakKib, 0);
    EXPECT_LE(measured.peakKib, peakLimitKib);
    EXPECT_EQ(folder.names(), std::vector<std::string>{GetParam().file});
}

INSTANTIATE_TEST_SUITE_P(Memory, FullLoop, testing::ValuesIn(loopCases), caseName);

// The render, started in a mount namespace of its own where /proc/meminfo is the given file.
static std::vector<std::string> withMeminfo(const std::string& fake) {
    return {"unshare",
            "-m",
            "--propagation",
            "private",
            "sh",
            "-c",
            "mount --bind \"$0\" /proc/meminfo && exec \"$@\"",
            fake};
}

struct NeedCase {
    const char* name;
    std::vector<std::string> args;
    const char* file;
    int availableMib;     // MemAvailable
    const char* refusal;  // up to the MiB it needs; nullptr: made
};

// Measured across the render, Xvfb and ffmpeg at once (RELIABILITY.md): a 64x48 PNG about
// 28 MiB, a 4096x4096 PNG 275 MiB, a 2048x2048 GIF of 40 frames 506 to 522, a 1920x1080 MP4 of the
// whole loop 533, a 4096x4096 MP4 of 60 frames 3,585, a 8192x8192 GIF of 2 frames 2,461. Each
// movie is made with a little more than it takes and refused with a little less. The smallest
// picture is still refused where less than the 64 MiB a render starts with is left, as every
// other need comes on top of it. The MiB a refusal names are the README's rule worked out by
// hand: a picture 64 MiB and 20 bytes a pixel; a GIF 70 MiB and 35 bytes a pixel, 4 more for each
// frame up to 20 and 26 more over the whole loop; an MP4 68 MiB and 37 bytes a pixel, 5.25 more
// for each frame up to 40.
const NeedCase needCases[] = {
    {"png_64x48_refused_with_40_mib",
     {"--size", "64x48"},
     "small.png",
     40,
     "a 64x48 PNG needs about 64"},
    {"png_64x48_made_with_100_mib", {"--size", "64x48"}, "small.png", 100, nullptr},
    {"png_4096x4096_refused_with_300_mib",
     {"--size", "4096x4096"},
     "big.png",
     300,
     "a 4096x4096 PNG needs about 384"},
    {"gif_2048x2048_40_frames_made_with_550_mib",
     {"--size", "2048x2048", "--last", "39"},
     "big.gif",
     550,
     nullptr},
    {"gif_2048x2048_40_frames_refused_with_490_mib",
     {"--size", "2048x2048", "--last", "39"},
     "big.gif",
     490,
     "a 2048x2048 GIF needs about 538"},
    {"gif_8192x8192_2_frames_refused_with_2_gib",
     {"--size", "8192x8192", "--first", "0", "--last", "1"},
     "big.gif",
     2048,
     "a 8192x8192 GIF needs about 2828"},
    {"mp4_1920x1080_made_with_560_mib", {"--size", "1920x1080"}, "loop.mp4", 560, nullptr},
    {"mp4_1920x1080_refused_with_520_mib",
     {"--size", "1920x1080"},
     "loop.mp4",
     520,
     "a 1920x1080 MP4 needs about 556"},
    {"mp4_4096x4096_60_frames_refused_with_3_gib",
     {"--size", "4096x4096", "--first", "0", "--last", "59"},
     "big.mp4",
     3072,
     "a 4096x4096 MP4 needs about 4020"},
};

class LittleMemory : public CaseWithFolder<NeedCase> {};

// Before, a request the machine could not hold was started and killed half-way, or took the
// machine down with it.
TEST_P(LittleMemory, RefusesOnlyWhatDoesNotFit) {
    TemporaryFolder fakes;
    const std::string meminfo = fakes / "meminfo";
    const std::string kib = std::to_string(c.availableMib * 1024);
    writeBytes(meminfo, "MemTotal:        8388608 kB\nMemFree:          " + kib +
                            " kB\nMemAvailable:     " + kib + " kB\n");
    std::vector<std::string> probe = withMeminfo(meminfo);
    probe.push_back("true");
    const RenderRun allowed = runTool(probe);
    if (exitCode(allowed) != 0) {
        GTEST_SKIP() << "cannot bind a file over /proc/meminfo in a mount namespace here: "
                     << allowed.err;
    }
    RenderCommand command(c.args, folder.path());
    command.args.insert(command.args.end(), {"--data", SAMPLE_DATA_PATH, c.file});
    command.prefix = withMeminfo(meminfo);

    const RenderRun run = runRender(command);

    if (c.refusal != nullptr) {
        expectFailure(run, 1, c.refusal);
        const std::string has = " MiB of memory, and this machine has " +
                                std::to_string(c.availableMib) + " MiB available";
        EXPECT_EQ(run.err, "orbit-viewer-render: " + std::string(c.refusal) + has + "\n");
        EXPECT_EQ(folder.names(), std::vector<std::string>{});
    } else {
        EXPECT_EQ(exitCode(run), 0) << run.err;
        std::string size = c.args[1];  // --size WxH
        const std::string made = std::string(c.file).find(".png") != std::string::npos
                                     ? pictureSize(folder / c.file)
                                     : probeMovie(folder / c.file);
        EXPECT_EQ(made.substr(0, size.size()), size.replace(size.find('x'), 1, ","));
    }
    EXPECT_EQ(reapLeftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Memory, LittleMemory, testing::ValuesIn(needCases), caseName);

struct ScarceCase {
    const char* name;
    std::vector<std::string> args;
    const char* failing;  // the shim's setting
    const char* says;
    bool overOldFile = false;  // an old out.png stands at the name, and --force is given
};

constexpr char threadRefused[] = ": Resource temporarily unavailable";

// Every operator new of 1 MiB or more fails: a 1024x768 frame is 2.3 or 3 MiB. The threads are
// counted as the render starts them: the watcher, a movie's converter and writer. A crash ends
// the process by its signal, after the line. libpng's allocations fail from 1 byte (its own
// structures, made before any byte is written), from 3073 (a row of 1024 RGB pixels and its filter
// byte) or from 64 KiB (zlib's window): the last two when the file holds its first chunks.
const ScarceCase scarceCases[] = {
    {"png_allocation",
     {"out.png"},
     "SCARCE_NEW_FROM=1048576",
     "out of memory while drawing the PNG"},
    {"pictures_allocation",
     {"--frames", "3,4", "out-%d.png"},
     "SCARCE_NEW_FROM=1048576",
     "out of memory while drawing the picture of frame 3"},
    {"mp4_allocation",
     {"--last", "3", "out.mp4"},
     "SCARCE_NEW_FROM=1048576",
     "out of memory while drawing and encoding frame 0 of the movie"},
    {"gif_allocation",
     {"--first", "7", "--last", "9", "out.gif"},
     "SCARCE_NEW_FROM=1048576",
     "out of memory while drawing and encoding frame 7 of the movie"},
    {"watcher_thread", {"out.png"}, "SCARCE_THREAD=1", "cannot start its watcher thread"},
    {"movie_converter_thread",
     {"--last", "3", "out.mp4"},
     "SCARCE_THREAD=2",
     "cannot start a thread to convert frames for ffmpeg"},
    {"movie_writer_thread",
     {"--last", "3", "out.mp4"},
     "SCARCE_THREAD=3",
     "cannot start a thread to write frames to ffmpeg"},
    // The first of the threads that convert bands of a frame: one for each processor up to four,
    // so there is one on every machine of two processors or more.
    {"movie_band_thread",
     {"--last", "3", "out.mp4"},
     "SCARCE_THREAD=5",
     "cannot start a thread to convert a band of frames for ffmpeg"},
    {"png_libpng_structures",
     {"out.png"},
     "SCARCE_PNG_FROM=1",
     "cannot write 'out.png': Cannot allocate memory\n",
     true},
    {"png_libpng_row",
     {"out.png"},
     "SCARCE_PNG_FROM=3073",
     "cannot write 'out.png': Out of memory\n",
     true},
    {"png_zlib_window",
     {"out.png"},
     "SCARCE_PNG_FROM=65536",
     "cannot write 'out.png': insufficient memory\n",
     true},
    {"png_crash_in_gl",
     {"out.png"},
     "SCARCE_CRASH=1",
     "crashed with a segmentation fault while drawing the PNG"},
    {"mp4_crash_in_gl",
     {"--last", "3", "out.mp4"},
     "SCARCE_CRASH=1",
     "crashed with a segmentation fault while drawing and encoding frame 0 of the movie"},
};

class ScarceMemory : public CaseWithFolder<ScarceCase> {};

// Before, a failed allocation ended the render with "terminate called after throwing an instance
// of 'std::bad_alloc'" and SIGABRT, a refused std::thread the same with std::system_error, the
// other thread starts said no reason, and a crash said nothing.
TEST_P(ScarceMemory, EndsInOneLineThatSaysWhatWasBeingDone) {
    constexpr char oldFile[] = "somebody's old picture";
    if (c.overOldFile) writeBytes(folder / "out.png", oldFile);
    RenderCommand command({"--size", "1024x768", "--data", SAMPLE_DATA_PATH}, folder.path(),
                          {"LD_PRELOAD=" SCARCE_MEMORY_SHIM_PATH, c.failing});
    if (c.overOldFile) command.args.push_back("--force");
    command.args.insert(command.args.end(), c.args.begin(), c.args.end());

    const RenderRun run = runRender(command);

    const bool crash = std::string(c.failing) == "SCARCE_CRASH=1";
    if (crash) {
        EXPECT_TRUE(WIFSIGNALED(run.waitStatus) && WTERMSIG(run.waitStatus) == SIGSEGV)
            << "wait status " << run.waitStatus;
        EXPECT_TRUE(isOneLine(run.err)) << "stderr: " << run.err;
        EXPECT_EQ(run.err, std::string("orbit-viewer-render: ") + c.says + "\n");
    } else {
        expectFailure(run, 1, c.says);
    }
    if (std::string(c.failing).rfind("SCARCE_THREAD=", 0) == 0) {
        EXPECT_NE(run.err.find(std::string(c.says) + threadRefused), std::string::npos) << run.err;
    }
    if (c.overOldFile) {
        EXPECT_EQ(folder.names(), std::vector<std::string>{"out.png"});
        EXPECT_EQ(readFile(folder / "out.png"), oldFile);
    } else {
        EXPECT_EQ(folder.names(), std::vector<std::string>{});
    }
    EXPECT_EQ(reapLeftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Memory, ScarceMemory, testing::ValuesIn(scarceCases), caseName);

// Before, a crash in the drawing thread while the watcher was stopping a helper for a signal (or
// for a time limit) ended the render at once by SIGSEGV, the watcher's line never said: the
// crash now leaves the end to the thread that began it. A movie has a helper, ffmpeg, to stop.
TEST(CrashWhileEnding, LeavesTheEndToTheThreadThatBeganIt) {
    TemporaryFolder folder;
    TemporaryFolder logs;
    const std::string ready = logs / "reading";
    const RenderCommand command(
        {"--size", "64x48", "--last", "24", "--data", SAMPLE_DATA_PATH, "out.mp4"}, folder.path(),
        {"LD_PRELOAD=" SCARCE_MEMORY_SHIM_PATH, "SCARCE_CRASH=2", "SCARCE_READY=" + ready});
    const pid_t render = startRender(command, logs.path());
    ASSERT_GT(render, 0);
    const long long startedMs = monotonicMs();
    while (access(ready.c_str(), F_OK) != 0 && monotonicMs() - startedMs < 20000) sleepMs(10);
    ASSERT_EQ(access(ready.c_str(), F_OK), 0) << "the render did not read its frame";

    kill(render, SIGTERM);
    const RenderRun run = finishRender(render, logs.path(), 30000);

    EXPECT_TRUE(WIFSIGNALED(run.waitStatus) && WTERMSIG(run.waitStatus) == SIGTERM)
        << "wait status " << run.waitStatus << ", stderr: " << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(folder.names(), std::vector<std::string>{});
    EXPECT_EQ(reapLeftovers(), std::vector<std::string>{});
}

// ---- One failed allocation, wherever it comes -----------------------------------------------

constexpr int sweptAtOnce = 3;     // renders running side by side
constexpr int earlySteps = 2;      // every second allocation up to earlyEnd, main included
constexpr long earlyEnd = 120;     // the static initialisers and the start of main
constexpr long spreadCount = 120;  // then this many, evenly over the rest of the run
constexpr int sweptRunLimitMs = 60000;

// What one run with the index-th allocation failing made.
struct SweptRun {
    long index;
    RenderRun run;
    std::vector<std::string> files;
};

// Runs a 64x48 PNG with each of these allocations failing, sweptAtOnce at a time.
static std::vector<SweptRun> sweepAllocations(const std::vector<long>& indices) {
    std::vector<SweptRun> runs;
    for (std::size_t first = 0; first < indices.size(); first += sweptAtOnce) {
        std::vector<std::unique_ptr<TemporaryFolder>> folders;  // to render in
        std::vector<std::unique_ptr<TemporaryFolder>> logs;     // what it printed
        std::vector<pid_t> started;
        const std::size_t end = std::min(indices.size(), first + sweptAtOnce);
        for (std::size_t i = first; i < end; ++i) {
            folders.push_back(std::make_unique<TemporaryFolder>());
            logs.push_back(std::make_unique<TemporaryFolder>());
            const RenderCommand command({"--size", "64x48", "--data", SAMPLE_DATA_PATH, "out.png"},
                                        folders.back()->path(),
                                        {"LD_PRELOAD=" SCARCE_MEMORY_SHIM_PATH,
                                         "SCARCE_ALLOCATION=" + std::to_string(indices[i])});
            started.push_back(startRender(command, logs.back()->path()));
        }
        for (std::size_t i = first; i < end; ++i) {
            RenderRun run =
                finishRender(started[i - first], logs[i - first]->path(), sweptRunLimitMs);
            runs.push_back({indices[i], std::move(run), folders[i - first]->names()});
        }
    }
    return runs;
}

// Before, a failure before main ended in "terminate called after throwing an instance of
// 'std::bad_alloc'", Xlib's and LLVM's own text came before the render's line ("[xcb] Extra reply
// data still left in queue", "LLVM ERROR: out of memory"), and a crash as the window's time limit
// ended the render said nothing. Each run makes its whole file and says nothing, or fails with
// the render's one line and no file: status 1, or a crash's own signal after its line.
TEST(OneFailedAllocation, EndsInTheWholeFileOrTheRendersOneLine) {
    TemporaryFolder counted;
    const std::string countPath = counted / "count";
    const RenderRun whole =
        runRender({{"--size", "64x48", "--data", SAMPLE_DATA_PATH, "out.png"},
                   counted.path(),
                   {"LD_PRELOAD=" SCARCE_MEMORY_SHIM_PATH, "SCARCE_COUNT=" + countPath}});
    ASSERT_EQ(exitCode(whole), 0) << whole.err;
    const long total = std::atol(readFile(countPath).c_str());
    ASSERT_GT(total, earlyEnd) << "allocations counted: " << readFile(countPath);
    std::vector<long> indices;
    for (long i = 1; i <= earlyEnd; i += earlySteps) indices.push_back(i);
    for (long k = 1; k <= spreadCount; ++k) {
        indices.push_back(earlyEnd + (total - earlyEnd) * k / spreadCount);
    }

    const std::vector<SweptRun> runs = sweepAllocations(indices);

    int made = 0;
    for (const SweptRun& swept : runs) {
        const RenderRun& run = swept.run;
        SCOPED_TRACE("allocation " + std::to_string(swept.index) + " of " + std::to_string(total));
        if (exitCode(run) == 0) {
            ++made;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(swept.files, std::vector<std::string>{"out.png"});
            continue;
        }
        const bool crashed = WIFSIGNALED(run.waitStatus) && (WTERMSIG(run.waitStatus) == SIGSEGV ||
                                                             WTERMSIG(run.waitStatus) == SIGABRT);
        EXPECT_TRUE(exitCode(run) == 1 || crashed) << "wait status " << run.waitStatus;
        EXPECT_TRUE(isOneLine(run.err)) << "stderr: " << run.err;
        EXPECT_EQ(run.err.rfind("orbit-viewer-render: ", 0), 0u) << run.err;
        EXPECT_EQ(swept.files, std::vector<std::string>{});
    }
    std::printf("%zu runs over %ld allocations: %d made the picture\n", runs.size(), total, made);
    EXPECT_EQ(reapLeftovers(), std::vector<std::string>{});
}

// Under a real address-space limit far below what Xvfb and the GL driver reserve, whatever fails
// first (GLX in Xvfb, the driver, an allocation, a thread) ends the render in its one line, and
// that line names the limit.
TEST(AddressSpaceLimit, EveryFailureUnderItNamesIt) {
    TemporaryFolder folder;
    RenderCommand command({"--size", "1024x768", "--data", SAMPLE_DATA_PATH, "out.png"},
                          folder.path());
    command.prefix = {"prlimit", "--as=" + std::to_string(200 * 1024 * 1024), "--"};

    const RenderRun run = runRender(command);

    const bool crashed = WIFSIGNALED(run.waitStatus) && (WTERMSIG(run.waitStatus) == SIGSEGV ||
                                                         WTERMSIG(run.waitStatus) == SIGABRT);
    EXPECT_TRUE(exitCode(run) == 1 || crashed) << "wait status " << run.waitStatus;
    EXPECT_TRUE(isOneLine(run.err)) << "stderr: " << run.err;
    EXPECT_EQ(run.err.rfind("orbit-viewer-render: ", 0), 0u) << run.err;
    const std::string limit = "; the address-space limit (ulimit -v) is 200 MiB\n";
    EXPECT_TRUE(run.err.size() > limit.size() &&
                run.err.compare(run.err.size() - limit.size(), limit.size(), limit) == 0)
        << run.err;
    EXPECT_EQ(folder.names(), std::vector<std::string>{});
    EXPECT_EQ(reapLeftovers(), std::vector<std::string>{});
}
