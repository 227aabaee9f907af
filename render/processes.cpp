// fork and exec with everything the child needs prepared before the fork, since a threaded
// parent's child may only make async-signal-safe calls until it has become the new program.
#include "render/processes.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>  // PR_SET_PDEATHSIG
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "render/cleanup.h"

constexpr int xvfbReadyMs = 10000;  // for Xvfb to report its display number

// ---- Finding --------------------------------------------------------------------------------

std::string findExecutable(const char* name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return "";
    std::string folders = path;
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.empty() || folder[0] != '/') continue;  // relative entries would follow the cwd
        const std::string candidate = folder + "/" + name;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

// ---- Starting -------------------------------------------------------------------------------

[[noreturn]] static void becomeChild(char* const argv[], const ChildStreams& streams, int devNull,
                                     pid_t parent) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);  // the parent's blocked signals would carry over
    signal(SIGPIPE, SIG_DFL);                  // and so would its ignored SIGPIPE
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);  // the parent died before the request took effect
    dup2(streams.input >= 0 ? streams.input : devNull, 0);
    dup2(devNull, 1);
    if (!streams.showErrors) dup2(devNull, 2);
    if (streams.inherited >= 0) fcntl(streams.inherited, F_SETFD, 0);
    execv(argv[0], argv);
    _exit(127);
}

pid_t startChild(const std::vector<std::string>& argv, const ChildStreams& streams,
                 std::string& error) {
    std::vector<char*> pointers;
    for (const std::string& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
    pointers.push_back(nullptr);
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0) {
        error = std::string("cannot open /dev/null: ") + std::strerror(errno);
        return -1;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) becomeChild(pointers.data(), streams, devNull, parent);
    const int forkError = errno;
    close(devNull);
    if (pid < 0) {
        error = "cannot start " + argv[0] + ": " + std::strerror(forkError);
        return -1;
    }
    return pid;
}

// ---- X servers ------------------------------------------------------------------------------

bool displayAvailable() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || name[0] == '\0') return false;
    Display* connection = XOpenDisplay(name);
    if (connection == nullptr) return false;
    XCloseDisplay(connection);
    return true;
}

static long long monotonicMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// "N\n" from Xvfb's -displayfd pipe, written once it accepts connections; -1 when it closed the
// pipe first or took too long.
static int readDisplayNumber(int readFd) {
    std::string text;
    const long long deadline = monotonicMs() + xvfbReadyMs;
    while (text.find('\n') == std::string::npos) {
        const long long left = deadline - monotonicMs();
        if (left <= 0) return -1;
        pollfd ready = {readFd, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[32];
        const ssize_t n = read(readFd, buffer, sizeof buffer);
        if (n <= 0) return -1;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return std::atoi(text.c_str());
}

bool startVirtualScreen(const std::string& xvfb, int width, int height, std::string& display,
                        std::string& error) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    ChildStreams streams;
    streams.showErrors = false;  // Xvfb's start-up chatter is no concern of ours
    streams.inherited = fds[1];
    // -noreset: a server whose last client leaves resets, refusing connections meanwhile.
    const pid_t pid = startChild({xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                  screen, "-nolisten", "tcp", "-noreset"},
                                 streams, error);
    close(fds[1]);
    if (pid > 0) registerChild(pid, SIGTERM);
    const int number = pid > 0 ? readDisplayNumber(fds[0]) : -1;
    close(fds[0]);
    if (pid <= 0) return false;
    if (number < 0) {
        error = "Xvfb did not start (" + xvfb + ")";
        return false;
    }
    display = ":" + std::to_string(number);
    return true;
}
