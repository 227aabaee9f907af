// Xvfb and the measured programs, started with fork and exec. Xvfb reports its display number on
// a pipe once it accepts clients (-displayfd); a measured program gets the probe's pipe as
// BENCH_RESULT_FD and is timed from just before the fork, so both programs pay the same start.
#include "bench_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>     // PR_SET_PDEATHSIG: Xvfb dies with the benchmark
#include <sys/resource.h>  // wait4's rusage: the peak resident set
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

extern char** environ;

constexpr int resultFd = 100;          // where the program finds the probe's pipe
constexpr int startTimeoutMs = 10000;  // for Xvfb to report its display
constexpr int stopGraceMs = 3000;      // for Xvfb to end on SIGTERM

static long long monotonicNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Reads what the fd delivers until it closes or the deadline passes; false on time-out.
static bool readUntilClosed(int fd, long long deadlineNs, std::string& text) {
    for (;;) {
        long long leftMs = (deadlineNs - monotonicNs()) / 1000000;
        if (leftMs <= 0) return false;
        pollfd p = {fd, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(leftMs));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

static std::vector<char*> pointersTo(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

struct ChildStart {
    char* const* argv;  // argv[0] is looked up on PATH
    char* const* envp = environ;
    const char* workDir = nullptr;  // nullptr: ours
    int resultPipe = -1;            // handed to the child as resultFd; -1: none
    bool dieWithUs = false;         // SIGTERM to the child when the benchmark dies
};

// Forks and execs with stdin, stdout and stderr on /dev/null; the pid, or -1 with the reason in
// error.
static pid_t startChild(const ChildStart& start, std::string& error) {
    const pid_t parent = start.dieWithUs ? getpid() : 0;
    const pid_t pid = fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        return -1;
    }
    if (pid == 0) {
        if (start.dieWithUs) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(1);
        }
        int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(devNull, 1);
        dup2(devNull, 2);
        if (start.resultPipe >= 0) dup2(start.resultPipe, resultFd);  // not closed on exec
        if (start.workDir != nullptr && chdir(start.workDir) != 0) _exit(126);
        execvpe(start.argv[0], start.argv, start.envp);
        _exit(127);
    }
    return pid;
}

// ---- Xvfb -----------------------------------------------------------------------------------

bool startXServer(int width, int height, XServer& server, std::string& error) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    std::vector<std::string> words = {
        "Xvfb",      "-displayfd", std::to_string(resultFd),
        "-screen",   "0",          std::to_string(width) + "x" + std::to_string(height) + "x24",
        "-nolisten", "tcp",        "-noreset"};  // no server reset between the measured clients
    std::vector<char*> argv = pointersTo(words);
    ChildStart start{argv.data()};
    start.resultPipe = fds[1];
    start.dieWithUs = true;
    const pid_t pid = startChild(start, error);
    if (pid < 0) return false;
    close(fds[1]);
    server.pid = pid;
    std::string text;
    const long long deadline = monotonicNs() + startTimeoutMs * 1000000LL;
    while (text.find('\n') == std::string::npos) {
        long long leftMs = (deadline - monotonicNs()) / 1000000;
        pollfd p = {fds[0], POLLIN, 0};
        if (leftMs <= 0 || poll(&p, 1, static_cast<int>(leftMs)) <= 0) break;
        char buffer[32];
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (text.find('\n') == std::string::npos) {
        error = "Xvfb did not report a display (is it installed?)";
        stopXServer(server);
        return false;
    }
    server.display = ":" + std::to_string(std::atoi(text.c_str()));
    return true;
}

void stopXServer(XServer& server) {
    if (server.pid <= 0) return;
    kill(server.pid, SIGTERM);
    const long long deadline = monotonicNs() + stopGraceMs * 1000000LL;
    while (waitpid(server.pid, nullptr, WNOHANG) == 0) {
        if (monotonicNs() > deadline) {
            kill(server.pid, SIGKILL);
            waitpid(server.pid, nullptr, 0);
            break;
        }
        const timespec step = {0, 10 * 1000000L};
        nanosleep(&step, nullptr);
    }
    server.pid = -1;
}

static pid_t serverToStop = -1;

static void stopServerAndExit(int signalNumber) {
    if (serverToStop > 0) kill(serverToStop, SIGTERM);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void stopXServerOnSignals(XServer& server) {
    serverToStop = server.pid;
    signal(SIGINT, stopServerAndExit);
    signal(SIGTERM, stopServerAndExit);
    signal(SIGHUP, stopServerAndExit);
}

// ---- Measured programs ----------------------------------------------------------------------

// The inherited environment with the run's own settings in place of any inherited ones.
static std::vector<std::string> environmentFor(const ProgramRun& run, const XServer& server,
                                               const std::string& probe) {
    std::vector<std::string> own = run.environment;
    own.push_back("DISPLAY=" + server.display);
    own.push_back("LD_PRELOAD=" + probe);
    own.push_back("BENCH_RESULT_FD=" + std::to_string(resultFd));
    own.push_back("BENCH_FRAMES=" + std::to_string(run.frames));
    // Settings the runs choose for themselves are never inherited.
    const char* chosen[] = {
        "MESA_SHADER_CACHE_DISABLE=", "MESA_SHADER_CACHE_DIR=", "MESA_GLSL_CACHE_DISABLE=",
        "MESA_GLSL_CACHE_DIR=",       "LP_NUM_THREADS=",        "XAUTHORITY="};
    std::vector<std::string> words;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        bool replaced = false;
        for (const std::string& mine : own) {
            replaced =
                replaced || text.compare(0, mine.find('=') + 1, mine, 0, mine.find('=') + 1) == 0;
        }
        for (const char* name : chosen) {
            replaced = replaced || text.compare(0, std::strlen(name), name) == 0;
        }
        if (!replaced) words.push_back(text);
    }
    words.insert(words.end(), own.begin(), own.end());
    return words;
}

// "key value" lines of the probe's report.
static std::string reportValue(const std::string& report, const std::string& key) {
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, key.size() + 1, key + " ") == 0) return line.substr(key.size() + 1);
    }
    return "";
}

RunResult runProgram(const ProgramRun& run, const XServer& server, const std::string& probe) {
    RunResult result;
    std::vector<std::string> words = run.launcher;
    words.push_back(run.program);
    std::vector<char*> argv = pointersTo(words);
    std::vector<std::string> environment = environmentFor(run, server, probe);
    std::vector<char*> envp = pointersTo(environment);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        result.error = std::string("pipe: ") + std::strerror(errno);
        return result;
    }

    ChildStart start{argv.data()};
    start.envp = envp.data();
    start.workDir = run.workDir.c_str();
    start.resultPipe = fds[1];
    const long long startNs = monotonicNs();
    const pid_t pid = startChild(start, result.error);
    if (pid < 0) return result;
    close(fds[1]);
    std::string report;
    bool closed = readUntilClosed(fds[0], startNs + run.timeoutSeconds * 1000000000LL, report);
    close(fds[0]);
    if (!closed) kill(pid, SIGKILL);
    int status = 0;
    rusage usage = {};
    wait4(pid, &status, 0, &usage);

    const std::string first = reportValue(report, "first-swap-ns");
    if (first.empty()) {
        std::ostringstream why;
        why << run.program << ": no report from the probe (" << (closed ? "" : "timed out, ")
            << (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                  : "signal " + std::to_string(WTERMSIG(status)))
            << ")";
        result.error = why.str();
        return result;
    }
    const long long firstNs = std::atoll(first.c_str());
    const long long lastNs = std::atoll(reportValue(report, "last-swap-ns").c_str());
    const int frames = std::atoi(reportValue(report, "frames").c_str());
    result.ok = true;
    const long long mainLoopNs = std::atoll(reportValue(report, "main-loop-ns").c_str());
    const long long displayNs = std::atoll(reportValue(report, "first-display-ns").c_str());
    result.firstSwapMs = (firstNs - startNs) / 1e6;
    result.startUpMs = (mainLoopNs - startNs) / 1e6;
    result.windowMs = (displayNs - mainLoopNs) / 1e6;
    result.drawMs = (firstNs - displayNs) / 1e6;
    result.frameMs = frames > 0 ? (lastNs - firstNs) / 1e6 / frames : 0.0;
    result.peakRssKiB = usage.ru_maxrss;
    result.renderer = reportValue(report, "renderer");
    result.window = reportValue(report, "window");
    return result;
}

// ---- Plain programs -------------------------------------------------------------------------

bool runToCompletion(const std::vector<std::string>& argv, std::string& error) {
    std::vector<std::string> words = argv;
    std::vector<char*> pointers = pointersTo(words);
    const pid_t pid = startChild(ChildStart{pointers.data()}, error);
    if (pid < 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            error = std::string("waitpid: ") + std::strerror(errno);
            return false;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    error = argv[0] + (WIFEXITED(status) ? ": exit status " + std::to_string(WEXITSTATUS(status))
                                         : ": signal " + std::to_string(WTERMSIG(status)));
    return false;
}
