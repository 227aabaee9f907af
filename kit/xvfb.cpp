// Xvfb writes its display number to the descriptor named by -displayfd once it is ready. It is
// told not to reset when its last client leaves: a reset between two clients (a window manager's,
// a program's) refuses connections for a moment.
#include "kit/xvfb.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kit/child.h"
#include "kit/clock.h"

// Starts Xvfb with the write end of a pipe, reads the display number it reports there, and leaves
// pid and number in the caller's XvfbServer. That struct is the only record of the process, so it
// has to be kept until stopXvfb, which ends the server and resets both fields to -1. Clients then
// connect by the number.
constexpr int displayNumberTimeoutMs = 10000;
constexpr int stopGraceMs = 3000;

std::string displayName(int displayNumber) { return ":" + std::to_string(displayNumber); }

std::vector<std::string> xvfbArguments(const std::string& program, int width, int height) {
    return {program,     "-displayfd", std::to_string(xvfbReadyFd),
            "-screen",   "0",          std::to_string(width) + "x" + std::to_string(height) + "x24",
            "-nolisten", "tcp",        "-noreset"};
}

int readDisplayNumber(int readFd, int timeoutMs) {
    std::string text;
    const long long deadline = monotonicMs() + timeoutMs;
    // A read may return part of the line: "1" and then "2\n" must give 12, so parsing waits for
    // the newline.
    while (text.find('\n') == std::string::npos) {
        const long long left = timeoutMs < 0 ? -1 : deadline - monotonicMs();
        if (timeoutMs >= 0 && left <= 0) return -1;
        pollfd p = {readFd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) return -1;
        // After an interrupted or expired poll the loop works out the remaining time afresh.
        if (ready <= 0) continue;
        char buffer[32];
        const ssize_t n = read(readFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        text.append(buffer, static_cast<size_t>(n));
    }
    return std::atoi(text.c_str());
}

bool startXvfb(int width, int height, XvfbServer* server, std::string* error,
               const std::vector<std::string>& extraArgs) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    ChildOptions options;
    options.argv = xvfbArguments("Xvfb", width, height);
    options.argv.insert(options.argv.end(), extraArgs.begin(), extraArgs.end());
    options.passed = {{fds[1], xvfbReadyFd}};
    options.dieWithParent = true;
    const pid_t pid = startChild(options, error);
    // While our copy of the write end is open, the pipe cannot report end of file; closing it lets
    // an early exit of Xvfb end the read at once.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        *error += " (is Xvfb installed?)";
        return false;
    }
    server->pid = pid;
    server->displayNumber = readDisplayNumber(fds[0], displayNumberTimeoutMs);
    close(fds[0]);
    if (server->displayNumber < 0) {
        *error = "Xvfb reported no display number";
        // The process did start, so it is ended and reaped before the failure is returned.
        stopXvfb(server);
        return false;
    }
    return true;
}

void stopXvfb(XvfbServer* server) {
    stopProcess(server->pid, stopGraceMs);
    server->pid = -1;
    server->displayNumber = -1;
}

Display* connectToDisplay(int displayNumber, int timeoutMs) {
    const std::string name = displayName(displayNumber);
    const long long deadline = monotonicMs() + timeoutMs;
    for (;;) {
        if (Display* d = XOpenDisplay(name.c_str())) return d;
        // Tested after the attempt, so even a timeout of 0 tries once.
        if (monotonicMs() >= deadline) return nullptr;
        sleepMs(10);
    }
}
