// Xvfb started with fork and exec (the child asks to receive SIGTERM when the test dies), told to
// write its display number to a pipe (-displayfd), then polled with XOpenDisplay until it answers.
// The server is told not to reset when its last client leaves: a reset between two connections
// (the window manager's, a viewer's) refuses them for a moment.
#include "xvfb_server.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>  // PR_SET_PDEATHSIG
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "child_process.h"

constexpr int displayNumberTimeoutMs = 10000;
constexpr int connectTimeoutMs = 10000;
constexpr int stopGraceMs = 3000;

std::string displayName(int displayNumber) { return ":" + std::to_string(displayNumber); }

// In the child: die with the parent, keep only the pipe's write end, become Xvfb. The arguments
// are built before the fork, so the child only calls what is safe there.
[[noreturn]] static void execXvfb(char* const argv[], pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);  // the test died before the request took effect
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    dup2(devNull, 1);
    dup2(devNull, 2);
    execvp(argv[0], argv);
    _exit(127);
}

// Reads "N\n" from the pipe; -1 on time-out or when Xvfb closed it without a number.
static int readDisplayNumber(int readFd) {
    std::string text;
    const long long deadline = monotonicMs() + displayNumberTimeoutMs;
    while (text.find('\n') == std::string::npos) {
        const long long left = deadline - monotonicMs();
        if (left <= 0) return -1;
        pollfd p = {readFd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[32];
        const ssize_t n = read(readFd, buffer, sizeof buffer);
        if (n <= 0) return -1;
        text.append(buffer, static_cast<size_t>(n));
    }
    return std::atoi(text.c_str());
}

static Display* waitForConnection(int displayNumber) {
    const std::string name = displayName(displayNumber);
    const long long deadline = monotonicMs() + connectTimeoutMs;
    while (monotonicMs() < deadline) {
        if (Display* d = XOpenDisplay(name.c_str())) return d;
        const timespec step = {0, 10 * 1000000L};
        nanosleep(&step, nullptr);
    }
    return nullptr;
}

bool startXvfb(XvfbServer* server, std::string* error) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    std::string fd = std::to_string(fds[1]);
    std::string screen = std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + "x24";
    char* const argv[] = {const_cast<char*>("Xvfb"),
                          const_cast<char*>("-displayfd"),
                          fd.data(),
                          const_cast<char*>("-screen"),
                          const_cast<char*>("0"),
                          screen.data(),
                          const_cast<char*>("-nolisten"),
                          const_cast<char*>("tcp"),
                          const_cast<char*>("-noreset"),
                          nullptr};
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // The write end must survive exec; it is the only descriptor Xvfb is meant to inherit.
        fcntl(fds[1], F_SETFD, 0);
        execXvfb(argv, parent);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        *error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    server->pid = pid;
    server->displayNumber = readDisplayNumber(fds[0]);
    close(fds[0]);
    if (server->displayNumber < 0) {
        *error = "Xvfb reported no display number (is Xvfb installed?)";
        stopXvfb(server);
        return false;
    }
    server->connection = waitForConnection(server->displayNumber);
    if (server->connection == nullptr) {
        *error = "Xvfb on " + displayName(server->displayNumber) + " does not answer";
        stopXvfb(server);
        return false;
    }
    return true;
}

void stopXvfb(XvfbServer* server) {
    if (server->connection != nullptr) XCloseDisplay(server->connection);
    server->connection = nullptr;
    stopProcess(server->pid, stopGraceMs);
    server->pid = -1;
    server->displayNumber = -1;
}
