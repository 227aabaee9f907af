// fork and exec with everything the child needs prepared before the fork, since a threaded
// parent's child may only make async-signal-safe calls until it has become the new program. A pipe
// closed on exec tells the parent whether the child got as far as exec, and if not, why.
#include "render/processes.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>  // PR_SET_PDEATHSIG
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "render/failure.h"
#include "render/guard.h"

constexpr int xvfbReadyMs = 10000;            // for Xvfb to report its display number
constexpr std::size_t keptErrorBytes = 4096;  // the end of what a child says on stderr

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

constexpr int displayAnswerMs = 10000;

// Tells the parent why the child did not become the new program: its errno, on the pipe that
// exec closes.
[[noreturn]] static void failInChild(int report) {
    const int why = errno;
    ssize_t ignored = write(report, &why, sizeof why);
    (void)ignored;
    _exit(127);
}

// The child's descriptors 0, 1, 2, 3, ... are moved up out of the way first (the report pipe
// too), so that placing one cannot overwrite another that is still to be placed.
[[noreturn]] static void becomeChild(char* const argv[], const int* sources, int count,
                                     pid_t parent, int report) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);  // the parent's blocked signals would carry over
    signal(SIGPIPE, SIG_DFL);                  // and so would its ignored ones
    signal(SIGXFSZ, SIG_DFL);
    setpgid(0, 0);
    // The owner's permissions kept, whatever the umask: Xvfb reads back the files it writes.
    umask(umask(0) & 077);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);  // the parent died before the request took effect
    const int movedReport = fcntl(report, F_DUPFD_CLOEXEC, count);
    if (movedReport < 0) failInChild(report);  // nothing is placed yet: it still stands there
    report = movedReport;
    int spare[16];
    for (int fd = 0; fd < count; ++fd) {
        spare[fd] = fcntl(sources[fd], F_DUPFD_CLOEXEC, count);
        if (spare[fd] < 0) failInChild(report);
    }
    for (int fd = 0; fd < count; ++fd) {
        if (dup2(spare[fd], fd) < 0) failInChild(report);  // dup2 leaves it open on exec
    }
    execv(argv[0], argv);
    failInChild(report);
}

// Waits for the child to become the new program: the report pipe closes on exec, or brings the
// reason it could not.
static int childStartError(int report) {
    int why = 0;
    ssize_t n;
    do {
        n = read(report, &why, sizeof why);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof why) ? why : 0;
}

pid_t startChild(const std::vector<std::string>& argv, const ChildStreams& streams,
                 std::string& error) {
    std::vector<char*> pointers;
    for (const std::string& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
    pointers.push_back(nullptr);
    if (streams.extra.size() > 13) {
        error = "too many descriptors for " + argv[0];
        return -1;
    }
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        error = "cannot run " + argv[0] + ": " + std::strerror(errno);
        return -1;
    }
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0) {
        error = std::string("cannot open /dev/null: ") + std::strerror(errno);
        close(report[0]);
        close(report[1]);
        return -1;
    }
    int sources[16];
    const int standard[3] = {streams.input, streams.output, streams.errors};
    for (int fd = 0; fd < 3; ++fd) sources[fd] = standard[fd] >= 0 ? standard[fd] : devNull;
    int count = 3;
    for (const int fd : streams.extra) sources[count++] = fd;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) becomeChild(pointers.data(), sources, count, parent, report[1]);
    const int forkError = errno;
    close(devNull);
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        error = "cannot run " + argv[0] + ": " + std::strerror(forkError);
        return -1;
    }
    // As the child does it too: whichever comes first, the group is there once this returns.
    setpgid(pid, pid);
    const int why = childStartError(report[0]);
    close(report[0]);
    if (why != 0) {
        waitpid(pid, nullptr, 0);
        error = "cannot run " + argv[0] + ": " + std::strerror(why);
        return -1;
    }
    return pid;
}

// ---- Ending ---------------------------------------------------------------------------------

constexpr int groupEndMs = 3000;  // for a killed group to be gone
constexpr int stepMs = 5;

bool childEnded(pid_t leader, int limitMs) {
    for (int waited = 0;; waited += stepMs) {
        siginfo_t info;
        info.si_pid = 0;
        const int options = WEXITED | WNOWAIT | (limitMs < 0 ? 0 : WNOHANG);
        if (waitid(P_PID, static_cast<id_t>(leader), &info, options) != 0) {
            if (errno == EINTR) continue;
            return true;
        }
        if (info.si_pid == leader) return true;
        if (waited >= limitMs) return false;
        const timespec step = {0, stepMs * 1000000L};
        nanosleep(&step, nullptr);
    }
}

// Both waits are bounded: a killed process stuck in the kernel (a dead network file system) must
// not hold the render for ever.
bool endGroup(pid_t leader, int* status) {
    *status = -1;
    kill(-leader, SIGKILL);
    int waited = 0;
    for (;;) {
        int ended = 0;
        const pid_t done = waitpid(-leader, &ended, WNOHANG);
        if (done == leader) *status = ended;
        if (done > 0 || (done < 0 && errno == EINTR)) continue;
        if (done < 0) break;  // none of the group is left to reap
        if ((waited += stepMs) > groupEndMs) return false;
        const timespec step = {0, stepMs * 1000000L};
        nanosleep(&step, nullptr);
    }
    // A process of the group whose parent is not in it (one that moved to a group of its own keeps
    // its children) is not ours to reap: it is waited for until the group is empty.
    while (kill(-leader, 0) == 0 || errno == EPERM) {
        if ((waited += stepMs) > groupEndMs) return false;
        const timespec step = {0, stepMs * 1000000L};
        nanosleep(&step, nullptr);
    }
    return true;
}

// ---- X servers ------------------------------------------------------------------------------

// A server that accepts the connection and never answers would hold XOpenDisplay for ever.
bool displayGiven() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || name[0] == '\0') return false;
    setDeadline(displayAnswerMs, "the X display '" + std::string(name) + "' did not answer");
    errno = 0;
    Display* connection = XOpenDisplay(name);
    // Xlib leaves the socket's reason in errno; a name it cannot parse or resolve leaves none.
    const std::string reason =
        errno != 0 ? std::strerror(errno) : "no such display, or it refused this user";
    clearDeadline();
    if (connection == nullptr) {
        fail("cannot open the X display '" + std::string(name) + "': " + reason +
             "; unset DISPLAY to render on a private screen");
    }
    XCloseDisplay(connection);
    return true;
}

// ---- What a child said ----------------------------------------------------------------------

std::string describeExit(int status) {
    if (WIFSIGNALED(status)) {
        return "was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    }
    return "failed with exit status " + std::to_string(WEXITSTATUS(status));
}

std::string lastMeaningfulLine(const std::string& text) {
    std::string line;
    std::string withReason;  // the last line that ends in "...: <reason>"
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::string candidate = text.substr(start, end - start);
        // The X server's markers, and ffmpeg's "[muxer @ 0x55...]" shortened to "muxer:".
        for (std::size_t at; (at = candidate.find("(EE)")) != std::string::npos;) {
            candidate.erase(at, 4);
        }
        const std::size_t address = candidate.find(" @ 0x");
        const std::size_t close = candidate.find("] ");
        if (!candidate.empty() && candidate[0] == '[' && address != std::string::npos &&
            close != std::string::npos && address < close) {
            candidate = candidate.substr(1, address - 1) + ": " + candidate.substr(close + 2);
        }
        const std::size_t first = candidate.find_first_not_of(" \t");
        const std::size_t last = candidate.find_last_not_of(" \t");
        if (first != std::string::npos) {
            line = candidate.substr(first, last + 1 - first);
            const std::size_t colon = line.rfind(": ");
            if (colon != std::string::npos && colon + 2 < line.size()) withReason = line;
        }
        start = end + 1;
    }
    return withReason.empty() ? line : withReason;
}

// Reads a child's stderr to its end, keeping the last of it, so that the child never waits on it.
struct KeptErrors {
    int fd = -1;
    std::mutex lock;
    std::string text;
};

static void* keepErrors(void* argument) {
    KeptErrors& kept = *static_cast<KeptErrors*>(argument);
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(kept.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::lock_guard<std::mutex> hold(kept.lock);
        kept.text.append(buffer, static_cast<std::size_t>(n));
        if (kept.text.size() > keptErrorBytes)
            kept.text.erase(0, kept.text.size() - keptErrorBytes);
    }
    close(kept.fd);
    return nullptr;
}

// "N\n" from Xvfb's -displayfd pipe, written once it accepts connections; -1 when it closed the
// pipe first.
static int readDisplayNumber(int readFd) {
    std::string text;
    while (text.find('\n') == std::string::npos) {
        char buffer[32];
        const ssize_t n = read(readFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return std::atoi(text.c_str());
}

std::string startVirtualScreen(const std::string& xvfb, int width, int height) {
    int ready[2];
    int errors[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(errors, O_CLOEXEC) != 0) {
        fail(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    ChildStreams streams;
    streams.errors = errors[1];
    streams.extra = {ready[1]};
    std::string error;
    // -noreset: a server whose last client leaves resets, refusing connections meanwhile.
    const pid_t pid = startChild(
        {xvfb, "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, streams,
        error);
    close(ready[1]);
    close(errors[1]);
    if (pid < 0) fail("Xvfb did not start: " + error);
    registerChild(pid, SIGTERM);
    static KeptErrors& kept = *new KeptErrors;  // read for as long as the server lives
    kept.fd = errors[0];
    pthread_t reader;
    const int started = pthread_create(&reader, nullptr, keepErrors, &kept);
    if (started != 0) failThreadStart("a thread to read Xvfb's messages", started);

    setDeadline(xvfbReadyMs, "Xvfb did not start");
    const int number = readDisplayNumber(ready[0]);
    close(ready[0]);
    if (number < 0) {  // it has ended: what it said is complete once its whole group is gone
        int status = 0;
        childEnded(pid, -1);
        if (!endGroup(pid, &status))
            fail("Xvfb did not start, and a process it started did not end");
        forgetChild(pid);
        pthread_join(reader, nullptr);
        const std::string said = lastMeaningfulLine(kept.text);
        fail("Xvfb did not start: it " + describeExit(status) + (said.empty() ? "" : ": " + said));
    }
    clearDeadline();
    pthread_detach(reader);
    return ":" + std::to_string(number);
}
