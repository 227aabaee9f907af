// The measured programs and plain ones, started through the kit. A measured program gets the
// probe's pipe as BENCH_RESULT_FD and is timed from just before it is started, so both programs
// pay the same start.
#include "bench_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>  // wait4's rusage: the peak resident set
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "kit/child.h"
#include "kit/clock.h"

constexpr int resultFd = 100;  // where the program finds the probe's pipe
// The loader's benchmarks take a few minutes; one that has run for an hour hangs.
constexpr int completionTimeoutMs = 3600 * 1000;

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

// ---- Measured programs ----------------------------------------------------------------------

// The run's own settings, replacing inherited ones.
static std::vector<std::string> environmentFor(const ProgramRun& run, const XvfbServer& server,
                                               const std::string& probe) {
    std::vector<std::string> own = run.environment;
    own.push_back("DISPLAY=" + displayName(server.displayNumber));
    own.push_back("LD_PRELOAD=" + probe);
    own.push_back("BENCH_RESULT_FD=" + std::to_string(resultFd));
    own.push_back("BENCH_FRAMES=" + std::to_string(run.frames));
    return own;
}

// Settings the runs choose for themselves are never inherited.
static const std::vector<std::string> chosenSettings = {
    "MESA_SHADER_CACHE_DISABLE=", "MESA_SHADER_CACHE_DIR=", "MESA_GLSL_CACHE_DISABLE=",
    "MESA_GLSL_CACHE_DIR=",       "LP_NUM_THREADS=",        "XAUTHORITY="};

// "key value" lines of the probe's report.
static std::string reportValue(const std::string& report, const std::string& key) {
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, key.size() + 1, key + " ") == 0) return line.substr(key.size() + 1);
    }
    return "";
}

RunResult runProgram(const ProgramRun& run, const XvfbServer& server, const std::string& probe) {
    RunResult result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        result.error = std::string("pipe: ") + std::strerror(errno);
        return result;
    }
    ChildOptions child;
    child.argv = run.launcher;
    child.argv.push_back(run.program);
    child.environment = environmentFor(run, server, probe);
    child.dropped = chosenSettings;
    child.workingDirectory = run.workDir;
    child.passed = {{fds[1], resultFd}};
    const long long startNs = monotonicNs();
    const pid_t pid = startChild(child, &result.error);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return result;
    }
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
    ChildOptions child;
    child.argv = argv;
    const int status = runChild(child, completionTimeoutMs, &error);
    if (status < 0) return false;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    error = argv[0] + " " + describeExit(status);
    return false;
}
